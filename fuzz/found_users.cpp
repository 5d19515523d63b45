// The reply of FindUsersAfterRegistration as the service's inner document: read by the network
// library's XML reader, the child of "iq" handed to the reader the main window's reply sink uses.
// Every contact it hands on has a user id, and no reply yields more than the cap.
#include "app/FoundUsersReply.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"
#include "runtime/ComPtr.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    std::string text(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    size_t count = 0;
    ForEachFoundUser(reply.Get(), [&](const FoundUser& user) {
        fuzzsupport::Check(!user.id.empty(), "a contact without an id was handed on");
        ++count;
    });
    fuzzsupport::Check(count <= kMaxFoundUsers, "more contacts than the cap");
    return 0;
}
