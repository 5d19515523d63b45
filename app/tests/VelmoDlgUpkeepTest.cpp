// The main window's small account and window operations: the upgrade dialog over a disabled window,
// the password this client changed in the sign-in pane, the pop-up of an invitation's room, the single
// removed-download box and the look-ups of open module windows.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "model/FilesMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/Edit.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/SendContactListDlg.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <functional>
#include <memory>
#include <vector>

namespace velmo_dlg_upkeep_test {

namespace {

// A top-level window that records the closes it is sent.
struct WatchedWindow : win::ui::Window {
    explicit WatchedWindow(const std::u16string& title) { SetWindowText(title); }
    int closes = 0;
    // Counts the closes as well, past the window's end.
    int* closesSeen = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE) {
            ++closes;
            if (closesSeen)
                ++*closesSeen;
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
};

// The upgrade dialog: what it was given and what the main window looked like while it ran.
struct UpgradeFace : CModuleUpgradeVersion {
    WatchedWindow window{u"Upgrade"};
    std::function<void()> during;
    win::ui::Window* Window() override { return &window; }
    int DoModal() override
    {
        if (during)
            during();
        return IDOK;
    }
    void EndDialog(int) override {}
};

struct PopupFace : CModulePopup {
    WatchedWindow window{u"Invitation"};
    win::ui::Window* Window() override { return &window; }
    int Slot() const override { return 0; }
    bool IsHovered() const override { return false; }
    void Start(int, const std::u16string&, const std::u16string&, DWORD, bool) override {}
};

// The dialog host whose box runs `during` while it is shown.
struct BoxHost : velmo_test::ScriptedDialogHost {
    std::function<void()> during;
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        const int answer = ScriptedDialogHost::RunMessageBox(box);
        if (auto work = std::move(during))
            work();
        return answer;
    }
};

template <class T>
OpenModuleWindow<T> Entry(T* object, win::ui::Window* window)
{
    OpenModuleWindow<T> open;
    open.object = object;
    open.window = window;
    open.id = window->GetSafeHwnd();
    return open;
}

class VelmoDlgUpkeep : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&timers);
        saved = CurrentModuleFactories();
        InitContactModel();
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        if (!dlg.IsDestroyed())
            dlg.DestroyWindow();
        CurrentModuleFactories() = saved;
        win::ui::SetProcessGuiLoop(nullptr);
    }

    apptest::UserFolders folders{"vupk"};
    win::ui::QtLoop qt;
    testsupport::VirtualTimerLoop timers{qt};
    BoxHost boxes;
    ModuleFactories saved;
    apptest::ThreadCtxRelease release;
    CVelmoDlg dlg{nullptr, nullptr};
};

// The upgrade dialog gets both texts unchanged and runs with the main window disabled and counted as a
// modal dialog; the teardown's window closing leaves it open. Afterwards the window is usable again.
TEST_F(VelmoDlgUpkeep, TheUpgradeRunsOverADisabledMainWindow)
{
    std::vector<std::u16string> texts;
    bool sawDisabled = false, sawModal = false;
    int upgradeCloses = -1;
    CurrentModuleFactories().makeUpgradeVersion = [&](win::ui::Window* parent, const std::u16string& a,
                                                      const std::u16string& b) {
        EXPECT_EQ(parent, &dlg);
        texts = {a, b};
        auto face = std::make_unique<UpgradeFace>();
        face->window.show();
        face->during = [&, window = &face->window] {
            sawDisabled = !dlg.isEnabled();
            sawModal = dlg.IsModalDialogRunning();
            EXPECT_EQ(dlg.m_pUpgradeWindow, window);
            dlg.CloseAllWindows();
            upgradeCloses = window->closes;
        };
        return face;
    };
    dlg.RunVersionUpgrade(u"https://update.test/setup", u"3.6.0");
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"https://update.test/setup", u"3.6.0"}));
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(upgradeCloses, 0) << "the upgrade window stays open";
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(dlg.IsModalDialogRunning());
    EXPECT_EQ(dlg.m_pUpgradeWindow, nullptr);
    EXPECT_FALSE(dlg.m_bNoConfirmation);
}

// A password changed here shows masked with U+25CF in the sign-in pane and marks the next change notice
// as the own one; it is stored (enciphered) only when the pane remembers the password.
TEST_F(VelmoDlgUpkeep, TheChangedPasswordReachesTheSignInPane)
{
    for (int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        CRegSettings user;
        ASSERT_TRUE(user.OpenSection(u"User", true, KEY_ALL_ACCESS));
        user.WriteString(u"Password", u"");
        dlg.m_bPasswordChangedHere = FALSE;
        dlg.LoginPane()->m_nSignInMode = mode;
        dlg.OnPasswordChanged(u"n3w-secret");
        EXPECT_TRUE(dlg.m_bPasswordChangedHere);
        auto* line = qobject_cast<QLineEdit*>(dlg.LoginPane()->PasswordBox().Editor());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QString("n3w-secret"));
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        EXPECT_EQ(line->displayText(), QString(10, QChar(0x25CF)));
        std::u16string stored = user.ReadStringRaw(u"Password");
        EXPECT_NE(stored, u"n3w-secret") << "never stored in clear";
        SYSUtils::CryptSettingString(stored, SYSUtils::kMarkerJabberPass, false);
        EXPECT_EQ(stored, mode == 2 ? u"n3w-secret" : u"");
    }
}

