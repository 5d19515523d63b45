// The main window's campaign, activity and push requests against the service's stand-in (nginx's
// TLS in front, in a network namespace of the test's own), with the window's timers on a virtual
// clock: what each request carries, what its reply changes, and the campaign worker's tasks that
// start them. The readers' edge cases are fed to the sinks directly.
#include "app/CampaignReplies.h"
#include "app/CampaignTasks.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/PreRollDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/SqliteShell.h"
#include "testing/VirtualTimerLoop.h"
#include "testing/XmlReply.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmo_dlg_campaign_test {

namespace {

constexpr UINT_PTR kPushTimer = 18;

// Records the change kinds a contact tells its observers.
struct ChangeRecorder : CObserver {
    void OnNotify(CEvtBase* e) override
    {
        if (auto* c = dynamic_cast<CEvtUserChange*>(e))
            kinds.push_back(c->GetKinds());
        CObserver::OnNotify(e);
    }
    std::vector<DWORD> kinds;
};

class Campaign : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"ann@velmo.test");
        timersHolder = std::make_unique<testsupport::VirtualTimerLoop>(*loop);
        win::ui::SetProcessGuiLoop(timersHolder.get());
        CGlobalParams* params = CGlobalParams::GetInstance();
        savedTexts = params->m_InviteTexts;
        InviteMessageTable table;
        for (const char16_t* code : {u"en", u"de"}) {
            table.m_mapLanguageToIndex[code] = table.m_nCount;
            table.m_sIndexToLanguage[table.m_nCount++] = code;
        }
        params->m_InviteTexts = table;
    }
    void TearDown() override
    {
        if (dlg)
            dlg->StopCampaignWorker();
        host.reset();
        win::ui::SetProcessGuiLoop(loop.get());
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_InviteTexts = savedTexts;
        params->m_PreCall = PreCallLinks{};
        params->m_nCampaignId = -1;
        CRegSettings user;
        if (user.OpenSection(u"User", false, KEY_ALL_ACCESS))
            user.DeleteValue(u"VendorID");
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // The stand-in answers each campaign method with the file named after it; the splash picture
    // comes from nginx itself.
    void StartService()
    {
        const std::pair<const char*, const char*> methods[] = {
            {"Statistics::CInput_SendFirstTimeActivity", "activity.xml"},
            {"Survey::CInput_RequestInviteMessages", "invite.xml"},
            {"Survey::CInput_RequestPreRoll", "preroll.xml"},
            {"Push::CInput_GetPushableRosters", "push.xml"},
            {"Common5::CInput_BroadcastVideo", "broadcast.xml"},
        };
        std::map<std::string, std::vector<std::pair<const SOAPUtils::SoapMethodDesc*, std::string>>> byPath;
        for (const auto& [name, file] : methods) {
            const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(name);
            byPath["/" + std::string(row.servicePath) + "/" + row.service + ".asmx"].push_back({&row, file});
            service.WriteFile(file, "<iq r='0'/>");
        }
        std::string json = "[";
        for (const auto& [path, rows] : byPath) {
            std::string list, canned;
            for (const auto& [row, file] : rows) {
                list += std::string(list.empty() ? "" : ",") + "\"" + row->method + "\"";
                canned += std::string(canned.empty() ? "" : ",") + "\"" + row->method + "\":\"" + file + "\"";
            }
            json += std::string(json.size() > 1 ? "," : "") + "{\"path\":\"" + path + "\",\"ns\":\"" +
                    rows.front().first->nameSpace + "\",\"methods\":[" + list + "],\"canned\":{" + canned + "}}";
        }
        json += "]";
        const std::string splash = " location = /splash.png { root " + service.Path() + "; }";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record, splash));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        dlg->KillTimer(CVelmoDlg::kTimerTray);
        dlg->KillTimer(CVelmoDlg::kTimerHover);
        dlg->m_bSignedIn = TRUE;
        dlg->StartCampaignWorker();
    }
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        const std::string text = testsupport::ReadTextFile(record);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    // Waits for the n-th recorded call and answers its text.
    std::string WaitForCall(size_t n)
    {
        EXPECT_TRUE(Run([&] { return Calls().size() >= n; }, 30000))
            << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
        const std::vector<std::string> calls = Calls();
        return calls.size() >= n ? calls[n - 1] : std::string();
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        return GetOrCreateUser(jid, created, true);
    }
    std::u16string& Text(int kind, int slot) { return CGlobalParams::GetInstance()->m_InviteTexts.m_sTexts[kind][slot]; }

    std::unique_ptr<testsupport::VirtualTimerLoop> timersHolder;
    testsupport::VirtualTimerLoop& timers() { return *timersHolder; }
    testsupport::TempFolder service{"velmo-campaign"};
    std::string record = service.Path() + "/calls.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
    InviteMessageTable savedTexts;
};

