// The add-friends hub as a real offscreen window: its rows by the share values and the Outlook probe,
// its start sources, clicks on and beside the rows, the sign-in check of the social rows (the sign-in
// page stands in for the networks' own pages) and the usage metric of every choice at the analytics
// stand-in (read with jq). The people-you-may-know page and the Outlook page against the SOAP stand-in
// (their request documents as it recorded them), the Outlook address books through the scripted MAPI
// library; the web-mail and social pages behind their rows.
#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "AddInviteDlgs/AddOutlookFriendsDlg.h"
#include "runtime/FinishingThreads.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/AddMailFriendsDlg.h"
#include "AddInviteDlgs/AddFacebookFriendsDlg.h"
#include "AddInviteDlgs/AddTwitterFriendsDlg.h"
#include "AddInviteDlgs/InviteFriendsDlg.h"
#include "AddInviteDlgs/PeopleYouMayKnowDlg.h"
#include "AddInviteDlgs/SearchVelmoFriendsDlg.h"
#include "AddInviteDlgs/tests/ScriptedMapi.h"

#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

struct Credentials : ISignedInCredentials {
    void GetSignedInCredentials(std::u16string& user, std::u16string& password, std::u16string& key) override
    {
        user = u"me";
        password = u"secret";
        key = u"key1";
    }
};

// The main window's part: what is posted to it, and whether its Facebook chat is connected.
struct AddFriendsHost : velmo_test::ScopedMainDlgHost {
    bool PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        posted.push_back({message, wParam, lParam});
        return true;
    }
};

void SetShares(int facebook, int twitter, int gmail, int yahoo, int aol)
{
    CGlobalParams* p = CGlobalParams::GetInstance();
    p->m_Facebook.m_bShow = facebook;
    p->m_bShowTwitter = twitter;
    p->m_Gmail.m_bShow = gmail;
    p->m_Yahoo.m_bShow = yahoo;
    p->m_Aol.m_bShow = aol;
}

