#include "platform/registry/FileIo.h"

#include "platform/registry/Registry.h"
#include "platform/win/Text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace registry {

FileIdentity FileIdentity::Of(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
    id.ctimeSec = st.st_ctim.tv_sec;
    id.ctimeNsec = st.st_ctim.tv_nsec;
    return id;
}

FileIdentity StatIdentity(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return FileIdentity::Of(st);
}

ReadStatus ReadWholeFile(const std::string& path, std::string& out, FileIdentity* identity, int* error)
{
    out.clear();
    if (identity)
        *identity = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        if (error)
            *error = e ? e : EINVAL;
        return ReadStatus::Failed;
    }
    if (identity)
        *identity = FileIdentity::Of(st);
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            if (error)
                *error = e;
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

int ReplaceFile(const std::string& path, std::string_view data, mode_t mode)
{
    static std::atomic<unsigned> counter{0};
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int e = 0;
    if (::fchmod(fd, mode) != 0)
        e = errno;
    size_t done = 0;
    while (!e && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno != EINTR)
                e = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    if (!e && ::fsync(fd) != 0)
        e = errno;
    if (::close(fd) != 0 && !e)
        e = errno;
    if (!e && ::rename(temp.c_str(), path.c_str()) != 0)
        e = errno;
    if (e)
        ::unlink(temp.c_str());
    return e;
}

FlockGuard::FlockGuard(int fd, int operation) : m_fd(fd)
{
    if (fd < 0)
        return;
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return;
    }
    m_locked = true;
}

FlockGuard::~FlockGuard()
{
    if (m_locked)
        ::flock(m_fd, LOCK_UN);
}

DWORD Win32FromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_WRITE_FAULT;
    }
}

std::u16string ErrnoText(int error)
{
    char buf[256];
    // The GNU form returns the text, which may or may not be `buf`.
    const char* text = ::strerror_r(error, buf, sizeof buf);
    return win::Utf8ToUtf16(text ? text : "unknown error");
}

} // namespace registry
