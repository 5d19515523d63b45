// The search pages as real offscreen windows: the base's slots, layout, typing modes and message state
// through a page of the test's own; the user search against the SOAP stand-in (its canned answers per
// searched text, held answers, the checked access token) with the completion log read for the token,
// and "Add" on a result as the stand-in records it.
#include "AddInviteDlgs/SearchBaseDlg.h"
#include "AddInviteDlgs/SearchVelmoFriendsDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/JabberCtx.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

// A source page of the test's own: records which slots the base calls, in order.
class RecordingPage : public CSearchBaseDlg {
public:
    explicit RecordingPage(DWORD mode) : CSearchBaseDlg(14999, nullptr) { m_nSearchMode = mode; }
    void Layout() override
    {
        calls.push_back("Layout");
        CSearchBaseDlg::Layout();
    }
    void OnControlsCreated() override { calls.push_back("OnControlsCreated"); }
    void CreateProgress() override
    {
        calls.push_back("CreateProgress");
        CSearchBaseDlg::CreateProgress();
    }
    void SetupControls() override
    {
        calls.push_back("SetupControls");
        CSearchBaseDlg::SetupControls();
    }
    void vSearchUsers() override
    {
        searched.push_back(N(m_editSearch.GetWindowText()));
        CSearchBaseDlg::vSearchUsers();
    }
    void DrawExtra(HDC) override { ++extras; }
    void GetCueText(std::u16string& text) override { text = u"Find a friend"; }
    void GetMessageText(std::u16string& text) override { text = u"Source unreachable"; }

    std::vector<std::string> calls;
    std::vector<std::string> searched;
    int extras = 0;
};

void Key(QWidget* editor, const QString& text, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

QWidget* EditorOf(CEditMsg& edit)
{
    QLineEdit* line = edit.findChild<QLineEdit*>();
    return line ? static_cast<QWidget*>(line) : &edit;
}

// The main window's part of the tree's "Add".
class SearchHost : public velmo_test::ScopedMainDlgHost {
public:
    struct Jabber : testsupport::QuietJabberCtx {
        void RequestSubscribtion(CGUIUser*, const std::u16string&, bool) override {}
    } jabber;
    int GetUsersCount() override { return 0; }
    int GetUnknownUsersCount() override { return 0; }
    int GetRosterMaxAllowed() override { return 1000; }
    int GetUnknownMaxAllowed() override { return 100; }
    IJabberCtx* MainJabberCtx() override { return &jabber; }
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(id + u"@" + domain, created, true);
        u->AddRefObj(); // the caller's reference
        return u.Get();
    }
};

