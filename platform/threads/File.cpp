#include "platform/threads/File.h"

#include "platform/win/Format.h"
#include "platform/win/Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

class FileObject final : public KernelObject {
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override { ::close(fd); }
    const int fd;
};

std::shared_ptr<FileObject> FindFile(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE || !h)
        return nullptr;
    return LookupHandleAs<FileObject>(h);
}

BOOL FailErrno()
{
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
}

BOOL FailWith(int error)
{
    SetLastError(Win32ErrorFromErrno(error));
    return FALSE;
}

// Copies the contents of one file into another (a new file of mode 0600, or an existing one truncated
// when `replace` is set). 0 or the errno of the step that failed; a partly written new file is removed.
int CopyFileContents(const std::string& from, const std::string& to, bool replace)
{
    int in;
    do
        in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    while (in < 0 && errno == EINTR);
    if (in < 0)
        return errno;
    int out;
    do
        out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (replace ? 0 : O_EXCL), 0600);
    while (out < 0 && errno == EINTR);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && !error;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
        if (error)
            break;
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (error)
        ::unlink(to.c_str());
    return error;
}

} // namespace

DWORD Win32ErrorFromErrno(int error)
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
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ESPIPE:
        return ERROR_INVALID_FUNCTION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int FileDescriptor(HANDLE file)
{
    auto f = FindFile(file);
    return f ? f->fd : -1;
}

} // namespace win

