// Error objects: the failure carried across component borders, its classes, texts and factory.
#include "runtime/ComPtr.h"
#include "platform/win/Format.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"

#include <map>

namespace SYSUtils {

namespace {

const std::map<UINT, const char16_t*>& StringTable()
{
    static const std::map<UINT, const char16_t*> table = {
        {6011, u"Error code = 0x%08X. "},
        {6019, u"System"},
        {6025, u"Unable to allocate %u bytes of memory."},
        {6026, u"Failed to create an object. CLSID=%s, IID=%s, ClsCtx=0x%X. %s"},
        {6027, u"Context=%u."},
        {6028, u"Access Violation. Ptr=0x%08X, Access=%s."},
        {6029, u"Read"},
        {6030, u"Write"},
        {6031, u"Exception Code=0x%08X, Params=%u, Address=0x%08X."},
    };
    return table;
}

// The platform's messages for the codes this program meets.
const std::map<uint32_t, const char16_t*>& SystemMessages()
{
    static const std::map<uint32_t, const char16_t*> table = {
        {0x80004001, u"Not implemented\r\n"},
        {0x80004002, u"No such interface supported\r\n"},
        {0x80004003, u"Invalid pointer\r\n"},
        {0x80004004, u"Operation aborted\r\n"},
        {0x80004005, u"Unspecified error\r\n"},
        {0x8000FFFF, u"Catastrophic failure\r\n"},
        {0x80070002, u"The system cannot find the file specified.\r\n"},
        {0x80070003, u"The system cannot find the path specified.\r\n"},
        {0x80070005, u"Access is denied.\r\n"},
        {0x80070006, u"The handle is invalid.\r\n"},
        {0x80070008, u"Not enough storage is available to process this command.\r\n"},
        {0x8007000E, u"Not enough storage is available to complete this operation.\r\n"},
        {0x80070050, u"The file exists.\r\n"},
        {0x80070057, u"The parameter is incorrect.\r\n"},
        {0x8007007A, u"The data area passed to a system call is too small.\r\n"},
        {0x800700B7, u"Cannot create a file when that file already exists.\r\n"},
        {0x800705B4, u"This operation returned because the timeout period expired.\r\n"},
    };
    return table;
}

std::u16string Fmt(UINT id, ...)
{
    WStrRef f = LoadResText(id);
    va_list ap;
    va_start(ap, id);
    std::u16string s = win::VFormatW(f.c_str(), ap);
    va_end(ap);
    return s;
}

WStrRef MakeWStr(const std::u16string& s)
{
    WStrRef r;
    r.Assign(s);
    return r;
}

std::u16string HResultText(HRESULT hr)
{
    std::u16string text = Fmt(6011, static_cast<uint32_t>(hr)) + SystemMessageText(hr);
    if (text.size() > 1023)
        text.resize(1023);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    return text;
}

// ---- error classes -------------------------------------------------------------------------------
class CImplErrorEx : public CImplObj<IErrorInfoEx> {
public:
    void GetInner(WStrRef& out) override { out = m_inner; }
    void GetHelpFile(WStrRef&) override {}

protected:
    WStrRef m_inner;
};

class CImplErrorSys : public CImplErrorEx {
public:
    void GetGUID(GUID& out) override { out = GUID_NULL; }
    void GetSource(WStrRef& out) override { out = LoadResText(6019); }
};

class CImplErrorHR final : public CImplErrorSys {
public:
    explicit CImplErrorHR(HRESULT hr) : m_hr(hr) {}
    void GetDescription(WStrRef& out) override { out = MakeWStr(HResultText(m_hr)); }
    HRESULT GetHResult() override { return m_hr; }

private:
    HRESULT m_hr;
};

class CImplErrorOOM final : public CImplErrorSys {
public:
    explicit CImplErrorOOM(DWORD bytes) : m_bytes(bytes) {}
    void GetDescription(WStrRef& out) override { out = MakeWStr(Fmt(6025, m_bytes)); }
    HRESULT GetHResult() override { return E_OUTOFMEMORY; }

private:
    DWORD m_bytes;
};

class CImplError_CREATE_OBJ final : public CImplErrorSys {
public:
    CImplError_CREATE_OBJ(HRESULT hr, const GUID& clsid, const GUID& iid, DWORD ctx)
        : m_hr(hr), m_clsid(clsid), m_iid(iid), m_ctx(ctx)
    {
    }
    void GetDescription(WStrRef& out) override
    {
        std::u16string clsid = win::GuidToString(m_clsid), iid = win::GuidToString(m_iid);
        std::u16string hrText = HResultText(m_hr);
        out = MakeWStr(Fmt(6026, clsid.c_str(), iid.c_str(), m_ctx, hrText.c_str()));
    }
    HRESULT GetHResult() override { return m_hr; }

private:
    HRESULT m_hr;
    GUID m_clsid, m_iid;
    DWORD m_ctx;
};

class CImplErrorExc final : public CImplErrorSys {
public:
    explicit CImplErrorExc(const EXCEPTION_RECORD& r) : m_record(r) { m_record.ExceptionRecord = nullptr; }
    void GetDescription(WStrRef& out) override
    {
        if (m_record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && m_record.NumberParameters == 2) {
            WStrRef access = LoadResText(m_record.ExceptionInformation[0] == 0 ? 6029 : 6030);
            out = MakeWStr(Fmt(6028, static_cast<uint32_t>(m_record.ExceptionInformation[1]), access.c_str()));
            return;
        }
        out = MakeWStr(Fmt(6031, m_record.ExceptionCode, m_record.NumberParameters,
                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_record.ExceptionAddress))));
    }
    HRESULT GetHResult() override { return static_cast<HRESULT>(m_record.ExceptionCode); }

private:
    EXCEPTION_RECORD m_record;
};