class SearchPages : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        int created = 0;
        GetOrCreateUser(u"pal@velmo.com", created, true)->SetSubscriptionFlags(0x3);
        CGlobalParams::GetInstance()->m_sPictureStoreUrl = u"https://pictures.example/store";
    }
    void TearDown() override
    {
        CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.clear();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    // The stand-in with the user search and the notification e-mails, in front of nginx; with
    // `directory`, the search answers from that list of accounts (as the local service's does)
    // instead of a file per searched text.
    void StartService(const std::string& directory = {})
    {
        if (!directory.empty())
            service.WriteFile("directory.json", directory);
        const SOAPUtils::SoapMethodDesc search = SOAPUtils::FindSoapMethod("AddFriends::CInput_SearchFriends");
        const SOAPUtils::SoapMethodDesc mail = SOAPUtils::FindSoapMethod("Search::CInput_ImportUsersSendEmail");
        const auto entry = [](const SOAPUtils::SoapMethodDesc& d, const char* extra) {
            return std::string("{\"path\":\"/") + d.servicePath + "/" + d.service + ".asmx\",\"ns\":\"" + d.nameSpace +
                   "\",\"methods\":[\"" + d.method + "\"]" + extra + "}";
        };
        const std::string searchEntry = directory.empty() ? ",\"search\":[\"WM003\"]"
                                                          : ",\"search\":[\"WM003\"],\"search_accounts\":\"directory.json\"";
        const std::string catalogue = "[" + entry(search, searchEntry.c_str()) + "," + entry(mail, "") + "]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(catalogue, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // A canned answer of `count` searchable strangers.
    void Strangers(const std::string& base, int count)
    {
        std::string xml = "<iq r='0'><query>";
        for (int i = 0; i < count; ++i)
            xml += "<user uid='u" + std::to_string(i) + "' searchable='1' displayname='User " + std::to_string(i) +
                   "' jabberdomain='velmo.com'/>";
        service.WriteFile("search-" + base + ".xml", xml + "</query></iq>");
    }
    void Create(CSearchVelmoFriendsDlg& page)
    {
        page.resize(420, 500);
        ASSERT_TRUE(page.CreateModeless());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    // Types the text and presses Enter in the edit; waits for the page to leave the searching state.
    bool Search(CSearchVelmoFriendsDlg& page, const std::u16string& text)
    {
        page.GetSearchEdit().SetWindowText(text);
        Key(EditorOf(page.GetSearchEdit()), "\r", Qt::Key_Return);
        return Run([&] { return page.GetState() != CSearchVelmoFriendsDlg::STATE_SEARCHING || page.IsMessageState(); });
    }
    // The people of the tree's rows, in order.
    static std::vector<CObjPtr<CAddFriendsUser>> People(CSearchVelmoFriendsDlg& page)
    {
        std::vector<CObjPtr<CAddFriendsUser>> out;
        for (const AddFriendsTreeItem* row : page.GetTree().GetRoots())
            if (row->kind == AddFriendsTreeItem::KIND_PERSON)
                out.push_back(row->user);
        return out;
    }
    static std::vector<std::string> Keys(CSearchVelmoFriendsDlg& page)
    {
        std::vector<std::string> out;
        for (const auto& p : People(page))
            out.push_back(N(p->GetKey()));
        return out;
    }
    std::vector<std::string> Lines(const std::string& file) const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadTextFile(service.Path() + "/" + file));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string StandInLog() const { return testsupport::ReadTextFile(service.Path() + "/stand_in.log"); }

    SearchHost host;
    testsupport::TempFolder service{"velmo-search-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

// The base calls the page's slots in their order, takes its cue text, and lays the controls out by
// mode; on demand, "Search" is enabled from the third character and Enter searches whatever its
// state; a button click searches too.
TEST_P(SearchPages, TheBaseCallsThePageSlotsAndSearchesOnDemand)
{
    RecordingPage page(CSearchBaseDlg::SEARCH_ON_DEMAND);
    page.resize(400, 500);
    ASSERT_TRUE(page.CreateModeless());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_GE(page.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(page.calls.begin(), page.calls.begin() + 4),
              (std::vector<std::string>{"SetupControls", "CreateProgress", "Layout", "OnControlsCreated"}));
    EXPECT_GT(page.extras, 0) << "the page draws over the background";
    EXPECT_EQ(N(page.GetSearchEdit().GetCueText()), "Find a friend");
    EXPECT_EQ(page.GetSearchEdit().GetLimitText(), 120u);
    EXPECT_EQ(N(page.GetSearchButton().GetWindowText()), "Search");
    EXPECT_EQ(page.GetTree().GetDlgCtrlID(), 14503);
    const int bw = page.GetSearchButton().width();
    EXPECT_EQ(page.GetTree().geometry(), QRect(0, 86, 400, 414));
    EXPECT_EQ(page.GetSearchEdit().geometry(), QRect(15, 17, 400 - bw - 62, 24));
    EXPECT_EQ(page.GetSearchButton().pos(), QPoint(400 - bw - 8, 13));
    EXPECT_EQ(page.GetProgress().geometry(), QRect((400 - 43) / 2, (500 - 129) / 2, 43, 43));
    EXPECT_FALSE(page.GetProgress().isVisible());

    QWidget* editor = EditorOf(page.GetSearchEdit());
    editor->setFocus();
    EXPECT_FALSE(page.GetSearchButton().isEnabled());
    Key(editor, "a", Qt::Key_A);
    Key(editor, "b", Qt::Key_B);
    EXPECT_FALSE(page.GetSearchButton().isEnabled()) << "two characters";
    Key(editor, "\r", Qt::Key_Return);
    EXPECT_EQ(page.searched, std::vector<std::string>{"ab"}) << "Enter searches with the button off";
    Key(editor, "c", Qt::Key_C);
    EXPECT_TRUE(page.GetSearchButton().isEnabled()) << "the third character";
    page.SendMessage(WM_COMMAND, CSearchBaseDlg::IDC_SEARCH_BUTTON, 0);
    EXPECT_EQ(page.searched, (std::vector<std::string>{"ab", "abc"}));

    // Filtering: the button goes, the edit takes its place; Enter no longer searches.
    page.SetSearchMode(CSearchBaseDlg::FILTER_WHILE_TYPING);
    EXPECT_FALSE(page.GetSearchButton().isVisible());
    EXPECT_EQ(page.GetSearchEdit().geometry(), QRect(15, 17, 400 - 62, 24));
    Key(editor, "\r", Qt::Key_Return);
    EXPECT_EQ(page.searched.size(), 2u);
}

// Filtering while typing: five quick keys re-arm timer 23 each time and the tree is filtered once,
// when it fires 200 ms after the last key.
TEST_P(SearchPages, FastTypingFiltersOnceAfterThePause)
{
    RecordingPage page(CSearchBaseDlg::FILTER_WHILE_TYPING);
    page.resize(400, 500);
    ASSERT_TRUE(page.CreateModeless());
    page.show();
    EXPECT_FALSE(page.GetSearchButton().isVisible());
    const CObjPtr<CAddFriendsUser> ann(new CAddFriendsUser(u"g", u"Ann Hello", u"ann", u"", u"ann@x.org", AFS_GMAIL, 0));
    const CObjPtr<CAddFriendsUser> bob(new CAddFriendsUser(u"g", u"Bob", u"bob", u"", u"bob@x.org", AFS_GMAIL, 0));
    page.GetTree().BeginUpdate();
    page.GetTree().AddUser(ann.Get(), u"g");
    page.GetTree().AddUser(bob.Get(), u"g");
    page.GetTree().EndUpdate(u"g", u"");
    loop->setTimers.clear();
    QWidget* editor = EditorOf(page.GetSearchEdit());
    for (const char* c : {"h", "e", "l", "l", "o"})
        Key(editor, c, Qt::Key_unknown);
    EXPECT_TRUE(page.searched.empty()) << "nothing before the pause";
    int armed = 0;
    for (const auto& t : loop->setTimers)
        if (t.id == CSearchBaseDlg::IDT_SEARCH_TYPING) {
            ++armed;
            EXPECT_EQ(t.elapse, 200u);
        }
    EXPECT_EQ(armed, 5);
    ASSERT_TRUE(Run([&] { return !page.searched.empty(); }));
    Run([] { return false; }, 300);
    EXPECT_EQ(page.searched, std::vector<std::string>{"hello"});
    EXPECT_TRUE(page.GetTree().IsFilterActive());
    EXPECT_TRUE(page.GetTree().GetUserRows(bob.Get()).empty()) << "Bob is filtered out";
    EXPECT_EQ(page.GetTree().GetUserRows(ann.Get()).size(), 1u);
}

// The message state: nothing but the icon and the page's text, centred as one block; ShowSearch
// brings the search row and an emptied tree back.
TEST_P(SearchPages, TheMessageStateShowsOnlyTheIconAndTheText)
{
    RecordingPage page(CSearchBaseDlg::SEARCH_ON_DEMAND);
    page.resize(400, 300);
    ASSERT_TRUE(page.CreateModeless());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.ShowProgress(true);
    EXPECT_TRUE(page.GetProgress().isVisible());
    EXPECT_FALSE(page.GetTree().isVisible());
    page.ShowMessage();
    EXPECT_FALSE(page.GetProgress().isVisible() || page.GetTree().isVisible() || page.GetSearchButton().isVisible() ||
                 page.GetSearchEdit().isVisible());
    EXPECT_FALSE(page.GetProgress().m_bRunning);
    const QImage shot = page.grab().toImage();
    const QColor back = skintest::Rgb(CSearchBaseDlg::kBack);
    // Icon 16 x 17 and the text block below it, centred together.
    QRect ink;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!skintest::Near(shot.pixel(x, y), back, 8))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(std::abs(ink.center().x() - 200), 3) << "centred across";
    EXPECT_LE(std::abs(ink.center().y() - 150), 3) << "the block centred down";
    EXPECT_TRUE(skintest::Near(shot.pixel(200, ink.top() + 8), skintest::FrameColour(CSearchBaseDlg::kMessageIcon, 0)))
        << "the icon on top";
    EXPECT_TRUE(skintest::AnyNear(shot, QRect(0, ink.top() + 17 + 10, 400, 16), QColor(0, 0, 0), 60)) << "black text";
    EXPECT_LT(ink.height(), 60) << "nothing else is drawn";

    page.GetSearchEdit().SetWindowText(u"old");
    page.ShowSearch();
    EXPECT_FALSE(page.IsMessageState());
    EXPECT_TRUE(page.GetSearchEdit().isVisible() && page.GetSearchButton().isVisible() && page.GetTree().isVisible());
    EXPECT_EQ(N(page.GetSearchEdit().GetWindowText()), "");
}

// The user search through the stand-in, one answer a case: the count text by size, the people the
// page leaves out, the picture addresses, and what an answer without "query" or a fault shows.
TEST_P(SearchPages, TheUserSearchListsTheSearchablePeopleOfTheAnswer)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Strangers("many", 250);
    Strangers("exact", 200);
    service.WriteFile("search-known.xml", "<iq r='0'><query><user uid='me' searchable='1'/>"
                                          "<user uid='pal' searchable='1' displayname='Pal'/></query></iq>");
    service.WriteFile("search-mixed.xml",
                      "<iq r='0'><query><user uid='zero' searchable='0'/><user uid='blank' searchable=''/>"
                      "<user uid='none'/><user uid='own pic' searchable='1' picture_url='https://p.example/own.jpeg'/>"
                      "<user uid='a b/c' searchable='1' displayname='Spaced'/></query></iq>");
    service.WriteFile("search-noquery.xml", "<iq r='0'/>");
    CSearchVelmoFriendsDlg page(nullptr);
    Create(page);
    EXPECT_EQ(page.GetState(), CSearchVelmoFriendsDlg::STATE_START);
    EXPECT_FALSE(page.GetTree().isVisible());
    EXPECT_EQ(N(page.GetSearchEdit().GetCueText()), "Search Velmo contacts");

    std::vector<CObjPtr<CAddFriendsUser>> mixed;
    const struct Case {
        std::u16string base;
        size_t people;
        bool treeShown;
    } cases[] = {{u"many", 250, true}, {u"exact", 200, true}, {u"known", 0, false}, {u"mixed", 2, true}, {u"noquery", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.base));
        ASSERT_TRUE(Search(page, c.base)) << StandInLog();
        EXPECT_EQ(page.GetState(), CSearchVelmoFriendsDlg::STATE_RESULTS);
        EXPECT_EQ(People(page).size(), c.people);
        page.repaint();
        EXPECT_EQ(page.GetTree().isVisible(), c.treeShown) << "no people hides the tree";
        if (c.base == u"mixed")
            mixed = People(page);
    }
    const auto& people = mixed;
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(N(people[0]->m_sPictureUrl), "https://p.example/own.jpeg");
    EXPECT_EQ(N(people[1]->m_sPictureUrl), "https://pictures.example/store/a%20b%2Fc/s.jpeg");
    EXPECT_EQ(people[1]->m_nSource, AFS_USER_SEARCH);
    EXPECT_EQ(Lines("search.log"), (std::vector<std::string>{"many", "exact", "known", "mixed", "noquery"}));

    // A fault: the message state with the page's text, until Reset.
    ASSERT_TRUE(Search(page, u"nofile"));
    EXPECT_TRUE(page.IsMessageState());
    std::u16string text;
    page.GetMessageText(text);
    EXPECT_EQ(N(text), "Failed to connect.");
    page.Reset();
    EXPECT_FALSE(page.IsMessageState());
    EXPECT_EQ(page.GetState(), CSearchVelmoFriendsDlg::STATE_START);
    EXPECT_TRUE(People(page).empty());
}

