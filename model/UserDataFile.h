// Small cache files named after a user id: contact pictures and cards. CUserDataFile decides the folder
// (the signed-in user's own folder or the shared cache folder), builds the file name from the id and a
// fixed suffix, moves a file that still carries the older name (the id with the service's XMPP domain
// appended) to the current name, and opens the file for reading or writing. A plain value object with
// no lock: each thread that uses one keeps its own.
#pragma once

#include "platform/threads/File.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const WCHAR* kPicFileSuffix = u"_Pic.bin";
inline constexpr const WCHAR* kCustomPicFileSuffix = u"_Pic_Custom.bin";
inline constexpr const WCHAR* kVCardFileSuffix = u"_VCard.bin";

// The data folder of `user` ("<user data>/Velmo Details/Users/<user>"), or the shared cache folder
// ("<user data>/Velmo Details/Cache") when `user` is null or empty; with a trailing '/' unless the result
// is empty. `create` makes the folder when missing (falling back to the temporary folder when it cannot).
void GetDataFolder(const WCHAR* user, std::u16string& out, bool create);

// Whether a user id can name a cache file: it must stay one file name inside the folder. Ids as the
// service forms them ("name@domain", "MOBILE:+1555@phone") pass; an id holding '/', '\' or a zero
// character, or beginning with '.', does not.
bool IsUserFileIdAllowed(std::u16string_view id);

class CUserDataFile {
public:
    // `suffix` is a constant text (one of the suffixes above); `perUser` chooses the signed-in user's
    // folder over the shared cache folder.
    CUserDataFile(const WCHAR* suffix, bool perUser) : m_perUser(perUser ? 1 : 0), m_suffix(suffix) {}

    // Resolves the folder: the signed-in user's data folder when the per-user flag is set, else the
    // shared cache folder. With `create` the folder is made when missing.
    void InitFolder(bool create);

    // folder + id + suffix. Resolves the folder first when it is still empty, and raises the last error
    // when it stays empty. An id that IsUserFileIdAllowed refuses raises E_INVALIDARG.
    std::u16string GetPath(std::u16string_view id);

    // Opens the file of `id` into `handle`, first moving a file of the older name to the current one
    // (replacing it). Reading: a missing or unreadable file leaves INVALID_HANDLE_VALUE and raises
    // nothing. Writing: makes the folder, creates or truncates the file (mode 0600 when new), and raises
    // the last error when either fails. Either way the handle `handle` held before is closed first.
    // A refused id raises E_INVALIDARG and leaves `handle` as it was.
    void Open(std::u16string_view id, HANDLE& handle, bool forReading);

    // Writes the parts one after the other as the whole new file of `id`: first into a temporary file
    // beside it, then renamed over the old one, so that a crash or a failed write never leaves a partly
    // written file under the real name. Makes the folder when missing; raises the error on failure.
    void Replace(std::u16string_view id, const std::vector<std::pair<const BYTE*, size_t>>& parts);

    // Deletes the file of `id`; a missing file is no error. True when no such file remains. A refused
    // id raises E_INVALIDARG.
    bool Delete(std::u16string_view id);

    const std::u16string& Folder() const { return m_folder; }

private:
    // Makes the folder of `path` (resolving it afresh once when that fails); raises when it cannot.
    void MakeFolder(std::u16string_view id, std::u16string& path);
    // The older name of the file of `id`, or empty when the setting gives no usable domain.
    std::u16string LegacyPath(std::u16string_view id);

    BYTE m_perUser;
    const WCHAR* m_suffix;
    std::u16string m_folder;
};
