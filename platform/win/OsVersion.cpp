#include "platform/win/OsVersion.h"

#include "platform/win/Text.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace win {

std::string OsReleasePrettyName(std::string_view text)
{
    constexpr std::string_view kKey = "PRETTY_NAME=";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        std::string_view value = line.substr(kKey.size());
        std::string out;
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
        } else {
            out.assign(value);
        }
        return out;
    }
    return {};
}

std::u16string OsVersionText()
{
    std::string name;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in)
            continue;
        std::stringstream all;
        all << in.rdbuf();
        name = OsReleasePrettyName(all.str());
        break;
    }
    struct utsname u {};
    std::string kernel = uname(&u) == 0 ? u.release : "";
    std::string text = name.empty() ? "Linux" : name;
    if (!kernel.empty())
        text += ", kernel " + kernel;
    return Utf8ToUtf16(text);
}

} // namespace win
