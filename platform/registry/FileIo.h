// Small file helpers shared by the registry tree and the INI files: whole-file reads with the identity of
// what was read, atomic replacement, and advisory locks.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace registry {

// What identifies one version of a file: a replacement by rename always changes it, and so does an
// edit in place (size or times).
struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

    static FileIdentity Of(const struct stat& st);
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity StatIdentity(const std::string& path);

enum class ReadStatus { Ok, Missing, Failed };
// Reads the whole file; `identity` describes the version read. `error` receives errno on failure.
ReadStatus ReadWholeFile(const std::string& path, std::string& out, FileIdentity* identity, int* error);

// Replaces `path` with `data`: a new file in the same folder (mode `mode`, synced to disk) renamed over
// it. Returns 0 or the errno of the step that failed; the old file is untouched on failure.
int ReplaceFile(const std::string& path, std::string_view data, mode_t mode);

// Holds flock() on a descriptor for its lifetime (retrying on EINTR); does nothing for -1.
class FlockGuard {
public:
    FlockGuard(int fd, int operation);
    ~FlockGuard();
    FlockGuard(const FlockGuard&) = delete;
    FlockGuard& operator=(const FlockGuard&) = delete;
    bool Locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

DWORD Win32FromErrno(int error);
std::u16string ErrnoText(int error);

} // namespace registry
