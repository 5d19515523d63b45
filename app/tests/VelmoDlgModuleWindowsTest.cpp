// The main window's history, card and account modules on the offscreen platform, with windows that
// record what the main window handed them: each module makes its window once, hands it the call's
// values, brings it up (or keeps it hidden) and forgets it when it closes; the history windows mark
// their store's new entries seen; the recorded-calls window for a command client; the camera check of
// the display-picture window; the phone-book update's pending state; the welcome window's choice;
// the modal forgotten-password dialog and add-friends hub.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/EAMgr.h"
#include "model/ExtendedRosterMgr.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/VCMgr.h"
#include "platform/ui/Window.h"
#include "platform/win/Text.h"
#include "services/CmdClientReplies.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

namespace velmo_dlg_module_windows_test {

namespace {

// A module window that records, in order, what it was handed.
struct RecordingWindow : CModuleEditMyCard {
    win::ui::Window* Window() override { return &window; }
    bool Create() override { return Note("create"); }
    void SetContact(CGUIUser* c) override { Note("contact " + (c ? win::Utf16ToUtf8(c->GetUserName()) : "-")); }
    void SetText(const std::u16string& t) override { Note("text " + win::Utf16ToUtf8(t)); }
    void SetValue(DWORD v) override { Note("value " + std::to_string(v)); }
    void SetAskingProgram(hist::CEAMgrEntry*) override { Note("program"); }
    void SetPhoneBookState(CAObject* s) override
    {
        Note("state " + std::to_string(static_cast<CPhoneBookUIState*>(s)->m_nState));
    }
    void Refresh() override { Note("refresh"); }
    void StartImport() override { Note("import"); }
    void SetClient(ICmdClientReplies* c, DWORD v) override
    {
        Note(std::string("client ") + (c ? "yes " : "none ") + std::to_string(v));
    }
    void MarkOpenedForClient() override { Note("for client"); }
    void Select(const std::u16string& a, const std::u16string& b) override
    {
        Note("select " + win::Utf16ToUtf8(a) + "/" + win::Utf16ToUtf8(b));
    }
    void SelectPage(int page) override { Note("page " + std::to_string(page)); }
    void UpdateMyCard(CAObject*) override {}
    bool Note(const std::string& call)
    {
        calls.push_back(call);
        return true;
    }
    win::ui::Window window;
    std::vector<std::string> calls;
};

// A command client that answers nothing (the window answers it).
struct SilentClient : ICmdClientReplies {
    void SendReply(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    void SendError(unsigned) override {}
};

class ModuleWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        ModuleFactories& f = CurrentModuleFactories();
        f.makeModuleWindow = [this](int module) {
            auto w = std::make_unique<RecordingWindow>();
            made[module].push_back(w.get());
            return w;
        };
        f.makeEditMyCard = [this] {
            auto w = std::make_unique<RecordingWindow>();
            made[MODULE_EDIT_MY_CARD].push_back(w.get());
            return w;
        };
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        SetMainDlgHost(&host);
        host.dlg = dlg.get();
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        SetMainDlgHost(nullptr);
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    // The last window made for a module, or null.
    RecordingWindow* Last(int module) { return made[module].empty() ? nullptr : made[module].back(); }
    size_t Made(int module) { return made[module].size(); }
    bool Open(int module)
    {
        CModuleRegistry& reg = dlg->Modules();
        reg.Prune();
        return module == MODULE_EDIT_MY_CARD ? reg.editMyCard.object != nullptr : reg.windows.count(module) != 0;
    }

