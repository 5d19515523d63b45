// How the main window ends a session and the program: the sign-out with its sound and the sign-in
// pane, the social-network values of a session without automatic sign-in, the closing of the other
// top-level windows, and the one question before work in progress is dropped at exit.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/DownloadDlg.h"
#include "guiutils/SndMan.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "runtime/RegSettings.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"
#include "platform/ui/QtLoop.h"
#include "testing/VirtualTimerLoop.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmo_dlg_teardown_test {

namespace {

// A top-level window that records the messages it is sent and closes on WM_CLOSE.
struct WatchedWindow : win::ui::Window {
    explicit WatchedWindow(const std::u16string& title) { SetWindowText(title); }
    std::vector<UINT> got;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE || message == 0x1029)
            got.push_back(message);
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
};

// A recording's download window of the module registry.
struct DownloadFace : CModuleDownloadRecording {
    win::ui::Window* Window() override { return &window; }
    hist::CVCLRMgrEntry* Entry() const override { return nullptr; }
    bool Create() override { return true; }
    void StartDownload() override {}
    WatchedWindow window{u"Download recording"};
};

// What the working windows of one test were sent, in order: the window's name, the message, and
// whether its closing flag was set when the message came.
struct Received {
    std::u16string name;
    UINT message;
    bool closing;
    bool operator==(const Received&) const = default;
};

// A working dialog of the program's kind (its base holds the closing flag) that records WM_CLOSE and
// the cancel request.
struct WorkDlg : CVelmoBaseDlg {
    WorkDlg(std::u16string name, std::vector<Received>& log) : CVelmoBaseDlg(0, nullptr), m_name(std::move(name)), m_log(log)
    {
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE || message == WM_CLOSE_NO_CONFIRM)
            m_log.push_back({m_name, message, m_bClosing != FALSE});
        if (message == WM_CLOSE)
            return 0; // stays open: what it was sent is what counts
        return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
    }
    std::u16string m_name;
    std::vector<Received>& m_log;
};

// The call window's face: what the main window asked of it, a report that may fail.
struct CallFace : CModuleCallWindow {
    explicit CallFace(std::vector<Received>& log) : window(u"call", log) {}
    win::ui::Window* Window() override { return HasWindow() ? &window : nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return made && !window.IsDestroyed(); }
    bool Create() override { return made = window.CreateModeless() != FALSE; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    void ReportCallEnd(int reason, int extra) override
    {
        if (failReport)
            throw std::runtime_error("the call window could not report");
        asked.push_back("report " + std::to_string(reason) + " " + std::to_string(extra));
    }
    void DestroyNow() override
    {
        asked.push_back("destroy");
        window.DestroyWindow();
    }
    WorkDlg window;
    bool made = false;
    bool failReport = false;
    std::vector<std::string> asked;
};

// The main window whose logout page is a plain window that says it was made.
class TestDlg : public CVelmoDlg {
public:
    TestDlg() : CVelmoDlg(nullptr, nullptr) {}
    std::vector<std::u16string> pages;
    std::unique_ptr<win::ui::Window> MakeLogoutPage(const std::u16string& address) override
    {
        pages.push_back(address);
        return std::make_unique<WatchedWindow>(u"logout");
    }
};

class VelmoDlgTeardown : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&timers);
        saved = CurrentModuleFactories();
        CurrentModuleFactories().playSound = [this](UINT id) { sounds.push_back(id); };
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        if (!dlg.IsDestroyed())
            dlg.DestroyWindow();
        CurrentModuleFactories() = saved;
        CGlobalParams::GetInstance()->m_Facebook = FacebookParams{};
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // A recording download window in the registry, shown.
    DownloadFace* OpenDownload()
    {
        auto face = std::make_unique<DownloadFace>();
        DownloadFace* raw = face.get();
        raw->window.show();
        OpenModuleWindow<CModuleDownloadRecording> open;
        open.object = raw;
        open.id = raw->window.GetSafeHwnd();
        open.window = &raw->window;
        dlg.Modules().recordingDownloads.push_back(std::move(open));
        faces.push_back(std::move(face)); // kept past its window's end, for what it was sent
        return raw;
    }
    static UINT SignOutSound() { return Snd::FindSoundByLogName(u"I_SIGN_OUT")->id; }

    apptest::UserFolders folders{"vtear"};
    win::ui::QtLoop qt;
    testsupport::VirtualTimerLoop timers{qt};
    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    std::vector<UINT> sounds;
    std::vector<std::unique_ptr<DownloadFace>> faces;
    apptest::ThreadCtxRelease release;
    TestDlg dlg;
};

