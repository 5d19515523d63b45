// Files behind kernel-object handles: CreateFileW and the calls that read, write and position them.
//
// The handle holds a file descriptor (close-on-exec) and is closed with CloseHandle; duplicates share
// the file position. Files this layer creates get mode 0600: what the program keeps in its folders is
// the user's own (passwords, histories, statistics), as the per-user profile folders keep it on the
// original platform. Share modes are accepted and not enforced.
#pragma once

#include "platform/threads/CompletionPort.h"
#include "platform/threads/Handle.h"

struct SECURITY_ATTRIBUTES;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_APPEND_DATA = 0x00000004;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
// Open a symbolic link itself rather than what it points to: here, refuse a name that is a symbolic link
// (ERROR_CANT_ACCESS_FILE), so a file the program creates cannot be redirected elsewhere.
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
inline constexpr DWORD ERROR_CANT_ACCESS_FILE = 1920;

// Opens or creates `path` (UTF-16, '/' separators) with GENERIC_READ and/or GENERIC_WRITE (or
// FILE_APPEND_DATA) and one of the five dispositions. CREATE_ALWAYS and OPEN_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS as the last error. INVALID_HANDLE_VALUE with the last error set on
// failure. Of the flags only FILE_FLAG_OPEN_REPARSE_POINT is read. `security` and `templateFile` are
// ignored.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, const SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Renames `from` to `to`. Without MOVEFILE_REPLACE_EXISTING an existing `to` fails with
// ERROR_ALREADY_EXISTS; with it the file is replaced in one step. With MOVEFILE_COPY_ALLOWED a move to
// another file system copies the contents (the new file gets mode 0600) and then deletes `from`.
// A missing `from` fails with ERROR_FILE_NOT_FOUND.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// Copies the contents of `from` to `to` (a new file gets mode 0600). With `failIfExists` an existing `to`
// fails with ERROR_ALREADY_EXISTS; without it the file is overwritten. A missing `from` fails with
// ERROR_FILE_NOT_FOUND; a copy that fails part-way leaves no partial `to`.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
// Deletes a file (not a folder: ERROR_ACCESS_DENIED). A missing file fails with ERROR_FILE_NOT_FOUND.
BOOL DeleteFileW(LPCWSTR path);
// A file name in the folder `path` (with or without a trailing '/'): the first three characters of
// `prefix`, four hexadecimal digits and ".TMP", written to `name` (room for MAX_PATH characters). With
// `unique` 0 the name is chosen among the free ones and the file is created empty (mode 0600, never
// over an existing file or link) so that nobody else takes it; the number is returned. With another
// `unique` that number is used and nothing is created. 0 with the last error set on failure
// (ERROR_DIRECTORY for a folder that is not there, ERROR_FILE_EXISTS when every number is taken,
// ERROR_FILENAME_EXCED_RANGE when the name does not fit).
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name);

// Reads or writes at the file position, or with `ov` at its Offset/OffsetHigh (synchronously, the
// count also in ov->InternalHigh). A read returns fewer bytes only at the end of the file.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov);
BOOL WriteFile(HANDLE file, const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* ov);
// Moves the file position; `newPosition` may be null. A position before the start fails with
// ERROR_NEGATIVE_SEEK.
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LONGLONG* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Device control has no meaning for the files here: always ERROR_NOT_SUPPORTED.
BOOL DeviceIoControl(HANDLE file, DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                     DWORD* returned, OVERLAPPED* ov);

namespace win {
// A read-only view of the whole file behind `file` (null with the last error set on failure; a file
// of 0 bytes gives a null view and success, the size 0). `size` receives the mapped length.
const void* MapFileReadOnly(HANDLE file, uint64_t* size);
// Releases a view made by MapFileReadOnly or MapFileView (with the length it was made with).
void UnmapFileView(const void* view, uint64_t size);
// What a view's offset must be a multiple of: the page size.
DWORD MapViewGranularity();
// A view of `length` bytes of the file behind `file` from `offset`, a multiple of MapViewGranularity.
// Writable views need a file opened with GENERIC_WRITE; what is written through one reaches the file,
// shared with every other view and reader of it. The range must lie inside the file as it is now (size
// it first with SetFilePointerEx and SetEndOfFile to write a new file through views). Null with the last
// error set on failure: ERROR_INVALID_PARAMETER for a length of 0, ERROR_MAPPED_ALIGNMENT for an offset
// off the granularity, ERROR_ACCESS_DENIED for a range past the end of the file or a writable view of a
// file opened for reading only.
void* MapFileView(HANDLE file, uint64_t offset, size_t length, bool writable);
// The Win32 error code for an errno value.
DWORD Win32ErrorFromErrno(int error);
// The descriptor behind a file handle, or -1.
int FileDescriptor(HANDLE file);
} // namespace win
