// A one-on-one call between two processes, each with its own call window: alice and bob sign in to a
// private Prosody, alice hosts the call on her embedded relay server and calls bob, whose side runs in a
// child process. Each side's main window opens the call window when call control asks for it, on the
// offscreen platform, over the process's call manager and render manager. On the acceptance each call
// window sets its ribbon from the signed-in user's own record and starts its CPU watch; bob ends the
// call in his window, and both windows go through the end of the call to their destruction, the
// render engine releasing each after its end-of-call display. Meanwhile each window's room shows its
// own camera's pictures in the own tile and the other side's picture and name in the other tile, never a
// white tile, and alice's recording, stopped by the link of her indicator's balloon, shows in bob's
// window until she stops it.
#include "vcall/e2e/tests/CallEndToEndSupport.h"

#include "platform/audio/AudioBackend.h"
#include "platform/ui/FrameSlot.h"
#include "relayserver/AvsServer.h"
#include "render/VCRenEng.h"
#include "render/VCallRenderHost.h"
#include "render/RenderMgr.h"
#include "services/AppShell.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/tests/CallWindowHalf.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace call_e2e;

constexpr DWORD kStatAccepted = 7, kStatAcceptedClosed = 101;
constexpr UINT_PTR kTimerCpuWatch = 10;

// The statistics the application thread's statistics object takes, in order.
struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    size_t Count(DWORD id) const
    {
        return size_t(std::count_if(sets.begin(), sets.end(), [id](const auto& s) { return s.first == id; }));
    }
    std::vector<std::pair<DWORD, DWORD>> sets;
};

constexpr REFERENCE_TIME kFrameStep = 400000; // 40 ms

// How many pixels of a frame the call window presented are of strong colour: the camera's pattern has
// them, a white tile or a participant's grey silhouette has none.
int ColouredPixels(const QImage& frame)
{
    int coloured = 0;
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2) {
            const QRgb p = frame.pixel(x, y);
            const int high = std::max({qRed(p), qGreen(p), qBlue(p)}), low = std::min({qRed(p), qGreen(p), qBlue(p)});
            coloured += high - low > 120;
        }
    return coloured;
}

// How many pixels of a frame the call window presented are pure white: a tile whose status quad
// covered it came out all white.
int WhitePixels(const QImage& frame)
{
    int white = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            white += (frame.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return white;
}

// The call window, keeping the end-of-call messages it handled (the message and its lParam) and how
// often its CPU watch ran.
class WatchedCallDlg : public CVCallDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VC_END_OF_CALL || message == WM_RENDER_FINISHED)
            ends.emplace_back(message, int(lParam));
        if (message == WM_TIMER && wParam == kTimerCpuWatch)
            ++cpuWatches;
        return CVCallDlg::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, int>> ends;
    int cpuWatches = 0;
};

// The windows host of a side: the call window's half as the program has it, and a main window that
// opens the call window when call control asks for it (once a call) and keeps what it was sent.
class CallWindows : public CallWindowHalf {
public:
    DWORD MaxVideoUsers() override { return 4; }
    LRESULT SendToMainDlg(UINT message, const std::u16string* text, LPARAM lParam) override
    {
        sent.push_back({message, text ? *text : std::u16string(), lParam});
        if (message != WM_SHOW_CALL_WINDOW)
            return 0;
        if (!dlg) {
            dlg = std::make_unique<WatchedCallDlg>();
            if (!dlg->CreateModeless())
                return 1;
        }
        dlg->show();
        return 0;
    }
    void CallWindowCommand(int code, LONG value) override
    {
        commands.emplace_back(code, value);
        CVCallDlgWindows::CallWindowCommand(code, value);
    }
    const RecordingWindows::Sent* Find(UINT message) const
    {
        for (const auto& s : sent)
            if (s.message == message)
                return &s;
        return nullptr;
    }
    std::vector<RecordingWindows::Sent> sent;
    std::vector<std::pair<int, LONG>> commands;
    std::unique_ptr<WatchedCallDlg> dlg;
};

