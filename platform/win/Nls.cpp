#include "platform/win/Nls.h"

#include <clocale>
#include <cstdlib>

namespace win {

std::string GetUserLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

std::string SetCrtLocale(const std::string& name)
{
    const char* reported = std::setlocale(LC_ALL, name.c_str());
    if (!reported)
        return {};
    std::string result = reported;
    std::setlocale(LC_NUMERIC, "C");
    return result;
}

std::string GetCrtLocale()
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    return current ? current : "";
}

} // namespace win
