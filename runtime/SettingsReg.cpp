#include "runtime/SettingsReg.h"

#include "platform/registry/Registry.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsRegRead.h"

#include <string>

using settingsreg::ReadOr;
using settingsreg::WriteGroupBool;

namespace {

void LogSettingsRegNote(std::u16string_view note)
{
    const std::u16string text(note);
    LogWrite(LOG_SITE("sett", LOG_WARNING), u"%s", text.c_str());
}

std::u16string SettingsDecimalText(unsigned value)
{
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return text;
}

constexpr WCHAR kRegGroupVideo[] = u"Video";
constexpr WCHAR kGroupConn[] = u"Conn";
constexpr WCHAR kGroupAudioDevices[] = u"AudioDevices";

constexpr WORD kRegHttpsPort = 443;
constexpr WORD kRegHttpPort = 80;

} // namespace

// ---- the stored-secret key ---------------------------------------------------------------------

bool ReadMainStateKey(const WCHAR* valueName, BYTE out[16])
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMainStatePath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    BYTE bytes[16] = {};
    DWORD type = 0;
    DWORD size = sizeof bytes;
    LONG r = RegQueryValueExW(key, valueName, nullptr, &type, bytes, &size);
    RegCloseKey(key);
    if (r == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        return false;
    if (r != ERROR_SUCCESS || type != REG_BINARY || size != sizeof bytes) {
        LogSettingsRegNote(std::u16string(u"ReadMainStateKey() - ") + valueName +
                        u" is not 16 bytes of REG_BINARY; the built-in key stays in use");
        return false;
    }
    std::copy(bytes, bytes + sizeof bytes, out);
    return true;
}

bool LoadStoredSecretKey()
{
    static_assert(SYSUtils::kStoredSecretKeyLength == 16);
    BYTE bytes[SYSUtils::kStoredSecretKeyLength] = {};
    if (!ReadMainStateKey(kStoredSecretKeyValue, bytes))
        return false;
    SYSUtils::SetStoredSecretKey(bytes);
    return true;
}

// ---- CWebEndpoint ------------------------------------------------------------------------------

std::u16string CWebEndpoint::MakeUrl(const CWebEndpoint& endpoint, std::u16string_view path)
{
    std::u16string url;
    switch (endpoint.Port) {
    case 0:
    case kRegHttpPort:
        url = u"http://" + endpoint.Host;
        break;
    case 21:
        url = u"ftp://" + endpoint.Host;
        break;
    case kRegHttpsPort:
        url = u"https://" + endpoint.Host;
        break;
    default:
        url = u"http://" + endpoint.Host + u":" + SettingsDecimalText(endpoint.Port);
        break;
    }
    url += u'/';
    url += path;
    return url;
}

// ---- CSettingsReg ------------------------------------------------------------------------------

CSettingsReg::CSettingsReg()
{
    Video.Reset();
    Video.Load();
    Conn.Reset();
    AudioDevices.Reset();
    AudioDevices.Load();
    VideoMessages.Reset();
    VideoMessages.Load();
    VideoCalls.Reset();
    VideoCalls.Load();
    General.Reset();
    General.Load();
    Notifications.Reset();
    Notifications.Load();
    RecordedFiles.Reset();
    RecordedFiles.Load();
    Conn.Load();
}

CSettingsReg::~CSettingsReg() = default;

// ---- "Video" -----------------------------------------------------------------------------------

void CSettingsReg::CVideo::Reset() { Reset(IsFastCpu()); }
bool CSettingsReg::CVideo::Load() { return Load(IsFastCpu()); }

void CSettingsReg::CVideo::Reset(bool fastCpu)
{
    Use3DVideo = 1;
    PinnedRibbon = 0;
    AutoAccept = 0;
    AutoRecord = 0;
    BWQuality = 1;
    FrameRate = fastCpu ? 15 : 10;
    FrameRateHR = 10;
    Camera.clear();
    KSStreaming = 0;
    DefResolution = 0;
    UseHardwareAcceleration = 1;
}

