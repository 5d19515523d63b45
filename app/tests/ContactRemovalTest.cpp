// The remove command on a selection that mixes an account contact and phone-book entries, against the
// phone-book service's stand-in and the real extended-roster database: after Yes to the phone-book
// question the entries are deleted there and in the database and only the account contact reaches the
// remove confirmation; a contact in the call stops the walk, and after Yes for the entry before it
// the in-call refusal shows instead of the confirmation.
#include "app/tests/PhoneBookRemovalEnv.h"
#include "guiutils/tests/MarkupProbes.h"

#include "vcall/VideoCallMgr.h"

namespace contact_removal_test {

namespace {

class RemoveCommand : public phone_book_removal_test::PhoneBookRemoval {
protected:
    // The two stored entries (ann's first) with bob between them, as the command's target users.
    void Select(bool bobInCall)
    {
        CObjPtr<CGUIUsers> entries;
        ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
        dlg = host->MainDlg();
        int created = 0;
        bob = GetOrCreateUser(u"bob@velmo.com", created, true);
        bob->SetSubscriptionFlags(3);
        if (bobInCall)
            dlg->CallMgr().AddRegularCallUser(bob->GetJid(), 0)->pUser = bob;
        CObjPtr<CGUIUser> first = entries->GetAt(0), second = entries->GetAt(1);
        if (first->GetDisplayName() != u"Ann Phone")
            std::swap(first, second);
        CObjPtr<CGUIUsers> targets(new CGUIUsers);
        for (const CObjPtr<CGUIUser>& c : {first, bob, second})
            targets->SetAt(c->GetUserName(), c);
        dlg->SetTargetUsers(11, targets.Get());
    }

    CVelmoDlg* dlg = nullptr;
    CObjPtr<CGUIUser> bob;
};

} // namespace

// One Yes deletes both entries in one request (the database keeps none) and the remove confirmation
// that follows names bob alone.
TEST_P(RemoveCommand, YesDeletesTheEntriesAndConfirmsTheAccountContactAlone)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Select(false));
    boxes.answer = IDYES;
    dlg->SendMessage(WM_COMMAND, 209, 0);
    EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{
                               u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?",
                               u"Are you sure you want to remove bob from your contact list?"}));
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1; })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ContactsIn(sent[1]), 2u) << sent[1];
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "0\n");
    dlg->DestroyWindow();
}

// bob in the call: the question names ann alone, Yes deletes her entry only, and the in-call refusal
// follows; cid's entry after bob stays in the database.
TEST_P(RemoveCommand, TheInCallRefusalFollowsYesAndTheLaterEntryStays)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Select(true));
    boxes.answer = IDYES;
    dlg->SendMessage(WM_COMMAND, 209, 0);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(markup_probes::ShownText(boxes.texts[0]).text,
              u"Are you sure you want to remove\nAnn Phone\nwith his/her number/s from your phone book?");
    EXPECT_EQ(boxes.texts[1], u"You cannot remove a user that is participating in the video conversation.");
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1; })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ContactsIn(sent[1]), 1u) << sent[1];
    EXPECT_EQ(sent[1].find(win::Utf16ToUtf8(cid->GetPhoneBookGuid())), std::string::npos) << sent[1];
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "1\n");
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Loops, RemoveCommand, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace contact_removal_test
