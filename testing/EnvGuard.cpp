#include "testing/EnvGuard.h"

#include <cstdlib>

namespace testsupport {

EnvGuard::~EnvGuard()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void EnvGuard::Remember(const std::string& name)
{
    if (m_saved.count(name))
        return;
    const char* v = std::getenv(name.c_str());
    m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void EnvGuard::Set(const std::string& name, const std::string& value)
{
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::Unset(const std::string& name)
{
    Remember(name);
    ::unsetenv(name.c_str());
}

} // namespace testsupport
