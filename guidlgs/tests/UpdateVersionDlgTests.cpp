// The update check window and the forced upgrade against the SOAP stand-in answering
// GetInitialDetails2 and nginx serving the installer with its Ed25519 signature over TLS (in a network
// namespace of the test's own): the version comparison, the hidden failure, the notice after a
// sign-in and its setting, an installer that starts only with a signature that verifies, and
// windows that, without a key to verify one, offer only the website's download.
#include "guidlgs/UpdateVersionDlg.h"
#include "guidlgs/UpgradeVersionDlg.h"

#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/OpenerPipe.h"
#include "testing/ProgramVersion.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "VelmoUpdateKey.h"

namespace update_version_dlg_tests {

namespace {

using win::ui::GuiLoopKind;
namespace fs = std::filesystem;
using testsupport::ReadTextFile;

// A click on a button: the command it gives its window while it is enabled.
void Press(CBtnEx& button)
{
    if (button.isEnabled())
        static_cast<win::ui::Window*>(button.parentWidget())->SendMessage(WM_COMMAND, static_cast<WPARAM>(button.GetDlgCtrlID()), 0);
}

class UpdateVersion : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        env.Set("TMPDIR", temp.Path());
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        DeleteCheckUpdate();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CVelmoBaseDlg*>(w); d && !d->IsDestroyed())
                d->DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }

    // The stand-in answering GetInitialDetails2 with "details.xml", nginx serving "www" under /dl/;
    // the installer a script that writes its arguments to the marker, signed with a new key whose
    // public half the "Conn" settings name.
    void StartService()
    {
        fs::create_directories(service.Path() + "/www");
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common::CInput_GetInitialDetails2")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"canned\":{\"WM005\":\"details.xml\"}}");
        const std::string locations = " location /dl/ { alias " + service.Path() + "/www/; }";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, {}, locations));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        marker = service.Path() + "/marker";
        service.WriteFile("www/Velmosetup.exe", "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
        UseKey();
        Sign("key.pem");
    }
    // A new signing key whose public half the "Conn" settings name, and another one.
    void UseKey()
    {
        ASSERT_TRUE(Shell("openssl genpkey -algorithm ed25519 -out key.pem && openssl pkey -in key.pem -pubout "
                          "-out pub.pem && openssl genpkey -algorithm ed25519 -out other.pem"));
        WriteConnText(CDownloadVelmo::kUpdateKeySetting, win::Utf8ToUtf16(ReadTextFile(service.Path() + "/pub.pem")));
    }
    // The requests for the installer or its signature that reached nginx.
    size_t InstallerRequests() const
    {
        const std::string log = nginx.AccessLog();
        size_t n = 0;
        for (size_t at = log.find("Velmosetup"); at != std::string::npos; at = log.find("Velmosetup", at + 1))
            ++n;
        return n;
    }
    // A click at the middle of a window's rectangle (client coordinates).
    static void ClickAt(win::ui::Window& window, const RECT& r)
    {
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        window.SendMessage(WM_MOUSEMOVE, 0, at);
        window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        window.SendMessage(WM_LBUTTONUP, 0, at);
    }
    bool Shell(const std::string& command)
    {
        const testsupport::ToolRun r = testsupport::RunShell(command, {}, service.Path());
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        return r.status == 0;
    }
    void Sign(const std::string& key)
    {
        Shell("openssl pkeyutl -sign -rawin -inkey " + key + " -in www/Velmosetup.exe -out www/Velmosetup.exe.sig");
    }
    void Answer(const std::string& inner) { service.WriteFile("details.xml", "<iq r='0'>" + inner + "</iq>"); }

    static void DeleteCheckUpdate()
    {
        CRegSettings user;
        if (user.OpenSection(u"User", true, KEY_ALL_ACCESS))
            user.DeleteValue(u"CheckUpdate");
    }
    static DWORD CheckUpdate()
    {
        CRegSettings user;
        return user.OpenSection(u"User", false, KEY_READ) ? user.ReadDwordRaw(u"CheckUpdate") : static_cast<DWORD>(-1);
    }
    static void SetCheckUpdate(DWORD value)
    {
        CRegSettings user;
        ASSERT_TRUE(user.OpenSection(u"User", true, KEY_ALL_ACCESS));
        user.WriteDword(u"CheckUpdate", value);
    }

    // A window made as the main window makes it, self-deleting once it has gone.
    QPointer<CUpdateVersionDlg> Open(int mode)
    {
        auto* dlg = new CUpdateVersionDlg(mode);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->SetAutoDelete(true);
        return dlg;
    }
    static bool Gone(const QPointer<CUpdateVersionDlg>& dlg) { return !dlg || dlg->IsDestroyed(); }
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder service{"velmo-update"};
    testsupport::TempFolder temp{"velmo-update-tmp"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string marker;
};

} // namespace