class Hub : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        int created = 0;
        GetOrCreateUser(u"pal@velmo.com", created, true)->SetSubscriptionFlags(0x3);
        CGlobalParams::GetInstance()->m_sPictureStoreUrl = u"https://pictures.example/store";
        SetSignedInCredentials(&credentials);
        SetMainDlgHost(&host);
        SetShares(0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        SetAddFriendsSignInRunner(nullptr);
        SetSignedInCredentials(nullptr);
        SetShares(0, 0, 0, 0, 0);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // The stand-in answering people-you-may-know and GetFriends from files, recording the requests.
    void StartService()
    {
        const auto entry = [](const char* name, const char* file) {
            const SOAPUtils::SoapMethodDesc d = SOAPUtils::FindSoapMethod(name);
            return std::string("{\"path\":\"/") + d.servicePath + "/" + d.service + ".asmx\",\"ns\":\"" + d.nameSpace +
                   "\",\"methods\":[\"" + d.method + "\"],\"canned\":{\"" + d.method + "\":\"" + file + "\"}}";
        };
        // Both methods live in one service: one entry with both.
        std::string pymk = entry("AddFriends::CInput_PeopleYouMayKnow", "pymk.xml");
        const SOAPUtils::SoapMethodDesc friends = SOAPUtils::FindSoapMethod("AddFriends::CInput_GetFriends");
        pymk.replace(pymk.find("\"methods\":["), 11, std::string("\"methods\":[\"") + friends.method + "\",");
        pymk.replace(pymk.find("\"canned\":{"), 10, std::string("\"canned\":{\"") + friends.method + "\":\"friends.xml\",");
        // The link methods answer as the stand-in does by default (a p1 holding "fail-500" fails).
        const SOAPUtils::SoapMethodDesc link = SOAPUtils::FindSoapMethod("Common6::CInput_LinkGMailID");
        const std::string links = std::string("{\"path\":\"/") + link.servicePath + "/" + link.service + ".asmx\",\"ns\":\"" +
                                  link.nameSpace + "\",\"methods\":[\"WM001\",\"WM002\",\"WM003\",\"WM004\"]}";
        const SOAPUtils::SoapMethodDesc m = SOAPUtils::FindSoapMethod("Matching::CInput_FacebookMatching");
        const std::string matching = std::string("{\"path\":\"/") + m.servicePath + "/" + m.service + ".asmx\",\"ns\":\"" +
                                     m.nameSpace + "\",\"methods\":[\"" + m.method + "\"],\"canned\":{\"" + m.method +
                                     "\":\"matching.xml\"}}";
        ASSERT_TRUE(soap_tests::StartSoapStandIn("[" + pymk + "," + links + "," + matching + "]", service, standIn, pki,
                                                 nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // The p1 texts the stand-in received, in order (each after its method's path and name with `withMethod`).
    std::vector<std::string> Requests(bool withMethod = false) const
    {
        std::vector<std::string> out;
        static const std::regex method("\"method\": \"([^\"]*)\"");
        static const std::regex service("\"path\": \"[^\"]*/([^/\"]*)\\.asmx\"");
        static const std::regex p1("\"p1\": \"((?:[^\"\\\\]|\\\\.)*)\"");
        for (const std::string& line : testsupport::ReadTextLines(record)) {
            std::smatch m;
            if (!std::regex_search(line, m, p1))
                continue;
            std::string text = std::regex_replace(m[1].str(), std::regex("\\\\\""), "\"");
            if (withMethod && std::regex_search(line, m, method)) {
                std::string name = m[1].str();
                if (std::regex_search(line, m, service))
                    name = m[1].str() + "/" + name;
                text = name + " " + text;
            }
            out.push_back(text);
        }
        return out;
    }
    void Show(CAddFriendsMainDlg& hub)
    {
        ASSERT_TRUE(hub.CreateModeless());
        hub.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    }
    // A press at a point of the client area.
    static void Click(CAddFriendsMainDlg& hub, int x, int y)
    {
        hub.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        hub.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    static void ClickRow(CAddFriendsMainDlg& hub, int row)
    {
        const RECT& r = hub.GetRowRect(row);
        Click(hub, r.left + 100, r.top + 20);
    }
    static bool Shown(win::ui::Window* w) { return w && !w->IsDestroyed() && w->isVisible(); }
    static std::vector<std::string> Keys(CAddFriendsTree& tree)
    {
        std::vector<std::string> out;
        for (const AddFriendsTreeItem* row : tree.GetRoots()) {
            if (row->kind == AddFriendsTreeItem::KIND_PERSON)
                out.push_back(N(row->user->GetKey()) + "|" + N(row->user->m_sDisplayName));
            for (const AddFriendsTreeItem* child : row->children)
                if (child->kind == AddFriendsTreeItem::KIND_PERSON)
                    out.push_back(N(row->name) + ":" + N(child->user->GetKey()) + "|" + N(child->user->m_sDisplayName));
        }
        return out;
    }

    Credentials credentials;
    AddFriendsHost host;
    testsupport::TempFolder service{"velmo-hub-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// The rows follow the share values and the probe: hidden rows take no room, the search and invitation
// rows sit at client height - 190 and 54 below, whatever is above; the start sources fall back to
// the people-you-may-know page where their row is hidden, and values outside 0-5 are kept.
TEST_P(Hub, RowsFollowTheSharesAndTheProbeAndStartSourcesFallBack)
{
    const struct {
        int shares[5];
        bool outlook;
        std::vector<int> shown;
        std::vector<int> starts; // the start source kept for 0, 1, 2, 3, 4, 5, 9
    } cases[] = {
        {{0, 0, 0, 0, 0}, false, {6, 7}, {0, 0, 0, 0, 0, 5, 9}},
        {{1, 1, 1, 1, 1}, false, {0, 1, 2, 3, 4, 6, 7}, {0, 1, 2, 3, 0, 5, 9}},
        {{0, 1, 0, 0, 1}, true, {1, 4, 5, 6, 7}, {0, 0, 2, 0, 4, 5, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.size());
        SetShares(c.shares[0], c.shares[1], c.shares[2], c.shares[3], c.shares[4]);
        std::optional<mapi_test::Library> mapi;
        if (c.outlook)
            mapi.emplace();
        const int sources[] = {0, 1, 2, 3, 4, 5, 9};
        for (size_t i = 0; i < std::size(sources); ++i)
            EXPECT_EQ(CAddFriendsMainDlg(nullptr, sources[i]).GetStartSource(), c.starts[i]) << sources[i];

        CAddFriendsMainDlg hub(nullptr, 9);
        ASSERT_NO_FATAL_FAILURE(Show(hub));
        EXPECT_EQ(hub.IsOutlookAvailable(), c.outlook);
        const int h = hub.GetClientRect().bottom;
        EXPECT_EQ(hub.width(), 604);
        EXPECT_EQ(hub.height(), 630);
        std::vector<int> shown;
        int top = 1;
        for (int row = 0; row < CAddFriendsMainDlg::kRows; ++row) {
            const RECT r = hub.GetRowRect(row);
            if (!hub.IsRowShown(row)) {
                EXPECT_TRUE(IsRectEmpty(r)) << row;
                continue;
            }
            shown.push_back(row);
            const int expected = row == 6 ? h - 190 : row == 7 ? h - 190 + 54 : top;
            EXPECT_EQ(r.top, expected) << row;
            EXPECT_EQ(r.bottom - r.top, 52);
            EXPECT_EQ(r.right, 208);
            top += 54;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(hub.GetCurrentSource(), 8) << "start source 9 opens nothing";
        EXPECT_EQ(N(hub.GetWindowText()), "ADD FRIENDS");
        EXPECT_EQ(N(hub.GetRowText(3)), "Find friends from Yahoo!");
        // The band, the column and a plain row as drawn.
        const QImage shot = hub.grab().toImage();
        const QMargins in = hub.NonClientInsets();
        EXPECT_EQ(shot.pixelColor(in.left() + 400, in.top() + h - 10), QColor(26, 28, 27));
        EXPECT_EQ(shot.pixelColor(in.left() + 400, in.top() + 200), QColor(245, 245, 245));
        const RECT r6 = hub.GetRowRect(6);
        EXPECT_EQ(shot.pixelColor(in.left() + 200, in.top() + r6.top + 2), QColor(0, 0, 0));
        EXPECT_EQ(shot.pixelColor(in.left() + 100, in.top() + r6.top - 1), QColor(20, 20, 20));
        EXPECT_EQ(shot.pixelColor(in.left() + 100, in.top() + r6.bottom), QColor(39, 39, 39));
        hub.DestroyWindow();
    }
}

// Clicks: a row opens its page and becomes current; the current row again does nothing; a click beside
// the rows keeps the page but forgets the row, so that the same row opens (and resets) it again. A
// social row asks its sign-in page first: cancelled, the selection stays; signed in with the chat not
// connected, the main window is asked to connect it. Every open counts once with its InviteFrom.
TEST_P(Hub, ClicksOpenPagesTheSignInGuardsTheSocialRowsAndEachChoiceIsCounted)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder metrics;
    ASSERT_TRUE(metrics.StartReporting());
    SetShares(1, 1, 0, 0, 0);
    std::vector<std::string> signIns;
    std::vector<int> answers{win::ui::IDCANCEL, win::ui::IDOK};
    SetAddFriendsSignInRunner([&](win::ui::Window* owner, int row, const std::u16string& address) {
        signIns.push_back(std::to_string(row) + (address.empty() ? "" : " " + N(address)));
        EXPECT_NE(dynamic_cast<CAddFriendsMainDlg*>(owner), nullptr);
        const int answer = answers.empty() ? win::ui::IDCANCEL : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    });
    {
        CAddFriendsMainDlg hub(nullptr, 9);
        ASSERT_NO_FATAL_FAILURE(Show(hub));
        ClickRow(hub, 6);
        auto* search = dynamic_cast<CSearchVelmoFriendsDlg*>(hub.GetSourceDlg(6));
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(Shown(search));
        EXPECT_EQ(hub.GetCurrentSource(), 6);
        const QMargins in = hub.NonClientInsets();
        EXPECT_EQ(search->geometry(), QRect(in.left() + 208, in.top(), hub.GetClientRect().right - 208,
                                            hub.GetClientRect().bottom - 45));
        search->GetSearchEdit().SetWindowText(u"typed");
        ClickRow(hub, 6);
        EXPECT_EQ(N(search->GetSearchEdit().GetWindowText()), "typed") << "the current row again does nothing";
        Click(hub, 100, hub.GetRowRect(6).top - 30);
        EXPECT_EQ(hub.GetCurrentSource(), 8);
        EXPECT_TRUE(Shown(search)) << "the page stays";
        ClickRow(hub, 6);
        EXPECT_EQ(hub.GetCurrentSource(), 6);
        EXPECT_EQ(N(search->GetSearchEdit().GetWindowText()), "") << "opened again: reset";

        ClickRow(hub, 0);
        EXPECT_EQ(hub.GetCurrentSource(), 6) << "a cancelled sign-in keeps the selection";
        EXPECT_TRUE(Shown(search));
        ClickRow(hub, 0);
        EXPECT_EQ(signIns, (std::vector<std::string>{"0", "0"}));
        ASSERT_EQ(host.posted.size(), 1u);
        EXPECT_EQ(host.posted[0].message, kMainDlgMsgConnectFacebook);
        EXPECT_EQ(host.posted[0].wParam, 0u);
        EXPECT_EQ(hub.GetCurrentSource(), 0) << "signed in: the Facebook page";
        EXPECT_TRUE(Shown(hub.GetSourceDlg(0)));
        EXPECT_FALSE(Shown(search));

        ClickRow(hub, 7);
        auto* invite = dynamic_cast<CInviteFriendsDlg*>(hub.GetSourceDlg(7));
        ASSERT_NE(invite, nullptr);
        EXPECT_TRUE(Shown(invite));
        EXPECT_FALSE(Shown(search)) << "the page before is hidden";
        ClickRow(hub, 1);
        EXPECT_EQ(signIns.back(), "1");
        hub.DestroyWindow();
    }
    metrics.StopReporting();
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", "-s",
         "map(.Att.InviteFrom) == [\"Search\", \"Search\", \"Facebook\", \"Facebook\", \"Email\", \"Twitter\"] and "
         "all(.Event.ID == \"1011\" and .Event.Platform == \"Client\" and .Event.SubCT == \"Win PC\" and "
         "(.Event.RTMGUID | test(\"^[0-9A-Fa-f-]{36}$\")))",
         metrics.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(metrics.bodies) << jq.err;
}

// People you may know: the request is an "iq" with the account and rv "2" and nothing inside; the
// answer's people are listed at the top level, contacts and the user left out (and logged), a missing
// picture address made from the store and the uid. An answer with nobody new, none at all or a
// failure hands the hub over to its user search.
TEST_P(Hub, PeopleYouMayKnowListsNewPeopleAndHandsOverToTheSearchWhenThereAreNone)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    service.WriteFile("pymk.xml",
                      "<iq r='0'><query>"
                      "<person uid='ann' displayname='Ann' value='ann@mail.example' gender='female' location='Berlin'/>"
                      "<person uid='bob' displayname='' value='bob@mail.example' gender='Male' picture_url='https://p.example/b.png'/>"
                      "<person uid='' displayname='Cid Outside' value='cid@mail.example'/>"
                      "<person uid='pal' displayname='Pal' value='pal@mail.example'/>"
                      "<person uid='me' displayname='Me' value='me@mail.example'/>"
                      "</query></iq>");
    {
        CAddFriendsMainDlg hub(nullptr, 0);
        ASSERT_NO_FATAL_FAILURE(Show(hub));
        CPeopleYouMayKnowDlg* page = hub.GetPeopleYouMayKnow();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->GetSpinner().isVisible());
        ASSERT_TRUE(Run([&] { return page->GetTree().isVisible(); }));
        EXPECT_EQ(Keys(page->GetTree()), (std::vector<std::string>{"ann|Ann", "bob|bob@mail.example",
                                                                   "cid@mail.example|Cid Outside"}));
        const std::vector<AddFriendsTreeItem*>& roots = page->GetTree().GetRoots();
        ASSERT_EQ(roots.size(), 3u);
        EXPECT_EQ(N(roots[0]->user->m_sPictureUrl), "https://pictures.example/store/ann/s.jpeg");
        EXPECT_EQ(N(roots[1]->user->m_sPictureUrl), "https://p.example/b.png");
        EXPECT_EQ(N(roots[0]->user->m_sGender), "Female");
        EXPECT_EQ(N(roots[1]->user->m_sGender), "Male") << "only the exact lower-case text is translated";
        EXPECT_EQ(roots[2]->user->m_bServiceUser, 0u);
        EXPECT_EQ(roots[0]->user->m_nSource, AFS_PEOPLE_YOU_MAY_KNOW);
        EXPECT_EQ(hub.GetCurrentSource(), 8) << "people to show: no hand-over";
        EXPECT_TRUE(Shown(page));
        const std::vector<std::string> sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(std::regex_match(sent[0], std::regex("<iq from=\"me\" rv=\"2\" pwd=\"secret\" authkey=\"key1\" "
                                                         "clienttype=\"0\" clientversion=\"[^\"]*\"\\s*/>")))
            << sent[0];
        hub.DestroyWindow();
    }
    const std::string answers[] = {"<iq r='0'><query><person uid='pal' value='x'/></query></iq>", "<iq r='0'/>", ""};
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        if (answer.empty())
            service.WriteFile("record.jsonl.fail", "");
        else
            service.WriteFile("pymk.xml", answer);
        CAddFriendsMainDlg hub(nullptr, 0);
        ASSERT_NO_FATAL_FAILURE(Show(hub));
        ASSERT_TRUE(Run([&] { return hub.GetCurrentSource() == 6; }));
        EXPECT_TRUE(Shown(hub.GetSourceDlg(6)));
        EXPECT_FALSE(Shown(hub.GetPeopleYouMayKnow()));
        hub.DestroyWindow();
    }
}

// Outlook: the address books are read on the search thread (one entry per address), the addresses go
// to GetFriends in their code-point order, and the answer fills the two groups under the address-book
// names, contacts left out. Opening the row again resets the page and reads again once the search has
// ended; an address book without mail addresses sends an empty "data".
TEST_P(Hub, OutlookReadsTheAddressBooksAsksTheServiceAndShowsTheBookNames)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    mapi_test::Library mapi;
    mapi_test::Container work;
    work.entryId = "work";
    work.rows = {mapi_test::MailUser(u"Zed Book", u"zed@mail.example"), mapi_test::MailUser(u"Ann Book", u"ann@mail.example"),
                 mapi_test::MailUser(u"Exchange", u"/o=x", u"EX")};
    mapi_test::Container home;
    home.entryId = "home";
    home.rows = {mapi_test::MailUser(u"Ann Again", u"ann@mail.example"), mapi_test::MailUser(u"Pal", u"pal@mail.example")};
    mapi.containers = {work, home};
    service.WriteFile("friends.xml", "<iq r='0'><query>"
                                     "<item uid='ann' displayname='Ann Service' value='ann@mail.example' jabberdomain='velmo.com'/>"
                                     "<item uid='pal' displayname='Pal' value='pal@mail.example' jabberdomain='velmo.com'/>"
                                     "<item value='zed@mail.example' socialdn='Zed Service'/>"
                                     "</query></iq>");
    CAddFriendsMainDlg hub(nullptr, 4);
    ASSERT_NO_FATAL_FAILURE(Show(hub));
    EXPECT_EQ(hub.GetCurrentSource(), 5);
    auto* page = dynamic_cast<CAddOutlookFriendsDlg*>(hub.GetSourceDlg(5));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetSearchMode(), CSearchBaseDlg::FILTER_WHILE_TYPING);
    ASSERT_TRUE(Run([&] { return !page->IsSearchRunning() && page->GetTree().isVisible(); }));
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<data source=\"7\"><item value=\"ann@mail.example\"/><item value=\"pal@mail.example\"/>"
                           "<item value=\"zed@mail.example\"/></data>"),
              std::string::npos)
        << sent[0];
    EXPECT_EQ(sent[0].find("rv="), std::string::npos) << sent[0];
    EXPECT_EQ(Keys(page->GetTree()), (std::vector<std::string>{"Outlook contacts who have Velmo:ann|Ann Again",
                                                               "Outlook contacts without Velmo:zed@mail.example|Zed Book"}));
    EXPECT_EQ(N(page->GetAddressMap().at(u"ann@mail.example")), "Ann Again") << "read again: replaced";

    // Again, now with nothing but an Exchange entry: the map keeps what it had.
    mapi.containers = {work};
    mapi.containers[0].rows = {mapi_test::MailUser(u"Exchange", u"/o=x", u"EX")};
    ClickRow(hub, 6);
    ClickRow(hub, 5);
    ASSERT_TRUE(Run([&] { return Requests().size() == 2 && !page->IsSearchRunning(); }));
    EXPECT_NE(Requests()[1].find("<item value=\"zed@mail.example\"/>"), std::string::npos) << "the map is never emptied";
    hub.DestroyWindow();

    // No address book at all: an empty "data".
    mapi.containers.clear();
    const std::string none = N(BuildOutlookFriendsRequest({}));
    EXPECT_TRUE(none.find("<data source=\"7\"/>") != std::string::npos ||
                none.find("<data source=\"7\"></data>") != std::string::npos)
        << none;
}

