#include "testing/PulseDaemon.h"

#include "testing/AudioAnalysis.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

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

MonitorRecording::MonitorRecording(const PulseDaemon& daemon, const std::string& monitor, size_t bytes,
                                   std::string file)
    : m_file(std::move(file))
{
    m_thread = std::thread([this, &daemon, monitor, bytes] {
        m_error = daemon.Shell("parec --raw --device=" + monitor +
                               " --format=s16le --rate=22050 --channels=1 --latency-msec=20 | head -c " +
                               std::to_string(bytes) + " > '" + m_file + "'")
                      .err;
    });
}

MonitorRecording::~MonitorRecording()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool MonitorRecording::WaitListening()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); // hang guard only
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        if (std::filesystem::file_size(m_file, ec) >= 4410 && !ec)
            return true;
        std::this_thread::yield();
    }
    return false;
}

std::vector<int16_t> MonitorRecording::Finish(std::string* error)
{
    if (m_thread.joinable())
        m_thread.join();
    if (error)
        *error = m_error;
    std::ifstream file(m_file, std::ios::binary);
    return velmo_test::FromS16le(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

} // namespace testsupport
