// The reply of VelmoIDByFBID as the service's inner document, handed to the reader the main window's
// reply sink uses: a reply without "userinfo" yields nothing.
#include "app/FacebookMatchingReply.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    std::string text(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    FacebookMatch found;
    if (!ReadVelmoIdReply(reply.Get(), found))
        fuzzsupport::Check(found.fbid.empty() && found.velmoid.empty() && found.domain.empty(),
                           "texts read without a userinfo element");
    return 0;
}
