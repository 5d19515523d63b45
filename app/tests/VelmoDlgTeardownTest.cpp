// How the main window ends a session and the program: the sign-out with its sound and the sign-in
// pane, the social-network values of a session without automatic sign-in, the closing of the other
// top-level windows, and the one question before work in progress is dropped at exit.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guiutils/SndMan.h"
#include "model/GlobalParams.h"
#include "platform/ui/Messages.h"
#include "runtime/RegSettings.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"
#include "platform/ui/QtLoop.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <vector>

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

} // namespace
