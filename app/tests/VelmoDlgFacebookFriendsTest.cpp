// The main window's Facebook friend matching against the matching service's stand-in (nginx's TLS in
// front, in a network namespace of the test's own), the user's own extended-roster database and the
// window's timers on a virtual clock: which Facebook chat contacts join or leave "Facebook friends on
// Velmo", what the requests carry (and what the log does not), and the account look-up of one friend.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/SocialPagesRecorder.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/win/Text.h"
#include "rosterui/GroupTree.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/GuiTaskQueue.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmo_dlg_facebook_friends_test {

namespace {

constexpr UINT_PTR kFriendsTimer = 17;
const std::u16string kOnVelmo = u"Facebook friends on Velmo";

// The expand actions the contact tree was sent.
std::vector<WPARAM> g_expands;
LRESULT RecordExpands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == win::ui::TVM_EXPAND)
        g_expands.push_back(wParam);
    return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

// One "contacts" entry of a matching reply.
std::string Contact(const std::string& fbid, const std::string& velmoid, const std::string& domain)
{
    return "<c><fbid>" + fbid + "</fbid><velmoid>" + velmoid + "</velmoid><domain>" + domain + "</domain></c>";
}

class FacebookFriends : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->SetJid(u"alice@velmo.test");
        me->m_sPassword = u"pw-alice-secret";
        me->m_sAuthKey = u"key-alice-secret";
        FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
        saved = fb;
        fb.m_sFacebookId = u"900";
        fb.m_sFriends = u"[111,222,333]";
        fb.m_nUsersRefresh = 7;
        roster = CExtendedRosterMgr::GetInstance();
        timersHolder = std::make_unique<testsupport::VirtualTimerLoop>(*loop);
        win::ui::SetProcessGuiLoop(timersHolder.get());
        factories = CurrentModuleFactories();
        CurrentModuleFactories().runAddUser = [this](win::ui::Window*, CGUIUser* user, CObserver*, int) {
            offered.push_back(user->GetUserName());
            return addAnswer;
        };
    }
    void TearDown() override
    {
        host.reset();
        CurrentModuleFactories() = factories;
        roster->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        win::ui::SetProcessGuiLoop(loop.get());
        CGlobalParams::GetInstance()->m_Facebook = saved;
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->SetJid(u"");
        me->m_sPassword.clear();
        me->m_sAuthKey.clear();
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        const SOAPUtils::SoapMethodDesc& matching = SOAPUtils::FindSoapMethod("Matching::CInput_FacebookMatching");
        const SOAPUtils::SoapMethodDesc& lookUp = SOAPUtils::FindSoapMethod("Matching::CInput_VelmoIDByFBID");
        const std::string json = "[{\"path\":\"/" + std::string(matching.servicePath) + "/" + matching.service +
                                 ".asmx\",\"ns\":\"" + matching.nameSpace + "\",\"methods\":[\"" + matching.method +
                                 "\",\"" + lookUp.method + "\"],\"canned\":{\"" + matching.method +
                                 "\":\"matching.xml\",\"" + lookUp.method + "\":\"userinfo.xml\"}}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        roster->OpenDB(win::Utf8ToUtf16(service.Path() + "/ExtendedRoster.db"));
        ASSERT_NO_FATAL_FAILURE(Drain());
        ASSERT_TRUE(roster->IsDBReady());
        MakeWindow();
    }
    void MakeWindow()
    {
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        dlg->KillTimer(CVelmoDlg::kTimerTray);
        dlg->KillTimer(CVelmoDlg::kTimerHover);
    }
    // A Facebook chat contact of the user directory, in the groups the social context gives it.
    CObjPtr<CGUIUser> Friend(const std::u16string& userName)
    {
        int created = 0;
        CObjPtr<CGUIUser> c = GetOrCreateUser(userName + u"@chat.facebook.test", created, true);
        c->SetGroups({u"All", u"Facebook"});
        return c;
    }
    // Sends the matching with the stand-in answering `contacts`; true once the answer (or the
    // failure) re-armed timer 17.
    bool Match(const std::string& contacts, bool fail = false)
    {
        service.WriteFile("matching.xml", "<iq r='0'><contacts>" + contacts + "</contacts></iq>");
        if (fail)
            service.WriteFile("calls.jsonl.fail", "");
        else
            std::filesystem::remove(record + ".fail");
        dlg->KillTimer(kFriendsTimer);
        dlg->PostFindFacebookFriends();
        return Run([&] { return timers().Armed(kFriendsTimer); });
    }
    // The Facebook ids of the friends in "Facebook friends on Velmo", in order.
    std::vector<std::u16string> OnVelmo(std::initializer_list<CObjPtr<CGUIUser>> friends)
    {
        std::vector<std::u16string> in;
        for (const auto& f : friends)
            if (f->IsInGroup(kOnVelmo))
                in.push_back(f->GetUserName());
        return in;
    }
    std::vector<std::string> Calls() const
    {
        return testsupport::ReadTextLines(record);
    }
    // Whatever is queued on the database worker has run.
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(roster));
        ASSERT_TRUE(t->PushAndWait(services_tests::kLimit));
    }

    std::unique_ptr<testsupport::VirtualTimerLoop> timersHolder;
    testsupport::VirtualTimerLoop& timers() { return *timersHolder; }
    FacebookParams saved;
    SocialPages pages;
    ModuleFactories factories;
    std::vector<std::u16string> offered;
    int addAnswer = win::ui::IDOK;
    CExtendedRosterMgr* roster = nullptr;
    testsupport::TempFolder service{"velmo-fbmatch"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

// Matched friends join "Facebook friends on Velmo" with their accounts linked, one the user removed
// from there keeps only "All" and "Facebook", and one the next reply no longer names leaves it; an
// entry without a domain is passed over. Each answer, and a failure (which changes no group), re-arms
// timer 17 with the refresh minutes. The request carries the account, the linked id and the friend
// list; the password and key never reach the log.
TEST_P(FacebookFriends, MatchedFriendsJoinTheGroupAndLeaveItWhenNoLongerMatched)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(log_tests::StartTestLog());
    const CObjPtr<CGUIUser> ann = Friend(u"-111"), bob = Friend(u"-222"), cid = Friend(u"-333"), dan = Friend(u"-444");
    // The user took bob out of the group before.
    roster->DBUpdateFacebookVelmoUser(u"-222", u"bob@velmo.test");
    ASSERT_NO_FATAL_FAILURE(Drain());

    ASSERT_TRUE(Match(Contact("111", "ann", "velmo.test") + Contact("222", "bob", "velmo.test") +
                      Contact("333", "cid", "velmo.test") + Contact("444", "dan", "")));
    EXPECT_EQ(OnVelmo({ann, bob, cid, dan}), (std::vector<std::u16string>{u"-111", u"-333"}));
    EXPECT_EQ(ann->GetGroups(), (std::vector<std::u16string>{u"All", kOnVelmo, u"Facebook"}));
    EXPECT_EQ(bob->GetGroups(), (std::vector<std::u16string>{u"All", u"Facebook"}));
    EXPECT_EQ(ann->GetServiceId(), u"ann@velmo.test");
    EXPECT_EQ(bob->GetServiceId(), u"bob@velmo.test");
    EXPECT_EQ(dan->GetServiceId(), u"") << "skipped: no domain";
    EXPECT_EQ(dlg->m_facebookVelmoFriends.size(), 3u);

    // A contact the roster adds later takes its match from the map.
    const CObjPtr<CGUIUser> cidAgain = Friend(u"-333");
    cidAgain->SetGroups({u"All"});
    cidAgain->SetServiceId(u"");
    dlg->ApplyFacebookFriendGroup(cidAgain.Get());
    EXPECT_EQ(cidAgain->GetGroups(), (std::vector<std::u16string>{u"All", kOnVelmo}));
    EXPECT_EQ(cidAgain->GetServiceId(), u"cid@velmo.test");

    ASSERT_TRUE(Match(Contact("111", "ann", "velmo.test")));
    EXPECT_EQ(OnVelmo({ann, bob, cid, dan}), std::vector<std::u16string>{u"-111"});
    EXPECT_EQ(cid->GetGroups(), (std::vector<std::u16string>{u"All"})) << "only the matched group went";
    EXPECT_EQ(dlg->m_facebookVelmoFriends, (std::map<std::u16string, std::u16string>{{u"-111", u"ann@velmo.test"}}));

    const int fired = timers().fired[kFriendsTimer];
    timers().Advance(7 * 60000 - 1);
    EXPECT_EQ(timers().fired[kFriendsTimer], fired);
    timers().Advance(1);
    EXPECT_EQ(timers().fired[kFriendsTimer], fired + 1);

    ASSERT_TRUE(Match("", true));
    EXPECT_EQ(OnVelmo({ann, bob, cid, dan}), std::vector<std::u16string>{u"-111"}) << "a failure keeps the groups";

    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find("\"method\": \"WM01\""), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("<iq><from>alice</from><pwd>pw-alice-secret</pwd><authkey>key-alice-secret</authkey>"
                            "<fbid>900</fbid><fblist>[111,222,333]</fblist></iq>"),
              std::string::npos)
        << calls[0];
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::string> texts;
    for (const log_tests::LogRecord& r : log.records) {
        texts.push_back(win::Utf16ToUtf8(r.text));
        EXPECT_EQ(texts.back().find("alice-secret"), std::string::npos) << texts.back();
    }
    for (const char* text : {"CVelmoDlg::CallWBFindFacebookVelmoUsers CFindFacebookVelmoUsers",
                             "CVelmoDlg::CFindFacebookVelmoUsers::OnSoapRes settimer for 7()",
                             "CVelmoDlg::CFindFacebookVelmoUsers::OnWebErr settimer for 7()"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    // Without a friend list nothing is asked.
    CGlobalParams::GetInstance()->m_Facebook.m_sFriends.clear();
    dlg->CallWBFindFacebookVelmoUsers();
    bool ran = false;
    PostGuiTask(services_tests::MakeTask([&] { ran = true; }));
    ASSERT_TRUE(Run([&] { return ran; }));
    EXPECT_EQ(Calls().size(), 3u);
}

// The account look-up of a Facebook contact sends its id with every dash removed. The account the
// reply names is offered for adding (or, when already a contact, the box says so); the one the
// matching remembered stands in when the reply names none or the request fails. Once offered and
// not cancelled, the friend leaves "Facebook friends on Velmo" and the database marks it so.
TEST_P(FacebookFriends, TheAccountLookUpOffersTheFriendsAccount)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    velmo_test::ScriptedDialogHost boxes;
    int created = 0;
    GetOrCreateUser(u"kim@velmo.test", created, true)->SetSubscriptionFlags(3);
    struct Case {
        const char* name;
        std::string reply;
        bool fail;
        int answer;
        std::vector<std::u16string> offered;
        size_t boxes;
        bool leaves;
    } const cases[] = {
        {"the reply's account", "<userinfo><fbid>1234</fbid><velmoid>eve</velmoid><domain>velmo.test</domain></userinfo>",
         false, win::ui::IDOK, {u"eve"}, 0, true},
        {"cancelled", "<userinfo><velmoid>eve</velmoid><domain>velmo.test</domain></userinfo>", false,
         win::ui::IDCANCEL, {u"eve"}, 0, false},
        {"already a contact", "<userinfo><velmoid>kim</velmoid><domain>velmo.test</domain></userinfo>", false,
         win::ui::IDOK, {}, 1, true},
        {"no account named", "<userinfo><fbid>1234</fbid></userinfo>", false, win::ui::IDOK, {u"dan"}, 0, true},
        {"failed", "", true, win::ui::IDOK, {u"dan"}, 0, true},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CObjPtr<CGUIUser> fan = Friend(u"-12-34");
        fan->SetGroups({u"All", kOnVelmo, u"Facebook"});
        fan->SetServiceId(u"dan@velmo.test");
        dlg->m_facebookVelmoFriends = {{u"-12-34", u"dan@velmo.test"}};
        offered.clear();
        boxes.boxes.clear();
        addAnswer = c.answer;
        service.WriteFile("userinfo.xml", "<iq r='0'>" + c.reply + "</iq>");
        if (c.fail)
            service.WriteFile("calls.jsonl.fail", "");
        const size_t before = offered.size() + boxes.boxes.size();
        const bool wasInGroup = fan->IsInGroup(kOnVelmo);
        ASSERT_TRUE(wasInGroup);
        dlg->RequestVelmoIdByFacebookId(fan.Get());
        ++sent;
        ASSERT_TRUE(Run([&] { return Calls().size() == sent; }));
        // The reply's turn: an offer, a box, or (cancelled) the offer alone.
        ASSERT_TRUE(Run([&] { return offered.size() + boxes.boxes.size() > before; })) << c.name;
        bool ran = false;
        PostGuiTask(services_tests::MakeTask([&] { ran = true; }));
        ASSERT_TRUE(Run([&] { return ran; }));
        std::filesystem::remove(record + ".fail");
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(boxes.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.boxes[0].text, u"This user already exists in your contact list.");
        }
        EXPECT_EQ(fan->IsInGroup(kOnVelmo), !c.leaves);
        ASSERT_NO_FATAL_FAILURE(Drain());
        EXPECT_EQ(roster->IsFacebookVelmoRemoved(u"-12-34"), c.leaves);
        const std::string line = Calls().back();
        EXPECT_NE(line.find("\"method\": \"WM02\""), std::string::npos) << line;
        EXPECT_NE(line.find("<authkey>key-alice-secret</authkey><fbid>1234</fbid></iq>"), std::string::npos) << line;
        // The next case starts without the mark.
        roster->CloseDB();
        std::filesystem::remove(service.Path() + "/ExtendedRoster.db");
        roster->OpenDB(win::Utf8ToUtf16(service.Path() + "/ExtendedRoster.db"));
        ASSERT_NO_FATAL_FAILURE(Drain());
        ASSERT_TRUE(roster->IsDBReady());
    }
}

