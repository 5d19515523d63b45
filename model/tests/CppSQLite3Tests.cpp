#include "model/CppSQLite3.h"

#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "testing/HexText.h"
#include "testing/SqliteShell.h"
#include "testing/ServerProcess.h"
#include "testing/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cppsqlite3_tests {

namespace {

using win::ToU16;

using ShellResult = testsupport::SqliteShellResult;

ShellResult Shell(const std::string& db, const std::string& script) { return testsupport::RunSqliteShell(db, script); }

// What a call raised: its code and message; nullopt when it raised nothing.
std::optional<std::pair<int, std::u16string>> RaisedBy(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CppSQLite3Exception& e) {
        return std::make_pair(e.errorCode(), e.message());
    }
    return std::nullopt;
}

class SQLiteWrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_path = m_dir.Path() + "/test.db";
        m_db.open(win::Utf8ToUtf16(m_path));
        m_db.execDML(u"CREATE TABLE t(k TEXT UNIQUE, v);"
                     u"INSERT INTO t VALUES('a', 1); INSERT INTO t VALUES('b', NULL); INSERT INTO t VALUES('c', '  42x');");
    }

    testsupport::TempFolder m_dir{"velmo-sqlite"};
    std::string m_path;
    CppSQLite3DB m_db;
};

TEST(SQLiteException, CodeNamesAndMessageShape)
{
    const std::pair<int, const char*> names[] = {
        {0, "SQLITE_OK"},      {1, "SQLITE_ERROR"},     {14, "SQLITE_CANTOPEN"}, {19, "SQLITE_CONSTRAINT"},
        {25, "SQLITE_RANGE"},  {26, "UNKNOWN_ERROR"},   {-1, "UNKNOWN_ERROR"},   {100, "SQLITE_ROW"},
        {101, "SQLITE_DONE"},  {1000, "CPPSQLITE_ERROR"}, {2067, "UNKNOWN_ERROR"},
    };
    for (const auto& [code, name] : names)
        EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(code), name) << code;

    CppSQLite3Exception e(26, "file is not a database");
    EXPECT_EQ(e.errorCode(), 26);
    EXPECT_EQ(e.message(), u"UNKNOWN_ERROR[26]: file is not a database");
    CppSQLite3Exception copy = e;
    EXPECT_EQ(copy.message(), e.message());
    EXPECT_EQ(CppSQLite3Exception(1000, "Database not open").message(), u"CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(CppSQLite3Exception(1, nullptr).message(), u"SQLITE_ERROR[1]: ");
}

TEST_F(SQLiteWrapper, ErrorsCarryTheirCodeAndText)
{
    struct Case {
        const char* what;
        std::function<void(CppSQLite3DB&)> run;
        int code;
        const char16_t* message;
    };
    const Case cases[] = {
        {"syntax error in a query", [](auto& db) { db.execQuery(u"SELEC k FROM t"); }, 1, u"SQLITE_ERROR[1]: "},
        {"syntax error in a scalar", [](auto& db) { db.execScalar(u"SELEC 1"); }, 1, u"SQLITE_ERROR[1]: "},
        {"unknown table in a query", [](auto& db) { db.execQuery(u"SELECT * FROM nothere"); }, 1, u"SQLITE_ERROR[1]: "},
        {"syntax error in statements", [](auto& db) { db.execDML(u"DELET FROM t"); }, 1,
         u"SQLITE_ERROR[1]: near \"DELET\": syntax error"},
        {"unique violation", [](auto& db) { db.execDML(u"INSERT INTO t VALUES(?, 2)", {u"a"}); }, 19,
         u"SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k"},
        {"unique violation in a query", [](auto& db) { db.execQuery(u"INSERT INTO t VALUES('b', 2)"); }, 19,
         u"SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k"},
        {"scalar with no row", [](auto& db) { db.execScalar(u"SELECT v FROM t WHERE k = ?", {u"zz"}); }, 1000,
         u"CPPSQLITE_ERROR[1000]: Invalid scalar query"},
        {"scalar of a statement without rows", [](auto& db) { db.execScalar(u"DELETE FROM t WHERE k = 'zz'"); },
         1000, u"CPPSQLITE_ERROR[1000]: Invalid scalar query"},
        {"column -1", [](auto& db) { db.execQuery(u"SELECT k, v FROM t").fieldValue(-1); }, 1000,
         u"CPPSQLITE_ERROR[1000]: Invalid field index requested"},
        {"column past the last", [](auto& db) { db.execQuery(u"SELECT k, v FROM t").fieldValue(2); }, 1000,
         u"CPPSQLITE_ERROR[1000]: Invalid field index requested"},
        {"blob column past the last", [](auto& db) { db.execQuery(u"SELECT k FROM t").fieldBlob(1); }, 1000,
         u"CPPSQLITE_ERROR[1000]: Invalid field index requested"},
        {"empty query", [](auto&) { CppSQLite3Query().eof(); }, 1000,
         u"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"more values than placeholders", [](auto& db) { db.execDML(u"DELETE FROM t WHERE k = ?", {u"a", 5}); }, 25,
         u"SQLITE_RANGE[25]: column index out of range"},
        {"fewer values than placeholders", [](auto& db) { db.execQuery(u"SELECT * FROM t WHERE k = ? OR k = ?", {u"a"}); },
         25, u"SQLITE_RANGE[25]: column index out of range"},
    };
    for (const Case& c : cases) {
        auto raised = RaisedBy([&] { c.run(m_db); });
        ASSERT_TRUE(raised) << c.what;
        EXPECT_EQ(raised->first, c.code) << c.what;
        EXPECT_EQ(raised->second, c.message) << c.what;
    }
    EXPECT_EQ(m_db.execScalar(u"SELECT count(*) FROM t"), 3) << "no failing statement changed the table";
    EXPECT_EQ(m_db.execScalar(u"SELECT count(*) FROM t WHERE k = ?", {u"a"}), 1)
        << "a refused parameter list ran nothing";
}

