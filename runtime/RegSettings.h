// The settings store: every persistent setting of the program goes through CRegSettings, which keeps
// it in the current user's registry under Software\Velmo or, in INI mode, in "Config.ini" beside the
// program. CUserRegKey is the thin registry-only wrapper.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// Room of the store's fixed text buffers in characters: a registry text of this length or longer reads
// as empty, and longer texts are not written.
inline constexpr size_t kRegTextChars = 260;

// The registry part of the store: one open key and the result of the last registry call.
class CRegEx {
public:
    CRegEx() = default;
    virtual ~CRegEx();
    CRegEx(const CRegEx&) = delete;
    CRegEx& operator=(const CRegEx&) = delete;

    // Closes the key when one is open; true when none is open afterwards.
    bool Close();
    bool DeleteValue(const WCHAR* name);

    // A text value: empty when no key is open, the value is missing or it has kRegTextChars characters or
    // more. The characters after a stored terminator are not part of the text.
    std::u16string ReadStringRaw(const WCHAR* name);
    // The same into `dest` (room for kRegTextChars characters).
    void ReadStringRaw(const WCHAR* name, WCHAR* dest);
    // The stored 4 bytes (type not checked); -1 when no key is open or the value is missing.
    DWORD ReadDwordRaw(const WCHAR* name);
    // True exactly when the stored DWORD is 1.
    bool ReadBoolRaw(const WCHAR* name);
    // REG_SZ of length * 2 bytes, without a terminator; texts of kRegTextChars characters or more are
    // refused.
    bool WriteString(const WCHAR* name, std::u16string_view text);
    bool WriteDwordRaw(const WCHAR* name, DWORD value);

    HKEY GetKey() const { return m_hKey; }
    LONG GetStatus() const { return m_lStatus; }

protected:
    HKEY m_hKey = nullptr;
    LONG m_lStatus = -1; // result of the last registry call; -1 until one is made
};

class CRegSettings : public CRegEx {
public:
    CRegSettings();
    ~CRegSettings() override;

    // Registry: HKEY_CURRENT_USER\Software\Velmo\Settings\<name>. INI mode: the section <name> ('\' -> '_')
    // of Config.ini, which must exist unless `create` is set.
    bool OpenSection(const WCHAR* name, bool create, REGSAM access);
    // Registry: HKEY_CURRENT_USER\<path> with all access. INI mode: as OpenSection with the path as name.
    bool OpenPath(const WCHAR* path, bool create);
    // With `useIni` and no Config.ini: the registry path HKEY_CURRENT_USER\<path>. Otherwise
    // OpenSection(path, true, query and set).
    bool OpenWithIni(const WCHAR* path, bool useIni, bool create);
    // RegOpenKeyEx, then RegCreateKeyEx when the key is missing and `create` is set. Closes any key
    // open before.
    bool OpenKey(HKEY root, const WCHAR* path, bool create, REGSAM access);

    // -1 when absent.
    DWORD ReadDword(const WCHAR* name);
    // Registry: the stored DWORD is 1; a missing value is false. INI: a missing value reads as 1.
    int ReadBool(const WCHAR* name);
    // Registry: the value trimmed of white space, `def` when it is missing or blank. INI: the value as
    // written (up to 1023 characters), `def` when missing.
    void ReadString(const WCHAR* name, std::u16string& out, std::u16string_view def);
    // Into `dest` (room for kRegTextChars characters); a longer INI value reads as empty.
    void ReadStringBuf(const WCHAR* name, WCHAR* dest);
    // A GUID stored in its braced text form; all zero when it is missing or malformed.
    GUID ReadGuid(const WCHAR* name);

    bool WriteDword(const WCHAR* name, DWORD value);
    bool WriteBool(const WCHAR* name, bool value);
    bool WriteString(const WCHAR* name, std::u16string_view text);
    bool DeleteValue(const WCHAR* name);

    // For every key of an INI section of this object's file: "name;value" (keys with an empty value are
    // left out).
    void ReadSectionValues(const WCHAR* section, std::vector<std::u16string>& list);

    bool IsIniMode() const { return !m_iniFile.empty(); }
    const std::u16string& GetIniFile() const { return m_iniFile; }
    const std::u16string& GetSection() const { return m_section; }

    // Config.ini beside the program: returned when `force` is set or the file exists, else empty.
    static std::u16string GetConfigIniPath(bool force);
    // Decides the process-wide mode (see GetIniModeFlag); leaves it undecided when the registry branch can
    // be neither opened nor created.
    static void DetectIniMode();
    // -1 undecided, 0 registry, 1 INI file. Every value but 0 opens sections in INI mode.
    static LONG GetIniModeFlag() { return s_iniMode.load(std::memory_order_relaxed); }
    static void SetIniModeFlag(LONG flag) { s_iniMode.store(flag, std::memory_order_relaxed); }

private:
    static std::atomic<LONG> s_iniMode;

    std::u16string m_iniFile; // full path of the INI file; empty in registry mode
    std::u16string m_section; // INI section name
};

// The current user's registry only (no INI mode). Strings are passed by value.
class CUserRegKey {
public:
    CUserRegKey() = default;
    ~CUserRegKey();
    CUserRegKey(const CUserRegKey&) = delete;
    CUserRegKey& operator=(const CUserRegKey&) = delete;

    // With `create`: created when missing, opened for reading, writing and sub-keys. Without: opened for
    // reading values. On failure the key stays closed.
    bool Open(std::u16string path, bool create);
    bool OpenA(std::string path, bool create);
    void Close();
    bool IsOpen() const { return m_hKey != nullptr; }
    HKEY GetKey() const { return m_hKey; }

    // REG_SZ with its terminator; values of 4096 characters or more, or a closed key, store nothing.
    bool WriteString(std::u16string name, std::u16string value);
    // out = def, then the stored text when the read succeeds (an empty one included).
    bool ReadString(std::u16string name, std::u16string def, std::u16string& out);
    // out = def, then the stored text when the read succeeds and the text is not empty.
    bool ReadStringA(std::string name, std::string def, std::string& out);
    // Closed key: out = def and false. Open: the stored 4 bytes go straight into out; a missing value
    // leaves out as it was.
    bool ReadDword(std::u16string name, DWORD def, DWORD& out);
    bool ReadDwordA(std::string name, DWORD def, DWORD& out);

private:
    HKEY m_hKey = nullptr;
};

// True on the embedded editions of Windows; never here.
bool IsEmbeddedWindows();
