// Push-to-talk and in-call ads as the user reaches them: the main window of the assembled program opens
// its call window (module 3, the program's own call window row). A press of the push-to-talk strip's
// talk button, in the standard view and in the full-screen view the user's F11 opens, opens the
// microphone through the call window's devices until it is released; the strip's lock lets call
// control send sound while a movie plays. With an ad campaign in the sign-in parameters, the ad
// timer that the accepted call armed fires on the virtual clock after a movie; the player plays the ad
// page from nginx on loopback, whose campaign the user shares, and the advertisement window opens
// beside the call window. Only call control's device side (the sound devices) and the other
// participant are stand-ins. The pages need the browser engine, whose application set-up differs
// from this binary's: that test runs in a child process of the binary.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GlobalParams.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/VirtualTimerLoop.h"
#include "testing/WaitLimit.h"
#include "vcall/AVDeviceControl.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CustomMessages.h"
#include "vcall/DeviceMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/AdvertisementDlg.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/YoutubeDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <cstdlib>
#include <fstream>

namespace call_ads_wiring_test {

namespace {

constexpr char kChildMark[] = "VELMO_ADS_WIRING_CHILD";
constexpr DWORD kLimit = 30000;

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

// The sound devices of the computer as call control switches them: each switch kept, the microphone's
// state answered from the last one.
class SoundDevices : public IAVDeviceControl {
public:
    void ActivateSpk(bool on) override { switches.push_back(on ? "spk on" : "spk off"); }
    void ActivateMic(bool on) override
    {
        switches.push_back(on ? "mic on" : "mic off");
        micOff = !on;
    }
    void ActivateCam(bool) override {}
    bool IsSpeakerOff() override { return false; }
    bool IsMicrophoneOff() override { return micOff; }
    bool IsCameraOff() override { return true; }
    bool IsSpeakerAvailable() override { return true; }
    bool IsMicrophoneAvailable() override { return true; }
    bool IsCameraAvailable() override { return false; }
    void SetSpkVolume(LONG) override {}
    void SetMicVolume(LONG) override {}
    void SetAudioDevice(const std::u16string&, bool) override {}
    void SetVideoDevice(const std::u16string&) override {}
    void SetCallAlert(int, bool) override {}
    bool micOff = true;
    std::vector<std::string> switches;
};

QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Runs one of the tests below that need the browser engine in a child process of this binary.
void RunInBrowserChild(const char* test)
{
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, test);
}

class CallAdsWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallAdsWiringTest() : MainWindowTest("vadwire", u"alice@velmo.test") {}
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        win::ui::SetProcessGuiLoop(&timers);
        CGlobalParams* params = CGlobalParams::GetInstance();
        savedWatch = params->m_WatchTogether;
        params->m_WatchTogether.m_bEnabled = 1;
        ASSERT_TRUE(MakeMainWindow());
        host.xmppConnected = true;
    }
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
        // The process's sign-in parameters go on to the next test as they came.
        CGlobalParams::GetInstance()->m_WatchTogether = savedWatch;
    }
    // The call window the main window makes, with call control's device side on the computer's devices.
    void OpenCall()
    {
        ASSERT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
        call = CVCallDlg::GetOpenCallDlg();
        ASSERT_TRUE(call);
        mgr = GetVideoCallMgr();
        ASSERT_EQ(mgr, &dlg.CallMgr());
        CallWindows().AddCallDevices(&devices);
    }
    // Bob joins a one-on-one call.
    CObjPtr<CVCUser> BobJoined()
    {
        mgr->m_bNoCall = 0;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
        mgr->AddUserToCall(u"bob@velmo.test", false, 0);
        CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.test/pc");
        bob->SetRemoteId(7);
        bob->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(7, bob);
        mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
        return bob;
    }
    void Accept()
    {
        CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
        accepted->m_pUser = mgr->GetSelfUser();
        mgr->Notify(accepted.Get());
        QApplication::processEvents();
    }
    bool MicOff() { return call->GetDeviceMgr()->GetDevice(u"MIC")->IsOff(); }
    // The user holds the strip's talk button down, then lets it go.
    void HoldTalk(VelmoUI::PushToTalk& strip, bool& openWhileHeld)
    {
        const QPoint at = Centre(strip.TalkButton()->GetRect());
        skintest::Press(strip.GetWnd(), at);
        openWhileHeld = qt.RunUntil([&] { return !MicOff(); }, kLimit);
        skintest::Release(strip.GetWnd(), at);
    }

    // nginx on loopback serving the pages of the tests that run in the browser engine's child.
    void StartPages()
    {
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
    }
    std::u16string PageUrl(const std::string& path) const
    {
        const std::string u = "http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path;
        return std::u16string(u.begin(), u.end());
    }

    testsupport::EnvGuard env;
    WatchTogetherParams savedWatch;
    http_peers::Nginx nginx;
    testsupport::VirtualTimerLoop timers{qt};
    GuiTaskQueue guiTasks{timers};
    SoundDevices devices;
    CVCallDlg* call = nullptr;
    CVideoCallMgr* mgr = nullptr;
};

} // namespace

