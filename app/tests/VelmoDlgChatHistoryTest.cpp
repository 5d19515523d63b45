// The chat history window as the user reaches it: the main window made as the program makes it, with
// the program's own module rows, over a "ChatHistory.db" the sqlite3 shell made.
#include "app/tests/MainWindowTest.h"

#include "history/CHMngmntDlg.h"
#include "im/ChatHistoryMgr.h"
#include "model/AppHelpers.h"
#include "platform/win/Text.h"
#include "services/GuiTaskQueue.h"
#include "testing/ChatHistoryFile.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace velmo_dlg_chat_history_test {

namespace {

class ChatHistoryWiringTest : public apptest::MainWindowTest {
protected:
    ChatHistoryWiringTest() : MainWindowTest("vchist", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        const std::string file = folders.root.string() + "/ChatHistory.db";
        const auto made = testsupport::MakeChatHistoryFile(file, GetNowFileTime());
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_TRUE(CChatHistoryMgr::Instance().InitDB(win::Utf8ToUtf16(file)));
    }
    void TearDown() override
    {
        EndMainWindow();
        CChatHistoryMgr::Instance().CloseDB();
        apptest::ThreadCtxRelease release; // the queue's tasks and the store's close made context data here
    }
    static CCHMngmntDlg* OpenWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* chat = dynamic_cast<CCHMngmntDlg*>(w); chat && !chat->IsDestroyed() && chat->isVisible())
                return chat;
        return nullptr;
    }

    GuiTaskQueue queue{qt}; // the store's answers reach the window through it
};

TEST_F(ChatHistoryWiringTest, AContactsHistoryCommandShowsThatContactsFirstPage)
{
    dlg.m_bSignedIn = TRUE;
    int created = 0;
    const CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
    bob->SetSubscriptionFlags(3);
    CObjPtr<CGUIUsers> target(new CGUIUsers);
    target->SetAt(bob->GetUserName(), bob.Get());
    dlg.SetTargetUsers(10, target.Get());
    dlg.SendMessage(WM_COMMAND, 2338, 0);

    CCHMngmntDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qt.RunUntil([&] { return window->GetTotal() > 0 && !window->IsRequestPending(); },
                            testsupport::kWaitLimitMs));
    EXPECT_EQ(window->GetSelectedContactId(), u"bob");
    EXPECT_EQ(win::Utf16ToUtf8(window->GetStripText()), "1-1000 of total 2500 messages");
    EXPECT_EQ(window->GetList().GetItemCount(), 1000);
    EXPECT_TRUE(window->GetList().isVisible());
}

// History, Chat history: a contact chosen in the selector, a text typed in the find box; the match's
// row is selected once the typing paused.
TEST_F(ChatHistoryWiringTest, TheFindBoxSelectsTheMatchOfTheChosenContact)
{
    dlg.m_bSignedIn = TRUE;
    dlg.SendMessage(WM_COMMAND, 2440, 0);
    CCHMngmntDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qt.RunUntil([&] { return !window->IsContactsLoading(); }, testsupport::kWaitLimitMs));
    CComboBoxExt& contacts = window->GetContacts();
    const int bob = contacts.FindStringExact(-1, u"bob");
    ASSERT_GE(bob, 0);
    contacts.ShowDropDown(TRUE);
    contacts.SetCurSel(bob);
    contacts.ShowDropDown(FALSE);
    ASSERT_TRUE(qt.RunUntil([&] { return window->GetTotal() > 0 && !window->IsRequestPending(); },
                            testsupport::kWaitLimitMs));

    QLineEdit* field = nullptr;
    for (QLineEdit* e : window->GetFindEdit().findChildren<QLineEdit*>())
        field = e;
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "message 1234");
    auto selected = [&] {
        const CObjPtr<CHistoryListItem> item =
            window->GetList().GetItem(window->GetList().GetNextItem(-1, win::ui::LVNI_SELECTED));
        return item ? item->m_strText : std::u16string();
    };
    ASSERT_TRUE(qt.RunUntil([&] { return selected() == u"message 1234"; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(win::Utf16ToUtf8(window->GetStripText()), "1000-1999 of total 2500 messages");
}

} // namespace

} // namespace velmo_dlg_chat_history_test
