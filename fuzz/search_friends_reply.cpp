// A user-search answer as the web-service sink gets it (the first child of its "iq"), walked into the
// people the search page would list; each person is read back as the tree reads it.
#include "AddInviteDlgs/SearchVelmoFriendsDlg.h"
#include "SoapReply.h"
#include "model/GUIUsers.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SysUtilsInitialize();
        InitContactModel();
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ComPtr<NETUtils::IXmlNamedNode> reply = fuzzsupport::SoapReplyOf(text);
        const auto people = ReadSearchFriendsReply(reply.Get(), u"https://pictures.example", 50);
        for (const auto& person : people)
            (void)(person->GetKey().size() + person->m_sPictureUrl.size() + person->m_sLocation.size());
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
