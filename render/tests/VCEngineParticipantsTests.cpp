// The video-call engine's participant events on real users groups: where a participant's tile goes,
// frames and status changes, minimize and restore, zoom, departures and leaving the session, the log
// lines and the render records they write.
#include "platform/threads/MsgQueue.h"
#include "platform/ui/FrameSlot.h"
#include "platform/win/LeBytes.h"
#include "render/tests/TileEngineSupport.h"
#include "runtime/tests/LogTestSupport.h"
#include "vcall/RecWriteLock.h"

#include <gtest/gtest.h>

namespace vc_engine_participants_tests {

namespace {

using namespace render_test;

class EngineParticipants : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        engine = new TileEngine;
        engine->CreateLayers();
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
        log_tests::LogTest::TearDown();
    }
    std::vector<std::string> EngineLog()
    {
        std::vector<std::string> out;
        LogShutdown();
        const log_tests::DecodedLog log = Decode(0);
        for (const auto& r : log.records)
            if (r.file == u"VCallRenderEngine")
                out.push_back(std::string(r.text.begin(), r.text.end()) + " @" + std::to_string(r.line));
        return out;
    }

    ComPtr<TileEngine> engine;
};

TEST_F(EngineParticipants, ArrivalsGoToTheirGroupAndTheSecondUserEndsConnecting)
{
    CObjPtr<CVCUser> none = Participant(u"none", 0), a = Participant(u"a", 11), t = Participant(u"t", 12, false, true);
    CObjPtr<CVCUser> m = Participant(u"m", 13), b = Participant(u"b", 14);
    engine->ClientUp(nullptr);
    engine->ClientUp(none.Get());
    EXPECT_EQ(engine->VideoIds() + "|" + engine->PhoneIds(), "|") << "no rid: nothing";
    engine->ClientUp(a.Get());
    EXPECT_EQ(engine->stopConnects, 0);
    engine->ClientUp(t.Get());
    EXPECT_EQ(engine->stopConnects, 1) << "two users in the call";
    m->m_nMinimized = 1;
    engine->ClientUp(m.Get());
    engine->GetPhoneGroup()->SetFirstFlag(false);
    b->m_nMinimized = 1;
    engine->ClientUp(b.Get());
    EXPECT_EQ(engine->VideoIds(), "a,b");
    EXPECT_EQ(engine->PhoneIds(), "t,m") << "a telephone user, and a minimized one while the first flag is set";
    engine->ClientUp(m.Get());
    EXPECT_EQ(engine->PhoneIds(), "t,m") << "a tile in the phone group keeps it there";
}

TEST_F(EngineParticipants, ZoomShowsOneTileAndLogsItsLine)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12), c = Participant(u"c", 13);
    CObjPtr<CVCUser> absent = Participant(u"absent", 40);
    for (CVCUser* u : {a.Get(), b.Get(), c.Get()})
        engine->ClientUp(u);
    struct Step {
        CVCUser* user;
        const char* tiles;
        bool zoomed;
    } steps[] = {
        {b.Get(), "a*,b,c*", true},
        {nullptr, "a,b,c", false},
        {absent.Get(), "a*,b*,c*", true},
        {nullptr, "a,b,c", false},
    };
    for (const Step& s : steps) {
        engine->Zoom(s.user);
        EXPECT_EQ(engine->VideoIds(), s.tiles);
        EXPECT_EQ(engine->IsZoomed(), s.zoomed);
    }
    engine->Zoom(c.Get());
    engine->Minimize(a.Get());
    EXPECT_FALSE(engine->IsZoomed()) << "a minimize zooms out first";
    EXPECT_EQ(engine->VideoIds(), "b,c");
    engine->Restore(nullptr);
    const std::vector<std::string> log = EngineLog();
    EXPECT_EQ(log, (std::vector<std::string>{"ZoomVideo b @480", "ZoomVideo (null) @480", "ZoomVideo absent @480",
                                             "ZoomVideo (null) @480", "ZoomVideo c @480", "ZoomVideo (null) @480",
                                             "RestoreVideo (null) @404"}));
}

