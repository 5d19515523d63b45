// The sign-in's refresh (UpdateLogin) of the main window against the service's stand-in, with the
// window's timers on a virtual clock: what the request carries, and how each kind of answer leaves the
// refresh timers and the session.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/PhoneBook.h"
#include "platform/threads/Tick.h"
#include "services/GuiTaskQueue.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmo_dlg_update_login_test {

namespace {

constexpr UINT_PTR kUpdateTimer = 12, kGraceTimer = 13;

class UpdateLogin : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"ann@velmo.test");
        timersHolder = std::make_unique<testsupport::VirtualTimerLoop>(*loop);
        win::ui::SetProcessGuiLoop(timersHolder.get());
    }
    void TearDown() override
    {
        host.reset();
        win::ui::SetProcessGuiLoop(loop.get());
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    // The refresh's service with its canned answer and, with `phoneBook`, the phone-book service that
    // keeps its entries and version in its folder.
    void StartService(bool phoneBook = false)
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("Common3::CInput_UpdateLogin");
        std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                           ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                           "\"],\"canned\":{\"" + row.method + "\":\"update.xml\"}}]";
        if (phoneBook) {
            std::vector<SOAPUtils::SoapMethodDesc> rows;
            for (const SOAPUtils::SoapMethodDesc& r : SOAPUtils::SoapMethodCatalogue())
                if (std::string(r.className).rfind("PhoneBook::", 0) == 0)
                    rows.push_back(r);
            std::string book = soap_tests::CatalogueJson(rows, {});
            book.replace(book.rfind('}'), 1,
                         ",\"phonebook\":{\"WM006\":\"get\",\"WM007\":\"insert\",\"WM008\":\"update\","
                         "\"WM009\":\"delete\"}}");
            json = json.substr(0, json.size() - 1) + "," + book.substr(1);
        }
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, service.Path() + "/calls.jsonl"));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        dlg->KillTimer(CVelmoDlg::kTimerTray);
        dlg->KillTimer(CVelmoDlg::kTimerHover);
        dlg->m_bSignedIn = TRUE;
    }
    // Sends the refresh with the stand-in answering `reply`; true once the reply re-armed timer 12 (or,
    // with `untilSignedOut`, ended the session).
    bool Refresh(bool forced, const std::string& reply, bool untilSignedOut = false)
    {
        service.WriteFile("update.xml", reply);
        dlg->KillTimer(kUpdateTimer);
        dlg->KillTimer(kGraceTimer);
        if (forced)
            dlg->ForceLogin();
        else
            dlg->CallWebserviceToUpdateLogin(false);
        return Run([&] { return untilSignedOut ? !dlg->m_bSignedIn : timers().Armed(kUpdateTimer); });
    }
    // Timer 12 fires exactly `ms` from now.
    void ExpectUpdateAfter(UINT ms)
    {
        const int fired = timers().fired[kUpdateTimer];
        dlg->m_bSignedIn = FALSE; // what the timers start is not under test here
        timers().Advance(ms - 1);
        EXPECT_EQ(timers().fired[kUpdateTimer], fired);
        timers().Advance(1);
        EXPECT_EQ(timers().fired[kUpdateTimer], fired + 1);
        dlg->m_bSignedIn = TRUE;
    }
    std::string Calls() const
    {
        std::ifstream in(service.Path() + "/calls.jsonl");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<testsupport::VirtualTimerLoop> timersHolder;
    testsupport::VirtualTimerLoop& timers() { return *timersHolder; }
    testsupport::TempFolder service{"velmo-update"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

const std::string kDefaultReply = "<iq r='0'><login><params default_xml='1' update_period='7' grace_period='2'/>"
                                  "</login></iq>";

// An unforced refresh answered with the default configuration only re-arms timer 12 with the stored
// period; the forced one reads the whole reply as a sign-in reply, so its periods arm both timers(). The
// request carries its parameters in their order, "grace" 1 only when forced.
TEST_P(UpdateLogin, TheDefaultConfigurationIsTakenOnlyWhenForced)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    dlg->StartUpdatePeriodTimer(1);
    ASSERT_TRUE(Refresh(false, kDefaultReply));
    EXPECT_EQ(dlg->m_dwUpdatePeriod, 60000u) << "the reply was not read";
    EXPECT_FALSE(timers().Armed(kGraceTimer));
    ExpectUpdateAfter(60000);

    ASSERT_TRUE(Refresh(true, kDefaultReply));
    EXPECT_EQ(dlg->m_dwUpdatePeriod, 420000u);
    EXPECT_EQ(dlg->m_dwGracePeriod, 150000u);
    EXPECT_TRUE(timers().Armed(kGraceTimer));
    EXPECT_FALSE(dlg->m_bForcedUpdate);
    ExpectUpdateAfter(420000);

    const std::string calls = Calls();
    const size_t second = calls.find('\n') + 1;
    ASSERT_GT(second, 0u) << calls;
    size_t at = 0;
    for (const char* part : {"<params lang=", "macaddress=", "ver=", "clientType='0'", "sct='Win PC'", "grace='0'",
                             "default_xml='0'", "operatingsystem="}) {
        const size_t found = calls.find(part, at);
        ASSERT_LT(found, second) << part << " in " << calls;
        at = found;
    }
    EXPECT_NE(calls.find("grace='1'", second), std::string::npos) << calls;
}

// A reply with new values is read whatever the refresh; the service's "-1605" never ends the session,
// other failures only re-arm timer 12 unless the refresh was forced, which signs out and waits for the
// connection to sign in again.
TEST_P(UpdateLogin, FailuresKeepTheScheduleAndAFailedForcedRefreshSignsOut)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    dlg->StartUpdatePeriodTimer(1);
    ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='0' update_period='3'/></login></iq>"));
    EXPECT_EQ(dlg->m_dwUpdatePeriod, 180000u);
    EXPECT_TRUE(timers().Armed(kGraceTimer)) << "a new reply arms the grace timer too";

    struct Case {
        bool forced;
        std::string reply;
    } const cases[] = {{true, "<iq r='-1605'/>"}, {false, "<iq r='-1605'/>"}, {false, "<iq r='-3'/>"},
                       {false, "<iq r='0'><login/></iq>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_TRUE(Refresh(c.forced, c.reply));
        EXPECT_TRUE(dlg->m_bSignedIn);
        EXPECT_FALSE(dlg->m_bForcedUpdate);
        ExpectUpdateAfter(180000);
    }
    ASSERT_TRUE(Refresh(true, "<iq r='-3'/>", true));
    EXPECT_FALSE(timers().Armed(kUpdateTimer));
    EXPECT_NE(dlg->LoginPane()->m_nConnectionTimerDelay, 0u) << "the sign-in waits for the connection";
}

// The service's periods and reconnect bounds, however long, arm their timers: the milliseconds
// reckoned without overflow and held to the longest a timer waits (0x7FFFFFFF ms). A value past the
// largest signed minute count reads as no value (the default period).
TEST_P(UpdateLogin, LongPeriodsFromTheServiceArmTheirTimersWithTheLongestWait)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    struct Random {
        static int Zero() { return 0; }
        Random() : saved(CVelmoDlg::s_pfnReconnectRandom) { CVelmoDlg::s_pfnReconnectRandom = &Zero; }
        ~Random() { CVelmoDlg::s_pfnReconnectRandom = saved; }
        int (*saved)();
    } random;
    // The reconnect counts from its first scheduling on a stopped clock: its timer waits the delay.
    struct Frozen {
        Frozen() { win::FreezeTickClock(true); }
        ~Frozen() { win::FreezeTickClock(false); }
    };
    constexpr UINT kLongest = 0x7FFFFFFF;
    struct Case {
        const char* value;
        UINT update, grace, reconnect;
    } const cases[] = {
        {"0", 86400000, 604830000, 120000},
        {"1", 60000, 90000, 1000},
        {"35791", 2147460000, kLongest, 35791000},
        {"35792", kLongest, kLongest, 35792000},
        {"71583", kLongest, kLongest, 71583000},
        {"134217728", kLongest, kLongest, kLongest},
        {"4294967295", 86400000, 604830000, kLongest},
    };
    constexpr UINT_PTR kReconnectTimer = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string v = c.value;
        ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='0' update_period='" + v +
                                       "' grace_period='" + v + "' active_low='" + v + "' active_high='" + v +
                                       "'/></login></iq>"));
        EXPECT_EQ(timers().Period(kUpdateTimer), c.update);
        EXPECT_EQ(timers().Period(kGraceTimer), c.grace);
        const int fired = timers().fired[kUpdateTimer];
        timers().Advance(59999);
        EXPECT_EQ(timers().fired[kUpdateTimer], fired) << "no refresh before its period";

        const Frozen frozen;
        dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
        dlg->HandlePriority4JReconnect(1);
        EXPECT_EQ(timers().Period(kReconnectTimer), c.reconnect);
        dlg->SetVelmoMode(OM_JABBER_CONNECTED);
    }
    const std::string calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), std::ptrdiff_t(std::size(cases))) << "one refresh a reply";
}

