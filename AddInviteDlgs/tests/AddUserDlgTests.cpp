// The add-a-contact dialog as a real offscreen window against an observer that answers the main
// window's questions: the two limits, the order of the events, the card request on opening, a rename;
// the invitation request through the SOAP stand-in (nginx's TLS in front, in a network namespace of
// the test's own), answered or failed, and the usage metric at the analytics stand-in.
#include "AddInviteDlgs/AddUserDlg.h"

#include "guiutils/AddFriendEvents.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

// The main window's part: answers the questions and records everything else, one line an event.
struct MainWindow : CObserver {
    LONG users = 0, maxUsers = 1000, unknown = 0, maxUnknown = 100;
    std::vector<std::string> events;
    ~MainWindow() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* q = dynamic_cast<CEvAFU_UserCount*>(e))
            q->m_Result = users;
        else if (auto* q = dynamic_cast<CEvAFU_MaxAllowedRoserUsers*>(e))
            q->m_Result = maxUsers;
        else if (auto* q = dynamic_cast<CEvAFU_UnknownUserCount*>(e))
            q->m_Result = unknown;
        else if (auto* q = dynamic_cast<CEvAFU_MaxAllowedUnknownUsers*>(e))
            q->m_Result = maxUnknown;
        else if (auto* s = dynamic_cast<CEvGEN_UpdateStatistics*>(e))
            events.push_back("stat " + std::to_string(s->m_Counter));
        else if (auto* a = dynamic_cast<CEvAFU_AllowSubscribtion*>(e))
            events.push_back("allow " + std::to_string(a->m_Allow));
        else if (dynamic_cast<CEvAFU_RequestSubscribtion*>(e))
            events.push_back("request");
        else if (auto* st = dynamic_cast<CEvAFU_APIUserState*>(e))
            events.push_back("state " + std::to_string(st->m_Result) + "/" + std::to_string(st->m_State));
        else if (dynamic_cast<CEvAFU_AdviseUser*>(e))
            events.push_back("advise");
        else if (auto* t = dynamic_cast<CEvGEN_SetSavedTree*>(e))
            events.push_back("tree " + std::to_string(t->m_Value));
        else if (dynamic_cast<CEvGEN_GetVCard*>(e))
            events.push_back("card");
        else if (e)
            events.push_back("other " + std::to_string(e->GetType()));
        CObserver::OnNotify(e);
    }
};

// Counts what the contact tells its observers.
struct ContactWatch : CObserver {
    std::vector<DWORD> kinds;
    ~ContactWatch() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (e && e->GetType() == CEvtUserChange::kType)
            kinds.push_back(static_cast<CEvtUserChange*>(e)->GetKinds());
        CObserver::OnNotify(e);
    }
};

// The dialog with its closes counted (a posted WM_CLOSE ends in OnCloseButton).
class TestAddUserDlg : public CAddUserDlg {
public:
    using CAddUserDlg::CAddUserDlg;
    void OnCloseButton() override
    {
        ++closes;
        CAddUserDlg::OnCloseButton();
    }
    int closes = 0;
};

