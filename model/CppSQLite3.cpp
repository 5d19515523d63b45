#include "model/CppSQLite3.h"

#include "platform/win/Text.h"

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kDatabaseNotOpen = "Database not open";
constexpr const char* kNullStatement = "Null Virtual Machine pointer";
constexpr const char* kInvalidField = "Invalid field index requested";
constexpr const char* kInvalidScalar = "Invalid scalar query";

[[noreturn]] void RaiseOwn(const char* detail) { throw CppSQLite3Exception(CPPSQLITE_ERROR, detail); }

// Raises `code` with the connection's current error text.
[[noreturn]] void RaiseFromDb(int code, sqlite3* db) { throw CppSQLite3Exception(code, db ? sqlite3_errmsg(db) : nullptr); }

// Finalizes a statement on every path out of a scope unless it was handed on.
class StatementGuard {
public:
    explicit StatementGuard(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementGuard()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;
    sqlite3_stmt* release()
    {
        sqlite3_stmt* s = m_stmt;
        m_stmt = nullptr;
        return s;
    }

private:
    sqlite3_stmt* m_stmt;
};

// Binds params[next ..] to the statement's placeholders in order; `next` moves past the ones used.
// Too few values left raises SQLITE_RANGE: an unbound placeholder would silently store NULL.
void BindParams(sqlite3* db, sqlite3_stmt* stmt, const CppSQLite3Params& params, size_t& next)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(count) > params.size() - next)
        throw CppSQLite3Exception(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
    for (int i = 1; i <= count; ++i) {
        const CppSQLite3Param& p = params[next++];
        int rc = SQLITE_OK;
        switch (p.type()) {
        case CppSQLite3Param::Type::Null:
            rc = sqlite3_bind_null(stmt, i);
            break;
        case CppSQLite3Param::Type::Text: {
            const std::string utf8 = win::Utf16ToUtf8(p.text());
            rc = sqlite3_bind_text64(stmt, i, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case CppSQLite3Param::Type::Int:
            rc = sqlite3_bind_int(stmt, i, static_cast<int>(p.integer()));
            break;
        case CppSQLite3Param::Type::Int64:
            rc = sqlite3_bind_int64(stmt, i, p.integer());
            break;
        case CppSQLite3Param::Type::Blob: {
            // A null pointer would bind NULL: an empty blob is bound from a valid address.
            static const uint8_t kEmpty = 0;
            const auto bytes = p.blob();
            rc = sqlite3_bind_blob64(stmt, i, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            RaiseFromDb(rc, db);
    }
}

void CheckAllBound(const CppSQLite3Params& params, size_t used)
{
    if (used != params.size())
        throw CppSQLite3Exception(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
}

// Whether only blanks and separators remain of a statement text.
bool NothingFollows(const char* tail)
{
    for (; *tail; ++tail)
        if (*tail != ';' && *tail != ' ' && (*tail < '\t' || *tail > '\r'))
            return false;
    return true;
}

} // namespace

// ---- CppSQLite3Exception ------------------------------------------------------------------------

CppSQLite3Exception::CppSQLite3Exception(int code, const char* detail) : m_code(code)
{
    const char* name = errorCodeAsString(code);
    const int n = std::snprintf(nullptr, 0, "%s[%d]: %s", name, code, detail ? detail : "");
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%s[%d]: %s", name, code, detail ? detail : "");
    text.resize(text.size() - 1);
    m_message = win::Utf8ToUtf16(text);
}

const char* CppSQLite3Exception::errorCodeAsString(int code)
{
    static constexpr const char* kPrimary[] = {
        "SQLITE_OK",       "SQLITE_ERROR",  "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED", "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",    "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",  "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE", "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",
    };
    if (code >= 0 && code < static_cast<int>(std::size(kPrimary)))
        return kPrimary[code];
    switch (code) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

// ---- CppSQLite3Query ----------------------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool ownStatement)
    : m_db(db), m_stmt(stmt), m_eof(eof), m_cols(stmt ? sqlite3_column_count(stmt) : 0), m_own(ownStatement),
      m_fields(static_cast<size_t>(m_cols)), m_have(static_cast<size_t>(m_cols), false)
{
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_eof(other.m_eof), m_cols(other.m_cols), m_own(other.m_own),
      m_fields(std::move(other.m_fields)), m_have(std::move(other.m_have))
{
    other.m_stmt = nullptr;
    other.m_own = false;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    m_db = other.m_db;
    m_stmt = other.m_stmt;
    m_eof = other.m_eof;
    m_cols = other.m_cols;
    m_own = other.m_own;
    m_fields = std::move(other.m_fields);
    m_have = std::move(other.m_have);
    other.m_stmt = nullptr;
    other.m_own = false;
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() { release(); }

void CppSQLite3Query::release() noexcept
{
    if (m_stmt && m_own)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void CppSQLite3Query::checkStatement() const
{
    if (!m_stmt)
        RaiseOwn(kNullStatement);
}

void CppSQLite3Query::checkField(int field) const
{
    checkStatement();
    if (field < 0 || field >= m_cols)
        RaiseOwn(kInvalidField);
}

void CppSQLite3Query::clearFields()
{
    for (size_t i = 0; i < m_have.size(); ++i)
        if (m_have[i]) {
            m_fields[i].clear();
            m_have[i] = false;
        }
}

bool CppSQLite3Query::eof() const
{
    checkStatement();
    return m_eof;
}

void CppSQLite3Query::nextRow()
{
    checkStatement();
    clearFields();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_eof = true;
    } else if (rc == SQLITE_ROW) {
        m_eof = false;
    } else {
        // The text is taken before the statement goes: finalizing the last statement of a closed
        // connection frees the connection.
        const CppSQLite3Exception error(rc, sqlite3_errmsg(m_db));
        release();
        m_eof = true;
        throw error;
    }
}

const char16_t* CppSQLite3Query::fieldValue(int field)
{
    checkField(field);
    if (m_eof)
        return nullptr;
    const auto i = static_cast<size_t>(field);
    if (!m_have[i]) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, field));
        if (!text)
            return nullptr;
        m_fields[i] = win::Utf8ToUtf16(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, field))));
        m_have[i] = true;
    }
    return m_fields[i].c_str();
}

std::span<const uint8_t> CppSQLite3Query::fieldBlob(int field)
{
    checkField(field);
    if (m_eof)
        return {};
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, field));
    const int size = sqlite3_column_bytes(m_stmt, field);
    if (!data || size <= 0)
        return {};
    return {data, static_cast<size_t>(size)};
}

