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

private:
    void Remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> m_saved; // the values before the first change
};

} // namespace testsupport