TEST_F(CallAdsWiringTest, TheStripsTalkButtonOpensTheMicrophoneWhileHeldAndItsLockLetsCallControlSendSound)
{
    OpenCall();
    ASSERT_TRUE(call->GetPushToTalk());
    // Bob plays a movie for both: call control announces it (as the player does for his command), the
    // strip comes up and the microphone closes for the movie.
    BobJoined();
    mgr->GetSelfUser()->m_Status.SetMicPresent(1);
    mgr->NotifyWatchTogether(1, u"Bob");
    QApplication::processEvents();
    ASSERT_TRUE(MicOff());
    devices.switches.clear();
    bool open = false;
    HoldTalk(*call->GetPushToTalk(), open);
    EXPECT_TRUE(open) << "the microphone opens while the button is held";
    EXPECT_TRUE(qt.RunUntil([&] { return MicOff(); }, kLimit)) << "and closes on its release";
    EXPECT_EQ(devices.switches, (std::vector<std::string>{"mic on", "mic off"}));

    // While the movie plays call control lets the microphone send only when the call window allows
    // it: the strip's lock, pressed and pressed again.
    EXPECT_FALSE(mgr->IsMicrophoneAvailable()) << "a movie plays, push-to-talk unlocked";
    VelmoUI::PushToTalk& strip = *call->GetPushToTalk();
    const QPoint lock = Centre(strip.LockButton()->GetRect());
    skintest::Click(strip.GetWnd(), lock);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetWatchMgr()->IsPushToTalkLocked(); }, kLimit));
    EXPECT_TRUE(mgr->IsMicrophoneAvailable()) << "locked";
    skintest::Click(strip.GetWnd(), lock);
    ASSERT_TRUE(qt.RunUntil([&] { return !call->GetWatchMgr()->IsPushToTalkLocked(); }, kLimit));
    EXPECT_FALSE(mgr->IsMicrophoneAvailable()) << "unlocked again";
    mgr->NotifyWatchTogether(0, u"Bob");
    QApplication::processEvents();
    EXPECT_TRUE(mgr->IsMicrophoneAvailable()) << "paused";
}

TEST(CallAdsWiring, TheFullScreenStripsTalkButtonOpensTheMicrophoneWhileHeld)
{
#if defined(__SANITIZE_THREAD__)
    // The player's pages load in Qt WebEngine, whose Chromium is not instrumented for the thread checker.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    RunInBrowserChild("CallAdsWiringTest.DISABLED_FullScreenStripInTheProgramsCallWindow");
}

