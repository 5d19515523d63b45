#include "platform/win/ShellAssoc.h"

#include "platform/win/ShellFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace win {

namespace {

// Runs a program (found on PATH) with its arguments, no shell; its standard output into `out`. True
// when it exited with 0.
bool RunForOutput(const std::vector<std::string>& args, std::string& out)
{
    out.clear();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The Exec value of the [Desktop Entry] group of a desktop file.
bool ReadExec(const std::string& file, std::string& exec)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inEntry = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (inEntry && line.rfind("Exec=", 0) == 0) {
            exec = line.substr(5);
            return !exec.empty();
        }
    }
    return false;
}

// Where desktop entries live: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), each with "applications". An id "a-b.desktop" may also be the file
// "a/b.desktop".
bool FindDesktopExec(const std::string& id, std::string& exec)
{
    if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos)
        return false;
    std::vector<std::string> roots{ToNativePath(GetUserDataFolder())};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir[0] == '/')
            roots.push_back(dir);
    for (const std::string& root : roots) {
        if (root.empty())
            continue;
        if (ReadExec(root + "/applications/" + id, exec))
            return true;
        std::string nested = id;
        for (size_t dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
            std::string candidate = nested;
            candidate[dash] = '/';
            if (ReadExec(root + "/applications/" + candidate, exec))
                return true;
        }
    }
    return false;
}

} // namespace

bool GetDefaultOpenExec(const std::u16string& file, std::u16string& exec)
{
    exec.clear();
    std::string out;
    if (!RunForOutput({"xdg-mime", "query", "filetype", ToNativePath(file)}, out))
        return false;
    const std::string mime = FirstLine(out);
    if (mime.empty() || !RunForOutput({"xdg-mime", "query", "default", mime}, out))
        return false;
    std::string native;
    if (!FindDesktopExec(FirstLine(out), native))
        return false;
    exec = FromNativePath(native);
    return true;
}

std::string MountTypeOf(std::string_view path, std::string_view mounts)
{
    std::string best;
    size_t bestLength = 0;
    bool found = false;
    size_t pos = 0;
    while (pos < mounts.size()) {
        size_t end = mounts.find('\n', pos);
        if (end == std::string_view::npos)
            end = mounts.size();
        std::istringstream fields(std::string(mounts.substr(pos, end - pos)));
        pos = end + 1;
        std::string device, point, type;
        if (!(fields >> device >> point >> type))
            continue;
        // Blanks in a mount point are written as \040.
        for (size_t i; (i = point.find("\\040")) != std::string::npos;)
            point.replace(i, 4, " ");
        const bool prefix = point == "/" || path == point ||
                            (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                             path[point.size()] == '/');
        if (prefix && (!found || point.size() >= bestLength)) {
            best = type;
            bestLength = point.size();
            found = true;
        }
    }
    return best;
}

bool IsNetworkOrOpticalType(std::string_view type)
{
    static constexpr std::string_view kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "iso9660", "udf"};
    for (std::string_view t : kTypes)
        if (type == t)
            return true;
    return type.rfind("fuse.", 0) == 0;
}

bool IsNetworkOrOpticalFolder(const std::u16string& path)
{
    char resolved[PATH_MAX];
    const std::string native = ToNativePath(path);
    const std::string real = ::realpath(native.c_str(), resolved) ? std::string(resolved) : native;
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    return IsNetworkOrOpticalType(MountTypeOf(real, text.str()));
}

} // namespace win

namespace win {

std::string DesktopExecArgument(std::string_view path)
{
    std::string out = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
        switch (c) {
        case '"':
        case '`':
        case '$':
            out += "\\\\"; // the quoting rule's backslash, itself escaped as a string value
            out += c;
            break;
        case '\\':
            out += "\\\\\\\\";
            break;
        case '%':
            out += "%%";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string UrlHandlerDesktopEntry(std::string_view name, std::string_view programPath,
                                   const std::vector<std::string>& schemes)
{
    std::string mime;
    for (const std::string& scheme : schemes)
        mime += "x-scheme-handler/" + scheme + ";";
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry.append(name);
    entry += "\nExec=" + DesktopExecArgument(programPath) + " %u\nMimeType=" + mime + "\nNoDisplay=true\n";
    entry += kProgramEntryMarker;
    entry += "\n";
    return entry;
}

namespace {

// A name as a string value of an entry: backslash and the control characters a line can carry
// escaped; empty for one that holds another control character.
std::string EntryStringValue(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                return {};
            out += c;
        }
    }
    return out;
}

bool IsActionId(std::string_view id)
{
    if (id.empty())
        return false;
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Whether the entry's main group carries the program's marker.
bool WrittenByProgram(std::string_view entry)
{
    std::istringstream lines{std::string(entry)};
    bool main = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[')
            main = line == "[Desktop Entry]";
        else if (main && line == kProgramEntryMarker)
            return true;
    }
    return false;
}

} // namespace

std::string WithDesktopActions(std::string_view entry, std::string_view programPath,
                               const std::vector<DesktopAction>& actions)
{
    const std::string program = DesktopExecArgument(programPath);
    if (program.empty())
        return {};
    std::string list, groups;
    for (const DesktopAction& action : actions) {
        const std::string name = EntryStringValue(action.name);
        if (!IsActionId(action.id) || name.empty())
            return {};
        std::string exec = program;
        for (const std::string& argument : action.arguments) {
            const std::string quoted = DesktopExecArgument(argument);
            if (quoted.empty())
                return {};
            exec += " " + quoted;
        }
        list += action.id + ";";
        groups += "\n[Desktop Action " + action.id + "]\nName=" + name + "\nExec=" + exec + "\n";
    }
    // The main group keeps its lines but the old action list; other groups than actions stay.
    std::string kept;
    std::istringstream lines{std::string(entry)};
    bool skipping = false, main = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') {
            main = line == "[Desktop Entry]";
            skipping = line.rfind("[Desktop Action ", 0) == 0;
        }
        if (skipping || (main && line.rfind("Actions=", 0) == 0))
            continue;
        kept += line + "\n";
        if (main && line == "[Desktop Entry]" && !list.empty())
            kept += "Actions=" + list + "\n";
    }
    while (kept.size() >= 2 && kept.back() == '\n' && kept[kept.size() - 2] == '\n')
        kept.pop_back();
    return kept + groups;
}

