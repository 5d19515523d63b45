// The e-mail recipients dialog on the offscreen platform with the scripted main-window host (invite
// limit 3) and the message boxes answered by the test: typed addresses cut into tokens, refused as
// malformed or repeated, the limit, the subject and language presets, and what OK hands back; in Call
// Me link mode the one invitations request as the SOAP stand-in records it (nginx's TLS in front, in a
// network namespace of the test's own), a failed one leaving the dialog open for a second Send.
#include "guidlgs/AddEMailDlg.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"
#include "guidlgs/tests/ModalTestSupport.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <regex>

namespace add_e_mail_dlg_tests {

namespace {

using dialog_tests::Press;

constexpr int kStillOpen = -7, kTimedOut = -8;
constexpr char16_t kBadFormat[] = u"The e-mail is not in a standard format.";
constexpr char16_t kDuplicate[] = u"The e-mail address you entered already exists.";
constexpr char16_t kSendFailed[] = u"Failed to send your Call Me link. Please try again later.";

using velmo_test::N;

class Host : public velmo_test::ScopedMainDlgHost {
public:
    int inviteMax = 3;
    int GetInviteMax() override { return inviteMax; }
};

struct Statistics : IStatisticsTarget {
    std::vector<std::string> set;
    void Set(DWORD id, DWORD value) override { set.push_back(std::to_string(id) + "/" + std::to_string(value)); }
    void SetText(DWORD, const std::u16string&) override {}
};

// Runs the dialog modally with `act` on it, ending it afterwards unless `act` or the dialog did; a
// dialog still open after the wait limit ends with kTimedOut.
int RunModal(CAddEMailDlg& dlg, const std::function<void(CAddEMailDlg&)>& act, bool endAfter = true)
{
    QTimer::singleShot(0, &dlg, [&] {
        act(dlg);
        // A dialog that ended is gone when this runs, and the timer with it.
        if (endAfter)
            QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(kStillOpen); });
    });
    QTimer::singleShot(static_cast<int>(testsupport::kWaitLimitMs), &dlg, [&] {
        if (dlg.IsModalRunning())
            dlg.EndDialog(kTimedOut);
    });
    return dlg.DoModal();
}

CObjPtr<CGUIUser> EMailContact(const std::u16string& address, const std::u16string& name,
                               const std::u16string& owner = {}, int origin = -1)
{
    CObjPtr<CGUIUser> contact(new CGUIUser);
    contact->SetJid(u"EMAIL:" + address);
    contact->SetDisplayName(name);
    contact->m_sOwnerEmail = owner;
    contact->m_nRecipientType = origin;
    return contact;
}

class AddEMail : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        i18n::MsgCatalog::SetLanguage(u"en_US");
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    static std::vector<std::u16string> Names(CGUIUsers* users)
    {
        std::vector<std::u16string> out;
        for (const auto& [key, user] : users->Entries())
            out.push_back(key);
        return out;
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> out;
        for (const auto& b : boxes.boxes)
            out.push_back(b.text);
        return out;
    }

    win::ui::QtLoop qt;
    Host host;
    velmo_test::ScriptedDialogHost boxes;
};

} // namespace

