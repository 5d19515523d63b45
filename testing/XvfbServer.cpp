#include "testing/XvfbServer.h"

#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

XvfbServer::~XvfbServer() { Kill(); }

bool XvfbServer::Start(const std::string& screen, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        Kill();
        return false;
    };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = SpawnChild({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
                               "+extension", "RANDR"},
                              &actions, m_pid);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_pid = -1;
        return fail("Xvfb could not start");
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(kWaitLimitMs)) > 0) {
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty())
        return fail("Xvfb gave no display number");
    m_display = ":" + number;
    m_env.Set("DISPLAY", m_display);
    return true;
}

void XvfbServer::Kill()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

ToolRun XvfbServer::Tool(const std::vector<std::string>& argv) const
{
    std::vector<std::string> full{"env", "DISPLAY=" + m_display};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunTool(full, {}, {}, static_cast<int>(kWaitLimitMs));
}

bool XvfbServer::SetMonitors(const std::vector<std::string>& monitors, std::string* error) const
{
    // Existing user monitors first go away, so a layout can be replaced during a test.
    ToolRun list = Tool({"xrandr", "--listmonitors"});
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line); // "Monitors: N"
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name;
        words >> index >> name;
        while (!name.empty() && (name[0] == '+' || name[0] == '*'))
            name.erase(0, 1);
        if (!name.empty() && name != "screen")
            Tool({"xrandr", "--delmonitor", name});
    }
    bool first = true;
    for (const std::string& m : monitors) {
        std::istringstream words(m);
        std::string name, geometry;
        words >> name >> geometry;
        // "WxH+X+Y" -> "W/508xH/286+X+Y" (xrandr wants physical sizes too)
        const size_t x = geometry.find('x'), plus = geometry.find('+');
        const std::string spec = geometry.substr(0, x) + "/508x" + geometry.substr(x + 1, plus - x - 1) + "/286" +
                                 geometry.substr(plus);
        // The first monitor takes the server's one output, which removes the automatic monitor.
        ToolRun run = Tool({"xrandr", "--setmonitor", (first ? "*" : "") + name, spec, first ? "screen" : "none"});
        if (run.status != 0) {
            if (error)
                *error = run.err;
            return false;
        }
        first = false;
    }
    return true;
}

ToolRun RunTestOnX11(const std::string& test)
{
    EnvGuard env;
    env.Set("VELMO_TEST_QPA", "xcb");
    // On X11, libdbus would launch a session bus of its own when none is named (see NoSessionBus).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        env.NoSessionBus();
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return RunTool({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
}

} // namespace testsupport
