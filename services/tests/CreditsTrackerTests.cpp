// The call billing tracker: how the time of paid items is split between included time and money, the
// items of each report, a used-up balance, failed reports carried by the next one and the calls
// dropped after the third failure, and the reports as the billing service's Spyne stand-in receives
// them. Requests go to loopback in the test's own network namespace.
#include "ServicesTestSupport.h"
#include "SoapTestSupport.h"
#include "UsageTestSupport.h"

#include "platform/threads/Tick.h"
#include "runtime/XmlDom.h"
#include "services/AppShell.h"
#include "services/CreditsTracker.h"
#include "services/MainDlg.h"
#include "testing/ScriptedCallMgr.h"
#include "testing/ScriptedHosts.h"

#include <Poco/DOM/NodeList.h>

#include <cstdio>
#include <map>

namespace {

using namespace services_tests;
using namespace usage_tests;

using Item = std::map<std::string, std::u16string>;

std::vector<Item> Items(const CCreditsTracker::SendCDRTransact& t)
{
    std::vector<Item> items;
    for (SOAPUtils::CSoapElement& e : t.m_request->Group("params").Entries("trans")) {
        Item item;
        for (const std::string& a : e.Desc().attributes)
            item[a] = e[a].value;
        items.push_back(std::move(item));
    }
    return items;
}

struct StatisticsRecorder : IStatisticsTarget {
    StatisticsRecorder() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~StatisticsRecorder() { SetStatisticsTarget(0, nullptr); }
    void Set(DWORD id, DWORD) override { ids.push_back(id); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<DWORD> ids;
};

class CreditsTrackerTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // a main window to post to; never used as one
        host.sendCdrTrans = 1;
        calls.SetCredits(10.0f, 0);
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    CObjPtr<CCreditsTracker> MakeTracker()
    {
        CObjPtr<CCreditsTracker> t(new CCreditsTracker(calls));
        t->SetWallClock([] { return int64_t{1767225600000}; }); // 2026-01-01T00:00:00.000Z
        return t;
    }

    http_peers::TestPki pki;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedCallMgr calls;
    ScriptedUsageData data;
    StatisticsRecorder statistics;
};

TEST_P(CreditsTrackerTest, ReportsSplitTimeBetweenIncludedTimeAndMoney)
{
    if (RerunInOwnNetworkNamespace())
        return;
    struct Expected {
        const char16_t* action;
        const char16_t* duration;
        const char16_t* credits;
        const char16_t* isCredits;
    };
    struct Case {
        const char* name;
        float rate;
        bool fromCredits;
        DWORD includedMs;
        DWORD start, end;
        bool stop;
        std::vector<Expected> items;
    };
    const Case cases[] = {
        {"paid 90 s", 0.06f, true, 0, 1000, 91000, true, {{u"2", u"90.000", u"0.090", u"1"}}},
        {"30 s included, then 15 s paid", 0.06f, false, 30000, 1000, 46000, false,
         {{u"2", u"30.000", u"0.000", u"0"}, {u"0", u"0.000", u"0.000", u"1"}, {u"1", u"15.000", u"0.015", u"1"}}},
        {"all included", 0.06f, false, 60000, 1000, 11000, true, {{u"2", u"10.000", u"0.000", u"0"}}},
        // The tick wrapped: one millisecond less, as the service has always been billed.
        {"across the wrap", 0.06f, true, 0, 0xFFFFF000u, 0x00000FFFu, true, {{u"2", u"8.190", u"0.008", u"1"}}},
        {"nothing elapsed, in call", 0.06f, true, 0, 1000, 1000, false, {}},
        {"nothing elapsed, stopped", 0.06f, true, 0, 1000, 1000, true, {{u"2", u"0.000", u"0.000", u"1"}}},
        {"a rate tie rounds away from zero", 0.09f, true, 0, 1000, 6000, true, {{u"2", u"5.000", u"0.008", u"1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.SetIncludedTime(c.includedMs);
        calls.SetCredits(10.0f, 0);
        CObjPtr<CCreditsTracker> t = MakeTracker();
        t->StartTracking(c.start, u"bob@velmo", u"+15550100", CCreditsTracker::kPhone, c.rate, c.fromCredits);
        ASSERT_EQ(t->InFlight().size(), 1u);
        const std::vector<Item> first = Items(*t->InFlight().front());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].at("actiontype"), u"0");
        EXPECT_EQ(first[0].at("is_credits"), c.fromCredits ? u"1" : u"0");
        EXPECT_EQ(first[0].at("user"), u"+15550100");
        EXPECT_EQ(first[0].at("starttime"), u"2026-01-01T00:00:00.000");
        const std::u16string firstId = first[0].at("uniqid");
        if (c.stop)
            t->StopTracking(c.end, u"bob@velmo", CCreditsTracker::kPhone);
        else
            t->SendCDR(c.end, false);
        EXPECT_EQ(t->Tracks().empty(), c.stop);
        ASSERT_EQ(t->InFlight().size(), c.items.empty() ? 1u : 2u);
        if (c.items.empty())
            continue;
        const std::vector<Item> items = Items(*t->InFlight().back());
        ASSERT_EQ(items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].at("actiontype"), c.items[i].action) << i;
            EXPECT_EQ(items[i].at("duration"), c.items[i].duration) << i;
            EXPECT_EQ(items[i].at("credits"), c.items[i].credits) << i;
            EXPECT_EQ(items[i].at("is_credits"), c.items[i].isCredits) << i;
            EXPECT_EQ(items[i].at("type"), u"1");
        }
        if (items.size() == 3) {
            // The paid part is a track of its own, begun when the included time ran out.
            EXPECT_EQ(items[0].at("uniqid"), firstId);
            EXPECT_NE(items[1].at("uniqid"), firstId);
            EXPECT_EQ(items[2].at("uniqid"), items[1].at("uniqid"));
            EXPECT_EQ(items[0].at("time"), u"2025-12-31T23:59:45.000");
            EXPECT_EQ(items[1].at("starttime"), u"2025-12-31T23:59:45.000");
            EXPECT_EQ(items[2].at("total_credits_duration"), u"15.000");
            EXPECT_EQ(items[2].at("total_duration"), u"0.000");
            EXPECT_EQ(calls.GetIncludedTime(), 0u);
        }
        // What was reported is taken off the balances and counted as in process.
        EXPECT_FLOAT_EQ(calls.GetMoneyBalance(), 10.0f - data.inProcessMoney);
        data.inProcessMoney = 0;
        data.inProcessMs = 0;
    }
}