class CallWindowEndToEnd : public CallSide {
protected:
    void SetUp() override
    {
        CallSide::SetUp();
        // The call window's keep-awake finds no bus; its settings go to the test's folder.
        env.Set("HOME", folder.Path());
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder.Path() + "/no-bus");
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        render = std::make_unique<RenderEngine::CVCallRenderHost>();
    }
    void TearDown() override
    {
        if (windows.dlg && !windows.dlg->IsDestroyed())
            windows.dlg->DestroyWindow();
        windows.dlg.reset();
        // The render manager goes with its last reference, before the runtime it runs on.
        mgr.reset();
        link.reset();
        SetVCallHosts({});
        render.reset();
        audio::SetBackend(nullptr);
        CallSide::TearDown();
        SetStatisticsTarget(0, nullptr);
    }
    void Build(double hz, uint32_t firstCounter)
    {
        ASSERT_NO_FATAL_FAILURE(CallSide::Build(hz, firstCounter, windows, *render));
        // The call window's device panel lists this side's sound devices, not the machine's.
        audio::SetBackend(client->backend);
    }
    bool Enabled(const char16_t* button, const char16_t* entry)
    {
        return windows.dlg->GetRibbon()->FindButton(button)->IsItemEnabled(entry);
    }
    // The call is accepted in this side's call window: its ribbon follows the signed-in user's own
    // record (a call of two on the caller's server, own camera present) and its CPU watch runs.
    void ExpectAcceptedWindow()
    {
        ASSERT_TRUE(windows.dlg);
        ASSERT_TRUE(Run([&] { return windows.dlg->IsCallAccepted() && Enabled(VelmoUI::kRibbonAddToCall, u"CONTACTS"); }))
            << "the ribbon follows the own record";
        using namespace VelmoUI;
        EXPECT_TRUE(Enabled(kRibbonActions, u"TAKE SNAPSHOT"));
        EXPECT_TRUE(Enabled(kRibbonActions, u"SCREEN SHARING")) << "a call with a regular user";
        EXPECT_FALSE(Enabled(kRibbonModeration, u"MODERATOR PANEL")) << "no central server";
        EXPECT_EQ(stats.Count(5), 1u) << "the call is counted once";
        EXPECT_TRUE(Run([&] { return windows.dlg->cpuWatches > 0; })) << "timer 10";
    }
    // The call window's room is drawn with its two tiles, and neither is a white one: a tile shows the
    // video, or the participant's picture and name while there is none (the other side's camera runs on
    // that side's clock, which this test does not drive in step).
    void ExpectTilesNotWhite()
    {
        const HWND render = windows.dlg->RenderWnd().GetSafeHwnd();
        QImage last;
        ASSERT_TRUE(Run([&] {
            last = win::ui::LastPresentedFrame(render);
            return !last.isNull();
        })) << "the room presents its frames";
        // The tiles cover about a third of the room; names and edges are white only in thin lines.
        EXPECT_LT(WhitePixels(last), last.width() * last.height() / 50);
        // The own camera's pictures reach the own tile as the camera's clock moves on.
        ASSERT_TRUE(Run([&] {
            frameClock->Advance(kFrameStep);
            last = win::ui::LastPresentedFrame(render);
            return !last.isNull() && ColouredPixels(last) > 500;
        })) << "the own preview shows " << ColouredPixels(last) << " coloured pixels";
        EXPECT_LT(WhitePixels(last), last.width() * last.height() / 50);
    }
    // This side's call window went through the end of the call to its destruction: the end posted by
    // the end request, the render engine's release, the statistics of an accepted call's window once.
    void ExpectWindowGone()
    {
        ASSERT_TRUE(Run([&] { return windows.dlg->IsDestroyed(); })) << ::testing::PrintToString(windows.dlg->ends);
        EXPECT_EQ(windows.dlg->ends,
                  (std::vector<std::pair<UINT, int>>{{WM_VC_END_OF_CALL, 1}, {WM_RENDER_FINISHED, 0}}));
        EXPECT_EQ(stats.Count(kStatAccepted), 1u);
        EXPECT_EQ(stats.Count(kStatAcceptedClosed), 1u);
        EXPECT_EQ(State(), kIdleCall);
        EXPECT_EQ(history.ended, 1) << "the window's end told call control";
        EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), nullptr);
    }

    // The user records from the ribbon, then clicks "Click here to stop recording." where it shows in
    // the balloon of the toolbar's indicator.
    void StartRecording()
    {
        windows.dlg->activateWindow();
        ASSERT_TRUE(Run([&] { return windows.dlg->isActiveWindow(); }));
        ASSERT_TRUE(PostCallUiText(windows.dlg->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, u"RIBBON_ITEM_RECORD"));
        ASSERT_TRUE(Run([] { return RenderEngine::IsRecordingActive(); }));
    }
    void ClickStopLink()
    {
        const auto indicator = std::dynamic_pointer_cast<VelmoUI::RecordingIndicator>(
            windows.dlg->GetToolbar()->GetRoot()->FindChild(VelmoUI::kRecordingIndicatorId));
        ASSERT_TRUE(indicator);
        ASSERT_TRUE(Run([&] { return indicator->Balloon().IsOpen(); })) << "the own recording's balloon";
        auto balloon = indicator->Balloon().Get();
        ASSERT_EQ(balloon->GetLinkId(), VelmoUI::RecordingIndicator::kStopLinkId);
        const QImage shown = balloon->GetWnd()->grab().toImage();
        std::optional<QPoint> link;
        for (int y = 0; y < shown.height() && !link; ++y)
            for (int x = 0; x < shown.width() && !link; ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) == 0xB7A535) // the link's colour
                    link = QPoint(x, y);
        ASSERT_TRUE(link) << "the link shows";
        skintest::Click(balloon->GetWnd(), *link);
        balloon.reset();
        EXPECT_TRUE(Run([] { return !RenderEngine::IsRecordingActive(); })) << "the recorder stopped";
        EXPECT_FALSE(windows.dlg->GetRecordingMgr()->IsRecording());
        EXPECT_FALSE(indicator->IsVisible());
    }
    // This side's window shows a peer's recording (on) or none (off).
    bool SeesPeerRecording(bool on)
    {
        const auto& recording = windows.dlg->GetRecordingMgr();
        return Run([&] { return recording->IsRecording() == on && (!on || !recording->IsOwnRecording()); });
    }
    void RefusedCall(const char* how, int shown);

    CallWindows windows;
    std::unique_ptr<RenderEngine::CVCallRenderHost> render;
    Statistics stats;
};

