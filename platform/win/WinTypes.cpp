#include "platform/win/WinTypes.h"
#include "platform/win/LeBytes.h"

#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
DWORD GetCurrentThreadId()
{
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

namespace win {

std::string GuidToStringA(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::u16string GuidToString(const GUID& g)
{
    std::string a = GuidToStringA(g);
    return std::u16string(a.begin(), a.end());
}

bool GuidFromString(std::u16string_view text, GUID& out)
{
    GUID g{};
    if (!detail::ParseGuidText(text.data(), text.size(), g))
        return false;
    out = g;
    return true;
}

bool GuidFromString(std::string_view text, GUID& out)
{
    GUID g{};
    if (!detail::ParseGuidText(text.data(), text.size(), g))
        return false;
    out = g;
    return true;
}

void GuidToBytes(const GUID& g, uint8_t out[16])
{
    StoreLe32(out, g.Data1);
    StoreLe16(out + 4, g.Data2);
    StoreLe16(out + 6, g.Data3);
    std::memcpy(out + 8, g.Data4, 8);
}

GUID GuidFromBytes(const uint8_t in[16])
{
    GUID g;
    g.Data1 = LoadLe32(in);
    g.Data2 = LoadLe16(in + 4);
    g.Data3 = LoadLe16(in + 6);
    std::memcpy(g.Data4, in + 8, 8);
    return g;
}

int CompareGuidBytes(const GUID& a, const GUID& b)
{
    uint8_t x[16], y[16];
    GuidToBytes(a, x);
    GuidToBytes(b, y);
    int c = std::memcmp(x, y, 16);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace win