TEST_P(CreditsTrackerTest, AUsedUpBalanceDropsTheCallsAndTheTimerReportsWhatIsLeft)
{
    if (RerunInOwnNetworkNamespace())
        return;
    host.sendCdrTrans = 0; // nothing sent: the balances are still lowered
    {
        calls.SetCredits(0.01f, 0);
        CObjPtr<CCreditsTracker> t = MakeTracker();
        t->StartTracking(1000, u"bob@velmo", u"+1", CCreditsTracker::kPhone, 0.06f, true);
        t->UpdateStatistics(6000, false);
        EXPECT_EQ(calls.drops, 0);
        t->UpdateStatistics(11000, false); // 10 s at 0.06 a minute: all of 0.01
        EXPECT_EQ(calls.drops, 1);
        ASSERT_FALSE(host.posted.empty());
        EXPECT_EQ(host.posted.back().message, kMainDlgMsgBalanceUsedUp);
        t->UpdateStatistics(12000, true); // a final step never drops
        EXPECT_EQ(calls.drops, 1);
        t->StopAllTracks(12000);
        EXPECT_FLOAT_EQ(calls.GetMoneyBalance(), 0.0f);
    }
    {
        calls.SetIncludedTime(30900);
        calls.SetCredits(0.125f, 0);
        host.posted.clear();
        CObjPtr<CCreditsTracker> t = MakeTracker();
        // Paid at rate 0: the time the timer meters changes neither balance, however long it takes.
        t->StartTracking(timeGetTime(), u"room", u"", CCreditsTracker::kVideo, 0.0f, true);
        EXPECT_TRUE(t->IsArmed());
        t->OnTimer();
        ASSERT_EQ(host.posted.size(), 1u);
        EXPECT_EQ(host.posted[0].message, kMainDlgMsgBillingTick);
        EXPECT_EQ(host.posted[0].wParam, 30u);  // whole seconds left
        EXPECT_EQ(host.posted[0].lParam, 13);   // 12.5 hundredths, rounded half up
        t->StopAllTracksByType(timeGetTime());
        EXPECT_TRUE(t->Tracks().empty());
        t->OnTimer(); // nothing left to track: the timer stops
        EXPECT_FALSE(t->IsArmed());
    }
}

