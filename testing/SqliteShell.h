// Test support: the sqlite3 command-line shell as the other side of a database file.
#pragma once

#include <string>

namespace testsupport {

struct SqliteShellResult {
    int status = -1;     // the shell's exit status; -1 when it could not run
    std::string output;  // standard output and error, lines ending in "\n"
};

// Runs `script` through "sqlite3 -batch <db>" and waits for the shell to end.
SqliteShellResult RunSqliteShell(const std::string& db, const std::string& script);

} // namespace testsupport