// Only the first open pop-up of the ended invitation's room gets WM_CLOSE; another room's stays.
TEST_F(VelmoDlgUpkeep, TheEndedInvitationClosesItsOwnPopup)
{
    CObjPtr<CAObject> room(new CGUIUsers), other(new CGUIUsers);
    int closes[3] = {0, 0, 0};
    int n = 0;
    for (CAObject* object : {other.Get(), room.Get(), room.Get()}) {
        auto face = std::make_unique<PopupFace>();
        face->window.closesSeen = &closes[n++];
        OpenPopupWindow open;
        open.object = face.get();
        open.window = &face->window;
        open.id = face->window.GetSafeHwnd();
        open.room = object;
        open.owned = std::move(face);
        dlg.Modules().popups.push_back(std::move(open));
    }
    dlg.ClosePopupForObject(room.Get());
    EXPECT_EQ(closes[0], 0);
    EXPECT_EQ(closes[1], 1);
    EXPECT_EQ(closes[2], 0);
    dlg.ClosePopupForObject(nullptr);
    EXPECT_EQ(closes[0] + closes[1] + closes[2], 1);
    dlg.Modules().popups.clear(); // before the counts go
}

// 0xFEE shows one OK box; a second request while it is shown shows nothing, a later one shows it again.
TEST_F(VelmoDlgUpkeep, TheRemovedItemBoxIsShownOnce)
{
    boxes.during = [&] { dlg.SendMessage(CVelmoDlg::kMsgDownloadItemRemoved, 0, 0); };
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgDownloadItemRemoved, 0, 0), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Download files");
    EXPECT_EQ(boxes.boxes[0].text, u"The item was already removed.");
    EXPECT_EQ(boxes.boxes[0].parent, dlg.GetSafeHwnd());
    dlg.SendMessage(CVelmoDlg::kMsgDownloadItemRemoved, 0, 0);
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

// The look-ups find the open window of the same file id, message id, or users and text, and nothing for
// another value or a window that has gone.
TEST_F(VelmoDlgUpkeep, TheLookupsFindOnlyTheMatchingOpenWindow)
{
    EXPECT_EQ(dlg.FindDownloadDlg(u"f1"), nullptr) << "no window open";
    EXPECT_EQ(dlg.FindVideoMessageDlg(u"m1"), nullptr);
    EXPECT_EQ(dlg.FindSendContactListDlg(nullptr, u""), nullptr);

    CModuleRegistry& reg = dlg.Modules();
    for (const char16_t* id : {u"f1", u"f2"}) {
        hist::DynObjPtr<hist::CFilesMgrEntry> entry = hist::CFilesMgrEntry::Create();
        entry->m_sId = id;
        auto* download = new CDownloadDlg(entry.Get());
        reg.downloads.push_back(Entry(download, download));
    }
    hist::DynObjPtr<hist::CVODMgrEntry> message = hist::CVODMgrEntry::Create();
    message->m_sId = u"m1";
    auto* video = new CVMsgWnd(CVMsgWnd::kModeOpen, message.Get());
    reg.videoMessage = Entry(video, video);

    int created = 0;
    CObjPtr<CGUIUsers> bobAndCarol(new CGUIUsers), bob(new CGUIUsers);
    for (const char16_t* name : {u"bob", u"carol"})
        bobAndCarol->SetAt(name, GetOrCreateUser(std::u16string(name) + u"@velmo.test", created, true));
    bob->SetAt(u"bob", bobAndCarol->GetAt(0));
    std::vector<CSendContactListDlg*> lists;
    for (CGUIUsers* users : {bob.Get(), bobAndCarol.Get()}) {
        auto* list = new CSendContactListDlg(u"", 0);
        list->SetUsers(users);
        lists.push_back(list);
        reg.sendContactLists.push_back(Entry(list, list));
    }

    EXPECT_EQ(dlg.FindDownloadDlg(u"f2"), reg.downloads[1].window.data());
    EXPECT_EQ(dlg.FindDownloadDlg(u"F2"), nullptr) << "exact comparison";
    EXPECT_EQ(dlg.FindVideoMessageDlg(u"m1"), video);
    EXPECT_EQ(dlg.FindVideoMessageDlg(u"m2"), nullptr);
    EXPECT_EQ(dlg.FindSendContactListDlg(bobAndCarol.Get(), u""), lists[1]);
    EXPECT_EQ(dlg.FindSendContactListDlg(bob.Get(), u""), lists[0]);
    EXPECT_EQ(dlg.FindSendContactListDlg(bob.Get(), u"<send_clist/>"), nullptr);

    delete reg.downloads[1].window.data();
    EXPECT_EQ(dlg.FindDownloadDlg(u"f2"), nullptr) << "a window that went is not found";
}

} // namespace

} // namespace velmo_dlg_upkeep_test
