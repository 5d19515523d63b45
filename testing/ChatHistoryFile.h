// Test support: a "ChatHistory.db" in the store's schema, made with the sqlite3 shell as another
// program would leave it. Contacts: "alice" (the signed-in user), "bob", "carol", "dave" and "u1" to
// "u6". Bob and alice exchange `bobMessages` messages ("message 1", ...; odd numbers from bob, even
// from alice), one second apart from two days before `now`, spread over three day tables, and ten older
// ones ("old 1" ...) forty days before `now`; carol has none; dave wrote once, three hours before
// `now`, to alice and u1 to u6 ("to seven").
#pragma once

#include "testing/SqliteShell.h"

#include <cstdint>
#include <string>

namespace testsupport {

inline constexpr uint64_t kChatFileSecond = 10000000ull; // FILETIME units
inline constexpr uint64_t kChatFileDay = 86400 * kChatFileSecond;

// The date of bob's message `i` (1-based).
inline uint64_t ChatFileDate(uint64_t now, int i) { return now - 2 * kChatFileDay + static_cast<uint64_t>(i) * kChatFileSecond; }

inline SqliteShellResult MakeChatHistoryFile(const std::string& path, uint64_t now, int bobMessages = 2500)
{
    const std::string table =
        "(datecreated numeric NOT NULL, msg_text text NOT NULL, to5_id integer NOT NULL, to4_id integer NOT NULL, "
        "to3_id integer NOT NULL, to2_id integer NOT NULL, to1_id integer NOT NULL, from_id integer NOT NULL, "
        "msg_id integer PRIMARY KEY ASC AUTOINCREMENT UNIQUE NOT NULL, to6_id integer NOT NULL, to7_id integer NOT NULL, "
        "to8_id integer NOT NULL, to9_id integer NOT NULL, to10_id integer NOT NULL, to11_id integer NOT NULL);";
    const std::string columns = "(datecreated, msg_text, to1_id, to2_id, to3_id, to4_id, to5_id, to6_id, to7_id, to8_id, "
                                "to9_id, to10_id, to11_id, from_id)";
    const std::string base = std::to_string(now - 2 * kChatFileDay), old = std::to_string(now - 40 * kChatFileDay);
    const std::string third = std::to_string(bobMessages / 3), twoThirds = std::to_string(2 * bobMessages / 3);
    std::string s =
        "CREATE TABLE chatUsers(velmo_id integer NOT NULL, user_id integer PRIMARY KEY UNIQUE NOT NULL);"
        "CREATE TABLE tableManager(to_date numeric, from_date numeric, table_id integer PRIMARY KEY UNIQUE NOT NULL);"
        "CREATE INDEX idx_from_date ON tableManager(from_date); CREATE INDEX idx_to_date ON tableManager(to_date);"
        "CREATE TABLE chatVersion(ver integer NOT NULL); INSERT INTO chatVersion VALUES(2);"
        "INSERT INTO chatUsers(velmo_id, user_id) VALUES('alice', 1), ('bob', 2), ('carol', 3), ('dave', 4), "
        "('u1', 5), ('u2', 6), ('u3', 7), ('u4', 8), ('u5', 9), ('u6', 10);";
    for (int n = 1; n <= 3; ++n) {
        const std::string d = "d_" + std::to_string(n);
        s += "CREATE TABLE " + d + table + "CREATE INDEX idx_datecreated" + std::to_string(n) + " ON " + d + "(datecreated);";
    }
    s += "INSERT INTO d_1" + columns + " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
         "SELECT " + old + " + i, 'old ' || i, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 FROM n;";
    const std::string bob = " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(bobMessages) + ") SELECT " + base + " + i * " + std::to_string(kChatFileSecond) +
                            ", 'message ' || i, CASE WHEN i % 2 THEN 1 ELSE 2 END, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                            "CASE WHEN i % 2 THEN 2 ELSE 1 END FROM n";
    s += "INSERT INTO d_1" + columns + bob + " WHERE i <= " + third + ";";
    s += "INSERT INTO d_2" + columns + bob + " WHERE i > " + third + " AND i <= " + twoThirds + ";";
    s += "INSERT INTO d_3" + columns + bob + " WHERE i > " + twoThirds + ";";
    s += "INSERT INTO d_3" + columns + " VALUES(" + std::to_string(now - 3 * kChatFileDay / 24) +
         ", 'to seven', 1, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 4);";
    for (int n = 1; n <= 3; ++n)
        s += "INSERT INTO tableManager(from_date, to_date, table_id) SELECT min(datecreated), max(datecreated), " +
             std::to_string(n) + " FROM d_" + std::to_string(n) + ";";
    return RunSqliteShell(path, s);
}

} // namespace testsupport
