// The desktop's file associations (the XDG MIME database through xdg-mime) and the kinds of volume
// a folder lies on.
#pragma once

#include <string>
#include <string_view>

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

} // namespace win
