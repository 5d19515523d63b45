#include "im/ChatHistoryStore.h"

#include "model/CaseFold.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <sqlite3.h>

#include <charconv>

namespace {

constexpr uint64_t kFileTimeDay = 864000000000ull;

void LogFailure(const CppSQLite3Exception& e)
{
    LogWrite(LOG_SITE("sqll", LOG_ERROR), u"failed to perform query on database, reason: %s\n", e.errorMessage());
}

std::u16string Num(int64_t n) { return win::ToU16(std::to_string(n)); }

std::u16string TableName(int64_t n) { return u"d_" + Num(n); }

// The twelve participant columns: the sender, then recipients 1 to 11.
const char16_t* const kParticipantColumns[] = {u"from_id", u"to1_id", u"to2_id", u"to3_id", u"to4_id", u"to5_id",
                                               u"to6_id",  u"to7_id", u"to8_id", u"to9_id", u"to10_id", u"to11_id"};

// Every column of a message table in the order of the view's inner rows.
constexpr const char16_t* kMessageColumns =
    u"msg_id, msg_text, from_id, to1_id, to2_id, to3_id, to4_id, to5_id, to6_id, to7_id, to8_id, to9_id, "
    u"to10_id, to11_id, datecreated";

// "from_id = ?1 OR to1_id = ?1 ..." with the table alias given.
std::u16string ParticipantIs(const char16_t* alias, const char16_t* param)
{
    std::u16string s = u"(";
    for (const char16_t* c : kParticipantColumns) {
        if (s.size() > 1)
            s += u" OR ";
        s += std::u16string(alias) + u"." + c + u" = " + param;
    }
    return s + u")";
}

// A decimal unsigned 64-bit number; 0 when the text is not one.
uint64_t ParseDate(std::u16string_view text)
{
    const std::string narrow = win::Utf16ToUtf8(text);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return ec == std::errc() ? value : 0;
}

int64_t ScalarInt64(CppSQLite3DB& db, std::u16string_view sql, const CppSQLite3Params& params = {})
{
    CppSQLite3Query q = db.execQuery(sql, params);
    if (q.eof() || !q.fieldValue(0))
        return 0;
    return static_cast<int64_t>(ParseDate(q.fieldValue(0)));
}

bool FileMissing(const std::u16string& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

constexpr const char16_t* kCreateCatalog =
    u"CREATE TABLE IF NOT EXISTS chatUsers(velmo_id integer NOT NULL, user_id integer PRIMARY KEY UNIQUE NOT NULL);"
    u"CREATE TABLE IF NOT EXISTS tableManager(to_date numeric, from_date numeric, "
    u"table_id integer PRIMARY KEY UNIQUE NOT NULL);"
    u"CREATE INDEX IF NOT EXISTS idx_from_date ON tableManager(from_date);"
    u"CREATE INDEX IF NOT EXISTS idx_to_date ON tableManager(to_date);";

} // namespace

uint64_t ChatPeriodStart(int period, uint64_t now)
{
    const uint64_t days = period == kChatPeriodDay ? 1 : period == kChatPeriodWeek ? 7 : period == kChatPeriodMonth ? 30 : 0;
    const uint64_t span = days * kFileTimeDay;
    return days && now > span ? now - span : 0;
}

// ---- opening -------------------------------------------------------------------------------------

CChatHistoryStore::CChatHistoryStore(Options options) : m_options(options)
{
    // The search compares the messages as the user's term is compared: by one Unicode case folding.
    m_db.createTextFunction("casefold", [](std::u16string_view text) { return CaseFolded(text); });
}

bool CChatHistoryStore::Open(const std::u16string& path)
{
    Close();
    m_db.setBusyTimeout(m_options.busyTimeoutMs);
    try {
        if (OpenExisting(path))
            return true;
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        m_db.close();
        // Only a file that is not this database is given up; a busy, locked or unreadable one is kept.
        const int code = e.errorCode();
        if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT && !(code == SQLITE_CANTOPEN && FileMissing(path)))
            return false;
    }
    m_db.close();
    DeleteFileW(path.c_str());
    try {
        Create(path);
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        m_db.close();
        DeleteFileW(path.c_str());
        return false;
    }
}

