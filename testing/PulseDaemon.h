// Test support: a PulseAudio user daemon of the test's own, in a temporary runtime folder, with two
// 32 kHz mono null sinks: "velmo_spk" (played sound is recorded from "velmo_spk.monitor") and
// "velmo_mic" (sound fed to it with pacat is captured from "velmo_mic.monitor"). While it runs, this
// process's PulseAudio clients find it through PULSE_SERVER and PULSE_COOKIE.
#pragma once

#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <memory>
#include <string>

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

} // namespace testsupport