std::string WithProgramMarker(std::string_view entry)
{
    std::vector<std::string> lines;
    std::istringstream in{std::string(entry)};
    bool main = false;
    size_t after = std::string::npos;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            main = line == "[Desktop Entry]";
        lines.push_back(line);
        if (main && !line.empty())
            after = lines.size();
    }
    if (after == std::string::npos)
        return {};
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), kProgramEntryMarker);
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

namespace {

std::string ApplicationsFolder()
{
    const std::string data = ToNativePath(GetUserDataFolder());
    return data.empty() ? std::string() : data + "/applications";
}

// The folder and those above it, where they are missing.
void MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos)
            break;
    }
}

// The largest entry read: a desktop entry is a few lines.
constexpr std::streamsize kEntryMaxBytes = 1 << 20;

// The text of the file; false when it is not there, cannot be read or is larger than any entry.
bool ReadEntryFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string buffer(static_cast<size_t>(kEntryMaxBytes) + 1, '\0');
    in.read(buffer.data(), kEntryMaxBytes + 1);
    const std::streamsize n = in.gcount();
    if (in.bad() || n > kEntryMaxBytes)
        return false;
    buffer.resize(static_cast<size_t>(n));
    text = std::move(buffer);
    return true;
}

// What the user's folder holds as the entry: nothing, the program's own copy, or the user's own.
enum class UserEntry { None, Program, Users };
UserEntry UserEntryKind(const std::string& path, std::string* text = nullptr)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return UserEntry::None;
    std::string read;
    if (!ReadEntryFile(path, read) || !WrittenByProgram(read))
        return UserEntry::Users;
    if (text)
        *text = std::move(read);
    return UserEntry::Program;
}

// The entry `entryId` an installation put below the system's data folders ($XDG_DATA_DIRS, default
// /usr/local/share:/usr/share), the first found.
bool ReadInstalledEntry(const std::string& entryId, std::string& text)
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir[0] == '/' && ReadEntryFile(dir + "/applications/" + entryId, text))
            return true;
    return false;
}

bool WriteFileReplacing(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush())
            return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool RegisterUrlSchemeHandler(const std::string& entryId, std::string_view name, std::string_view programPath,
                              const std::vector<std::string>& schemes)
{
    const std::string folder = ApplicationsFolder();
    if (folder.empty() || DesktopExecArgument(programPath).empty())
        return false;
    MakeFolders(folder);
    // A user's own entry of this name is theirs, and so is the handler choice it makes.
    const std::string path = folder + "/" + entryId;
    if (UserEntryKind(path) == UserEntry::Users ||
        !WriteFileReplacing(path, UrlHandlerDesktopEntry(name, programPath, schemes)))
        return false;
    std::vector<std::string> args{"xdg-mime", "default", entryId};
    for (const std::string& scheme : schemes)
        args.push_back("x-scheme-handler/" + scheme);
    std::string out;
    return RunForOutput(args, out);
}

bool SetDesktopEntryActions(const std::string& entryId, std::string_view programPath,
                            const std::vector<DesktopAction>& actions)
{
    const std::string folder = ApplicationsFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + entryId;
    std::string text;
    switch (UserEntryKind(path, &text)) {
    case UserEntry::Users:
        return false;
    case UserEntry::Program:
        break;
    case UserEntry::None:
        // The installed entry gets a copy of the program's own in the user's folder, which the
        // desktop shows in its place.
        if (!ReadInstalledEntry(entryId, text) || (text = WithProgramMarker(text)).empty())
            return false;
        MakeFolders(folder);
        break;
    }
    const std::string entry = WithDesktopActions(text, programPath, actions);
    return !entry.empty() && WriteFileReplacing(path, entry);
}

void UnregisterUrlSchemeHandler(const std::string& entryId, const std::vector<std::string>& schemes)
{
    const std::string folder = ApplicationsFolder();
    if (!folder.empty()) {
        const std::string path = folder + "/" + entryId;
        switch (UserEntryKind(path)) {
        case UserEntry::Users:
            return; // the user's own entry and handler choice stay
        case UserEntry::Program:
            ::unlink(path.c_str());
            break;
        case UserEntry::None:
            break;
        }
    }
    const std::string config = ToNativePath(GetUserConfigFolder());
    if (config.empty())
        return;
    const std::string list = config + "/mimeapps.list";
    std::ifstream in(list);
    if (!in)
        return;
    // Drops the entry from the handler lists of the schemes; a line left without handlers goes.
    std::string text, line;
    bool changed = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        bool ours = false;
        if (eq != std::string::npos)
            for (const std::string& scheme : schemes)
                ours = ours || line.compare(0, eq, "x-scheme-handler/" + scheme) == 0;
        if (ours) {
            std::string kept;
            std::stringstream items(line.substr(eq + 1));
            for (std::string item; std::getline(items, item, ';');)
                if (!item.empty() && item != entryId)
                    kept += item + ";";
            changed = true;
            if (kept.empty())
                continue;
            line = line.substr(0, eq + 1) + kept;
        }
        text += line + "\n";
    }
    in.close();
    if (changed)
        WriteFileReplacing(list, text);
}

} // namespace win
