#include "render/VCRenEng.h"

#include "platform/threads/Tick.h"
#include "platform/ui/FrameSlot.h"
#include "render/RenderEffects.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vc_ren_eng_tests {

namespace {

using namespace render_test;

CObjPtr<CVCUser> User(const char16_t* id, bool telephone = false)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    if (telephone)
        user->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    return user;
}

UIRecord Record(int type, CVCUser* first = nullptr, CVCUser* second = nullptr, float time = -1.0f)
{
    UIRecord r;
    r.first = first;
    r.second = second;
    r.type = type;
    r.time = time;
    return r;
}

class VCEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine->CreateLayers();
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    std::vector<std::u16string> VideoNames()
    {
        std::vector<std::u16string> names;
        for (const auto& c : engine->GetVideoGroup()->GetChildren())
            names.push_back(c->GetName());
        return names;
    }
    TestUIObj* AddMessage(int type, CVCUser* second = nullptr)
    {
        ComPtr<IRenderObj> ui = engine->AddUI(Record(type, nullptr, second));
        return dynamic_cast<TestUIObj*>(ui.Get());
    }

    Journal journal;
    ComPtr<RecordingVCEngine> engine{new RecordingVCEngine(&journal)};
};

TEST_F(VCEngineTest, InitTakesOverTheCallStateInListOrder)
{
    CObjPtr<CVideoCallState> state(new CVideoCallState);
    state->m_renderMode = 4;
    state->m_featured = User(u"b");
    for (const char16_t* id : {u"a", u"b", u"c"})
        state->m_participants.push_back(User(id));
    state->m_overlays.push_back(Record(IUIObj::uiBusy, state->m_participants[0].Get(), state->m_participants[1].Get()));
    state->m_overlays.push_back(Record(IUIObj::uiConnecting));
    EXPECT_FALSE(engine->IsFlatLayout());
    ASSERT_TRUE(engine->Init(nullptr, state, false));
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ClientUp a", "ClientUp b", "ClientUp c", "AddUI 9 a b", "AddUI 8 - -"}));
    EXPECT_TRUE(engine->IsFlatLayout()) << "the inverse of the window flag";
    EXPECT_EQ(engine->GetRenderMode(), 4);
    EXPECT_EQ(engine->GetMainUser().Get(), state->m_featured.Get());
    EXPECT_TRUE(engine->IsMainUser(User(u"b").Get())) << "the same participant id";
    EXPECT_FALSE(engine->IsMainUser(nullptr));

    CObjPtr<CVideoCallState> back = engine->GetCallState();
    EXPECT_EQ(back->m_renderMode, 4);
    EXPECT_EQ(back->m_featured.Get(), state->m_featured.Get());
    ASSERT_EQ(back->m_overlays.size(), 2u);
    EXPECT_EQ(back->m_overlays[0].type, IUIObj::uiBusy);
    EXPECT_EQ(back->m_overlays[1].type, IUIObj::uiConnecting);

    ComPtr<RecordingVCEngine> fresh(new RecordingVCEngine);
    EXPECT_FALSE(fresh->IsMainUser(User(u"b").Get())) << "no featured participant";
    EXPECT_EQ(fresh->GetLayoutMode(), 2);
    EXPECT_EQ(fresh->GetLayoutParameter(), 5);
}

TEST_F(VCEngineTest, TheCallStateListsVideoTilesThenPhoneTilesAndTheUILayerIsTheLastChild)
{
    engine->GetVideoGroup()->AddChild(ComPtr<IRenderObj>(new TestTile(u"v1", User(u"x").Get())).Get());
    engine->GetVideoGroup()->AddChild(MakeObj(u"plain").Get()); // no tile: skipped
    engine->GetPhoneGroup()->AddChild(ComPtr<IRenderObj>(new TestTile(u"p1", User(u"y").Get())).Get());
    engine->GetVideoGroup()->AddChild(ComPtr<IRenderObj>(new TestTile(u"v2", User(u"z").Get())).Get());
    CObjPtr<CVideoCallState> state = engine->GetCallState();
    std::vector<std::string> ids;
    for (const auto& u : state->m_participants)
        ids.push_back(IdOf(u.Get()));
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "z", "y"}));
    ASSERT_TRUE(engine->CreateLayers());
    EXPECT_EQ(engine->GetChildCount(), 3) << "a second UI layer replaces the first";
    EXPECT_EQ(engine->GetChild(2)->GetName(), u"UI");
    EXPECT_EQ(engine->GetChild(2).Get(), engine->GetUILayer());
}