// Signing out with no working window asks nothing, plays the sign-out sound once, shows the sign-in
// pane in the contact pane's place and aborts the refresh's request; a teardown while signed out plays
// nothing.
TEST_F(VelmoDlgTeardown, SigningOutPlaysItsSoundOnceAndShowsTheSignInPane)
{
    dlg.m_bSignedIn = TRUE;
    dlg.ContactPane()->show();
    dlg.LoginPane()->hide();
    dlg.m_updateLogin.m_usage.Init(GUID{});
    dlg.SignOutOrSignIn();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(dlg.m_bSignedIn);
    EXPECT_EQ(sounds, std::vector<UINT>{SignOutSound()});
    EXPECT_FALSE(dlg.LoginPane()->isHidden());
    EXPECT_TRUE(dlg.ContactPane()->isHidden());
    EXPECT_EQ(dlg.m_updateLogin.m_usage.GetToken(), nullptr) << "late replies are dropped";
    EXPECT_FALSE(timers.Armed(12));
    dlg.DisconnectAll();
    EXPECT_EQ(sounds.size(), 1u);
}

// The sign-out command forgets the stored social-network token and user only without automatic
// sign-in, and loads the social network's logout page hidden whenever a social session is there; the
// page goes when it reports back.
TEST_F(VelmoDlgTeardown, TheSocialValuesGoOnlyWithoutAutomaticSignIn)
{
    for (DWORD signAuto : {1u, 0u}) {
        SCOPED_TRACE(signAuto);
        CRegSettings general, user;
        ASSERT_TRUE(general.OpenSection(u"General", true, KEY_ALL_ACCESS));
        general.WriteDword(u"SignAuto", signAuto);
        ASSERT_TRUE(user.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\User", true, KEY_ALL_ACCESS));
        user.WriteString(u"fbTk", u"token");
        user.WriteString(u"fbUs", u"fb-user");
        FacebookParams& social = CGlobalParams::GetInstance()->m_Facebook;
        social.m_sAccessToken = u"token";
        social.m_sAppLink = u"https://social.test/app";
        dlg.m_bSignedIn = TRUE;
        dlg.OnSignOut();
        EXPECT_FALSE(dlg.m_bSignedIn);
        CRegSettings check;
        ASSERT_TRUE(check.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\User", false, KEY_READ));
        EXPECT_EQ(check.ReadStringRaw(u"fbTk").empty(), signAuto == 0);
        EXPECT_EQ(check.ReadStringRaw(u"fbUs").empty(), signAuto == 0);
        ASSERT_TRUE(dlg.m_pEventBrowser);
        dlg.OnLogoutPageDone(0, 0);
        EXPECT_FALSE(dlg.m_pEventBrowser);
    }
    EXPECT_EQ(dlg.pages.size(), 2u);
}

// The teardown closes the other titled top-level windows (a recording's download window is first asked
// to cancel), but never a child window, an untitled helper window or the social network's logout page.
TEST_F(VelmoDlgTeardown, TheTeardownClosesTheOtherTopLevelWindows)
{
    DownloadFace* download = OpenDownload();
    WatchedWindow other(u"Other window"), untitled(u"");
    other.show();
    untitled.show();
    WatchedWindow child(u"Child");
    child.ModifyStyle(0, WS_CHILD);
    child.show();
    dlg.m_pEventBrowser = std::make_unique<WatchedWindow>(u"logout");
    auto* page = static_cast<WatchedWindow*>(dlg.m_pEventBrowser.get());
    dlg.SetCameraInUseState(4, false);
    dlg.m_bSignedIn = TRUE;
    dlg.DisconnectAll();
    EXPECT_EQ(download->window.got, (std::vector<UINT>{0x1029, WM_CLOSE}));
    EXPECT_EQ(other.got, std::vector<UINT>{WM_CLOSE});
    EXPECT_TRUE(untitled.got.empty());
    EXPECT_TRUE(child.got.empty());
    EXPECT_TRUE(page->got.empty());
    EXPECT_EQ(dlg.GetCameraInUseMask(), 0u);
}

// Exit with a working window open asks once; No keeps the window, the session and the program and
// clears the exit mark; Yes closes the window and ends the main window. The installer's exit asks
// nothing; with no working window nothing is asked either.
TEST_F(VelmoDlgTeardown, ExitAsksOnceBeforeAWorkingWindowCloses)
{
    DownloadFace* download = OpenDownload();
    boxes.boxAnswer = IDNO;
    dlg.OnFileExit();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxYesNoKind);
    EXPECT_EQ(boxes.boxes[0].text, u"By exiting, all windows will be closed and open tasks will not be completed.\n\n"
                                   u"Are you sure you want to exit Velmo?");
    EXPECT_TRUE(download->window.got.empty());
    EXPECT_FALSE(dlg.m_bExiting);
    EXPECT_FALSE(dlg.IsDestroyed());

    boxes.boxAnswer = IDYES;
    dlg.m_bSignedIn = TRUE;
    EXPECT_TRUE(dlg.ConfirmCloseAllWindows(true));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[1].text.find(u"Are you sure you want to log out from Velmo?"), std::u16string::npos);
    EXPECT_EQ(download->window.got, std::vector<UINT>{WM_CLOSE});
    dlg.Modules().recordingDownloads.clear();

    OpenDownload();
    dlg.OnExitVELMO();
    EXPECT_EQ(boxes.boxes.size(), 2u) << "the installer's exit asks nothing";
    EXPECT_TRUE(dlg.IsDestroyed());
}