// alice calls bob, each side's call window opens; on the acceptance each sets its ribbon and starts its
// CPU watch; bob ends the call in his window and both windows close after the end of the call.
TEST_P(CallWindowEndToEnd, EachSideHasItsCallWindowFromCallToEnd)
{
    ASSERT_TRUE(StartServer());
    auto relay = std::make_unique<CAvsServer>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
    const WORD relayPort = WORD(testsupport::PickFreeLoopbackPort());
    relay->AddListenPort(relayPort);
    ASSERT_TRUE(relay->InitCrypto());
    ASSERT_TRUE(relay->StartTcpListeners());

    ASSERT_NO_FATAL_FAILURE(Build(1000, 0));
    ASSERT_TRUE(SignInAs("alice", prosody.Port())) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Hosting(kCallerAddress, relayPort);
    CalleeProcess bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "*CallWindowEndToEnd.DISABLED_CalleeSide*"));
    std::string bobJid;
    ASSERT_TRUE(bob.Expect("ready", &bobJid)) << bob.Transcript();
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
    const std::u16string calleeId = BareId(win::Utf8ToUtf16(bobJid));

    // alice calls: her call window opens.
    int created = 0;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(calleeId, GetOrCreateUser(calleeId, created, true));
    mgr->CallTo(users.Get(), nullptr, 0, 0);
    ASSERT_EQ(State(), kCallerOneOnOne);
    ASSERT_TRUE(windows.dlg) << "the call window opens";
    EXPECT_TRUE(windows.dlg->isVisible());
    EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), windows.dlg.get());
    EXPECT_FALSE(windows.dlg->IsCallAccepted());
    if (const auto* session = windows.Find(WM_NEW_SESSION_ID))
        relay->SetGroupId(session->text);
    ASSERT_EQ(relay->GetGroupId(), mgr->m_ConfId);
    ASSERT_TRUE(bob.Send("ring " + std::to_string(relayPort)));

    ASSERT_TRUE(MediaUp(calleeId)) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received)
                                   << bob.Transcript();
    ASSERT_NO_FATAL_FAILURE(ExpectAcceptedWindow());
    ASSERT_TRUE(bob.Expect("accepted")) << bob.Transcript();
    ASSERT_NO_FATAL_FAILURE(ExpectTilesNotWhite());

    // alice records; bob's window shows that she does. Her balloon's stop link ends the recording, and
    // bob's indicator goes off.
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    ASSERT_TRUE(bob.Send("recording"));
    ASSERT_TRUE(bob.Expect("sees-recording")) << bob.Transcript();
    ASSERT_NO_FATAL_FAILURE(ClickStopLink());
    ASSERT_TRUE(bob.Send("stopped"));
    ASSERT_TRUE(bob.Expect("sees-no-recording")) << bob.Transcript();

    // bob ends the call in his window; the end reaches alice over IM and her window closes too.
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(Run([&] { return Received(AIMSGID_VIDEO_ENDOFCALL); })) << ::testing::PrintToString(received);
    ASSERT_NO_FATAL_FAILURE(ExpectWindowGone());
    EXPECT_NE(std::find(windows.commands.begin(), windows.commands.end(), std::make_pair(3, LONG(0))),
              windows.commands.end())
        << "call control ended the call in the window";
    ASSERT_TRUE(bob.Expect("ended")) << bob.Transcript();
    ASSERT_TRUE(bob.Send("bye"));
    EXPECT_EQ(bob.Finish(), 0) << bob.Transcript();

    ASSERT_TRUE(relay->WaitPrivateIdle(30000));
    mgr.reset();
    relay->Stop();
    relay.reset();
    jab->Disconnect(false);
    WorkerBarrier();
}

