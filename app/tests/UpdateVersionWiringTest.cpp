// The update windows as the user reaches them, on the main window the program makes, against the
// stand-in service and a private Prosody (in a network namespace of its own): Help's "Check for update"
// shows the service's newer version; a sign-in reply naming a newer version shows the notice after the
// sign-in; one whose oldest accepted version is above this one abandons the sign-in for the forced
// upgrade over the disabled main window. Without a key to verify an installer with, the windows offer
// only the website's download and nothing is fetched; with one, only a signed installer starts.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/ShownMainWindow.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/UpdateVersionDlg.h"
#include "guidlgs/UpgradeVersionDlg.h"
#include "guidlgs/tests/SignInServicePeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/ui/Messages.h"
#include "testing/ProgramVersion.h"
#include "testing/RunTool.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <utility>

#include "VelmoUpdateKey.h"

namespace jabber_worker_tests {
namespace {

// A click on a button: the command it gives its window while it is enabled.
void Press(CBtnEx& button)
{
    if (button.isEnabled())
        static_cast<win::ui::Window*>(button.parentWidget())->SendMessage(WM_COMMAND, static_cast<WPARAM>(button.GetDlgCtrlID()), 0);
}

class UpdateVersionWiring : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        env.Set("TMPDIR", temp.Path());
        // The program's own version for these tests, before anything reads it.
        const testsupport::ProgramVersionAs own(3, 5, 7, 45);
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    void TearDown() override
    {
        mainHost.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        me->m_sPassword.clear();
        JabberCtxVelmoPeers::TearDown();
    }
    // The stand-in's sign-in reply names the Prosody server and carries `version` as its version
    // element; GetInitialDetails2 answers "details.xml".
    bool StartService(const std::string& version)
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin"),
                                                    SOAPUtils::FindSoapMethod("Common::CInput_GetInitialDetails2")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        const std::string reply = "<iq r='0'><login><params vcall_protocol='2'/><xmpp xmppiplist='localhost:" +
                                  std::to_string(prosody.Port()) + "'/>" + version + "</login></iq>";
        // Each service path has its own entry: the sign-in's answers fixed, the check's canned.
        const size_t login = json.find("\"methods\":[\"WM001\"]");
        const size_t check = json.find("\"methods\":[\"WM005\"]");
        if (login == std::string::npos || check == std::string::npos)
            return false;
        const size_t loginEnd = json.find('}', login), checkEnd = json.find('}', check);
        const std::string loginExtra = ",\"replies\":{\"WM001\":\"" + reply + "\"}";
        const std::string checkExtra = ",\"canned\":{\"WM005\":\"details.xml\"}";
        if (loginEnd > checkEnd) {
            json.insert(loginEnd, loginExtra);
            json.insert(checkEnd, checkExtra);
        } else {
            json.insert(checkEnd, checkExtra);
            json.insert(loginEnd, loginExtra);
        }
        service.WriteFile("details.xml",
                          "<iq r='0'><verMin>3.0.0.0</verMin><verCur>3.5.7.100</verCur><path>https://127.0.0.1/dl/"
                          "</path></iq>");
        // The installer a script that writes its arguments to the marker; its signature comes later.
        std::filesystem::create_directories(service.Path() + "/www");
        service.WriteFile("www/Velmosetup.exe", "#!/bin/sh\necho \"$@\" > '" + Marker() + "'\n");
        const std::string locations = " location /dl/ { alias " + service.Path() + "/www/; }";
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, {}, locations))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        TrustWebServiceAndXmpp(pki.Path("ca.pem"), service);
        return true;
    }
    CVelmoDlg* MakeMainWindow()
    {
        jab->walk = false;
        me->SetJid(u"alice@localhost");
        return apptest::MakeShownMainWindow(mainHost, jab.get());
    }
    static CUpdateVersionDlg* UpdateWindow(CVelmoDlg& dlg) { return apptest::OpenModuleWindow<CUpdateVersionDlg>(dlg, MODULE_UPDATE_VERSION); }
    std::string Marker() const { return service.Path() + "/marker"; }
    bool Shell(const std::string& command)
    {
        const testsupport::ToolRun r = testsupport::RunShell(command, {}, service.Path());
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        return r.status == 0;
    }
    // A new signing key whose public half the "Conn" settings name, and the installer signed with
    // `signer` ("key.pem" that key, "other.pem" another).
    void UseKeyAndSign(const std::string& signer)
    {
        ASSERT_TRUE(Shell("openssl genpkey -algorithm ed25519 -out key.pem && openssl pkey -in key.pem -pubout "
                          "-out pub.pem && openssl genpkey -algorithm ed25519 -out other.pem"));
        WriteConnText(CDownloadVelmo::kUpdateKeySetting,
                      win::Utf8ToUtf16(testsupport::ReadTextFile(service.Path() + "/pub.pem")));
        Sign(signer);
    }
    void Sign(const std::string& signer)
    {
        ASSERT_TRUE(Shell("openssl pkeyutl -sign -rawin -inkey " + signer +
                          " -in www/Velmosetup.exe -out www/Velmosetup.exe.sig"));
    }
    // The requests for the installer that reached the service's nginx.
    size_t InstallerRequests() const
    {
        const std::string log = nginx.AccessLog();
        size_t n = 0;
        for (size_t at = log.find("/dl/Velmosetup.exe "); at != std::string::npos;
             at = log.find("/dl/Velmosetup.exe ", at + 1))
            ++n;
        return n;
    }
    // Signs alice in with a reply below the minimum: `each` runs on every tick while the forced upgrade
    // runs (and ends it in the end); false when no forced upgrade came.
    bool SignInToForcedUpgrade(CVelmoDlg* dlg, const std::function<void(CUpgradeVersionDlg&)>& each)
    {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* upgrade = dynamic_cast<CUpgradeVersionDlg*>(w); upgrade && upgrade->IsModalRunning()) {
                    seen = true;
                    EXPECT_FALSE(dlg->isEnabled());
                    each(*upgrade);
                    return;
                }
        });
        poll.start(20);
        const int failures = dlg->LoginPane()->m_nFailures;
        dlg->LoginPane()->SignInWith(u"alice", u"pw-alice");
        EXPECT_TRUE(Run([&] {
            return (seen && dlg->isEnabled()) || dlg->m_nSignInsCompleted > 0 || dlg->LoginPane()->m_nFailures > failures;
        }));
        QApplication::processEvents();
        EXPECT_EQ(dlg->LoginPane()->m_nVersionCheck, -1);
        EXPECT_EQ(dlg->m_nSignInsCompleted, 0);
        EXPECT_TRUE(dlg->isEnabled());
        return seen;
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> mainHost;
    testsupport::TempFolder service{"velmo-update-wiring"};
    testsupport::TempFolder temp{"velmo-update-wiring-tmp"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

// Help, "Check for update": the window asks the service and appears with its newer version. Without
// a key it offers the website's download at once instead of Update; with one, Update.
TEST_P(UpdateVersionWiring, CheckForUpdateShowsTheServicesNewerVersion)
{
    if (kVelmoBuiltInUpdateKey[0])
        GTEST_SKIP() << "this build carries an update key";
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService(""));
    CVelmoDlg* dlg = MakeMainWindow();
    ASSERT_NE(dlg, nullptr);
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "a key" : "no key");
        if (key)
            UseKeyAndSign("key.pem");
        dlg->SendMessage(WM_COMMAND, 215, 0);
        CUpdateVersionDlg* window = UpdateWindow(*dlg);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetMode(), CUpdateVersionDlg::kModeCheck);
        ASSERT_TRUE(Run([&] { return window->isVisible(); }));
        EXPECT_EQ(window->GetResult(), CUpdateVersionDlg::kNewerVersion);
        EXPECT_EQ(window->GetCurrentVersion(), u"3.5.7.100");
        EXPECT_EQ(window->ResultLabel().GetWindowText(), u"A new version of Velmo is available.");
        EXPECT_EQ(window->UpdateButton().isVisible(), key);
        EXPECT_EQ(window->IsLinkShown(), !key);
        // Closing it makes the main window forget it.
        Press(window->CloseButton());
        QApplication::processEvents();
        EXPECT_EQ(UpdateWindow(*dlg), nullptr);
    }
    EXPECT_EQ(InstallerRequests(), 0u) << nginx.AccessLog();
}

