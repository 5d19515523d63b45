#include "testing/ScreenCastSession.h"

#include "testing/RunTool.h"
#include "testing/TestPaths.h"
#include "testing/WaitLimit.h"

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace testsupport {

namespace {

// Waits until `path` exists or `process` ended, within the tests' wait limit.
bool WaitForPath(const std::string& path, ServerProcess& process)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (std::filesystem::exists(path))
            return true;
        if (!process.IsRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

ScreenCastSession::~ScreenCastSession()
{
    m_portal.Stop();
    m_wireplumber.Stop();
    m_pipewire.Stop();
    m_bus.Stop();
}

bool ScreenCastSession::Start(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    m_folder = std::make_unique<TempFolder>("velmo-screencast");
    if (m_folder->Path().empty())
        return fail("no temporary folder");
    m_runtime = m_folder->Path() + "/run";
    if (::mkdir(m_runtime.c_str(), 0700) != 0)
        return fail("no runtime folder");
    const std::string address = "unix:path=" + m_runtime + "/bus";
    m_env.Set("XDG_RUNTIME_DIR", m_runtime);
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", address);
    m_env.Set("HOME", m_folder->Path());
    m_env.Set("XDG_CONFIG_HOME", m_folder->Path() + "/config");
    m_env.Set("XDG_STATE_HOME", m_folder->Path() + "/state");
    m_env.Unset("PIPEWIRE_REMOTE");
    m_env.Unset("PIPEWIRE_RUNTIME_DIR");
    std::string why;
    if (!m_bus.Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address}, m_folder->Path(),
                     m_folder->Path() + "/dbus.log", &why) ||
        !WaitForPath(m_runtime + "/bus", m_bus))
        return fail("dbus-daemon: " + why + ReadTextFile(m_folder->Path() + "/dbus.log"));
    if (!m_pipewire.Start({"pipewire"}, m_folder->Path(), m_folder->Path() + "/pipewire.log", &why) ||
        !WaitForPath(m_runtime + "/pipewire-0", m_pipewire))
        return fail("pipewire: " + why + ReadTextFile(m_folder->Path() + "/pipewire.log"));
    if (!m_wireplumber.Start({"wireplumber"}, m_folder->Path(), m_folder->Path() + "/wireplumber.log", &why))
        return fail("wireplumber: " + why);
    return true;
}

bool ScreenCastSession::StartPortal(uint32_t node, int width, int height, int startResponse, std::string* error)
{
    StopPortal();
    const std::string ready = m_folder->Path() + "/portal-ready-" + std::to_string(++m_portals);
    std::string why;
    if (!m_portal.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/screencast_portal.py",
                         "--node", std::to_string(node), "--width", std::to_string(width), "--height",
                         std::to_string(height), "--start-response", std::to_string(startResponse), "--log",
                         m_folder->Path() + "/portal.log", "--ready", ready},
                        m_folder->Path(), m_folder->Path() + "/portal.out", &why) ||
        !WaitForPath(ready, m_portal)) {
        if (error)
            *error = "portal stand-in: " + why + ReadTextFile(m_folder->Path() + "/portal.out");
        return false;
    }
    return true;
}

void ScreenCastSession::StopPortal() { m_portal.Stop(); }

bool ScreenCastSession::ClosePortalSessions()
{
    return m_portal.IsRunning() && m_portal.Pid() > 0 && ::kill(m_portal.Pid(), SIGUSR1) == 0;
}

std::string ScreenCastSession::Diagnose() const
{
    if (!m_folder)
        return {};
    const ToolRun nodes = RunShell("pw-cli ls Node; pw-link -l", {}, {}, 10000);
    return "wireplumber:\n" + ReadTextFile(m_folder->Path() + "/wireplumber.log") + "\npipewire:\n" +
           ReadTextFile(m_folder->Path() + "/pipewire.log") + "\nnodes and links:\n" + nodes.out + nodes.err;
}

std::string ScreenCastSession::PortalLog() const
{
    return m_folder ? ReadTextFile(m_folder->Path() + "/portal.log") : std::string();
}

} // namespace testsupport
