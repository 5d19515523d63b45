// Test support: an Xvfb server of the test's own on a display number the server picks itself
// (-displayfd), kept from resetting when its last client leaves, so that RandR monitors set with
// xrandr stay. While it runs, this process's X clients find it through DISPLAY.
#pragma once

#include "testing/EnvGuard.h"
#include "testing/RunTool.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen of "WxHx24" and RandR; false with the reason in `error`.
    bool Start(const std::string& screen, std::string* error = nullptr);
    // SIGKILL without a goodbye, as a crashed server; then reaped.
    void Kill();
    bool Running() const { return m_pid > 0; }
    // ":N".
    const std::string& Display() const { return m_display; }

    // Runs a tool (xrandr, xsetroot...) against this server.
    ToolRun Tool(const std::vector<std::string>& argv) const;
    // Replaces the automatic monitor by monitors "name WxH+X+Y", the first one primary.
    bool SetMonitors(const std::vector<std::string>& monitors, std::string* error = nullptr) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
    EnvGuard m_env;
};

// Runs this test binary again with only the test `test` ("Suite.DISABLED_Child", a test kept out of
// the ordinary run) on the X11 platform of the server DISPLAY names. The X11 platform's plug-ins keep
// a few blocks to the end of the process that are not ours: the child does not look for leaks.
ToolRun RunTestOnX11(const std::string& test);

} // namespace testsupport