// The service's answers against the own version 3.5.7.45: the result, what the window shows, and the
// forced upgrade for a version below the minimum.
TEST_P(UpdateVersion, TheAnswerIsComparedPartByPartAsNumbers)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const testsupport::ProgramVersionAs own(3, 5, 7, 45);
    const struct {
        const char* name;
        std::string reply;
        int result;
        bool shown, updateButton;
        const char16_t* text;
    } cases[] = {
        {"newer by number, not by text", "<verMin>3.0.0.0</verMin><verCur>3.5.7.100</verCur><path>https://x/</path>", 1,
         true, true, u"A new version of Velmo is available."},
        {"equal", "<verMin>3.0.0.0</verMin><verCur>3.5.7.45</verCur>", 0, true, false,
         u"You are using the latest version of Velmo."},
        {"no verMin never gives -1", "<verCur>3.5.7.44</verCur>", 0, true, false,
         u"You are using the latest version of Velmo."},
        {"no verCur never gives 1", "<verMin>1.0.0.0</verMin>", 0, true, false,
         u"You are using the latest version of Velmo."},
        {"a part of 70000 is no spill", "<verMin>3.5.6.70000</verMin><verCur>3.5.6.70000</verCur>", 0, true, false,
         u"You are using the latest version of Velmo."},
        {"below the minimum", "<verMin>3.5.8.0</verMin><verCur>3.6.0.0</verCur><path>https://dl/</path>", -1, false,
         false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.versionUpgrades.clear();
        Answer(c.reply);
        QPointer<CUpdateVersionDlg> dlg = Open(CUpdateVersionDlg::kModeCheck);
        ASSERT_TRUE(dlg);
        EXPECT_FALSE(dlg->isVisible()) << "hidden while it asks";
        ASSERT_TRUE(Run([&] { return dlg->GetResult() != CUpdateVersionDlg::kNoResult; }));
        EXPECT_EQ(dlg->GetResult(), c.result);
        EXPECT_EQ(dlg->GetMyVersion(), u"3.5.7.45");
        EXPECT_EQ(dlg->isVisible(), c.shown);
        EXPECT_EQ(dlg->UpdateButton().isVisible(), c.updateButton);
        if (c.shown) {
            EXPECT_EQ(dlg->ResultLabel().GetWindowText(), c.text);
        }
        if (c.result == -1) {
            ASSERT_EQ(host.versionUpgrades.size(), 1u);
            EXPECT_EQ(host.versionUpgrades[0].first, u"3.6.0.0");
            EXPECT_EQ(host.versionUpgrades[0].second, u"https://dl/");
        } else {
            EXPECT_TRUE(host.versionUpgrades.empty());
        }
        dlg->DestroyWindow();
        QApplication::processEvents();
    }
    // A fault of the service shows the red text in a window that was still hidden.
    service.WriteFile("details.xml", "<iq r='-5'/>");
    QPointer<CUpdateVersionDlg> dlg = Open(CUpdateVersionDlg::kModeCheck);
    ASSERT_TRUE(Run([&] { return dlg->isVisible(); }));
    EXPECT_EQ(dlg->GetResult(), CUpdateVersionDlg::kNoResult);
    EXPECT_EQ(dlg->ResultLabel().GetWindowText(), u"The operation has failed. please try again");
    EXPECT_EQ(dlg->ResultLabel().m_crText, 0x0000FFu);
    // A window already shown ignores a later failure.
    dlg->ResultLabel().SetWindowText(u"kept");
    dlg->OnWebErr(nullptr);
    EXPECT_EQ(dlg->ResultLabel().GetWindowText(), u"kept");
}

