// The runtime's structured exception: code 0xC20A001B with up to 15 pointer-sized parameters,
// raised as a C++ exception and read back through an exception record, as exception filters do.
#pragma once

#include "platform/win/WinTypes.h"

#include <exception>

namespace SYSUtils {

inline constexpr DWORD SYSUTILS_EXCEPTION_CODE = 0xC20A001B;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 1;
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

// Exception types carried in parameter word 1.
enum : ULONG_PTR {
    EXC_TYPE_PLAIN = 0,
    EXC_TYPE_OOM = 1,
    EXC_TYPE_CREATE_OBJ = 2,
    EXC_TYPE_RAW = 3,
    EXC_TYPE_ERRORINFO = 4,
    EXC_TYPE_HELPFILE = 5,
};

// Laid out as the platform's exception record.
struct EXCEPTION_RECORD {
    DWORD ExceptionCode = 0;
    DWORD ExceptionFlags = 0;
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ExceptionAddress = nullptr;
    DWORD NumberParameters = 0;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ContextRecord = nullptr;
};

class WStrRef;

// The runtime's exception. Pointer parameters (IID, texts, error object) are copied into the
// exception itself, so the record stays valid while the exception travels.
class SYSUtilsException : public std::exception {
public:
    SYSUtilsException();
    SYSUtilsException(const SYSUtilsException& other);
    SYSUtilsException& operator=(const SYSUtilsException& other);
    ~SYSUtilsException() override;

    const EXCEPTION_RECORD& Record() const { return m_record; }
    EXCEPTION_RECORD& Record() { return m_record; }
    HRESULT GetHResult() const { return static_cast<HRESULT>(m_record.ExceptionInformation[0]); }
    ULONG_PTR Type() const { return m_record.ExceptionInformation[1]; }
    // The IID of the failing interface (types 0 and 5), or null.
    const IID* Iid() const;
    // The help context, source, description and help file of a raised error (types 0 and 5; the help
    // file of type 5 only); 0 or null otherwise.
    DWORD Context() const;
    const WStrRef* Source() const;
    const WStrRef* Description() const;
    const WStrRef* HelpFile() const;
    const char* what() const noexcept override;

    // Builders used by the raise functions.
    static SYSUtilsException Make(DWORD params, HRESULT hr, ULONG_PTR type);
    void SetIid(ULONG_PTR word, const IID* iid);
    void SetText(ULONG_PTR word, const WStrRef* text);
    void SetErrorInfo(IUnknown* err);

private:
    const WStrRef* TextWord(ULONG_PTR word) const;
    void CopyFrom(const SYSUtilsException& other);
    void Clear();
    EXCEPTION_RECORD m_record;
    // Owned copies behind the pointer words.
    IID m_iids[2] = {};
    WStrRef* m_texts[3] = {};
    IUnknown* m_errorInfo = nullptr;
};

// An exception caught by a filter, in the form the filters read: a SYSUtilsException or any other
// exception described by a synthetic record (code 0xE06D7363 for C++ exceptions).
struct CaughtException {
    EXCEPTION_RECORD record;
    EXCEPTION_POINTERS pointers;
    CaughtException();
    CaughtException(const CaughtException&) = delete;
};
// Fills `out` from the exception currently being handled (call inside a catch block).
void CurrentExceptionRecord(CaughtException& out);

// The HRESULT for a Win32 error code or an HRESULT: 0 -> E_FAIL, c > 0 -> 0x8007xxxx (low 16 bits),
// a negative value as it stands.
HRESULT HResultFromCode(HRESULT code);

// Raise functions. All of them throw SYSUtilsException and never return.
[[noreturn]] void RaiseHResult(HRESULT code);                       // HResultFromCode(code)
[[noreturn]] void RaiseLastError();                                  // RaiseHResult(GetLastError())
// RaiseHResult(hr) for a failed (negative) HRESULT; returns normally for any other.
inline void ThrowIfFailed(HRESULT hr)
{
    if (hr < 0)
        RaiseHResult(hr);
}
// RaiseLastError() when `failed` is set; nothing otherwise.
void RaiseLastErrorIf(bool failed);
[[noreturn]] void RaiseError(HRESULT hr, const IID* iid, DWORD context = 0, const WStrRef* source = nullptr,
                             const WStrRef* description = nullptr);
[[noreturn]] void RaiseErrorHelp(HRESULT hr, const IID* iid, DWORD context, const WStrRef* source,
                                 const WStrRef* description, const WStrRef* helpFile);
// RaiseError for an operation of the interface `iid` that was given a bad argument, or that failed.
[[noreturn]] inline void RaiseInvalidArgError(const IID* iid) { RaiseError(E_INVALIDARG, iid); }
[[noreturn]] inline void RaiseFailError(const IID* iid) { RaiseError(E_FAIL, iid); }
[[noreturn]] void RaiseOutOfMemory(size_t bytes);
[[noreturn]] void RaiseErrorInfo(HRESULT hr, IUnknown* errorInfoEx);
[[noreturn]] void RaiseRaw(HRESULT hr);

} // namespace SYSUtils

// Object creation or interface acquisition failed: type 2 with the HRESULT, CLSID, IID and context.
[[noreturn]] void RaiseCreateObjectError(HRESULT hr, const CLSID* clsid, const IID* iid, DWORD clsCtx);

// The HRESULT an exception filter reports for the exception described by `ep`.
HRESULT HResultFromException(const SYSUtils::EXCEPTION_POINTERS* ep);
// The same for the exception being handled (call inside a catch block).
HRESULT HResultFromCurrentException();