// Expects the parts in this order in the text.
void ExpectInOrder(const std::string& text, std::initializer_list<const char*> parts)
{
    size_t at = 0;
    for (const char* part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in " << text;
        at = found;
    }
}

// A first-time activity goes out with the client's description and the vendor id the sign-in pane
// read from the settings, its date the UTC FILETIME count of now; the store's report, raised on its
// own thread, is sent from the GUI thread, and a zero code only ends the recording.
TEST_P(Campaign, FirstTimeActivitiesCarryTheClientAndTheVendorId)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    {
        CRegSettings user;
        ASSERT_TRUE(user.OpenSection(u"User", true, KEY_ALL_ACCESS));
        user.WriteString(u"VendorID", u"77");
    }
    ASSERT_NO_FATAL_FAILURE(StartService());
    EXPECT_EQ(CGlobalParams::GetInstance()->m_nCampaignId, 77);
    const ULONGLONG before = win::UtcNowFileTime();
    dlg->SendFirstTimeActivity(2);
    const std::string first = WaitForCall(1);
    ExpectInOrder(first, {"WS6", "WM004", "<data date='", "eventtype='2'", "macaddress=", "version=",
                          "clienttype='0'", "sct='Win PC'", "operatingsystem=", "lang=", "vc='77'"});
    const size_t date = first.find("date='") + 6;
    const unsigned long long sent = std::stoull(first.substr(date, first.find('\'', date) - date));
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, win::UtcNowFileTime());

    dlg->m_bRecordFirstTimeActivities = TRUE;
    std::thread store([&] {
        CObjPtr<CEvtBase> report(new CEvtFirstTimeActivitySendReport(5));
        report->AddRefObj(); // the observer's own reference, as the subject hands it one
        dlg->OnNotify(report.Get());
    });
    store.join();
    EXPECT_EQ(Calls().size(), 1u) << "sent from the GUI thread only";
    ExpectInOrder(WaitForCall(2), {"eventtype='5'"});
    EXPECT_TRUE(dlg->m_bRecordFirstTimeActivities);
    CObjPtr<CEvtBase> done(new CEvtFirstTimeActivitySendReport(0));
    done->AddRefObj();
    dlg->OnNotify(done.Get());
    EXPECT_FALSE(dlg->m_bRecordFirstTimeActivities);
}

// The invitation texts arrive per kind and language through the campaign worker; a later reply
// without "gmail" replaces the Facebook, mail and Twitter texts and leaves the others.
TEST_P(Campaign, InvitationTextsAreStoredUpToTheFirstMissingKind)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    const auto reply = [](const std::string& tag, const std::vector<const char*>& kinds) {
        std::string pc;
        for (const char* kind : kinds)
            pc += std::string("<") + kind + "><en>" + tag + kind + "-en</en><de>" + tag + kind + "-de</de></" + kind + ">";
        return "<iq r='0'><pc>" + pc + "<DirOra><VelmoUser><en>" + tag + "holder</en></VelmoUser><NonVelmoUser><de>" +
               tag + "stranger</de></NonVelmoUser></DirOra></pc></iq>";
    };
    service.WriteFile("invite.xml", reply("a-", {"facebook", "mail", "twitter", "gmail", "yahoo", "outlook"}));
    dlg->RequestInviteInfo(3);
    ASSERT_TRUE(Run([&] { return Text(7, 1) == u"a-stranger"; }, 30000)) << testsupport::ReadTextFile(record);
    ExpectInOrder(WaitForCall(1), {"WS7", "WM004"});
    const struct {
        int kind;
        const char16_t *en, *de;
    } full[] = {{0, u"a-facebook-en", u"a-facebook-de"}, {1, u"a-twitter-en", u"a-twitter-de"},
                {2, u"a-gmail-en", u"a-gmail-de"},       {3, u"a-yahoo-en", u"a-yahoo-de"},
                {4, u"a-outlook-en", u"a-outlook-de"},   {5, u"a-mail-en", u"a-mail-de"},
                {6, u"a-holder", u""},                   {7, u"", u"a-stranger"}};
    for (const auto& k : full) {
        EXPECT_EQ(Text(k.kind, 0), k.en) << k.kind;
        EXPECT_EQ(Text(k.kind, 1), k.de) << k.kind;
    }

    service.WriteFile("invite.xml", reply("b-", {"facebook", "mail", "twitter", "yahoo", "outlook"}));
    dlg->RequestInviteInfo(0);
    ASSERT_TRUE(Run([&] { return Text(1, 1) == u"b-twitter-de"; }, 30000));
    EXPECT_EQ(Text(0, 0), u"b-facebook-en");
    EXPECT_EQ(Text(5, 1), u"b-mail-de");
    EXPECT_EQ(Text(2, 0), u"a-gmail-en");
    EXPECT_EQ(Text(3, 0), u"a-yahoo-en") << "the walk stopped at gmail";
    EXPECT_EQ(Text(6, 0), u"a-holder");
}