// bob's side of the call above, in the child process it starts (skipped when run on its own).
TEST_P(CallWindowEndToEnd, DISABLED_CalleeSide)
{
    const char* xmppPort = std::getenv(kXmppPortVar);
    if (!xmppPort)
        GTEST_SKIP() << "bob's side runs in the process EachSideHasItsCallWindowFromCallToEnd starts";
    ASSERT_NO_FATAL_FAILURE(Build(1500, 0xFFFF0000u));
    ASSERT_TRUE(SignInAs("bob", uint16_t(std::atoi(xmppPort))));
    Hosting(u"", 0);
    ASSERT_TRUE(jab->SendChatMsg(jab->GetUser(u"alice@localhost", false, 0).Get(), u"ready", false, u"", nullptr, u"",
                                 false, nullptr));
    Say("ready " + win::Utf16ToUtf8(GetSignedInUser()->GetFullJid()));
    std::string line;
    ASSERT_TRUE(ReadCommand(line) && line.rfind("ring ", 0) == 0) << line;

    // alice's call query opens the pop-up; bob accepts there, and his call window opens.
    ASSERT_TRUE(Run([&] { return windows.Find(WM_SHOW_CALL_POPUP) != nullptr; })) << ::testing::PrintToString(received);
    EXPECT_FALSE(windows.dlg) << "no call window before the answer";
    const std::u16string caller = windows.Find(WM_SHOW_CALL_POPUP)->text;
    mgr->CallAnswer(caller, 1);
    ASSERT_TRUE(windows.dlg) << "the call window opens";
    EXPECT_TRUE(windows.dlg->isVisible());

    ASSERT_TRUE(MediaUp(BareId(caller))) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received);
    ASSERT_NO_FATAL_FAILURE(ExpectAcceptedWindow());
    ASSERT_NO_FATAL_FAILURE(ExpectTilesNotWhite());
    Say("accepted");

    // alice records and stops her recording.
    ASSERT_TRUE(ReadCommand(line) && line == "recording") << line;
    ASSERT_TRUE(SeesPeerRecording(true));
    Say("sees-recording");
    ASSERT_TRUE(ReadCommand(line) && line == "stopped") << line;
    ASSERT_TRUE(SeesPeerRecording(false));
    Say("sees-no-recording");

    // bob ends the call in his window.
    ASSERT_TRUE(ReadCommand(line) && line == "hangup") << line;
    windows.dlg->EndCall();
    ASSERT_NO_FATAL_FAILURE(ExpectWindowGone());
    Say("ended");
    ASSERT_TRUE(ReadCommand(line) && line == "bye") << line;
    jab->Disconnect(false);
    WorkerBarrier();
}

