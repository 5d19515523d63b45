// The chat-history database "ChatHistory.db": every statement of the chat-history store, run on the
// store's worker thread. Messages are spread over numbered tables d_N of a bounded number of rows,
// found through tableManager with each table's date range, so that reading and deleting by date only
// touch the tables of the period. New messages are queued as pending statements and written in one
// transaction by Commit. The read side builds two TEMP tables: main_temp_table (the prepared view of
// one contact and period) and find_temp_table (the view's rows that hold the search text); the existence
// of each is the only record that a view or a search is prepared.
//
// Dates are FILETIME values (100-ns units since 1601-01-01 UTC). Periods: 0 the last 24 hours, 1 the
// last 7 days, 2 the last 30 days, 3 everything.
#pragma once

#include "model/CppSQLite3.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline constexpr int kChatHistoryVersion = 2;
// Rows of a message table before the next message starts a new one.
inline constexpr int64_t kChatTableRows = 20000;
// Rows of one page of a view.
inline constexpr int kChatPageRows = 1000;
inline constexpr int kChatRecipients = 11;

enum ChatPeriod : int { kChatPeriodDay = 0, kChatPeriodWeek = 1, kChatPeriodMonth = 2, kChatPeriodAll = 3 };

// The FILETIME at which a period starts, seen from `now`; 0 for everything.
uint64_t ChatPeriodStart(int period, uint64_t now);

class CChatHistoryStore {
public:
    struct Options {
        int64_t tableRows = kChatTableRows;
        int busyTimeoutMs = 60000;
    };

    CChatHistoryStore() : CChatHistoryStore(Options{}) {}
    explicit CChatHistoryStore(Options options);
    // Writes what is pending and closes.
    ~CChatHistoryStore() { Close(); }
    CChatHistoryStore(const CChatHistoryStore&) = delete;
    CChatHistoryStore& operator=(const CChatHistoryStore&) = delete;

    CppSQLite3DB& Db() { return m_db; }

    // Opens the file, upgrading a version-1 file in place. A missing file, a file SQLite calls corrupt
    // or not a database, and a file without chatVersion are deleted and created anew; any other failure
    // (busy, locked, unreadable) keeps the file and leaves the store closed. True when open.
    bool Open(const std::u16string& path);
    // Writes what is pending, then closes the connection.
    void Close();

    // The user number of a contact id, made when the id is new; 0 for an empty id or on failure.
    int64_t UserNumber(std::u16string_view id);

    // Queues a message: numbers its participants at once, starts a new table when the current one is
    // full, and appends the insert and the table's date update to the pending statements. Empty
    // recipients are stored as 0. False when the message was dropped.
    bool AddMessage(std::u16string_view from, std::u16string_view text, uint64_t date,
                    const std::array<std::u16string, kChatRecipients>& to);
    bool HasPending() const { return !m_pending.empty(); }
    // Runs the pending statements in one transaction. A statement that fails is logged and dropped; a
    // transaction that cannot begin or commit keeps them all for the next commit.
    void Commit();

    // Queues the deletion of messages by number, each found through its date (a date of 0 or outside
    // every table is skipped); the same rows leave the view and the search tables.
    void RemoveMessages(const std::vector<std::u16string>& numbers, const std::vector<std::u16string>& dates);
    // Forgets a contact id (its messages stay).
    void RemoveContact(std::u16string_view id);
    // Deletes the contact's messages of the period (as sender or recipient). For periods 0 to 2 only the
    // rows dated from the period start on go. The contact's number goes once no message of it remains.
    void RemoveByPeriod(std::u16string_view id, int period, uint64_t now);
    // Drops every message table and the contact numbers and makes them anew (the version stays), and
    // drops both TEMP tables. False when the message tables could not be listed.
    bool RemoveAll();

    // Estimated message count (every older table taken as full) and the number of contact numbers; a
    // failing part gives 0.
    void GetCounts(int64_t& messages, int64_t& contacts);

    // ---- the read side. AllContacts, GetLimitedItems and ExportRows raise CppSQLite3Exception for the
    // work item that runs them to log; PerformFind logs a failure itself and answers it as no match. ----
    // Every contact id with history.
    CppSQLite3Query AllContacts();

    struct Page {
        int total = 0; // rows of the view; 0 for an empty result
        bool withCount = false;
        CppSQLite3Query query;
    };
    // Prepares the view of `id` and `period` unless one is prepared, then gives the page after (or
    // before) `anchor`. An empty Page for a contact without history or a period without tables.
    Page GetLimitedItems(std::u16string_view id, int period, bool order, int direction, uint64_t anchor,
                         bool firstPage, bool withCount, uint64_t now);

    struct Found {
        int firstRow = 0; // first view row of the page that holds the match; 0: no match
        uint64_t anchor = 0; // the match's date
        CppSQLite3Query query;
    };
    // Prepares the search of `text` in the view unless one is prepared, then finds the next match after
    // `anchor` in the direction given, and gives the page of the view that holds it.
    Found PerformFind(int direction, bool order, std::u16string_view text, uint64_t anchor);
    // Every row of the view.
    CppSQLite3Query ExportRows();
    // Drops main_temp_table or find_temp_table; any other name is refused. A missing table is logged.
    void DropTempTable(std::u16string_view name);

private:
    using Value = std::variant<int64_t, std::u16string>;
    struct Statement {
        std::u16string sql;
        std::vector<Value> values;
    };

    bool OpenExisting(const std::u16string& path);
    void Create(const std::u16string& path);
    void Upgrade();
    int64_t StartTable(uint64_t date);
    std::vector<int64_t> TablesOfPeriod(int period, uint64_t now);
    bool TableExists(std::u16string_view name);
    void Queue(std::u16string sql, std::vector<Value> values);

    Options m_options;
    CppSQLite3DB m_db;
    std::vector<Statement> m_pending;
};
