// Test support: a desktop session of the test's own for screen casting: a private runtime folder and
// session bus, a PipeWire server with its session manager (WirePlumber), and the screen-cast portal
// stand-in (testing/screencast_portal.py) naming a node of that server. The process's environment
// points at them while the object lives.
#pragma once

#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class ScreenCastSession {
public:
    ScreenCastSession() = default;
    ~ScreenCastSession();

    // The bus, PipeWire and WirePlumber; false with the reason when a program is missing or did not
    // come up.
    bool Start(std::string* error);
    // The portal stand-in, handing out `node` of width x height; Start answering `startResponse`
    // (1: the user cancelled). Replaces a running stand-in.
    bool StartPortal(uint32_t node, int width, int height, int startResponse, std::string* error);
    void StopPortal();
    // Ends every portal session the way the portal does when the compositor stops the cast.
    bool ClosePortalSessions();
    // The portal stand-in's record: one JSON line a call.
    std::string PortalLog() const;
    const std::string& RuntimeDir() const { return m_runtime; }
    // The session manager's log and the server's nodes and links, for a failure's message.
    std::string Diagnose() const;

private:
    std::unique_ptr<TempFolder> m_folder;
    std::string m_runtime;
    EnvGuard m_env;
    ServerProcess m_bus;
    ServerProcess m_pipewire;
    ServerProcess m_wireplumber;
    ServerProcess m_portal;
    int m_portals = 0;
};

} // namespace testsupport
