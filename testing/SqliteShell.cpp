#include "testing/SqliteShell.h"

#include "testing/PipeProcess.h"

namespace testsupport {

SqliteShellResult RunSqliteShell(const std::string& db, const std::string& script)
{
    PipeProcess shell;
    SqliteShellResult r;
    std::string error;
    if (!shell.Start({"sqlite3", "-batch", db}, &error)) {
        r.output = "cannot start sqlite3: " + error;
        return r;
    }
    shell.WriteLine(script);
    shell.CloseInput();
    std::string line;
    while (shell.ReadLine(line))
        r.output += line + "\n";
    r.status = shell.Finish();
    return r;
}

bool HoldExclusiveLock(PipeProcess& locker, const std::string& db, const std::string& table, std::string* why)
{
    if (!locker.Start({"sqlite3", "-batch", db}, why))
        return false;
    locker.WriteLine("BEGIN EXCLUSIVE; SELECT count(*) FROM " + table + "; SELECT 'locked';");
    std::string line;
    while (locker.ReadLine(line)) {
        if (line == "locked")
            return true;
    }
    if (why)
        *why = locker.Transcript();
    return false;
}

} // namespace testsupport