// Update downloads the installer and its signature; only a signature of the configured key starts it
// (with "/update", the window closing); every other road is a failed download that keeps no file and
// leaves Update for another try into a new name.
TEST_P(UpdateVersion, OnlyAVerifiedInstallerIsStarted)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const testsupport::ProgramVersionAs own(3, 5, 7, 45);
    const std::string base = "https://127.0.0.1/dl/";
    const std::u16string key = win::Utf8ToUtf16(ReadTextFile(service.Path() + "/pub.pem"));
    const struct {
        const char* name;
        std::string path;
        std::function<void()> arrange;
    } failures[] = {
        {"a signature of another key", base, [&] { Sign("other.pem"); }},
        {"no signature", base, [&] { fs::remove(service.Path() + "/www/Velmosetup.exe.sig"); }},
        {"an http address", "http://127.0.0.4/dl/", [] {}},
        {"no installer (404)", "https://127.0.0.1/none/", [] {}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        Sign("key.pem");
        WriteConnText(CDownloadVelmo::kUpdateKeySetting, key);
        f.arrange();
        Answer("<verCur>3.5.8.0</verCur><path>" + f.path + "</path>");
        QPointer<CUpdateVersionDlg> dlg = Open(CUpdateVersionDlg::kModeCheck);
        ASSERT_TRUE(Run([&] { return dlg->isVisible(); }));
        ASSERT_TRUE(dlg->UpdateButton().isVisible());
        Press(dlg->UpdateButton());
        ASSERT_TRUE(Run([&] { return dlg->HasDownloadFailed(); }));
        const std::u16string first = dlg->Download().FilePath();
        EXPECT_TRUE(dlg->UpdateButton().isEnabled());
        EXPECT_FALSE(dlg->Progress().isVisible());
        EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
        // Update again: a new download into a new name, failing the same way.
        Press(dlg->UpdateButton());
        ASSERT_TRUE(Run([&] { return dlg->HasDownloadFailed(); }));
        if (!first.empty()) {
            EXPECT_NE(dlg->Download().FilePath(), first);
        }
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(Gone(dlg));
        dlg->DestroyWindow();
        QApplication::processEvents();
    }
    Sign("key.pem");
    WriteConnText(CDownloadVelmo::kUpdateKeySetting, key);
    Answer("<verCur>3.5.8.0</verCur><path>" + base + "</path>");
    QPointer<CUpdateVersionDlg> dlg = Open(CUpdateVersionDlg::kModeCheck);
    ASSERT_TRUE(Run([&] { return dlg->isVisible(); }));
    Press(dlg->UpdateButton());
    ASSERT_TRUE(Run([&] { return Gone(dlg); }));
    // The installer runs as a process of its own: the loop looks at its marker on a timer.
    QTimer look;
    look.start(20);
    ASSERT_TRUE(Run([&] { return ReadTextFile(marker) == "/update\n"; })) << ReadTextFile(marker);
    // The started file is the user's own: nobody else may read or change it.
    const std::vector<std::string> files = TempFiles();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".exe");
    EXPECT_EQ(fs::status(temp.Path() + "/" + files[0]).permissions(), fs::perms::owner_all);
}

// The notice after a sign-in: never seen and "CheckUpdate" 0 written again when the user switched it
// off; otherwise shown once its timer fires, with the box clear; Escape stores nothing, the Close
// button stores the box.
TEST_P(UpdateVersion, TheSignInNoticeFollowsTheSetting)
{
    const testsupport::ProgramVersionAs own(3, 5, 7, 45);
    UseKey();
    SetCheckUpdate(0);
    QPointer<CUpdateVersionDlg> off = Open(CUpdateVersionDlg::kModeSignInNotice);
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->DontNotifyBox().IsChecked());
    ASSERT_TRUE(Run([&] { return Gone(off); }));
    EXPECT_EQ(CheckUpdate(), 0u);

    DeleteCheckUpdate();
    QPointer<CUpdateVersionDlg> on = Open(CUpdateVersionDlg::kModeSignInNotice);
    EXPECT_EQ(on->GetResult(), CUpdateVersionDlg::kNewerVersion);
    EXPECT_FALSE(on->isVisible());
    EXPECT_FALSE(on->DontNotifyBox().IsChecked());
    // The 5-second timer is the window's own; it fires here.
    on->SendMessage(WM_TIMER, CUpdateVersionDlg::IDT_UPDATE_NOTICE, 0);
    EXPECT_TRUE(on->isVisible());
    EXPECT_TRUE(on->UpdateButton().isVisible());
    on->DontNotifyBox().SetState(2);
    on->SendMessage(WM_COMMAND, win::ui::IDCANCEL, 0);
    QApplication::processEvents();
    EXPECT_TRUE(Gone(on));
    EXPECT_EQ(CheckUpdate(), static_cast<DWORD>(-1)) << "Escape stores nothing";

    QPointer<CUpdateVersionDlg> again = Open(CUpdateVersionDlg::kModeSignInNotice);
    again->SendMessage(WM_TIMER, CUpdateVersionDlg::IDT_UPDATE_NOTICE, 0);
    again->DontNotifyBox().SetState(2);
    Press(again->CloseButton());
    QApplication::processEvents();
    EXPECT_TRUE(Gone(again));
    EXPECT_EQ(CheckUpdate(), 0u);
}

