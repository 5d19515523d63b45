// Test support: a child program driven line by line through its standard input and output (for
// interactive tools such as "gsasl --server").
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PipeProcess {
public:
    PipeProcess() = default;
    ~PipeProcess();
    PipeProcess(const PipeProcess&) = delete;
    PipeProcess& operator=(const PipeProcess&) = delete;

    // Starts argv[0] (looked up on PATH); its standard error goes to its standard output.
    bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);
    // Writes `line` and a line feed to the program's input.
    bool WriteLine(const std::string& line);
    // Closes the program's input (it reads the end of its input next).
    void CloseInput();
    // The next line of the program's output without its line feed; false at the end of the output,
    // or when nothing came for `limitMs` (a hang guard, not a timing condition).
    bool ReadLine(std::string& line, int limitMs = 20000);
    // Everything the program wrote so far (for failure messages).
    const std::string& Transcript() const { return m_transcript; }
    // Closes the input and waits for the end; the exit status, or -1 when it was killed or not running.
    int Finish();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    std::string m_transcript;
};

} // namespace testsupport
