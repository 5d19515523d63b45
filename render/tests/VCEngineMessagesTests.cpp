#include "platform/ui/FrameSlot.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/LeBytes.h"
#include "render/UIObjs.h"
#include "render/VCRenEng.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"
#include "vcall/RecWriteLock.h"

#include <gtest/gtest.h>

namespace vc_engine_messages_tests {

namespace {

using namespace render_test;

// A video-call engine whose messages are the real flat overlays and whose groups are plain test groups.
class MessageEngine : public CImplVCRenEngBase {
public:
    explicit MessageEngine(bool record = false)
    {
        m_record = record;
        SetDevice(device.Get());
    }
    int32_t GetEngineType() override { return kEngine2DRoom; }
    void BeginFrame() override {}
    void Present() override {}
    void GetSnapShot(BitmapCore&) override {}
    bool CreateLayers() override
    {
        m_videoGroup = new TestGroup(u"videos");
        m_phoneGroup = new TestGroup(u"phones");
        AddChild(m_videoGroup.Get());
        AddChild(m_phoneGroup.Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override { return ComPtr<IUIObj>(new CImplFlatUIObj(record)); }

    // "type:first>second" of each message, in layer order.
    std::string Messages()
    {
        std::string out;
        for (int i = 0; i < GetUILayer()->GetChildCount(); ++i) {
            ComPtr<IUIObj> ui = UIObjAt(GetUILayer(), i);
            out += std::to_string(ui->GetType());
            if (ui->GetFirstUser() || ui->GetSecondUser())
                out += ":" + IdOf(ui->GetFirstUser()) + ">" + IdOf(ui->GetSecondUser());
            out += " ";
        }
        return out;
    }
    IRenderObj* At(int i) { return GetUILayer()->GetChild(i).Get(); }

    ComPtr<CountingDevice> device{new CountingDevice};
};

CObjPtr<CVCUser> Person(const char16_t* id)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->m_DisplayName = id;
    return user;
}

class VCEngineMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine->CreateLayers();
        engine->SetSize(720, 480, false);
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    ComPtr<IRenderObj> Call(int type, CVCUser* first, CVCUser* second)
    {
        return engine->AddUI(UIRecord{first, second, type, -1.0f});
    }

