// The main window and the settings window (module 7) on the offscreen platform, with the settings
// tests' stub pages: the window made once, observed, told the sign-in state and put on the asked page;
// the main window answering and carrying out the pages' setting events; the connection's changes and
// the lower folders' refreshes reaching the pages; a closed window forgotten and made anew.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/Controller.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "model/AppHelpers.h"
#include "model/HistFile.h"
#include "model/GUIUsers.h"
#include "model/MyCardInfo.h"
#include "model/VCLRMgr.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/SettingsReg.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "vcall/REC.h"
#include "vcall/RecWriteLock.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>

namespace velmo_dlg_settings_module_test {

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
        saved = CurrentModuleFactories();
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    }
    void TearDown() override
    {
        dlg.reset();
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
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

    // The event as a page sends it, through the settings window to its observer.
    template <class E>
    CObjPtr<E> Send(E* event, int page = 0)
    {
        CObjPtr<E> hold(event);
        Open(static_cast<DWORD>(page))->GetPage(page)->SendSettingsEvent(event);
        return hold;
    }
    // Runs the GUI thread until `done`; false after the wait limit.
    static bool Until(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > testsupport::kWaitLimitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    testsupport::TempFolder dir{"velmo-settings-module"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost dialogs;
    std::array<PageScript, kSettingsPageCount> scripts{};
    std::vector<std::string> log;
    ModuleFactories saved;
    std::unique_ptr<CVelmoDlg> dlg;
};

// The profile editor as the main window reaches it: it keeps the cards it is handed.
struct ProfileEditor : CModuleEditMyCard {
    win::ui::Window* Window() override { return &window; }
    void UpdateMyCard(CAObject* card) override { cards.push_back(card); }
    win::ui::Window window;
    std::vector<CObjPtr<CAObject>> cards;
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

// The sign-in pane shows the automatic sign-in as the startup page saved it; every open chat window
// takes the emoticons choice; the chat-history window closes before the history goes; the profile
// editor, while open, gets the saved card.
TEST_F(SettingsModuleTest, SettingChangesReachTheWindowsTheyConcern)
{
    ASSERT_TRUE(dlg->CreateModeless());
    CIMLoginDlg* pane = dlg->LoginPane();
    ASSERT_NE(pane, nullptr);
    CSettingsReg::CGeneral general;
    for (const int32_t on : {0, 1}) {
        general.Reset();
        general.Load();
        general.SignAuto = on;
        ASSERT_TRUE(general.Save());
        Send(new CEvSU_SignInAutomatically);
        EXPECT_EQ(pane->m_bSignAuto, on ? TRUE : FALSE) << on;
    }

    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true), carol = GetOrCreateUser(u"carol@velmo.test", created, true);
    std::vector<CChatWnd*> chats;
    for (CGUIUser* user : {bob.Get(), carol.Get()}) {
        CObjPtr<CGUIUsers> one(new CGUIUsers);
        one->SetAt(user->GetUserName(), user);
        chats.push_back(dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, one.Get(), u"", nullptr, 0, u"", 0)));
        ASSERT_NE(chats.back(), nullptr);
    }
    for (const bool show : {false, true}) {
        Send(new CEvSU_ShowEmoticons(show), 2);
        for (CChatWnd* chat : chats) {
            EXPECT_EQ(chat->GetHistoryView().m_bShowEmoticons, show);
            EXPECT_EQ(chat->GetInputPane().Input().m_bShowEmoticons, show);
        }
    }

    // No chat-history window: nothing to close; an open one is closed.
    EXPECT_FALSE(dlg->CloseChatHistoryWindow());
    win::ui::Window history;
    const HWND historyId = history.GetSafeHwnd();
    dlg->Modules().chatHistory = {&history, historyId, &history, nullptr};
    CSettingsPageBase* chatPage = Open(2)->GetPage(2);
    chatPage->SendSettingsEvent(new CEvSU_RemoveChatHistory(chatPage->GetSafeHwnd()));
    EXPECT_FALSE(::IsWindow(historyId));
    dlg->Modules().Prune();
    EXPECT_EQ(dlg->Modules().chatHistory.object, nullptr);

    // Without a profile editor the card goes nowhere; an open one takes it.
    CObjPtr<CMyCardInfo> card(new CMyCardInfo);
    Send(new CEvSU_UpdateEditMyCard(card.Get()), 5);
    ProfileEditor editor;
    dlg->Modules().editMyCard = {&editor, editor.window.GetSafeHwnd(), &editor.window, nullptr};
    Send(new CEvSU_UpdateEditMyCard(card.Get()), 5);
    ASSERT_EQ(editor.cards.size(), 1u);
    EXPECT_EQ(editor.cards[0].Get(), card.Get());
    editor.window.DestroyWindow();
    Send(new CEvSU_UpdateEditMyCard(card.Get()), 5);
    EXPECT_EQ(editor.cards.size(), 1u);
    dlg->DestroyWindow();
}

