#include "netutils/NetEng.h"

namespace NETUtils {

// Name resolvers are not available in this build yet.
void CreateDnsResolverObject(INetDnsResolver** out)
{
    if (INetDnsResolver* old = *out) {
        *out = nullptr;
        old->Release();
    }
    SYSUtils::RaiseError(E_NOTIMPL, &INetDnsResolver::kIID);
}

} // namespace NETUtils
