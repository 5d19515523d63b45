#include "im/ChatHistoryStore.h"

#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::RunSqliteShell;
using win::ToU16;

constexpr uint64_t kHour = 36000000000ull;
constexpr uint64_t kDay = 24 * kHour;
constexpr uint64_t kStoreNow = 133500000000000000ull; // a FILETIME in 2024

std::array<std::u16string, kChatRecipients> To(std::initializer_list<const char16_t*> ids)
{
    std::array<std::u16string, kChatRecipients> to;
    size_t i = 0;
    for (const char16_t* id : ids)
        to[i++] = id;
    return to;
}

// The rows of a query, columns joined by "|", NULL as "<null>".
std::vector<std::string> Rows(CppSQLite3Query&& q)
{
    std::vector<std::string> rows;
    for (; !q.eof(); q.nextRow()) {
        std::string row;
        for (int i = 0; i < q.numFields(); ++i) {
            const char16_t* v = q.fieldValue(i);
            row += (i ? "|" : "") + (v ? win::Utf16ToUtf8(v) : std::string("<null>"));
        }
        rows.push_back(row);
    }
    return rows;
}

class ChatHistory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    std::u16string Path() const { return win::Utf8ToUtf16(m_file); }
    std::string Sql(const std::string& script)
    {
        auto r = RunSqliteShell(m_file, script);
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
        return r.output;
    }

    testsupport::TempFolder m_dir{"velmo-chathistory"};
    std::string m_file = m_dir.Path() + "/ChatHistory.db";
};

// A version-1 file as older clients left it: two message tables without recipients 6 to 11.
constexpr const char* kVersion1File =
    "CREATE TABLE chatUsers(velmo_id integer NOT NULL, user_id integer PRIMARY KEY UNIQUE NOT NULL);"
    "CREATE TABLE tableManager(to_date numeric, from_date numeric, table_id integer PRIMARY KEY UNIQUE NOT NULL);"
    "CREATE TABLE chatVersion(ver integer NOT NULL); INSERT INTO chatVersion VALUES(1);"
    "INSERT INTO chatUsers(velmo_id) VALUES('alice'), ('bob');"
    "INSERT INTO tableManager(from_date, to_date) VALUES(10, 20), (30, 40);"
    "CREATE TABLE d_1(datecreated numeric NOT NULL, msg_text text NOT NULL, to5_id integer NOT NULL, "
    "to4_id integer NOT NULL, to3_id integer NOT NULL, to2_id integer NOT NULL, to1_id integer NOT NULL, "
    "from_id integer NOT NULL, msg_id integer PRIMARY KEY ASC AUTOINCREMENT UNIQUE NOT NULL);"
    "CREATE TABLE d_2 AS SELECT * FROM d_1;"
    "INSERT INTO d_1(datecreated, msg_text, to5_id, to4_id, to3_id, to2_id, to1_id, from_id) "
    "VALUES(10, 'old one', 0, 0, 0, 0, 2, 1), (20, 'old two', 0, 0, 0, 0, 1, 2);"
    "INSERT INTO d_2 VALUES(30, 'old three', 0, 0, 0, 0, 2, 1, 1);";

