// The COM stream interfaces: a sequential byte stream and the seekable stream built on it, with the
// seek origins and the status record their users expect.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHr(0x80030001);

enum STREAM_SEEK : DWORD {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

enum STATFLAG : DWORD {
    STATFLAG_DEFAULT = 0,
    STATFLAG_NONAME = 1,
};

// What Stat reports: the storage type, the size and, unless STATFLAG_NONAME was given, a name.
struct STATSTG {
    std::u16string name;
    DWORD type = 0;
    ULONGLONG cbSize = 0;
};

struct ISequentialStream : IUnknown {
    static constexpr IID kIID = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    static constexpr IID kIID = MakeGuid("0000000C-0000-0000-C000-000000000046");
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) = 0;
    virtual HRESULT SetSize(ULONGLONG size) = 0;
    virtual HRESULT CopyTo(IStream* target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULONGLONG offset, ULONGLONG count, DWORD type) = 0;
    virtual HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG count, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* record, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** out) = 0;

protected:
    ~IStream() = default;
};