TEST_F(SQLiteWrapper, QueriesScalarsAndBoundValues)
{
    CppSQLite3Query none = m_db.execQuery(u"SELECT k, v, 3 FROM t WHERE k = ?", {u"nobody"});
    EXPECT_TRUE(none.eof());
    EXPECT_EQ(none.numFields(), 3);
    EXPECT_EQ(none.fieldValue(0), nullptr) << "no current row reads as null";

    // Scalars read the first column as decimal text: NULL 0, leading digits, none 0.
    const std::pair<const char16_t*, int> scalars[] = {
        {u"SELECT v FROM t WHERE k = 'b'", 0},     {u"SELECT v FROM t WHERE k = 'c'", 42},
        {u"SELECT 'x9'", 0},                        {u"SELECT -17", -17},
        {u"SELECT 99999999999", 2147483647},        {u"SELECT count(*) FROM t", 3},
    };
    for (const auto& [sql, value] : scalars)
        EXPECT_EQ(m_db.execScalar(sql), value) << win::Utf16ToUtf8(sql);

    // Values that would change the statement if written into its text go in bound.
    const std::u16string hostile = u"x'); DROP TABLE t; --";
    EXPECT_EQ(m_db.execDML(u"INSERT INTO t VALUES(?, ?); UPDATE t SET v = ? WHERE k = ?",
                           {hostile, int64_t{1} << 40, nullptr, u"a"}),
              1);
    CppSQLite3Query q = m_db.execQuery(u"SELECT k, v FROM t ORDER BY rowid");
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (; !q.eof(); q.nextRow()) {
        const char16_t* v = q.fieldValue(1);
        rows.emplace_back(q.fieldValue(0), v ? v : u"<null>");
    }
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"a", u"<null>"}, {u"b", u"<null>"}, {u"c", u"  42x"}, {hostile, u"1099511627776"}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(q.fieldValue(0), nullptr) << "past the last row";
    q.finalize();
    EXPECT_TRUE(RaisedBy([&] { q.eof(); })) << "a finalized query has no statement";
}

TEST_F(SQLiteWrapper, AMovedQueryHandsOverItsStatementOnce)
{
    // A query in the middle of its rows holds a read lock: another connection cannot commit a write
    // until the statement is finalized. That shows where the statement lives.
    CppSQLite3DB writer;
    writer.open(win::Utf8ToUtf16(m_path));
    writer.setBusyTimeout(0);
    auto writeBlocked = [&] {
        auto r = RaisedBy([&] { writer.execDML(u"INSERT INTO t VALUES(lower(hex(randomblob(8))), 0)"); });
        return r && r->first == 5; // SQLITE_BUSY
    };

    CppSQLite3Query first = m_db.execQuery(u"SELECT k FROM t ORDER BY k");
    CppSQLite3Query second(std::move(first));
    EXPECT_TRUE(RaisedBy([&] { first.eof(); })) << "the moved-from query keeps no statement";
    EXPECT_NO_THROW(first.finalize());
    EXPECT_EQ(std::u16string(second.fieldValue(0)), u"a");

    CppSQLite3Query third = m_db.execQuery(u"SELECT v FROM t");
    third = std::move(second); // finalizes third's own statement, takes second's
    third.nextRow();
    EXPECT_EQ(std::u16string(third.fieldValue(0)), u"b") << "the row position moves with the statement";
    EXPECT_TRUE(writeBlocked());
    { CppSQLite3Query gone(std::move(third)); }
    EXPECT_FALSE(writeBlocked()) << "destroying the last holder finalized the statement";
    EXPECT_TRUE(RaisedBy([&] { third.eof(); }));
}