class AddUser : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        contact = CObjPtr<CGUIUser>(new CGUIUser);
        contact->SetJid(u"bob@velmo.com");
        contact->m_sRosterName = u"Bob";
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }

    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Search::CInput_ImportUsersSendEmail")};
        ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    // The dialog run modally with OK pressed once it is up; its result.
    int RunWithOk(CAddUserDlg& dlg)
    {
        QTimer::singleShot(0, &dlg, [&] { dlg.SendMessage(WM_COMMAND, CAddUserDlg::IDC_ADD_OK, 0); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(static_cast<int>(services_tests::kLimit));
        return dlg.DoModal();
    }

    // The "contact" elements of the recorded requests, each as its attributes' text.
    std::vector<std::string> RecordedContacts() const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadTextFile(record));
        const std::regex contactElement("<contact([^>]*)/?>");
        for (std::string line; std::getline(in, line);) {
            // The record is JSON; its p1 escapes quotes.
            line = std::regex_replace(line, std::regex("\\\\\""), "\"");
            for (std::sregex_iterator it(line.begin(), line.end(), contactElement), end; it != end; ++it)
                out.push_back((*it)[1].str());
        }
        return out;
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    MainWindow main;
    CObjPtr<CGUIUser> contact;
    testsupport::TempFolder service{"velmo-adduser-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// The limits as one table: a full contact list or a full pending list shows its message with the
// limit and changes nothing; one below the limit goes on.
TEST_P(AddUser, TheLimitsStopTheAdditionWithTheirMessage)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    struct Case {
        LONG users, maxUsers, unknown, maxUnknown;
        const char* text; // the message's start, or null: no message
    } cases[] = {
        {1000, 1000, 0, 100, "You cannot add new contacts since you will have over 1000 users in your contact list"},
        {999, 1000, 0, 100, nullptr},
        {10, 1000, 100, 100, "You cannot add new contacts, since you will have over 100 pending users in your contact list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users);
        main.users = c.users;
        main.maxUsers = c.maxUsers;
        main.unknown = c.unknown;
        main.maxUnknown = c.maxUnknown;
        main.events.clear();
        dialogs.boxes.clear();
        TestAddUserDlg dlg(nullptr, contact.Get());
        dlg.Attach(&main);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.OnBtnAdd();
        if (c.text) {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(N(dialogs.boxes[0].caption), "Add contact");
            EXPECT_EQ(N(dialogs.boxes[0].text).rfind(c.text, 0), 0u) << N(dialogs.boxes[0].text);
            EXPECT_EQ(main.events, (std::vector<std::string>{"card"})) << "nothing added";
            EXPECT_FALSE(dlg.IsWaitingForReply());
            EXPECT_TRUE(dlg.isEnabled()) << "the dialog stays open";
        } else {
            EXPECT_TRUE(dialogs.boxes.empty());
            EXPECT_EQ(main.events, (std::vector<std::string>{"card", "tree 0", "stat 26", "request", "state 0/5",
                                                             "advise"}));
            EXPECT_TRUE(dlg.IsWaitingForReply());
            EXPECT_FALSE(dlg.isEnabled());
            ASSERT_TRUE(Run([&] { return !dlg.IsWaitingForReply(); }));
        }
    }
}

// A contact whose own request waits is allowed in the same step; the contact hears change kind 0x80;
// the invitation carries the user name as uid and as e-mail (no valid address given) and the
// language, and its answer ends the dialog with IDOK.
TEST_P(AddUser, TheInvitationReachesTheServiceAndItsAnswerEndsTheDialog)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    contact->SetSubscriptionFlags(0x40);
    ContactWatch watch;
    contact->Attach(&watch);
    TestAddUserDlg dlg(nullptr, contact.Get(), nullptr);
    dlg.Attach(&main);
    dlg.m_strEmail = u"not an address";
    dlg.m_strEmailLang = u"de";
    EXPECT_EQ(RunWithOk(dlg), IDOK) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(main.events, (std::vector<std::string>{"card", "tree 0", "stat 26", "allow 1", "request", "state 0/5",
                                                     "advise"}));
    EXPECT_EQ(watch.kinds, std::vector<DWORD>{0x80});
    EXPECT_EQ(RecordedContacts(),
              std::vector<std::string>{" uid='bob' email='bob' emaillang='de' owner_email='' type=''"});
    EXPECT_EQ(dlg.closes, 0);

    // A valid address is the e-mail; a fault ends the dialog with IDOK as well.
    service.WriteFile("record.jsonl.fail", "");
    TestAddUserDlg second(nullptr, contact.Get());
    second.Attach(&main);
    second.m_strEmail = u"bob@example.org";
    EXPECT_EQ(RunWithOk(second), IDOK);
    const auto contacts = RecordedContacts();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1], " uid='bob' email='bob@example.org' emaillang='' owner_email='' type=''");
    Run([] { return false; }, 50);
    EXPECT_EQ(second.closes, 0) << "only the quiet dialog closes itself after a failure";
}

