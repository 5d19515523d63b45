// The Call Me link to a phone-book contact without an e-mail address, as the user reaches it: the
// contact list's send-Call-Me-link request (0x105C) on the main window shows the program's own dialog
// (its row of the module factories), against the stand-ins of the phone book and of the invitations (nginx's
// TLS in front, in a network namespace of the test's own) and the real extended-roster database: a
// malformed address is refused, the address typed is stored as the entry's e-mail and the link goes
// to it in a request of its own, once; a failed request stops the sending before the next contact.
#include "app/ModuleWindows.h"
#include "app/tests/PhoneBookRemovalEnv.h"
#include "guidlgs/SendLinkPhoneUserDlg.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

namespace call_me_link_dialog_peers_test {

namespace {

using phone_book_removal_test::PhoneBookRemoval;

class CallMeLinkDialog : public PhoneBookRemoval {
protected:
    void SetUp() override
    {
        PhoneBookRemoval::SetUp();
        i18n::MsgCatalog::SetLanguage(u"en_US");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        saved = CurrentModuleFactories();
        moreRows = {SOAPUtils::FindSoapMethod("Common::CInput_Invitations")};
        record = service.Path() + "/calls.jsonl";
    }
    void TearDown() override
    {
        poll.stop();
        if (host && host->MainDlg())
            host->MainDlg()->DestroyWindow();
        CurrentModuleFactories() = saved;
        PhoneBookRemoval::TearDown();
    }
    // Answers each Call Me link dialog that comes up with the next of `typed` (empty: Cancel).
    void AnswerDialogs(std::vector<std::u16string> typed)
    {
        answers = std::move(typed);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dlg = dynamic_cast<CSendLinkPhoneUserDlg*>(w);
                if (!dlg || !dlg->IsModalRunning() || dlg->IsWaitingForReply() || handled.count(dlg))
                    continue;
                handled.insert(dlg);
                // The next contact's dialog may stand at the address this one leaves.
                QObject::connect(dlg, &QObject::destroyed, &poll, [this, w] { handled.erase(w); });
                const std::u16string text = shown < answers.size() ? answers[shown] : u"";
                ++shown;
                if (text.empty()) {
                    QTest::mouseClick(&dlg->GetCancelButton(), Qt::LeftButton);
                    continue;
                }
                if (dlg->GetEdit().GetWindowText().empty()) {
                    EXPECT_FALSE(dlg->GetSaveSendButton().isEnabled()) << "nothing typed yet";
                }
                dlg->GetEdit().SetWindowText(text);
                EXPECT_TRUE(dlg->GetSaveSendButton().isEnabled());
                QTest::mouseClick(&dlg->GetSaveSendButton(), Qt::LeftButton);
            }
        });
        poll.start(5);
    }
    void Post(CGUIUsers* list)
    {
        list->AddRefObj();
        ASSERT_TRUE(host->MainDlg()->PostMessage(kMainDlgMsgSendCallMeLink, reinterpret_cast<WPARAM>(list), 0));
    }
    // The mail elements of each invitation request the stand-in received.
    std::vector<std::string> Invitations() const
    {
        std::vector<std::string> out;
        for (const auto& [method, p1] : soap_tests::RecordedCalls(record))
            if (method == "WM004")
                out.push_back(p1);
        return out;
    }
    // The shell waits out the store's own writes rather than failing on their lock.
    std::string Emails()
    {
        return Sql(".timeout 10000\nSELECT phone_book_data FROM Phone_Book_Details WHERE phone_book_data_type_id = 3;");
    }
    // The phone book's own entry of `name`, as the contact list holds it: it carries the id the
    // service gave, which the object handed to the insert never receives.
    static CObjPtr<CGUIUser> Stored(CGUIUsers& entries, const std::u16string& name)
    {
        for (size_t i = 0; i < entries.GetCount(); ++i)
            if (entries.GetAt(i)->GetDisplayName() == name)
                return entries.GetAt(i);
        ADD_FAILURE() << "no entry " << win::Utf16ToUtf8(name);
        return {};
    }

    // A third entry (dan) stored through the service beside the two, and the phone book's own entries
    // read again into `entries`.
    void StoreThirdEntry(CObjPtr<CGUIUsers>& entries)
    {
        CObjPtr<CGUIUser> dan = phone_book_removal_test::Entry(u"Dan Phone", u"333");
        CObjPtr<CGUIUsers> added(new CGUIUsers);
        added->SetAt(dan->GetPhoneBookGuid(), dan);
        const size_t inserts = rec.inserts.size();
        mgr->PhoneBookInsert(added.Get(), false, false, false);
        ASSERT_TRUE(Run([&] { return rec.inserts.size() > inserts; }));
        ASSERT_NO_FATAL_FAILURE(ReadEntries(entries));
        ASSERT_EQ(entries->GetCount(), 3u);
    }
    // The walk over the three stored entries, each dialog answered with the next of `typed`: how many
    // dialogs came and which addresses were sent, in order.
    void WalkThree(const std::vector<std::u16string>& typed, size_t dialogs, const std::vector<std::string>& mailed)
    {
        CObjPtr<CGUIUsers> entries;
        ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
        ASSERT_NO_FATAL_FAILURE(StoreThirdEntry(entries));
        AnswerDialogs(typed);
        Post(entries.Get());
        ASSERT_TRUE(Run([&] { return MailedAddresses().size() == mailed.size() && shown == dialogs; }))
            << shown << " dialogs, " << MailedAddresses().size() << " sent";
        Run([] { return false; }, 300);
        EXPECT_EQ(shown, dialogs);
        EXPECT_EQ(MailedAddresses(), mailed);
    }
    // The addresses the invitation requests carried, one per mail element, in the order received.
    std::vector<std::string> MailedAddresses() const
    {
        std::vector<std::string> out;
        for (const std::string& invite : Invitations())
            for (size_t at = invite.find("<mail add='"); at != std::string::npos; at = invite.find("<mail add='", at + 1)) {
                const size_t from = at + 11;
                out.push_back(invite.substr(from, invite.find('\'', from) - from));
            }
        return out;
    }

    ModuleFactories saved;
    QTimer poll;
    std::vector<std::u16string> answers;
    size_t shown = 0;
    std::set<QWidget*> handled;
};

} // namespace