TEST_F(VCEngineTest, LayoutKeepsTheWatchTogetherTileSecondToLastAndStacksCallMessages)
{
    struct Case {
        std::vector<std::u16string> before, after;
    };
    const Case cases[] = {
        {{u"watchtogether", u"a", u"b"}, {u"a", u"watchtogether", u"b"}},
        {{u"a", u"b", u"watchtogether"}, {u"a", u"watchtogether", u"b"}},
        {{u"a", u"b", u"c", u"watchtogether"}, {u"a", u"b", u"watchtogether", u"c"}},
        {{u"watchtogether", u"a"}, {u"watchtogether", u"a"}},
    };
    for (const Case& c : cases) {
        engine->GetVideoGroup()->RemoveAllChildren();
        for (const auto& name : c.before)
            engine->GetVideoGroup()->AddChild(MakeObj(name).Get());
        engine->LayoutScene(true);
        EXPECT_EQ(VideoNames(), c.after);
    }

    TestUIObj* connecting = AddMessage(IUIObj::uiConnecting);
    TestUIObj* mine = AddMessage(IUIObj::uiMyCall);
    TestUIObj* busy = AddMessage(IUIObj::uiBusy);
    TestUIObj* skype = AddMessage(IUIObj::uiSkypeCall);
    engine->SetSize(640, 480, false);
    engine->LayoutScene(true);
    EXPECT_EQ(connecting->stackIndex, 0);
    EXPECT_EQ(mine->stackIndex, 0);
    EXPECT_EQ(busy->stackIndex, 1);
    EXPECT_EQ(skype->stackIndex, 2);
    EXPECT_EQ(busy->areaW, 640);
    EXPECT_EQ(busy->areaH, 480);
    EXPECT_TRUE(engine->IsDirty());

    ComPtr<TestObj> background = MakeObj(u"background");
    engine->GetVideoGroup()->AddChild(background.Get());
    engine->LayoutScene(true);
    EXPECT_EQ(background->GetPlacement()->Bounds().right, 640) << "the background covers the client area";
    EXPECT_EQ(background->GetPlacement()->Bounds().bottom, 480);
}