// The invitation reader stops at each missing element in turn; the kinds read before it are stored.
TEST(CampaignReplies, TheInvitationWalkStopsAtTheFirstMissingElement)
{
    const std::vector<const char*> order = {"facebook", "mail", "twitter", "gmail", "yahoo",
                                            "outlook",  "DirOra", "VelmoUser", "NonVelmoUser"};
    const int kinds[] = {0, 5, 1, 2, 3, 4, -1, 6, 7};
    for (size_t skip = 0; skip <= order.size(); ++skip) {
        std::string pc, dir;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == skip || i == 6)
                continue;
            const std::string element = std::string("<") + order[i] + "><en>" + order[i] + "</en></" + order[i] + ">";
            (i > 6 ? dir : pc) += element;
        }
        if (skip != 6)
            pc += "<DirOra>" + dir + "</DirOra>";
        std::vector<int> stored;
        const auto reply = testsupport::ParseReply("<pc>" + pc + "</pc>");
        ReadInviteMessages(reply.Get(), {u"en", u"fr"},
                           [&](const std::u16string& code, const std::u16string&, int kind) {
                               EXPECT_EQ(code, u"en");
                               stored.push_back(kind);
                           });
        std::vector<int> expected;
        for (size_t i = 0; i < std::min(skip, order.size()); ++i)
            if (kinds[i] >= 0)
                expected.push_back(kinds[i]);
        EXPECT_EQ(stored, expected) << "without " << (skip < order.size() ? order[skip] : "nothing");
    }
    int calls = 0;
    ReadInviteMessages(testsupport::ParseReply("<other/>").Get(), {u"en"},
                       [&](const std::u16string&, const std::u16string&, int) { ++calls; });
    ReadInviteMessages(nullptr, {u"en"}, [&](const std::u16string&, const std::u16string&, int) { ++calls; });
    EXPECT_EQ(calls, 0) << "no pc, no texts";
}

// A call window that keeps the broadcast links it is handed.
class LinkCallWindow : public CModuleCallWindow {
public:
    win::ui::Window* Window() override { return nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return true; }
    bool Create() override { return true; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    void SetBroadcastLink(const std::u16string& link) override { links.push_back(link); }
    std::vector<std::u16string> links;
};

// The pre-call addresses come from the items whatever the case of their names and ids; each splash
// picture with a web address is downloaded on the campaign worker (from nginx) and replaces the main
// window's, one with another scheme is not fetched. A reply without "wt" still sets the addresses,
// and one without "precall" changes nothing.
TEST_P(Campaign, PreCallAddressesAndTheSplashPictureArrive)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    QImage splash(40, 30, QImage::Format_RGB32);
    splash.fill(Qt::red);
    ASSERT_TRUE(splash.save(QString::fromStdString(service.Path() + "/splash.png")));
    service.WriteFile("preroll.xml",
                      "<iq r='0'><precall><item><id>get12way</id><url>https://p.test/in</url></item>"
                      "<ITEM><id>Cancel12Way</id><url>https://p.test/out</url></ITEM>"
                      "<item><id>PreCallVideo</id><url>https://p.test/video</url></item>"
                      "<item><id>Other</id><url>https://p.test/other</url></item>"
                      "<wt><en><splashurl>file:///etc/hostname</splashurl></en>"
                      "<EN><splashurl>http://127.0.0.4/splash.png</splashurl></EN></wt></precall></iq>");
    ASSERT_NE(CurrentCampaignTaskFactories().makePreRollInfo, nullptr);
    dlg->PostCampaignTask(CurrentCampaignTaskFactories().makePreRollInfo);
    ASSERT_TRUE(Run([&] { return !dlg->m_imgWTSplash.IsEmpty(); }, 30000))
        << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(dlg->m_imgWTSplash.GetWidth(), 40);
    EXPECT_EQ(dlg->m_imgWTSplash.GetHeight(), 30);
    ExpectInOrder(WaitForCall(1), {"WS7", "WM003"});
    PreCallLinks& links = CGlobalParams::GetInstance()->m_PreCall;
    EXPECT_EQ(links.m_sGet12Way, u"https://p.test/in");
    EXPECT_EQ(links.m_sCancel12Way, u"https://p.test/out");
    EXPECT_EQ(links.m_sPreCallVideo, u"https://p.test/video");