// The phone book after a refresh that brought new values: fetched from the service when the service's
// version differs from the stored one, loaded from the database when it is the same; a default
// configuration, even a forced one read in full, uses the local phone book.
TEST_P(UpdateLogin, ANewReplyFetchesThePhoneBookOnlyWhenItsVersionChanged)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    struct Loaded : CExtendedRosterObserver {
        void OnDBPhoneBookGet(CGUIUsers*) override { ++gets; }
        int gets = 0;
    } loaded;
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    roster->Attach(&loaded);
    // The main window goes first: its teardown closes the store it still reaches.
    struct Release {
        std::unique_ptr<CMainDlgHost>& host;
        CExtendedRosterMgr* roster;
        CExtendedRosterObserver* observer;
        ~Release()
        {
            host.reset();
            roster->Detach(observer);
            roster->CloseDB();
            CExtendedRosterMgr::ReleaseInstance();
            hist::CPhoneBook::ReleaseHistoryMgr();
        }
    } release{host, roster, &loaded};
    ASSERT_NO_FATAL_FAILURE(StartService(true));
    roster->OpenDB(win::Utf8ToUtf16(service.Path() + "/ExtendedRoster.db"));
    const auto drain = [&] {
        ComPtr<CExtendedRosterTaskSync> task(new CExtendedRosterTaskSync(roster));
        ASSERT_TRUE(task->PushAndWait(services_tests::kLimit));
        bool posted = false;
        PostGuiTask(services_tests::MakeTask([&] { posted = true; }));
        ASSERT_TRUE(Run([&] { return posted; }));
    };
    ASSERT_NO_FATAL_FAILURE(drain());
    ASSERT_TRUE(roster->IsDBReady());
    ASSERT_EQ(roster->PhoneBookGetVersion(), -1);
    const auto fetches = [&] {
        std::ifstream in(service.Path() + "/phonebook.log");
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    };

    // The service names no version, and the database holds none: the local phone book.
    ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='0' update_period='3'/></login></iq>"));
    ASSERT_TRUE(Run([&] { return loaded.gets == 1; }));
    EXPECT_EQ(fetches(), 0);

    // A version the database does not hold: the service's phone book, and its version stored.
    ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='0' update_period='3' phone_version='7'/>"
                               "</login></iq>"));
    ASSERT_TRUE(Run([&] { return fetches() == 1 && roster->PhoneBookGetVersion() != -1; }));
    ASSERT_NO_FATAL_FAILURE(drain());
    const int32_t stored = roster->PhoneBookGetVersion();
    const int gets = loaded.gets;

    // The stored version again: loaded locally, nothing fetched.
    ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='0' update_period='3' phone_version='" +
                                   std::to_string(stored) + "'/></login></iq>"));
    ASSERT_TRUE(Run([&] { return loaded.gets == gets + 1; }));
    // The forced default configuration, with another version: still the local phone book.
    ASSERT_TRUE(Refresh(true, "<iq r='0'><login><params default_xml='1' update_period='3' phone_version='99'/>"
                              "</login></iq>"));
    ASSERT_TRUE(Run([&] { return loaded.gets == gets + 2; }));
    // The unforced default configuration reads nothing.
    ASSERT_TRUE(Refresh(false, "<iq r='0'><login><params default_xml='1' phone_version='99'/></login></iq>"));
    ASSERT_NO_FATAL_FAILURE(drain());
    EXPECT_EQ(loaded.gets, gets + 2);
    EXPECT_EQ(fetches(), 1);
}

INSTANTIATE_TEST_SUITE_P(Loops, UpdateLogin, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace velmo_dlg_update_login_test
