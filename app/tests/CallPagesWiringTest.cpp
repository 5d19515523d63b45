// The call window as the program makes it (the main window's module 3, the program's own call window
// row) with the parts a user meets around a call: opened with a user to call, it plays the campaign's
// pre-roll page from nginx on loopback and then places the call, and the pre-roll's pause lets the main
// window open its opt-out page over the call window; the main window's credits update of
// a call with a telephone reaches the window's credits item; and the survey address the main window
// got after a call opens the survey window through the program's web pop-up row. The pages need the
// browser engine, whose application set-up differs from this binary's: those tests run in a child
// process.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "guidlgs/PreRollDlg.h"
#include "model/GlobalParams.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/WaitLimit.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcalldlg/VCSurvey.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>

namespace call_pages_wiring_test {

namespace {

constexpr char kChildMark[] = "VELMO_CALL_PAGES_WIRING_CHILD";

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

class CallPagesWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallPagesWiringTest() : MainWindowTest("vcpwire", u"alice@velmo.test") {}
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        host.xmppConnected = true;
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
    }
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        CGlobalParams::GetInstance()->m_PreCall = {};
        EndMainWindow();
    }
    CObjPtr<CGUIUsers> Bob()
    {
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(bob->GetUserName(), bob);
        return users;
    }
    bool Wait(const std::function<bool()>& done) { return qt.RunUntil(done, testsupport::kWaitLimitMs); }
    // nginx on loopback serving a small page; its address.
    std::u16string ServePage(const std::string& name)
    {
        nginx.serverExtra = "default_type text/html;";
        EXPECT_TRUE(nginx.Start());
        std::ofstream(nginx.Dir() + "/www/" + name) << "<html><body>" << name << "</body></html>";
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + name).toStdU16String();
    }

    testsupport::EnvGuard env;
    http_peers::Nginx nginx;
};

// The pages load in Qt WebEngine, whose Chromium is not built for the thread checker: the child
// runs the test under the other sanitizers only.
void RunInChild(const std::string& test)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, "CallPagesWiringTest." + test);
}

} // namespace

TEST(CallPagesWiring, ThePreRollPlaysBeforeTheProgramsCallWindowPlacesTheCall)
{
    RunInChild("DISABLED_PreRollThenTheCall");
}

