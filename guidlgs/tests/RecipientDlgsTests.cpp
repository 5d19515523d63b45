#include "guidlgs/RecipientDlgs.h"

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
        if (answer == win::ui::IDOK)
            dlg.m_strLanguage = u"de";
        return answer;
    }
    std::u16string seenSubject;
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

} // namespace
