#include "runtime/SysUtilsException.h"

#include "runtime/StrRef.h"

#include <cstdio>
#include <new>
#include <typeinfo>

namespace SYSUtils {

namespace {
// Words that hold pointers for each type.
constexpr ULONG_PTR kIidWord = 2;
constexpr ULONG_PTR kContextWord = 3;
constexpr ULONG_PTR kSourceWord = 4;
constexpr ULONG_PTR kDescriptionWord = 5;
constexpr ULONG_PTR kHelpFileWord = 6;
constexpr ULONG_PTR kClsidWord = 7;
constexpr ULONG_PTR kReqIidWord = 8;
constexpr DWORD kCxxExceptionCode = 0xE06D7363;
} // namespace

SYSUtilsException::SYSUtilsException() = default;

SYSUtilsException::SYSUtilsException(const SYSUtilsException& other) : std::exception(other) { CopyFrom(other); }

SYSUtilsException& SYSUtilsException::operator=(const SYSUtilsException& other)
{
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

SYSUtilsException::~SYSUtilsException() { Clear(); }

void SYSUtilsException::Clear()
{
    for (auto*& t : m_texts) {
        delete t;
        t = nullptr;
    }
    if (m_errorInfo) {
        m_errorInfo->Release();
        m_errorInfo = nullptr;
    }
}

void SYSUtilsException::CopyFrom(const SYSUtilsException& other)
{
    m_record = other.m_record;
    m_iids[0] = other.m_iids[0];
    m_iids[1] = other.m_iids[1];
    // Re-point pointer words at this object's own copies.
    auto repoint = [&](ULONG_PTR word, const void* oldTarget, const void* newTarget) {
        if (m_record.ExceptionInformation[word] == reinterpret_cast<ULONG_PTR>(oldTarget))
            m_record.ExceptionInformation[word] = reinterpret_cast<ULONG_PTR>(newTarget);
    };
    ULONG_PTR type = m_record.ExceptionInformation[1];
    if (type == EXC_TYPE_PLAIN || type == EXC_TYPE_HELPFILE) {
        repoint(kIidWord, &other.m_iids[0], &m_iids[0]);
        for (int i = 0; i < 3; ++i) {
            if (other.m_texts[i]) {
                m_texts[i] = new WStrRef(*other.m_texts[i]);
                repoint(4 + i, other.m_texts[i], m_texts[i]);
            }
        }
    } else if (type == EXC_TYPE_CREATE_OBJ) {
        repoint(kClsidWord, &other.m_iids[0], &m_iids[0]);
        repoint(kReqIidWord, &other.m_iids[1], &m_iids[1]);
    } else if (type == EXC_TYPE_ERRORINFO) {
        m_errorInfo = other.m_errorInfo;
        if (m_errorInfo)
            m_errorInfo->AddRef();
    }
}

DWORD SYSUtilsException::Context() const
{
    return Type() == EXC_TYPE_PLAIN || Type() == EXC_TYPE_HELPFILE
               ? static_cast<DWORD>(m_record.ExceptionInformation[kContextWord])
               : 0;
}

const WStrRef* SYSUtilsException::Source() const { return TextWord(kSourceWord); }
const WStrRef* SYSUtilsException::Description() const { return TextWord(kDescriptionWord); }
const WStrRef* SYSUtilsException::HelpFile() const
{
    return Type() == EXC_TYPE_HELPFILE ? TextWord(kHelpFileWord) : nullptr;
}

const WStrRef* SYSUtilsException::TextWord(ULONG_PTR word) const
{
    if (Type() != EXC_TYPE_PLAIN && Type() != EXC_TYPE_HELPFILE)
        return nullptr;
    return reinterpret_cast<const WStrRef*>(m_record.ExceptionInformation[word]);
}

const IID* SYSUtilsException::Iid() const
{
    ULONG_PTR type = Type();
    if (type != EXC_TYPE_PLAIN && type != EXC_TYPE_HELPFILE)
        return nullptr;
    return reinterpret_cast<const IID*>(m_record.ExceptionInformation[kIidWord]);
}

const char* SYSUtilsException::what() const noexcept { return "SYSUtilsException"; }

SYSUtilsException SYSUtilsException::Make(DWORD params, HRESULT hr, ULONG_PTR type)
{
    SYSUtilsException e;
    e.m_record.ExceptionCode = SYSUTILS_EXCEPTION_CODE;
    e.m_record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    e.m_record.NumberParameters = params;
    e.m_record.ExceptionInformation[0] = static_cast<ULONG_PTR>(static_cast<DWORD>(hr));
    e.m_record.ExceptionInformation[1] = type;
    return e;
}

void SYSUtilsException::SetIid(ULONG_PTR word, const IID* iid)
{
    if (!iid) {
        m_record.ExceptionInformation[word] = 0;
        return;
    }
    IID* slot = word == kReqIidWord ? &m_iids[1] : &m_iids[0];
    *slot = *iid;
    m_record.ExceptionInformation[word] = reinterpret_cast<ULONG_PTR>(slot);
}

void SYSUtilsException::SetText(ULONG_PTR word, const WStrRef* text)
{
    int i = static_cast<int>(word) - 4;
    delete m_texts[i];
    m_texts[i] = nullptr;
    m_record.ExceptionInformation[word] = 0;
    if (text) {
        m_texts[i] = new WStrRef(*text);
        m_record.ExceptionInformation[word] = reinterpret_cast<ULONG_PTR>(m_texts[i]);
    }
}

void SYSUtilsException::SetErrorInfo(IUnknown* err)
{
    if (err)
        err->AddRef();
    if (m_errorInfo)
        m_errorInfo->Release();
    m_errorInfo = err;
    m_record.ExceptionInformation[kIidWord] = reinterpret_cast<ULONG_PTR>(err);
}

HRESULT HResultFromCode(HRESULT code)
{
    return code == 0 ? E_FAIL : code > 0 ? MakeHr(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu)) : code;
}

void RaiseHResult(HRESULT code) { throw SYSUtilsException::Make(7, HResultFromCode(code), EXC_TYPE_PLAIN); }

void RaiseLastError() { RaiseHResult(static_cast<HRESULT>(GetLastError())); }

void RaiseLastErrorIf(bool failed)
{
    if (failed)
        RaiseLastError();
}

void RaiseError(HRESULT hr, const IID* iid, DWORD context, const WStrRef* source, const WStrRef* description)
{
    auto e = SYSUtilsException::Make(7, hr, EXC_TYPE_PLAIN);
    e.SetIid(kIidWord, iid);
    e.Record().ExceptionInformation[kContextWord] = context;
    e.SetText(kSourceWord, source);
    e.SetText(kDescriptionWord, description);
    throw e;
}

void RaiseErrorHelp(HRESULT hr, const IID* iid, DWORD context, const WStrRef* source, const WStrRef* description,
                    const WStrRef* helpFile)
{
    auto e = SYSUtilsException::Make(7, hr, EXC_TYPE_HELPFILE);
    e.SetIid(kIidWord, iid);
    e.Record().ExceptionInformation[kContextWord] = context;
    e.SetText(kSourceWord, source);
    e.SetText(kDescriptionWord, description);
    e.SetText(kHelpFileWord, helpFile);
    throw e;
}

void RaiseOutOfMemory(size_t bytes)
{
    auto e = SYSUtilsException::Make(8, E_OUTOFMEMORY, EXC_TYPE_OOM);
    e.Record().ExceptionInformation[7] = static_cast<ULONG_PTR>(static_cast<DWORD>(bytes));
    throw e;
}

void RaiseErrorInfo(HRESULT hr, IUnknown* errorInfoEx)
{
    auto e = SYSUtilsException::Make(7, hr, EXC_TYPE_ERRORINFO);
    e.SetErrorInfo(errorInfoEx);
    throw e;
}

void RaiseRaw(HRESULT hr) { throw SYSUtilsException::Make(7, hr, EXC_TYPE_RAW); }

CaughtException::CaughtException() { pointers.ExceptionRecord = &record; }

void CurrentExceptionRecord(CaughtException& out)
{
    out.record = EXCEPTION_RECORD{};
    out.pointers.ExceptionRecord = &out.record;
    try {
        throw;
    } catch (const SYSUtilsException& e) {
        // Pointer words point into `e`, which lives while the handler runs.
        out.record = e.Record();
        out.pointers.ExceptionRecord = const_cast<EXCEPTION_RECORD*>(&e.Record());
    } catch (const std::bad_alloc&) {
        out.record.ExceptionCode = SYSUTILS_EXCEPTION_CODE;
        out.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        out.record.NumberParameters = 7;
        out.record.ExceptionInformation[0] = static_cast<DWORD>(E_OUTOFMEMORY);
        out.record.ExceptionInformation[1] = EXC_TYPE_RAW;
    } catch (...) {
        out.record.ExceptionCode = kCxxExceptionCode;
        out.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        out.record.NumberParameters = 0;
    }
}

} // namespace SYSUtils

