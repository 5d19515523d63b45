// The reply of FacebookMatching as the service's inner document, handed to the reader the main
// window's reply sink uses. Every friend it hands on has all three texts, and no reply yields more
// than the cap.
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
    size_t count = 0;
    ForEachFacebookMatch(reply.Get(), [&](const FacebookMatch& match) {
        fuzzsupport::Check(!match.fbid.empty() && !match.velmoid.empty() && !match.domain.empty(),
                           "a friend with a missing text was handed on");
        ++count;
    });
    fuzzsupport::Check(count <= kMaxFacebookMatches, "more friends than the cap");
    return 0;
}