// A sign-in reply whose newest version is above this one: the sign-in completes and the notice comes
// after it with the reply's version, shown once its timer fires.
TEST_P(UpdateVersionWiring, ANewerVersionInTheSignInReplyShowsTheNoticeAfterTheSignIn)
{
    if (kVelmoBuiltInUpdateKey[0])
        GTEST_SKIP() << "this build carries an update key";
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService("<version verMax='3.5.8.1' verMin='3.0.0.0' path='https://127.0.0.1/dl/'/>"));
    CVelmoDlg* dlg = MakeMainWindow();
    ASSERT_NE(dlg, nullptr);
    dlg->LoginPane()->SignInWith(u"alice", u"pw-alice");
    ASSERT_TRUE(Run([&] { return dlg->m_nSignInsCompleted > 0 || dlg->LoginPane()->m_nFailures > 0; }));
    EXPECT_EQ(dlg->m_nSignInsCompleted, 1);
    EXPECT_EQ(dlg->LoginPane()->m_nVersionCheck, 1);
    CUpdateVersionDlg* window = UpdateWindow(*dlg);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetMode(), CUpdateVersionDlg::kModeSignInNotice);
    EXPECT_EQ(window->GetCurrentVersion(), u"3.5.8.1");
    EXPECT_EQ(window->GetPath(), u"https://127.0.0.1/dl/");
    EXPECT_FALSE(window->isVisible()) << "the notice waits its 5 seconds";
    window->SendMessage(WM_TIMER, CUpdateVersionDlg::IDT_UPDATE_NOTICE, 0);
    EXPECT_TRUE(window->isVisible());
    // No key here: the website's download in place of Update.
    EXPECT_FALSE(window->UpdateButton().isVisible());
    EXPECT_TRUE(window->IsLinkShown());
    ASSERT_TRUE(Run([&] { return jab->Has("SetPresence") || jab->Has("Error"); }));
}

