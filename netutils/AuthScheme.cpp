#include "netutils/AuthScheme.h"

#include "netutils/AuthSchemeEx.h"
#include "netutils/HttpText.h"

namespace NETUtils {

using httptext::EqualNoCaseW;

using SYSUtils::AStrRef;
using SYSUtils::WStrRef;

namespace {

AStrRef NarrowAuthText(const WStrRef& text)
{
    AStrRef out;
    if (text.Ptr())
        AStrFactory()->CreateAStrFromWide(text.Ptr(), -1, 0, out);
    return out;
}

template <class T>
void Store(IAuthScheme** out, T* made)
{
    ComPtr<IAuthScheme> scheme(made);
    if (IAuthScheme* old = *out) {
        *out = nullptr;
        old->Release();
    }
    *out = scheme.Detach();
}

} // namespace

bool CImplAuthBasic::Step(const SYSUtils::BufferRef&, SYSUtils::IStreamSeq* out, const WStrRef& user,
                          const WStrRef& password, const WStrRef&)
{
    // A colon would end the user name early on the proxy's side.
    const AStrRef name = NarrowAuthText(user);
    for (const char* p = name.c_str(); *p; ++p)
        if (*p != ':')
            out->Write(p, 1);
    out->Write(":", 1);
    const AStrRef secret = NarrowAuthText(password);
    out->Write(secret.c_str(), static_cast<DWORD>(secret.Length()));
    return true;
}

void CreateAuthBasic(IAuthScheme** out) { Store(out, new CImplAuthBasic); }

void CreateAuthSchemeByName(const char* name, DWORD length, IAuthScheme** out)
{
    if (IAuthScheme* old = *out) {
        *out = nullptr;
        old->Release();
    }
    if (!name || length == 0)
        return;
    if (httptext::EqualNoCase(name, length, "Basic")) {
        CreateAuthBasic(out);
        return;
    }
    WStrRef wide;
    WStrFactory()->CreateWStrFromMultiByte(name, static_cast<LONG>(length), 0, wide);
    if (wide.IsEmpty())
        return;
    for (const std::u16string& package : EnumerateAuthPackages()) {
        if (EqualNoCaseW(package, wide.View())) {
            AStrRef exact;
            AStrFactory()->CreateAStr(name, static_cast<LONG>(length), exact);
            Store(out, new CImplAuthEx(exact, wide.Str()));
            return;
        }
    }
}

void CreateAuthEx(const AStrRef& name, const std::u16string& package, const std::string& targetHost,
                  IAuthScheme** out)
{
    for (const std::u16string& offered : EnumerateAuthPackages()) {
        if (EqualNoCaseW(offered, package)) {
            AStrRef kept;
            kept.Assign(name);
            Store(out, new CImplAuthEx(kept, offered, targetHost));
            return;
        }
    }
    SYSUtils::RaiseError(E_INVALIDARG, &IAuthScheme::kIID);
}

} // namespace NETUtils
