// Test support: the sqlite3 command-line shell as the other side of a database file.
#pragma once

#include <string>

namespace testsupport {

class PipeProcess;

struct SqliteShellResult {
    int status = -1;     // the shell's exit status; -1 when it could not run
    std::string output;  // standard output and error, lines ending in "\n"
};

// Runs `script` through "sqlite3 -batch <db>" and waits for the shell to end.
SqliteShellResult RunSqliteShell(const std::string& db, const std::string& script);

// Starts "sqlite3 -batch <db>" in `locker`, which then holds the file's exclusive lock (in a
// transaction that has read `table`) until the test writes "COMMIT;" or ends the shell. False, with
// the reason in `why`, when the lock was not taken.
bool HoldExclusiveLock(PipeProcess& locker, const std::string& db, const std::string& table, std::string* why);

} // namespace testsupport
