// The one door of the local databases to SQLite: a connection with its own lock, a result set positioned
// on a row, and the layer's only error type. Callers speak UTF-16; SQLite gets UTF-8. Every value that
// comes from a user, a contact or a peer goes in as a bound parameter, never inside the statement text.
#pragma once

#include "runtime/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The wrapper's own error code (the others are SQLite result codes).
inline constexpr int CPPSQLITE_ERROR = 1000;

// The only error the layer raises: a code and the message "<code name>[<code>]: <detail>".
class CppSQLite3Exception {
public:
    // `detail` (UTF-8) may be null: the message then ends after the colon and blank.
    CppSQLite3Exception(int code, const char* detail);
    CppSQLite3Exception(const CppSQLite3Exception&) = default;
    CppSQLite3Exception& operator=(const CppSQLite3Exception&) = default;
    virtual ~CppSQLite3Exception() = default;

    int errorCode() const { return m_code; }
    const char16_t* errorMessage() const { return m_message.c_str(); }
    const std::u16string& message() const { return m_message; }

    // "SQLITE_OK" .. "SQLITE_RANGE" for 0 .. 25, "SQLITE_ROW", "SQLITE_DONE", "CPPSQLITE_ERROR" for 1000,
    // "UNKNOWN_ERROR" for anything else.
    static const char* errorCodeAsString(int code);

private:
    int m_code;
    std::u16string m_message;
};

// One value bound to a "?" placeholder: text (UTF-16, bound as UTF-8), a 32- or 64-bit integer, a blob
// or NULL. Texts and blobs are not copied: the value must outlive the call it is passed to.
class CppSQLite3Param {
public:
    enum class Type { Null, Text, Int, Int64, Blob };

    CppSQLite3Param(std::nullptr_t) {}
    // A null pointer binds NULL.
    CppSQLite3Param(const char16_t* text) : m_type(text ? Type::Text : Type::Null), m_text(text ? text : u"") {}
    CppSQLite3Param(std::u16string_view text) : m_type(Type::Text), m_text(text) {}
    CppSQLite3Param(const std::u16string& text) : m_type(Type::Text), m_text(text) {}
    CppSQLite3Param(int32_t value) : m_type(Type::Int), m_int(value) {}
    CppSQLite3Param(int64_t value) : m_type(Type::Int64), m_int(value) {}
    static CppSQLite3Param Blob(std::span<const uint8_t> bytes)
    {
        CppSQLite3Param p(nullptr);
        p.m_type = Type::Blob;
        p.m_blob = bytes;
        return p;
    }

    Type type() const { return m_type; }
    std::u16string_view text() const { return m_text; }
    int64_t integer() const { return m_int; }
    std::span<const uint8_t> blob() const { return m_blob; }

private:
    Type m_type = Type::Null;
    std::u16string_view m_text;
    int64_t m_int = 0;
    std::span<const uint8_t> m_blob;
};

using CppSQLite3Params = std::vector<CppSQLite3Param>;

// A result set positioned on a row. Moved, never shared; finalizes its statement exactly once. Reading
// takes no lock: a query may be read on another thread while the connection runs other statements
// (SQLite runs serialized).
class CppSQLite3Query {
public:
    // An empty query: no statement, at end, no columns.
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool ownStatement = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    // Finalizes its own statement (ignoring errors), then takes over the other's.
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    // True when there is no current row. Raises "Null Virtual Machine pointer" without a statement.
    bool eof() const;
    // Steps to the next row; at the end marks the end. Any other result finalizes and raises.
    void nextRow();
    int numFields() const { return m_cols; }
    // Column `field` of the current row as UTF-16 text, or null for a NULL value or when there is no
    // current row. Valid until the next step or finalize. Raises "Invalid field index requested" for a
    // column outside 0 .. numFields() - 1.
    const char16_t* fieldValue(int field);
    // Column `field` of the current row as bytes (empty for NULL or no current row); valid as above.
    std::span<const uint8_t> fieldBlob(int field);
    // Finalizes the statement when it owns one; a failing finalize raises with the connection's text.
    void finalize();

private:
    friend class CppSQLite3DB;
    void checkStatement() const;
    void checkField(int field) const;
    void clearFields();
    void release() noexcept;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_eof = true;
    int m_cols = 0;
    bool m_own = false;
    // Converted texts of the current row, filled on demand; `m_have` marks the filled ones.
    std::vector<std::u16string> m_fields;
    std::vector<bool> m_have;
};

// One connection to one database file, with its own re-entrant lock.
class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens the file read-write, creating it when missing (SQLite's serialized mode), then sets the busy
    // time-out. On failure raises SQLite's code and text and keeps SQLite's handle for close(). A
    // connection still open is closed first. Takes no lock: call before other threads use the object.
    void open(std::u16string_view path);
    // As open(), without creating: a missing file fails with SQLITE_CANTOPEN.
    void openExisting(std::u16string_view path);
    // Closes the connection (statements of queries still alive keep it until they are finalized).
    void close();
    bool isOpen();
    // Asks SQLite to abandon the statement that runs on this connection; any thread, also while that
    // statement runs.
    void interrupt();
    // While set, every statement of this connection fails as interrupted, also one that starts later
    // (interrupt alone misses a statement that had not started yet). Any thread.
    void setCancelled(bool cancelled);

    // Runs every statement of `sql` (separated by ";"); the parameters are bound in order across the
    // statements, each taking as many as it has placeholders. Returns SQLite's changed-row count.
    int execDML(std::u16string_view sql, const CppSQLite3Params& params = {});
    // Compiles one statement, binds, steps once: a query on its first row or at its end. A compile
    // failure raises the code with an empty detail.
    CppSQLite3Query execQuery(std::u16string_view sql, const CppSQLite3Params& params = {});
    // The first column of the first row as a decimal integer (NULL gives 0). No row, or no column,
    // raises "Invalid scalar query".
    int execScalar(std::u16string_view sql, const CppSQLite3Params& params = {});

    // Milliseconds SQLite waits for a lock held by another connection; 60000 unless changed. Applied at
    // once when open and after every open.
    void setBusyTimeout(int ms);

    // A text function of one argument that this connection's SQL may call by `name` (NULL gives
    // NULL); kept for every later open, and made at once when open. Call before other threads use
    // the object.
    using TextFunction = std::u16string (*)(std::u16string_view);
    void createTextFunction(std::string name, TextFunction fn);

private:
    void openWith(std::u16string_view path, int flags);
    void checkDB() const;
    void registerFunction(const std::string& name, TextFunction fn);

    sqlite3* m_db = nullptr;
    CriticalSection m_lock;
    // Guards the handle itself (open, close), so that interrupt never waits for a running statement.
    CriticalSection m_handleLock;
    std::atomic<bool> m_cancel{false};
    // How many virtual-machine steps a statement runs between two looks at the cancel mark.
    static constexpr int kCancelCheckOps = 1000;
    int m_busyTimeoutMs = 60000;
    std::vector<std::pair<std::string, TextFunction>> m_functions;
};