// The search against a list of accounts, as the local service answers it: a part of three or more
// characters of an account's id, in any case, finds the account with its card, which the page lists
// with "Add" unless it is the user or a contact already; anything else finds nobody.
TEST_P(SearchPages, TheAccountListFindsAnAccountByPartOfItsIdUnlessItIsAContact)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    std::string directory = "[";
    for (const char* user : {"demo1", "demo2", "demo3"})
        directory += std::string(directory.size() > 1 ? "," : "") + "{\"uid\":\"" + user + "\",\"displayname\":\"" + user +
                     " Local\",\"jabberdomain\":\"velmo.com\",\"city\":\"Springfield\",\"picture_url\":"
                     "\"https://localhost/picture_store/" + user + ".jpeg\"}";
    StartService(directory + "]");
    int created = 0;
    GetOrCreateUser(u"demo1@velmo.com", created, true)->SetSubscriptionFlags(0x3);
    CSearchVelmoFriendsDlg page(nullptr);
    Create(page);
    const struct Case {
        const char16_t* me;   // the signed-in user
        const char16_t* base; // what the user searches for
        std::vector<std::string> found;
    } cases[] = {
        {u"demo2@velmo.com", u"demo3", {"demo3"}},
        // demo1 is demo2's contact and demo2 the user: the part all three share finds only demo3.
        {u"demo2@velmo.com", u"EMO", {"demo3"}},
        {u"demo2@velmo.com", u"de", {}},
        {u"demo2@velmo.com", u"zzz", {}},
        {u"demo1@velmo.com", u"demo3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.me) + " " + N(c.base));
        GetSignedInUser()->SetJid(c.me);
        // demo1's contacts: demo3 too.
        if (std::u16string(c.me) == u"demo1@velmo.com")
            GetOrCreateUser(u"demo3@velmo.com", created, true)->SetSubscriptionFlags(0x3);
        ASSERT_TRUE(Search(page, c.base)) << StandInLog();
        EXPECT_FALSE(page.IsMessageState()) << StandInLog();
        EXPECT_EQ(Keys(page), c.found);
        page.repaint();
        EXPECT_EQ(page.GetTree().isVisible(), !c.found.empty()) << "the no-match text stands in the tree's place";
    }
    ASSERT_TRUE(Search(page, u"demo3"));
    GetSignedInUser()->SetJid(u"demo2@velmo.com");
    GetOrCreateUser(u"demo3@velmo.com", created, true)->SetSubscriptionFlags(0);
    ASSERT_TRUE(Search(page, u"Demo3"));
    const auto people = People(page);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]->m_bServiceUser, 1u) << "a service user gets Add";
    EXPECT_EQ(N(people[0]->m_sDisplayName), "demo3 Local");
    EXPECT_EQ(N(people[0]->m_sXmppDomain), "velmo.com");
    EXPECT_EQ(N(people[0]->m_sLocation), "Springfield");
    EXPECT_EQ(N(people[0]->m_sPictureUrl), "https://localhost/picture_store/demo3.jpeg");
    EXPECT_EQ(Lines("search.log"), (std::vector<std::string>{"demo3", "EMO", "de", "zzz", "demo3", "demo3", "Demo3"}));
}