    apptest::UserFolders folders{"vmodw"};
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedMainDlgHost host;
    ModuleFactories saved;
    std::map<int, std::vector<RecordingWindow*>> made;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Each module makes its window once with the values it hands a window, brings it up (the update
// notice only comes to the top; 47 with "1" starts minimised); a second request brings up the same
// window; its closing message forgets it, and the next request makes a new one. A card without a
// contact opens nothing.
TEST_F(ModuleWindowsTest, EachModuleMakesItsWindowOnceAndForgetsItWhenItCloses)
{
    const CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    auto* state = new CPhoneBookUIState(CPhoneBookUIState::kSent, nullptr);
    dlg->m_pPhoneBookUpdateState = state;
    enum Shown { Visible, Hidden, Minimized };
    struct Case {
        int module;
        CGUIUsers* users;
        const char16_t* text;
        DWORD object;
        const char16_t* text2;
        std::vector<std::string> calls; // of the first request
        Shown shown;
        bool closesWithWindow; // its closing message names it; else the value is 0
    };
    const Case cases[] = {
        {MODULE_HISTORY_VIDEO_MESSAGES, nullptr, u"", 0, u"", {"create"}, Visible, false},
        {MODULE_HISTORY_CALLS, nullptr, u"", 0, u"", {"create"}, Visible, false},
        {MODULE_HISTORY_RECORDINGS, nullptr, u"rec1", 0, u"sel", {"client none 0", "create", "select rec1/sel"},
         Visible, false},
        {MODULE_PHONE_BOOK, nullptr, u"Import", 0, u"", {"create", "import"}, Visible, false},
        {MODULE_HISTORY_FILES, nullptr, u"", 0, u"", {"create"}, Visible, false},
        {MODULE_EDIT_MY_CARD, nullptr, u"", 3, u"", {"page 3", "create"}, Visible, false},
        {MODULE_CHANGE_PASSWORD, nullptr, u"", 0, u"", {"create"}, Visible, false},
        {MODULE_ABOUT, nullptr, u"", 0, u"", {"create"}, Visible, true},
        // The mode goes before the window is made: its check starts as it is made.
        {MODULE_UPDATE_VERSION, nullptr, u"", 1, u"", {"value 1", "create"}, Hidden, true},
        // The card has its contact before it is made.
        {MODULE_CONTACT_CARD, bob.Get(), u"", 0, u"", {"contact bob", "create", "refresh"}, Visible, false},
        {MODULE_DISPLAY_PICTURE, nullptr, u"", 0, u"", {"contact alice", "value 1", "create"}, Visible, false},
        {MODULE_WELCOME, nullptr, u"https://welcome.test/p", 0, u"",
         {"create", "text https://welcome.test/p", "refresh"}, Visible, false},
        {MODULE_CHAT_HISTORY, nullptr, u"bob", 0, u"1", {"create", "text bob"}, Minimized, true},
        {MODULE_ADD_PHONE_NUMBER, bob.Get(), u"", 0, u"", {"create", "contact bob"}, Visible, false},
        {MODULE_PHONE_BOOK_UPDATE, nullptr, u"", 0, u"", {"create", "state 0"}, Visible, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        dlg->SetTargetUsers(27, bob.Get());
        EXPECT_EQ(dlg->ShowModule(c.module, c.users, c.text, nullptr, c.object, c.text2, 0), nullptr);
        EXPECT_EQ(dlg->GetTargetSource(), 62);
        ASSERT_EQ(Made(c.module), 1u);
        RecordingWindow* window = Last(c.module);
        EXPECT_EQ(window->calls, c.calls);
        EXPECT_EQ(window->window.isVisible(), c.shown != Hidden);
        EXPECT_EQ(window->window.isMinimized(), c.shown == Minimized);
        EXPECT_TRUE(Open(c.module));

        dlg->ShowModule(c.module, c.users, c.text, nullptr, c.object, c.text2, 0);
        EXPECT_EQ(Made(c.module), 1u) << "the open window serves again";

        // A closing message of another window of the module changes nothing.
        RecordingWindow stranger;
        if (c.closesWithWindow) {
            dlg->OnModuleIsClosing(c.module, reinterpret_cast<LPARAM>(&stranger.window));
            EXPECT_TRUE(Open(c.module));
        }
        dlg->OnModuleIsClosing(c.module, c.closesWithWindow ? reinterpret_cast<LPARAM>(&window->window) : 0);
        EXPECT_FALSE(Open(c.module));
        EXPECT_EQ(dlg->GetTargetSource(), 62);
        dlg->ShowModule(c.module, c.users, c.text, nullptr, c.object, c.text2, 0);
        EXPECT_EQ(Made(c.module), 2u);
    }
    EXPECT_EQ(dlg->Modules().chatHistory.window.data(), &Last(MODULE_CHAT_HISTORY)->window)
        << "the chat history is the main window's to close";

    made.clear();
    dlg->ShowModule(MODULE_CONTACT_CARD, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_EQ(Made(MODULE_CONTACT_CARD), 0u);
    // Without a row nothing opens.
    CurrentModuleFactories().makeModuleWindow = nullptr;
    dlg->OnModuleIsClosing(MODULE_ABOUT, 0);
    dlg->ShowModule(MODULE_ABOUT, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_FALSE(Open(MODULE_ABOUT));
}

// Opening the call and received-files history marks their new entries seen: the missed-call and
// new-file counters fall to 0.
TEST_F(ModuleWindowsTest, TheHistoryWindowsMarkTheirNewEntriesSeen)
{
    hist::CFilesMgr* files = hist::GetFilesMgr();
    ASSERT_TRUE(files->AddNew(u"<offer tm='1' size_bytes='3' subj='s' ujid='bob@velmo.test'>"
                              u"<f size_bytes='1' name='x' wid='v'/><f size_bytes='2' name='y' wid='u'/></offer>",
                              u"bob@velmo.test"));
    ASSERT_EQ(files->GetNewCount(), 2);
    hist::CVCMgr* calls = hist::GetVCMgr();
    hist::DynObjPtr<hist::CVCMgrEntry> missed(new hist::CVCMgrEntry);
    missed->m_pszId = u"m1";
    missed->SetKind(hist::CVCMgrEntry::kKindMissed);
    missed->m_dwFlags = 3;
    calls->AddEntry(missed.Get(), true);
    ASSERT_EQ(calls->GetNewMissed(), 1);

    dlg->ShowModule(MODULE_HISTORY_CALLS, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_EQ(calls->GetNewMissed(), 0);
    EXPECT_EQ(files->GetNewCount(), 2) << "each window its own store";
    dlg->ShowModule(MODULE_HISTORY_FILES, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_EQ(files->GetNewCount(), 0);
}

// For a command client the recorded-calls window made now works hidden, marked as opened for the
// client, with the recording selected; an open window takes over the client and its value and is not
// marked. A history window's closing forgets the owner of its last context menu.
TEST_F(ModuleWindowsTest, TheRecordedCallsWindowWorksHiddenForACommandClient)
{
    SilentClient client;
    dlg->ShowRecordingsModule(u"call.vcr", &client, u"x", 1);
    RecordingWindow* window = Last(MODULE_HISTORY_RECORDINGS);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"client yes 1", "create", "for client", "select call.vcr/x"}));
    EXPECT_FALSE(window->window.isVisible());

    window->calls.clear();
    dlg->ShowRecordingsModule(u"", &client, u"", 3);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"client yes 3"}));
    EXPECT_EQ(Made(MODULE_HISTORY_RECORDINGS), 1u);

    dlg->m_hLastUsedTreeParent = window->window.GetSafeHwnd();
    dlg->OnModuleIsClosing(MODULE_HISTORY_RECORDINGS, 0);
    EXPECT_EQ(dlg->m_hLastUsedTreeParent, nullptr);
}

// The consent window of an outside program is made once, handed the asking program and shown; its
// closing forgets it and tells the external-applications history that it changed.
TEST_F(ModuleWindowsTest, TheConsentWindowTakesTheAskingProgram)
{
    struct Changes : hist::CEAMgr::Events {
        ~Changes() { Detach(); }
        void OnHistoryChanged(int) override { ++count; }
        int count = 0;
    } changes;
    changes.Attach();
    hist::DynObjPtr<hist::CEAMgrEntry> program(new hist::CEAMgrEntry);
    ShowExternalAppModule(*dlg, program.Get());
    ShowExternalAppModule(*dlg, program.Get());
    ASSERT_EQ(Made(MODULE_EXTERNAL_APP), 1u);
    RecordingWindow* window = Last(MODULE_EXTERNAL_APP);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"create", "program", "program"}));
    EXPECT_TRUE(window->window.isVisible());
    const int before = changes.count;
    dlg->OnModuleIsClosing(MODULE_EXTERNAL_APP, reinterpret_cast<LPARAM>(&window->window));
    EXPECT_FALSE(Open(MODULE_EXTERNAL_APP));
    EXPECT_GT(changes.count, before);
}