// The contact list hands the dialog the phone book's own entry; its stored e-mail row is the one the
// service's update confirmed.
TEST_P(CallMeLinkDialog, TheTypedAddressIsStoredAndTheLinkSentThereOnce)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUsers> entries;
    ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
    AnswerDialogs({u"not-an-address", u"ann@mail.example"});
    // The first answer is refused with the format box; the dialog stays and takes the second.
    boxes.answer = IDOK;
    QObject::connect(&poll, &QTimer::timeout, [this] {
        if (boxes.texts.size() == 1 && shown == 1)
            handled.clear();
    });
    const CObjPtr<CGUIUser> stored = Stored(*entries, u"Ann Phone");
    ASSERT_TRUE(stored);
    CObjPtr<CGUIUsers> one(new CGUIUsers);
    one->SetAt(stored->GetUserName(), stored);
    Post(one.Get());
    ASSERT_TRUE(Run([&] { return Invitations().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(Drain());
    ASSERT_TRUE(Run([&] { return Emails() == "ann@mail.example\n"; })) << Emails();
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"The e-mail address is not in a standard format."});
    const std::string invite = Invitations()[0];
    EXPECT_NE(invite.find("type='2'"), std::string::npos) << invite;
    EXPECT_NE(invite.find("subj='Me Myself wants you to call on Velmo.'"), std::string::npos) << invite;
    EXPECT_NE(invite.find("<mail add='ann@mail.example' owner_email='' type='-1'>"), std::string::npos) << invite;
    Run([] { return false; }, 200);
    EXPECT_EQ(Invitations().size(), 1u) << "the walk sends nothing more: the dialog sent the link";
}

TEST_P(CallMeLinkDialog, AFailedRequestStopsBeforeTheNextContactAndTheAddressStays)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUsers> entries;
    ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
    service.WriteFile("calls.jsonl.fail", "");
    AnswerDialogs({u"ann@mail.example", u"cid@mail.example"});
    CObjPtr<CGUIUsers> both(new CGUIUsers);
    both->SetAt(ann->GetUserName(), ann);
    both->SetAt(cid->GetUserName(), cid);
    Post(both.Get());
    ASSERT_TRUE(Run([&] { return Invitations().size() == 1; }));
    Run([] { return false; }, 300);
    EXPECT_EQ(shown, 1u) << "no dialog for the second contact";
    EXPECT_EQ(Invitations().size(), 1u);
}

// Three phone-book contacts without an address: a dialog for each in turn and, with all three saved,
// each address in a request of its own, once.
TEST_P(CallMeLinkDialog, ThreeContactsAskInTurnAndEachAddressIsSentOnce)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    WalkThree({u"one@mail.example", u"two@mail.example", u"three@mail.example"}, 3,
              {"one@mail.example", "two@mail.example", "three@mail.example"});
}

// Cancelling the second of three stops before the third; only the first was sent.
TEST_P(CallMeLinkDialog, CancellingTheSecondOfThreeStopsBeforeTheThird)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    WalkThree({u"one@mail.example", u""}, 2, {"one@mail.example"});
}

// A contact that already has an e-mail entry gets the typed address in place of the old one: one
// e-mail row in the store, with the new text.
TEST_P(CallMeLinkDialog, AnAddressTypedForAContactWithOneReplacesIt)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUsers> entries;
    ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
    const CObjPtr<CGUIUser> stored = Stored(*entries, u"Ann Phone");
    ASSERT_TRUE(stored);
    for (const char16_t* address : {u"ann@old.example", u"ann@new.example"}) {
        SCOPED_TRACE(win::Utf16ToUtf8(address));
        CObjPtr<CGUIUser::CUserExtraData> mail = stored->GetExtraData(PHONE_OTHER);
        if (!mail) {
            mail = new CGUIUser::CUserExtraData;
            mail->m_nType = PHONE_OTHER;
            stored->m_ExtraData.Add(mail);
        }
        mail->m_sNumber = u"ann@before.example";
        handled.clear();
        poll.stop();
        poll.disconnect();
        shown = 0;
        AnswerDialogs({address});
        CSendLinkPhoneUserDlg dlg(host->MainDlg(), stored.Get());
        EXPECT_EQ(dlg.DoModal(), win::ui::IDOK);
        ASSERT_NO_FATAL_FAILURE(Drain());
        const std::string expected = win::Utf16ToUtf8(address) + "\n";
        ASSERT_TRUE(Run([&] { return Emails() == expected; })) << Emails();
        // The phone book's answer has come and its result reached the GUI before the next round.
        ASSERT_TRUE(Run([&] { return mgr->GetPendingRequestCount() == 0; }));
        ASSERT_NO_FATAL_FAILURE(Drain());
    }
}

INSTANTIATE_TEST_SUITE_P(Qt, CallMeLinkDialog, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace call_me_link_dialog_peers_test
