// Base of the referral cookie client: reads the web player's local shared objects (".sol" files), the
// small files in which the service's web pages leave values on the user's computer.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class CCookieMgr {
public:
    // At most this many bytes of a shared-object file are read.
    static constexpr DWORD kMaxSharedObjectBytes = 1024;

    CCookieMgr() = default;
    CCookieMgr(const CCookieMgr&) = delete;
    CCookieMgr& operator=(const CCookieMgr&) = delete;

    // Finds and reads the newest cookie file and hands its text to Parse.
    virtual void Load() = 0;
    // Takes the values out of a cookie text.
    virtual void Parse(const std::u16string& text) = 0;
    virtual ~CCookieMgr() = default;

    // Last-write time (FILETIME) of the newest cookie file seen; 0 before one was found.
    ULONGLONG GetLastWriteTime() const { return m_ftLastWrite; }

    // The first printable text value of the shared object in the file at `path`: empty when the file
    // cannot be read or its header's size does not match the file's size.
    static std::u16string ReadSharedObject(const std::u16string& path);
    // The same over the first bytes of a file of `fileSize` bytes. Every length of the file is checked
    // against the bytes given: a header that lies gives the empty text.
    static std::u16string ReadSharedObjectBytes(const BYTE* data, size_t size, ULONGLONG fileSize);

protected:
    ULONGLONG m_ftLastWrite = 0;
};
