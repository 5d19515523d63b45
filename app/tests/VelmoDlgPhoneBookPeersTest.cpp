// The main window's removal of phone-book contacts against the phone-book service's stand-in (nginx's
// TLS in front, in a network namespace of the test's own) and the real extended-roster database: after
// one question the entries with a phone-book guid are deleted there and in the database, and a contact
// without a guid is left out; No sends nothing.
#include "app/tests/PhoneBookRemovalEnv.h"

namespace velmo_dlg_phone_book_peers_test {

using phone_book_removal_test::PhoneBookRemoval;

TEST_P(PhoneBookRemoval, TheEntriesWithAGuidLeaveThePhoneBookAfterOneYes)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUsers> targets;
    ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(targets));
    CVelmoDlg* dlg = host->MainDlg();
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    targets->SetAt(bob->GetUserName(), bob);
    dlg->SetTargetUsers(11, targets.Get());

    // No: the request is sent at once when there is one, so nothing pending means nothing sent.
    dlg->SendMessage(WM_COMMAND, 851, 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    EXPECT_EQ(Received().size(), 1u);

    boxes.answer = IDYES;
    dlg->SendMessage(WM_COMMAND, 851, 0);
    ASSERT_EQ(boxes.texts.size(), 2u);
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1; })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    const size_t contacts = ContactsIn(sent[1]);
    EXPECT_EQ(contacts, 2u) << sent[1];
    EXPECT_NE(sent[1].find(win::Utf16ToUtf8(ann->GetPhoneBookGuid())), std::string::npos) << sent[1];
    EXPECT_NE(sent[1].find(win::Utf16ToUtf8(cid->GetPhoneBookGuid())), std::string::npos) << sent[1];
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "0\n");
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Loops, PhoneBookRemoval, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace velmo_dlg_phone_book_peers_test
