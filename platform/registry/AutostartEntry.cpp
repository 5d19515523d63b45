#include "platform/registry/AutostartEntry.h"

#include "platform/registry/FileIo.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/ShellFolders.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

namespace {

bool IsWritableFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The characters that make an Exec argument need quotes in a desktop entry's Exec line.
bool NeedsQuotes(std::string_view arg)
{
    if (arg.empty())
        return true;
    for (char c : arg)
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
            return true;
    return false;
}

// One argument of the Exec line: plain when it can stand so ('%' doubled), else quoted. Empty for
// a text no Exec line can carry.
std::string ExecArgument(std::string_view arg)
{
    if (NeedsQuotes(arg))
        return win::DesktopExecArgument(arg);
    std::string out;
    for (char c : arg) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

CAutostartEntry::CAutostartEntry(std::string fileName) : m_fileName(std::move(fileName)) {}

bool CAutostartEntry::Open()
{
    const std::string config = win::ToNativePath(win::GetUserConfigFolder());
    m_bOpen = IsWritableFolder(config);
    m_folder = m_bOpen ? config + "/autostart" : std::string();
    m_path = m_bOpen ? m_folder + "/" + m_fileName : std::string();
    return m_bOpen;
}

bool CAutostartEntry::IsSet() const
{
    if (!m_bOpen)
        return false;
    std::string text;
    if (ReadWholeFile(m_path, text, nullptr, nullptr) != ReadStatus::Ok)
        return false;
    return !ExecOf(text).empty();
}

bool CAutostartEntry::Write(std::string_view name, std::string_view program, const std::vector<std::string>& args) const
{
    if (!m_bOpen)
        return false;
    const std::string text = EntryText(name, program, args);
    if (text.empty())
        return false;
    if (::mkdir(m_folder.c_str(), 0700) != 0 && !(errno == EEXIST && IsWritableFolder(m_folder)))
        return false;
    return ReplaceFile(m_path, text, 0644) == 0;
}

bool CAutostartEntry::Remove() const
{
    if (!m_bOpen)
        return false;
    return ::unlink(m_path.c_str()) == 0 || errno == ENOENT;
}

std::string CAutostartEntry::ExecOf(std::string_view text)
{
    bool inEntry = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (inEntry && eq != std::string_view::npos && Trimmed(line.substr(0, eq)) == "Exec")
            return std::string(Trimmed(line.substr(eq + 1)));
    }
    return {};
}

std::string CAutostartEntry::EntryText(std::string_view name, std::string_view program,
                                       const std::vector<std::string>& args)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
    std::string exec = win::DesktopExecArgument(program);
    if (exec.empty())
        return {};
    for (const std::string& arg : args) {
        const std::string one = ExecArgument(arg);
        if (one.empty())
            return {};
        exec += ' ' + one;
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text.append(name);
    text += "\nExec=" + exec + "\n";
    return text;
}

} // namespace registry
