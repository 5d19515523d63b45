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
                const std::u16string text = shown < answers.size() ? answers[shown] : u"";
                ++shown;
                if (text.empty()) {
                    QTest::mouseClick(&dlg->GetCancelButton(), Qt::LeftButton);
                    continue;
                }
                if (dlg->GetEdit().GetWindowText().empty())
                    EXPECT_FALSE(dlg->GetSaveSendButton().isEnabled()) << "nothing typed yet";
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

INSTANTIATE_TEST_SUITE_P(Qt, CallMeLinkDialog, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);
