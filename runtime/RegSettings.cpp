#include "runtime/RegSettings.h"

#include "platform/registry/PrivateProfile.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "platform/win/LeBytes.h"

#include <cstdio>

namespace {

constexpr const WCHAR kSettingsRoot[] = u"Software\\Velmo\\Settings";
constexpr DWORD kModuleNameChars = 2048;
constexpr DWORD kIniValueChars = 1024;
constexpr size_t kUserTextChars = 4096;     // CUserRegKey: 8192 bytes of UTF-16
constexpr size_t kUserTextBytesA = 4096;    // CUserRegKey: narrow buffer
constexpr REGSAM kUserCreateAccess = 0x2001F; // KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE

constexpr LONG kSuccess = static_cast<LONG>(ERROR_SUCCESS);

// The store's notices go into the central log while it runs, else where the registry layer sends its own.
void LogRegSettingsNote(std::u16string_view text)
{
    if (IsLogActive())
        LogPost(LOG_WARNING, LogTag("netu"), nullptr, 0, text.data(), static_cast<DWORD>(text.size()));
    else
        registry::ReportProblem(text);
}

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string TrimWhiteSpace(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsWhiteSpace(s[b]))
        ++b;
    while (e > b && IsWhiteSpace(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

// The text of a registry read of `bytes` bytes: up to the first terminator.
std::u16string TextOf(const WCHAR* buf, DWORD bytes)
{
    size_t units = bytes / 2;
    size_t n = 0;
    while (n < units && buf[n])
        ++n;
    return std::u16string(buf, n);
}

std::u16string RegDecimalText(DWORD value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(value));
    return win::ToU16(buf);
}

} // namespace

bool IsEmbeddedWindows() { return false; }

// ---- CRegEx ----------------------------------------------------------------------------------

CRegEx::~CRegEx() { Close(); }

bool CRegEx::Close()
{
    if (!m_hKey)
        return true;
    m_lStatus = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    return m_lStatus == kSuccess;
}

bool CRegEx::DeleteValue(const WCHAR* name)
{
    if (!m_hKey)
        return false;
    m_lStatus = RegDeleteValueW(m_hKey, name);
    return m_lStatus == kSuccess;
}

void CRegEx::ReadStringRaw(const WCHAR* name, WCHAR* dest)
{
    dest[0] = 0;
    if (!m_hKey)
        return;
    WCHAR buf[kRegTextChars];
    DWORD bytes = sizeof buf;
    m_lStatus = RegQueryValueExW(m_hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes);
    if (m_lStatus != kSuccess)
        return;
    std::u16string text = TextOf(buf, bytes);
    // A text that fills the whole buffer has no room for its terminator: too long.
    if (text.size() >= kRegTextChars)
        return;
    text.copy(dest, text.size());
    dest[text.size()] = 0;
}

std::u16string CRegEx::ReadStringRaw(const WCHAR* name)
{
    WCHAR buf[kRegTextChars];
    ReadStringRaw(name, buf);
    return std::u16string(buf);
}

DWORD CRegEx::ReadDwordRaw(const WCHAR* name)
{
    if (!m_hKey)
        return static_cast<DWORD>(-1);
    BYTE b[4] = {};
    DWORD bytes = sizeof b;
    m_lStatus = RegQueryValueExW(m_hKey, name, nullptr, nullptr, b, &bytes);
    if (m_lStatus != kSuccess)
        return static_cast<DWORD>(-1);
    return win::LoadLe32(b);
}

bool CRegEx::ReadBoolRaw(const WCHAR* name) { return m_hKey && ReadDwordRaw(name) == 1; }

bool CRegEx::WriteString(const WCHAR* name, std::u16string_view text)
{
    if (!m_hKey || text.size() >= kRegTextChars)
        return false;
    std::vector<BYTE> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(text[i]);
        bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    m_lStatus = RegSetValueExW(m_hKey, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    return m_lStatus == kSuccess;
}

bool CRegEx::WriteDwordRaw(const WCHAR* name, DWORD value)
{
    if (!m_hKey)
        return false;
    BYTE b[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                 static_cast<BYTE>(value >> 24)};
    m_lStatus = RegSetValueExW(m_hKey, name, 0, REG_DWORD, b, 4);
    return m_lStatus == kSuccess;
}

// ---- CRegSettings ----------------------------------------------------------------------------

std::atomic<LONG> CRegSettings::s_iniMode{-1};

CRegSettings::CRegSettings()
{
    if (GetIniModeFlag() == -1)
        DetectIniMode();
}

CRegSettings::~CRegSettings() = default;

std::u16string CRegSettings::GetConfigIniPath(bool force)
{
    WCHAR module[kModuleNameChars];
    DWORD n = GetModuleFileNameW(nullptr, module, kModuleNameChars);
    if (n == 0 || n >= kModuleNameChars)
        return {};
    std::u16string path = win::PathFolder(std::u16string_view(module, n));
    if (path.empty())
        return {};
    if (path.back() != u'/')
        path += u'/';
    path += u"Config.ini";
    if (force)
        return path;
    win::FileFacts facts;
    return win::GetFileFacts(path, facts) ? path : std::u16string();
}

void CRegSettings::DetectIniMode()
{
    if (!GetConfigIniPath(false).empty() || IsEmbeddedWindows()) {
        SetIniModeFlag(1);
        return;
    }
    HKEY key = nullptr;
    const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE;
    LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsRoot, 0, access, &key);
    if (r == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        r = RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsRoot, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                            &key, nullptr);
    if (r != kSuccess) {
        // Undecided: the next store object tries again, so say it once.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            LogRegSettingsNote(u"Settings: the registry branch cannot be opened or created; settings use Config.ini");
        return;
    }
    const BYTE zero[4] = {};
    bool written = RegSetValueExW(key, nullptr, 0, REG_DWORD, zero, 4) == kSuccess;
    RegCloseKey(key);
    if (!written)
        LogRegSettingsNote(u"Settings: the registry branch cannot be written; settings use Config.ini");
    SetIniModeFlag(written ? 0 : 1);
}

bool CRegSettings::OpenKey(HKEY root, const WCHAR* path, bool create, REGSAM access)
{
    Close();
    HKEY key = nullptr;
    m_lStatus = RegOpenKeyExW(root, path, 0, access, &key);
    if (m_lStatus == static_cast<LONG>(ERROR_FILE_NOT_FOUND) && create)
        m_lStatus = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (m_lStatus != kSuccess)
        return false;
    m_hKey = key;
    return true;
}

bool CRegSettings::OpenSection(const WCHAR* name, bool create, REGSAM access)
{
    std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
    if (GetIniModeFlag() == 0) {
        std::u16string path = std::u16string(kSettingsRoot) + u"\\" + std::u16string(n);
        if (path.size() >= kRegTextChars) {
            m_lStatus = static_cast<LONG>(ERROR_INVALID_PARAMETER);
            return false;
        }
        return OpenKey(HKEY_CURRENT_USER, path.c_str(), create, access);
    }
    m_iniFile = GetConfigIniPath(create);
    if (m_iniFile.empty())
        return false;
    m_section.assign(n);
    for (auto& c : m_section)
        if (c == u'\\')
            c = u'_';
    return true;
}

bool CRegSettings::OpenPath(const WCHAR* path, bool create)
{
    if (GetIniModeFlag() == 0)
        return OpenKey(HKEY_CURRENT_USER, path, create, KEY_ALL_ACCESS);
    return OpenSection(path, create, KEY_ALL_ACCESS);
}

bool CRegSettings::OpenWithIni(const WCHAR* path, bool useIni, bool create)
{
    if (useIni && GetConfigIniPath(create).empty())
        return OpenKey(HKEY_CURRENT_USER, path, create, KEY_ALL_ACCESS);
    return OpenSection(path, true, KEY_QUERY_VALUE | KEY_SET_VALUE);
}

DWORD CRegSettings::ReadDword(const WCHAR* name)
{
    if (m_iniFile.empty())
        return ReadDwordRaw(name);
    if (m_hKey) {
        DWORD v = ReadDwordRaw(name);
        if (v != static_cast<DWORD>(-1))
            return v;
    }
    return GetPrivateProfileIntW(m_section.c_str(), name, -1, m_iniFile.c_str());
}

int CRegSettings::ReadBool(const WCHAR* name)
{
    if (m_iniFile.empty())
        return ReadBoolRaw(name) ? 1 : 0;
    if (m_hKey) {
        DWORD v = ReadDwordRaw(name);
        if (v != static_cast<DWORD>(-1))
            return static_cast<int>(v);
    }
    return static_cast<int>(GetPrivateProfileIntW(m_section.c_str(), name, 1, m_iniFile.c_str()));
}

void CRegSettings::ReadString(const WCHAR* name, std::u16string& out, std::u16string_view def)
{
    if (m_hKey) {
        std::u16string raw = ReadStringRaw(name);
        if (!raw.empty()) {
            out = TrimWhiteSpace(raw);
            if (out.empty())
                out.assign(def);
            return;
        }
    }
    out.assign(def);
    if (m_iniFile.empty())
        return;
    WCHAR buf[kIniValueChars];
    std::u16string defText(def);
    DWORD n = GetPrivateProfileStringW(m_section.c_str(), name, defText.c_str(), buf, kIniValueChars,
                                       m_iniFile.c_str());
    out.assign(buf, n);
}

void CRegSettings::ReadStringBuf(const WCHAR* name, WCHAR* dest)
{
    if (m_iniFile.empty()) {
        if (m_hKey)
            ReadStringRaw(name, dest);
        return;
    }
    std::u16string text;
    ReadString(name, text, {});
    if (text.size() >= kRegTextChars)
        text.clear(); // as a registry text of that length reads
    text.copy(dest, text.size());
    dest[text.size()] = 0;
}

GUID CRegSettings::ReadGuid(const WCHAR* name)
{
    std::u16string text;
    if (m_hKey)
        text = ReadStringRaw(name);
    else if (!m_iniFile.empty())
        ReadString(name, text, {});
    GUID g{};
    // The registry form only: braces around the 36 characters.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}' || !win::GuidFromString(text, g))
        return GUID{};
    return g;
}

bool CRegSettings::WriteDword(const WCHAR* name, DWORD value)
{
    if (!m_iniFile.empty())
        return WritePrivateProfileStringW(m_section.c_str(), name, RegDecimalText(value).c_str(), m_iniFile.c_str());
    return WriteDwordRaw(name, value);
}

bool CRegSettings::WriteBool(const WCHAR* name, bool value)
{
    if (!m_iniFile.empty())
        return WritePrivateProfileStringW(m_section.c_str(), name, value ? u"1" : u"0", m_iniFile.c_str());
    return WriteDwordRaw(name, value ? 1 : 0);
}

bool CRegSettings::WriteString(const WCHAR* name, std::u16string_view text)
{
    if (!m_iniFile.empty()) {
        std::u16string value(text);
        return WritePrivateProfileStringW(m_section.c_str(), name, value.c_str(), m_iniFile.c_str());
    }
    return CRegEx::WriteString(name, text);
}

bool CRegSettings::DeleteValue(const WCHAR* name)
{
    if (!m_iniFile.empty())
        return WritePrivateProfileStringW(m_section.c_str(), name, nullptr, m_iniFile.c_str());
    return CRegEx::DeleteValue(name);
}

void CRegSettings::ReadSectionValues(const WCHAR* section, std::vector<std::u16string>& list)
{
    if (m_iniFile.empty())
        return;
    WCHAR names[kIniValueChars];
    DWORD n = GetPrivateProfileStringW(section, nullptr, u"", names, kIniValueChars, m_iniFile.c_str());
    for (DWORD pos = 0; pos < n;) {
        const WCHAR* key = names + pos;
        size_t len = win::WStrLen(key);
        pos += static_cast<DWORD>(len) + 1;
        WCHAR value[kIniValueChars];
        DWORD v = GetPrivateProfileStringW(section, key, u"", value, kIniValueChars, m_iniFile.c_str());
        if (v)
            list.push_back(std::u16string(key, len) + u";" + std::u16string(value, v));
    }
}

// ---- CUserRegKey -----------------------------------------------------------------------------

CUserRegKey::~CUserRegKey() { Close(); }

bool CUserRegKey::Open(std::u16string path, bool create)
{
    Close();
    HKEY key = nullptr;
    LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      kUserCreateAccess, nullptr, &key, nullptr)
                    : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (r != kSuccess)
        return false;
    m_hKey = key;
    return true;
}

