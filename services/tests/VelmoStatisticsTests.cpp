// The usage statistics: what each kind of value does with a report and how it is sent, the enciphered
// period files and their reading, the choice of files by age at sign-in and at the daily send, and the
// sending loop against a Spyne stand-in of the statistics service.
#include "ServicesTestSupport.h"
#include "SoapTestSupport.h"
#include "UsageTestSupport.h"

#include "platform/threads/File.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/LocalTime.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "runtime/XmlDom.h"
#include "services/AppIds.h"
#include "services/SoapMethods.h"
#include "services/VelmoStatistics.h"
#include "testing/Raised.h"
#include "testing/ScriptedCallMgr.h"

#include <Poco/DOM/NamedNodeMap.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

using namespace services_tests;
using namespace usage_tests;

constexpr ULONGLONG kHour = 36000000000ull;

ULONGLONG RealNow() { return win::UtcNowFileTime(); }

bool Exists(const std::u16string& path)
{
    struct stat st {};
    return ::stat(Narrow(path).c_str(), &st) == 0;
}

unsigned Mode(const std::u16string& path)
{
    struct stat st {};
    return ::stat(Narrow(path).c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

std::string ReadBytes(const std::u16string& path)
{
    std::ifstream in(Narrow(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The credentials the files and requests carry.
struct Credentials : ISignedInCredentials {
    Credentials() { SetSignedInCredentials(this); }
    ~Credentials() { SetSignedInCredentials(nullptr); }
    void GetSignedInCredentials(std::u16string& user, std::u16string& password, std::u16string& key) override
    {
        user = data ? data->user : u"";
        password = u"secret";
        key = u"key-1";
    }
    ScriptedUsageData* data = nullptr;
};

class VelmoStatisticsTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        credentials.data = &data;
    }

    // A statistics object on a clock `offset` FILETIME units from now and on the test's tick.
    std::unique_ptr<CVelmoStatistics> Make(int64_t offset = 0)
    {
        auto s = std::make_unique<CVelmoStatistics>(
            [offset] { return static_cast<ULONGLONG>(static_cast<int64_t>(RealNow()) + offset); });
        s->SetTickSource([this] { return tick; });
        return s;
    }

    // Writes an enciphered statistics file holding `body` (records as raw bytes).
    static void WriteRawFile(const std::u16string& path, const std::string& body, const WCHAR* marker)
    {
        ComPtr<SYSUtils::IStreamFile> file;
        ASSERT_TRUE(SUCCEEDED(SYSUtils::GetStreamFileFactory()->CreateFile(
            &file, path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr,
            nullptr)));
        ComPtr<SYSUtils::IStreamMutator> crypt;
        OpenCryptStream(file.Get(), marker, true, &crypt);
        crypt->Write(body.data(), static_cast<DWORD>(body.size()));
        crypt->GetWriteMutator()->Flush(file.Get());
    }

    static std::string Record(int32_t id, const std::string& data)
    {
        std::string r;
        for (int i = 0; i < 4; ++i)
            r += static_cast<char>(static_cast<uint32_t>(id) >> (8 * i));
        for (int i = 0; i < 4; ++i)
            r += static_cast<char>(static_cast<uint32_t>(data.size()) >> (8 * i));
        return r + data;
    }
    static std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

    ScriptedUsageData data;
    Credentials credentials;
    DWORD tick = 1000;
};

TEST_P(VelmoStatisticsTest, EachKindTreatsItsReportsAsItShould)
{
    auto s = Make();
    std::u16string before, after;
    s->BuildStatisticsXml(u"u", u"", u"", u"", before);
    for (DWORD id : {0u, 299u, 9u, 300u, 0xFFFFFFFFu})
        s->Set(id, 5);
    s->SetText(0, u"x");
    s->SetText(9, u"x");
    s->Set(37, 5); // a number for a text id
    s->BuildStatisticsXml(u"u", u"", u"", u"", after);
    EXPECT_EQ(before, after);

    struct Case {
        int id;
        std::vector<DWORD> reports;
        int32_t expected;
    };
    const Case cases[] = {
        {26, {77, 0, 5}, 3},                            // count: the value is ignored
        {54, {3, static_cast<DWORD>(-1)}, 2},           // sum
        {24, {5, 3}, 3},                                // last
        {213, {5, 3}, 5},                               // max
        {239, {static_cast<DWORD>(-1)}, 0},             // max compares signed: -1 stays below 0
    };
    for (const Case& c : cases) {
        for (DWORD v : c.reports)
            s->Set(c.id, v);
        EXPECT_EQ(s->GetValue(c.id), c.expected) << c.id;
    }

    // Spans: a restart loses the first start, a stop without a start adds nothing, the tick may wrap.
    tick = 100;
    s->Set(99, 1);
    tick = 200;
    s->Set(99, 1);
    tick = 300;
    s->Set(99, 0);
    tick = 5000;
    s->Set(99, 0);
    EXPECT_EQ(s->GetSpanTotal(99), 100u);

    tick = 0xFFFFFFF0u;
    s->Set(7, 1);
    tick = 0xFFFFFFF0u + 29999u; // across the wrap
    s->Set(7, 0);
    EXPECT_EQ(s->GetSpanTotal(7), 29999u);
    EXPECT_EQ(s->SentText(7), u"0");
    EXPECT_EQ(s->GetLastCallSummary().durationMs, 29999u);
    tick = 10;
    s->Set(7, 1);
    tick = 11;
    s->Set(7, 0);
    EXPECT_EQ(s->SentText(7), u"1");
    EXPECT_EQ(s->GetLastCallSummary().durationMs, 1u);

    s->Set(35, 1);
    tick += 10000;
    s->Set(35, 0);
    EXPECT_EQ(s->SentText(35), u"1"); // at least a minute
    s->Set(91, 89999);
    EXPECT_EQ(s->SentText(91), u"1"); // milliseconds sent in minutes
    EXPECT_EQ(s->SentText(54), u"2");
    EXPECT_EQ(s->SentText(24), u"3");

    // The text set keeps each text once, tested by substring.
    s->SetText(39, u"Cam A@usb");
    EXPECT_EQ(s->GetTextValue(39), u" Cam A@usb");
    s->SetText(39, u"Cam A@usb");
    s->SetText(39, u"A@u");
    EXPECT_EQ(s->GetTextValue(39), u" Cam A@usb");
    s->SetText(39, u"Cam B");
    EXPECT_EQ(s->GetTextValue(39), u" Cam A@usb Cam B");
    EXPECT_EQ(s->GetLastCallSummary().webcam, u" Cam A@usb Cam B");
    s->SetText(37, u"first");
    s->SetText(37, u"second");
    EXPECT_EQ(s->SentText(37), u"second");
    // Texts reach the document escaped; what XML cannot carry (a lone surrogate, a control) is left out.
    s->SetText(37, u"a\xD800<b \"c\"\x01&\U0001F600");
    std::u16string xml;
    s->BuildStatisticsXml(u"u", u"", u"", u"", xml);
    EXPECT_NE(xml.find(u" _37=\"a&lt;b &quot;c&quot;&amp;\U0001F600\" "), std::u16string::npos) << Narrow(xml);
}

TEST_P(VelmoStatisticsTest, APeriodFileIsWrittenEncipheredAndReadBackBySignIn)
{
    // Begun a minute ago: file systems stamp the write on a coarse clock that may lag the precise one.
    auto s = Make(-600000000);
    s->Start();
    const std::u16string path = s->GetCurrentPath();
    ASSERT_FALSE(path.empty());
    const std::u16string name = path.substr(path.rfind(u'/') + 1);
    EXPECT_EQ(name.size(), 38u + 4u);
    EXPECT_TRUE(name.front() == u'{' && name.substr(37) == u"}.bin") << Narrow(name);
    // The end-of-period timer runs for a day.
    ASSERT_FALSE(loop->setTimers.empty());
    EXPECT_EQ(loop->setTimers.back().elapse, 86400000u);
    loop->setTimers.clear();

    s->Set(26, 0);
    s->Set(24, static_cast<DWORD>(-7));
    s->SetText(37, u"sys \u00e9");
    s->SaveToCurrentFile();
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(ReadBytes(path).find("alice"), std::string::npos); // enciphered
    EXPECT_EQ(CVelmoStatistics::FileCreationTime(path, 0), s->GetCreationTime());

    // Sign-in within the day continues the period.
    auto again = Make();
    again->Start();
    EXPECT_EQ(again->GetCurrentPath(), path);
    // What is left of the period's day.
    ASSERT_FALSE(loop->setTimers.empty());
    EXPECT_LE(loop->setTimers.back().elapse, 86400000u - 60000u);
    EXPECT_GT(loop->setTimers.back().elapse, 86400000u - 120000u);
    EXPECT_EQ(again->GetValue(26), 1);
    EXPECT_EQ(again->GetValue(24), -7);
    EXPECT_EQ(again->GetTextValue(37), u"sys \u00e9");
    std::u16string user, password, key;
    again->LoadFile(path, user, password, key);
    EXPECT_EQ(user, u"alice");
    EXPECT_EQ(password, u"secret");
    EXPECT_EQ(key, u"key-1");
}

// A save replaces the period file whole: what was on disk before stays intact until the new file is
// complete (a crash mid-write leaves the last saved period), and nothing is left beside it.
TEST_P(VelmoStatisticsTest, ASaveReplacesThePeriodFileWholeNeverInPlace)
{
    auto s = Make(-600000000);
    s->Start();
    const std::u16string path = s->GetCurrentPath();
    s->Set(24, 1);
    s->SaveToCurrentFile();
    const std::string first = ReadBytes(path);
    ASSERT_FALSE(first.empty());
    // A reader of the saved file: an in-place rewrite would change what it reads.
    std::ifstream before(Narrow(path), std::ios::binary);
    ASSERT_TRUE(before.is_open());
    s->SetText(37, std::u16string(2000, u'x'));
    s->SaveToCurrentFile();
    std::stringstream held;
    held << before.rdbuf();
    EXPECT_TRUE(held.str() == first) << "the file was rewritten in place";
    EXPECT_NE(ReadBytes(path), first);
    EXPECT_FALSE(Exists(path + u".tmp"));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(CVelmoStatistics::FileCreationTime(path, 0), s->GetCreationTime());
    auto again = Make();
    again->Start();
    EXPECT_EQ(again->GetTextValue(37), std::u16string(2000, u'x'));
}

TEST_P(VelmoStatisticsTest, ReadingSkipsUnknownAndMisfitRecordsAndRefusesBrokenFiles)
{
    std::u16string folder = data.GetCurrentUserFolder();
    const ULONGLONG created = RealNow() - kHour;
    const std::u16string good = folder + u"/{00000000-0000-0000-0000-000000000001}.bin";
    WriteRawFile(good,
                 Record(-1, std::string("b\0o\0b\0", 6)) + Record(300, Le32(9)) + Record(24, Le32(1) + Le32(2)) +
                     Record(26, Le32(7)) + Record(0, Le32(static_cast<uint32_t>(created)) + Le32(static_cast<uint32_t>(created >> 32))) +
                     Record(37, std::string("h\0i\0", 4)) + Record(-3, "zz") + std::string("\x01\x02", 2),
                 CVelmoStatistics::kFileMarker);
    auto s = Make();
    std::u16string user, password, key;
    s->LoadFile(good, user, password, key);
    EXPECT_EQ(user, u"bob");
    EXPECT_EQ(s->GetValue(24), 0);
    EXPECT_EQ(s->GetValue(26), 7);
    EXPECT_EQ(s->GetTextValue(37), u"hi");
    std::u16string xml;
    s->BuildStatisticsXml(user, u"", u"", u"", xml);
    EXPECT_NE(xml.find(u" _0=\"" + win::Utf8ToUtf16(std::to_string(created)) + u"\" _24=\"0\" _26=\"7\" "),
              std::u16string::npos)
        << Narrow(xml);

    const std::u16string otherMarker = folder + u"/{00000000-0000-0000-0000-000000000002}.bin";
    WriteRawFile(otherMarker, Record(26, Le32(7)), u"Other");
    const std::u16string cut = folder + u"/{00000000-0000-0000-0000-000000000003}.bin";
    WriteRawFile(cut, Record(26, Le32(7)) + Le32(37) + Le32(1000) + "abcd", CVelmoStatistics::kFileMarker);
    const std::u16string noLength = folder + u"/{00000000-0000-0000-0000-000000000004}.bin";
    WriteRawFile(noLength, Le32(26) + "\x04", CVelmoStatistics::kFileMarker);
    for (const std::u16string& bad : {otherMarker, cut, noLength, folder + u"/missing.bin"})
        EXPECT_TRUE(testsupport::RaisedBy([&] { s->LoadFile(bad, user, password, key); }).raised) << Narrow(bad);

    // Sign-in keeps the first readable file of the period and deletes the rest.
    auto signIn = Make();
    signIn->Start();
    EXPECT_EQ(signIn->GetCurrentPath(), good);
    EXPECT_FALSE(Exists(otherMarker));
    EXPECT_FALSE(Exists(cut));
    EXPECT_FALSE(Exists(noLength));
}

TEST_P(VelmoStatisticsTest, SavingRefusesSpansOverADayAndAClockBeforeThePeriod)
{
    auto s = Make();
    s->Start();
    tick = 1;
    s->Set(35, 1);
    tick = 1 + 86400001;
    s->Set(35, 0);
    s->SaveToCurrentFile();
    EXPECT_FALSE(Exists(s->GetCurrentPath()));

    auto early = Make();
    early->Start();
    early->SetClock([] { return RealNow() - kHour; });
    early->SaveToCurrentFile();
    EXPECT_FALSE(Exists(early->GetCurrentPath()));
}

TEST_P(VelmoStatisticsTest, TheTraceCopyLeavesEverySecretOut)
{
    {
        CRegSettings general;
        ASSERT_TRUE(general.OpenSection(u"General", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(general.WriteDword(u"STLogs", 1));
    }
    SetLogsOption(false);
    ASSERT_TRUE(IsLogsOptionOn());
    auto s = Make();
    s->Start();
    s->SaveToCurrentFile();
    const std::u16string xml = s->GetCurrentPath() + u".xml";
    ASSERT_TRUE(Exists(xml));
    EXPECT_EQ(Mode(xml), 0600u);
    const std::string bytes = ReadBytes(xml);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | static_cast<BYTE>(bytes[i + 1]) << 8);
    EXPECT_EQ(text.rfind(u"<iq from=\"alice\" pwd=\"\" pid=\"\" authkey=\"\"><data _0=\"", 0), 0u) << Narrow(text);
    EXPECT_EQ(text.find(u"secret"), std::u16string::npos);
    EXPECT_EQ(text.find(u"key-1"), std::u16string::npos);
}

TEST_P(VelmoStatisticsTest, TheEndOfAPeriodSavesItAndRunningSpansGoOnInTheNext)
{
    // A period begun a day ago ends now (a second ahead, so that the file just written is no later
    // than the clock).
    ULONGLONG now = RealNow() - CVelmoStatistics::kDay;
    CVelmoStatistics s([&now] { return now; });
    s.SetTickSource([this] { return tick; });
    s.Start();
    const std::u16string first = s.GetCurrentPath();
    tick = 100;
    s.Set(35, 1);
    s.Set(7, 1);
    tick = 5100;
    now = RealNow() + 10000000ull;
    // The running call's telephone time so far is added to the period that ends.
    velmo_test::ScriptedCallMgr calls;
    calls.phoneTime = 4000;
    s.StopTimer().OnTimer();
    EXPECT_EQ(calls.phoneTime, 0u) << "the call's telephone time is read once";
    EXPECT_NE(s.GetCurrentPath(), first);
    EXPECT_EQ(s.GetCreationTime(), now);
    EXPECT_EQ(s.GetLastCallSummary().durationMs, 5000u);
    CVelmoStatistics reader;
    std::u16string user, password, key;
    reader.LoadFile(first, user, password, key);
    EXPECT_EQ(reader.GetSpanTotal(35), 5000u);
    EXPECT_EQ(reader.GetSpanTotal(7), 5000u);
    EXPECT_EQ(reader.GetValue(91), 4000);
    // Both spans run on in the new period from the moment it began.
    tick = 6100;
    s.Set(35, 0);
    s.Set(7, 0);
    EXPECT_EQ(s.GetSpanTotal(35), 1000u);
    EXPECT_EQ(s.GetSpanTotal(7), 1000u);
    EXPECT_EQ(s.GetSpanTotal(99), 0u);
    // Sign-out stops the end-of-period timer with the period.
    EXPECT_TRUE(s.StopTimer().IsArmed());
    data.statsSent = 1;
    s.End();
    EXPECT_FALSE(s.StopTimer().IsArmed());
    EXPECT_TRUE(Exists(first));
}

TEST_P(VelmoStatisticsTest, TheDailySendTimeIsTheFirstRunsHourAndMinute)
{
    // 2026-03-05 14:37:00 UTC, and half a second later.
    const ULONGLONG at = 116444736000000000ull + 1772721420ull * 10000000ull;
    const struct {
        ULONGLONG now;
        UINT timer;
    } cases[] = {{at, 10000u}, {at + 5000000ull, 86400000u - 500u + 10000u}};
    for (const auto& c : cases) {
        {
            CRegSettings main;
            ASSERT_TRUE(main.OpenPath(kMainStatePath, true));
            main.DeleteValue(u"Sh");
            main.DeleteValue(u"Dk");
        }
        const ULONGLONG now = c.now;
        CVelmoStatistics s([now] { return now; });
        {
            CRegSettings main;
            ASSERT_TRUE(main.OpenPath(kMainStatePath, true));
            EXPECT_EQ(main.ReadDword(u"Sh"), 14u);
            EXPECT_EQ(main.ReadDword(u"Dk"), 37u);
        }
        s.SendNext(); // nothing to send: the timer waits for the daily time
        ASSERT_FALSE(loop->setTimers.empty());
        EXPECT_EQ(loop->setTimers.back().elapse, c.timer);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, VelmoStatisticsTest, ::testing::Values(GuiLoopKind::Headless), LoopName);

} // namespace

namespace {

using namespace services_tests;
using namespace usage_tests;

// The statistics service's stand-in: Spyne behind nginx over TLS on WebStats, recording each p1.
class VelmoStatisticsServiceTest : public VelmoStatisticsTest {
protected:
    bool StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{
            SOAPUtils::FindSoapMethod("Statistics::CInput_SendStatistics")};
        if (!soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), dir, standIn, pki, nginx, records))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        return true;
    }

    // Saves one period of `user` on a clock `offset` away from now; returns its file.
    std::u16string SavePeriod(const std::u16string& user, int64_t offset, const std::u16string& text37)
    {
        data.user = user;
        auto s = Make(offset);
        s->Start();
        s->Set(26, 0);
        s->Set(142, 1); // the Call Me link switched on
        s->SetText(37, text37);
        s->SaveToCurrentFile();
        EXPECT_TRUE(Exists(s->GetCurrentPath()));
        return s->GetCurrentPath();
    }

    testsupport::TempFolder dir{"velmo-stats"};
    std::string records = dir.Path() + "/records.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

TEST_P(VelmoStatisticsServiceTest, FinishedPeriodsAreSentOnceAndDeletedOnlyWhenTaken)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    const int64_t h = static_cast<int64_t>(kHour);
    const std::u16string fail = SavePeriod(u"a-fail", -25 * h, u"fail-500");
    const std::u16string gone = SavePeriod(u"b-gone", -25 * h, u"code=-10");
    const std::u16string old = SavePeriod(u"c-old", -25 * h, u"first & <last>");
    const std::u16string current = SavePeriod(u"d-cur", -2 * h, u"now");
    const std::u16string future = SavePeriod(u"e-future", 2 * h, u"later");

    data.user = u"d-cur";
    auto s = Make();
    s->Start(); // the current user's period of two hours ago continues
    EXPECT_EQ(s->GetCurrentPath(), current);
    EXPECT_EQ(s->GetValue(26), 1);

    s->SendAll();
    EXPECT_FALSE(Exists(future));
    ASSERT_EQ(s->GetSendList(), (std::list<std::u16string>{fail, gone, old}));

    // A fault keeps the file; the next one follows after 30 s (the test fires the timer itself).
    ASSERT_TRUE(Run([&] { return s->GetSendList().size() == 2; }));
    EXPECT_TRUE(Exists(fail));
    EXPECT_EQ(loop->setTimers.back().elapse, CVelmoStatistics::kSendRetryMs);
    s->OnTimer();
    // The service's code -10 deletes the file.
    ASSERT_TRUE(Run([&] { return s->GetSendList().size() == 1; }));
    EXPECT_FALSE(Exists(gone));
    s->OnTimer();
    ASSERT_TRUE(Run([&] { return s->GetSendList().empty(); }));
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(current));
    EXPECT_GT(loop->setTimers.back().elapse, CVelmoStatistics::kDailySlackMs - 1);

    const std::vector<RecordedCall> calls = ReadRecordedCalls(records);
    ASSERT_EQ(calls.size(), 3u);
    for (const RecordedCall& c : calls) {
        EXPECT_EQ(c.path, "/VelmoWS/ws/WS6.asmx");
        EXPECT_EQ(c.method, "WM001");
    }
    // The document as the service reads it: the account first, then the values in table order.
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(calls[2].p1);
    ASSERT_TRUE(doc) << calls[2].p1;
    EXPECT_EQ(calls[2].p1.rfind("<iq from=\"c-old\" pwd=\"secret\" pid=\"\" authkey=\"key-1\"><data _0=\"", 0), 0u)
        << calls[2].p1;
    Poco::XML::Element* dataElement = doc->documentElement()->getChildElement("data");
    ASSERT_NE(dataElement, nullptr);
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = dataElement->attributes();
    ASSERT_EQ(attributes->length(), 1u + CVelmoStatistics::kValueCount);
    std::vector<std::string> names;
    size_t at = calls[2].p1.find("<data");
    for (size_t i = 0; i <= CVelmoStatistics::kValueCount; ++i) {
        at = calls[2].p1.find(" _", at);
        ASSERT_NE(at, std::string::npos);
        const size_t eq = calls[2].p1.find('=', at);
        names.push_back(calls[2].p1.substr(at + 1, eq - at - 1));
        at = eq;
    }
    EXPECT_EQ(names[0], "_0");
    for (size_t i = 0; i < CVelmoStatistics::kValueCount; ++i)
        EXPECT_EQ(names[i + 1], "_" + std::to_string(CVelmoStatistics::ValueTable()[i].id));
    EXPECT_EQ(dataElement->getAttribute("_26"), "1");
    EXPECT_EQ(dataElement->getAttribute("_35"), "1");
    EXPECT_EQ(dataElement->getAttribute("_37"), "first & <last>");
    EXPECT_EQ(dataElement->getAttribute("_142"), "1");

    // Sign-out sends the current period at once when this user has not sent one yet.
    s->End();
    EXPECT_TRUE(s->GetCurrentPath().empty());
    EXPECT_EQ(data.statsSent, 1u);
    ASSERT_TRUE(Run([&] { return !Exists(current); }));
    EXPECT_EQ(ReadRecordedCalls(records).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Headless, VelmoStatisticsServiceTest, ::testing::Values(GuiLoopKind::Headless), LoopName);

} // namespace
