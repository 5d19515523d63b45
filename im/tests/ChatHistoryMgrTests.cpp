#include "im/ChatHistoryMgr.h"

#include "platform/threads/MsgQueue.h"
#include "platform/threads/Thread.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/win/Text.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"
#include "testing/PipeProcess.h"
#include "testing/SqliteShell.h"
#include "testing/TestThread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::kWaitLimitMs;
using testsupport::RunSqliteShell;

constexpr uint64_t kNow = 133500000000000000ull; // a FILETIME in 2024

// Records every sink call with the thread it came on.
class Sink final : public IChatHistoryEvents {
public:
    void FinishPerformFind(CppSQLite3Query&, int32_t firstRow, uint64_t) override
    {
        Add("find " + std::to_string(firstRow));
    }
    void FinishedGetAllContacts(CppSQLite3Query& q) override
    {
        std::string line = "contacts";
        for (; !q.eof(); q.nextRow())
            line += " " + win::Utf16ToUtf8(q.fieldValue(0));
        Add(line);
    }
    void FinishedGetLimitedItems(CppSQLite3Query& q, int32_t total, bool withCount) override
    {
        int rows = 0;
        if (total)
            for (; !q.eof(); q.nextRow())
                ++rows;
        Add("page " + std::to_string(rows) + "/" + std::to_string(total) + (withCount ? " counted" : ""));
    }
    void FinishedPrepareExportToFile(CppSQLite3Query& q) override
    {
        int rows = 0;
        for (; !q.eof(); q.nextRow())
            ++rows;
        Add("export " + std::to_string(rows));
    }
    void Add(std::string line)
    {
        calls.push_back(std::move(line));
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<std::string> calls;
    std::vector<DWORD> threads;
};

class ChatHistoryMgrTest : public ::testing::Test {
protected:
    ChatHistoryMgrTest()
        : m_mgr(CChatHistoryMgr::Options{.tickMs = [this] { return m_tick.load(); },
                                         .fileTimeNow = [] { return kNow; },
                                         .store = {}})
    {
        m_mgr.SetEvents(&m_sink);
    }
    ~ChatHistoryMgrTest() override
    {
        m_mgr.SetEvents(nullptr);
        m_mgr.CloseDB();
        // The waits of this thread made its thread context data; the thread is done with it.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    std::u16string Path() const { return win::Utf8ToUtf16(m_file); }
    std::string Sql(const std::string& script)
    {
        auto r = RunSqliteShell(m_file, script);
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
        return r.output;
    }
    void Add(int i)
    {
        std::array<std::u16string, kChatRecipients> to;
        to[0] = u"bob";
        ASSERT_TRUE(m_mgr.AddChatInfo(u"alice", u"line " + win::Utf8ToUtf16(std::to_string(i)), kNow - 1000 + i, to));
    }
    // Everything queued on the worker so far has run: a request queued behind it has answered.
    void Barrier()
    {
        const size_t before = m_sink.calls.size();
        ASSERT_TRUE(m_mgr.GetAllContacts());
        ASSERT_TRUE(m_loop.RunUntil([&] { return m_sink.calls.size() > before; }, kWaitLimitMs));
    }

    testsupport::TempFolder m_dir{"velmo-chatmgr"};
    std::string m_file = m_dir.Path() + "/ChatHistory.db";
    win::ui::HeadlessLoop m_loop;
    GuiTaskQueue m_queue{m_loop};
    Sink m_sink;
    std::atomic<DWORD> m_tick{1000};
    CChatHistoryMgr m_mgr;
};

TEST_F(ChatHistoryMgrTest, QueuedMessagesAreWrittenTwoSecondsAfterTheFirst)
{
    ASSERT_TRUE(m_mgr.InitDB(Path()));
    // Each step: messages queued (at the current time), the clock moved, the timer's expiry run, and the
    // rows the file holds then (as another process sees them).
    struct Step {
        int add;
        DWORD advance;
        const char* rows;
    } steps[] = {
        {3, 0, "0\n"},
        {1, kChatHistoryCommitDelayMs - 1, "0\n"}, // a later message does not move the commit
        {0, 1, "4\n"},
        {1, 0, "4\n"}, // the next message starts a new two seconds
        {0, kChatHistoryCommitDelayMs - 1, "4\n"},
        {0, 1, "5\n"},
    };
    int next = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.add; ++i)
            Add(next++);
        Barrier(); // queued before the clock moves
        m_tick += step.advance;
        m_mgr.RunTimerNow();
        Barrier();
        EXPECT_EQ(Sql("SELECT count(*) FROM d_1;"), step.rows) << "after message " << next;
    }
}

