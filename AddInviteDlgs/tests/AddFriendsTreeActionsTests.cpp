// The add-friends tree's actions as a real offscreen window, with a scripted main window (its contact
// counts and limits, a recording XMPP context and observer): the two limits, adding one person with
// its spinner, "Add all", removal only in remove mode; the notification e-mails and removals through
// the SOAP stand-in (nginx's TLS in front, in a network namespace of the test's own), and the
// invitation metric at the analytics stand-in, checked with jq.
#include "AddInviteDlgs/AddFriendsTree.h"
#include "AddInviteDlgs/AddMessageBoxDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

struct RecordingJabber : testsupport::QuietJabberCtx {
    std::vector<std::string> requests;
    void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) override
    {
        requests.push_back(N(contact->GetUserName()) + " '" + N(text) + "' " + (list ? "1" : "0"));
    }
};

struct ChangeWatch : CObserver {
    std::vector<std::string> heard;
    ~ChangeWatch() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (e && e->GetType() == CEvtUserChange::kType)
            if (auto* u = dynamic_cast<CGUIUser*>(e->GetSubject()))
                heard.push_back(N(u->GetUserName()) + " " + std::to_string(static_cast<CEvtUserChange*>(e)->GetKinds()));
        CObserver::OnNotify(e);
    }
};

// The main window's part of the friend finder.
class TreeActionsHost : public velmo_test::ScopedMainDlgHost {
public:
    int users = 0, unknown = 0, rosterMax = 1000, unknownMax = 100;
    std::vector<std::string> states;
    RecordingJabber jabber;
    ChangeWatch observer;
    std::u16string missing; // the id that names no contact
    int GetUsersCount() override { return users; }
    int GetUnknownUsersCount() override { return unknown; }
    int GetRosterMaxAllowed() override { return rosterMax; }
    int GetUnknownMaxAllowed() override { return unknownMax; }
    IJabberCtx* MainJabberCtx() override { return &jabber; }
    CObserver* MainWindowObserver() override { return &observer; }
    void NotifyUserState(CGUIUser* contact, int state, int subState) override
    {
        states.push_back(N(contact->GetUserName()) + " " + std::to_string(state) + "/" + std::to_string(subState));
    }
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override
    {
        if (id == missing)
            return nullptr;
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(id + u"@" + domain, created, true);
        u->AddRefObj(); // the caller's reference
        return u.Get();
    }
};

