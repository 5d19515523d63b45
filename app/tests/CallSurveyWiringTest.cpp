// The post-call survey as the user meets it in the assembled program: the main window opens its call
// window (module 3, the program's own call window row), Bob joins and the call is accepted; the user
// ends it with the survey due (one call in one), the render engine lets go of the window, and the main
// window asks the Survey service's stand-in (nginx's TLS in front, in a network namespace of the test's
// own) for the survey of the call; the reply's page, from nginx on loopback, opens in the survey window
// that the program's web pop-up row makes, shown only once the page has loaded. The page needs the
// browser engine, whose application set-up differs from this binary's: the test runs in a child
// process of the binary.
#include "app/tests/AddFriendsHubEnv.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"
#include "vcall/CallEvents.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/VCSurvey.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace call_survey_wiring_test {

namespace {

constexpr char kChildMark[] = "VELMO_CALL_SURVEY_WIRING_CHILD";

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

class CallSurveyWiring : public apptest::AddFriendsHubTest {
protected:
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        if (host && host->MainDlg())
            host->MainDlg()->m_bSignedIn = FALSE;
        StopUsageReporting();
        AddFriendsHubTest::TearDown();
    }
    // The Survey service answers every InitSurvey with `reply`.
    void StartSurveyService(const std::string& reply)
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("Survey::CInput_InitSurvey");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                                 "\"],\"canned\":{\"" + row.method + "\":\"survey.xml\"}}]";
        service.WriteFile("survey.xml", reply);
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // Bob is in a one-on-one call with the user, who accepted it.
    static void BobJoinsAndTheCallIsAccepted(CVideoCallMgr& mgr)
    {
        mgr.m_bNoCall = 0;
        mgr.m_bAccepted = 1;
        mgr.m_bConnected = 1;
        mgr.AddUserToCall(u"bob@velmo.com", false, 0);
        CObjPtr<CVCUser> bob = mgr.GetCVCUser(u"bob@velmo.com/pc");
        bob->SetRemoteId(7);
        bob->m_bClientUp = 1;
        mgr.GetAVSUsers().SetAt(7, bob);
        mgr.GetCommandHandler().SwitchTo(kInCallOneOnOne);
        CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
        accepted->m_pUser = mgr.GetSelfUser();
        mgr.Notify(accepted.Get());
        QApplication::processEvents();
    }

    velmo_test::ScriptedDialogHost boxes;
    http_peers::Nginx pages;
};

} // namespace

TEST(CallSurveyWiringParent, ACallEndingWithTheSurveyDueShowsTheSurveyWindowOfTheProgramsWebPopup)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the browser engine is not built for the thread checker";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, "Qt/CallSurveyWiring.DISABLED_SurveyAfterTheCall/Qt");
}

// Disabled in the binary's own run: it needs the browser engine's application set-up and runs only in
// the child that the test above starts.
TEST_P(CallSurveyWiring, DISABLED_SurveyAfterTheCall)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(kSharedContexts);
    // The call window's keep-awake finds no bus.
    env.NoSessionBus();
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
    pages.serverExtra = "default_type text/html;";
    ASSERT_TRUE(pages.Start());
    std::ofstream(pages.Dir() + "/www/survey.html") << "<html><body>How was your call?</body></html>";
    const std::string page = "http://127.0.0.1:" + std::to_string(pages.port) + "/survey.html?id=7";
    ASSERT_NO_FATAL_FAILURE(StartSurveyService("<iq r='0'><survey>" + page + "</survey></iq>"));
    // The usage statistics, which the application starts before its main window, give the survey the
    // call's figures.
    StartUsageReporting();
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);
    dlg->m_bSignedIn = TRUE;
    dlg->m_nSurveyRatio = 1; // every call other than to telephones is surveyed

    ASSERT_EQ(dlg->CreateVideoCallDlg(nullptr, nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_NE(call, nullptr);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ASSERT_EQ(mgr, &dlg->CallMgr());
    BobJoinsAndTheCallIsAccepted(*mgr);
    ASSERT_TRUE(call->IsCallAccepted());

    // The user ends the call; the render engine lets go of the window, which closes (no end-of-call
    // page is due) and has the main window ask for the survey.
    call->SendMessage(WM_VC_END_OF_CALL, 0, 1);
    EXPECT_TRUE(call->IsSurveyDue());
    call->SendMessage(WM_RENDER_FINISHED, 0, 0);
    EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), nullptr);

    CModuleRegistry& reg = dlg->Modules();
    const auto survey = [&] { return dynamic_cast<CVCSurvey*>(reg.webPopup.window.data()); };
    ASSERT_TRUE(Run([&] { return survey() != nullptr; }, 60000)) << testsupport::ReadTextFile(record);
    EXPECT_TRUE(dlg->m_bPopupShown);
    ASSERT_TRUE(Run([&] { return survey()->isVisible(); }, 60000)) << pages.AccessLog();
    EXPECT_NE(pages.AccessLog().find("GET /survey.html?id=7 "), std::string::npos) << pages.AccessLog();
    EXPECT_EQ(RectWidth(survey()->GetClientRect()), 550) << "the survey's size";
    // The call's record went with the request, once.
    const std::string asked = testsupport::ReadTextFile(record);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
    EXPECT_NE(asked.find("velmo_id='me@velmo.com"), std::string::npos) << asked;

    // The user closes it: the main window forgets it.
    survey()->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(Run([&] { return !dlg->m_bPopupShown; }, 60000));
}

INSTANTIATE_TEST_SUITE_P(Qt, CallSurveyWiring, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace call_survey_wiring_test
