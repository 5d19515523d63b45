#include "platform/win/Format.h"
#include "runtime/LogRotator.h"
#include "runtime/Stopwatch.h"
#include "runtime/tests/LogTestSupport.h"

#include <fstream>
#include <map>
#include <thread>

#include <time.h>

using namespace log_tests;

namespace {

uint64_t FileTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

void Touch(const std::string& path) { std::ofstream(path) << "old"; }

int CallFormat(CLogTextBuffer& buffer, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatLogText(buffer, format, args);
    va_end(args);
    return n;
}

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

} // namespace

// ---- switching on ---------------------------------------------------------------------------------

TEST_F(LogTest, OnlyTheExactMarkerSwitchesLoggingOn)
{
    struct Case {
        const char* value;
        bool on;
    } cases[] = {
        {"B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61", true},
        {"B7C3E5A2-4F8D-42B6-9A1C-7E2F5D8B3C61", false}, // letter case
        {"b7c3e5a2-4f8d-42b6-9a1c-7e2f5d8b3c61", false},
        {" B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61", false},
        {"B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61 ", false},
        {"{B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(SetMarker(c.value));
        EXPECT_EQ(IsLogEnabled(), c.on);
        LogInit();
        EXPECT_EQ(IsLogActive(), c.on);
    }
    LogShutdown();
    EXPECT_FALSE(IsLogActive());

    // Logging off: nothing is formatted, no folder is made.
    ASSERT_TRUE(SetMarker("off"));
    LogInit();
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"never %d", 1);
    LogShutdown();
    EXPECT_FALSE(fs::exists(LogFolder()));
}

// ---- records --------------------------------------------------------------------------------------

TEST_F(LogTest, RecordsFromFourThreadsDecodeWithOpenSslInTheirOrder)
{
    constexpr int kThreads = 4, kRecords = 150;
    LogInit();
    ASSERT_TRUE(IsLogActive());
    const uint64_t before = FileTimeNow();
    std::vector<DWORD> ids(kThreads);
    std::vector<DWORD> lines(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids, &lines] {
            ids[t] = GetCurrentThreadId();
            for (int i = 0; i < kRecords; ++i) {
                const LogSite* site = LOG_SITE("avss", LOG_WARNING);
                lines[t] = site->line;
                LogWrite(site, u"CThread%d::Run() - record %d of %s", t, i, u"\u00e9t\u00e9 \u263a");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    LogShutdown();
    const uint64_t after = FileTimeNow();

    ASSERT_EQ(LogFolderNames(), std::vector<std::string>{Narrow(LogFileName(0))});
    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    EXPECT_EQ(log.keyBlobLength, 140u);
    ASSERT_EQ(log.records.size(), size_t(kThreads * kRecords));

    std::map<DWORD, int> next; // thread id -> next record number
    for (const LogRecord& r : log.records) {
        const auto it = std::find(ids.begin(), ids.end(), r.threadId);
        ASSERT_NE(it, ids.end()) << "unknown thread " << r.threadId;
        const int t = static_cast<int>(it - ids.begin());
        const int i = next[r.threadId]++;
        EXPECT_EQ(r.text, win::FormatW(u"CThread%d::Run() - record %d of \u00e9t\u00e9 \u263a", t, i));
        EXPECT_EQ(r.file, u"LogTests.cpp");
        EXPECT_EQ(r.line, lines[t]);
        EXPECT_EQ(r.level, uint32_t(LOG_WARNING));
        EXPECT_EQ(r.tag, 0x73737661u); // "avss": the bytes read as the word
        EXPECT_EQ(r.reserved, 0u);
        EXPECT_GE(r.time, before);
        EXPECT_LE(r.time, after);
    }
    for (DWORD id : ids)
        EXPECT_EQ(next[id], kRecords);
}

TEST_F(LogTest, LongTextsAndRecordsWithoutFileNameAreWhole)
{
    CLogTextBuffer exact;
    EXPECT_EQ(CallFormat(exact, u"%s", Repeat(u'a', 1024).c_str()), 1024);
    EXPECT_EQ(exact.Capacity(), 1024u); // fits without a terminator: no doubling
    CLogTextBuffer longer;
    EXPECT_EQ(CallFormat(longer, u"%s", Repeat(u'b', 5000).c_str()), 5000);
    EXPECT_EQ(longer.Capacity(), 8192u); // three doublings
    EXPECT_EQ(std::u16string(longer.Data(), 5000), Repeat(u'b', 5000));

    LogInit();
    LogWrite(LOG_SITE("netu", LOG_INFO), u"%s", Repeat(u'a', 1024).c_str());
    LogWrite(LOG_SITE("netu", LOG_INFO), u"%s|%d", Repeat(u'b', 5000).c_str(), 42);
    const std::u16string plain = u"CVelmoDlg::OnError() - preformatted 100%";
    LogPost(LOG_ERROR, LogTag("errd"), nullptr, 0, plain.c_str(), static_cast<DWORD>(plain.size()));
    LogPost(LOG_ERROR, LogTag("errd"), u"", 7, u"cut here|not this", 8);
    LogWrite(LOG_SITE("netu", LOG_INFO), nullptr); // a failing format leaves an empty exception record
    LogShutdown();

    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 5u);
    EXPECT_EQ(log.records[0].text, Repeat(u'a', 1024));
    EXPECT_EQ(log.records[1].text, Repeat(u'b', 5000) + u"|42");
    EXPECT_EQ(log.records[2].text, plain);
    EXPECT_EQ(log.records[2].file, u"");
    EXPECT_EQ(log.records[2].length, 40 + 2 * plain.size());
    EXPECT_EQ(log.records[2].tag, LogTag("errd"));
    EXPECT_EQ(log.records[3].text, u"cut here");
    EXPECT_EQ(log.records[3].line, 7u);
    const LogRecord& failed = log.records[4];
    EXPECT_EQ(failed.level, uint32_t(LOG_EXCEPTION));
    EXPECT_EQ(failed.tag, LogTag("netu"));
    EXPECT_EQ(failed.file, u"LogFile.cpp");
    EXPECT_EQ(failed.line, 755u);
    EXPECT_EQ(failed.text, u"");
}

TEST_F(LogTest, AfterShutdownNothingIsRecordedUntilInitFindsTheMarkerAgain)
{
    LogInit();
    LogWrite(LOG_SITE("velm", LOG_INFO), u"first run");
    LogShutdown();
    LogWrite(LOG_SITE("velm", LOG_INFO), u"after shutdown");
    ASSERT_TRUE(SetMarker("no"));
    LogInit();
    LogWrite(LOG_SITE("velm", LOG_INFO), u"marker gone");
    ASSERT_TRUE(SetMarker(kLogEnableMarker));
    LogInit();
    LogWrite(LOG_SITE("velm", LOG_INFO), u"second run");
    LogShutdown();

    EXPECT_EQ(LogFolderNames(), (std::vector<std::string>{Narrow(LogFileName(0)), Narrow(LogFileName(1))}));
    const DecodedLog first = Decode(0), second = Decode(1);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.records[0].text, u"first run");
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].text, u"second run");
}

