// HTTP proxy authentication schemes. A scheme turns the proxy's challenge of one leg of an exchange
// into the answer of that leg; the proxy authentication layer puts the answer, Base64-encoded after
// the scheme's name, into the request's "Proxy-Authorization" field. "Basic" is answered directly;
// the security packages a proxy may name ("Negotiate", "Kerberos", "NTLM") run through GSSAPI.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "runtime/Streams.h"

#include <string>
#include <vector>

namespace NETUtils {

struct IAuthScheme : IUnknown {
    static constexpr IID kIID = MakeGuid("F794E78C-405C-4B56-8DB7-78C27CB6E45D");

    // The link to the next scheme of a chain (adds a reference, releases the old one).
    virtual void SetNext(IAuthScheme* next) = 0;
    // No reference added.
    virtual IAuthScheme* GetNext() = 0;
    // The scheme's name as used in "Proxy-Authorization".
    virtual void GetName(SYSUtils::AStrRef& out) = 0;
    // Forgets any exchange in progress.
    virtual void Reset() = 0;
    // Consumes the decoded challenge of this leg (empty in the first), writes this leg's answer to
    // `out`, and tells whether the exchange is complete from the client's side.
    virtual bool Step(const SYSUtils::BufferRef& challenge, SYSUtils::IStreamSeq* out, const SYSUtils::WStrRef& user,
                      const SYSUtils::WStrRef& password, const SYSUtils::WStrRef& domain) = 0;
};

// The common part of the schemes: the chain link.
class CAuthBase : public CImplObj<IAuthScheme> {
public:
    void SetNext(IAuthScheme* next) override { m_next = next; }
    IAuthScheme* GetNext() override { return m_next.Get(); }

protected:
    CAuthBase() = default;
    ~CAuthBase() override = default;

private:
    ComPtr<IAuthScheme> m_next;
};

// "Basic": the user name without its colons, a colon, the password, in one leg.
class CImplAuthBasic final : public CAuthBase {
public:
    void GetName(SYSUtils::AStrRef& out) override { out = SYSUtils::AStrRef("Basic"); }
    void Reset() override {}
    bool Step(const SYSUtils::BufferRef& challenge, SYSUtils::IStreamSeq* out, const SYSUtils::WStrRef& user,
              const SYSUtils::WStrRef& password, const SYSUtils::WStrRef& domain) override;

private:
    ~CImplAuthBasic() override = default;
};

// Security-package names this system offers, as the proxy may name them, in preference order:
// those whose GSSAPI mechanism is installed ("Negotiate" and "Kerberos" with the Kerberos library,
// "NTLM" with the NTLM mechanism). Raises when the mechanisms cannot be listed.
std::vector<std::u16string> EnumerateAuthPackages();

// A new scheme for the name a proxy's challenge gives (`length` bytes at `name`): "Basic" in any case,
// or an installed security package compared ignoring case; null when none fits. The package scheme
// keeps the name exactly as written.
void CreateAuthSchemeByName(const char* name, DWORD length, IAuthScheme** out);

// A new Basic scheme (for a configured chain); `out` is released first.
void CreateAuthBasic(IAuthScheme** out);
// A new security-package scheme for `package` (one of EnumerateAuthPackages, any case), using `name`
// in "Proxy-Authorization", for a configured chain; `targetHost` is the proxy's host name, which
// Kerberos needs to find the proxy's service key (empty: the local host). Raises E_INVALIDARG for a
// package that is not offered.
void CreateAuthEx(const SYSUtils::AStrRef& name, const std::u16string& package, const std::string& targetHost,
                  IAuthScheme** out);

} // namespace NETUtils