// The count above the results, drawn in the band: "(200)" for exactly 200, "(+200)" above; the start
// state draws its picture.
TEST_P(SearchPages, TheBandCountsUpTo200)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Strangers("many", 201);
    Strangers("exact", 200);
    CSearchVelmoFriendsDlg page(nullptr);
    Create(page);
    const QImage start = page.grab().toImage();
    EXPECT_TRUE(skintest::Near(start.pixel(56 + 60, 17 + 24 + 10 + 60),
                               skintest::FrameColour(CSearchVelmoFriendsDlg::kStartPicture, 0)))
        << "the start picture below the edit";
    std::vector<QImage> bands;
    for (const char16_t* base : {u"exact", u"many"}) {
        ASSERT_TRUE(Search(page, base)) << StandInLog();
        const QImage shot = page.grab().toImage();
        EXPECT_TRUE(skintest::Near(shot.pixel(3, 86 - 12), skintest::Rgb(CSearchVelmoFriendsDlg::kBand)));
        bands.push_back(shot.copy(0, 86 - 21, 420, 20));
    }
    // "+" makes the text wider: the inked columns of the two bands differ.
    const auto inkWidth = [](const QImage& band) {
        int left = band.width(), right = -1;
        for (int y = 0; y < band.height(); ++y)
            for (int x = 0; x < band.width(); ++x)
                if (!skintest::Near(band.pixel(x, y), skintest::Rgb(CSearchVelmoFriendsDlg::kBand), 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    EXPECT_GT(inkWidth(bands[1]), inkWidth(bands[0]));
}

// The access token goes to the service and nowhere into the log; a second search while the first is
// held drops the first answer, which arrives later.
TEST_P(SearchPages, OnlyTheLastSearchIsAppliedAndTheTokenIsNotLogged)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    ASSERT_TRUE(log_tests::StartTestLog());
    service.WriteFile("fbtoken", "EAAB-token-never-logged");
    CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken = u"EAAB-token-never-logged";
    Strangers("slow", 3);
    Strangers("fast", 1);
    service.WriteFile("hold-slow", "");
    CSearchVelmoFriendsDlg page(nullptr);
    Create(page);
    page.GetSearchEdit().SetWindowText(u"slow");
    Key(EditorOf(page.GetSearchEdit()), "\r", Qt::Key_Return);
    ASSERT_TRUE(Run([&] { return Lines("search.log").size() == 1; })) << StandInLog();
    ASSERT_TRUE(Search(page, u"fast"));
    EXPECT_EQ(Keys(page), std::vector<std::string>{"u0"});
    service.WriteFile("release-slow", "");
    // The held answer is given now; the worker's copy is dropped with its old token.
    ASSERT_TRUE(Run([&] { return Lines("answered.log") == std::vector<std::string>{"fast", "slow"}; })) << StandInLog();
    WorkerBarrier();
    Run([] { return false; }, 200);
    WorkerBarrier();
    EXPECT_EQ(Keys(page), std::vector<std::string>{"u0"}) << "the older answer is not applied";

    // The wrong token is refused by the service.
    CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken = u"other";
    ASSERT_TRUE(Search(page, u"fast"));
    EXPECT_TRUE(page.IsMessageState());

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    int completions = 0;
    for (const log_tests::LogRecord& r : log.records) {
        EXPECT_EQ(r.text.find(u"never-logged"), std::u16string::npos) << N(r.text);
        if (r.text.rfind(u"SOAP Method WM003 executed in ", 0) == 0) {
            ++completions;
            EXPECT_NE(r.text.find(u"fbtoken value=''"), std::u16string::npos) << N(r.text);
        }
    }
    EXPECT_GE(completions, 2);
}

// "Add" on a result: after a search for an e-mail address that address goes as the contact's
// "email"; after a name, the contact's user name.
TEST_P(SearchPages, AddingAResultSendsTheSearchedAddressOrTheUserName)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const std::string one = "<iq r='0'><query><user uid='ann' searchable='1' displayname='Ann' jabberdomain='velmo.com'/>"
                            "</query></iq>";
    service.WriteFile("search-a.b@example.org.xml", one);
    service.WriteFile("search-Ann.xml", one);
    CSearchVelmoFriendsDlg page(nullptr);
    Create(page);
    std::vector<std::string> emails;
    for (const char16_t* base : {u"a.b@example.org", u"Ann"}) {
        ASSERT_TRUE(Search(page, base)) << StandInLog();
        const auto people = People(page);
        ASSERT_EQ(people.size(), 1u);
        CObjPtr<CAddFriendsUsers> users(new CAddFriendsUsers);
        users->SetAt(people[0]->GetKey(), people[0]);
        const size_t before = Lines("record.jsonl").size();
        ASSERT_TRUE(page.GetTree().AddContacts(users.Get(), nullptr));
        ASSERT_TRUE(Run([&] { return Lines("record.jsonl").size() > before; })) << StandInLog();
        std::smatch m;
        const std::string line = Lines("record.jsonl").back();
        ASSERT_TRUE(std::regex_search(line, m, std::regex("email=\\\\?[\"']([^\"'\\\\]*)"))) << line;
        emails.push_back(m[1].str());
    }
    EXPECT_EQ(emails, (std::vector<std::string>{"a.b@example.org", "ann"}));
}

INSTANTIATE_TEST_SUITE_P(Qt, SearchPages, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
