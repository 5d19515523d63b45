#include "services/AppIds.h"

#include "runtime/ComPtr.h"
#include "platform/crypt/Crypt.h"
#include "runtime/ScanNumber.h"
#include "platform/threads/Tick.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "runtime/Version.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr const WCHAR kMainKey[] = u"Software\\Velmo\\Main";
constexpr const WCHAR kGeneralGroup[] = u"General";
constexpr const WCHAR kLogsValue[] = u"Logs";

} // namespace

HRESULT NewRandomGuid(GUID* out)
{
    if (!out)
        return E_POINTER;
    uint8_t b[16];
    if (!win::crypt::RandomBytes(b, sizeof b))
        return E_FAIL;
    b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40); // version 4 (Data3's high nibble)
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // variant 1
    *out = win::GuidFromBytes(b);
    return S_OK;
}

std::string NewBracelessGuidText()
{
    GUID guid{};
    if (FAILED(NewRandomGuid(&guid)))
        return {};
    std::string id = win::GuidToStringA(guid);
    if (id.size() >= 2 && id.front() == '{' && id.back() == '}')
        id = id.substr(1, id.size() - 2);
    return id;
}

std::u16string GetInstallId()
{
    CUserRegKey key;
    if (!key.Open(kMainKey, false))
        return {};
    std::u16string id;
    key.ReadString(u"InstID", u"", id);
    if (id.empty())
        key.ReadString(u"DMGuid", u"", id);
    return id;
}

bool IsLogsOptionOn()
{
    CRegSettings settings;
    if (!settings.OpenSection(kGeneralGroup, false, KEY_QUERY_VALUE))
        return false;
    // The text as stored: a marker with blanks around it does not count.
    std::u16string value;
    if (settings.IsIniMode())
        settings.ReadString(kLogsValue, value, u"");
    else
        value = settings.ReadStringRaw(kLogsValue);
    return value == kLogsOptionMarker;
}

void SetLogsOption(bool remove)
{
    CRegSettings settings;
    if (!settings.OpenSection(kGeneralGroup, true, KEY_QUERY_VALUE | KEY_SET_VALUE))
        return;
    if (remove)
        settings.DeleteValue(kLogsValue);
    else
        settings.WriteString(kLogsValue, kLogsOptionMarker);
}

std::u16string MakeUniqueName()
{
    static std::mutex lock;
    static DWORD lastTick = 0;
    const uint32_t r = static_cast<uint32_t>(std::rand());
    GUID g;
    NewRandomGuid(&g);
    DWORD tick;
    {
        std::lock_guard l(lock);
        while ((tick = GetTickCount()) == lastTick)
            std::this_thread::yield();
        lastTick = tick;
    }
    g.Data1 = tick;
    g.Data2 = static_cast<uint16_t>(r & 0xFFFF);
    g.Data3 = static_cast<uint16_t>(r >> 16);
    return win::GuidToString(g);
}

std::u16string GetAppVersionString()
{
    static std::mutex lock;
    static std::u16string cached;
    static bool read = false;
    std::lock_guard l(lock);
    if (!read) {
        ComPtr<SYSUtils::IVersion> version;
        SYSUtils::CreateThroughRecord(SYSUtils::CF_Version, SYSUtils::CreateVersionObject, &version);
        if (version) {
            version->LoadFileVersion(nullptr);
            SYSUtils::WStrRef text;
            version->Format(text);
            cached = text.Str();
        }
        read = true;
    }
    return cached;
}

ULONGLONG ParseVersion(std::u16string_view text)
{
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u'.')
                break;
            ++pos;
        }
        if (!ModelScan::ScanUnsigned(text, pos, parts[i]))
            break;
    }
    ULONGLONG v = 0;
    for (uint32_t p : parts)
        v = v * 65536u + p;
    return v;
}