TEST_F(VCEngineTest, CallMessagesAreCountedByTypeAndTheCalleesLine)
{
    CObjPtr<CVCUser> person = User(u"p"), phone = User(u"t", true);
    struct Case {
        int type;
        CVCUser* second;
        int counted;
        bool phoneMessage;
    };
    const Case cases[] = {
        {IUIObj::uiMyCall, nullptr, 1, false},        {IUIObj::uiSomeCall, phone.Get(), 1, false},
        {IUIObj::uiBusy, person.Get(), 1, false},     {IUIObj::uiBusy, phone.Get(), 0, true},
        {IUIObj::uiNoRespond, phone.Get(), 0, true},  {IUIObj::uiCallCanceled, person.Get(), 1, false},
        {IUIObj::uiMyCallPhone, nullptr, 0, true},    {IUIObj::uiSomeCallPhone, nullptr, 0, false},
        {IUIObj::uiConnecting, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        engine->GetUILayer()->RemoveAllChildren();
        AddMessage(c.type, c.second);
        EXPECT_EQ(engine->CountCallMessages(), c.counted) << c.type;
        EXPECT_EQ(engine->HasPhoneCallMessage(), c.phoneMessage) << c.type;
    }
}

TEST_F(VCEngineTest, PhoneTilesSitInTheStripAtTheBottom)
{
    ComPtr<TestObj> strip = MakeObj(u"PHONES_BG");
    engine->SetSize(640, 480, false);
    engine->ArrangePhones(true); // no strip yet: nothing
    engine->AddChild(strip.Get());
    strip->SetRect(0, 0, 640, 60);
    engine->ArrangePhones(true);
    EXPECT_FALSE(strip->IsVisible()) << "an empty phone group only hides the strip";

    ComPtr<TestTile> first(new TestTile(u"p0", User(u"a").Get()));
    ComPtr<TestTile> second(new TestTile(u"p1", User(u"b").Get()));
    ComPtr<TestTile> telephone(new TestTile(u"p2", User(u"t", true).Get()));
    engine->GetPhoneGroup()->AddChild(first.Get());
    engine->GetPhoneGroup()->AddChild(second.Get());
    engine->GetPhoneGroup()->AddChild(telephone.Get());
    engine->GetPhoneGroup()->SetSecondFlag(false);
    engine->ArrangePhones(true);
    EXPECT_TRUE(strip->IsVisible());
    EXPECT_EQ(strip->GetPlacement()->Bounds().top, 420);
    const RECT r = second->GetPlacement()->Bounds();
    EXPECT_EQ(r.left, 62);
    EXPECT_EQ(r.top, 429);
    EXPECT_EQ(r.right, 116);
    EXPECT_EQ(r.bottom, 473);
    EXPECT_EQ(second->sizeMode, 2);
    EXPECT_EQ(telephone->sizeMode, -1) << "a telephone tile is skipped without the group's second flag";

    // Not instant: a tile of no width grows in, a placed one moves.
    ComPtr<TestTile> late(new TestTile(u"p3", User(u"c").Get()));
    late->SetRect(0, 0, 1, 1);
    engine->GetPhoneGroup()->AddChild(late.Get());
    ASSERT_TRUE(engine->Init(nullptr, nullptr, true));
    engine->Pause(false);
    engine->ArrangePhones(false);
    EXPECT_NE(dynamic_cast<CImpl2DShowEffect*>(late->GetEffect()), nullptr);
    EXPECT_NE(dynamic_cast<CImpl2DMoveEffect*>(first->GetEffect()), nullptr);
    engine->Pause(true);
}

TEST_F(VCEngineTest, ClicksNobodyHandledOpenTheMenuOrFollowTheBackgroundLink)
{
    std::vector<std::pair<UINT, std::string>> posted;
    auto proc = [&](HWND, UINT message, WPARAM wParam, LPARAM) {
        std::string what = std::to_string(wParam);
        if (auto user = win::CurrentPayloadAs<CObjPtr<CVCUser>>(); user && message == WM_RENDER_USER_MENU)
            what += " user " + IdOf(user->Get());
        if (auto text = win::CurrentPayloadAs<std::u16string>(); text && message == WM_RENDER_LINK_CLICKED)
            what += " " + std::string(text->begin(), text->end());
        posted.emplace_back(message, what);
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
    ASSERT_TRUE(engine->Init(window, nullptr, true));
    engine->Pause(false);
    EXPECT_TRUE(engine->OnLButtonUp(0, 5, 5) == false) << "handled";
    EXPECT_TRUE(Dispatch().empty()) << "no link background";
    ComPtr<TestLinkImage> background(new TestLinkImage);
    background->SetLink(u"https://velmo.example/x");
    engine->GetVideoGroup()->AddChild(background.Get());
    engine->OnLButtonUp(0, 5, 5);
    EXPECT_TRUE(Dispatch().empty()) << "no parent known";
    win::ui::SetRenderParent(window, parent);
    engine->OnLButtonUp(0, 5, 5);
    EXPECT_EQ(Dispatch(), (std::vector<std::pair<UINT, std::string>>{{WM_RENDER_LINK_CLICKED, "0 https://velmo.example/x"}}));
    EXPECT_FALSE(engine->OnRButtonUp(0, 5, 5));
    EXPECT_EQ(Dispatch(), (std::vector<std::pair<UINT, std::string>>{{WM_RENDER_USER_MENU, "0 user -"}}));
    engine->ShowUserMenu(User(u"a").Get(), 1);
    EXPECT_EQ(Dispatch(), (std::vector<std::pair<UINT, std::string>>{{WM_RENDER_USER_MENU, "1 user a"}}));

    // A menu that is never delivered still frees its participant.
    CObjPtr<CVCUser> kept = User(u"k");
    engine->ShowUserMenu(kept.Get(), 0);
    win::DestroyWindowId(window);
    Dispatch();
    EXPECT_EQ(kept->RefCountObj(), 1);
    engine->Pause(true);
    engine->OnRButtonUp(0, 5, 5);
    EXPECT_TRUE(Dispatch().empty()) << "a paused engine leaves the click alone";
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(parent);
}

TEST_F(VCEngineTest, TheStateIsWrittenOncePerRecordStream)
{
    const int64_t savedOffset = win::GetTickOffset();
    win::FreezeTickClock(true);
    win::SetTickOffset(win::TickOffsetFor(0x01020304));
    MemoryRecording recording;
    ComPtr<RecordingVCEngine> rec(new RecordingVCEngine(nullptr, true));
    rec->CreateLayers();
    rec->AddUI(Record(IUIObj::uiBusy, nullptr, nullptr, 2.5f));
    rec->AddUI(Record(IUIObj::uiRecordingNote));
    rec->AddUI(Record(IUIObj::uiExitFullScreen));
    recording.rid = static_cast<DWORD>(rec->GetRecordingId());
    SetRecordingAccess(&recording);
    {
        CRecWriteLock lock(recording.rid);
        rec->WriteRecordingHeader(lock);
        rec->WriteRecordingHeader(lock);
    }
    const DWORD id = recording.rid;
    auto le = [](DWORD v) {
        std::vector<BYTE> b(4);
        std::memcpy(b.data(), &v, 4);
        return Hex(b);
    };
    float t = 2.5f;
    DWORD tBits;
    std::memcpy(&tBits, &t, 4);
    const std::string time = "04030201";
    const auto* busy = dynamic_cast<TestUIObj*>(rec->GetUILayer()->GetChild(0).Get());
    const DWORD busyKey = static_cast<DWORD>(reinterpret_cast<uintptr_t>(static_cast<IRenderObj*>(const_cast<TestUIObj*>(busy))));
    const std::string expected = time + "85" + le(id) + le(2) +                                   // engine, type
                                 time + "88" + le(id) + le(0) + le(0) + le(0) + le(0) +            // empty call state
                                 time + "4a" + le(id) + le(0) + le(0) + le(9) + le(tBits) + le(busyKey) + // busy only
                                 time + "86" + le(id);
    EXPECT_EQ(Hex(recording.data.bytes), expected) << "once, however often the header is asked for";
    NextRecStreamGeneration();
    {
        CRecWriteLock lock(recording.rid);
        rec->WriteRecordingHeader(lock);
    }
    EXPECT_EQ(Hex(recording.data.bytes), expected + expected) << "again for a new record stream";

    recording.data.bytes.clear();
    ComPtr<RecordingVCEngine> quiet(new RecordingVCEngine(nullptr, false));
    quiet->CreateLayers();
    {
        CRecWriteLock lock(0);
        quiet->WriteRecordingHeader(lock);
    }
    quiet->WriteState(false);
    EXPECT_TRUE(recording.data.bytes.empty()) << "an engine that does not record writes nothing";
    SetRecordingAccess(nullptr);
    win::SetTickOffset(savedOffset);
    win::FreezeTickClock(false);
}

} // namespace

} // namespace vc_ren_eng_tests
