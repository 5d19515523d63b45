#include "app/MachineInfo.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

DWORD GetPhysicalMemoryMB()
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemTotal:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(9));
        unsigned long long kib = 0;
        std::string unit;
        if (!(fields >> kib >> unit) || unit != "kB")
            return 0;
        return static_cast<DWORD>((kib * 1024ull) >> 20);
    }
    return 0;
}

namespace {

// The digit at `index` of a key name such as "1.6.0_20"; -1 when there is none.
int DigitAt(const std::u16string& name, size_t index)
{
    return index < name.size() && name[index] >= u'0' && name[index] <= u'9' ? name[index] - u'0' : -1;
}

struct KeyClose {
    HKEY key = nullptr;
    ~KeyClose()
    {
        if (key)
            RegCloseKey(key);
    }
};

} // namespace

bool IsNewerJavaKey(const std::u16string& candidate, const std::u16string& best)
{
    const int major = DigitAt(candidate, 0), bestMajor = DigitAt(best, 0);
    if (major != bestMajor)
        return major > bestMajor;
    return DigitAt(candidate, 2) > DigitAt(best, 2);
}

std::u16string GetJavaRuntimeVersion()
{
    static constexpr char16_t kNotInstalled[] = u"Not Installed";
    KeyClose jre;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\JavaSoft\\Java Runtime Environment", 0,
                      KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &jre.key) != ERROR_SUCCESS)
        return kNotInstalled;
    // At most 260 bytes, as the value was always read.
    BYTE data[260] = {};
    DWORD size = sizeof(data), type = 0;
    if (RegQueryValueExW(jre.key, u"BrowserJavaVersion", nullptr, &type, data, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::u16string text(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
        text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
        return text.empty() ? kNotInstalled : text;
    }
    std::u16string best;
    bool first = true;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256] = {};
        DWORD chars = 256;
        if (RegEnumKeyExW(jre.key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::u16string key(name, chars);
        if (first || IsNewerJavaKey(key, best))
            best = key;
        first = false;
    }
    return best;
}
