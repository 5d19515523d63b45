// The desktop's file associations (the XDG MIME database through xdg-mime) and the kinds of volume
// a folder lies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

// The Exec line of the desktop entry that opens `file` by default (`xdg-mime query filetype`, then
// `query default`, then the entry found below the XDG data folders). False when there is none.
bool GetDefaultOpenExec(const std::u16string& file, std::u16string& exec);

// The file-system type of the mount that holds `path` in the mount table `mounts` (the text of
// /proc/self/mounts); the longest mount point that is a prefix of the path wins. Empty when none does.
std::string MountTypeOf(std::string_view path, std::string_view mounts);

// True when the folder lies on a network file system (nfs, cifs, smb3, sshfs, any fuse.* type) or an
// optical disc (iso9660, udf), as the running system's mount table says.
bool IsNetworkOrOpticalFolder(const std::u16string& path);
bool IsNetworkOrOpticalType(std::string_view type);

// ---- URL scheme handlers ----------------------------------------------------------------------

// A program path as one quoted argument of a desktop entry's Exec line: the quoting rule ("\"", "`",
// "$" and "\\" escaped), then the string-value escaping of "\\", with "%" doubled. Empty for a path
// that holds a control character, which no Exec line can carry.
std::string DesktopExecArgument(std::string_view path);

// The desktop entry (hidden from menus) that opens URLs of `schemes` with `programPath`. It carries
// kProgramEntryMarker, by which the program knows the entries it may rewrite.
std::string UrlHandlerDesktopEntry(std::string_view name, std::string_view programPath,
                                   const std::vector<std::string>& schemes);
inline constexpr char kProgramEntryMarker[] = "X-Velmo-Written=true";

// One launcher action of a desktop entry: its group id (letters, digits and "-"), the name a
// launcher shows, and the arguments the program is started with.
struct DesktopAction {
    std::string id;
    std::string name;
    std::vector<std::string> arguments;
};

// The entry `entry` with its launcher actions replaced by `actions` (none: the entry has none), each
// running `programPath` with its arguments. Empty when an id, a name or an argument cannot be
// written into an entry.
std::string WithDesktopActions(std::string_view entry, std::string_view programPath,
                               const std::vector<DesktopAction>& actions);

// The entry with kProgramEntryMarker after the last line of its main group, which makes it a copy the
// program may rewrite and remove. Empty for a text without a main group.
std::string WithProgramMarker(std::string_view entry);

// Replaces the launcher actions of the user's entry `entryId`, through a new file renamed over it.
// Without a user's entry the installed one (below $XDG_DATA_DIRS) is copied into the user's folder
// with the marker and the actions. False when there is neither, when the user's entry is not this
// program's (no marker) or when it could not be written; the entries are unchanged then.
bool SetDesktopEntryActions(const std::string& entryId, std::string_view programPath,
                            const std::vector<DesktopAction>& actions);

// Writes the entry `entryId` ("velmo.desktop") in the user's applications folder and makes it the
// default handler of each scheme (xdg-mime default). False when the entry could not be written or
// xdg-mime failed, and when the user's folder holds an entry of that name without the marker: the
// user's own, which stays as it is, with the handlers it has.
bool RegisterUrlSchemeHandler(const std::string& entryId, std::string_view name, std::string_view programPath,
                              const std::vector<std::string>& schemes);

// Removes the entry and its default-handler lines of the schemes from the user's mimeapps.list,
// ignoring what is not there. A user's own entry of that name (no marker) and the handler lines stay.
void UnregisterUrlSchemeHandler(const std::string& entryId, const std::vector<std::string>& schemes);

} // namespace win