    ComPtr<MessageEngine> engine{new MessageEngine};
    CObjPtr<CVCUser> a = Person(u"a"), b = Person(u"b"), c = Person(u"c");
};

TEST_F(VCEngineMessages, ConnectingIsShownOnceAndOnlyBeforeTwoUsers)
{
    engine->StartConnect();
    engine->StartConnect();
    EXPECT_EQ(engine->Messages(), "8 ");

    engine->StopConnect();
    EXPECT_EQ(engine->Messages(), "");
    engine->GetVideoGroup()->AddChild(MakeObj(u"x").Get());
    engine->GetPhoneGroup()->AddChild(MakeObj(u"y").Get());
    engine->StartConnect();
    EXPECT_EQ(engine->Messages(), "") << "two users already";

    engine->StartSkypeCall();
    engine->StartSkypeCall();
    engine->SwitchingToConf();
    engine->CallFailed();
    EXPECT_EQ(engine->Messages(), "7 ") << "connecting, conference and link messages go; the failure shows";
}

TEST_F(VCEngineMessages, CallAnswersReplaceTheCallsMessageInPlace)
{
    struct Case {
        const char* name;
        void (*event)(MessageEngine&);
        std::string after;
    };
    const Case cases[] = {
        {"refused", [](MessageEngine& e) { e.CallAccepted(u"a", u"b", false); }, "5:a>b 3:c>a "},
        {"accepted", [](MessageEngine& e) { e.CallAccepted(u"a", u"b", true); }, "3:c>a "},
        {"busy", [](MessageEngine& e) { e.CallBusy(u"a", u"b"); }, "9:a>b 3:c>a "},
        {"cancelled", [](MessageEngine& e) { e.CancelCall(u"a", u"b"); }, "0:a>b 3:c>a "},
        {"another call", [](MessageEngine& e) { e.CallBusy(u"b", u"a"); }, "2:a>b 3:c>a "},
    };
    for (const Case& t : cases) {
        engine->GetUILayer()->RemoveAllChildren();
        Call(IUIObj::uiMyCall, a.Get(), b.Get());
        Call(IUIObj::uiSomeCall, c.Get(), a.Get());
        engine->ArrangeUIObjects(true);
        const ObjPlacement before = *engine->At(0)->GetPlacement();
        t.event(*engine);
        EXPECT_EQ(engine->Messages(), t.after) << t.name;
        if (t.after.front() != '3') {
            EXPECT_EQ(*engine->At(0)->GetPlacement(), before) << t.name << ": the new message takes the old place";
        }
    }

    engine->GetUILayer()->RemoveAllChildren();
    Call(IUIObj::uiMyCall, a.Get(), b.Get());
    engine->SwitchUser(u"a", u"b", c.Get());
    EXPECT_EQ(engine->Messages(), "2:a>c ");
}

TEST_F(VCEngineMessages, RenderModeMessagesReplaceTheParticipantsSwitchingMessage)
{
    engine->RenderModeChangeInfo(a.Get(), 17);
    engine->RenderModeChangeInfo(b.Get(), 15);
    engine->RenderModeChangeInfo(a.Get(), 18);
    EXPECT_EQ(engine->Messages(), "19:a>- 16:b>- ");
    engine->RenderModeChangeInfo(a.Get(), 20);
    EXPECT_EQ(engine->Messages(), "19:a>- 16:b>- ") << "code 20 shows nothing";
    engine->StopSwitchingRenderMode();
    EXPECT_EQ(engine->Messages(), "19:a>- ");

    struct Case {
        int code, type;
    };
    const Case table[] = {{14, 15}, {19, 15}, {15, 16}, {16, 17}, {17, 18}, {18, 19}, {21, 24}, {22, 20}, {23, 21}, {24, 22}};
    for (const Case& t : table) {
        engine->GetUILayer()->RemoveAllChildren();
        engine->RenderModeChangeInfo(c.Get(), t.code);
        EXPECT_EQ(engine->Messages(), std::to_string(t.type) + ":c>- ") << t.code;
    }
}

TEST_F(VCEngineMessages, RecordingNotesAndWaitingMessages)
{
    // Without a window the recording notes are made but never shown.
    ComPtr<IRenderObj> note = engine->AddUI(UIRecord{nullptr, nullptr, IUIObj::uiRecordingNote, -1.0f});
    EXPECT_TRUE(note);
    EXPECT_EQ(engine->Messages(), "");
    engine->StartRecording(true, true);
    EXPECT_EQ(engine->Messages(), "");

    engine->WaitForConnection();
    EXPECT_EQ(engine->Messages(), "14 ");
    engine->StopWaiting();
    EXPECT_EQ(engine->Messages(), "");
}

TEST_F(VCEngineMessages, EachMessageEventWritesItsRecord)
{
    MemoryRecording recording;
    ComPtr<MessageEngine> rec(new MessageEngine(true));
    rec->CreateLayers();
    recording.rid = static_cast<DWORD>(rec->GetRecordingId());
    SetRecordingAccess(&recording);
    ComPtr<IRenderObj> connecting = rec->AddUI(UIRecord{nullptr, nullptr, IUIObj::uiConnecting, -1.0f});
    rec->AddUI(UIRecord{nullptr, nullptr, IUIObj::uiRecordingNote, -1.0f});
    rec->RemoveUI(connecting.Get());
    rec->StopConnect();
    rec->StartRecording(true, false);
    rec->StopSwitchingRenderMode();
    ComPtr<IRenderObj> call = rec->AddUI(UIRecord{a, b, IUIObj::uiMyCall, -1.0f});
    ComPtr<IRenderObj> busy = rec->ReplaceUI(UIRecord{a, b, IUIObj::uiBusy, 2.0f}, call.Get());
    SetRecordingAccess(nullptr);

    const std::vector<BYTE>& data = recording.data.bytes;
    const std::vector<BYTE>& index = recording.index.bytes;
    std::string types;
    std::vector<std::vector<BYTE>> bodies;
    for (size_t i = 0; i + 4 <= index.size(); i += 4) {
        const size_t at = win::LoadLe32(&index[i]);
        const size_t end = i + 8 <= index.size() ? win::LoadLe32(&index[i + 4]) : data.size();
        const BYTE type = data.at(at + 4);
        if (type >= 0x48 && type <= 0x4F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x ", type);
            types += buf;
            bodies.emplace_back(data.begin() + static_cast<long>(at + 5), data.begin() + static_cast<long>(end));
        }
    }
    EXPECT_EQ(types, "4a 4b 4b 48 4f 49 4a 4c ") << "no record for the recording note; a removal by object writes two";
    ASSERT_EQ(bodies.size(), 8u);
    const DWORD id = recording.rid;
    auto key = [](IRenderObj* o) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(o)); };
    auto le = [](DWORD v) {
        std::vector<BYTE> out(4);
        win::StoreLe32(out.data(), v);
        return out;
    };
    auto join = [](std::initializer_list<std::vector<BYTE>> parts) {
        std::vector<BYTE> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    EXPECT_EQ(bodies[0], join({le(id), le(0), le(0), le(8), le(0xBF800000), le(key(connecting.Get()))}));
    EXPECT_EQ(bodies[1], join({le(id), le(key(connecting.Get()))}));
    EXPECT_EQ(bodies[2], bodies[1]);
    EXPECT_EQ(bodies[3], le(id));
    EXPECT_EQ(bodies[4], join({le(id), {1, 0}}));
    EXPECT_EQ(bodies[5], le(id));
    ASSERT_EQ(bodies[7].size(), 4u + 16u + 8u);
    EXPECT_EQ(win::LoadLe32(&bodies[7][12]), 9u);
    EXPECT_EQ(win::LoadLe32(&bodies[7][16]), 0x40000000u) << "2.0 seconds";
    EXPECT_EQ(win::LoadLe32(&bodies[7][20]), key(call.Get()));
    EXPECT_EQ(win::LoadLe32(&bodies[7][24]), key(busy.Get()));
}

TEST_F(VCEngineMessages, TheEndOfTheCallShowsItsMessageThenTellsTheParentOnce)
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
    ComPtr<MessageEngine> windowed(new MessageEngine);
    windowed->CreateLayers();
    ASSERT_TRUE(windowed->Init(window, nullptr, true));
    win::ui::SetRenderParent(window, parent);

