// Test support: the one way tests run a command-line tool (openssl, crudini, xmllint, curl, sox...)
// to its end, with bytes on its input and its output and errors kept apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ToolRun {
    int status = -1;  // the exit status; -1 when the tool could not run, was killed or hung
    std::string out;  // everything it wrote to its standard output
    std::string err;  // everything it wrote to its standard error, or why it could not run
};

// Runs argv[0] (looked up on PATH) in `workDir` (empty: the current folder) with `input` on its
// standard input, and waits for its end. A tool still running after `limitMs` is killed (a hang
// guard, not a timing condition).
ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input = {}, const std::string& workDir = {},
                int limitMs = 120000);

// crudini's value of `key` in `section` of the INI file `file`, without its line break; nullopt when
// crudini fails (no such section or key).
std::optional<std::string> CrudiniGet(const std::string& file, const std::string& section, const std::string& key);

// A shell command line (pipes, redirections, `&&`) through /bin/sh, the same way.
ToolRun RunShell(const std::string& command, const std::string& input = {}, const std::string& workDir = {},
                 int limitMs = 120000);

} // namespace testsupport
