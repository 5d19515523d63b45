// Test support: a named pipe that a stand-in program (an "xdg-open" first on PATH, or a program a
// desktop entry names) writes its arguments into, so a test reads what each start of it was given.
#pragma once

#include <string>

namespace testsupport {

class OpenerPipe {
public:
    // Makes the pipe at that path (its folder exists) and listens; throws when it cannot.
    explicit OpenerPipe(std::string path);
    ~OpenerPipe();
    OpenerPipe(const OpenerPipe&) = delete;
    OpenerPipe& operator=(const OpenerPipe&) = delete;

    const std::string& Path() const { return m_path; }
    // What the next start of the program wrote, up to its end of the pipe (empty when none came
    // within the wait limit); then listens for the next one.
    std::string Next();
    // Writes an executable "xdg-open" into that folder that puts each of its arguments on a line of
    // this pipe.
    void WriteOpener(const std::string& folder) const;

private:
    // A fresh read end waits for the next writer: one that saw a writer close reads as ended.
    void Listen();

    std::string m_path;
    int m_fd = -1;
};

} // namespace testsupport
