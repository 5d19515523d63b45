#include "platform/ipc/Instance.h"

#include "platform/win/Text.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::ipc {

namespace {

std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool Fail(int* error, int value)
{
    if (error)
        *error = value;
    return false;
}

} // namespace

bool SecureFolder(const std::string& path, int* error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(error, errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Fail(error, errno);
    if (S_ISLNK(st.st_mode))
        return Fail(error, ELOOP);
    if (!S_ISDIR(st.st_mode))
        return Fail(error, ENOTDIR);
    if (st.st_uid != ::geteuid())
        return Fail(error, EPERM);
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return Fail(error, errno);
    return true;
}

std::string InstanceFolder(int* error)
{
    std::string path;
    const std::string runtime = FromEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        path = runtime + "/velmo";
    } else {
        std::string temp = FromEnv("TMPDIR");
        if (temp.empty())
            temp = "/tmp";
        path = temp + "/velmo-" + std::to_string(::geteuid());
    }
    if (!SecureFolder(path, error))
        return {};
    return path;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::Acquire(const std::string& folder, std::u16string_view name, int* error)
{
    Release();
    const std::string path = folder + "/" + win::Utf16ToUtf8(name) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Fail(error, errno);
        return Result::Failed;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return Result::HeldElsewhere;
        Fail(error, why);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace win::ipc