using win::FailErrno;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, const SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = access & GENERIC_READ;
    const bool write = access & GENERIC_WRITE;
    const bool append = !write && (access & FILE_APPEND_DATA);
    int flags = O_CLOEXEC;
    flags |= (read && (write || append)) ? O_RDWR : (write || append) ? O_WRONLY : O_RDONLY;
    if (append)
        flags |= O_APPEND;
    if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)
        flags |= O_NOFOLLOW;
    bool reportExisting = false;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        reportExisting = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        reportExisting = true;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string native = win::Utf16ToUtf8(path);
    bool existed = false;
    int fd = -1;
    if (reportExisting) {
        // Tell a new file from an existing one as the original call does, without a race: first try to
        // create it exclusively.
        do
            fd = ::open(native.c_str(), (flags | O_EXCL) & ~O_TRUNC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            do
                fd = ::open(native.c_str(), flags & ~O_CREAT, 0600);
            while (fd < 0 && errno == EINTR);
        }
    } else {
        do
            fd = ::open(native.c_str(), flags, 0600);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        if (errno == ELOOP && (flags & O_NOFOLLOW)) {
            SetLastError(ERROR_CANT_ACCESS_FILE);
            return INVALID_HANDLE_VALUE;
        }
        FailErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win::InsertHandle(std::make_shared<win::FileObject>(fd));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (!from || !*from || !to || !*to) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string source = win::Utf16ToUtf8(from);
    const std::string target = win::Utf16ToUtf8(to);
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    int r = replace ? ::rename(source.c_str(), target.c_str())
                    : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (r == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (errno == EEXIST && !replace) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED))
        return FailErrno();
    if (int e = win::CopyFileContents(source, target, replace)) {
        if (e == EEXIST) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        return win::FailWith(e);
    }
    if (::unlink(source.c_str()) != 0)
        return FailErrno();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    if (!from || !*from || !to || !*to) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (int e = win::CopyFileContents(win::Utf16ToUtf8(from), win::Utf16ToUtf8(to), !failIfExists))
        return e == EEXIST ? (SetLastError(ERROR_ALREADY_EXISTS), FALSE) : win::FailWith(e);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::unlink(win::Utf16ToUtf8(path).c_str()) != 0)
        return FailErrno();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name)
{
    constexpr size_t kMaxPath = 260;
    if (!path || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string folder(path);
    if (folder.empty() || folder.back() != u'/')
        folder += u'/';
    std::u16string stem = folder;
    for (int i = 0; prefix && i < 3 && prefix[i]; ++i)
        stem += prefix[i];
    auto nameOf = [&](UINT n) { return stem + win::FormatW(u"%X.TMP", n & 0xFFFFu); };
    if (stem.size() + 8 + 1 > kMaxPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    auto give = [&](UINT n) {
        const std::u16string text = nameOf(n);
        text.copy(name, text.size());
        name[text.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return n;
    };
    if (unique)
        return give(unique & 0xFFFFu);
    // Start at a number nobody can guess, and take the first free one after it.
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const UINT start = static_cast<UINT>(ts.tv_nsec ^ ::getpid() ^ ts.tv_sec);
    for (UINT i = 0; i < 0xFFFFu; ++i) {
        const UINT n = ((start + i) % 0xFFFFu) + 1; // 1..0xFFFF: 0 means failure
        const std::string native = win::Utf16ToUtf8(nameOf(n));
        int fd;
        do
            fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            return give(n);
        }
        if (errno == ENOENT || errno == ENOTDIR) { // no such folder
            SetLastError(ERROR_DIRECTORY);
            return 0;
        }
        if (errno != EEXIST) {
            FailErrno();
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov)
{
    if (read)
        *read = 0;
    auto f = win::FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (toRead && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t offset = ov ? static_cast<off_t>((uint64_t(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    DWORD done = 0;
    while (done < toRead) {
        char* p = static_cast<char*>(buffer) + done;
        ssize_t n = ov ? ::pread(f->fd, p, toRead - done, offset + done) : ::read(f->fd, p, toRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno();
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (read)
        *read = done;
    if (ov)
        ov->InternalHigh = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* ov)
{
    if (written)
        *written = 0;
    auto f = win::FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (toWrite && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t offset = ov ? static_cast<off_t>((uint64_t(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    DWORD done = 0;
    while (done < toWrite) {
        const char* p = static_cast<const char*>(data) + done;
        ssize_t n = ov ? ::pwrite(f->fd, p, toWrite - done, offset + done) : ::write(f->fd, p, toWrite - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            return FailErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (written)
        *written = done;
    if (ov)
        ov->InternalHigh = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method)
{
    auto f = win::FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, static_cast<off_t>(distance), whence);
    if (pos < 0) {
        if (errno == EINVAL)
            SetLastError(ERROR_NEGATIVE_SEEK);
        else
            FailErrno();
        return FALSE;
    }
    if (newPosition)
        *newPosition = pos;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG* size)
{
    auto f = win::FindFile(file);
    if (!f || !size) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct stat st {};
    if (::fstat(f->fd, &st) != 0)
        return FailErrno();
    *size = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    auto f = win::FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0)
        return FailErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    auto f = win::FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (::fsync(f->fd) != 0)
        return FailErrno();
    return TRUE;
}

BOOL DeviceIoControl(HANDLE file, DWORD, const void*, DWORD, void*, DWORD, DWORD* returned, OVERLAPPED*)
{
    if (returned)
        *returned = 0;
    SetLastError(win::FindFile(file) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return FALSE;
}

namespace win {

namespace {

// The open file and its size, or null with the last error set.
std::shared_ptr<FileObject> FileAndSize(HANDLE file, uint64_t& size)
{
    size = 0;
    auto f = FindFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) {
        FailErrno();
        return nullptr;
    }
    size = static_cast<uint64_t>(st.st_size);
    return f;
}

} // namespace

const void* MapFileReadOnly(HANDLE file, uint64_t* size)
{
    *size = 0;
    uint64_t fileSize = 0;
    if (!FileAndSize(file, fileSize))
        return nullptr;
    if (fileSize == 0) {
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    const void* view = MapFileView(file, 0, static_cast<size_t>(fileSize), false);
    if (view)
        *size = fileSize;
    return view;
}

void UnmapFileView(const void* view, uint64_t size)
{
    if (view && size)
        ::munmap(const_cast<void*>(view), static_cast<size_t>(size));
}

DWORD MapViewGranularity()
{
    static const DWORD granularity = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    return granularity;
}

void* MapFileView(HANDLE file, uint64_t offset, size_t length, bool writable)
{
    uint64_t fileSize = 0;
    const auto f = FileAndSize(file, fileSize);
    if (!f)
        return nullptr;
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (offset % MapViewGranularity() != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // A page of the view past the end of the file would fault when touched, so the range is checked
    // against the file's size here rather than left to the first access.
    if (offset > fileSize || length > fileSize - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = ::mmap(nullptr, length, prot, MAP_SHARED, f->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        FailErrno();
        return nullptr;
    }
    return view;
}

} // namespace win