// Timer 17 refreshes the friend list through the social page, hidden, in close mode 0 and as the main
// window's; the page's closing with the fresh list matches again. Once the contact list holds more
// account contacts than the sign-in reply's bound, the timer opens nothing and the cycle ends.
TEST_P(FacebookFriends, TheRefreshTimerFetchesTheFriendListAndMatchesAgain)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    fb.m_nMinUsers = 1;
    fb.m_sAccessToken = u"tok";
    const CObjPtr<CGUIUser> ann = Friend(u"-111"), bob = Friend(u"-222");
    ASSERT_TRUE(Match(Contact("111", "ann", "velmo.test")));
    EXPECT_TRUE(pages.Made().empty());
    timers().Advance(7 * 60000);
    ASSERT_EQ(pages.Made().size(), 1u);
    EXPECT_EQ(pages.Made()[0].closeMode, 0);
    EXPECT_EQ(pages.Made()[0].source, -1);
    EXPECT_TRUE(pages.Made()[0].openedByMain);
    EXPECT_FALSE(timers().Armed(kFriendsTimer));

    // The page brought the fresh list and closed.
    fb.m_sFriends = u"[111,222]";
    service.WriteFile("matching.xml", "<iq r='0'><contacts>" + Contact("111", "ann", "velmo.test") +
                                          Contact("222", "bob", "velmo.test") + "</contacts></iq>");
    dlg->OnModuleIsClosing(MODULE_PUBLISH_TO_SOCIAL_NETWORK, 0);
    ASSERT_TRUE(Run([&] { return timers().Armed(kFriendsTimer); }));
    EXPECT_EQ(OnVelmo({ann, bob}), (std::vector<std::u16string>{u"-111", u"-222"}));
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].find("<fblist>[111,222]</fblist>"), std::string::npos) << calls[1];

    // More account contacts than the bound.
    CGroupTree* tree = dlg->MainTree();
    ASSERT_TRUE(tree);
    tree->m_nAccountUsers = 2;
    timers().Advance(7 * 60000);
    EXPECT_EQ(pages.Made().size(), 1u);
    EXPECT_FALSE(timers().Armed(kFriendsTimer));
    tree->m_nAccountUsers = 0;
}

