// The history windows of video messages, calls and received files as the user reaches them: the main
// window made as the program makes it, with the program's own module rows, its History menu command
// sent, the window seen with the rows of its store.
#include "app/tests/MainWindowTest.h"

#include "history/FilesMngmntDlg.h"
#include "history/VCMngmntDlg.h"
#include "history/VODMngmntDlg.h"
#include "model/FilesMgr.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace velmo_dlg_history_windows_test {

namespace {

using hist::CVCMgrEntry;
using hist::CVODMgrEntry;

class HistoryWindowsWiringTest : public apptest::MainWindowTest {
protected:
    HistoryWindowsWiringTest() : MainWindowTest("vhwin", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        dlg.m_bSignedIn = TRUE;
        int created = 0;
        bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        bob->m_nPresence = PRESENCE_ONLINE;
        parties = CObjPtr<CGUIUsers>(new CGUIUsers);
        parties->SetAt(bob->GetUserName(), bob);
    }
    void TearDown() override
    {
        EndMainWindow();
        bob = {};
        parties = {};
        hist::CVODMgr::ReleaseHistoryMgr();
        hist::CVCMgr::ReleaseHistoryMgr();
        hist::CFilesMgr::ReleaseHistoryMgr();
    }
    template <class Dlg>
    static Dlg* OpenWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<Dlg*>(w); found && !found->IsDestroyed() && found->isVisible())
                return found;
        return nullptr;
    }
    bool Registered(int module) { return dlg.Modules().windows.count(module) != 0; }

    CObjPtr<CGUIUser> bob;
    CObjPtr<CGUIUsers> parties;
};

TEST_F(HistoryWindowsWiringTest, VideoMessagesHistoryShowsTheStoresMessagesAndSaysWhenItCloses)
{
    hist::DynObjPtr<CVODMgrEntry> m = CVODMgrEntry::Create();
    m->m_sId = u"m1";
    m->ChangeState(CVODMgrEntry::kStateReceived);
    m->SetNew(true);
    m->m_pUsers = parties;
    hist::GetVODMgr()->AddEntry(m.Get(), true);

    dlg.SendMessage(WM_COMMAND, 2248, 0);
    CVODMngmntDlg* window = OpenWindow<CVODMngmntDlg>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetList().GetItemCount(), 1);
    EXPECT_EQ(window->GetList().GetEntry(0), m.Get());
    EXPECT_EQ(window->GetSelector().GetRowText(0), u"Received (1)");
    EXPECT_FALSE(m->IsNew()) << "opening marks the messages seen";
    ASSERT_TRUE(Registered(MODULE_HISTORY_VIDEO_MESSAGES));
    window->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_HISTORY_VIDEO_MESSAGES) << "the main window is told, and forgets it";
}

TEST_F(HistoryWindowsWiringTest, ReceivedFilesShowsTheStoresOffers)
{
    ASSERT_TRUE(hist::GetFilesMgr()->AddNew(u"<offer tm='133000000000000000' size_bytes='5' subj='s'>"
                                            u"<f size_bytes='5' name='a.txt' wid='w1'/></offer>",
                                            u"bob@velmo.test"));
    dlg.SendMessage(WM_COMMAND, 2250, 0);
    CFilesMngmntDlg* window = OpenWindow<CFilesMngmntDlg>();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    EXPECT_EQ(CFilesMngmntListCtrl::FileNames(*window->GetList().GetEntry(0), u"; "), u"a.txt");
    EXPECT_EQ(hist::GetFilesMgr()->GetNewCount(), 0);
    ASSERT_TRUE(Registered(MODULE_HISTORY_FILES));
    window->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_HISTORY_FILES) << "the main window is told, and forgets it";
}

TEST_F(HistoryWindowsWiringTest, CallHistoryOpensOnTheMissedCallsAndCallsAContactBack)
{
    hist::DynObjPtr<CVCMgrEntry> missed(new CVCMgrEntry);
    missed->m_pszId = u"c1";
    missed->SetKind(CVCMgrEntry::kKindMissed);
    missed->m_ftStart = hist::NowFileTime();
    missed->m_dwFlags = CVCMgrEntry::kFlagNewMissed | CVCMgrEntry::kFlagNewMissedInHistory;
    missed->m_pUsers = parties;
    hist::GetVCMgr()->AddEntry(missed.Get(), true);

    dlg.SendMessage(WM_COMMAND, 2249, 0);
    CVCMngmntDlg* window = OpenWindow<CVCMngmntDlg>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetCurrentView(), 3);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    EXPECT_EQ(hist::GetVCMgr()->GetNewMissed(), 0);
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QApplication::processEvents();
    ASSERT_TRUE(window->GetButton(HistoryFrame::IDC_ACTION).isEnabled());
    window->SendMessage(WM_COMMAND, HistoryFrame::IDC_ACTION, 0);
    EXPECT_EQ(host.rowActions, std::vector<std::u16string>{u"call"});
    ASSERT_EQ(host.targetUsers.size(), 1u);
    EXPECT_EQ(host.targetUsers[0].first, MODULE_HISTORY_CALLS);
}

} // namespace

} // namespace velmo_dlg_history_windows_test
