// The e-mail invitation page as a real offscreen window: its filling, language box and states; the
// check of the typed addresses (message boxes answered by the test) and the one invitations request
// they make, as the SOAP stand-in records it (nginx's TLS in front, in a network namespace of the
// test's own), with statistic 79 counting what was sent.
#include "AddInviteDlgs/InviteFriendsDlg.h"

#include "AddInviteDlgs/AddMessageBoxDlg.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

constexpr char16_t kLink[] = u"https://velmo.example/callme/me";

class InviteHost : public velmo_test::ScopedMainDlgHost {
public:
    std::u16string CallMeLink() override { return kLink; }
};

struct InviteStatistics : IStatisticsTarget {
    std::vector<std::string> set;
    void Set(DWORD id, DWORD value) override { set.push_back(std::to_string(id) + "/" + std::to_string(value)); }
    void SetText(DWORD, const std::u16string&) override {}
};

class InvitePage : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        InviteMessageTable& texts = CGlobalParams::GetInstance()->m_InviteTexts;
        saved = texts;
        texts.m_mapLanguageToIndex = {{u"en", 0}, {u"de", 0}};
        texts.m_sTexts[InviteMessageTable::kMail][0] = u"Join me on Velmo";
        i18n::MsgCatalog::SetLanguage(u"de_DE");
        QObject::connect(&boxPoll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CAddMessageBoxDlg*>(w))
                    if (box->IsModalRunning()) {
                        boxes.push_back(N(box->GetMessage()));
                        box->EndDialog(IDOK);
                    }
        });
        boxPoll.start(1);
    }
    void TearDown() override
    {
        boxPoll.stop();
        i18n::MsgCatalog::SetLanguage(u"en_US");
        CGlobalParams::GetInstance()->m_InviteTexts = saved;
        SetStatisticsTarget(0, nullptr);
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void Create(CInviteFriendsDlg& page)
    {
        page.resize(380, 420);
        ASSERT_TRUE(page.CreateModeless());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common::CInput_Invitations")};
        ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // The recorded requests, each as its "invite" element with the quotes unescaped.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            const std::string unescaped = std::regex_replace(line, std::regex("\\\\\""), "\"");
            std::regex_search(unescaped, m, std::regex("<invite .*</invite>"));
            out.push_back(m[0].str());
        }
        return out;
    }
    static std::vector<std::string> Mails(const std::string& invite)
    {
        std::vector<std::string> out;
        const std::regex mail("<mail add='([^']*)'");
        for (std::sregex_iterator it(invite.begin(), invite.end(), mail), end; it != end; ++it)
            out.push_back((*it)[1].str());
        return out;
    }

    InviteHost host;
    InviteStatistics stats;
    InviteMessageTable saved;
    QTimer boxPoll;
    std::vector<std::string> boxes;
    testsupport::TempFolder service{"velmo-invite-page-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// Which addresses the invitation accepts: the user part may hold dots, "+" and "-" between its pieces,
// the domain needs a dot after the at sign; the whole token must match.
TEST(InviteAddresses, TheWholeAddressMustMatch)
{
    const struct {
        const char16_t* address;
        bool valid;
    } cases[] = {
        {u"f.l+t@a.b.c", true},  {u"a_b-c@x-y.org", true}, {u"x@y", false},        {u"a..b@x.org", false},
        {u".a@x.org", false},    {u"a@x.org.", false},     {u"a@x.org b", false},  {u"a@@x.org", false},
        {u"\u00e4@x.org", false}, {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidInviteAddress(c.address), c.valid) << N(c.address);
}

// The page as it opens: the mail invitation text and the Call Me link, the language of the user
// interface chosen, "Send" and both edits; the language box answers the chosen locale code.
TEST_P(InvitePage, TheEmptyPageOffersTheInvitationInTheCurrentLanguage)
{
    CInviteFriendsDlg page(nullptr);
    Create(page);
    EXPECT_EQ(page.GetState(), CInviteFriendsDlg::STATE_INPUT);
    EXPECT_EQ(N(page.GetTextEdit().GetWindowText()), "Join me on Velmo\r\n" + N(kLink));
    EXPECT_EQ(N(page.GetAddressEdit().GetWindowText()), "");
    EXPECT_EQ(page.GetAddressEdit().GetLimitText(), 500u);
    EXPECT_EQ(page.GetTextEdit().GetLimitText(), 500u);
    EXPECT_EQ(N(page.GetSelectedLanguage()), "de_DE");
    EXPECT_EQ(page.GetLanguageBox().GetCount(), 10);
    page.GetLanguageBox().SetCurSel(5);
    EXPECT_EQ(N(page.GetSelectedLanguage()), "he_IL");
    page.GetLanguageBox().SetCurSel(-1);
    EXPECT_EQ(N(page.GetSelectedLanguage()), "");
    EXPECT_TRUE(page.GetSendBtn().isVisible());
    EXPECT_FALSE(page.GetDoneBtn().isVisible());
    EXPECT_FALSE(page.GetSpinner().isVisible());
    EXPECT_EQ(page.GetAddressEdit().geometry(), QRect(11, 90, 358, 22));
    EXPECT_EQ(page.GetTextEdit().geometry(), QRect(11, 210, 358, 142));
    EXPECT_EQ(page.GetLanguageBox().pos(), QPoint(11 + 358 - 84, 170));
    EXPECT_EQ(page.GetSendBtn().pos(), QPoint(380 - 102, 366));
    // Enter and Escape leave the page as it is.
    QTest::keyClick(&page, Qt::Key_Escape);
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_TRUE(page.isVisible());
}

// The typed field, one case a row: what the message box says, or the "mail" entries sent in one
// request (in the field's order, a repeated address at its last place) and statistic 79's count.
// After each sending the page shows "sent"; "Done" brings it back empty.
TEST_P(InvitePage, TheFieldSendsEachDistinctValidAddressOnce)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    CInviteFriendsDlg page(nullptr);
    Create(page);
    const struct {
        std::u16string field;
        std::string box;
        std::vector<std::string> mails;
    } cases[] = {
        {u"a@x.org", "", {"a@x.org"}},
        {u"a@x.org;", "The email address is empty.", {}},
        {u"", "The email address is empty.", {}},
        {u"a@x.org,, b@y.org", "", {"a@x.org", "b@y.org"}},
        {u"b@y.org; a@x.org;b@y.org", "", {"a@x.org", "b@y.org"}},
        {u"A@x.org a@x.org", "", {"A@x.org", "a@x.org"}},
        {u"ann@x.org;n@x.org", "", {"ann@x.org", "n@x.org"}},
        {u"nobody", "The email address is not valid.", {}},
        {u"a@x.org;nobody", "Some of the email addresses are not valid.", {}},
        {u"f.l+t@a.b.c", "", {"f.l+t@a.b.c"}},
        {u"f.l+t@a.b.c ", "The email address is empty.", {}},
        {u"x@y", "The email address is not valid.", {}},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.field));
        boxes.clear();
        stats.set.clear();
        page.GetAddressEdit().SetWindowText(c.field);
        page.SendMessage(WM_COMMAND, CInviteFriendsDlg::IDC_INVITE_SEND, 0);
        if (!c.box.empty()) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.box});
            EXPECT_EQ(page.GetState(), CInviteFriendsDlg::STATE_INPUT);
            EXPECT_TRUE(stats.set.empty());
            continue;
        }
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(stats.set, std::vector<std::string>{"79/" + std::to_string(c.mails.size())});
        EXPECT_EQ(page.GetState(), CInviteFriendsDlg::STATE_SENDING);
        EXPECT_TRUE(page.GetSpinner().isVisible() && page.GetSpinner().m_bRunning);
        EXPECT_FALSE(page.GetSendBtn().isVisible() || page.GetDoneBtn().isVisible() || page.GetLanguageBox().isVisible());
        EXPECT_TRUE(page.GetAddressEdit().isVisible() && page.GetTextEdit().isVisible());
        ++sent;
        ASSERT_TRUE(Run([&] { return page.GetState() == CInviteFriendsDlg::STATE_SENT; }))
            << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
        ASSERT_EQ(Calls().size(), sent);
        EXPECT_EQ(Mails(Calls().back()), c.mails);
        EXPECT_TRUE(page.GetDoneBtn().isVisible());
        EXPECT_FALSE(page.GetAddressEdit().isVisible() || page.GetSpinner().isVisible() || page.GetSendBtn().isVisible());
        page.SendMessage(WM_COMMAND, CInviteFriendsDlg::IDC_INVITE_DONE, 0);
        EXPECT_EQ(page.GetState(), CInviteFriendsDlg::STATE_INPUT);
        EXPECT_EQ(N(page.GetAddressEdit().GetWindowText()), "");
    }
    EXPECT_EQ(Calls().size(), sent) << "nothing sent for a refused field";
    // The request as a whole: the user's name, the text with the link replaced, the chosen language.
    EXPECT_EQ(Calls().front(), "<invite dn='Me Myself' txt='Join me on Velmo&#xD;&#xA; ' lang='de_DE'><mail add='a@x.org'>"
                               "</mail></invite>");

    // A failed request shows "sent" all the same.
    service.WriteFile("record.jsonl.fail", "");
    page.GetTextEdit().SetWindowText(u"Come & see <us>");
    page.GetAddressEdit().SetWindowText(u"c@z.org");
    page.SendMessage(WM_COMMAND, CInviteFriendsDlg::IDC_INVITE_SEND, 0);
    ASSERT_TRUE(Run([&] { return page.GetState() == CInviteFriendsDlg::STATE_SENT; }));
    EXPECT_EQ(Calls().back(), "<invite dn='Me Myself' txt='Come &amp; see &lt;us&gt;' lang='de_DE'><mail add='c@z.org'>"
                              "</mail></invite>");
}

INSTANTIATE_TEST_SUITE_P(Qt, InvitePage, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
