// The offer to add a call's or chat's participants as contacts, shown on the offscreen platform with a
// main window host of the test's own: one participant or a check-box list, the two limits, the
// requests, statistics and usage metric of "Add", and participants accepted elsewhere leaving it.
#include "guidlgs/AddContactsAfterVCDlg.h"

#include "guiutils/tests/MarkupProbes.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/ScriptedHosts.h"
#include "testing/RunTool.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

namespace add_contacts_after_vc_dlg_tests {

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

struct Jabber : testsupport::QuietJabberCtx {
    std::vector<std::string> requests;
    void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) override
    {
        requests.push_back(N(contact->GetUserName()) + "|" + N(text) + "|" + (list ? "1" : "0"));
    }
};

struct Watch : CObserver {
    ~Watch() override { DetachAll(); }
};

class Host : public velmo_test::ScopedMainDlgHost {
public:
    Jabber jabber;
    Watch observer;
    int users = 0, unknown = 0;
    std::vector<std::string> states;
    IJabberCtx* MainJabberCtx() override { return &jabber; }
    CObserver* MainWindowObserver() override { return &observer; }
    int GetUsersCount() override { return users; }
    int GetUnknownUsersCount() override { return unknown; }
    void NotifyUserState(CGUIUser* contact, int state, int subState) override
    {
        states.push_back(N(contact->GetUserName()) + " " + std::to_string(state) + "/" + std::to_string(subState));
    }
};

struct Statistics : IStatisticsTarget {
    std::vector<std::string> set;
    void Set(DWORD id, DWORD value) override { set.push_back(std::to_string(id) + "/" + std::to_string(value)); }
    void SetText(DWORD, const std::u16string&) override {}
};

class AddContactsOffer : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.test");
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        if (offer)
            offer->DestroyWindow();
        QApplication::processEvents();
        SetStatisticsTarget(0, nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // A list of `n` participants: p1 ... pn, named "P1" ... "Pn" by their cards, "roster" by the roster.
    static CObjPtr<CGUIUsers> Participants(int n)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (int i = 1; i <= n; ++i) {
            const std::u16string id = u"p" + win::Utf8ToUtf16(std::to_string(i));
            CObjPtr<CGUIUser> user = CGUIUser::Create(true, false, id + u"@velmo.test", -1, u"");
            user->SetDisplayName(u"P" + win::Utf8ToUtf16(std::to_string(i)));
            user->m_sRosterName = u"roster";
            users->SetAt(user->GetUserName(), user);
        }
        return users;
    }
    // The offer made and shown as the main window shows it (it deletes itself once destroyed).
    CAddContactsAfterVCDlg& Open(CGUIUsers* users, int afterChat)
    {
        auto* dlg = new CAddContactsAfterVCDlg(users, afterChat);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->SetAutoDelete(true);
        dlg->show();
        QApplication::processEvents();
        offer = dlg;
        return *dlg;
    }
    void Add()
    {
        QTest::mouseClick(&offer->GetAddButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    bool Closed() { return Run([&] { return !offer || offer->IsDestroyed(); }, 5000); }

    Host host;
    Statistics stats;
    velmo_test::ScriptedDialogHost boxes;
    QPointer<CAddContactsAfterVCDlg> offer;
};

} // namespace

TEST_P(AddContactsOffer, OneParticipantIsAskedAboutWithoutAListAndAdded)
{
    const CObjPtr<CGUIUsers> users = Participants(1);
    CAddContactsAfterVCDlg& dlg = Open(users.Get(), 0);
    EXPECT_EQ(dlg.height(), CAddContactsAfterVCDlg::kBodyHeightOne + 36);
    EXPECT_EQ(dlg.width(), CAddContactsAfterVCDlg::kBodyWidth + 10);
    EXPECT_FALSE(dlg.GetList().isVisible());
    EXPECT_EQ(N(dlg.GetWindowText()), "Add P1 to your contact list") << "the card's name, not the roster's";
    EXPECT_EQ(users->GetAt(0)->m_sRosterName, u"");
    EXPECT_EQ(N(dlg.GetAddButton().GetWindowText()), "Add");

    Add();
    EXPECT_EQ(host.jabber.requests, std::vector<std::string>{"p1||1"});
    EXPECT_EQ(host.states, std::vector<std::string>{"p1 0/5"});
    EXPECT_EQ(stats.set, (std::vector<std::string>{"150/1", "26/0"})) << "after a call";
    ASSERT_FALSE(host.lastUsedTrees.empty());
    EXPECT_EQ(host.lastUsedTrees.back().first, nullptr) << "the contact-menu owner is cleared";
    EXPECT_TRUE(Closed());
}

// A participant whose name holds tags is named in the headline as the name was typed, in the
// headline's bold: no part of it turns red or large.
TEST_P(AddContactsOffer, AParticipantWithTagsInItsNameIsNamedAsItWasTyped)
{
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        SCOPED_TRACE(N(name));
        const CObjPtr<CGUIUsers> users = Participants(1);
        users->GetAt(0)->SetDisplayName(name);
        CAddContactsAfterVCDlg& dlg = Open(users.Get(), 0);
        EXPECT_EQ(dlg.GetWindowText(), u"Add " + name + u" to your contact list");
        markup_probes::ExpectNamedAsTyped(dlg.Headline(), name + u" is not in your contact list.", name,
                                          {FW_BOLD, -12, 0}, 500, 60);
        dlg.DestroyWindow();
        QApplication::processEvents();
    }
}