// Disabled in the binary's own run: it needs the browser engine's application set-up and runs only in
// the child that the test above starts.
TEST_F(CallPagesWiringTest, DISABLED_PreRollThenTheCall)
{
    ASSERT_TRUE(kSharedContexts);
    std::u16string page;
    ASSERT_NO_FATAL_FAILURE(page = ServePage("preroll.html"));
    CGlobalParams::GetInstance()->m_PreCall.m_sPreCallVideo = page;

    ASSERT_EQ(dlg.CreateVideoCallDlg(Bob().Get(), nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ASSERT_EQ(mgr, &dlg.CallMgr());
    // The pending call runs the pre-roll first: its page shows once loaded, nobody is called yet.
    ASSERT_TRUE(Wait([&] { return call->GetPreRollPage() && call->GetPreRollPage()->isVisible(); }))
        << nginx.AccessLog();
    EXPECT_FALSE(mgr->IsIdInCall(u"bob@velmo.test"));
    EXPECT_EQ(call->GetRibbon(), nullptr);
    // Meanwhile the program's call window tells call control that an advert shows (a call coming in
    // finds the user busy).
    EXPECT_TRUE(CallWindows().CallWindowShowsAdvert());

    // The video is over: the call to Bob is placed from the call window.
    call->PostMessage(WM_VC_PREROLL_DONE, 0, 0);
    ASSERT_TRUE(Wait([&] { return call->GetPreRollPage() == nullptr; }));
    EXPECT_NE(call->GetRibbon(), nullptr);
    EXPECT_FALSE(CallWindows().CallWindowShowsAdvert());
    EXPECT_TRUE(Wait([&] { return mgr->IsIdInCall(u"bob@velmo.test"); }));
}

TEST(CallPagesWiring, ThePausedPreRollLetsTheMainWindowOpenTheOptOutPageOverTheCallWindow)
{
    RunInChild("DISABLED_PreRollPauseRunsTheMainWindowsStep");
}

// Disabled in the binary's own run (the browser engine; the child of the test above).
// The pre-roll page asks for the pause (4258): its video pauses, the main window's step runs (4254
// sent to it: the group call's opt-out page with the user's name, modal over the call window), and the
// video goes on with the pre-roll still up once that page is closed.
TEST_F(CallPagesWiringTest, DISABLED_PreRollPauseRunsTheMainWindowsStep)
{
    ASSERT_TRUE(kSharedContexts);
    std::u16string page;
    ASSERT_NO_FATAL_FAILURE(page = ServePage("preroll.html"));
    // The campaign's video page tells the server when its video pauses and goes on.
    std::ofstream(nginx.Dir() + "/www/preroll.html")
        << "<html><body>video<script>"
           "function PauseVideo() { new Image().src = '/paused'; }"
           "function ResumeVideo() { new Image().src = '/resumed'; }"
           "</script></body></html>";
    std::ofstream(nginx.Dir() + "/www/optout.html") << "<html><body>opt out</body></html>";
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_PreCall.m_sPreCallVideo = page;
    const std::u16string optOut = page.substr(0, page.rfind(u'/')) + u"/optout.html";
    params->m_PreCall.m_sCancel12Way = optOut;
    ASSERT_EQ(dlg.CreateVideoCallDlg(Bob().Get(), nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    ASSERT_TRUE(Wait([&] { return call->GetPreRollPage() && call->GetPreRollPage()->isVisible(); }))
        << nginx.AccessLog();

    // The user closes the opt-out page once it is up over the call window and the video has paused
    // (bounded: after half a minute it is closed anyway).
    bool shown = false, pausedMeanwhile = false;
    QWidget* over = nullptr;
    std::u16string address;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* modal = dynamic_cast<CPreRollDlg*>(QApplication::activeModalWidget());
        if (!modal || shown)
            return;
        pausedMeanwhile = nginx.AccessLog().find("GET /paused ") != std::string::npos;
        if (!pausedMeanwhile && ++ticks < 1500)
            return;
        shown = true;
        over = modal->parentWidget();
        address = modal->GetAddress();
        modal->EndDialog(win::ui::IDCANCEL);
    });
    user.start(20);
    // Sent: the page's request runs the main window's modal page inside it.
    EXPECT_EQ(call->SendMessage(WM_VC_PREROLL_PAUSE, 0, 0), 0);
    user.stop();
    ASSERT_TRUE(shown) << "the opt-out page came up";
    EXPECT_EQ(over, call) << "over the call window";
    EXPECT_EQ(address, optOut + u"?UserId=alice");
    EXPECT_TRUE(pausedMeanwhile) << "the video paused while the page was up\n" << nginx.AccessLog();
    EXPECT_TRUE(Wait([&] { return nginx.AccessLog().find("GET /resumed ") != std::string::npos; }))
        << "and goes on after it\n" << nginx.AccessLog();
    EXPECT_TRUE(call->GetPreRollPage() && call->GetPreRollPage()->isVisible()) << "the pre-roll stays";
    params->m_PreCall = {};
}

TEST_F(CallPagesWiringTest, TheMainWindowsCreditsUpdateReachesTheCallWindowsCreditsItem)
{
    ASSERT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call && call->GetToolbar());
    auto item = std::dynamic_pointer_cast<VelmoUI::Credits>(call->GetToolbar()->GetRoot()->FindChild(VelmoUI::kCreditsId));
    ASSERT_TRUE(item);
    // A telephone is in the call.
    CVideoCallMgr* mgr = GetVideoCallMgr();
    mgr->m_bNoCall = 0;
    CObjPtr<CVCUser> phone = mgr->GetCVCUser(u"+15551234");
    phone->SetRemoteId(21);
    phone->m_bClientUp = 1;
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    mgr->GetAVSUsers().SetAt(21, phone);
    mgr->SetCredits(4.0f, 0.0f);
    host.minCreditBalance = 5.0f;
    EXPECT_FALSE(item->IsVisible());

    dlg.SendMessage(kMainDlgMsgBillingTick, 90, 400);
    EXPECT_TRUE(item->IsVisible());
    EXPECT_EQ(item->GetKind(), VelmoUI::Credits::kWarningKind) << "4.00 is below the minimum of 5";
    mgr->GetAVSUsers().RemoveAll();
    mgr->m_bNoCall = 1;
}

TEST(CallPagesWiring, TheSurveyOpensInTheProgramsWebPopup)
{
    RunInChild("DISABLED_SurveyInTheWebPopup");
}

// Disabled in the binary's own run: it needs the browser engine's application set-up and runs only in
// the child that the test above starts.
TEST_F(CallPagesWiringTest, DISABLED_SurveyInTheWebPopup)
{
    ASSERT_TRUE(kSharedContexts);
    std::u16string page;
    ASSERT_NO_FATAL_FAILURE(page = ServePage("survey.html"));
    const std::u16string address = page + u"?id=7";

    // The survey service's answer after a call: its page in the main window's pop-up.
    dlg.ShowVCSurvey(address, CModuleWebPopup::kModeSurvey);
    CModuleRegistry& reg = dlg.Modules();
    ASSERT_TRUE(reg.webPopup.window);
    auto* survey = dynamic_cast<CVCSurvey*>(reg.webPopup.window.data());
    ASSERT_TRUE(survey) << "the program's row makes the survey window";
    EXPECT_TRUE(dlg.m_bPopupShown);
    EXPECT_FALSE(survey->isVisible()) << "not before its page loaded";
    ASSERT_TRUE(Wait([&] { return survey->isVisible(); })) << nginx.AccessLog();
    EXPECT_EQ(RectWidth(survey->GetClientRect()), 550);
    EXPECT_NE(nginx.AccessLog().find("GET /survey.html?id=7 "), std::string::npos);

    // A second address reuses the one window.
    dlg.ShowVCSurvey(address + u"&n=2", CModuleWebPopup::kModeSurvey);
    EXPECT_EQ(reg.webPopup.window.data(), survey);

    // The user closes it: it tells the main window's host that module 44 went.
    survey->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(Wait([&] { return survey->IsDestroyed(); }));
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_VC_SURVEY);
}

} // namespace call_pages_wiring_test
