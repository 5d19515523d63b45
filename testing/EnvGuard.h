// Test support: environment variables changed for the length of a test and put back afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);
    // No session bus for the test: an address that cannot be reached. Leaving the address unset is
    // not the same: libdbus then forks a launcher from the test process, and a fork of a threaded
    // AddressSanitizer process can hang for good in the child.
    void NoSessionBus() { Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-session-bus"); }

private:
    void Remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> m_saved; // the values before the first change
};

} // namespace testsupport
