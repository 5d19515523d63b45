#include "testing/PulseDaemon.h"

namespace testsupport {

PulseDaemon::~PulseDaemon() { Stop(); }

std::string PulseDaemon::EnvPrefix() const
{
    const std::string& d = m_folder->Path();
    return "XDG_RUNTIME_DIR='" + d + "' HOME='" + d + "' PULSE_SERVER='unix:" + d + "/pulse/native' PULSE_COOKIE='" +
           d + "/.config/pulse/cookie' ";
}

bool PulseDaemon::Start(std::string* error)
{
    m_folder = std::make_unique<TempFolder>("velmo-pulse");
    if (m_folder->Path().empty()) {
        if (error)
            *error = "no temporary folder";
        return false;
    }
    // --daemonize returns once the daemon is up and its socket listens.
    const ToolRun r = RunShell(EnvPrefix() +
                               "pulseaudio -n --daemonize=yes --exit-idle-time=-1 "
                               "--load='module-null-sink sink_name=velmo_spk rate=32000 channels=1' "
                               "--load='module-null-sink sink_name=velmo_mic rate=32000 channels=1' "
                               "--load=module-native-protocol-unix");
    if (r.status != 0) {
        if (error)
            *error = "pulseaudio: " + r.err;
        return false;
    }
    m_running = true;
    const std::string& d = m_folder->Path();
    m_env.Set("PULSE_SERVER", "unix:" + d + "/pulse/native");
    m_env.Set("PULSE_COOKIE", d + "/.config/pulse/cookie");
    m_env.Set("PULSE_RUNTIME_PATH", d + "/pulse");
    return true;
}

void PulseDaemon::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    // pulseaudio -k only signals; tail --pid returns when the daemon has ended.
    RunTool({"/bin/sh", "-c",
             EnvPrefix() + "pid=$(cat \"$XDG_RUNTIME_DIR/pulse/pid\") && pulseaudio -k && "
                           "tail --pid=\"$pid\" -f /dev/null"},
            {}, {}, 20000);
}

ToolRun PulseDaemon::Shell(const std::string& command, int limitMs) const
{
    return RunTool({"/bin/sh", "-c", EnvPrefix() + command}, {}, {}, limitMs);
}

} // namespace testsupport