// One typed input a row (each added after those before, in a new dialog): the recipients then, the
// strip's text and whether Add stays enabled.
TEST_F(AddEMail, TypedAddressesAreCutCheckedAndAddedOnce)
{
    const struct {
        std::vector<const char16_t*> typed;
        std::vector<std::u16string> keys;
        const char16_t* notice; // empty: the strip is hidden
        bool addEnabled;
        const char16_t* left; // the address box afterwards
    } cases[] = {
        {{u"a@x.org, bad; worse a@x.org"}, {u"a@x.org"}, kBadFormat, false, u""},
        {{u"a@x.org", u"A@x.org"}, {u"a@x.org"}, kDuplicate, false, u"A@x.org"},
        {{u"a@x.org;;b@y.org ,  c@z.org"}, {u"a@x.org", u"b@y.org", u"c@z.org"}, u"", false, u""},
        {{u"nobody"}, {}, kBadFormat, true, u"nobody"},
        {{u" ,; "}, {}, u"", true, u" ,; "},
        {{u"a@x.org", u"x@y"}, {u"a@x.org"}, kBadFormat, true, u"x@y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.typed.back()));
        CAddEMailDlg dlg(nullptr, CObjPtr<CGUIUsers>(), CAddEMailDlg::kModeRecipients);
        RunModal(dlg, [&](CAddEMailDlg& d) {
            for (const char16_t* typed : c.typed) {
                d.AddressEdit().SetWindowText(typed);
                Press(d.AddButton());
            }
            EXPECT_EQ(Names(d.GetUsers()), c.keys);
            EXPECT_EQ(d.List().GetItemCount(), static_cast<int>(c.keys.size()));
            EXPECT_EQ(d.NoticeText(), c.notice);
            EXPECT_EQ(d.AddButton().isEnabled(), c.addEnabled);
            EXPECT_EQ(d.AddressEdit().GetWindowText(), c.left);
            EXPECT_EQ(d.OkButton().isEnabled(), !c.keys.empty());
        });
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// A typed address becomes an e-mail contact stored in lower case and shown as typed; typing into the
// box hides the strip again; Enter in the box adds as the button does.
TEST_F(AddEMail, AnAddressBecomesALowerCaseContactShownAsTyped)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CAddEMailDlg dlg(nullptr, users, CAddEMailDlg::kModeRecipients);
    RunModal(dlg, [&](CAddEMailDlg& d) {
        d.AddressEdit().setFocus();
        d.AddressEdit().SetWindowText(u"Ann.Lee@Mail.Example");
        QTest::keyClick(d.AddressEdit().Editor(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(users->GetCount(), 1u);
        CObjPtr<CGUIUser> ann = users->Lookup(u"ann.lee@mail.example");
        ASSERT_TRUE(ann);
        EXPECT_EQ(ann->GetUserName(), u"ann.lee@mail.example");
        EXPECT_EQ(ann->GetDisplayName(), u"Ann.Lee@Mail.Example");
        EXPECT_TRUE(ann->IsEmailUser());
        EXPECT_EQ(ann->m_nRecipientType, -1);
        std::u16string name, second;
        d.List().RowValues(0, name, second);
        EXPECT_EQ(name, u"Ann.Lee@Mail.Example");
        EXPECT_EQ(second, u"ann.lee@mail.example");
        EXPECT_TRUE(d.isVisible()) << "Enter in the box ends nothing";

        d.AddressEdit().SetWindowText(u"ANN.LEE@mail.example");
        Press(d.AddButton());
        EXPECT_EQ(d.NoticeText(), kDuplicate);
        EXPECT_TRUE(d.AddressEdit().hasFocus());
        d.AddressEdit().SetWindowText(u"b");
        EXPECT_EQ(d.NoticeText(), u"");
        EXPECT_TRUE(d.AddButton().isEnabled());
        d.AddressEdit().SetWindowText(u"");
        EXPECT_FALSE(d.AddButton().isEnabled());
    });
}

// The invitation limit: as many rows as the limit pass, one more brings the "Invite" box with the
// limit and leaves the dialog open with OK disabled until the recipients change.
TEST_F(AddEMail, MoreRecipientsThanTheLimitAreRefusedWithTheLimitBox)
{
    for (const int rows : {3, 4}) {
        SCOPED_TRACE(rows);
        boxes.boxes.clear();
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        CAddEMailDlg dlg(nullptr, users, CAddEMailDlg::kModeRecipients);
        const int result = RunModal(dlg, [&](CAddEMailDlg& d) {
            for (int i = 0; i < rows; ++i) {
                d.AddressEdit().SetWindowText(u"r" + win::Utf8ToUtf16(std::to_string(i)) + u"@x.org");
                Press(d.AddButton());
            }
            Press(d.OkButton());
            if (rows == 3)
                return;
            EXPECT_FALSE(d.OkButton().isEnabled());
            d.List().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
            Press(d.RemoveButton());
            EXPECT_TRUE(d.OkButton().isEnabled()) << "the recipients changed";
        });
        if (rows == 3) {
            EXPECT_EQ(result, win::ui::IDOK);
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        EXPECT_EQ(result, kStillOpen);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, u"Invite");
        EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
        EXPECT_EQ(boxes.boxes[0].text,
                  u"You cannot invite more than 3 contacts at a time.\nPlease remove some of the selected contacts.");
    }
}

// Recipients mode: the caller's contacts listed in its order; Ctrl+A and Delete remove them all and OK
// still ends with IDOK, handing back the same, now empty, collection with the subject and language.
TEST_F(AddEMail, RecipientsModeMayEndWithNoRecipients)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"zed@x.org", EMailContact(u"zed@x.org", u"Zed"));
    users->SetAt(u"amy@x.org", EMailContact(u"amy@x.org", u"Amy"));
    CAddEMailDlg dlg(nullptr, users, CAddEMailDlg::kModeRecipients);
    dlg.m_strSubject = u"Our trip";
    dlg.m_strLanguage = u"fr_FR";
    EXPECT_EQ(RunModal(dlg,
                       [&](CAddEMailDlg& d) {
                           ASSERT_EQ(d.List().GetItemCount(), 2);
                           EXPECT_EQ(d.List().ContactAt(0)->GetUserName(), u"zed@x.org");
                           EXPECT_EQ(d.List().ContactAt(1)->GetUserName(), u"amy@x.org");
                           EXPECT_FALSE(d.OkButton().isEnabled());
                           EXPECT_FALSE(d.TextEdit().isVisible());
                           d.List().setFocus();
                           QTest::keyClick(&d.List(), Qt::Key_A, Qt::ControlModifier);
                           QApplication::processEvents();
                           QTest::keyClick(&d.List(), Qt::Key_Delete);
                           QApplication::processEvents();
                           EXPECT_EQ(d.List().GetItemCount(), 0);
                           EXPECT_TRUE(d.OkButton().isEnabled());
                           d.SubjectEdit().SetWindowText(u"Our trip, again");
                           d.LanguageBox().SetCurSel(4);
                           Press(d.OkButton());
                       }),
              win::ui::IDOK);
    EXPECT_EQ(dlg.GetUsers(), users.Get());
    EXPECT_EQ(users->GetCount(), 0u);
    EXPECT_EQ(dlg.m_strSubject, u"Our trip, again");
    EXPECT_EQ(dlg.m_strLanguage, u"de_DE");
}

// The presets, one case a row: the subject box shows a given subject, else the mode's default with
// the user's name; the language row is the one whose code matches exactly, none for a code that no
// row has, and the language then stays as preset.
TEST_F(AddEMail, PresetsFillTheSubjectAndChooseTheLanguageRow)
{
    const struct {
        int mode;
        const char16_t* subject;
        const char16_t* language;
        const char16_t* shownSubject;
        int row;
        const char16_t* chosen;
    } cases[] = {
        {1, u"", u"de_DE", u"Me Myself sent you an Velmo video message.", 4, u"de_DE"},
        {2, u"", u"it_IT", u"Me Myself's waiting for your call.", 6, u"it_IT"},
        {1, u"Hello", u"xx_XX", u"Hello", -1, u"xx_XX"},
        {1, u"Hello", u"de_de", u"Hello", -1, u"de_de"},
        {2, u"Hi", u"", u"Hi", 0, u"en_US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.shownSubject) + " " + N(c.language));
        CAddEMailDlg dlg(nullptr, CObjPtr<CGUIUsers>(), c.mode);
        dlg.m_strSubject = c.subject;
        dlg.m_strLanguage = c.language;
        RunModal(dlg, [&](CAddEMailDlg& d) {
            EXPECT_EQ(d.SubjectEdit().GetWindowText(), c.shownSubject);
            EXPECT_EQ(d.LanguageBox().GetCount(), 10);
            EXPECT_EQ(d.LanguageBox().GetCurSel(), c.row);
            EXPECT_EQ(d.GetSelectedLanguage(), c.chosen);
            EXPECT_EQ(d.GetWindowText(), c.mode == 1 ? u"Add recipients" : u"Send Call Me link");
            EXPECT_EQ(d.OkButton().GetWindowText(), c.mode == 1 ? u"OK" : u"Send");
            EXPECT_EQ(d.GetHelpTopic(), c.mode == 1 ? 58 : 76);
            EXPECT_EQ(d.TextEdit().isVisible(), c.mode == 2);
            EXPECT_EQ(d.height(), (c.mode == 1 ? 507 : 531) + 36);
            EXPECT_EQ(d.width(), 457);
            d.AddressEdit().SetWindowText(u"a@x.org");
            Press(d.AddButton());
            if (c.mode == 1)
                Press(d.OkButton());
        });
        if (c.mode == 1) {
            EXPECT_EQ(dlg.m_strLanguage, c.chosen);
        }
    }
}

// Without a sent invitation every way out is IDCANCEL; a language change keeps what the user wrote
// into the subject box.
TEST_F(AddEMail, EndingWithoutASentInvitationCancelsAndALanguageChangeKeepsTheSubject)
{
    const std::function<void(CAddEMailDlg&)> ways[] = {
        [](CAddEMailDlg& d) { d.SendMessage(WM_CLOSE, 0, 0); },
        [](CAddEMailDlg& d) { Press(d.CancelButton()); },
        [](CAddEMailDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    for (const auto& way : ways) {
        CAddEMailDlg dlg(nullptr, CObjPtr<CGUIUsers>(), CAddEMailDlg::kModeCallMeLink);
        EXPECT_EQ(RunModal(dlg,
                           [&](CAddEMailDlg& d) {
                               d.SubjectEdit().SetWindowText(u"Mine");
                               d.OnLangChanged();
                               EXPECT_EQ(d.SubjectEdit().GetWindowText(), u"Mine");
                               way(d);
                           }),
                  win::ui::IDCANCEL);
        EXPECT_FALSE(dlg.WasSent());
    }
}

namespace {

class AddEMailService : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        i18n::MsgCatalog::SetLanguage(u"en_US");
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        SetStatisticsTarget(0, nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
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
        if (!std::filesystem::exists(record))
            return out;
        for (const auto& [method, p1] : soap_tests::RecordedCalls(record)) {
            std::smatch m;
            std::regex_search(p1, m, std::regex("<invite .*</invite>"));
            out.push_back(m[0].str());
        }
        return out;
    }

    Host host;
    velmo_test::ScriptedDialogHost boxes;
    Statistics stats;
    testsupport::TempFolder service{"velmo-add-email-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// Call Me link mode: Send makes one request with the kind, the user's name, the version, subject,
// text and language, and one mail entry per recipient in the list's order with its owner address and
// origin; a failed request shows notice 3 and enables Send again; the second one is answered and
// ends the dialog with IDOK, with statistic 255 per recipient sent to and 79 with the count.
TEST_P(AddEMailService, TheCallMeLinkGoesToEveryRecipientInOneRequest)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    service.WriteFile("record.jsonl.fail", "");
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"cid@mail.example", EMailContact(u"cid@mail.example", u"Cid", u"owner@velmo.example", 4));
    CAddEMailDlg dlg(nullptr, users, CAddEMailDlg::kModeCallMeLink);
    dlg.m_strLanguage = u"fr_FR";
    QTimer poll;
    bool failedSeen = false;
    const int result = RunModal(
        dlg,
        [&](CAddEMailDlg& d) {
            d.AddressEdit().SetWindowText(u"Ann@Mail.Example");
            Press(d.AddButton());
            d.TextEdit().SetWindowText(u"Call me & see <you>");
            d.SubjectEdit().SetWindowText(u"Ring me");
            Press(d.OkButton());
            EXPECT_FALSE(d.OkButton().isEnabled()) << "waiting for the answer";
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (failedSeen || d.NoticeText().empty())
                    return;
                failedSeen = true;
                EXPECT_EQ(d.NoticeText(), kSendFailed);
                EXPECT_TRUE(d.OkButton().isEnabled());
                EXPECT_TRUE(d.IsModalRunning());
                std::filesystem::remove(record + ".fail");
                Press(d.OkButton());
            });
            poll.start(5);
        },
        false);
    poll.stop();
    EXPECT_TRUE(failedSeen);
    EXPECT_EQ(result, win::ui::IDOK) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_TRUE(dlg.WasSent());
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], calls[1]) << "the second Send asks the same";
    const std::string& invite = calls[1];
    const std::regex head("<invite type='2' dn='Me Myself' subj='Ring me' txt='Call me &amp; see &lt;you&gt;' "
                          "lang='fr_FR' ver='[^']+'>");
    EXPECT_TRUE(std::regex_search(invite, head)) << invite;
    EXPECT_NE(invite.find("<mail add='cid@mail.example' owner_email='owner@velmo.example' type='4'></mail>"
                          "<mail add='ann@mail.example' owner_email='' type='-1'></mail></invite>"),
              std::string::npos)
        << invite;
    EXPECT_EQ(stats.set, (std::vector<std::string>{"255/0", "255/0", "255/0", "255/0", "79/2"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Qt, AddEMailService, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace add_e_mail_dlg_tests