// The web-mail pages behind their rows (signed in on the services' pages, which stand in here): with
// the own account id known, one link and then one find, also when the link fails; without it, the
// find alone. The answer fills the two groups (a Gmail picture on a Google host gets the token, AOL's
// come under its own titles); the row again finds again without a second link, and a failed find
// shows the page's failure text.
TEST_P(Hub, WebMailPagesLinkOnceThenFindAndListTheirContacts)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    SetShares(0, 0, 1, 1, 1);
    SetAddFriendsSignInRunner([](win::ui::Window*, int, const std::u16string&) { return win::ui::IDOK; });
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_Gmail.m_sOwnId = u"me@gmail.example";
    params->m_Gmail.m_sFriends = u"ann@mail.example,zed@mail.example";
    params->m_Gmail.m_sAccessToken = u"tok&en";
    params->m_Yahoo.m_sOwnId = u"fail-500@yahoo.example";
    params->m_Yahoo.m_sFriends = u"yahoo list";
    params->m_Aol.m_sOwnId.clear();
    params->m_Aol.m_sFriends = u"aol list";
    service.WriteFile("friends.xml",
                      "<iq r='0'><query>"
                      "<item uid='ann' displayname='Ann' value='ann@mail.example' picture_url='https://lh3.googleusercontent.com/a.jpg'/>"
                      "<item uid='pal' displayname='Pal' value='pal@mail.example'/>"
                      "<item value='zed@mail.example' socialdn='Zed' picture_url='https://evil.example/z.jpg'/>"
                      "</query></iq>");
    CAddFriendsMainDlg hub(nullptr, 9);
    ASSERT_NO_FATAL_FAILURE(Show(hub));
    const auto sent = [&](size_t from) {
        const std::vector<std::string> all = Requests(true);
        return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())), all.end());
    };
    const auto tree = [&](int row) { return Keys(dynamic_cast<CSearchBaseDlg*>(hub.GetSourceDlg(row))->GetTree()); };

    ClickRow(hub, CAddFriendsMainDlg::ROW_GMAIL);
    auto* gmail = dynamic_cast<CAddGmailFriendsDlg*>(hub.GetSourceDlg(CAddFriendsMainDlg::ROW_GMAIL));
    ASSERT_NE(gmail, nullptr);
    ASSERT_TRUE(Run([&] { return sent(0).size() == 2 && gmail->GetTree().isVisible(); }));
    std::vector<std::string> calls = sent(0);
    EXPECT_TRUE(std::regex_match(calls[0], std::regex("WS19/WM002 <iq><vcard><velmoid>me</velmoid><password>secret</password>"
                                                      "<authkey>key1</authkey></vcard><gmailUsr><id>me@gmail.example</id>"
                                                      "</gmailUsr></iq>")))
        << calls[0];
    EXPECT_TRUE(std::regex_match(calls[1], std::regex("ws01/WM001 <iq from=\"me\" pwd=\"secret\" authkey=\"key1\" clienttype=\"0\" "
                                                      "clientversion=\"[^\"]*\"><data source=\"3\">ann@mail.example,"
                                                      "zed@mail.example</data></iq>")))
        << calls[1];
    EXPECT_EQ(tree(CAddFriendsMainDlg::ROW_GMAIL),
              (std::vector<std::string>{"Gmail contacts who have Velmo:ann|Ann", "Gmail contacts without Velmo:zed@mail.example|Zed"}));
    const AddFriendsTreeItem* ann = gmail->GetTree().GetRoots()[0]->children[0];
    EXPECT_EQ(N(ann->user->m_sPictureUrl), "https://lh3.googleusercontent.com/a.jpg?access_token=tok%26en");
    EXPECT_EQ(N(gmail->GetTree().GetRoots()[1]->children[0]->user->m_sPictureUrl), "https://evil.example/z.jpg")
        << "no token for another host";

    // Yahoo: its link fails, the find goes out all the same.
    size_t before = sent(0).size();
    ClickRow(hub, CAddFriendsMainDlg::ROW_YAHOO);
    ASSERT_TRUE(Run([&] { return sent(before).size() == 2 && hub.GetSourceDlg(CAddFriendsMainDlg::ROW_YAHOO)->isVisible() &&
                                 dynamic_cast<CSearchBaseDlg*>(hub.GetSourceDlg(CAddFriendsMainDlg::ROW_YAHOO))->GetTree().isVisible(); }));
    calls = sent(before);
    EXPECT_EQ(calls[0].rfind("WS19/WM004 ", 0), 0u) << calls[0];
    EXPECT_NE(calls[1].find("<data source=\"4\">yahoo list</data>"), std::string::npos) << calls[1];
    EXPECT_EQ(tree(CAddFriendsMainDlg::ROW_YAHOO).size(), 2u);

    // AOL: no own id, no link.
    before = sent(0).size();
    ClickRow(hub, CAddFriendsMainDlg::ROW_AOL);
    ASSERT_TRUE(Run([&] { return !tree(CAddFriendsMainDlg::ROW_AOL).empty(); }));
    calls = sent(before);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("<data source=\"5\">aol list</data>"), std::string::npos) << calls[0];
    EXPECT_EQ(tree(CAddFriendsMainDlg::ROW_AOL)[0], "AOL contacts who have Velmo:ann|Ann");

    // Gmail again: a new find and no link; a failed find shows the failure text.
    before = sent(0).size();
    service.WriteFile("record.jsonl.fail", "");
    ClickRow(hub, CAddFriendsMainDlg::ROW_GMAIL);
    ASSERT_TRUE(Run([&] { return gmail->IsMessageState(); }));
    calls = sent(before);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("ws01/WM001 ", 0), 0u);
    std::u16string failure;
    gmail->GetMessageText(failure);
    EXPECT_EQ(N(failure), "Failed to connect to Gmail.");
    hub.DestroyWindow();
    params->m_Gmail.Clear();
    params->m_Yahoo.Clear();
    params->m_Aol.Clear();
}

