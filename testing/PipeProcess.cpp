#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

PipeProcess::~PipeProcess()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    Finish();
}

bool PipeProcess::Start(const std::vector<std::string>& argv, std::string* error)
{
    auto fail = [&](const std::string& why, int err) {
        if (error)
            *error = why + (err ? std::string(": ") + std::strerror(err) : std::string());
        return false;
    };
    if (m_pid > 0 || argv.empty())
        return fail("nothing to start", 0);
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return fail("pipe", errno);
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(input[0]);
        ::close(input[1]);
        return fail("pipe", e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    const int rc = SpawnChild(argv, &actions, m_pid);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_in = input[1];
    m_out = output[0];
    if (rc != 0) {
        m_pid = -1;
        Finish();
        return fail("cannot start " + argv[0], rc);
    }
    return true;
}

bool PipeProcess::WriteLine(const std::string& line)
{
    if (m_in < 0)
        return false;
    const std::string data = line + "\n";
    // A program that has ended must not kill the caller with SIGPIPE.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    size_t done = 0;
    bool broken = false;
    while (done < data.size()) {
        const ssize_t n = ::write(m_in, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (broken) {
        timespec zero{};
        sigtimedwait(&block, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return done == data.size();
}

void PipeProcess::CloseInput()
{
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
}

bool PipeProcess::ReadLine(std::string& line, int limitMs)
{
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        if (m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, limitMs);
        while (r < 0 && errno == EINTR);
        if (r <= 0)
            return false;
        char buffer[4096];
        ssize_t n;
        do
            n = ::read(m_out, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            if (m_pending.empty())
                return false;
            line = std::exchange(m_pending, {});
            return true;
        }
        m_pending.append(buffer, static_cast<size_t>(n));
        m_transcript.append(buffer, static_cast<size_t>(n));
    }
}

int PipeProcess::Finish()
{
    CloseInput();
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
    if (m_pid <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    m_pid = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