bool CSettingsReg::CVideo::Load(bool fastCpu)
{
    // Over the defaults: a group made on its own and loaded without a Reset holds no stray values.
    Reset(fastCpu);
    CRegSettings reg;
    if (!reg.OpenSection(kRegGroupVideo, false, KEY_QUERY_VALUE))
        return false;
    Use3DVideo = ReadOr(reg, u"Use3DVideo", 1);
    PinnedRibbon = ReadOr(reg, u"PinnedRibbon", 0);
    AutoAccept = ReadOr(reg, u"AutoAccept", 0);
    AutoRecord = ReadOr(reg, u"AutoRecord", 0);
    BWQuality = ReadOr(reg, u"BWQuality", 1);
    FrameRate = static_cast<DWORD>(ReadOr(reg, u"FrameRate", static_cast<int32_t>(FrameRate)));
    if (!fastCpu && FrameRate > 15)
        FrameRate = 15;
    FrameRateHR = ReadOr(reg, u"FrameRateHR", FrameRateHR);
    WCHAR camera[kRegTextChars] = {};
    reg.ReadStringBuf(u"Camera", camera);
    Camera = camera;
    KSStreaming = ReadOr(reg, u"KSStreaming", KSStreaming);
    int32_t res = ReadOr(reg, u"DefResolution", 0);
    DefResolution = (res == 0 || res == 3) ? res : 0;
    UseHardwareAcceleration = ReadOr(reg, u"UseHardwareAcceleration", 1);
    return true;
}

bool CSettingsReg::CVideo::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kRegGroupVideo, true, KEY_SET_VALUE))
        return false;
    bool ok = reg.WriteDword(u"Use3DVideo", static_cast<DWORD>(Use3DVideo));
    ok &= reg.WriteDword(u"PinnedRibbon", static_cast<DWORD>(PinnedRibbon));
    ok &= reg.WriteDword(u"BWQuality", static_cast<DWORD>(BWQuality));
    ok &= reg.WriteDword(u"FrameRate", FrameRate);
    ok &= reg.WriteString(u"Camera", Camera);
    ok &= reg.WriteDword(u"KSStreaming", static_cast<DWORD>(KSStreaming));
    ok &= reg.WriteDword(u"DefResolution", static_cast<DWORD>(DefResolution));
    ok &= reg.WriteDword(u"UseHardwareAcceleration", static_cast<DWORD>(UseHardwareAcceleration));
    return ok;
}

// ---- "Conn" ------------------------------------------------------------------------------------

void CSettingsReg::CConn::Reset()
{
    for (CWebEndpoint* e : {&Proxy, &WebApi, &WebStats, &WebCdr, &WebPortal, &WebGraph}) {
        e->Host.clear();
        e->Port = 0;
    }
    Port = 0;
    PortEx = 0;
    ProxyType = kProxyDetect;
    Port443AltInc = 1;
    RelayConnections = kNotStored;
    RelayConnectionsPerAddress = kNotStored;
    RelayLoginTimeout = kNotStored;
    ProxyUser.clear();
    ProxyPassword.clear();
    ProxyRealm.clear();
}

bool CSettingsReg::CConn::Load()
{
    // The proxy password below is deciphered with the installation's key.
    LoadStoredSecretKey();

    CRegSettings reg;
    // A group that cannot be opened still reads on: every value then takes its default.
    reg.OpenSection(kGroupConn, false, KEY_QUERY_VALUE);

    ProxyType = ReadOr(reg, u"ProxyType", kProxyDetect);
    if (ProxyType != kProxyDetect) {
        reg.ReadString(u"Proxy", Proxy.Host, u"");
        Proxy.Port = static_cast<WORD>(ReadOr(reg, u"ProxyPort", 0));
        if (Proxy.Host.empty() || Proxy.Port == 0)
            ProxyType = kProxyNone;
    }
    reg.ReadString(u"WebApi", WebApi.Host, kDefaultWebApiHost);
    WebApi.Port = kRegHttpsPort;
    reg.ReadString(u"WebStats", WebStats.Host, kDefaultWebStatsHost);
    WebStats.Port = kRegHttpsPort;
    reg.ReadString(u"WebCdr", WebCdr.Host, kDefaultWebCdrHost);
    WebCdr.Port = kRegHttpsPort;
    reg.ReadString(u"WebPortal", WebPortal.Host, kDefaultWebPortalHost);
    WebPortal.Port = static_cast<WORD>(ReadOr(reg, u"WebPortalPort", kRegHttpPort));
    reg.ReadString(u"WebGraph", WebGraph.Host, kDefaultWebGraphHost);
    WebGraph.Port = kRegHttpPort;
    Port = ReadOr(reg, u"Port", 37674);
    PortEx = ReadOr(reg, u"PortEx", 0);
    Port443AltInc = ReadOr(reg, u"Port443AltInc", Port443AltInc);
    RelayConnections = ReadOr(reg, u"RelayConnections", kNotStored);
    RelayConnectionsPerAddress = ReadOr(reg, u"RelayConnectionsPerAddress", kNotStored);
    RelayLoginTimeout = ReadOr(reg, u"RelayLoginTimeout", kNotStored);
    if (ProxyType != kProxyNone) {
        reg.ReadString(u"ProxyUser", ProxyUser, u"");
        reg.ReadString(u"ProxyPassword", ProxyPassword, u"");
        SYSUtils::CryptSettingString(ProxyPassword, SYSUtils::kMarkerProxyPassword, false);
        reg.ReadString(u"ProxyRealm", ProxyRealm, u"");
    }
    return true;
}