TEST_P(CreditsTrackerTest, FailedReportsRideWithTheNextAndTheThirdFailureDropsPaidCalls)
{
    if (RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CCreditsTracker> t = MakeTracker();
    t->StartTracking(1000, u"bob@velmo", u"+1", CCreditsTracker::kPhone, 0.06f, true);
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_EQ(t->InFlight().size(), 1u);
        t->InFlight().front()->OnWebErr(nullptr);
        ASSERT_EQ(t->Failed().size(), 1u);
        EXPECT_EQ(calls.drops, failure == 3 ? 1 : 0);
        t->SendCDR(1000 + failure * 1000, false);
        EXPECT_TRUE(t->Failed().empty());
        // The start item and one in-call item per second so far.
        EXPECT_EQ(Items(*t->InFlight().back()).size(), static_cast<size_t>(1 + failure));
    }
    EXPECT_EQ(statistics.ids, std::vector<DWORD>{123});
    const float inProcess = data.inProcessMoney;
    EXPECT_NEAR(inProcess, 0.003f, 1e-6);
    EXPECT_EQ(data.inProcessMs, 0u);
    t->InFlight().front()->OnSoapRes(nullptr);
    EXPECT_TRUE(t->InFlight().empty());
    EXPECT_EQ(data.inProcessMoney, 0.0f);

    // Two replies in order each confirm the oldest report.
    t->SendCDR(5000, false);
    t->SendCDR(6000, false);
    ASSERT_EQ(t->InFlight().size(), 2u);
    const CCreditsTracker::SendCDRTransact* second = t->InFlight().back().Get();
    t->InFlight().back()->OnSoapRes(nullptr);
    ASSERT_EQ(t->InFlight().size(), 1u);
    EXPECT_EQ(t->InFlight().front().Get(), second);
    EXPECT_TRUE(t->IsTracking(u"bob@velmo", CCreditsTracker::kPhone));
    EXPECT_FALSE(t->IsTracking(u"bob@velmo", CCreditsTracker::kVideo));
}

TEST_P(CreditsTrackerTest, TheBillingServiceReceivesEveryItemOnceFailuresAreOver)
{
    if (RerunInOwnNetworkNamespace())
        return;
    testsupport::TempFolder dir{"velmo-cdr"};
    const std::string records = dir.Path() + "/records.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::Nginx nginx;
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("CDR::CInput_CDRTransaction")};
    ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), dir, standIn, pki, nginx, records));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    const std::string failFlag = records + ".fail";
    dir.WriteFile("records.jsonl.fail", "");

    CObjPtr<CCreditsTracker> t = MakeTracker();
    // The tracker's one-second timer runs on the real loop: its tick stays with the times given here,
    // so that it never finds a report or retry due however long the machine takes.
    DWORD tick = 1000;
    t->SetTickClock([&] { return tick; });
    t->StartTracking(tick, u"bob@velmo", u"+1 <&>", CCreditsTracker::kPhone, 0.06f, true);
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(Run([&] { return t->InFlight().empty(); }));
        ASSERT_EQ(t->Failed().size(), 1u);
        tick = 1000 + failure * 1000;
        if (failure < 3)
            t->SendCDR(tick, false);
    }
    EXPECT_EQ(calls.drops, 1);
    std::remove(failFlag.c_str());
    tick = 10000;
    t->StopTracking(tick, u"bob@velmo", CCreditsTracker::kPhone);
    ASSERT_TRUE(Run([&] { return t->InFlight().empty(); }));
    EXPECT_TRUE(t->Failed().empty());
    EXPECT_EQ(data.inProcessMoney, 0.0f);

    const std::vector<RecordedCall> recorded = ReadRecordedCalls(records);
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded.back().path, "/CdrWS/ws/WS16.asmx");
    EXPECT_EQ(recorded.back().method, "WM002");
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(recorded.back().p1);
    ASSERT_TRUE(doc) << recorded.back().p1;
    Poco::XML::Element* params = doc->documentElement()->getChildElement("params");
    ASSERT_NE(params, nullptr) << recorded.back().p1;
    EXPECT_EQ(params->getAttribute("mac_adrr"), "00 1A FF 00 00 01");
    EXPECT_EQ(params->getAttribute("client_type"), "0");
    Poco::AutoPtr<Poco::XML::NodeList> trans = params->getElementsByTagName("trans");
    // Start, two in-call items of the failed reports, and the end item.
    ASSERT_EQ(trans->length(), 4u);
    const char* actions[] = {"0", "1", "1", "2"};
    for (unsigned long i = 0; i < trans->length(); ++i) {
        auto* item = static_cast<Poco::XML::Element*>(trans->item(i));
        EXPECT_EQ(item->getAttribute("actiontype"), actions[i]) << i;
        EXPECT_EQ(item->getAttribute("user"), "+1 <&>");
    }
    EXPECT_EQ(static_cast<Poco::XML::Element*>(trans->item(3))->getAttribute("duration"), "7.000");
    EXPECT_EQ(static_cast<Poco::XML::Element*>(trans->item(3))->getAttribute("total_credits_duration"), "9.000");
}

INSTANTIATE_TEST_SUITE_P(Headless, CreditsTrackerTest, ::testing::Values(GuiLoopKind::Headless), LoopName);

} // namespace