// Disabled in the binary's own run: the player needs the browser engine's application set-up, so it
// runs only in the child that the test above starts.
TEST_F(CallAdsWiringTest, DISABLED_FullScreenStripInTheProgramsCallWindow)
{
    ASSERT_TRUE(kSharedContexts);
    ASSERT_NO_FATAL_FAILURE(StartPages());
    for (const char* page : {"start.html", "player.html"})
        std::ofstream(nginx.Dir() + "/www/" + page) << "<html><body>" << page << "</body></html>";
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_WatchTogether.m_sStartLink = PageUrl("start.html");
    params->m_WatchTogether.m_sPlayerLink = PageUrl("player.html");
    OpenCall();
    mgr->ResetForSignIn();
    mgr->GetSelfUser()->SetRemoteId(1);
    BobJoined();
    Accept();

    // Watch together: Bob's movie plays in the player.
    call->SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
    CYouTubeDlg* player = call->GetPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(qt.RunUntil([&] { return player->IsPageLoaded(); }, kLimit));
    mgr->OnCustomMessage(CM_WatchTogetherCommand(7, u"play|abc||0|true", CM_WatchTogetherCommand::kCommand).Serialize(), 7);
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerMovieReady; }, kLimit));
    mgr->NotifyWatchTogether(1, u"Bob");
    QApplication::processEvents();
    ASSERT_TRUE(MicOff());

    // The user types F11: the call goes full screen, the player goes along into the full-screen window,
    // and once the engine draws there the window's own strip shows over the call's picture. A running
    // call has call control's render events in the render manager.
    mgr->GetRenderMgr();
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(&call->RenderWnd(), &f11);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetFullScreenWnd() && call->GetFullScreenWnd()->isVisible(); }, kLimit));
    VelmoUI::CRenderWnd& full = *call->GetFullScreenWnd();
    EXPECT_EQ(player->parentWidget(), &full);
    VelmoUI::PushToTalk* strip = full.GetPushToTalk();
    ASSERT_TRUE(strip) << "the full-screen window has its own strip while watch together is on";
    ASSERT_TRUE(qt.RunUntil([&] { return strip->GetWnd() && strip->GetWnd()->isVisible(); }, kLimit))
        << "the strip shows once the full-screen engine draws";
    devices.switches.clear();
    bool open = false;
    HoldTalk(*strip, open);
    EXPECT_TRUE(open) << "the full-screen strip's button opens the microphone while held";
    EXPECT_TRUE(qt.RunUntil([&] { return MicOff(); }, kLimit)) << "and closes on its release";
    EXPECT_EQ(devices.switches, (std::vector<std::string>{"mic on", "mic off"}));

    // Back from full screen the player is the call window's again, and still there.
    call->SetFullScreen(false, nullptr, false);
    QApplication::processEvents();
    EXPECT_FALSE(call->GetFullScreenWnd());
    ASSERT_EQ(call->GetPlayer(), player);
    EXPECT_EQ(player->parentWidget(), call);
}

TEST(CallAdsWiring, TheAdTimerAfterAMovieOpensTheSharedAdBesideTheCallWindow)
{
#if defined(__SANITIZE_THREAD__)
    // The ad pages load in Qt WebEngine, whose Chromium is not instrumented for the thread checker.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    RunInBrowserChild("CallAdsWiringTest.DISABLED_AdTimerInTheProgramsCallWindow");
}