class CImplErrorTxt final : public CImplErrorEx {
public:
    CImplErrorTxt(const GUID& iid, const WStrRef& source, const WStrRef& description, const WStrRef* helpFile,
                  DWORD context)
        : m_iid(iid), m_context(context)
    {
        if (source.IsEmpty())
            m_source.AssignGuid(iid);
        else
            m_source.Assign(source);
        if (description.IsEmpty())
            m_description = MakeWStr(Fmt(6027, context));
        else
            m_description.Assign(description);
        if (helpFile)
            m_helpFile.Assign(*helpFile);
    }
    void GetGUID(GUID& out) override { out = m_iid; }
    void GetSource(WStrRef& out) override { out = m_source; }
    void GetDescription(WStrRef& out) override { out = m_description; }
    void GetHelpFile(WStrRef& out) override { out = m_helpFile; }
    HRESULT GetHResult() override { return static_cast<HRESULT>(m_context); }

private:
    GUID m_iid;
    WStrRef m_source, m_description, m_helpFile;
    DWORD m_context;
};

// Presents a platform error object as an IErrorInfoEx.
class CImplErrorExCvt final : public CImplErrorEx {
public:
    explicit CImplErrorExCvt(IErrorInfo* err) : m_err(err) {}
    void GetGUID(GUID& out) override { Check(m_err->GetGUID(&out)); }
    void GetSource(WStrRef& out) override
    {
        std::u16string s;
        Check(m_err->GetSource(&s));
        out = MakeWStrOrEmpty(s);
    }
    void GetDescription(WStrRef& out) override
    {
        std::u16string s;
        Check(m_err->GetDescription(&s));
        out = MakeWStrOrEmpty(s);
    }
    HRESULT GetHResult() override
    {
        DWORD ctx = 0;
        Check(m_err->GetHelpContext(&ctx));
        return static_cast<HRESULT>(ctx);
    }

private:
    static void Check(HRESULT hr)
    {
        if (FAILED(hr))
            RaiseHResult(hr);
    }
    static WStrRef MakeWStrOrEmpty(const std::u16string& s) { return s.empty() ? WStrRef() : MakeWStr(s); }
    ComPtr<IErrorInfo> m_err;
};

// Presents an IErrorInfoEx as a platform error object; never lets an exception out.
class CImplErrorCvt final : public CImplObj<IErrorInfo> {
public:
    explicit CImplErrorCvt(IErrorInfoEx* err) : m_err(err) {}
    HRESULT GetGUID(GUID* out) override
    {
        return Guard([&] { m_err->GetGUID(*out); });
    }
    HRESULT GetSource(std::u16string* out) override
    {
        return Guard([&] {
            WStrRef s;
            m_err->GetSource(s);
            *out = s.Str();
        });
    }
    HRESULT GetDescription(std::u16string* out) override
    {
        return Guard([&] {
            WStrRef s;
            m_err->GetDescription(s);
            *out = s.Str();
        });
    }
    HRESULT GetHelpFile(std::u16string* out) override
    {
        out->clear();
        return S_OK;
    }
    HRESULT GetHelpContext(DWORD* out) override
    {
        return Guard([&] { *out = static_cast<DWORD>(m_err->GetHResult()); });
    }

private:
    template <class F>
    static HRESULT Guard(F f)
    {
        try {
            f();
            return S_OK;
        } catch (...) {
            return HResultFromCurrentException();
        }
    }
    ComPtr<IErrorInfoEx> m_err;
};