// True when the file is this database (upgraded when it was version 1); false when it lacks chatVersion.
bool CChatHistoryStore::OpenExisting(const std::u16string& path)
{
    m_db.openExisting(path);
    if (!m_db.execScalar(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'chatVersion' COLLATE NOCASE"))
        return false;
    CppSQLite3Query ver = m_db.execQuery(u"SELECT ver FROM chatVersion");
    if (!ver.eof() && ver.fieldValue(0) && std::u16string_view(ver.fieldValue(0)) == u"1") {
        ver.finalize();
        Upgrade();
    }
    return true;
}

void CChatHistoryStore::Upgrade()
{
    std::vector<int64_t> tables;
    for (CppSQLite3Query q = m_db.execQuery(u"SELECT table_id FROM tableManager"); !q.eof(); q.nextRow())
        tables.push_back(static_cast<int64_t>(ParseDate(q.fieldValue(0))));
    for (int64_t n : tables) {
        std::u16string sql;
        for (int i = 6; i <= kChatRecipients; ++i)
            sql += u"ALTER TABLE " + TableName(n) + u" ADD COLUMN to" + Num(i) + u"_id integer NOT NULL DEFAULT 0;";
        try {
            m_db.execDML(sql);
        } catch (const CppSQLite3Exception& e) {
            LogFailure(e);
        }
    }
    try {
        m_db.execDML(u"UPDATE chatVersion SET ver = ?", {kChatHistoryVersion});
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
    }
}

void CChatHistoryStore::Create(const std::u16string& path)
{
    m_db.open(path);
    m_db.execDML(std::u16string(kCreateCatalog) + u"CREATE TABLE IF NOT EXISTS chatVersion(ver integer NOT NULL);");
    m_db.execDML(u"INSERT INTO chatVersion VALUES(?)", {kChatHistoryVersion});
}

void CChatHistoryStore::Close()
{
    if (!m_db.isOpen())
        return;
    Commit();
    m_db.close();
}

// ---- writing -------------------------------------------------------------------------------------

int64_t CChatHistoryStore::UserNumber(std::u16string_view id)
{
    if (id.empty())
        return 0;
    try {
        const CppSQLite3Params p = {id};
        m_db.execDML(u"INSERT INTO chatUsers(velmo_id) SELECT ?1 WHERE NOT EXISTS "
                     u"(SELECT 1 FROM chatUsers WHERE velmo_id = ?1)",
                     p);
        return ScalarInt64(m_db, u"SELECT user_id FROM chatUsers WHERE velmo_id = ?", p);
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        return 0;
    }
}

int64_t CChatHistoryStore::StartTable(uint64_t date)
{
    m_db.execDML(u"INSERT INTO tableManager(from_date, to_date) VALUES(?1, ?1)", {static_cast<int64_t>(date)});
    const int64_t n = ScalarInt64(m_db, u"SELECT max(table_id) FROM tableManager");
    if (n > 0) {
        // Table numbers are the program's own: they may stand in the statement text.
        m_db.execDML(u"CREATE TABLE " + TableName(n) +
                     u"(datecreated numeric NOT NULL, msg_text text NOT NULL, to5_id integer NOT NULL, "
                     u"to4_id integer NOT NULL, to3_id integer NOT NULL, to2_id integer NOT NULL, "
                     u"to1_id integer NOT NULL, from_id integer NOT NULL, "
                     u"msg_id integer PRIMARY KEY ASC AUTOINCREMENT UNIQUE NOT NULL, to6_id integer NOT NULL, "
                     u"to7_id integer NOT NULL, to8_id integer NOT NULL, to9_id integer NOT NULL, "
                     u"to10_id integer NOT NULL, to11_id integer NOT NULL);"
                     u"CREATE INDEX idx_datecreated" + Num(n) + u" ON " + TableName(n) + u"(datecreated);");
    }
    return n;
}

void CChatHistoryStore::Queue(std::u16string sql, std::vector<Value> values)
{
    m_pending.push_back({std::move(sql), std::move(values)});
}

bool CChatHistoryStore::AddMessage(std::u16string_view from, std::u16string_view text, uint64_t date,
                                   const std::array<std::u16string, kChatRecipients>& to)
{
    std::array<int64_t, kChatRecipients + 1> users{};
    users[0] = UserNumber(from);
    for (int i = 0; i < kChatRecipients; ++i)
        users[i + 1] = UserNumber(to[i]);
    try {
        int64_t n = ScalarInt64(m_db, u"SELECT max(table_id) FROM tableManager");
        if (n <= 0 || ScalarInt64(m_db, u"SELECT max(rowid) FROM " + TableName(n)) >= m_options.tableRows)
            n = StartTable(date);
        if (n <= 0)
            return false;
        std::vector<Value> values(users.begin(), users.end());
        values.emplace_back(std::u16string(text));
        values.emplace_back(static_cast<int64_t>(date));
        Queue(u"INSERT INTO " + TableName(n) +
                  u"(from_id, to1_id, to2_id, to3_id, to4_id, to5_id, to6_id, to7_id, to8_id, to9_id, to10_id, "
                  u"to11_id, msg_text, datecreated) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              std::move(values));
        Queue(u"UPDATE tableManager SET to_date = ? WHERE table_id = ?", {static_cast<int64_t>(date), n});
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        return false;
    }
}

void CChatHistoryStore::Commit()
{
    if (m_pending.empty())
        return;
    try {
        m_db.execDML(u"BEGIN IMMEDIATE TRANSACTION"); // the write lock now, or nothing runs
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        return; // kept for the next commit
    }
    for (const Statement& s : m_pending) {
        CppSQLite3Params params;
        params.reserve(s.values.size());
        for (const Value& v : s.values) {
            if (const auto* n = std::get_if<int64_t>(&v))
                params.emplace_back(*n);
            else
                params.emplace_back(std::get<std::u16string>(v));
        }
        try {
            m_db.execDML(s.sql, params);
        } catch (const CppSQLite3Exception& e) {
            LogFailure(e);
        }
    }
    try {
        m_db.execDML(u"COMMIT TRANSACTION");
        m_pending.clear();
    } catch (const CppSQLite3Exception& e) {
        // The batch is not lost: rolled back, it stays pending for the next commit.
        LogFailure(e);
        try {
            m_db.execDML(u"ROLLBACK TRANSACTION");
        } catch (const CppSQLite3Exception& e2) {
            LogFailure(e2);
        }
    }
}

// ---- deleting ------------------------------------------------------------------------------------

void CChatHistoryStore::RemoveMessages(const std::vector<std::u16string>& numbers,
                                       const std::vector<std::u16string>& dates)
{
    for (size_t i = 0; i < numbers.size() && i < dates.size(); ++i) {
        const uint64_t date = ParseDate(dates[i]);
        if (!date)
            continue;
        try {
            const int64_t n = ScalarInt64(m_db,
                                          u"SELECT table_id FROM tableManager WHERE from_date <= ?1 AND to_date >= ?1 "
                                          u"ORDER BY table_id LIMIT 1",
                                          {static_cast<int64_t>(date)});
            if (!n)
                continue;
            const int64_t number = static_cast<int64_t>(ParseDate(numbers[i]));
            Queue(u"DELETE FROM " + TableName(n) + u" WHERE msg_id = ?", {number});
            Queue(u"DELETE FROM main_temp_table WHERE datecreated = ?", {static_cast<int64_t>(date)});
            Queue(u"DELETE FROM find_temp_table WHERE datecreated = ?", {static_cast<int64_t>(date)});
        } catch (const CppSQLite3Exception& e) {
            LogFailure(e);
        }
    }
}

void CChatHistoryStore::RemoveContact(std::u16string_view id)
{
    try {
        m_db.execDML(u"DELETE FROM chatUsers WHERE velmo_id = ?", {id});
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
    }
}

std::vector<int64_t> CChatHistoryStore::TablesOfPeriod(int period, uint64_t now)
{
    std::vector<int64_t> tables;
    CppSQLite3Query q =
        period == kChatPeriodAll
            ? m_db.execQuery(u"SELECT table_id FROM tableManager")
            : m_db.execQuery(u"SELECT table_id FROM tableManager WHERE from_date >= ?1 OR "
                             u"(from_date <= ?1 AND to_date >= ?1)",
                             {static_cast<int64_t>(ChatPeriodStart(period, now))});
    for (; !q.eof(); q.nextRow())
        tables.push_back(static_cast<int64_t>(ParseDate(q.fieldValue(0))));
    return tables;
}

void CChatHistoryStore::RemoveByPeriod(std::u16string_view id, int period, uint64_t now)
{
    try {
        const int64_t u = ScalarInt64(m_db, u"SELECT user_id FROM chatUsers WHERE velmo_id = ?", {id});
        if (!u)
            return;
        Commit(); // queued rows of the contact are deleted too
        const bool all = period == kChatPeriodAll;
        const int64_t start = static_cast<int64_t>(ChatPeriodStart(period, now));
        for (int64_t n : TablesOfPeriod(period, now)) {
            std::u16string sql = u"DELETE FROM " + TableName(n) + u" AS c WHERE " + ParticipantIs(u"c", u"?1");
            if (!all)
                sql += u" AND c.datecreated >= ?2";
            m_db.execDML(sql, all ? CppSQLite3Params{u} : CppSQLite3Params{u, start});
        }
        // The number stays while older messages of the contact remain.
        bool remains = false;
        for (int64_t n : TablesOfPeriod(kChatPeriodAll, now))
            if ((remains = m_db.execScalar(u"SELECT EXISTS(SELECT 1 FROM " + TableName(n) + u" AS c WHERE " +
                                               ParticipantIs(u"c", u"?1") + u")",
                                           {u}) != 0))
                break;
        if (!remains)
            m_db.execDML(u"DELETE FROM chatUsers WHERE user_id = ?", {u});
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
    }
}

bool CChatHistoryStore::RemoveAll()
{
    std::vector<int64_t> tables;
    try {
        tables = TablesOfPeriod(kChatPeriodAll, 0);
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        return false;
    }
    m_pending.clear(); // nothing queued survives the deletion of everything
    auto step = [this](const std::u16string& sql) {
        try {
            m_db.execDML(sql);
        } catch (const CppSQLite3Exception& e) {
            LogFailure(e);
        }
    };
    for (int64_t n : tables)
        step(u"DROP TABLE " + TableName(n));
    step(u"DROP TABLE tableManager");
    step(u"DROP TABLE chatUsers");
    step(u"VACUUM");
    step(kCreateCatalog);
    step(u"DROP TABLE temp.main_temp_table");
    step(u"DROP TABLE temp.find_temp_table");
    return true;
}

void CChatHistoryStore::GetCounts(int64_t& messages, int64_t& contacts)
{
    messages = 0;
    contacts = 0;
    try {
        const int64_t n = ScalarInt64(m_db, u"SELECT max(rowid) FROM tableManager");
        if (n)
            messages = (n - 1) * m_options.tableRows + ScalarInt64(m_db, u"SELECT count(*) FROM " + TableName(n));
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        messages = 0;
    }
    try {
        contacts = ScalarInt64(m_db, u"SELECT max(rowid) FROM chatUsers");
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
    }
}

// ---- reading -------------------------------------------------------------------------------------

CppSQLite3Query CChatHistoryStore::AllContacts() { return m_db.execQuery(u"SELECT velmo_id FROM chatUsers"); }

bool CChatHistoryStore::TableExists(std::u16string_view name)
{
    return m_db.execScalar(u"SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = ?", {name}) != 0;
}

CChatHistoryStore::Page CChatHistoryStore::GetLimitedItems(std::u16string_view id, int period, bool order,
                                                           int direction, uint64_t anchor, bool firstPage,
                                                           bool withCount, uint64_t now)
{
    Page page;
    const int64_t a = static_cast<int64_t>(anchor);
    if (!TableExists(u"main_temp_table")) {
        const int64_t u = ScalarInt64(m_db, u"SELECT user_id FROM chatUsers WHERE velmo_id = ?", {id});
        if (!u)
            return page;
        const std::vector<int64_t> tables = TablesOfPeriod(period, now);
        if (tables.empty())
            return page;
        const bool all = period == kChatPeriodAll;
        std::u16string inner;
        for (int64_t n : tables) {
            if (!inner.empty())
                inner += u" UNION ALL ";
            inner += std::u16string(u"SELECT ") + kMessageColumns + u" FROM " + TableName(n);
            if (!all)
                inner += u" WHERE datecreated >= ?2";
        }
        inner += order && direction == 1 ? u" ORDER BY datecreated ASC" : u" ORDER BY datecreated DESC";
        std::u16string sql = u"CREATE TEMP TABLE main_temp_table AS SELECT c.msg_id AS msg_id, c.msg_text AS msg_text";
        for (int i = 0; i <= kChatRecipients; ++i)
            sql += u", u" + Num(i) + u".velmo_id AS " + kParticipantColumns[i];
        sql += u", c.datecreated AS datecreated FROM (" + inner + u") AS c";
        for (int i = 0; i <= kChatRecipients; ++i)
            sql += u" LEFT JOIN chatUsers AS u" + Num(i) + u" ON u" + Num(i) + u".user_id = c." + kParticipantColumns[i];
        sql += u" WHERE " + ParticipantIs(u"c", u"?1");
        CppSQLite3Params params{u};
        if (all) {
            if (a) {
                const bool after = (order && direction == 1) || (!order && direction != 1);
                sql += after ? u" AND c.datecreated > ?2" : u" AND c.datecreated < ?2";
                params.emplace_back(a);
            }
        } else {
            params.emplace_back(static_cast<int64_t>(ChatPeriodStart(period, now)));
        }
        // The rows go in the view's order (SQLite may drop the inner ORDER BY when it flattens the
        // union): the table's row numbers are the view's.
        const bool ascending = (order && direction == 1) || (!order && direction == 0);
        sql += ascending ? u" ORDER BY c.datecreated ASC" : u" ORDER BY c.datecreated DESC";
        m_db.execDML(sql, params);
        m_db.execDML(u"CREATE INDEX temp.idx_datecreated_find ON main_temp_table(datecreated)");
    }
    Commit();
    const int total = m_db.execScalar(u"SELECT count(*) FROM main_temp_table");
    std::u16string select = u"SELECT * FROM main_temp_table";
    CppSQLite3Params params;
    if (!a) {
        select += u" ORDER BY rowid";
    } else {
        params.emplace_back(a);
        if (order)
            select += direction == 1 ? u" WHERE datecreated > ? ORDER BY datecreated ASC"
                                     : u" WHERE datecreated < ? ORDER BY datecreated DESC";
        else if (direction == 1)
            select += firstPage ? u" WHERE datecreated > ? ORDER BY datecreated DESC"
                                : u" WHERE datecreated < ? ORDER BY datecreated DESC";
        else
            select += u" WHERE datecreated > ? ORDER BY datecreated ASC";
    }
    select += u" LIMIT " + Num(kChatPageRows);
    page.query = m_db.execQuery(select, params);
    // A page always carries the size of its view, so that a non-empty page never reads as empty.
    page.total = total;
    page.withCount = withCount;
    return page;
}

CppSQLite3Query CChatHistoryStore::ExportRows() { return m_db.execQuery(u"SELECT * FROM main_temp_table ORDER BY rowid"); }

CChatHistoryStore::Found CChatHistoryStore::PerformFind(int direction, bool order, std::u16string_view text,
                                                        uint64_t anchor)
{
    Found found;
    try {
        if (!TableExists(u"find_temp_table")) {
            // Matched literally ("%" and "_" are letters like any other) and without regard to case,
            // by the folding the preview marks the term by.
            m_db.execDML(u"CREATE TEMP TABLE find_temp_table AS SELECT * FROM main_temp_table "
                         u"WHERE instr(casefold(msg_text), ?) > 0 ORDER BY rowid",
                         {CaseFolded(text)});
        }
        if (!m_db.execScalar(u"SELECT count(*) FROM find_temp_table"))
            return found;
        int64_t a = static_cast<int64_t>(anchor);
        if (!a) {
            a = ScalarInt64(m_db, u"SELECT datecreated FROM find_temp_table WHERE rowid = 1");
        } else {
            const char16_t* sql = direction == 1
                                      ? (order ? u"SELECT datecreated FROM find_temp_table WHERE datecreated > ? ORDER BY rowid LIMIT 1"
                                               : u"SELECT datecreated FROM find_temp_table WHERE datecreated < ? ORDER BY rowid LIMIT 1")
                                      : (order ? u"SELECT max(datecreated) FROM find_temp_table WHERE datecreated < ?"
                                               : u"SELECT min(datecreated) FROM find_temp_table WHERE datecreated > ?");
            a = ScalarInt64(m_db, sql, {a});
        }
        if (!a)
            return found;
        const int64_t r = ScalarInt64(m_db, u"SELECT rowid FROM main_temp_table WHERE datecreated = ? LIMIT 1", {a});
        int64_t first = r / kChatPageRows * kChatPageRows;
        if (first < 1)
            first = 1;
        found.query = m_db.execQuery(u"SELECT * FROM main_temp_table WHERE rowid >= ? ORDER BY rowid LIMIT " +
                                         Num(kChatPageRows),
                                     {first});
        found.firstRow = static_cast<int>(first);
        found.anchor = static_cast<uint64_t>(a);
    } catch (const CppSQLite3Exception& e) {
        LogFailure(e);
        return Found{};
    }
    return found;
}

void CChatHistoryStore::DropTempTable(std::u16string_view name)
{
    if (name != u"main_temp_table" && name != u"find_temp_table")
        return; // only the store's own tables are ever dropped by name
    try {
        m_db.execDML(u"DROP TABLE temp." + std::u16string(name));
    } catch (const CppSQLite3Exception& e) {
        LogWrite(LOG_SITE("sqll", LOG_ERROR), u"CTask_DropTempTable::ExecuteGuarded() error : %s", e.errorMessage());
    }
}
