// The main window and the settings window (module 7) on the offscreen platform, with the settings
// tests' stub pages: the window made once, observed, told the sign-in state and put on the asked page;
// the main window answering and carrying out the pages' setting events; the connection's changes and
// the lower folders' refreshes reaching the pages; a closed window forgotten and made anew.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <QApplication>

#include <algorithm>

using namespace settingstest;

namespace {

class SettingsModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        auto& makers = SettingsPageMakers();
        for (size_t id = 0; id < makers.size(); ++id)
            makers[id] = [this](CSettingsDlg& owner, const SettingsPageInfo& info, const std::u16string& title)
                -> std::unique_ptr<CSettingsPageBase> {
                return std::make_unique<StubPage>(&owner, info, title, scripts[static_cast<size_t>(info.id)], log);
            };
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    }
    void TearDown() override
    {
        dlg.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        SettingsPageMakers() = DefaultSettingsPageMakers();
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CSettingsDlg* Open(DWORD page)
    {
        return dynamic_cast<CSettingsDlg*>(dlg->ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, page, u"", 0));
    }
    size_t Count(const std::string& op) const
    {
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.size() > op.size() && line.compare(line.size() - op.size() - 1, op.size() + 1, " " + op) == 0;
        }));
    }
    void Close(CSettingsDlg* settings)
    {
        settings->SendMessage(WM_CLOSE, 0, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    testsupport::TempFolder dir{"velmo-settings-module"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost dialogs;
    std::array<PageScript, kSettingsPageCount> scripts{};
    std::vector<std::string> log;
    std::unique_ptr<CVelmoDlg> dlg;
};

} // namespace

TEST_F(SettingsModuleTest, OpensOnceOnTheAskedPageAndIsMadeAnewAfterClosing)
{
    CSettingsDlg* settings = Open(6);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(dlg->Modules().settings.object, settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->GetCurrentPage(), 6);
    // Signed out: every page hears so, once, when the window is made.
    EXPECT_FALSE(settings->IsSignedIn());
    EXPECT_EQ(Count("signedout"), 15u);
    EXPECT_EQ(Count("made"), 15u);
    // Again with another page: the same window, on that page, nothing made or told again.
    EXPECT_EQ(Open(2), settings);
    EXPECT_EQ(settings->GetCurrentPage(), 2);
    EXPECT_EQ(Count("made"), 15u);
    EXPECT_EQ(Count("signedout"), 15u);

    Close(settings);
    dlg->Modules().Prune();
    EXPECT_EQ(dlg->Modules().settings.object, nullptr);
    CSettingsDlg* again = Open(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Count("made"), 30u);
    EXPECT_EQ(again->GetCurrentPage(), 0);
}

TEST_F(SettingsModuleTest, MainWindowAnswersAndKeepsWhatThePagesSend)
{
    dlg->m_bHardwareAcceleration = true;
    CSettingsDlg* settings = Open(0);
    ASSERT_NE(settings, nullptr);
    CSettingsPageBase* page = settings->GetPage(9);
    CObjPtr<CEvSU_AskHardwareAcceleration> hardware(new CEvSU_AskHardwareAcceleration);
    page->SendSettingsEvent(hardware.Get());
    EXPECT_EQ(hardware->m_dwResult, 1u);

    page->SendSettingsEvent(new CEvSU_SetVideoCallLinkParams(u"1", u"secret"));
    CObjPtr<CEvSU_AskVideoCallLinkInitParams> link(new CEvSU_AskVideoCallLinkInitParams);
    page->SendSettingsEvent(link.Get());
    EXPECT_TRUE(link->m_bEnabled);
    EXPECT_EQ(Text(link->m_strPassword), "secret");
    page->SendSettingsEvent(new CEvSU_SetVideoCallLinkParams(u"0", u""));
    link = new CEvSU_AskVideoCallLinkInitParams;
    page->SendSettingsEvent(link.Get());
    EXPECT_FALSE(link->m_bEnabled);

    CObjPtr<CEvSU_AskVideoMessageStates> vm(new CEvSU_AskVideoMessageStates);
    page->SendSettingsEvent(vm.Get());
    EXPECT_EQ(vm->m_dwWindowOpen, 0u);

    // Its window's closing reaches the main window, which forgets the window.
    Close(settings);
    dlg->Modules().Prune();
    EXPECT_EQ(dlg->Modules().settings.object, nullptr);
}

TEST_F(SettingsModuleTest, ConnectionChangesAndRefreshesReachTheOpenWindowsPages)
{
    // Nothing is open: nothing to tell.
    dlg->RefreshSettingsBlockedPage();
    dlg->RefreshSettingsPrivacyPage(true, true);
    EXPECT_TRUE(log.empty());
    CSettingsDlg* settings = Open(7);
    ASSERT_NE(settings, nullptr);
    log.clear();
    dlg->RefreshSettingsBlockedPage();
    dlg->RefreshSettingsPrivacyPage(false, true);
    EXPECT_EQ(log, (std::vector<std::string>{"6 reload blocked", "7 privacy 01"}));
    log.clear();
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
    EXPECT_TRUE(settings->IsSignedIn());
    EXPECT_EQ(Count("signedin"), 15u);
    dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
    EXPECT_FALSE(settings->IsSignedIn());
    EXPECT_EQ(Count("signedout"), 15u);
    Close(settings);
}
