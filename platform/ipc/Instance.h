// The single running instance of the program per user: a lock file held with flock() in a private
// folder, the same folder that holds the sockets of the program's message windows.
#pragma once

#include <string>
#include <string_view>

namespace win::ipc {

// The program's private folder: "velmo" in $XDG_RUNTIME_DIR, else "velmo-<uid>" in $TMPDIR (or
// /tmp). Made with mode 0700 when missing; refused (empty result, `error` an errno value) when it is
// not a directory, is a symbolic link or belongs to another user, since another user could then
// take the lock or answer our messages.
std::string InstanceFolder(int* error = nullptr);

// Checks (and makes) a private folder as InstanceFolder does, at a given path.
bool SecureFolder(const std::string& path, int* error = nullptr);

// The lock of one instance name, "<name>.lock" in the folder.
class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. HeldElsewhere: another process (or another InstanceLock
    // object) holds it; Failed: the folder or file could not be used (`error` holds the errno).
    Result Acquire(const std::string& folder, std::u16string_view name, int* error = nullptr);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace win::ipc