// The call messages over the participants in this side's call window, by type, in the order shown.
std::vector<int> CallMessages(RenderEngine::CVCallRenderHost& render, CVCallDlg& dlg)
{
    using namespace RenderEngine;
    std::vector<int> types;
    ComPtr<IRenderEngine> engine = render.GetRenderMgr()->GetRender(dlg.RenderWnd().GetSafeHwnd());
    ComPtr<IVCRenEng> call = QueryRenderInterface<IVCRenEng>(engine.Get());
    IRenderObj* layer = call ? call->GetUILayer() : nullptr;
    for (int i = 0; layer && i < layer->GetChildCount(); ++i)
        if (ComPtr<IUIObj> message = QueryRenderInterface<IUIObj>(layer->GetChild(i).Get()))
            types.push_back(message->GetType());
    return types;
}

bool Shows(const std::vector<int>& types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); }

// alice calls bob, who does not take the call (`how`: he refuses on his pop-up, lets it run out, or is
// in a call of his own already): her window turns the calling message into `shown`, what bob's answer
// means, keeps it for its time, then shows the end of the conversation.
void CallWindowEndToEnd::RefusedCall(const char* how, int shown)
{
    ASSERT_TRUE(StartServer());
    auto relay = std::make_unique<CAvsServer>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
    const WORD relayPort = WORD(testsupport::PickFreeLoopbackPort());
    relay->AddListenPort(relayPort);
    ASSERT_TRUE(relay->InitCrypto());
    ASSERT_TRUE(relay->StartTcpListeners());

    ASSERT_NO_FATAL_FAILURE(Build(1000, 0));
    ASSERT_TRUE(SignInAs("alice", prosody.Port())) << ::testing::PrintToString(jab->calls) << prosody.Log();
    // The service's sign-in reply names its call protocol: calls go between full ids.
    mgr->SetVCallProtocol(2);
    Hosting(kCallerAddress, relayPort);
    CalleeProcess bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "*CallWindowEndToEnd.DISABLED_RefusingCalleeSide*"));
    std::string bobJid;
    ASSERT_TRUE(bob.Expect("ready", &bobJid)) << bob.Transcript();
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
    ASSERT_TRUE(bob.Send(std::string("answer ") + how));
    ASSERT_TRUE(bob.Expect("set")) << bob.Transcript();
    const std::u16string calleeId = BareId(win::Utf8ToUtf16(bobJid));

    int created = 0;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(calleeId, GetOrCreateUser(calleeId, created, true));
    mgr->CallTo(users.Get(), nullptr, 0, 0);
    ASSERT_TRUE(windows.dlg) << "the call window opens";
    CVCallDlg& dlg = *windows.dlg;

    // Every change of the messages, until the end of the conversation has been shown and has gone.
    std::vector<std::vector<int>> seen;
    const auto watch = [&] {
        if (dlg.IsDestroyed())
            return true;
        std::vector<int> now = CallMessages(*render, dlg);
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
        return now.empty() && std::any_of(seen.begin(), seen.end(), [](const auto& s) { return Shows(s, RenderEngine::IUIObj::uiEndOfCall); });
    };
    EXPECT_TRUE(Run(watch, 30000)) << ::testing::PrintToString(seen) << bob.Transcript();
    const auto first = [&](int type) {
        return std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return Shows(s, type); }) - seen.begin();
    };
    const auto answered = first(shown), ended = first(RenderEngine::IUIObj::uiEndOfCall);
    EXPECT_LT(answered, ptrdiff_t(seen.size())) << "no message of type " << shown << ": " << ::testing::PrintToString(seen);
    EXPECT_LT(answered, ended) << ::testing::PrintToString(seen);
    EXPECT_EQ(State(), kIdleCall);

    ASSERT_TRUE(bob.Send("bye"));
    EXPECT_EQ(bob.Finish(), 0) << bob.Transcript();
    mgr.reset();
    relay->Stop();
    relay.reset();
    jab->Disconnect(false);
    WorkerBarrier();
}

