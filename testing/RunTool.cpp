#include "testing/RunTool.h"

#include "testing/ServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input, const std::string& workDir,
                int limitMs)
{
    ToolRun r;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        r.err = std::string("pipe: ") + std::strerror(errno);
        for (int* p : {in, out, err}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = SpawnChild(argv, &actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    if (rc != 0) {
        r.err = "cannot start " + (argv.empty() ? std::string("nothing") : argv[0]) + ": " + std::strerror(rc);
        CloseFd(in[1]);
        CloseFd(out[0]);
        CloseFd(err[0]);
        return r;
    }
    // Non-blocking input, so that a tool that stops reading cannot stall the loop that drains its output.
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    if (input.empty())
        CloseFd(in[1]);

    // A tool that ends early must not kill the caller with SIGPIPE.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    size_t written = 0;
    bool hung = false;
    while (out[0] >= 0 || err[0] >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {out[0], err[0]})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (in[1] >= 0)
            fds[n++] = {in[1], POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        const int ready = ::poll(fds, n, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                    CloseFd(in[1]);
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (fds[i].fd == out[0] ? r.out : r.err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                CloseFd(fds[i].fd == out[0] ? out[0] : err[0]);
            }
        }
    }
    CloseFd(in[1]);
    timespec zero{};
    sigtimedwait(&block, nullptr, &zero); // takes the SIGPIPE of a tool that stopped reading, if any
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    CloseFd(out[0]);
    CloseFd(err[0]);
    if (hung)
        ::kill(pid, SIGKILL);
    int status = 0;
    pid_t w;
    do
        w = ::waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    if (hung)
        r.err += "\n(killed: still running after " + std::to_string(limitMs) + " ms)";
    else if (w == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

std::optional<std::string> CrudiniGet(const std::string& file, const std::string& section, const std::string& key)
{
    ToolRun r = RunTool({"crudini", "--get", file, section, key});
    if (r.status != 0)
        return std::nullopt;
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

ToolRun RunShell(const std::string& command, const std::string& input, const std::string& workDir, int limitMs)
{
    return RunTool({"/bin/sh", "-c", command}, input, workDir, limitMs);
}

} // namespace testsupport