// The video-messages page hears that a message is being made only while the open window records a
// new message; the window being open is the second answer.
TEST_F(SettingsModuleTest, VideoMessageStatesFollowTheOpenWindowsRecorder)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    CurrentModuleFactories().makeVideoMessage = [fake](int mode, hist::CVODMgrEntry* entry) {
        return std::make_unique<CVMsgWnd>(mode, entry, fake);
    };
    const auto ask = [&] { return Send(new CEvSU_AskVideoMessageStates, 4); };
    EXPECT_EQ(ask()->m_dwBusy, 0u);
    EXPECT_EQ(ask()->m_dwWindowOpen, 0u);
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, none.Get(), u"", nullptr, 0, u"", 0);
    CVMsgWnd* window = dlg->Modules().videoMessage.object;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ask()->m_dwWindowOpen, 1u);
    EXPECT_EQ(ask()->m_dwBusy, 0u);
    ASSERT_TRUE(Until([&] {
        fake->Advance(20);
        return window->Controller().Button(IDC_CTRL_RECORD).isEnabled();
    }));
    window->SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
    ASSERT_TRUE(Until([&] { return window->GetRecState() == CRecorderBase::rState_Recording; }));
    EXPECT_EQ(ask()->m_dwBusy, 1u);
    EXPECT_TRUE(dlg->IsVideoMessageBusy());
    window->SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
    ASSERT_TRUE(Until([&] { return window->GetRecState() == CRecorderBase::rState_Stopped; }));
    EXPECT_EQ(ask()->m_dwBusy, 0u);
    EXPECT_EQ(ask()->m_dwWindowOpen, 1u);
    window->EndWindow(win::ui::IDCANCEL);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ask()->m_dwWindowOpen, 0u);
}

// The recorded-calls page hears that the call recorder records while a call recording runs; after the
// folder change the recorded-calls store lists what is there now. Signed out it reads nothing.
TEST_F(SettingsModuleTest, RecordingStatesAndTheRecordedCallsFolderFollowTheRecorder)
{
    GetSignedInUser()->SetJid(u"me@velmo.test/home");
    hist::GetVCLRMgr()->AddHolder();
    const auto names = [] {
        std::vector<std::u16string> out;
        hist::GetVCLRMgr()->ForEach([&](hist::CVCLRMgrEntry* e) { out.push_back(e->m_sName); });
        return out;
    };
    EXPECT_TRUE(names().empty());
    const auto ask = [&] { return Send(new CEvSU_AskRecordingStates, 8); };
    EXPECT_EQ(ask()->m_dwRecorderBusy, 0u);

    CObjPtr<REC> rec(new REC(nullptr));
    IRecordingAccess* previous = SetRecordingAccess(rec.Get());
    rec->Start();
    EXPECT_EQ(ask()->m_dwRecorderBusy, 1u);
    EXPECT_EQ(ask()->m_dwRecording, 0u);
    RecordedCallInfo info;
    info.m_sCreator = u"me@velmo.test";
    rec->Stop(&info);
    EXPECT_EQ(ask()->m_dwRecorderBusy, 0u);
    SetRecordingAccess(previous);

    // The store made before the recording knows it once the page says the folder changed.
    const std::u16string name = rec->GetName();
    EXPECT_TRUE(names().empty());
    Send(new CEvSU_RecordedFilesLocationChanged, 8);
    EXPECT_EQ(names(), std::vector<std::u16string>{name});

    // Signed out: the list stays as it is, and the store still writes its user's history file.
    const std::filesystem::path file(hist::GetHistoryFilePath(hist::kHistVCLR));
    GetSignedInUser()->SetJid(u"");
    Send(new CEvSU_RecordedFilesLocationChanged, 8);
    EXPECT_EQ(names(), std::vector<std::u16string>{name});
    std::filesystem::remove(file);
    hist::GetVCLRMgr()->Save();
    EXPECT_TRUE(std::filesystem::exists(file));
    hist::GetVCLRMgr()->DropHolder();
    hist::CVCLRMgr::ReleaseHistoryMgr();
}

} // namespace velmo_dlg_settings_module_test
