#include "im/JabberSettings.h"

#include "runtime/Log.h"
#include "runtime/RegSettings.h"

namespace {

DWORD ReadConnDword(const char16_t* name, DWORD def)
{
    CUserRegKey key;
    DWORD value = def;
    if (key.Open(kJabberConnKey, true))
        key.ReadDword(name, def, value);
    return value;
}

} // namespace

DWORD ReadJabberKeepAlive() { return ReadConnDword(kJabberKeepAliveValue, kJabberKeepAliveDefault); }

uint16_t ReadJabberPortViaProxy()
{
    return static_cast<uint16_t>(ReadConnDword(kJabberPortViaProxyValue, kJabberPortViaProxyDefault));
}

bool ReadJabberTls()
{
    // A missing value means on: the stream is encrypted unless the user turned it off on purpose.
    const bool on = ReadConnDword(kJabberTlsValue, 1) != 0;
    if (!on)
        LogWrite(LOG_SITE_NAMED("velm", u"JabberTasks", LOG_WARNING),
                 u"Jabber STARTTLS is switched off by the setting \"Tls\"; the XMPP stream is not encrypted");
    return on;
}

std::u16string JabberStreamDomain(std::u16string_view serviceName, std::u16string_view ownDomain,
                                  std::u16string_view socialDomain)
{
    if (serviceName == kJabberServiceVelmo) {
        CUserRegKey key;
        std::u16string domain(ownDomain);
        if (key.Open(kJabberConnKey, true))
            key.ReadString(kJabberDomainValue, std::u16string(ownDomain), domain);
        return domain.empty() ? std::u16string(ownDomain) : domain;
    }
    if (serviceName == kJabberServiceFacebook)
        return std::u16string(socialDomain);
    return {};
}
