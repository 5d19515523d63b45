#include "platform/registry/PrivateProfile.h"

#include "platform/registry/FileIo.h"
#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

using registry::NamesEqual;

struct Line {
    enum Kind { Other, Section, Entry };
    std::string raw; // the bytes of the line without its line break
    std::string eol; // its line break ("" for a last line without one)
    Kind kind = Other;
    std::u16string name;  // section or key name, trimmed
    std::u16string value; // entry value, trimmed, as written
};

struct IniFile {
    std::vector<Line> lines;
    std::string bom;           // a UTF-8 byte-order mark the file started with
    size_t badLines = 0;
    size_t firstBadLine = 0;
    registry::FileIdentity identity;
    mode_t mode = 0600;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

// True when the bytes are well-formed UTF-8 without NUL characters.
bool IsCleanUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        if (s[i] == 0)
            return false;
        win::DecodedChar d = win::DecodeUtf8(s.data() + i, s.size() - i);
        if (!d.valid)
            return false;
        i += d.len;
    }
    return true;
}

void Classify(Line& line, size_t number, IniFile& file)
{
    bool bad = !IsCleanUtf8(line.raw);
    std::u16string text = Trim(win::Utf8ToUtf16(line.raw));
    if (text.empty() || text[0] == u';') {
        line.kind = Line::Other;
    } else if (text[0] == u'[') {
        line.kind = Line::Section;
        size_t close = text.rfind(u']');
        if (close == std::u16string::npos) {
            bad = true; // an unclosed header still names the section that follows it
            close = text.size();
        }
        line.name = Trim(std::u16string_view(text).substr(1, close - 1));
    } else {
        line.kind = Line::Entry;
        size_t eq = text.find(u'=');
        if (eq == std::u16string::npos) {
            line.name = text;
        } else {
            line.name = Trim(std::u16string_view(text).substr(0, eq));
            line.value = Trim(std::u16string_view(text).substr(eq + 1));
        }
    }
    if (bad && file.badLines++ == 0)
        file.firstBadLine = number;
}

void SplitLines(std::string_view text, IniFile& file)
{
    size_t pos = 0, number = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        Line line;
        if (end == std::string_view::npos) {
            line.raw = text.substr(pos);
            pos = text.size();
        } else {
            line.raw = text.substr(pos, end - pos);
            size_t eolLen = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
            line.eol = text.substr(end, eolLen);
            pos = end + eolLen;
        }
        Classify(line, ++number, file);
        file.lines.push_back(std::move(line));
    }
}

std::string ToUtf8FromUtf16Le(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return win::Utf16ToUtf8(units);
}

std::mutex& ReportedMutex()
{
    static std::mutex m;
    return m;
}

// Each problem is reported once per file version, however often the file is read.
bool FirstReport(const std::string& id)
{
    std::lock_guard<std::mutex> lock(ReportedMutex());
    static std::set<std::string> reported;
    return reported.insert(id).second;
}

void ReportDamage(const std::string& path, const IniFile& file)
{
    if (!file.badLines)
        return;
    std::string id = path + '|' + std::to_string(file.identity.ino) + '|' + std::to_string(file.identity.size) + '|' +
                     std::to_string(file.identity.mtimeSec) + '.' + std::to_string(file.identity.mtimeNsec);
    if (!FirstReport(id))
        return;
    registry::ReportProblem(u"The settings file " + win::FromNativePath(path) + u" is damaged: " +
                            win::ToU16(std::to_string(file.badLines)) + u" unreadable line(s), the first is line " +
                            win::ToU16(std::to_string(file.firstBadLine)));
}

// Loads the file; a missing file is an empty one. False (with errno in `error`) when it cannot be read.
bool Load(const std::string& path, IniFile& file, int& error)
{
    std::string bytes;
    error = 0;
    registry::ReadStatus status = registry::ReadWholeFile(path, bytes, &file.identity, &error);
    if (status == registry::ReadStatus::Missing)
        return true;
    if (status == registry::ReadStatus::Failed) {
        if (FirstReport(path + "|unreadable|" + std::to_string(error)))
            registry::ReportProblem(u"Cannot read the settings file " + win::FromNativePath(path) + u": " +
                                    registry::ErrnoText(error));
        return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        file.mode = st.st_mode & 07777;
    std::string_view text(bytes);
    if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE) {
        std::string converted = ToUtf8FromUtf16Le(text.substr(2));
        SplitLines(converted, file);
    } else {
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
            file.bom = text.substr(0, 3);
            text.remove_prefix(3);
        }
        SplitLines(text, file);
    }
    ReportDamage(path, file);
    return true;
}