TEST_F(ChatHistoryMgrTest, CloseWritesWhatIsQueued)
{
    EXPECT_TRUE(m_mgr.CloseDB()); // never opened
    EXPECT_FALSE(m_mgr.IsDBInitialized());
    EXPECT_FALSE(m_mgr.InitDB(u""));
    EXPECT_FALSE(m_mgr.RemoveChatInfo(nullptr, std::make_unique<std::vector<std::u16string>>()));
    ASSERT_TRUE(m_mgr.InitDB(Path()));
    for (int i = 0; i < 30; ++i)
        Add(i);
    EXPECT_TRUE(m_mgr.CloseDB());
    EXPECT_FALSE(m_mgr.IsDBInitialized());
    EXPECT_EQ(Sql("SELECT count(*), min(msg_text), max(to1_id) FROM d_1;"), "30|line 0|2\n");
    EXPECT_FALSE(m_mgr.AddChatInfo(u"alice", u"after close", kNow, {})); // no worker: nothing queued

    // Opened again, the counts see the rows; the read side answers on the GUI thread.
    ASSERT_TRUE(m_mgr.InitDB(Path()));
    Barrier();
    EXPECT_TRUE(m_mgr.IsDBInitialized());
    int64_t messages = -1, contacts = -1;
    m_mgr.GetCounts(messages, contacts);
    EXPECT_EQ(messages, 30);
    EXPECT_EQ(contacts, 2);
    ASSERT_TRUE(m_mgr.GetLimitedItems(u"bob", kChatPeriodAll, true, 1, 0, true, true));
    ASSERT_TRUE(m_mgr.PrepareExportToFile());
    ASSERT_TRUE(m_mgr.PerformFind(1, true, false, u"line 2", 0));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_sink.calls.size() >= 4; }, kWaitLimitMs));
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"contacts alice bob", "page 30/30 counted", "export 30",
                                                      "find 1"}));
    for (DWORD t : m_sink.threads)
        EXPECT_EQ(t, GetCurrentThreadId());
}

