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

} // namespace testsupport
