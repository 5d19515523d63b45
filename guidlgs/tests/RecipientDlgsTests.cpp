#include "guidlgs/RecipientDlgs.h"

#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "guidlgs/tests/ScriptedOutlook.h"
#include "rosterui/DialerPages.h"
#include "rosterui/PhoneBookMngmntDlg.h"

#include <gtest/gtest.h>

namespace {

// The windows' stand-in: answers as told and changes the data as a user would.
struct ScriptedRecipients : IRecipientDlgsHost {
    int answer = win::ui::IDOK;
    int RunAddMobile(CAddMobileDlg& dlg) override
    {
        if (answer == win::ui::IDOK)
            dlg.Entries().push_back(u"Carol;+15550100");
        return answer;
    }
    int RunAddEMail(CAddEMailDlg& dlg) override
    {
        seenSubject = dlg.m_strSubject;
        seenParent = dlg.GetParent();
        seenMode = dlg.GetMode();
        seenUsers = dlg.GetUsers() ? static_cast<int>(dlg.GetUsers()->GetCount()) : -1;
        if (answer == win::ui::IDOK)
            dlg.m_strLanguage = u"de";
        return answer;
    }
    std::u16string seenSubject;
    win::ui::Window* seenParent = nullptr;
    int seenMode = -1;
    int seenUsers = -2;
};

TEST(RecipientDlgs, RunThroughTheHostOrCancelWithoutOne)
{
    std::vector<std::u16string> entries{u"Bob;+15550199"};
    CAddMobileDlg mobile(nullptr, entries);
    EXPECT_EQ(mobile.DoModal(), win::ui::IDCANCEL);
    EXPECT_EQ(entries.size(), 1u);

    ScriptedRecipients host;
    SetRecipientDlgsHost(&host);
    EXPECT_EQ(mobile.DoModal(), win::ui::IDOK);
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"Bob;+15550199", u"Carol;+15550100"}));

    CAddEMailDlg email(nullptr, CObjPtr<CGUIUsers>(new CGUIUsers), 1);
    email.m_strSubject = u"A video message";
    EXPECT_EQ(email.DoModal(), win::ui::IDOK);
    EXPECT_EQ(host.seenSubject, u"A video message");
    EXPECT_EQ(email.m_strLanguage, u"de");
    EXPECT_EQ(email.GetMode(), 1);
    host.answer = win::ui::IDCANCEL;
    EXPECT_EQ(email.DoModal(), win::ui::IDCANCEL);
    SetRecipientDlgsHost(nullptr);
}

// The contact windows open the e-mail dialog through their own seam: once registered it is this
// dialog, with the parent, contacts and mode they gave; the phone book's import is the Outlook one.
TEST(RecipientDlgs, TheContactWindowsEMailDialogIsThisOneOnceRegistered)
{
    EXPECT_EQ(MakeAddEMailDialog(nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(MakeImportPhoneNumbersDialog(nullptr), nullptr);
    RegisterContactDialogs();
    ScriptedRecipients host;
    SetRecipientDlgsHost(&host);
    win::ui::Window parent;
    auto email = MakeAddEMailDialog(&parent, nullptr, 2);
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->DoModal(), win::ui::IDOK);
    EXPECT_EQ(host.seenParent, &parent);
    EXPECT_EQ(host.seenMode, 2);
    EXPECT_EQ(host.seenUsers, -1);

    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"alice", CObjPtr<CGUIUser>(new CGUIUser));
    host.answer = win::ui::IDCANCEL;
    EXPECT_EQ(MakeAddEMailDialog(&parent, users.Get(), 0)->DoModal(), win::ui::IDCANCEL);
    EXPECT_EQ(host.seenUsers, 1);
    EXPECT_EQ(host.seenMode, 0);
    EXPECT_NE(dynamic_cast<CImportPhoneNumbersDlg*>(MakeImportPhoneNumbersDialog(&parent).get()), nullptr);
    SetRecipientDlgsHost(nullptr);
    RegisterAddEMailDialogMaker({});
    RegisterImportPhoneNumbersDialogMaker({});
    RegisterOutlookCheck({});
}

// The phone book's Outlook check, once registered, makes the import's Outlook and reports how that went.
TEST(RecipientDlgs, ThePhoneBooksOutlookCheckMakesTheImportsOutlook)
{
    EXPECT_FALSE(HasOutlookCheck());
    RegisterContactDialogs();
    ASSERT_TRUE(HasOutlookCheck());
    outlook_test::Model outlook;
    const struct {
        const char* outlook;
        Outlook::ApplicationSource source;
        HRESULT result;
    } cases[] = {
        {"the program's own", {}, Outlook::kClassNotRegistered},
        {"there", outlook.Source(), S_OK},
        {"refusing", [] () -> std::shared_ptr<Outlook::Application> { throw Outlook::COutlookError(E_ACCESSDENIED); },
         E_ACCESSDENIED},
        {"giving nothing", [] { return std::shared_ptr<Outlook::Application>(); }, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outlook);
        Outlook::SetApplicationSource(c.source);
        EXPECT_EQ(CheckOutlook(), c.result);
    }
    Outlook::SetApplicationSource({});
    RegisterAddEMailDialogMaker({});
    RegisterImportPhoneNumbersDialogMaker({});
    RegisterOutlookCheck({});
}

} // namespace