TEST_P(CallWindowEndToEnd, ARefusedCallSaysNoResponseBeforeTheEnd) { RefusedCall("reject", RenderEngine::IUIObj::uiNoRespond); }
TEST_P(CallWindowEndToEnd, AnUnansweredCallSaysNoResponseBeforeTheEnd) { RefusedCall("timeout", RenderEngine::IUIObj::uiNoRespond); }
TEST_P(CallWindowEndToEnd, ABusyCalleeIsSaidBeforeTheEnd) { RefusedCall("busy", RenderEngine::IUIObj::uiBusy); }

// bob's side of the call above, in the child process it starts (skipped when run on its own).
TEST_P(CallWindowEndToEnd, DISABLED_RefusingCalleeSide)
{
    const char* xmppPort = std::getenv(kXmppPortVar);
    if (!xmppPort)
        GTEST_SKIP() << "bob's side runs in the process of the refused calls above";
    ASSERT_NO_FATAL_FAILURE(Build(1500, 0xFFFF0000u));
    ASSERT_TRUE(SignInAs("bob", uint16_t(std::atoi(xmppPort))));
    mgr->SetVCallProtocol(2);
    Hosting(u"", 0);
    ASSERT_TRUE(jab->SendChatMsg(jab->GetUser(u"alice@localhost", false, 0).Get(), u"ready", false, u"", nullptr, u"",
                                 false, nullptr));
    Say("ready " + win::Utf16ToUtf8(GetSignedInUser()->GetFullJid()));
    std::string line;
    ASSERT_TRUE(ReadCommand(line) && line.rfind("answer ", 0) == 0) << line;
    const std::string how = line.substr(7);
    if (how == "busy") {
        // bob is calling someone else when alice's call comes.
        int created = 0;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(u"carol@localhost", GetOrCreateUser(u"carol@localhost", created, true));
        mgr->CallTo(users.Get(), nullptr, 0, 0);
        ASSERT_EQ(State(), kCallerOneOnOne);
        Say("set");
        ASSERT_TRUE(Run([&] { return Received(AIMSGID_VIDEO_CALL_QUERY); })) << ::testing::PrintToString(received);
    } else {
        Say("set");
        ASSERT_TRUE(Run([&] { return windows.Find(WM_SHOW_CALL_POPUP) != nullptr; })) << ::testing::PrintToString(received);
        // Refused on the pop-up, or the pop-up ran out of time.
        mgr->CallAnswer(windows.Find(WM_SHOW_CALL_POPUP)->text, how == "reject" ? 0 : -1);
    }
    ASSERT_TRUE(ReadCommand(line) && line == "bye") << line;
    jab->Disconnect(false);
    WorkerBarrier();
}

INSTANTIATE_TEST_SUITE_P(Loops, CallWindowEndToEnd, ::testing::Values(win::ui::GuiLoopKind::Qt),
                         services_tests::LoopName);

} // namespace