class TreeActions : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        tree = std::make_unique<CAddFriendsTree>();
        tree->resize(400, 400);
        tree->m_bAddAllOffered = 1;
        tree->Init(FALSE);
        tree->show();
    }
    void TearDown() override
    {
        tree.reset();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    CObjPtr<CAddFriendsUser> Person(const std::u16string& id, AddFriendsSource source = AFS_GMAIL, DWORD member = 1)
    {
        CObjPtr<CAddFriendsUser> u(new CAddFriendsUser(kGroup, id + u" Name", id, member ? id : u"", id + u"@mail.example",
                                                       source, member));
        u->m_sXmppDomain = u"velmo.com";
        u->m_sEmailLang = u"de";
        return u;
    }
    void Fill(const std::vector<CObjPtr<CAddFriendsUser>>& who)
    {
        tree->Clear();
        tree->BeginUpdate();
        for (const auto& u : who)
            tree->AddUser(u.Get(), kGroup);
        tree->EndUpdate(kGroup, u"nobody");
        QCoreApplication::processEvents();
    }
    // Answers every add-friends message box that opens with `answer` and records its text.
    void AnswerBoxes(int answer)
    {
        boxPoll.disconnect();
        QObject::connect(&boxPoll, &QTimer::timeout, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CAddMessageBoxDlg*>(w))
                    if (box->IsModalRunning()) {
                        boxes.push_back(N(box->GetWindowText()) + ": " + N(box->GetMessage()));
                        box->EndDialog(answer);
                    }
        });
        boxPoll.start(1);
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Search::CInput_ImportUsersSendEmail"),
                                                    SOAPUtils::FindSoapMethod("AddFriends::CInput_RemoveFriend")};
        ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // The recorded calls: method and the p1 with its quotes unescaped.
    std::vector<std::pair<std::string, std::string>> Calls() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream in(testsupport::ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            std::regex_search(line, m, std::regex("\"method\": *\"([^\"]*)\""));
            out.emplace_back(m[1].str(), std::regex_replace(line, std::regex("\\\\\""), "\""));
        }
        return out;
    }
    void Tick() { CTimerNode::TimerProc(nullptr, 0, tree->GetSpinnerTimer().GetTimerId(), 0); }

    static constexpr char16_t kGroup[] = u"Gmail contacts who have Velmo";
    TreeActionsHost host;
    std::unique_ptr<CAddFriendsTree> tree;
    QTimer boxPoll;
    std::vector<std::string> boxes;
    testsupport::TempFolder service{"velmo-tree-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// The two limits as one table: a full list refuses with its message and changes nothing.
TEST_P(TreeActions, TheLimitsRefuseWithTheirMessageAndChangeNothing)
{
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    const auto ann = Person(u"ann");
    Fill({ann});
    AddFriendsTreeItem* row = tree->GetUserRows(ann.Get()).at(0);
    AnswerBoxes(IDOK);
    struct Case {
        int users, unknown;
        const char* box;
    } cases[] = {
        {1000, 0,
         "Add User: You cannot add new contacts since you will have over 1000 users in your contact list (including "
         "'Pending' contacts). Please remove some users before adding new ones."},
        {10, 100,
         "Add User: You cannot add new contacts, since you will have over 100 'Pending' contacts in your contact list. "
         "Please delete some pending contacts before adding new ones."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        host.users = c.users;
        host.unknown = c.unknown;
        CObjPtr<CAddFriendsUsers> one(new CAddFriendsUsers);
        one->SetAt(ann->GetKey(), ann);
        EXPECT_FALSE(tree->AddContacts(one.Get(), row));
        EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        EXPECT_TRUE(host.jabber.requests.empty());
        EXPECT_EQ(ann->m_bAdded, 0u);
        EXPECT_EQ(row->state, AddFriendsTreeItem::STATE_IDLE);
    }
}

// "Add" on a member's row: the subscription request, the user state, the main window's observer
// with change kind 128, the added flag; the row spins ten ticks and shows the done mark from the
// eleventh. Releasing over the remove button's place does nothing outside remove mode.
TEST_P(TreeActions, AddingOnePersonSpinsTheRowUntilItIsDone)
{
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    host.users = 999;
    const auto ann = Person(u"ann");
    Fill({ann});
    AddFriendsTreeItem* row = tree->GetUserRows(ann.Get()).at(0);
    const RECT remove = tree->GetRowButtonRect(row, AddFriendsTreeItem::SLOT_REMOVE);
    const POINT removeAt{remove.left + 3, remove.top + 3};
    tree->Click(removeAt, true, false);
    tree->Click(removeAt, false, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.jabber.requests.empty()) << "no remove outside remove mode";

    const RECT main = tree->GetRowButtonRect(row, AddFriendsTreeItem::SLOT_MAIN);
    const POINT mainAt{main.left + 5, main.top + 5};
    tree->Click(mainAt, true, false);
    EXPECT_EQ(row->buttons[0]->GetState(), 2);
    tree->Click(mainAt, false, false);
    ASSERT_TRUE(Run([&] { return !host.jabber.requests.empty(); }));
    EXPECT_EQ(host.jabber.requests, std::vector<std::string>{"ann '' 1"});
    EXPECT_EQ(host.states, std::vector<std::string>{"ann 0/5"});
    EXPECT_EQ(host.observer.heard, std::vector<std::string>{"ann 128"});
    EXPECT_EQ(ann->m_bAdded, 1u);
    ASSERT_EQ(row->state, AddFriendsTreeItem::STATE_ADDING);
    EXPECT_TRUE(tree->GetSpinnerTimer().IsArmed());
    for (int tick = 1; tick <= 10; ++tick) {
        Tick();
        EXPECT_EQ(row->state, AddFriendsTreeItem::STATE_ADDING) << tick;
        EXPECT_EQ(row->spinnerFrame, static_cast<DWORD>(tick % 10)) << tick;
    }
    Tick();
    EXPECT_EQ(row->state, AddFriendsTreeItem::STATE_DONE);
    EXPECT_FALSE(tree->GetSpinnerTimer().IsArmed());
    EXPECT_TRUE(tree->GetSpinnerRows().empty());
}

// "Add all" with every member added asks nothing; otherwise it asks, and Cancel adds nobody.
TEST_P(TreeActions, AddAllAsksOnlyWhenSomebodyIsLeft)
{
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    const auto ann = Person(u"ann"), bob = Person(u"bob");
    Fill({ann, bob});
    AnswerBoxes(IDCANCEL);
    ann->m_bAdded = bob->m_bAdded = 1;
    tree->AddAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty());
    bob->m_bAdded = 0;
    tree->AddAll();
    EXPECT_EQ(boxes, std::vector<std::string>{": All of your friends who have Velmo will be added to your contact list."});
    EXPECT_TRUE(host.jabber.requests.empty());
    EXPECT_EQ(tree->FindGroup(kGroup)->state, AddFriendsTreeItem::STATE_ADD_ALL);
}

// "Add all" through the stand-in: one request with one contact a person added, the group's offer
// gone and every added row spinning; a removal's answer removes the person, its fault keeps it.
TEST_P(TreeActions, TheServiceHearsTheAdditionsAndTheRemovals)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const auto ann = Person(u"ann"), bob = Person(u"bob"), cid = Person(u"cid", AFS_TWITTER, 0);
    tree->SetSearchEmail(u"found@mail.example");
    Fill({ann, bob, cid});
    AnswerBoxes(IDOK);
    tree->AddAll();
    ASSERT_TRUE(Run([&] { return !Calls().empty(); })) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "WM005");
    std::vector<std::string> contacts;
    const std::regex contact("<contact([^>]*)/?>");
    for (std::sregex_iterator it(calls[0].second.begin(), calls[0].second.end(), contact), end; it != end; ++it)
        contacts.push_back((*it)[1].str());
    EXPECT_EQ(contacts, (std::vector<std::string>{" uid='ann' email='found@mail.example' emaillang='de' owner_email='' type=''",
                                                  " uid='bob' email='found@mail.example' emaillang='de' owner_email='' type=''"}));
    EXPECT_EQ(tree->FindGroup(kGroup)->state, AddFriendsTreeItem::STATE_ALL_ADDED);
    EXPECT_EQ(tree->GetSpinnerRows().size(), 2u);
    EXPECT_EQ(tree->GetUserRows(cid.Get()).at(0)->state, AddFriendsTreeItem::STATE_IDLE);

    // Removal, in remove mode: an answer removes the person; a fault keeps it.
    tree->m_bShowRemoveButtons = 1;
    AddFriendsTreeItem* cidRow = tree->GetUserRows(cid.Get()).at(0);
    tree->HandleRemoveUserBtn(cidRow);
    ASSERT_TRUE(Run([&] { return tree->GetUserRows(cid.Get()).empty(); }));
    EXPECT_FALSE(tree->GetShownUsers().Lookup(cid->GetKey()));
    EXPECT_NE(Calls().back().second.find("value='cid@mail.example'"), std::string::npos) << Calls().back().second;
    service.WriteFile("record.jsonl.fail", "");
    const size_t before = Calls().size();
    tree->HandleRemoveUserBtn(tree->GetUserRows(ann.Get()).at(0));
    ASSERT_TRUE(Run([&] { return Calls().size() > before; }));
    WorkerBarrier();
    Run([] { return false; }, 100);
    EXPECT_EQ(tree->GetUserRows(ann.Get()).size(), 1u) << "a fault leaves the person shown";
}