bool CUserRegKey::OpenA(std::string path, bool create)
{
    Close();
    HKEY key = nullptr;
    LONG r = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      kUserCreateAccess, nullptr, &key, nullptr)
                    : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (r != kSuccess)
        return false;
    m_hKey = key;
    return true;
}

void CUserRegKey::Close()
{
    if (m_hKey)
        RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

bool CUserRegKey::WriteString(std::u16string name, std::u16string value)
{
    if (!m_hKey || value.size() >= kUserTextChars)
        return false;
    std::vector<BYTE> bytes((value.size() + 1) * 2, 0);
    for (size_t i = 0; i < value.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(value[i]);
        bytes[2 * i + 1] = static_cast<BYTE>(value[i] >> 8);
    }
    return RegSetValueExW(m_hKey, name.c_str(), 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) ==
           kSuccess;
}

bool CUserRegKey::ReadString(std::u16string name, std::u16string def, std::u16string& out)
{
    out = std::move(def);
    if (!m_hKey)
        return false;
    std::vector<WCHAR> buf(kUserTextChars);
    DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
    if (RegQueryValueExW(m_hKey, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &bytes) !=
        kSuccess)
        return false;
    out = TextOf(buf.data(), bytes);
    return true;
}

bool CUserRegKey::ReadStringA(std::string name, std::string def, std::string& out)
{
    out = std::move(def);
    if (!m_hKey)
        return false;
    std::vector<char> buf(kUserTextBytesA);
    DWORD bytes = static_cast<DWORD>(buf.size());
    if (RegQueryValueExA(m_hKey, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &bytes) !=
        kSuccess)
        return false;
    size_t n = 0;
    while (n < bytes && buf[n])
        ++n;
    if (n)
        out.assign(buf.data(), n);
    return true;
}

namespace {

// Reads at most 4 bytes straight over `out`, as a DWORD read into it does.
template <class Query>
bool ReadDwordInto(Query query, DWORD& out)
{
    BYTE b[4];
    win::StoreLe32(b, out);
    DWORD bytes = 4;
    if (query(b, &bytes) != kSuccess)
        return false;
    out = win::LoadLe32(b);
    return true;
}

} // namespace

bool CUserRegKey::ReadDword(std::u16string name, DWORD def, DWORD& out)
{
    if (!m_hKey) {
        out = def;
        return false;
    }
    return ReadDwordInto(
        [&](BYTE* b, DWORD* n) { return RegQueryValueExW(m_hKey, name.c_str(), nullptr, nullptr, b, n); }, out);
}

bool CUserRegKey::ReadDwordA(std::string name, DWORD def, DWORD& out)
{
    if (!m_hKey) {
        out = def;
        return false;
    }
    return ReadDwordInto(
        [&](BYTE* b, DWORD* n) { return RegQueryValueExA(m_hKey, name.c_str(), nullptr, nullptr, b, n); }, out);
}