void RaiseCreateObjectError(HRESULT hr, const CLSID* clsid, const IID* iid, DWORD clsCtx)
{
    auto e = SYSUtils::SYSUtilsException::Make(10, hr, SYSUtils::EXC_TYPE_CREATE_OBJ);
    e.SetIid(SYSUtils::kClsidWord, clsid);
    e.SetIid(SYSUtils::kReqIidWord, iid);
    e.Record().ExceptionInformation[9] = clsCtx;
    throw e;
}

HRESULT HResultFromException(const SYSUtils::EXCEPTION_POINTERS* ep)
{
    if (!ep || !ep->ExceptionRecord)
        return E_FAIL;
    const auto& r = *ep->ExceptionRecord;
    if (r.ExceptionCode == SYSUtils::SYSUTILS_EXCEPTION_CODE && r.NumberParameters >= 7)
        return static_cast<HRESULT>(static_cast<DWORD>(r.ExceptionInformation[0]));
    auto c = static_cast<HRESULT>(r.ExceptionCode);
    if (c == 0)
        return E_FAIL;
    if (c > 0)
        return MakeHr(0x80070000u | (static_cast<uint32_t>(c) & 0xFFFFu));
    return c;
}

HRESULT HResultFromCurrentException()
{
    SYSUtils::CaughtException ce;
    SYSUtils::CurrentExceptionRecord(ce);
    return HResultFromException(&ce.pointers);
}