// A sign-in reply whose oldest accepted version is above this one: the sign-in goes no further and
// the forced upgrade runs over the disabled main window. Without a key it offers the website's
// download at once in place of Upgrade and fetches nothing; Cancel gives the window back.
TEST_P(UpdateVersionWiring, AVersionBelowTheMinimumRunsTheForcedUpgradeOverTheDisabledWindow)
{
    if (kVelmoBuiltInUpdateKey[0])
        GTEST_SKIP() << "this build carries an update key";
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService("<version verMax='3.6.0.0' verMin='3.5.8.0' path='https://127.0.0.1/dl/'/>"));
    CVelmoDlg* dlg = MakeMainWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(SignInToForcedUpgrade(dlg, [&](CUpgradeVersionDlg& upgrade) {
        EXPECT_EQ(upgrade.GetVersion(), u"3.6.0.0");
        EXPECT_EQ(upgrade.GetPath(), u"https://127.0.0.1/dl/");
        EXPECT_TRUE(upgrade.isVisible());
        EXPECT_FALSE(upgrade.UpgradeButton().isVisible());
        EXPECT_TRUE(upgrade.IsLinkShown());
        Press(upgrade.UpgradeButton());
        Press(upgrade.CancelButton());
    }));
    EXPECT_FALSE(jab->Has("SetPresence")) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(InstallerRequests(), 0u) << nginx.AccessLog();
}

// With a key, the forced upgrade's Upgrade fetches the installer: one signed with another key fails
// (the link is offered, Cancel ends it); at the next sign-in, one signed with the key starts with
// "/update" and the dialog ends.
TEST_P(UpdateVersionWiring, WithAKeyTheForcedUpgradeStartsOnlyASignedInstaller)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService("<version verMax='3.6.0.0' verMin='3.5.8.0' path='https://127.0.0.1/dl/'/>"));
    UseKeyAndSign("other.pem");
    CVelmoDlg* dlg = MakeMainWindow();
    ASSERT_NE(dlg, nullptr);
    // The dialog's modal run turns Qt's loop, not this test's: the download's results, which reach the
    // program through the test's loop, are waited for here.
    bool pressed = false;
    EXPECT_TRUE(SignInToForcedUpgrade(dlg, [&](CUpgradeVersionDlg& upgrade) {
        if (std::exchange(pressed, true))
            return;
        EXPECT_TRUE(upgrade.UpgradeButton().isVisible());
        EXPECT_FALSE(upgrade.IsLinkShown());
        Press(upgrade.UpgradeButton());
        EXPECT_TRUE(Run([&] { return !upgrade.IsDownloading(); }));
        EXPECT_TRUE(upgrade.HasDownloadFailed());
        EXPECT_TRUE(upgrade.IsLinkShown());
        Press(upgrade.CancelButton());
    }));
    EXPECT_EQ(InstallerRequests(), 1u) << nginx.AccessLog();
    EXPECT_FALSE(std::filesystem::exists(Marker()));

    Sign("key.pem");
    pressed = false;
    EXPECT_TRUE(SignInToForcedUpgrade(dlg, [&](CUpgradeVersionDlg& upgrade) {
        if (std::exchange(pressed, true))
            return;
        Press(upgrade.UpgradeButton());
        // Once the installer started the dialog ends itself.
        EXPECT_TRUE(Run([&] { return !upgrade.Download().IsRunning(); }));
        EXPECT_FALSE(upgrade.HasDownloadFailed());
    }));
    // The installer runs as a process of its own: the loop looks at its marker on a timer.
    QTimer look;
    look.start(20);
    ASSERT_TRUE(Run([&] { return testsupport::ReadTextFile(Marker()) == "/update\n"; }))
        << testsupport::ReadTextFile(Marker());
    EXPECT_EQ(InstallerRequests(), 2u) << nginx.AccessLog();
}

INSTANTIATE_ON_HEADLESS_LOOP(UpdateVersionWiring);

} // namespace
} // namespace jabber_worker_tests