std::u16string CSettingsReg::CConn::LoadJabberDomain() { return LoadText(u"Jabber Domain", kDefaultJabberDomain); }

std::u16string CSettingsReg::CConn::LoadText(const WCHAR* name, const WCHAR* fallback)
{
    CRegSettings reg;
    reg.OpenSection(kGroupConn, false, KEY_QUERY_VALUE);
    std::u16string text;
    reg.ReadString(name, text, fallback);
    return text;
}

bool CSettingsReg::CConn::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupConn, true, KEY_SET_VALUE))
        return false;
    bool ok = reg.WriteString(u"Proxy", Proxy.Host);
    ok &= reg.WriteDword(u"ProxyPort", Proxy.Port);
    // The ports of these services are fixed whatever was stored.
    ok &= reg.WriteString(u"WebApi", WebApi.Host);
    ok &= reg.WriteDword(u"WebApiPort", kRegHttpsPort);
    ok &= reg.WriteString(u"WebStats", WebStats.Host);
    ok &= reg.WriteDword(u"WebStatsPort", kRegHttpsPort);
    ok &= reg.WriteString(u"WebPortal", WebPortal.Host);
    ok &= reg.WriteDword(u"WebPortalPort", WebPortal.Port);
    ok &= reg.WriteString(u"WebGraph", WebGraph.Host);
    ok &= reg.WriteDword(u"WebGraphPort", kRegHttpPort);
    ok &= reg.WriteDword(u"Port", static_cast<DWORD>(Port));
    ok &= reg.WriteDword(u"PortEx", static_cast<DWORD>(PortEx));
    ok &= reg.WriteDword(u"ProxyType", static_cast<DWORD>(ProxyType));
    ok &= WriteGroupBool(reg, u"Port443AltInc", Port443AltInc);
    ok &= reg.WriteString(u"ProxyUser", ProxyUser);
    std::u16string password = ProxyPassword;
    SYSUtils::CryptSettingString(password, SYSUtils::kMarkerProxyPassword, true);
    ok &= reg.WriteString(u"ProxyPassword", password);
    ok &= reg.WriteString(u"ProxyRealm", ProxyRealm);
    return ok;
}

// ---- "AudioDevices" ----------------------------------------------------------------------------

void CSettingsReg::CAudioDevices::Reset()
{
    Valid = 1;
    SpkVolume = 60;
    MicDeviceNameDS = GUID{};
    SpkDeviceNameDS = GUID{};
    SpkDeviceNameIncomingDS = GUID{};
    MxAutoConfig = 1;
}

bool CSettingsReg::CAudioDevices::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupAudioDevices, false, KEY_QUERY_VALUE))
        return false;
    Valid = 1;
    SpkVolume = ReadOr(reg, u"SpkVolume", SpkVolume);
    MicDeviceNameDS = reg.ReadGuid(u"MicDeviceNameDS");
    SpkDeviceNameDS = reg.ReadGuid(u"SpkDeviceNameDS");
    SpkDeviceNameIncomingDS = reg.ReadGuid(u"SpkDeviceNameIncomingDS");
    MxAutoConfig = ReadOr(reg, u"MxAutoConfig", MxAutoConfig);
    return true;
}

bool CSettingsReg::CAudioDevices::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupAudioDevices, true, KEY_SET_VALUE))
        return false;
    bool ok = reg.WriteDword(u"SpkVolume", static_cast<DWORD>(SpkVolume));
    ok &= reg.WriteString(u"MicDeviceNameDS", win::GuidToString(MicDeviceNameDS));
    ok &= reg.WriteString(u"SpkDeviceNameDS", win::GuidToString(SpkDeviceNameDS));
    ok &= reg.WriteString(u"SpkDeviceNameIncomingDS", win::GuidToString(SpkDeviceNameIncomingDS));
    ok &= reg.WriteDword(u"MxAutoConfig", static_cast<DWORD>(MxAutoConfig));
    return ok;
}