template <class T, class I, class... Args>
void StoreError(I** out, Args&&... args)
{
    I* made = nullptr;
    CreateObjectAs<T>(I::kIID, reinterpret_cast<void**>(&made), std::forward<Args>(args)...);
    if (*out)
        (*out)->Release();
    *out = made;
}

} // namespace

WStrRef LoadResText(UINT id)
{
    auto& t = StringTable();
    auto it = t.find(id);
    if (it == t.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        RaiseLastError();
    }
    return WStrRef(it->second); // static text: no holder needed
}

std::u16string SystemMessageText(HRESULT code)
{
    auto& t = SystemMessages();
    auto it = t.find(static_cast<uint32_t>(code));
    if (it == t.end())
        return {};
    std::u16string s = it->second;
    while (!s.empty() && (s.back() == u'\r' || s.back() == u'\n'))
        s.pop_back();
    return s;
}

void ErrorFactoryToErrorInfo(IErrorInfoEx* err, IErrorInfo** out) { StoreError<CImplErrorCvt>(out, err); }
void ErrorFactoryFromErrorInfo(IErrorInfo* err, IErrorInfoEx** out) { StoreError<CImplErrorExCvt>(out, err); }
void ErrorFactoryCreate(const IID* iid, const WStrRef& source, const WStrRef& description, const WStrRef* helpFile,
                        DWORD context, IErrorInfoEx** out)
{
    StoreError<CImplErrorTxt>(out, iid ? *iid : GUID_NULL, source, description, helpFile, context);
}
void ErrorFactoryFromHResult(HRESULT hr, IErrorInfoEx** out) { StoreError<CImplErrorHR>(out, hr); }

void ErrorFactoryFromException(const EXCEPTION_POINTERS* ep, IErrorInfoEx** out)
{
    static const EXCEPTION_RECORD empty{};
    const EXCEPTION_RECORD& r = ep && ep->ExceptionRecord ? *ep->ExceptionRecord : empty;
    const ULONG_PTR* w = r.ExceptionInformation;
    if (r.ExceptionCode == SYSUTILS_EXCEPTION_CODE && r.NumberParameters >= 7) {
        auto text = [](ULONG_PTR p) { return p ? *reinterpret_cast<const WStrRef*>(p) : WStrRef(); };
        HRESULT hr = static_cast<HRESULT>(static_cast<DWORD>(w[0]));
        switch (w[1]) {
        case EXC_TYPE_PLAIN:
            if (w[2]) {
                ErrorFactoryCreate(reinterpret_cast<const IID*>(w[2]), text(w[4]), text(w[5]), nullptr,
                                   static_cast<DWORD>(w[3]), out);
            } else {
                ErrorFactoryFromHResult(hr, out);
            }
            return;
        case EXC_TYPE_OOM:
            if (r.NumberParameters >= 8) {
                StoreError<CImplErrorOOM>(out, static_cast<DWORD>(w[7]));
                return;
            }
            break;
        case EXC_TYPE_CREATE_OBJ:
            if (r.NumberParameters >= 10) {
                GUID clsid = w[7] ? *reinterpret_cast<const GUID*>(w[7]) : GUID_NULL;
                GUID iid = w[8] ? *reinterpret_cast<const GUID*>(w[8]) : GUID_NULL;
                StoreError<CImplError_CREATE_OBJ>(out, hr, clsid, iid, static_cast<DWORD>(w[9]));
                return;
            }
            break;
        case EXC_TYPE_ERRORINFO:
            if (w[2]) {
                auto* err = reinterpret_cast<IErrorInfoEx*>(w[2]);
                err->AddRef();
                if (*out)
                    (*out)->Release();
                *out = err;
                return;
            }
            break;
        case EXC_TYPE_HELPFILE:
            if (w[2]) {
                WStrRef help = text(w[6]);
                ErrorFactoryCreate(reinterpret_cast<const IID*>(w[2]), text(w[4]), text(w[5]), &help,
                                   static_cast<DWORD>(w[3]), out);
                return;
            }
            break;
        default:
            break;
        }
    }
    StoreError<CImplErrorExc>(out, r);
}

} // namespace SYSUtils