TEST_F(ChatHistory, OpeningMakesUpgradesRebuildsOrKeepsTheFile)
{
    struct Case {
        const char* what;
        const char* prepare; // script for the shell, or a file text when it starts with '!'
        bool opens;
        const char* check; // shell script run afterwards
        const char* expected;
    };
    const Case cases[] = {
        {"a missing file is made", nullptr, true,
         "SELECT ver FROM chatVersion; SELECT count(*) FROM chatUsers; SELECT count(*) FROM tableManager; "
         "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT GLOB 'sqlite_*' ORDER BY name;",
         "2\n0\n0\nidx_from_date\nidx_to_date\n"},
        {"a version-1 file is upgraded in place", kVersion1File, true,
         "SELECT ver FROM chatVersion; SELECT group_concat(name || ':' || dflt_value) FROM pragma_table_info('d_1') "
         "WHERE name GLOB 'to*'; SELECT msg_text, to6_id, to11_id FROM d_2; SELECT count(*) FROM d_1;",
         "2\nto6_id:0,to7_id:0,to8_id:0,to9_id:0,to10_id:0,to11_id:0\n"
         "old three|0|0\n2\n"},
        {"a file without chatVersion is made anew", "CREATE TABLE other(x); INSERT INTO other VALUES(1);", true,
         "SELECT count(*) FROM sqlite_master WHERE name = 'other'; SELECT ver FROM chatVersion;", "0\n2\n"},
        {"a file that is not a database is made anew", "!this is no database, only text that fills the page", true,
         "SELECT ver FROM chatVersion;", "2\n"},
        {"another version is kept as it is", "CREATE TABLE chatVersion(ver integer); INSERT INTO chatVersion VALUES(7);",
         true, "SELECT ver FROM chatVersion;", "7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(m_file.c_str());
        if (c.prepare && c.prepare[0] == '!')
            m_dir.WriteFile("ChatHistory.db", std::string(c.prepare + 1) + std::string(4096, 'x'));
        else if (c.prepare)
            Sql(c.prepare);
        CChatHistoryStore store;
        EXPECT_EQ(store.Open(Path()), c.opens);
        store.Close();
        EXPECT_EQ(Sql(c.check), c.expected);
    }
}

TEST_F(ChatHistory, ALockedFileIsKeptAndOpensOnceReleased)
{
    Sql(kVersion1File);
    testsupport::PipeProcess locker;
    std::string why;
    ASSERT_TRUE(testsupport::HoldExclusiveLock(locker, m_file, "d_1", &why)) << why;

    CChatHistoryStore store({.tableRows = kChatTableRows, .busyTimeoutMs = 0});
    EXPECT_FALSE(store.Open(Path())) << "a busy file leaves the store closed";
    EXPECT_FALSE(store.Db().isOpen());

    locker.WriteLine("COMMIT;");
    EXPECT_EQ(locker.Finish(), 0);
    ASSERT_TRUE(store.Open(Path()));
    store.Close();
    EXPECT_EQ(Sql("SELECT ver, (SELECT count(*) FROM d_1) FROM chatVersion;"), "2|2\n") << "nothing was lost";
}

TEST_F(ChatHistory, MessagesFillTablesAndNumberTheirParticipants)
{
    CChatHistoryStore store({.tableRows = 3});
    ASSERT_TRUE(store.Open(Path()));
    // Three messages fill d_1; the next finds it full and starts d_2 with its own date.
    EXPECT_TRUE(store.AddMessage(u"alice", u"one", 100, To({u"bob"})));
    EXPECT_TRUE(store.AddMessage(u"bob", u"two", 110, To({u"alice"})));
    EXPECT_TRUE(store.AddMessage(u"alice", u"three", 120, To({u"bob", u"carol", u"", u"dave"})));
    EXPECT_TRUE(store.HasPending());
    store.Commit();
    EXPECT_FALSE(store.HasPending());
    const auto everyone = To({u"r1", u"r2", u"r3", u"r4", u"r5", u"r6", u"r7", u"r8", u"r9", u"r10", u"r11"});
    EXPECT_TRUE(store.AddMessage(u"", u"group", 200, everyone));
    store.Close();

    EXPECT_EQ(Sql("SELECT table_id, from_date, to_date FROM tableManager;"), "1|100|120\n2|200|200\n");
    EXPECT_EQ(Sql("SELECT velmo_id, user_id FROM chatUsers ORDER BY user_id LIMIT 4;"),
              "alice|1\nbob|2\ncarol|3\ndave|4\n")
        << "a known id gets no second number";
    EXPECT_EQ(Sql("SELECT msg_id, msg_text, from_id, to1_id, to2_id, to3_id, to4_id, to5_id, to11_id FROM d_1;"),
              "1|one|1|2|0|0|0|0|0\n2|two|2|1|0|0|0|0|0\n3|three|1|2|3|0|4|0|0\n")
        << "empty recipients are stored as 0";
    EXPECT_EQ(Sql("SELECT from_id, to1_id, to6_id, to11_id FROM d_2;"), "0|5|10|15\n");
    EXPECT_EQ(Sql(".schema d_2"), "CREATE TABLE d_2(datecreated numeric NOT NULL, msg_text text NOT NULL, to5_id "
                                  "integer NOT NULL, to4_id integer NOT NULL, to3_id integer NOT NULL, to2_id integer "
                                  "NOT NULL, to1_id integer NOT NULL, from_id integer NOT NULL, msg_id integer PRIMARY "
                                  "KEY ASC AUTOINCREMENT UNIQUE NOT NULL, to6_id integer NOT NULL, to7_id integer NOT "
                                  "NULL, to8_id integer NOT NULL, to9_id integer NOT NULL, to10_id integer NOT NULL, "
                                  "to11_id integer NOT NULL);\nCREATE INDEX idx_datecreated2 ON d_2(datecreated);\n");
}

TEST_F(ChatHistory, TheRealTableSizeIsTwentyThousandRows)
{
    EXPECT_EQ(kChatTableRows, 20000);
    const std::pair<int, const char*> cases[] = {{19999, "1\n20000\n"}, {20000, "1,2\n20000\n"}};
    for (const auto& [rows, expected] : cases) {
        std::remove(m_file.c_str());
        {
            CChatHistoryStore store;
            ASSERT_TRUE(store.Open(Path()));
            store.AddMessage(u"alice", u"first", 1, To({u"bob"}));
        }
        Sql("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO d_1 SELECT i, 'x', 0, 0, 0, 0, 2, 1, i, 0, 0, 0, 0, 0, 0 FROM n;");
        CChatHistoryStore store;
        ASSERT_TRUE(store.Open(Path()));
        store.AddMessage(u"alice", u"next", 5, To({u"bob"}));
        store.Close();
        EXPECT_EQ(Sql("SELECT group_concat(table_id) FROM tableManager; SELECT count(*) FROM d_1;"), expected) << rows;
    }
}

TEST_F(ChatHistory, CountsTakeOlderTablesAsFull)
{
    {
        CChatHistoryStore store;
        ASSERT_TRUE(store.Open(Path()));
        int64_t messages = -1, contacts = -1;
        store.GetCounts(messages, contacts);
        EXPECT_EQ(messages, 0);
        EXPECT_EQ(contacts, 0);
    }
    Sql("INSERT INTO tableManager(from_date, to_date) VALUES(1, 1), (2, 2), (3, 3);"
        "INSERT INTO chatUsers(velmo_id) VALUES('a'), ('b'), ('c'), ('d');"
        "CREATE TABLE d_3(datecreated, msg_text);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
        "INSERT INTO d_3 SELECT i, 'x' FROM n;");
    CChatHistoryStore store;
    ASSERT_TRUE(store.Open(Path()));
    int64_t messages = 0, contacts = 0;
    store.GetCounts(messages, contacts);
    EXPECT_EQ(messages, 40150);
    EXPECT_EQ(contacts, 4);
}

TEST_F(ChatHistory, DeletionsByNumberByContactAndByPeriod)
{
    // bob's messages at four ages, one table a day range; carol's stay throughout.
    const uint64_t ages[] = {2 * kHour, 3 * kDay, 20 * kDay, 60 * kDay};
    struct Case {
        int period;
        int bobRowsLeft;
        bool bobNumberLeft;
    };
    const Case cases[] = {{0, 3, true}, {1, 2, true}, {2, 1, true}, {3, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        std::remove(m_file.c_str());
        CChatHistoryStore store({.tableRows = 2});
        ASSERT_TRUE(store.Open(Path()));
        for (int i = 3; i >= 0; --i) {
            store.AddMessage(u"bob", u"hi", kStoreNow - ages[i], To({u"alice"}));
            store.AddMessage(u"alice", u"hello", kStoreNow - ages[i] + 1, To({u"carol", u"bob"}));
            store.AddMessage(u"carol", u"other", kStoreNow - ages[i] + 2, To({u"alice"}));
            store.Commit();
        }
        store.RemoveByPeriod(u"bob", c.period, kStoreNow);
        store.RemoveByPeriod(u"nobody", kChatPeriodAll, kStoreNow);
        store.Close();
        // One table an age: d_1 the oldest .. d_4 the newest. bob's rows are "hi" and "hello", two an age.
        const std::string out = Sql("SELECT ((SELECT count(*) FROM d_1 WHERE msg_text != 'other') + "
                                    "(SELECT count(*) FROM d_2 WHERE msg_text != 'other') + "
                                    "(SELECT count(*) FROM d_3 WHERE msg_text != 'other') + "
                                    "(SELECT count(*) FROM d_4 WHERE msg_text != 'other')) / 2, "
                                    "(SELECT count(*) FROM chatUsers WHERE velmo_id = 'bob'), "
                                    "(SELECT count(*) FROM tableManager);"
                                    "SELECT count(*) FROM d_1 WHERE msg_text = 'other';");
        EXPECT_EQ(out, std::to_string(c.bobRowsLeft) + "|" + (c.bobNumberLeft ? "1" : "0") + "|4\n1\n");
    }
}

TEST_F(ChatHistory, RemovingMessagesByNumberAndEverything)
{
    CChatHistoryStore store({.tableRows = 2});
    ASSERT_TRUE(store.Open(Path()));
    for (int i = 1; i <= 4; ++i) {
        store.AddMessage(u"alice", u"m" + ToU16(std::to_string(i)), 100 * i, To({u"bob"}));
        store.Commit();
    }
    // msg 2 of d_1 (date 200), msg 1 of d_2 (date 300); a date of 0 and a date outside every table do nothing.
    store.RemoveMessages({u"2", u"1", u"1", u"1"}, {u"200", u"300", u"0", u"999"});
    store.Commit();
    EXPECT_EQ(Sql("SELECT msg_text FROM d_1 UNION ALL SELECT msg_text FROM d_2;"), "m1\nm4\n");

    EXPECT_TRUE(store.RemoveAll());
    store.Close();
    EXPECT_EQ(Sql("SELECT ver, (SELECT count(*) FROM chatUsers), (SELECT count(*) FROM tableManager), "
                  "(SELECT count(*) FROM sqlite_master WHERE name GLOB 'd_*') FROM chatVersion;"),
              "2|0|0|0\n");
}

TEST_F(ChatHistory, CommitKeepsTheBatchWhileTheFileIsLocked)
{
    CChatHistoryStore store({.busyTimeoutMs = 0});
    ASSERT_TRUE(store.Open(Path()));
    store.AddMessage(u"alice", u"kept", 100, To({u"bob"}));
    testsupport::PipeProcess locker;
    std::string why;
    ASSERT_TRUE(testsupport::HoldExclusiveLock(locker, m_file, "chatUsers", &why)) << why;
    store.Commit();
    EXPECT_TRUE(store.HasPending()) << "a batch that could not be written stays queued";
    locker.WriteLine("COMMIT;");
    EXPECT_EQ(locker.Finish(), 0);
    store.Commit();
    EXPECT_FALSE(store.HasPending());
    EXPECT_EQ(Sql("SELECT msg_text FROM d_1;"), "kept\n");
}

// Child side of the kill test: writes and commits a batch, queues another, then dies at once.
TEST(ChatHistoryChild, DISABLED_CommitThenDie)
{
    const char* path = std::getenv("VELMO_CHAT_HISTORY_FILE");
    ASSERT_NE(path, nullptr);
    CChatHistoryStore store;
    ASSERT_TRUE(store.Open(win::Utf8ToUtf16(path)));
    for (int i = 1; i <= 30; ++i)
        store.AddMessage(u"alice", u"committed", 100 + i, To({u"bob"}));
    store.Commit();
    for (int i = 1; i <= 5; ++i)
        store.AddMessage(u"alice", u"pending", 200 + i, To({u"bob"}));
    std::raise(SIGKILL);
}

TEST_F(ChatHistory, CommittedBatchesSurviveAKilledProcess)
{
    testsupport::EnvGuard env;
    env.Set("VELMO_CHAT_HISTORY_FILE", m_file);
    testsupport::PipeProcess child;
    ASSERT_TRUE(child.Start({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                             "--gtest_filter=ChatHistoryChild.DISABLED_CommitThenDie"}));
    std::string line;
    while (child.ReadLine(line)) {
    }
    EXPECT_EQ(child.Finish(), -1) << "killed\n" << child.Transcript();
    EXPECT_EQ(Sql("PRAGMA integrity_check; SELECT msg_text, count(*) FROM d_1 GROUP BY msg_text;"), "ok\ncommitted|30\n");
}

// ---- the read side -------------------------------------------------------------------------------

class ChatHistoryViews : public ChatHistory {
protected:
    void Fill(int rows, const std::vector<std::pair<int, const char16_t*>>& texts = {})
    {
        ASSERT_TRUE(m_store.Open(Path()));
        for (int i = 1; i <= rows; ++i) {
            std::u16string text = u"row " + ToU16(std::to_string(i));
            for (const auto& [row, t] : texts)
                if (row == i)
                    text = t;
            m_store.AddMessage(i % 2 ? u"bob" : u"alice", text, kStoreNow - 90 * kDay + i, To({i % 2 ? u"alice" : u"bob"}));
        }
        m_store.AddMessage(u"carol", u"row of another contact", kStoreNow - 90 * kDay, To({u"alice"}));
        m_store.Commit();
    }
    static uint64_t LastDate(std::vector<std::string>& rows)
    {
        const std::string& last = rows.back();
        return std::stoull(last.substr(last.rfind('|') + 1));
    }

    CChatHistoryStore m_store{CChatHistoryStore::Options{.tableRows = 700}};
};

TEST_F(ChatHistoryViews, AViewIsPagedAThousandRowsAtATime)
{
    Fill(2500);
    // Ascending (order flag set, direction 1): each page starts after the last date of the one before.
    uint64_t anchor = 0;
    std::vector<size_t> sizes;
    std::vector<int> totals;
    for (int page = 0; page < 4; ++page) {
        auto p = m_store.GetLimitedItems(u"bob", kChatPeriodAll, true, 1, anchor, page == 0, page != 1, kStoreNow);
        auto rows = Rows(std::move(p.query));
        sizes.push_back(rows.size());
        totals.push_back(p.total);
        if (!rows.empty())
            anchor = LastDate(rows);
        if (page == 0) {
            EXPECT_EQ(rows.front().substr(0, 19), "1|row 1|bob|alice|<") << "columns: number, text, ids, date";
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1000, 1000, 500, 0}));
    EXPECT_EQ(totals, (std::vector<int>{2500, 2500, 2500, 2500})) << "a page without the count still carries it";
    EXPECT_EQ(Rows(m_store.ExportRows()).size(), 2500u);

    // A prepared view serves whatever contact or period is asked until it is dropped.
    auto other = m_store.GetLimitedItems(u"carol", kChatPeriodDay, true, 1, 0, true, true, kStoreNow);
    EXPECT_EQ(other.total, 2500);
    other.query = CppSQLite3Query(); // a table a live query reads cannot be dropped
    m_store.DropTempTable(u"main_temp_table");
    m_store.DropTempTable(u"main_temp_table"); // logged, nothing else
    other = m_store.GetLimitedItems(u"carol", kChatPeriodAll, true, 1, 0, true, true, kStoreNow);
    EXPECT_EQ(other.total, 1);
}

TEST_F(ChatHistoryViews, EmptyResultsForUnknownContactsAndEmptyPeriods)
{
    Fill(10);
    const std::pair<const char16_t*, int> cases[] = {{u"nobody", kChatPeriodAll}, {u"bob", kChatPeriodWeek}};
    for (const auto& [id, period] : cases) {
        auto p = m_store.GetLimitedItems(id, period, true, 1, 0, true, true, kStoreNow);
        EXPECT_EQ(p.total, 0);
        EXPECT_ANY_THROW(p.query.eof()) << "an empty result carries no statement";
    }
    m_store.DropTempTable(u"main_temp_table");
    auto month = m_store.GetLimitedItems(u"bob", kChatPeriodMonth, true, 1, 0, true, true, kStoreNow - 70 * kDay);
    EXPECT_EQ(month.total, 10) << "rows from the period start on";
}

TEST_F(ChatHistoryViews, SearchFindsTheNextMatchAndItsPage)
{
    Fill(3000, {{1500, u"it's the \"word\""}, {2600, u"again: it's the \"word\""}, {2700, u"100%_done"},
                {2800, u"\u00C9mile \u0130stanbul'da"}});
    auto first = m_store.GetLimitedItems(u"bob", kChatPeriodAll, true, 1, 0, true, true, kStoreNow);
    ASSERT_EQ(first.total, 3000);
    first.query = CppSQLite3Query();

    const uint64_t date1500 = kStoreNow - 90 * kDay + 1500, date2600 = kStoreNow - 90 * kDay + 2600;
    auto f = m_store.PerformFind(1, true, u"it's the \"word\"", 0);
    EXPECT_EQ(f.firstRow, 1000);
    EXPECT_EQ(f.anchor, date1500);
    auto rows = Rows(std::move(f.query));
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front().substr(0, 13), "1000|row 1000"); // d_2 row 300 is view row 1000
    f = m_store.PerformFind(1, true, u"ignored while the search is prepared", f.anchor);
    EXPECT_EQ(f.firstRow, 2000);
    EXPECT_EQ(f.anchor, date2600);
    f = m_store.PerformFind(1, true, u"", f.anchor);
    EXPECT_EQ(f.firstRow, 0);
    EXPECT_EQ(f.anchor, 0u);

    // Wildcard characters match only themselves. (A table that a live query reads cannot be dropped.)
    f.query = CppSQLite3Query();
    m_store.DropTempTable(u"find_temp_table");
    f = m_store.PerformFind(1, true, u"0%_", 0);
    EXPECT_EQ(f.firstRow, 2000);
    EXPECT_EQ(f.anchor, kStoreNow - 90 * kDay + 2700);
    f.query = CppSQLite3Query();
    m_store.DropTempTable(u"find_temp_table");
    EXPECT_EQ(m_store.PerformFind(1, true, u"row_1", 0).firstRow, 0);
    EXPECT_EQ(Rows(m_store.ExportRows()).size(), 3000u) << "the export ignores the search";

    // Letters beyond ASCII match in any case, also once the file was opened again.
    m_store.Close();
    ASSERT_TRUE(m_store.Open(Path()));
    m_store.GetLimitedItems(u"bob", kChatPeriodAll, true, 1, 0, true, true, kStoreNow).query = CppSQLite3Query();
    for (const char16_t* term : {u"\u00E9MILE \u0130STANBUL", u"\u00C9mile \u0130stanbul"}) {
        f = m_store.PerformFind(1, true, term, 0);
        EXPECT_EQ(f.anchor, kStoreNow - 90 * kDay + 2800) << win::Utf16ToUtf8(term);
        f.query = CppSQLite3Query();
        m_store.DropTempTable(u"find_temp_table");
    }
}

} // namespace