TEST_F(SQLiteWrapper, AClosedConnectionRefusesEveryStatement)
{
    CppSQLite3Query alive = m_db.execQuery(u"SELECT k FROM t ORDER BY k");
    m_db.close();
    EXPECT_FALSE(m_db.isOpen());
    EXPECT_NO_THROW(m_db.close());
    EXPECT_NO_THROW(m_db.interrupt());

    CppSQLite3DB never;
    const std::function<void()> calls[] = {
        [&] { m_db.execDML(u"DELETE FROM t"); },
        [&] { m_db.execQuery(u"SELECT 1"); },
        [&] { m_db.execScalar(u"SELECT 1"); },
        [&] { never.execDML(u"SELECT 1", {u"x"}); },
    };
    for (const auto& call : calls) {
        auto raised = RaisedBy(call);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->first, 1000);
        EXPECT_EQ(raised->second, u"CPPSQLITE_ERROR[1000]: Database not open");
    }

    // A query made before the close keeps its statement and reads on; the connection goes with it.
    alive.nextRow();
    EXPECT_EQ(std::u16string(alive.fieldValue(0)), u"b");

    m_db.open(win::Utf8ToUtf16(m_path));
    EXPECT_EQ(m_db.execScalar(u"SELECT count(*) FROM t"), 3) << "an open after close works again";
}