TEST_F(EngineParticipants, MinimizeAndRestoreMoveTilesBetweenTheGroups)
{
    CObjPtr<CVCUser> me = Participant(u"me", 1, true), a = Participant(u"a", 11), b = Participant(u"b", 12);
    CObjPtr<CVCUser> t = Participant(u"t", 20, false, true);
    for (CVCUser* u : {a.Get(), me.Get(), b.Get(), t.Get()})
        engine->ClientUp(u);
    ASSERT_EQ(engine->VideoIds(), "me,a,b");
    engine->Minimize(a.Get());
    engine->Minimize(me.Get());
    CObjPtr<CVCUser> nobody = Participant(u"nobody", 77);
    engine->Minimize(nobody.Get());
    EXPECT_EQ(engine->VideoIds(), "b");
    EXPECT_EQ(engine->PhoneIds(), "me,a,t") << "own tile first, others before the telephone users";
    EXPECT_EQ(me->m_nMinimized.load(), 1);
    me->TakeNewFrameFlag();
    engine->Restore(me.Get());
    engine->Restore(b.Get()); // not in the phone group: nothing moves
    engine->Restore(a.Get());
    EXPECT_EQ(engine->VideoIds(), "me,b,a") << "own tile first again, the others at the end";
    EXPECT_EQ(engine->PhoneIds(), "t");
    EXPECT_EQ(me->m_nMinimized.load(), 0);
    EXPECT_TRUE(me->TakeNewFrameFlag()) << "the restored tile starts from a cleared frame";
    EXPECT_EQ(engine->phoneTilesMade, 3);
    EXPECT_EQ(engine->videoTilesMade, 5) << "each move makes a new tile";

    CObjPtr<CVCUser> watch = Participant(u"watchtogether", 99);
    engine->ClientUp(watch.Get());
    engine->Minimize(watch.Get());
    EXPECT_TRUE(engine->GetPhoneGroup()->FindChild(u"watchtogether")) << "the watch-together tile is named by its id";
}

TEST_F(EngineParticipants, FramesAndStatusMarkOnlyWhatShows)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12), stranger = Participant(u"s", 50);
    engine->ClientUp(a.Get());
    engine->ClientUp(b.Get());
    engine->GetVideoGroup()->GetChild(1)->SetShown(false);
    auto clean = [&] {
        engine->SetDirtyEx(false, true);
        for (CVCUser* u : {a.Get(), b.Get(), stranger.Get()})
            u->TakeNewFrameFlag();
    };
    struct Case {
        const char* name;
        CVCUser* user;
        bool paused;
        bool flag;
        bool dirty;
    } cases[] = {
        {"shown tile", a.Get(), false, true, true},
        {"paused engine", a.Get(), true, false, false},
        {"tile not shown", b.Get(), false, true, false},
        {"unknown participant", stranger.Get(), false, true, false},
    };
    for (const Case& c : cases) {
        clean();
        if (c.paused)
            engine->Pause(true);
        engine->ClientFrame(c.user);
        if (c.paused)
            engine->Pause(false);
        EXPECT_EQ(c.user->TakeNewFrameFlag(), c.flag) << c.name;
        EXPECT_EQ(engine->IsDirty(), c.dirty) << c.name;
    }

    clean();
    a->TakeChangedFlag();
    engine->ClientStatus(a.Get());
    EXPECT_TRUE(a->TakeChangedFlag());
    EXPECT_TRUE(engine->GetVideoGroup()->GetChild(0)->IsDirty());
    EXPECT_FALSE(engine->GetVideoGroup()->GetChild(1)->IsDirty());
}

TEST_F(EngineParticipants, DeparturesAndLeavingTheSession)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), t = Participant(u"t", 12, false, true);
    engine->ClientUp(a.Get());
    engine->ClientUp(t.Get());
    engine->Zoom(a.Get());
    engine->ClientDown(11);
    EXPECT_TRUE(engine->IsZoomed()) << "the departing tile still shows";
    engine->Tick(81);
    EXPECT_FALSE(engine->IsZoomed()) << "the zoomed participant's departure ends the zoom";
    EXPECT_EQ(engine->VideoIds(), "");
    engine->ClientUp(a.Get());
    engine->ClientDown(12);
    engine->LeaveSession();
    EXPECT_EQ(engine->VideoIds() + "|" + engine->PhoneIds(), "|") << "both groups cleared at once";
    engine->Tick(100);
    EXPECT_EQ(engine->VideoIds() + "|" + engine->PhoneIds(), "|");
}

