// Test support: a PulseAudio user daemon of the test's own, in a temporary runtime folder, with two
// 32 kHz mono null sinks: "velmo_spk" (played sound is recorded from "velmo_spk.monitor") and
// "velmo_mic" (sound fed to it with pacat is captured from "velmo_mic.monitor"). While it runs, this
// process's PulseAudio clients find it through PULSE_SERVER and PULSE_COOKIE.
#pragma once

#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PulseDaemon {
public:
    PulseDaemon() = default;
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the daemon; false with the reason in `error`.
    bool Start(std::string* error = nullptr);
    // Stops it by its own pid file (pulseaudio -k); the clients then see the server gone.
    void Stop();
    bool Running() const { return m_running; }

    // Runs a shell command line (pactl, pacat, parec...) addressed to this daemon.
    ToolRun Shell(const std::string& command, int limitMs = 60000) const;
    const std::string& Folder() const { return m_folder->Path(); }

private:
    std::string EnvPrefix() const;

    std::unique_ptr<TempFolder> m_folder;
    EnvGuard m_env;
    bool m_running = false;
};

// Records `bytes` of a sink's monitor (22050 Hz, mono, 16-bit) into a file with parec, on a thread of
// its own, while the test plays.
class MonitorRecording {
public:
    MonitorRecording(const PulseDaemon& daemon, const std::string& monitor, size_t bytes, std::string file);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Waits (bounded) until parec has recorded a tenth of a second, so sound played from now on is heard.
    bool WaitListening();
    // Waits for parec's end; the samples recorded, and its error output in `error`.
    std::vector<int16_t> Finish(std::string* error = nullptr);

private:
    std::string m_file;
    std::string m_error;
    std::thread m_thread;
};

} // namespace testsupport