// The display-picture window waits for the camera: held by a call, a box says so and nothing opens.
// Open, it holds camera bit 8 until it closes; given a picture it does not start without one.
TEST_F(ModuleWindowsTest, TheDisplayPictureWindowHoldsTheCameraWhileOpen)
{
    dlg->SetCameraInUseState(CVelmoDlg::kCameraVideoCall, false);
    dlg->ShowModule(MODULE_DISPLAY_PICTURE, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_EQ(Made(MODULE_DISPLAY_PICTURE), 0u);
    // The welcome center asks the same way.
    EXPECT_EQ(dlg->ShowModule(MODULE_WELCOME_CENTER, nullptr, u"", nullptr, 0, u"", 0), nullptr);
    EXPECT_EQ(dlg->Modules().welcomeCenter.object, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Change display photo");
    EXPECT_EQ(boxes.boxes[1].caption, u"Check audio and video");

    dlg->SetCameraInUseState(CVelmoDlg::kCameraVideoCall, true);
    dlg->ShowModule(MODULE_DISPLAY_PICTURE, nullptr, u"", nullptr, 1, u"", 0);
    ASSERT_EQ(Made(MODULE_DISPLAY_PICTURE), 1u);
    EXPECT_EQ(Last(MODULE_DISPLAY_PICTURE)->calls[1], "value 0");
    EXPECT_EQ(dlg->GetCameraInUseMask(), CVelmoDlg::kCameraDisplayPicture);
    EXPECT_EQ(dlg->m_pDisplayPictureWnd.data(), &Last(MODULE_DISPLAY_PICTURE)->window);
    dlg->OnModuleIsClosing(MODULE_DISPLAY_PICTURE, 0);
    EXPECT_EQ(dlg->GetCameraInUseMask(), 0u);
    EXPECT_EQ(dlg->m_pDisplayPictureWnd.data(), nullptr);
}

// The phone-book update: a sent state makes the update pending and shows the window, an applied one
// ends the pending state and leaves the window unshown. While the update is pending, the phone-number
// editor is not opened and the update window is not opened twice.
TEST_F(ModuleWindowsTest, ThePhoneBookUpdateFollowsItsState)
{
    dlg->m_bPhoneBookUpdateOption = TRUE;
    const CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    dlg->ShowModule(MODULE_ADD_PHONE_NUMBER, bob.Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(Made(MODULE_ADD_PHONE_NUMBER), 0u);
    ASSERT_EQ(Made(MODULE_PHONE_BOOK_UPDATE), 1u);
    RecordingWindow* update = Last(MODULE_PHONE_BOOK_UPDATE);
    EXPECT_TRUE(update->window.isVisible());
    EXPECT_EQ(dlg->m_pPhoneBookUpdateDlg.data(), &update->window);
    EXPECT_EQ(dlg->ShowPhoneBookUpdateDlg(), 1);
    EXPECT_EQ(update->calls, (std::vector<std::string>{"create", "state 0"}));

    dlg->OnModuleIsClosing(MODULE_PHONE_BOOK_UPDATE, reinterpret_cast<LPARAM>(&update->window));
    EXPECT_EQ(dlg->m_pPhoneBookUpdateDlg.data(), nullptr);
    dlg->m_pPhoneBookUpdateState = new CPhoneBookUIState(CPhoneBookUIState::kApplied, nullptr);
    dlg->ShowModule(MODULE_PHONE_BOOK_UPDATE, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_FALSE(dlg->m_bPhoneBookUpdateOption);
    ASSERT_EQ(Made(MODULE_PHONE_BOOK_UPDATE), 2u);
    EXPECT_FALSE(Last(MODULE_PHONE_BOOK_UPDATE)->window.isVisible());
    // No longer pending: the editor opens for the target user.
    dlg->OnModuleIsClosing(MODULE_PHONE_BOOK_UPDATE, reinterpret_cast<LPARAM>(&Last(MODULE_PHONE_BOOK_UPDATE)->window));
    dlg->SetTargetUsers(27, bob.Get());
    dlg->ShowModule(MODULE_ADD_PHONE_NUMBER, nullptr, u"", nullptr, 0, u"", 0);
    ASSERT_EQ(Made(MODULE_ADD_PHONE_NUMBER), 1u);
    EXPECT_EQ(Last(MODULE_ADD_PHONE_NUMBER)->calls, (std::vector<std::string>{"create", "contact bob"}));
}

// The welcome window is open until its closing message (which carries the user's choice) forgets it.
TEST_F(ModuleWindowsTest, TheWelcomeWindowIsOpenUntilItCloses)
{
    dlg->ShowModule(MODULE_WELCOME, nullptr, u"page", nullptr, 0, u"", 0);
    EXPECT_TRUE(dlg->m_bWelcomeDlgOpen);
    dlg->OnModuleIsClosing(MODULE_WELCOME, 1);
    EXPECT_FALSE(dlg->m_bWelcomeDlgOpen);
    EXPECT_FALSE(dlg->m_bUserHasChosenNotToSeeWelcomePopup);
    EXPECT_FALSE(Open(MODULE_WELCOME));
}

// The forgotten-password dialog runs modally over the main window with the account-dialog flag set;
// the add-friends hub runs over the main window (no contact-list pane here) on the page it was asked
// for. Without their rows nothing runs.
TEST_F(ModuleWindowsTest, TheModalAccountDialogsRunOverTheMainWindow)
{
    std::vector<std::string> runs;
    ModuleFactories& f = CurrentModuleFactories();
    f.runForgotPassword = [&](win::ui::Window* owner) {
        runs.push_back(std::string("forgot ") + (owner == dlg.get() ? "main" : "other") +
                       (dlg->m_bAccountDlgRunning ? " flagged" : ""));
    };
    f.runAddFriends = [&](win::ui::Window* owner, DWORD source) {
        runs.push_back(std::string("friends ") + (owner == dlg.get() ? "main " : "other ") + std::to_string(source));
        return win::ui::IDCANCEL;
    };
    dlg->ShowModule(MODULE_FORGOT_PASSWORD, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_FALSE(dlg->m_bAccountDlgRunning);
    dlg->ShowModule(MODULE_ADD_FRIENDS, nullptr, u"", nullptr, 5, u"", 3);
    EXPECT_EQ(runs, (std::vector<std::string>{"forgot main flagged", "friends main 3"}));
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    f.runForgotPassword = nullptr;
    f.runAddFriends = nullptr;
    dlg->ShowModule(MODULE_FORGOT_PASSWORD, nullptr, u"", nullptr, 0, u"", 0);
    dlg->ShowModule(MODULE_ADD_FRIENDS, nullptr, u"", nullptr, 5, u"", 3);
    EXPECT_EQ(runs.size(), 2u);
}

} // namespace velmo_dlg_module_windows_test