// Facebook: the friend ids go to the matching method with the own id; the details make the tree, a
// member only for "true" exactly and only when the matching named it; members who are contacts are
// left out. Twitter: the link (its token secret known), then the find; the people completed from the
// friend details, a non-member shown by its screen name. The rows again find again without a link.
TEST_P(Hub, SocialPagesMatchTheirFriendsAndCompleteThemFromTheDetails)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    SetShares(1, 1, 0, 0, 0);
    SetAddFriendsSignInRunner([](win::ui::Window*, int, const std::u16string&) { return win::ui::IDOK; });
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_Facebook.m_sFacebookId = u"100";
    params->m_Facebook.m_sFriends = u"201,202,203,204";
    params->m_Facebook.m_sNonUserFriends =
        u"<friends><f><id>201</id><name>Ann Face</name><pic>https://fb.example/201.jpg</pic><isvelmouser>true</isvelmouser></f>"
        u"<f><id>202</id><name>Bob Face</name><isvelmouser>True</isvelmouser></f>"
        u"<f><id>203</id><name>Cid Face</name><isvelmouser>true</isvelmouser></f>"
        u"<f><id>204</id><name>Pal Face</name><isvelmouser>true</isvelmouser></f></friends>";
    service.WriteFile("matching.xml", "<iq r='0'><contacts>"
                                      "<c><fbid>201</fbid><velmoid>ann</velmoid><domain>velmo.com</domain></c>"
                                      "<c><fbid>204</fbid><velmoid>pal</velmoid><domain>velmo.com</domain></c>"
                                      "<c><fbid>203</fbid><velmoid></velmoid><domain>velmo.com</domain></c>"
                                      "</contacts></iq>");
    params->m_Twitter.m_sAccessTokenSecret = u"sec";
    params->m_Twitter.m_sTwitterId = u"tw1";
    params->m_Twitter.m_sFriends = u"t100,t200,t300";
    params->m_Twitter.m_sFriendsView =
        u"<friends><f><name>Ann Tweet</name><uid>t100</uid><screenname>annt</screenname><pic>https://tw.example/a.png</pic></f>"
        u"<f><name>Bob Tweet</name><uid>t200</uid><screenname>bobt</screenname></f><f><name>No Id</name></f></friends>";
    CAddFriendsMainDlg hub(nullptr, 9);
    ASSERT_NO_FATAL_FAILURE(Show(hub));
    const auto tree = [&](int row) { return Keys(dynamic_cast<CSearchBaseDlg*>(hub.GetSourceDlg(row))->GetTree()); };

    ClickRow(hub, CAddFriendsMainDlg::ROW_FACEBOOK);
    auto* facebook = dynamic_cast<CAddFacebookFriendsDlg*>(hub.GetSourceDlg(CAddFriendsMainDlg::ROW_FACEBOOK));
    ASSERT_NE(facebook, nullptr);
    ASSERT_TRUE(Run([&] { return tree(CAddFriendsMainDlg::ROW_FACEBOOK).size() == 3; }));
    std::vector<std::string> calls = Requests(true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(std::regex_match(calls[0], std::regex("WS1/WM01 <iq from=\"me\" pwd=\"secret\" authkey=\"key1\" clienttype=\"0\" "
                                                      "clientversion=\"[^\"]*\"><fbid>100</fbid><fblist>201,202,203,204"
                                                      "</fblist></iq>")))
        << calls[0];
    EXPECT_EQ(tree(CAddFriendsMainDlg::ROW_FACEBOOK),
              (std::vector<std::string>{"Facebook contacts who have Velmo:ann|Ann Face", "Facebook contacts without Velmo:202|Bob Face",
                                        "Facebook contacts without Velmo:203|Cid Face"}));
    const AddFriendsTreeItem* ann = facebook->GetTree().GetRoots()[0]->children[0];
    EXPECT_EQ(N(ann->user->m_sXmppDomain), "velmo.com");
    EXPECT_EQ(N(ann->user->m_sPictureUrl), "https://fb.example/201.jpg");
    EXPECT_EQ(ann->user->m_nSource, AFS_FACEBOOK);
    EXPECT_EQ(facebook->GetLinkRect().left, 38);
    EXPECT_EQ(facebook->GetLinkRect().top, 57);

    service.WriteFile("friends.xml", "<iq r='0'><query>"
                                     "<item uid='ann' displayname='Ann Reply' value='t100'/>"
                                     "<item value='t200' socialdn='Bob Reply'/>"
                                     "<item uid='cid' displayname='Cid Reply' value='t300'/>"
                                     "</query></iq>");
    ClickRow(hub, CAddFriendsMainDlg::ROW_TWITTER);
    auto* twitter = dynamic_cast<CAddTwitterFriendsDlg*>(hub.GetSourceDlg(CAddFriendsMainDlg::ROW_TWITTER));
    ASSERT_NE(twitter, nullptr);
    ASSERT_TRUE(Run([&] { return tree(CAddFriendsMainDlg::ROW_TWITTER).size() == 3; }));
    calls = Requests(true);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[1].find("WS19/WM001 <iq><vcard>"), std::string::npos) << calls[1];
    EXPECT_NE(calls[1].find("<twUsr><id>tw1</id></twUsr>"), std::string::npos) << calls[1];
    EXPECT_NE(calls[2].find("ws01/WM001 "), std::string::npos) << calls[2];
    EXPECT_NE(calls[2].find("<data source=\"2\">t100,t200,t300</data>"), std::string::npos) << calls[2];
    EXPECT_EQ(tree(CAddFriendsMainDlg::ROW_TWITTER),
              (std::vector<std::string>{"Twitter contacts who have Velmo:ann|Ann Tweet", "Twitter contacts who have Velmo:cid|Cid Reply",
                                        "Twitter contacts without Velmo:t200|Bob Tweet"}));
    const std::vector<AddFriendsTreeItem*>& groups = twitter->GetTree().GetRoots();
    EXPECT_EQ(N(groups[0]->children[0]->user->m_sContactValue), "annt");
    EXPECT_EQ(N(groups[0]->children[0]->user->m_sPictureUrl), "https://tw.example/a.png");
    EXPECT_EQ(N(groups[1]->children[0]->user->m_sShownId), "@bobt");
    EXPECT_EQ(twitter->GetFriendDetails().size(), 3u) << "friends without a uid share the empty key";

    // Both again: a find each, no link.
    ClickRow(hub, CAddFriendsMainDlg::ROW_FACEBOOK);
    ClickRow(hub, CAddFriendsMainDlg::ROW_TWITTER);
    ASSERT_TRUE(Run([&] { return Requests().size() == 5 && tree(CAddFriendsMainDlg::ROW_TWITTER).size() == 3; }));
    calls = Requests(true);
    // The two finds travel side by side: either may arrive first.
    std::vector<std::string> again{calls[3].substr(0, calls[3].find(' ')), calls[4].substr(0, calls[4].find(' '))};
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, (std::vector<std::string>{"WS1/WM01", "ws01/WM001"})) << calls[3] << "\n" << calls[4];
    hub.DestroyWindow();

    // An empty friend id list asks nothing and shows no group.
    params->m_Facebook.m_sFriends.clear();
    CAddFacebookFriendsDlg alone;
    alone.resize(380, 500);
    ASSERT_TRUE(alone.CreateModeless());
    Run([] { return false; }, 200);
    EXPECT_EQ(Requests().size(), 5u);
    EXPECT_TRUE(alone.GetTree().GetRoots().empty());
    alone.DestroyWindow();
    params->m_Facebook = FacebookParams{};
    params->m_Twitter = TwitterParams{};
}