// Opened by the main window's hidden start the dialog is quiet: no usage metric, and a failed request
// also posts WM_CLOSE. Otherwise the metric "1013" goes to the analytics service with the call
// window's source or "Search" for 0.
TEST_P(AddUser, TheQuietDialogSendsNoMetricAndClosesAfterAFailure)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder metrics;
    ASSERT_TRUE(metrics.StartReporting());
    // No web service: every invitation request fails.
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    for (const int source : {0, 7}) {
        TestAddUserDlg dlg(nullptr, contact.Get());
        dlg.Attach(&main);
        dlg.m_nInviteSource = source;
        EXPECT_EQ(RunWithOk(dlg), IDOK);
        EXPECT_FALSE(dlg.IsQuiet());
        Run([] { return false; }, 50);
        EXPECT_EQ(dlg.closes, 0);
    }
    TestAddUserDlg quiet(nullptr, contact.Get());
    quiet.Attach(&main);
    quiet.m_bStartHidden = true;
    EXPECT_EQ(RunWithOk(quiet), IDOK);
    EXPECT_TRUE(quiet.IsQuiet());
    EXPECT_FALSE(quiet.m_bStartHidden);
    ASSERT_TRUE(Run([&] { return quiet.closes == 1; }));
    metrics.StopReporting();

    const testsupport::ToolRun check = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import json,sys\n"
         "events=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]\n"
         "out=[]\n"
         "for e in events:\n"
         "    g=e['Event']['RTMGUID']\n"
         "    assert len(g)==36 and '{' not in g, g\n"
         "    assert e['Event']['SubCT']=='Win PC' and e['Event']['UserID']=='me'\n"
         "    out.append('%s %s %s %s' % (e['Event']['ID'], e['Att']['InviteFrom'], e['Att']['InviteesCount'],"
         " e['Att']['IsVelmoID']))\n"
         "print(';'.join(out))\n",
         metrics.bodies});
    EXPECT_EQ(check.status, 0) << check.err << testsupport::ReadTextFile(metrics.bodies);
    EXPECT_EQ(check.out, "1013 Search 1 1;1013 Video Window 1 1\n");
}

// Who gets a card request when the dialog opens, and a rename repainting the dialog.
TEST_P(AddUser, OnlyANewContactIsAskedForItsCardAndARenameRepaints)
{
    struct Case {
        const char16_t* jid;
        DWORD subscription;
        bool card;
    } cases[] = {{u"ann@velmo.com", 0, true},
                 {u"cid@velmo.com", 0x3, false},
                 {u"PHONEBOOK:12@PB", 0, false},
                 {u"-12345@chat.facebook.com", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.jid));
        CObjPtr<CGUIUser> user(new CGUIUser);
        user->SetJid(c.jid);
        user->SetSubscriptionFlags(c.subscription);
        main.events.clear();
        CAddUserDlg dlg(nullptr, user.Get());
        dlg.Attach(&main);
        ASSERT_TRUE(dlg.CreateModeless());
        EXPECT_EQ(main.events.size(), c.card ? 1u : 0u);
    }

    CAddUserDlg dlg(nullptr, contact.Get());
    ASSERT_TRUE(dlg.CreateModeless());
    EXPECT_EQ(dlg.size(), QSize(CAddUserDlg::kWidth, CAddUserDlg::kHeight));
    EXPECT_EQ(N(dlg.GetWindowText()), "Velmo");
    EXPECT_EQ(N(dlg.GetOkBtn().GetWindowText()), "OK");
    const QPoint client(CVelmoRoundBaseDlg::kFrame, CVelmoRoundBaseDlg::kHeader);
    EXPECT_EQ(dlg.GetOkBtn().pos() - client, QPoint(130, dlg.GetClientRect().bottom - 30));
    EXPECT_EQ(dlg.GetCancelBtn().pos() - client, QPoint(243, dlg.GetClientRect().bottom - 30));
    EXPECT_FALSE(dlg.GetCloseBtn().isVisible());
    EXPECT_EQ(dlg.GetPicture().m_dwStyle & 0x26, 0x20u) << "0x20 set, 4 and 2 cleared";
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QRect nameArea(71 + CVelmoRoundBaseDlg::kFrame, 60 + CVelmoRoundBaseDlg::kHeader, 280, 15);
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(skintest::AnyNear(shot, nameArea, skintest::Rgb(0x0099FF), 40)) << "the name in blue";
    EXPECT_TRUE(skintest::Near(shot.pixel(5 + CVelmoRoundBaseDlg::kFrame, 60 + CVelmoRoundBaseDlg::kHeader + 40),
                               skintest::Rgb(CAddUserDlg::kBack)));
    const QImage before = shot.copy(nameArea);
    contact->m_sRosterName = u"Bob the Builder";
    contact->NotifyChanged(USER_CHANGE_NAME);
    EXPECT_EQ(dlg.GetContact(), contact.Get());
    EXPECT_NE(dlg.grab().toImage().copy(nameArea), before);
}

INSTANTIATE_TEST_SUITE_P(Qt, AddUser, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