// The forced upgrade: Escape and Enter do nothing; after a failed download Upgrade stays disabled;
// Cancel ends it.
TEST_P(UpdateVersion, TheForcedUpgradeEndsOnlyByCancel)
{
    UseKey();
    CUpgradeVersionDlg dlg(nullptr, u"3.6.0.0", u"http://127.0.0.1/plain/");
    int result = -100;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        dlg.SendMessage(WM_COMMAND, win::ui::IDCANCEL, 0);
        dlg.SendMessage(WM_COMMAND, win::ui::IDOK, 0);
        EXPECT_TRUE(dlg.IsModalRunning());
        Press(dlg.UpgradeButton());
        // An address that is not https fails at once.
        EXPECT_TRUE(dlg.HasDownloadFailed());
        EXPECT_FALSE(dlg.UpgradeButton().isEnabled());
        EXPECT_FALSE(dlg.Progress().isVisible());
        const RECT link = dlg.LinkRect();
        EXPECT_GT(link.right - link.left, 100);
        checked = true;
        Press(dlg.CancelButton());
    });
    result = dlg.DoModal();
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, win::ui::IDCANCEL);
    EXPECT_TRUE(TempFiles().empty());
}

// Without a key to verify an installer with, neither window offers Update: both show the website's
// link at once, which opens the installer's page of the web portal, and nothing is downloaded.
TEST_P(UpdateVersion, WithoutAKeyBothWindowsOfferOnlyTheWebsite)
{
    if (kVelmoBuiltInUpdateKey[0])
        GTEST_SKIP() << "this build carries an update key";
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    WriteConnText(CDownloadVelmo::kUpdateKeySetting, u"");
    fs::create_directories(service.Path() + "/bin");
    testsupport::OpenerPipe opened(service.Path() + "/opened");
    opened.WriteOpener(service.Path() + "/bin");
    env.Set("PATH", service.Path() + "/bin:" + std::getenv("PATH"));
    const testsupport::ProgramVersionAs own(3, 5, 7, 45);

    Answer("<verCur>3.5.8.0</verCur><path>https://127.0.0.1/dl/</path>");
    QPointer<CUpdateVersionDlg> dlg = Open(CUpdateVersionDlg::kModeCheck);
    ASSERT_TRUE(Run([&] { return dlg->isVisible(); }));
    EXPECT_EQ(dlg->GetResult(), CUpdateVersionDlg::kNewerVersion);
    EXPECT_EQ(dlg->ResultLabel().GetWindowText(), u"A new version of Velmo is available.");
    EXPECT_FALSE(dlg->UpdateButton().isVisible());
    EXPECT_TRUE(dlg->IsLinkShown());
    EXPECT_FALSE(dlg->HasDownloadFailed()) << "nothing was tried";
    ClickAt(*dlg, dlg->LinkRect());
    EXPECT_NE(opened.Next().find("download/velmosetup.exe\n"), std::string::npos);
    // Its command, were it given anyway, fetches nothing either.
    dlg->SendMessage(WM_COMMAND, CUpdateVersionDlg::IDC_UPDATE, 0);
    ASSERT_TRUE(Run([&] { return !dlg->Download().IsRunning(); }));
    EXPECT_TRUE(dlg->IsLinkShown());
    dlg->DestroyWindow();
    QApplication::processEvents();

    CUpgradeVersionDlg upgrade(nullptr, u"3.6.0.0", u"https://127.0.0.1/dl/");
    bool checked = false;
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(upgrade.UpgradeButton().isVisible());
        EXPECT_TRUE(upgrade.IsLinkShown());
        ClickAt(upgrade, upgrade.LinkRect());
        EXPECT_NE(opened.Next().find("download/velmosetup.exe\n"), std::string::npos);
        checked = true;
        Press(upgrade.CancelButton());
    });
    EXPECT_EQ(upgrade.DoModal(), win::ui::IDCANCEL);
    EXPECT_TRUE(checked);
    EXPECT_EQ(InstallerRequests(), 0u) << nginx.AccessLog();
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
}

INSTANTIATE_TEST_SUITE_P(Qt, UpdateVersion, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace update_version_dlg_tests