TEST_F(LogTest, NotesOfOtherPartsReachTheLog)
{
    LogInit();
    StopwatchLogPost(LOG_INFO, kStopwatchLogTag, u"Stopwatch.cpp", 12, u"Stopwatch - line", 16);
    SYSUtils::ThreadLog("Worker thread %u did not end", 77u);
    registry::ReportProblem(u"HKCU.reg: line 3 cannot be read");
    LogShutdown();

    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[0].text, u"Stopwatch - line");
    EXPECT_EQ(log.records[0].tag, LogTag("cmtl"));
    EXPECT_EQ(log.records[1].text, u"Worker thread 77 did not end");
    EXPECT_EQ(log.records[1].tag, LogTag("netu"));
    EXPECT_EQ(log.records[2].text, u"HKCU.reg: line 3 cannot be read");
}

// ---- files ----------------------------------------------------------------------------------------

TEST_F(LogTest, ARecordAtExactly2MiBStaysInTheFileAndTheNextBeginsFileOne)
{
    // 4 + 140 bytes of key, 262 records of 8,000 bytes and one of 1,008: exactly 0x200000 bytes.
    LogInit();
    const std::u16string big = Repeat(u'x', 3980);
    for (int i = 0; i < 262; ++i)
        LogPost(LOG_INFO, LogTag("netu"), nullptr, 0, big.c_str(), static_cast<DWORD>(big.size()));
    const std::u16string fill = Repeat(u'y', 484);
    LogPost(LOG_INFO, LogTag("netu"), nullptr, 0, fill.c_str(), static_cast<DWORD>(fill.size()));
    LogPost(LOG_INFO, LogTag("netu"), nullptr, 0, u"last of file 0", 14);
    LogPost(LOG_INFO, LogTag("netu"), nullptr, 0, u"first of file 1", 15);
    LogShutdown();

    EXPECT_EQ(fs::file_size(LogPath(0)), 0x200000u + 40 + 28);
    const DecodedLog first = Decode(0), second = Decode(1);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    ASSERT_EQ(first.records.size(), 264u);
    EXPECT_EQ(first.records.back().text, u"last of file 0");
    EXPECT_EQ(second.keyBlobLength, 140u);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].text, u"first of file 1");
    EXPECT_NE(first.keyBlob, second.keyBlob); // every file has a session key of its own
}