    service.WriteFile("preroll.xml", "<iq r='0'><precall><item><id>Get12Way</id><url>https://p.test/in2</url></item>"
                                     "</precall></iq>");
    dlg->PostCampaignTask(CurrentCampaignTaskFactories().makePreRollInfo);
    ASSERT_TRUE(Run([&] { return links.m_sGet12Way == u"https://p.test/in2"; }, 30000));
    EXPECT_EQ(links.m_sCancel12Way, u"https://p.test/out") << "an item not given keeps its address";
    EXPECT_EQ(dlg->m_imgWTSplash.GetWidth(), 40);

    dlg->m_soapPreRollInfo.OnSoapRes(testsupport::ParseReply("<other><item><id>Get12Way</id><url>x</url></item></other>").Get());
    dlg->m_soapPreRollInfo.OnSoapRes(nullptr);
    EXPECT_EQ(links.m_sGet12Way, u"https://p.test/in2");
}

// The pushable-rosters body carries the own account as elements; the reply marks the contacts it
// names (lower-cased; an empty name skipped) and tells their observers, and
// timer 18 runs the request again after the push period. A failed request re-arms the timer too; a
// reply without its element does not.
TEST_P(Campaign, PushableRostersMarkTheContactsAndComeAgainEachPeriod)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_sPassword = u"pw-ann";
    me->m_sAuthKey = u"key-ann";
    ASSERT_NO_FATAL_FAILURE(StartService());
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), carol = Contact(u"carol@velmo.test");
    ChangeRecorder bobChanges;
    bob->Attach(&bobChanges);
    service.WriteFile("push.xml", "<iq r='0'><users><u>BOB</u><u></u><u>stranger</u><u>carol</u></users></iq>");
    dlg->m_nPushPeriod = 120000;
    dlg->PostGetPushableRoster();
    ASSERT_TRUE(Run([&] { return bob->m_bOnMobilePushable && carol->m_bOnMobilePushable; }, 30000))
        << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    bob->Detach(&bobChanges);
    EXPECT_NE(std::find(bobChanges.kinds.begin(), bobChanges.kinds.end(), DWORD(0x80)), bobChanges.kinds.end());
    ExpectInOrder(WaitForCall(1), {"CommonWS/ws/WS001", "WM001", "<iq><from>ann</from><pwd>pw-ann</pwd>",
                                   "<authkey>key-ann</authkey><pid", "<params><domain"});
    ASSERT_TRUE(timers().Armed(kPushTimer));
    timers().Advance(119999);
    EXPECT_EQ(Calls().size(), 1u);
    timers().Advance(1);
    ASSERT_FALSE(WaitForCall(2).empty()) << "timer 18 asks again";

    dlg->KillTimer(kPushTimer);
    service.WriteFile(record + ".fail", "");
    dlg->PostGetPushableRoster();
    ASSERT_TRUE(Run([&] { return timers().Armed(kPushTimer); }, 30000)) << "a failure re-arms timer 18";

    dlg->KillTimer(kPushTimer);
    dlg->m_soapPushableRoster.OnSoapRes(nullptr);
    EXPECT_FALSE(timers().Armed(kPushTimer));
    me->m_sPassword.clear();
    me->m_sAuthKey.clear();
}