// The wall address carries the Call Me link as one encoded value.
TEST(FacebookWall, TheCallMeLinkIsOneValueOfTheAddress)
{
    EXPECT_EQ(N(CAddFacebookFriendsDlg::WallAddress(u"https://fb.example/share", u"https://velmo.example/c?me=1&x#y")),
              "https://fb.example/share?new=1&link=https%3A%2F%2Fvelmo.example%2Fc%3Fme%3D1%26x%23y");
}

// The token goes only to https addresses of Google's hosts, percent-encoded.
TEST(GmailPictures, TheTokenGoesOnlyToGoogleHostsOverHttps)
{
    const struct {
        const char16_t* picture;
        const char* expected;
    } cases[] = {
        {u"https://lh3.googleusercontent.com/p.jpg", "https://lh3.googleusercontent.com/p.jpg?access_token=a%2Bb%3D"},
        {u"https://www.google.com/p?sz=50", "https://www.google.com/p?sz=50&access_token=a%2Bb%3D"},
        {u"https://google.com/p", "https://google.com/p?access_token=a%2Bb%3D"},
        {u"http://lh3.googleusercontent.com/p.jpg", "http://lh3.googleusercontent.com/p.jpg"},
        {u"https://notgoogle.com/p", "https://notgoogle.com/p"},
        {u"https://google.com.evil.example/p", "https://google.com.evil.example/p"},
        {u"https://evil.example/?u=google.com", "https://evil.example/?u=google.com"},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(N(PictureWithGoogleToken(c.picture, u"a+b=")), c.expected) << N(c.picture);
}

INSTANTIATE_TEST_SUITE_P(Qt, Hub, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