std::optional<std::string> ResolvePath(LPCWSTR fileName)
{
    if (!fileName || !*fileName)
        return std::nullopt;
    std::u16string name(fileName);
    if (name[0] != u'/') {
        std::u16string folder = registry::StoreFolder();
        if (folder.empty())
            return std::nullopt;
        name = folder + u"/" + name;
    }
    return win::ToNativePath(name);
}

// Calls fn(line) for each entry of every section named `section`, in file order, until it returns true.
template <class F>
void ForEachEntry(const IniFile& file, std::u16string_view section, F&& fn)
{
    bool inSection = false;
    for (const Line& l : file.lines) {
        if (l.kind == Line::Section)
            inSection = NamesEqual(l.name, section);
        else if (inSection && l.kind == Line::Entry && fn(l))
            return;
    }
}

const Line* FindEntry(const IniFile& file, std::u16string_view section, std::u16string_view key)
{
    const Line* found = nullptr;
    ForEachEntry(file, section, [&](const Line& l) {
        if (!NamesEqual(l.name, key))
            return false;
        found = &l;
        return true;
    });
    return found;
}

std::u16string StripQuotes(const std::u16string& v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

DWORD CopyValue(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    if (size == 0)
        return 0;
    size_t n = text.size() < size ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size)
{
    if (size == 0)
        return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 1 + 1 > size) {
            // Cut: whatever fits of this item, then two terminators. When the items so far fill all
            // but the last place, nothing of this one fits.
            size_t room = pos < size - 2 ? size - 2 - pos : 0;
            item.copy(buffer + pos, room);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        item.copy(buffer + pos, item.size());
        pos += item.size();
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    if (pos == 0 && size > 1)
        buffer[1] = 0;
    return static_cast<DWORD>(pos);
}

void AddDistinct(std::vector<std::u16string>& list, const std::u16string& name)
{
    for (const auto& n : list)
        if (NamesEqual(n, name))
            return;
    list.push_back(name);
}

// ---- Writing ---------------------------------------------------------------------------------

std::mutex& WriteMutex()
{
    static std::mutex m;
    return m;
}

std::string Serialize(const IniFile& file)
{
    std::string out = file.bom;
    for (const Line& l : file.lines) {
        out += l.raw;
        out += l.eol;
    }
    return out;
}

std::string NewLineBreak(const IniFile& file)
{
    for (const Line& l : file.lines)
        if (!l.eol.empty())
            return l.eol;
    return "\n";
}

Line MakeLine(Line::Kind kind, std::u16string_view name, std::u16string_view value, const std::string& eol)
{
    Line l;
    l.kind = kind;
    l.name = std::u16string(name);
    l.value = std::u16string(value);
    l.eol = eol;
    if (kind == Line::Section)
        l.raw = "[" + win::Utf16ToUtf8(name) + "]";
    else
        l.raw = win::Utf16ToUtf8(name) + "=" + win::Utf16ToUtf8(value);
    return l;
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Applies one write to the lines; returns whether anything changed.
bool Apply(IniFile& file, std::u16string_view section, LPCWSTR key, LPCWSTR value)
{
    auto& lines = file.lines;
    bool changed = false;
    if (!key) {
        bool inSection = false;
        for (size_t i = 0; i < lines.size();) {
            if (lines[i].kind == Line::Section)
                inSection = NamesEqual(lines[i].name, section);
            if (inSection) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            } else {
                ++i;
            }
        }
        return changed;
    }
    std::u16string_view k(key);
    if (!value) {
        bool inSection = false;
        for (size_t i = 0; i < lines.size();) {
            if (lines[i].kind == Line::Section)
                inSection = NamesEqual(lines[i].name, section);
            if (inSection && lines[i].kind == Line::Entry && NamesEqual(lines[i].name, k)) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            } else {
                ++i;
            }
        }
        return changed;
    }
    std::u16string_view v(value);
    std::string eol = NewLineBreak(file);
    // An existing entry keeps its place and the spelling of its name.
    bool inSection = false;
    for (Line& l : lines) {
        if (l.kind == Line::Section)
            inSection = NamesEqual(l.name, section);
        else if (inSection && l.kind == Line::Entry && NamesEqual(l.name, k)) {
            if (l.value == v && l.raw.find('=') != std::string::npos)
                return false;
            l = MakeLine(Line::Entry, l.name, v, l.eol.empty() ? eol : l.eol);
            return true;
        }
    }
    if (!lines.empty() && lines.back().eol.empty())
        lines.back().eol = eol;
    // A new entry goes after the last non-blank line of the first section of that name.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Section && NamesEqual(lines[i].name, section)) {
            header = i;
            break;
        }
    }
    if (header == lines.size()) {
        lines.push_back(MakeLine(Line::Section, section, {}, eol));
        lines.push_back(MakeLine(Line::Entry, k, v, eol));
        return true;
    }
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < lines.size() && lines[i].kind != Line::Section; ++i) {
        if (lines[i].kind == Line::Entry || !Trim(win::Utf8ToUtf16(lines[i].raw)).empty())
            insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), MakeLine(Line::Entry, k, v, eol));
    return true;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    IniFile file;
    int error = 0;
    std::optional<std::string> path = ResolvePath(fileName);
    bool exists = path && Load(*path, file, error) && file.identity.exists;
    if (!section || !key) {
        std::vector<std::u16string> names;
        if (!section) {
            for (const Line& l : file.lines)
                if (l.kind == Line::Section)
                    AddDistinct(names, l.name);
        } else {
            ForEachEntry(file, section, [&](const Line& l) {
                if (!l.name.empty())
                    AddDistinct(names, l.name);
                return false;
            });
        }
        SetLastError(exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        return CopyList(names, buffer, size);
    }
    const Line* entry = FindEntry(file, section, key);
    if (entry) {
        SetLastError(ERROR_SUCCESS);
        return CopyValue(StripQuotes(entry->value), buffer, size);
    }
    std::u16string def = defaultText ? std::u16string(defaultText) : std::u16string();
    while (!def.empty() && IsBlank(def.back()))
        def.pop_back();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(def, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    WCHAR buf[64];
    DWORD n = GetPrivateProfileStringW(section, key, u"", buf, 64, fileName);
    if (!section || !key || n == 0)
        return static_cast<UINT>(defaultValue);
    size_t i = 0;
    bool negative = false;
    if (buf[i] == u'-' || buf[i] == u'+')
        negative = buf[i++] == u'-';
    uint32_t v = 0;
    for (; i < n && buf[i] >= u'0' && buf[i] <= u'9'; ++i)
        v = v * 10u + static_cast<uint32_t>(buf[i] - u'0');
    return negative ? 0u - v : v;
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    if (!buffer || !section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    IniFile file;
    int error = 0;
    std::vector<std::u16string> items;
    if (std::optional<std::string> path = ResolvePath(fileName); path && Load(*path, file, error)) {
        ForEachEntry(file, section, [&](const Line& l) {
            items.push_back(l.raw.find('=') == std::string::npos ? l.name : l.name + u"=" + l.value);
            return false;
        });
    }
    return CopyList(items, buffer, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    if (!section && !key && !value)
        return TRUE; // nothing is cached, so there is nothing to flush
    std::optional<std::string> path = ResolvePath(fileName);
    if (!section || !path || HasLineBreak(section) || (key && (HasLineBreak(key) || std::u16string_view(key).find(u'=') != std::u16string_view::npos)) ||
        (value && HasLineBreak(value))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string sectionName = Trim(section);
    std::u16string keyName = key ? Trim(key) : std::u16string();
    std::string target = *path;
    {
        // Write through to the file a link points at, so the link stays.
        char resolved[PATH_MAX];
        struct stat st{};
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(target.c_str(), resolved))
            target = resolved;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);

    std::lock_guard<std::mutex> guard(WriteMutex());
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        SetLastError(registry::Win32FromErrno(errno == ENOENT ? ENOTDIR : errno));
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        registry::FlockGuard lock(dirFd, LOCK_EX);
        IniFile file;
        int error = 0;
        if (!Load(target, file, error)) {
            SetLastError(registry::Win32FromErrno(error));
        } else {
            bool changed = Apply(file, sectionName, key ? keyName.c_str() : nullptr, value);
            if (!changed) {
                ok = TRUE;
            } else if (int e = registry::ReplaceFile(target, Serialize(file), file.identity.exists ? file.mode : 0600)) {
                SetLastError(registry::Win32FromErrno(e));
            } else {
                ok = TRUE;
            }
        }
    }
    ::close(dirFd);
    if (ok)
        SetLastError(ERROR_SUCCESS);
    return ok;
}