// Disabled in the binary's own run: it needs the browser engine's application set-up and runs only in
// the child that the test above starts.
TEST_F(CallAdsWiringTest, DISABLED_AdTimerInTheProgramsCallWindow)
{
    ASSERT_TRUE(kSharedContexts);
    ASSERT_NO_FATAL_FAILURE(StartPages());
    // The player's pages; the movie page ends its movie when asked.
    const char kPlayerElements[] =
        "<input type='hidden' id='player_event'><script>function endIt() {"
        " var e = document.getElementById('player_event'); e.value = 'end|abc||0|false'; e.click(); return 1; }</script>";
    for (const char* page : {"start.html", "player.html", "end.html"})
        std::ofstream(nginx.Dir() + "/www/" + page) << "<html><body>" << page << kPlayerElements << "</body></html>";
    // The campaign's page: it names the campaign with its artwork, then the user shares it.
    std::ofstream(nginx.Dir() + "/www/ad.html")
        << "<html><head><script>var InCallAds = {player: {fadeVolume: function() {}, showPlaceHolder: function() {}}};"
           "</script></head><body>ad<script>"
           "if (location.search.indexOf('site=velmo&lang=') >= 0) {"
           " setTimeout(function() { location.href = '/ad.html?vcamp_id=c1&banner_src=b&bkgimg_src=i&bkgimg_target=t'; }, 0);"
           " setTimeout(function() { location.href = '/ad.html?status=isShared'; }, 300); }"
           "</script></body></html>";
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_WatchTogether.m_sStartLink = PageUrl("start.html");
    params->m_WatchTogether.m_sPlayerLink = PageUrl("player.html");
    params->m_WatchTogether.m_sEndMovieLink = PageUrl("end.html");
    InCallAdParams& ad = params->m_InCallAd;
    ad.m_sVideoAdUrl = PageUrl("ad.html?site=velmo");
    ad.m_nBannerStartTime = 60;
    ad.m_nWatchViewCount = 1;
    ad.m_nAdWindowWidth = 320;
    ad.m_nAdWindowHeight = 180;
    host.bannerMode = 1; // the call window keeps a banner area
    OpenCall();
    mgr->ResetForSignIn();
    mgr->GetSelfUser()->SetRemoteId(1);
    CObjPtr<CVCUser> bob = BobJoined();
    Accept();
    ASSERT_TRUE(timers.Armed(CVCallDlg::kTimerVideoAd)) << "the accepted call armed the ad timer";

    // Watch together: Bob plays a movie, which ends; the user closes the player.
    call->SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
    CYouTubeDlg* player = call->GetPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(qt.RunUntil([&] { return player->IsPageLoaded(); }, kLimit));
    mgr->OnCustomMessage(CM_WatchTogetherCommand(7, u"play|abc||0|true", CM_WatchTogetherCommand::kCommand).Serialize(), 7);
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerMovieReady; }, kLimit));
    player->GetPage()->ExecuteJSFunction(u"endIt", nullptr, 0);
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerEndPage; }, kLimit));
    // Closing watch together takes the player off the screen (the tile's own glue hides it).
    call->GetPlayerWnd()->hide();

    // The ad timer fires: the player plays the campaign's page, the user shares it, and the
    // advertisement window opens beside the call window.
    timers.Advance(60000);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetAdvertisementDlg() != nullptr; }, kLimit))
        << "player state " << player->GetPageState() << " movies " << call->m_nMoviesStarted;
    CAdvertisementDlg* window = call->GetAdvertisementDlg();
    EXPECT_EQ(window->GetCampaignId(), u"c1");
    EXPECT_FALSE(window->IsReceived());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry().size(), QSize(322, 202));
    CAdvertisementDlg::Placement p;
    p.size = SIZE{322, 202};
    p.call = call->GetWindowRect();
    p.player = call->GetPlayerScreenRect();
    const QRect work = window->screen()->availableGeometry();
    p.work = RECT{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
    const RECT beside = CAdvertisementDlg::PlaceRect(p);
    EXPECT_EQ(window->geometry().topLeft(), QPoint(beside.left, beside.top));
    // Beside the call window; on a screen too narrow for that (the test's screen may be), against the
    // player's right edge.
    EXPECT_TRUE(beside.left == p.call.right || beside.right == p.call.left ||
                (beside.right == p.player.right && beside.top == p.player.top))
        << beside.left << "," << beside.top << " call " << p.call.left << "-" << p.call.right << " work " << p.work.right;
}

} // namespace call_ads_wiring_test