    windowed->AddUI(UIRecord{a, b, IUIObj::uiMyCall, -1.0f});
    windowed->AddUI(UIRecord{c, a, IUIObj::uiSomeCall, -1.0f});
    windowed->AddUI(UIRecord{b, a, IUIObj::uiSomeCallPhone, -1.0f});
    windowed->EndOfCall();
    EXPECT_EQ(windowed->Messages(), "2:a>b ") << "the others' calls go; the own one waits for its cancel";
    windowed->RemoveUI(windowed->At(0));
    EXPECT_EQ(windowed->Messages(), "1 ") << "the layer emptied: the end message shows";
    EXPECT_TRUE(Dispatch().empty());
    windowed->EndOfCall();
    windowed->RemoveUI(windowed->At(0));
    EXPECT_EQ(windowed->Messages(), "");
    EXPECT_EQ(Dispatch(), (std::vector<UINT>{WM_RENDER_CALL_ENDED}));
    EXPECT_EQ(windowed->GetWindow(), nullptr) << "the window is let go";
    windowed->EndOfCall();
    windowed->AddUI(UIRecord{nullptr, nullptr, IUIObj::uiBusy, -1.0f});
    windowed->RemoveUIAt(0);
    EXPECT_TRUE(Dispatch().empty()) << "told once";

    // A windowed engine shows the recording note and changes its kind in place.
    ComPtr<MessageEngine> second(new MessageEngine);
    second->CreateLayers();
    ASSERT_TRUE(second->Init(window, nullptr, true));
    second->StartRecording(true, true);
    second->StartRecording(true, false);
    EXPECT_EQ(second->Messages(), "13 ");
    second->StartRecording(false, false);
    EXPECT_EQ(second->Messages(), "");
    second->Shutdown();
    windowed->Shutdown();
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
    win::DestroyWindowId(parent);
}

} // namespace

namespace {

class VCEngineMessageLog : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
    }
};

TEST_F(VCEngineMessageLog, EveryChangeListsTheLayer)
{
    {
        ComPtr<MessageEngine> engine(new MessageEngine);
        engine->CreateLayers();
        engine->StartConnect();
        engine->WaitForConnection();
        engine->StopConnect(); // removes by name: no list
        engine->StopWaiting(); // the layer is empty afterwards: no list
        engine->Shutdown();
    }
    auto row = [](int i, const std::u16string& name) {
        std::u16string padded = name;
        padded.resize(40, u' ');
        return u"***     " + std::u16string(1, char16_t(u'0' + i)) + u". " + padded + u" (" + name + u")";
    };
    EXPECT_EQ(LoggedBy(u"VCallRenderEngine"),
              (std::vector<std::u16string>{u"*** UI ", row(0, u"IUIObj::uiConnecting"), u"*** UI ",
                                           row(0, u"IUIObj::uiConnecting"), row(1, u"IUIObj::uiWaitForConnect")}));
}

} // namespace

} // namespace vc_engine_messages_tests