// After the roster the most recently inserted group row, when collapsed, is expanded and collapsed
// again so that its mark is drawn; an expanded one, or none, is left alone.
TEST_P(FacebookFriends, TheLastGroupRowIsExpandedAndCollapsedWhenCollapsed)
{
    MakeWindow();
    CGroupTree* tree = dlg->MainTree();
    ASSERT_TRUE(tree);
    int created = 0;
    const CObjPtr<CGUIUser> kim = GetOrCreateUser(u"kim@velmo.test", created, true);
    ASSERT_TRUE(tree->InsertGroup(u"Tennis"));
    const HTREEITEM group = CGroupTree::s_hLastGroupItem;
    ASSERT_TRUE(group);
    ASSERT_TRUE(tree->AddUserToGroup(kim.Get(), u"Tennis"));
    tree->SetSubclassProc(&RecordExpands);
    struct Case {
        const char* name;
        bool last, expanded;
        std::vector<WPARAM> sent;
    } const cases[] = {
        {"collapsed", true, false, {win::ui::TVE_EXPAND, win::ui::TVE_COLLAPSE}},
        {"expanded", true, true, {}},
        {"no group row", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->Expand(group, c.expanded ? win::ui::TVE_EXPAND : win::ui::TVE_COLLAPSE);
        CGroupTree::s_hLastGroupItem = c.last ? group : nullptr;
        g_expands.clear();
        EXPECT_EQ(dlg->SendMessage(CVelmoDlg::kMsgRefreshLastGroupItem), 0);
        EXPECT_EQ(g_expands, c.sent);
        EXPECT_EQ((tree->GetItemState(group, win::ui::TVIS_EXPANDED) & win::ui::TVIS_EXPANDED) != 0, c.expanded)
            << "the row keeps its state";
    }
    tree->SetSubclassProc(nullptr);
    CGroupTree::s_hLastGroupItem = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Loops, FacebookFriends, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace velmo_dlg_facebook_friends_test