TEST_F(SQLiteWrapper, OpenFailuresRaiseSQLitesCodeAndKeepTheHandle)
{
    CppSQLite3DB db;
    const std::string missing[] = {m_dir.Path() + "/none.db", m_dir.Path() + "/no/such/folder.db"};
    for (const auto& path : missing) {
        auto raised = RaisedBy([&] { db.openExisting(win::Utf8ToUtf16(path)); });
        ASSERT_TRUE(raised) << path;
        EXPECT_EQ(raised->first, 14) << path;
        EXPECT_EQ(raised->second, u"SQLITE_CANTOPEN[14]: unable to open database file");
        EXPECT_TRUE(db.isOpen()) << "the failed handle stays until close";
        db.close();
    }
    auto raised = RaisedBy([&] { db.open(win::Utf8ToUtf16(missing[1])); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->first, 14);
    db.close();
    EXPECT_NO_THROW(db.openExisting(win::Utf8ToUtf16(m_path)));
    EXPECT_EQ(db.execScalar(u"SELECT count(*) FROM t"), 3);
}

// ---- the sqlite3 shell as the other side ---------------------------------------------------------

std::vector<uint8_t> PatternBlob(size_t size)
{
    std::vector<uint8_t> blob(size);
    for (size_t i = 0; i < size; ++i)
        blob[i] = static_cast<uint8_t>((i * 31 + i / 251) & 0xFF);
    return blob;
}

// As the shell's hex() writes bytes.
std::string Hex(const uint8_t* p, size_t n) { return testsupport::HexText(p, n, true); }

TEST_F(SQLiteWrapper, TheShellReadsWhatTheWrapperWroteAndTheOtherWayRound)
{
    const std::u16string text = u"Gr\u00fc\u00dfe \U0001F600 \u4e2d \U00010348"; // outside the BMP too
    const std::vector<uint8_t> blob = PatternBlob(1 << 20);
    m_db.execDML(u"CREATE TABLE m(s TEXT, n TEXT, b BLOB)");
    m_db.execDML(u"INSERT INTO m VALUES(?, ?, ?)", {text, nullptr, CppSQLite3Param::Blob(blob)});

    const std::string utf8 = win::Utf16ToUtf8(text);
    const ShellResult r = Shell(m_path, "SELECT hex(s), n IS NULL, typeof(b), length(b), hex(substr(b, 1, 16)), "
                                        "hex(substr(b, 524288, 16)), hex(substr(b, -16)) FROM m;");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string expected = Hex(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()) + "|1|blob|1048576|" +
                                 Hex(blob.data(), 16) + "|" + Hex(blob.data() + 524287, 16) + "|" +
                                 Hex(blob.data() + blob.size() - 16, 16) + "\n";
    EXPECT_EQ(r.output, expected);

    // The shell writes; the wrapper reads.
    const ShellResult w = Shell(m_path, "INSERT INTO m VALUES('" + utf8 + "', NULL, X'00FF10'); INSERT INTO m "
                                        "VALUES(NULL, '', zeroblob(0));");
    ASSERT_EQ(w.status, 0) << w.output;
    CppSQLite3Query q = m_db.execQuery(u"SELECT s, n, b FROM m WHERE rowid > ? ORDER BY rowid", {1});
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(std::u16string(q.fieldValue(0)), text);
    EXPECT_EQ(q.fieldValue(1), nullptr);
    auto bytes = q.fieldBlob(2);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    q.nextRow();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldValue(0), nullptr);
    ASSERT_NE(q.fieldValue(1), nullptr) << "an empty text is not NULL";
    EXPECT_EQ(std::u16string(q.fieldValue(1)), u"");
    EXPECT_TRUE(q.fieldBlob(2).empty());
    q.nextRow();
    EXPECT_TRUE(q.eof());

    // Both sides report the same UNIQUE violation.
    const ShellResult dup = Shell(m_path, "INSERT INTO t VALUES('a', 9);");
    EXPECT_NE(dup.status, 0);
    const std::string marker = "UNIQUE constraint failed: ";
    const auto at = dup.output.find(marker);
    ASSERT_NE(at, std::string::npos) << dup.output;
    const std::string shellText = dup.output.substr(at, dup.output.find(" (19)", at) - at);
    auto raised = RaisedBy([&] { m_db.execDML(u"INSERT INTO t VALUES(?, 9)", {u"a"}); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->second, u"SQLITE_CONSTRAINT[19]: " + win::Utf8ToUtf16(shellText));
}

// ---- one connection, two threads -----------------------------------------------------------------

TEST_F(SQLiteWrapper, OneConnectionServesTwoThreads)
{
    constexpr int kRows = 200;
    m_db.execDML(u"CREATE TABLE w(n INTEGER, s TEXT)");
    std::atomic<bool> writerDone{false};
    std::atomic<int> writerErrors{0};
    std::optional<CppSQLite3Query> handed; // made on the writer thread, read on this one
    HANDLE handedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(handedEvent, nullptr);

    HANDLE writer = testing_threads::StartThread([&] {
        try {
            for (int i = 0; i < kRows; ++i) {
                m_db.execDML(u"INSERT INTO w VALUES(?, ?)", {i, u"row " + ToU16(std::to_string(i))});
                if (i == kRows / 2) {
                    handed.emplace(m_db.execQuery(u"SELECT n, s FROM w ORDER BY n"));
                    SetEvent(handedEvent);
                }
            }
        } catch (const CppSQLite3Exception&) {
            ++writerErrors;
        }
        writerDone = true;
    });
    ASSERT_NE(writer, nullptr);

    // Read with both the connection and the handed query while the writer goes on.
    int last = 0;
    bool readHanded = false;
    while (!writerDone.load() || !readHanded) {
        const int n = m_db.execScalar(u"SELECT count(*) FROM w");
        EXPECT_GE(n, last) << "rows only grow";
        last = n;
        if (!readHanded && WaitForSingleObject(handedEvent, 0) == WAIT_OBJECT_0) {
            int expect = 0;
            for (; !handed->eof(); handed->nextRow(), ++expect)
                EXPECT_EQ(std::u16string(handed->fieldValue(1)), u"row " + ToU16(std::to_string(expect)));
            EXPECT_GT(expect, kRows / 2);
            handed.reset();
            readHanded = true;
        }
        if (writerDone.load() && !readHanded) {
            ASSERT_EQ(WaitForSingleObject(handedEvent, 60000), WAIT_OBJECT_0);
        }
    }
    ASSERT_EQ(WaitForSingleObject(writer, 60000), WAIT_OBJECT_0);
    CloseHandle(writer);
    CloseHandle(handedEvent);
    EXPECT_EQ(writerErrors.load(), 0);
    EXPECT_EQ(m_db.execScalar(u"SELECT count(*) FROM w"), kRows);
}

} // namespace

} // namespace cppsqlite3_tests