// The call window's request for a broadcast link carries the action for its broadcast state, the
// call's text and the conference id; the link goes to the call window. A reply without "params" or
// without a link hands nothing on.
TEST_P(Campaign, TheBroadcastLinkGoesToTheCallWindow)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    auto window = std::make_unique<LinkCallWindow>();
    LinkCallWindow* call = window.get();
    dlg->Modules().callWindow = std::move(window);
    service.WriteFile("broadcast.xml", "<iq r='0'><params><link>https://b.test/live?x=1&amp;y=2</link></params></iq>");
    host->SendBroadcastVideo(u"Bob", u"conf-1", true);
    ASSERT_TRUE(Run([&] { return !call->links.empty(); }, 30000));
    EXPECT_EQ(call->links, std::vector<std::u16string>{u"https://b.test/live?x=1&y=2"});
    ExpectInOrder(WaitForCall(1), {"WS104", "WM001", "<params action='0' avs='Bob' session='conf-1'"});
    host->SendBroadcastVideo(u"Room", u"conf-2", false);
    ExpectInOrder(WaitForCall(2), {"<params action='1' avs='Room' session='conf-2'"});

    for (const char* reply : {"<other><link>https://b.test/no</link></other>", "<params><link/></params>"})
        dlg->m_broadcastVideo.OnSoapRes(testsupport::ParseReply(reply).Get());
    dlg->m_broadcastVideo.OnSoapRes(nullptr);
    ASSERT_TRUE(Run([&] { return call->links.size() == 2; }, 30000));
    EXPECT_EQ(call->links.back(), u"https://b.test/live?x=1&y=2");
}

// A first-time activity recorded while the main window records them goes into the extended-roster
// store, which reports it once (the row marked sent) and so sends it to the service; one recorded
// after the recording ended stays in the store unsent.
TEST_P(Campaign, RecordedFirstTimeActivitiesAreReportedOnceThroughTheStore)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    ASSERT_NE(roster, nullptr);
    const std::string db = service.Path() + "/ExtendedRoster.db";
    dlg->m_bRecordFirstTimeActivities = TRUE;
    roster->Attach(dlg);
    roster->OpenDB(win::Utf8ToUtf16(db));
    // A new database for an account without a creation time closes the feature at once.
    ASSERT_TRUE(Run([&] { return roster->IsDBReady() && !dlg->m_bRecordFirstTimeActivities; }, 30000));
    const std::string now = std::to_string(win::UtcNowFileTime());
    const testsupport::SqliteShellResult pending = testsupport::RunSqliteShell(
        db, "UPDATE First_Time_activity SET report_sent=0, time_stamp=" + now + " WHERE activity_type IN (2, 3);");
    ASSERT_EQ(pending.status, 0) << pending.output;
    dlg->m_bRecordFirstTimeActivities = TRUE;
    host->RecordFirstTimeActivity(2);
    ExpectInOrder(WaitForCall(1), {"eventtype='2'"});
    dlg->m_bRecordFirstTimeActivities = FALSE;
    host->RecordFirstTimeActivity(3);
    roster->Detach(dlg);
    roster->CloseDB();
    EXPECT_EQ(testsupport::RunSqliteShell(db, "SELECT activity_type, report_sent FROM First_Time_activity WHERE "
                                              "activity_type IN (2, 3) ORDER BY activity_type;")
                  .output,
              "2|1\n3|0\n");
    EXPECT_EQ(Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Loops, Campaign, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

// A VIDEOOPTINOUT kept for the sign-in waits for the pre-call reply: the reply's addresses (without
// "wt") take it out of the map and open its page with the own user name.
TEST_P(Campaign, AKeptGroupCallCommandOpensItsPageWithThePreCallReply)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    const ModuleFactories saved = CurrentModuleFactories();
    std::vector<std::u16string> pages;
    CurrentModuleFactories().makePreRoll = [&](win::ui::Window* parent, const std::u16string& address) {
        EXPECT_EQ(parent, dlg);
        pages.push_back(address);
        return std::unique_ptr<CPreRollDlg>();
    };
    dlg->KeepDeferredCommand(CVelmoDlg::kPendingVideoOptInOut, u"1");
    service.WriteFile("preroll.xml", "<iq r='0'><precall><item><id>Get12Way</id><url>https://p.test/in</url></item>"
                                     "</precall></iq>");
    dlg->PostCampaignTask(CurrentCampaignTaskFactories().makePreRollInfo);
    EXPECT_TRUE(Run([&] { return !pages.empty(); }, 30000)) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(pages, std::vector<std::u16string>{u"https://p.test/in?UserId=ann"});
    EXPECT_EQ(dlg->PendingCommands().count(CVelmoDlg::kPendingVideoOptInOut), 0u);
    CurrentModuleFactories() = saved;
}

} // namespace velmo_dlg_campaign_test
