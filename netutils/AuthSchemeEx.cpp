// Security-package schemes: the platform's security packages, with failures raised and logged.
#include "netutils/AuthSchemeEx.h"

#include "runtime/Log.h"

#include <string>

namespace NETUtils {

using SYSUtils::AStrRef;
using SYSUtils::WStrRef;

namespace {

// Raises `hr` after logging the call that failed and the package's own texts.
void RaiseIfFailed(HRESULT hr, const win::tls::SecurityClient& client)
{
    if (SUCCEEDED(hr))
        return;
    if (!client.FailedCall().empty())
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplAuthEx::Step() - %s failed: %s", client.FailedCall().c_str(),
                 client.FailureText().c_str());
    SYSUtils::RaiseHResult(hr);
}

std::string NarrowAuthExText(const WStrRef& text)
{
    AStrRef out;
    if (text.Ptr())
        AStrFactory()->CreateAStrFromWide(text.Ptr(), -1, 0, out);
    return out.c_str();
}

} // namespace

std::vector<std::u16string> EnumerateAuthPackages()
{
    std::vector<std::u16string> names;
    const HRESULT hr = win::tls::EnumerateSecurityPackages(names);
    if (FAILED(hr))
        SYSUtils::RaiseHResult(hr);
    return names;
}

CImplAuthEx::CImplAuthEx(const AStrRef& name, const std::u16string& package, const std::string& targetHost)
    : m_client(package, targetHost), m_package(package)
{
    m_name.Assign(name);
}

CImplAuthEx::~CImplAuthEx() = default;

void CImplAuthEx::Reset() { m_client.Reset(); }

bool CImplAuthEx::Step(const SYSUtils::BufferRef& challenge, SYSUtils::IStreamSeq* out, const WStrRef& user,
                       const WStrRef& password, const WStrRef& domain)
{
    if (!m_client.HasCredentials()) {
        std::string secret = user.IsEmpty() ? std::string() : NarrowAuthExText(password);
        RaiseIfFailed(m_client.AcquireCredentials(user.IsEmpty() ? std::string() : NarrowAuthExText(user), NarrowAuthExText(domain), secret),
                      m_client);
    }
    std::vector<BYTE> token;
    bool complete = false;
    RaiseIfFailed(m_client.Step(challenge.Data(), challenge.Length(), token, complete), m_client);
    if (!token.empty())
        out->Write(token.data(), static_cast<DWORD>(token.size()));
    return complete;
}

} // namespace NETUtils