TEST_F(EngineParticipants, EachEventWritesItsRecord)
{
    MemoryRecording recording;
    ComPtr<TileEngine> rec(new TileEngine(true));
    rec->CreateLayers();
    recording.rid = static_cast<DWORD>(rec->GetRecordingId());
    SetRecordingAccess(&recording);
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    rec->ClientUp(a.Get());
    rec->ClientStatus(a.Get());
    rec->Minimize(a.Get());
    rec->Restore(a.Get());
    rec->Zoom(a.Get());
    rec->Zoom(nullptr);
    rec->ClientFrame(a.Get());
    rec->ClientDown(11);
    rec->LeaveSession();
    SetRecordingAccess(nullptr);

    const std::vector<BYTE>& data = recording.data.bytes;
    const std::vector<BYTE>& index = recording.index.bytes;
    std::string types;
    std::vector<std::vector<BYTE>> bodies;
    for (size_t i = 0; i + 4 <= index.size(); i += 4) {
        const size_t at = win::LoadLe32(&index[i]);
        const size_t end = i + 8 <= index.size() ? win::LoadLe32(&index[i + 4]) : data.size();
        const BYTE type = data.at(at + 4);
        if (type == 0x83 || (type >= 0x41 && type <= 0x47)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x ", type);
            types += buf;
            bodies.emplace_back(data.begin() + static_cast<long>(at + 5), data.begin() + static_cast<long>(end));
        }
    }
    EXPECT_EQ(types, "83 41 46 43 44 45 45 42 47 ") << "the participant's state before its arrival; no frame record";
    const DWORD id = recording.rid;
    for (const auto& body : bodies)
        if (body.size() >= 4 && &body != &bodies[0]) {
            EXPECT_EQ(win::LoadLe32(body.data()), id) << "every record names the engine";
        }
    ASSERT_EQ(bodies.size(), 9u);
    EXPECT_EQ(bodies[1].size(), 8u);
    EXPECT_NE(win::LoadLe32(&bodies[1][4]), 0u) << "the arrival carries the participant's key";
    EXPECT_EQ(win::LoadLe32(&bodies[6][4]), 0u) << "zooming out carries key 0";
    EXPECT_EQ(win::LoadLe32(&bodies[7][4]), 11u) << "the departure carries the rid";
    EXPECT_EQ(bodies[8].size(), 4u);
}

TEST_F(EngineParticipants, TheWatchTogetherTileTellsTheWindowsParentWhereItWent)
{
    std::vector<UINT> posted;
    auto proc = [&](HWND, UINT message, WPARAM, LPARAM) {
        posted.push_back(message);
        return LRESULT(0);
    };
    HWND window = win::CreateWindowId(proc);
    HWND parent = win::CreateWindowId(proc);
    auto Dispatch = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return std::exchange(posted, {});
    };
    ComPtr<TileEngine> windowed(new TileEngine);
    windowed->CreateLayers();
    ASSERT_TRUE(windowed->Init(window, nullptr, true));
    CObjPtr<CVCUser> watch = Participant(u"watchtogether", 99), a = Participant(u"a", 11);
    windowed->ClientUp(watch.Get());
    windowed->ClientUp(a.Get());
    windowed->Minimize(watch.Get());
    EXPECT_TRUE(Dispatch().empty()) << "no parent known";
    windowed->Restore(watch.Get());
    win::ui::SetRenderParent(window, parent);
    windowed->Minimize(a.Get());
    windowed->Minimize(watch.Get());
    windowed->Restore(watch.Get());
    windowed->Restore(watch.Get()); // already back: nothing moves
    EXPECT_EQ(Dispatch(), (std::vector<UINT>{WM_RENDER_WATCH_MINIMIZED, WM_RENDER_WATCH_RESTORED}));
    windowed->Shutdown();
    windowed = nullptr;
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
    win::DestroyWindowId(parent);
}

} // namespace

} // namespace vc_engine_participants_tests