// Every kind of working window is visited in its order after one question: No leaves them all as they
// were; Yes ends the call through the call window first, then each window gets its closing flag and
// WM_CLOSE, except the recording's save window, which is asked to cancel instead of the flag.
TEST_F(VelmoDlgTeardown, TheCloseAllQuestionVisitsEveryWorkingWindowInItsOrder)
{
    std::vector<Received> log;
    auto* call = new CallFace(log);
    dlg.Modules().callWindow.reset(call);
    ASSERT_TRUE(call->Create());
    dlg.CallMgr().m_bNoCall = 0;
    // Given to the registry in another order than the one they are visited in.
    const char16_t* const names[] = {u"recording download", u"recording upload", u"transfer", u"message upload",
                                     u"save", u"download", u"message download", u"send logs"};
    std::vector<std::unique_ptr<WorkDlg>> windows;
    for (const char16_t* name : names) {
        windows.push_back(std::make_unique<WorkDlg>(name, log));
        ASSERT_TRUE(windows.back()->CreateModeless());
        windows.back()->show();
    }
    const auto at = [&](int i) { return windows[i].get(); };
    const auto entry = [](auto* object, win::ui::Window* window) {
        OpenModuleWindow<std::remove_pointer_t<decltype(object)>> open;
        open.object = object;
        open.id = window->GetSafeHwnd();
        open.window = window;
        return open;
    };
    CModuleRegistry& reg = dlg.Modules();
    reg.recordingDownloads.push_back(entry(static_cast<CModuleDownloadRecording*>(nullptr), at(0)));
    reg.recordingUploads.push_back(entry(static_cast<CModuleUploadRecording*>(nullptr), at(1)));
    reg.transfers.push_back(entry(static_cast<CTransferFileDlg*>(nullptr), at(2)));
    reg.videoMessageUploads.push_back(entry(static_cast<CModuleSendVideoMessage*>(nullptr), at(3)));
    reg.recordingSaves.emplace_back(at(4));
    reg.downloads.push_back(entry(static_cast<CDownloadDlg*>(nullptr), at(5)));
    reg.videoMessageDownloads.push_back(entry(static_cast<CModuleDownloadVideoMessage*>(nullptr), at(6)));
    reg.dialogs[MODULE_SEND_LOGS] = entry(static_cast<win::ui::Window*>(at(7)), at(7));

    boxes.boxAnswer = IDNO;
    EXPECT_FALSE(dlg.ConfirmCloseAllWindows(false));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(call->asked.empty());
    EXPECT_FALSE(dlg.m_bCloseAllRunning);

    boxes.boxAnswer = IDYES;
    EXPECT_TRUE(dlg.ConfirmCloseAllWindows(true));
    EXPECT_EQ(boxes.boxes.size(), 2u) << "one question each time";
    EXPECT_EQ(call->asked, (std::vector<std::string>{"report 1 0", "destroy"}));
    EXPECT_EQ(log, (std::vector<Received>{{u"send logs", WM_CLOSE, true},
                                          {u"message download", WM_CLOSE, true},
                                          {u"download", WM_CLOSE, true},
                                          {u"save", WM_CLOSE_NO_CONFIRM, false},
                                          {u"save", WM_CLOSE, false},
                                          {u"message upload", WM_CLOSE, true},
                                          {u"transfer", WM_CLOSE, true},
                                          {u"recording upload", WM_CLOSE, true},
                                          {u"recording download", WM_CLOSE, true}}));
    EXPECT_FALSE(dlg.m_bCloseAllRunning);
    dlg.CallMgr().m_bNoCall = 1;
    reg.dialogs.clear();
    reg.callWindow.reset();
}