// The close waits ten seconds of the store's clock for the queued messages to be written and gives up
// on a file that another sqlite3 process keeps locked: still waiting at 9999 ms, given up at 10000 ms
// (across the 32-bit wrap). The lock is let go once the close gave up, and the file opens again.
TEST_F(ChatHistoryMgrTest, CloseGivesUpOnALockedFileAfterTenSecondsOfItsClock)
{
    const DWORD closer = GetCurrentThreadId();
    const DWORD start = 0xFFFFF000u;
    // The closing thread's readings of the clock, one after the other; the worker's all read `start`.
    const std::vector<DWORD> readings = {start, start + kChatHistoryCloseWaitMs - 1, start + kChatHistoryCloseWaitMs};
    size_t reads = 0;
    HANDLE gaveUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CChatHistoryMgr mgr(CChatHistoryMgr::Options{
        .tickMs =
            [&] {
                if (GetCurrentThreadId() != closer || reads >= readings.size())
                    return start;
                if (reads + 1 == readings.size())
                    SetEvent(gaveUp);
                return readings[reads++];
            },
        .fileTimeNow = [] { return kNow; },
        .store = {.tableRows = kChatTableRows, .busyTimeoutMs = static_cast<int>(kWaitLimitMs)}});
    mgr.SetEvents(&m_sink);
    auto barrier = [&] {
        const size_t before = m_sink.calls.size();
        ASSERT_TRUE(mgr.GetAllContacts());
        ASSERT_TRUE(m_loop.RunUntil([&] { return m_sink.calls.size() > before; }, kWaitLimitMs));
    };
    ASSERT_TRUE(mgr.InitDB(Path()));
    ASSERT_NO_FATAL_FAILURE(barrier());
    testsupport::PipeProcess locker;
    std::string why;
    ASSERT_TRUE(testsupport::HoldExclusiveLock(locker, m_file, "chatUsers", &why)) << why;
    ASSERT_TRUE(mgr.AddChatInfo(u"alice", u"kept back", kNow, {u"bob"}));
    HANDLE release = testing_threads::StartThread([&] {
        if (WaitForSingleObject(gaveUp, kWaitLimitMs) == WAIT_OBJECT_0)
            locker.WriteLine("COMMIT;");
    });
    ASSERT_TRUE(release);

    EXPECT_FALSE(mgr.CloseDB());
    EXPECT_EQ(reads, readings.size()) << "the close looked at its clock until ten seconds had passed";
    EXPECT_FALSE(mgr.IsDBInitialized());
    EXPECT_EQ(WaitForSingleObject(release, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(release);
    CloseHandle(gaveUp);
    EXPECT_EQ(locker.Finish(), 0);

    ASSERT_TRUE(mgr.InitDB(Path()));
    ASSERT_NO_FATAL_FAILURE(barrier());
    EXPECT_TRUE(mgr.IsDBInitialized());
    EXPECT_TRUE(mgr.CloseDB());
    mgr.SetEvents(nullptr);
}

// The store's worker, as the kernel sees it, runs at the weakest nice value.
TEST_F(ChatHistoryMgrTest, TheWorkerRunsAtTheLowestPriority)
{
    ASSERT_TRUE(m_mgr.InitDB(Path()));
    Barrier(); // the worker is running
    std::vector<int> nices;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(task.path() / "comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == std::string("ChatHistoryThread").substr(0, 15)) {
            nices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoul(task.path().filename()))));
        }
    }
    EXPECT_EQ(nices, std::vector<int>{19});
}

TEST_F(ChatHistoryMgrTest, RemovingEverythingTellsTheWindowOnTheGuiThread)
{
    std::vector<UINT> messages;
    DWORD thread = 0;
    HWND window = win::CreateWindowId([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        messages.push_back(msg);
        thread = GetCurrentThreadId();
        return 0;
    });
    ASSERT_TRUE(m_mgr.InitDB(Path()));
    Add(0);
    ASSERT_TRUE(m_mgr.RemoveAllChatInfo(window));
    ASSERT_TRUE(m_loop.RunUntil([&] { return !messages.empty(); }, kWaitLimitMs));
    EXPECT_EQ(messages, std::vector<UINT>{kChatHistoryRemovedAllMsg});
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_EQ(Sql("SELECT count(*) FROM tableManager; SELECT count(*) FROM chatUsers;"), "0\n0\n");

    // A window that is gone gets nothing, and a cleared sink is not called.
    win::DestroyWindowId(window);
    m_mgr.SetEvents(nullptr);
    ASSERT_TRUE(m_mgr.RemoveAllChatInfo(window));
    ASSERT_TRUE(m_mgr.GetAllContacts());
    EXPECT_TRUE(m_mgr.CloseDB());
    m_loop.RunUntil([] { return false; }, 0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(m_sink.calls.empty());
}

TEST(ChatHistoryFormatDate, LocalDateAndTimeWithoutSeconds)
{
    testsupport::EnvGuard env;
    env.Set("TZ", "UTC");
    tzset();
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"133500000000000000", u"01/17/24 21:20"}, {u"133500000599999999", u"01/17/24 21:20"},
        {u"", u""}, {u"abc", u""}, {u"-5", u""}, {u"99999999999999999999999", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChatHistoryMgr::FormatDate(c.in), c.out) << win::Utf16ToUtf8(c.in);
}

} // namespace