TEST_F(LogTest, SevenOldFilesLeaveTheNewestFivePlusTheNewOne)
{
    fs::create_directories(LogFolder());
    // In log-file order; 9 sorts before 10 by number, so the first two go.
    const std::vector<std::string> old = {"20100101_0000_00.vlmlog", "20100101_0000_9.vlmlog",
                                          "20100101_0000_10.vlmlog", "20100101_0001_00.vlmlog",
                                          "20110101_0000_00.vlmlog", "20120101_0000_00.vlmlog",
                                          "20120101_0000_01.vlmlog"};
    for (const auto& name : old)
        Touch(LogFolder() + "/" + name);
    Touch(LogFolder() + "/notes.txt");

    LogInit();
    LogWrite(LOG_SITE("netu", LOG_INFO), u"new file");
    LogShutdown();

    std::vector<std::string> expected(old.begin() + 2, old.end());
    expected.push_back(Narrow(LogFileName(0)));
    expected.push_back("notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LogFolderNames(), expected);
}

TEST_F(LogTest, ARunStartedInTheSameMinuteTakesTheNumberAfterTheHighest)
{
    fs::create_directories(LogFolder());
    Touch(LogPath(0));
    Touch(LogPath(3));
    LogInit();
    LogWrite(LOG_SITE("netu", LOG_INFO), u"numbered 4");
    LogShutdown();
    ASSERT_TRUE(fs::exists(LogPath(4)));
    EXPECT_EQ(velmo_test::ReadFileBytes(LogPath(3)), (Bytes{'o', 'l', 'd'})); // never overwritten
    const DecodedLog log = Decode(4);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 1u);
}

TEST(LogFileNames, SortByPrefixThenByNumber)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool less;
    } cases[] = {
        {u"20130402_1530_9.vlmlog", u"20130402_1530_10.vlmlog", true},
        {u"20130402_1530_10.vlmlog", u"20130402_1530_9.vlmlog", false},
        {u"20130402_1530_10.vlmlog", u"20130402_1531_00.vlmlog", true},
        {u"20130402_1530_01.vlmlog", u"20130402_1530_1.vlmlog", false}, // the same number
        {u"20130402_1530_x.vlmlog", u"20130402_1530_0.vlmlog", false},  // no digits reads as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFileNameLess(c.a, c.b), c.less) << Narrow(c.a) << " < " << Narrow(c.b);
    EXPECT_EQ(LogFileNumber(u"20130402_1530_1234.vlmlog"), 1234u);
}

// ---- keys -----------------------------------------------------------------------------------------

TEST(LogKey, TheBuiltInKeyIsA1024BitPublicKeyBlob)
{
    DWORD length = 0;
    const BYTE* blob = LogBuiltInPublicKey(&length);
    ASSERT_EQ(length, 148u);
    velmo_test::TempDir dir;
    velmo_test::WriteFileBytes(dir.File("key.blob"), Bytes(blob, blob + length));
    velmo_test::ToolResult r = velmo_test::RunTool(dir, "openssl rsa -pubin -inform MSBLOB -in key.blob -text -noout");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text(r.out.begin(), r.out.end());
    EXPECT_NE(text.find("Public-Key: (1024 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos) << text;
}

TEST_F(LogTest, AStoredKeyThatIsNoPublicKeyFallsBackToTheBuiltInOne)
{
    ASSERT_TRUE(SetLogKey(Bytes{0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1'}));
    LogInit();
    LogWrite(LOG_SITE("netu", LOG_INFO), u"under the built-in key");
    LogShutdown();
    const std::vector<std::string> problems = ProblemCapture::Take();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("LogKey"), std::string::npos);
    const Bytes file = velmo_test::ReadFileBytes(LogPath(0));
    ASSERT_GT(file.size(), 144u);
    EXPECT_EQ(LoadLe32(file.data()), 140u);
    EXPECT_NE(Decode(0).error, ""); // the test key cannot open it
}

// ---- bad folders ----------------------------------------------------------------------------------

TEST_F(LogTest, AFolderThatCannotBeMadeIsReportedOnceAndTheProgramGoesOn)
{
    // A file where the "Velmo Details" folder belongs.
    fs::create_directories(Root() + "/data");
    Touch(Root() + "/data/Velmo Details");
    LogInit();
    for (int i = 0; i < 3; ++i)
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"lost %d", i);
    LogShutdown();
    std::vector<std::string> problems = ProblemCapture::Take();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Velmo Details/Logs"), std::string::npos) << problems[0];

    // Once the folder can be made, the next record begins a file.
    fs::remove(Root() + "/data/Velmo Details");
    LogInit();
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"kept");
    LogShutdown();
    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].text, u"kept");
    EXPECT_TRUE(ProblemCapture::Take().empty());
}