void CppSQLite3Query::finalize()
{
    if (!m_stmt || !m_own)
        return;
    sqlite3_stmt* stmt = m_stmt;
    m_stmt = nullptr;
    m_eof = true;
    const int rc = sqlite3_finalize(stmt);
    // SQLite's text for the code: the connection itself may be gone once a closed connection's last
    // statement is finalized.
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errstr(rc));
}

// ---- CppSQLite3DB -------------------------------------------------------------------------------

CppSQLite3DB::~CppSQLite3DB() { close(); }

void CppSQLite3DB::open(std::u16string_view path)
{
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void CppSQLite3DB::openExisting(std::u16string_view path) { openWith(path, SQLITE_OPEN_READWRITE); }

void CppSQLite3DB::openWith(std::u16string_view path, int flags)
{
    close();
    const std::string utf8 = win::Utf16ToUtf8(path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    {
        CriticalSectionLock handle(m_handleLock);
        m_db = db;
    }
    if (rc != SQLITE_OK)
        RaiseFromDb(rc, m_db); // the handle stays for the caller to close
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    sqlite3_progress_handler(
        m_db, kCancelCheckOps, [](void* self) { return static_cast<CppSQLite3DB*>(self)->m_cancel.load() ? 1 : 0; },
        this);
    for (const auto& [name, fn] : m_functions)
        registerFunction(name, fn);
}

void CppSQLite3DB::createTextFunction(std::string name, TextFunction fn)
{
    if (m_db)
        registerFunction(name, fn);
    m_functions.emplace_back(std::move(name), fn);
}

void CppSQLite3DB::registerFunction(const std::string& name, TextFunction fn)
{
    const auto call = [](sqlite3_context* ctx, int, sqlite3_value** args) {
        if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(args[0]));
        const size_t units = static_cast<size_t>(sqlite3_value_bytes16(args[0])) / 2;
        try {
            const std::u16string out = reinterpret_cast<TextFunction>(sqlite3_user_data(ctx))(
                text ? std::u16string_view(text, units) : std::u16string_view());
            sqlite3_result_text16(ctx, out.data(), static_cast<int>(out.size() * 2), SQLITE_TRANSIENT);
        } catch (...) {
            sqlite3_result_error_nomem(ctx);
        }
    };
    const int rc = sqlite3_create_function_v2(m_db, name.c_str(), 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC,
                                              reinterpret_cast<void*>(fn), call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseFromDb(rc, m_db);
}

void CppSQLite3DB::close()
{
    CriticalSectionLock guard(m_lock);
    CriticalSectionLock handle(m_handleLock);
    if (m_db) {
        // Statements of queries still alive keep the connection until they are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool CppSQLite3DB::isOpen()
{
    CriticalSectionLock guard(m_lock);
    return m_db != nullptr;
}

void CppSQLite3DB::interrupt()
{
    // Not the statement lock: the statement to be interrupted holds it while it runs.
    CriticalSectionLock handle(m_handleLock);
    if (m_db)
        sqlite3_interrupt(m_db);
}

void CppSQLite3DB::setCancelled(bool cancelled) { m_cancel.store(cancelled); }

void CppSQLite3DB::setBusyTimeout(int ms)
{
    CriticalSectionLock guard(m_lock);
    m_busyTimeoutMs = ms;
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

void CppSQLite3DB::checkDB() const
{
    if (!m_db)
        RaiseOwn(kDatabaseNotOpen);
}

int CppSQLite3DB::execDML(std::u16string_view sql, const CppSQLite3Params& params)
{
    CriticalSectionLock guard(m_lock);
    checkDB();
    const std::string utf8 = win::Utf16ToUtf8(sql);
    const char* next = utf8.c_str();
    size_t used = 0;
    // One statement after the other, as SQLite's run-all call does, with the values bound to each.
    while (*next) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(m_db, next, -1, &raw, &tail);
        if (rc != SQLITE_OK)
            RaiseFromDb(rc, m_db);
        next = tail;
        if (!raw)
            continue; // white space or a comment
        StatementGuard stmt(raw);
        BindParams(m_db, raw, params, used);
        if (NothingFollows(next))
            CheckAllBound(params, used); // refused before the last statement runs
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            RaiseFromDb(rc, m_db);
    }
    CheckAllBound(params, used);
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::execQuery(std::u16string_view sql, const CppSQLite3Params& params)
{
    CriticalSectionLock guard(m_lock);
    checkDB();
    const std::string utf8 = win::Utf16ToUtf8(sql);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, utf8.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw CppSQLite3Exception(rc, nullptr);
    }
    if (!raw) // no statement in the text
        throw CppSQLite3Exception(SQLITE_MISUSE, sqlite3_errstr(SQLITE_MISUSE));
    StatementGuard stmt(raw);
    size_t used = 0;
    BindParams(m_db, raw, params, used);
    CheckAllBound(params, used);
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, stmt.release(), rc == SQLITE_DONE);
    RaiseFromDb(rc, m_db);
}

int CppSQLite3DB::execScalar(std::u16string_view sql, const CppSQLite3Params& params)
{
    CriticalSectionLock guard(m_lock);
    CppSQLite3Query q = execQuery(sql, params);
    if (q.eof() || q.numFields() < 1)
        RaiseOwn(kInvalidScalar);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.m_stmt, 0));
    if (!text)
        return 0;
    // The C library's decimal conversion: leading digits, 0 when there are none; out-of-range values
    // are held at the ends of the range.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