// While the phone book is to be updated the question is not asked: its window comes first and the exit
// or sign-out does not go on.
TEST_F(VelmoDlgTeardown, APendingPhoneBookUpdateStopsTheCloseAllQuestion)
{
    DownloadFace* download = OpenDownload();
    WatchedWindow update(u"Phone book update");
    dlg.m_pPhoneBookUpdateDlg = &update;
    dlg.m_bPhoneBookUpdateOption = TRUE;
    dlg.OnFileExit();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(download->window.got.empty());
    EXPECT_FALSE(dlg.IsDestroyed());
    EXPECT_FALSE(dlg.m_bExiting);
    dlg.m_bPhoneBookUpdateOption = FALSE;
}

// The call window: an ordinary close asks it to close; the forced one has it report the call's end
// and destroys it at once; without a window and without a call nothing happens.
TEST_F(VelmoDlgTeardown, TheForcedCloseDestroysTheCallWindowAfterItsReport)
{
    std::vector<Received> log;
    dlg.CloseVCallWindow(true);
    auto* call = new CallFace(log);
    dlg.Modules().callWindow.reset(call);
    dlg.CloseVCallWindow(true);
    EXPECT_TRUE(call->asked.empty()) << "no window yet";
    ASSERT_TRUE(call->Create());
    dlg.CloseVCallWindow(false);
    QApplication::processEvents();
    EXPECT_EQ(log, (std::vector<Received>{{u"call", WM_CLOSE, false}}));
    EXPECT_TRUE(call->asked.empty());
    dlg.CloseVCallWindow(true);
    EXPECT_EQ(call->asked, (std::vector<std::string>{"report 1 0", "destroy"}));
    EXPECT_FALSE(call->HasWindow());
    dlg.Modules().callWindow.reset();
}

// The sign-out detaches every contact and empties the contact list and the target users, and drops
// the late replies of every request of the window. A failure in the reset's later stretch leaves the
// rest of that stretch undone, but the sign-out still ends with the sign-in pane and its sound.
TEST_F(VelmoDlgTeardown, TheSignOutDetachesTheContactsAndAFailureLateInTheResetDoesNotStopIt)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        std::vector<Received> log;
        auto* call = new CallFace(log);
        dlg.Modules().callWindow.reset(call);
        ASSERT_TRUE(call->Create());
        call->failReport = fail;
        int created = 0;
        const CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        bob->Attach(&dlg);
        CObjPtr<CGUIUsers> targets(new CGUIUsers);
        targets->SetAt(bob->GetUserName(), bob);
        dlg.SetTargetUsers(11, targets.Get());
        for (NetUsage* token : {&dlg.m_getCredits.m_usage, &dlg.m_callMe.m_usage, &dlg.m_survey.m_usage,
                                &dlg.m_soapPushableRoster.m_usage})
            token->Init(GUID{});
        dlg.m_bSignedIn = TRUE;
        sounds.clear();
        dlg.SignOutOrSignIn();
        EXPECT_FALSE(dlg.m_bSignedIn);
        EXPECT_EQ(sounds, std::vector<UINT>{SignOutSound()});
        EXPECT_FALSE(dlg.LoginPane()->isHidden());
        if (fail) {
            EXPECT_EQ(GetUserDirectory().Lookup(bob->GetUserName()).Get(), bob.Get()) << "the stretch ended at the call window";
            bob->Detach(&dlg);
            GetUserDirectory().RemoveAll();
        } else {
            EXPECT_TRUE(GetUserDirectory().Entries().empty());
            EXPECT_EQ(dlg.GetTargetSource(), 11);
            EXPECT_FALSE(dlg.GetTargetUsers());
            EXPECT_EQ(call->asked, (std::vector<std::string>{"report 1 0", "destroy"}));
            for (NetUsage* token : {&dlg.m_getCredits.m_usage, &dlg.m_callMe.m_usage, &dlg.m_survey.m_usage,
                                    &dlg.m_soapPushableRoster.m_usage})
                EXPECT_EQ(token->GetToken(), nullptr) << "late replies are dropped";
        }
        dlg.Modules().callWindow.reset();
    }
}

} // namespace

} // namespace velmo_dlg_teardown_test