// The invitation metric: every person handed in counts, also one whose contact cannot be made; the
// source is the last added person's.
TEST_P(TreeActions, TheMetricCountsEveryoneHandedIn)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder metrics;
    ASSERT_TRUE(metrics.StartReporting());
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    host.missing = u"gone";
    CObjPtr<CAddFriendsUsers> people(new CAddFriendsUsers);
    for (const auto& u : {Person(u"ann", AFS_GMAIL), Person(u"gone", AFS_YAHOO), Person(u"bob", AFS_OUTLOOK)})
        people->SetAt(u->GetKey(), u);
    EXPECT_TRUE(tree->AddContacts(people.Get(), nullptr));
    EXPECT_EQ(host.jabber.requests.size(), 2u);
    metrics.StopReporting();
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", "-s",
         "length == 1 and .[0].Event.ID == \"1013\" and .[0].Att.InviteFrom == \"Outlook\" and "
         ".[0].Att.InviteesCount == \"3\" and .[0].Att.IsVelmoID == \"1\" and .[0].Event.SubCT == \"Win PC\" and "
         "(.[0].Event.RTMGUID | test(\"^[0-9A-Fa-f-]{36}$\"))",
         metrics.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(metrics.bodies) << jq.err;
}

INSTANTIATE_TEST_SUITE_P(Qt, TreeActions, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