TEST_P(AddContactsOffer, SeveralStartTickedAndAddWaitsForOneTicked)
{
    const CObjPtr<CGUIUsers> users = Participants(3);
    CAddContactsAfterVCDlg& dlg = Open(users.Get(), 1);
    EXPECT_EQ(dlg.height(), CAddContactsAfterVCDlg::kBodyHeightMany + 36);
    EXPECT_EQ(N(dlg.GetWindowText()), "Add friends to your contact list");
    CListGroupContacts& list = dlg.GetList();
    ASSERT_TRUE(list.isVisible());
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetCheckedCount(), 3);
    EXPECT_EQ(list.GetRowHeight(), 34);
    const auto rowCentre = [&](int row) {
        RECT r{};
        list.GetItemRect(row, &r, win::ui::LVIR_BOUNDS);
        return QPoint(20, (r.top + r.bottom) / 2);
    };
    for (int row = 0; row < 3; ++row)
        QTest::mouseClick(&list, Qt::LeftButton, {}, rowCentre(row));
    QApplication::processEvents();
    EXPECT_EQ(list.GetCheckedCount(), 0);
    EXPECT_FALSE(dlg.GetAddButton().isEnabled()) << "nobody ticked";
    QTest::mouseClick(&list, Qt::LeftButton, {}, rowCentre(1));
    QApplication::processEvents();
    EXPECT_TRUE(dlg.GetAddButton().isEnabled());

    Add();
    EXPECT_EQ(host.jabber.requests, std::vector<std::string>{"p2||1"}) << "only the ticked one";
    EXPECT_EQ(stats.set, (std::vector<std::string>{"149/1", "26/0"})) << "after a chat";
    EXPECT_TRUE(Closed());
}

TEST_P(AddContactsOffer, TheTwoLimitsRefuseAndLeaveTheOfferOpen)
{
    const struct {
        const char* name;
        int participants, users, unknown;
        std::string box; // empty: added
    } cases[] = {
        {"995 + 6 over the roster limit", 6, 995, 0,
         "Add contact: You cannot add new contacts since you will have over 1000 users in your contact list "
         "(including 'Pending' contacts). Please remove some users before adding new ones."},
        {"995 + 5 within both", 5, 995, 0, ""},
        {"96 + 5 over the pending limit", 5, 96, 96,
         "Add contact: You cannot add new contacts, since you will have over 100 'Pending' contacts in your contact "
         "list. Please delete some pending contacts before adding new ones."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.users = c.users;
        host.unknown = c.unknown;
        host.jabber.requests.clear();
        boxes.boxes.clear();
        Open(Participants(c.participants).Get(), 0);
        Add();
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(host.jabber.requests.size(), static_cast<size_t>(c.participants));
            EXPECT_TRUE(Closed());
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(N(boxes.boxes[0].caption) + ": " + N(boxes.boxes[0].text), c.box);
        EXPECT_TRUE(host.jabber.requests.empty());
        EXPECT_TRUE(offer && !offer->IsDestroyed()) << "the offer stays open";
        offer->DestroyWindow();
        QApplication::processEvents();
    }
}

TEST_P(AddContactsOffer, AParticipantAcceptedElsewhereLeavesAndTheLastOneClosesIt)
{
    const CObjPtr<CGUIUsers> users = Participants(2);
    CAddContactsAfterVCDlg& dlg = Open(users.Get(), 0);
    dlg.RemoveUser(u"stranger");
    EXPECT_EQ(dlg.GetList().GetItemCount(), 2) << "someone not offered changes nothing";
    dlg.RemoveUser(u"p1");
    ASSERT_EQ(dlg.GetList().GetItemCount(), 1);
    EXPECT_EQ(dlg.GetList().GetUser(0)->GetUserName(), u"p2");
    QApplication::processEvents();
    EXPECT_FALSE(dlg.IsDestroyed());
    dlg.RemoveUser(u"p2");
    EXPECT_TRUE(Closed());
}

// The usage metric of "Add": invitation source 10 ("After Chat") after a chat, 8 ("After Video") after
// a call, with the number of requests.
TEST_P(AddContactsOffer, TheMetricNamesWhereTheOfferCameFrom)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    http_peers::TestPki pki;
    testsupport::MetricsPostRecorder metrics;
    ASSERT_TRUE(metrics.StartReporting());
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    Open(Participants(2).Get(), 1);
    Add();
    ASSERT_TRUE(Closed());
    Open(Participants(1).Get(), 0);
    Add();
    ASSERT_TRUE(Closed());
    metrics.StopReporting();
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", "-s",
         "length == 2 and .[0].Att.InviteFrom == \"After Chat\" and .[0].Att.InviteesCount == \"2\" and "
         ".[1].Att.InviteFrom == \"After Video\" and .[1].Att.InviteesCount == \"1\" and "
         "all(.[]; .Att.IsVelmoID == \"1\")",
         metrics.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(metrics.bodies) << jq.err;
}

INSTANTIATE_TEST_SUITE_P(Qt, AddContactsOffer, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace add_contacts_after_vc_dlg_tests
