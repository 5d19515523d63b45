// Base types of the Windows programming model with their real widths on 64-bit Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using USHORT = uint16_t;
using LONG = int32_t;
using INT = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD64 = uint64_t;
using WCHAR = char16_t;
using CHAR = char;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// ---- HRESULT ---------------------------------------------------------------------------------
inline constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHr(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHr(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Win32 error code -> HRESULT (FACILITY_WIN32); 0 stays S_OK, an HRESULT passes unchanged.
inline constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code)
{
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// ---- Win32 error codes used by the system -----------------------------------------------------
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// Wait results and timeouts.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Per-thread last error, as the platform keeps it.
DWORD GetLastError();
void SetLastError(DWORD code);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// ---- GUID -----------------------------------------------------------------------------------
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;

namespace win::detail {
constexpr int HexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
template <class Ch>
constexpr bool ParseGuidText(const Ch* s, size_t n, GUID& g)
{
    // Accepts "8-4-4-4-12" with or without surrounding braces.
    if (n == 38) {
        if (s[0] != '{' || s[37] != '}')
            return false;
        ++s;
        n = 36;
    }
    if (n != 36)
        return false;
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    auto hex = [&](size_t pos, size_t count, uint64_t& out) {
        out = 0;
        for (size_t i = 0; i < count; ++i) {
            auto c = s[pos + i];
            if (c > 0x7F)
                return false;
            int v = HexValue(static_cast<char>(c));
            if (v < 0)
                return false;
            out = (out << 4) | static_cast<uint64_t>(v);
        }
        return true;
    };
    uint64_t v = 0;
    if (!hex(0, 8, v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!hex(9, 4, v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!hex(14, 4, v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    if (!hex(19, 2, v)) return false;
    g.Data4[0] = static_cast<uint8_t>(v);
    if (!hex(21, 2, v)) return false;
    g.Data4[1] = static_cast<uint8_t>(v);
    for (int i = 0; i < 6; ++i) {
        if (!hex(24 + 2 * i, 2, v)) return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    return true;
}
} // namespace win::detail

// A GUID from its text at compile time: MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1").
consteval GUID MakeGuid(const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    GUID g{};
    if (!win::detail::ParseGuidText(text, n, g))
        throw "malformed GUID text";
    return g;
}

inline constexpr GUID GUID_NULL{};

namespace win {
// Registry form: 38 characters, braces, upper-case hexadecimal.
std::u16string GuidToString(const GUID& g);
std::string GuidToStringA(const GUID& g);
// Parses the registry form or the bare 36-character form; false on anything else.
bool GuidFromString(std::u16string_view text, GUID& out);
bool GuidFromString(std::string_view text, GUID& out);
// Unsigned byte order of the 16 bytes as they lie in memory (little-endian fields).
int CompareGuidBytes(const GUID& a, const GUID& b);
// The 16 bytes in memory order (Data1..Data3 little-endian).
void GuidToBytes(const GUID& g, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);
} // namespace win

// ---- IUnknown -------------------------------------------------------------------------------
// Every interface answers QueryInterface/AddRef/Release first; its IID is the static member kIID.
struct IUnknown {
    static constexpr IID kIID = MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

template <class I>
constexpr const IID& uuidof()
{
    return I::kIID;
}

inline constexpr const IID& IID_IUnknown = IUnknown::kIID;
inline constexpr const IID& IID_IClassFactory = IClassFactory::kIID;
