// A GetFriends answer and a people-you-may-know answer as the web-service sinks get them (the first
// child of their "iq"), walked into the people the friend finder's pages would list, for every source;
// each person is read back as the tree reads it, and a Gmail picture address gets its token as the
// Gmail page adds it.
#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/PeopleYouMayKnowDlg.h"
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
        size_t seen = 0;
        for (const AddFriendsSource source : {AFS_GMAIL, AFS_AOL, AFS_YAHOO, AFS_OUTLOOK, AFS_TWITTER}) {
            bool hasQuery = false;
            for (const auto& person : ReadGetFriendsReply(reply.Get(), source, &hasQuery))
                seen += person->GetKey().size() + PictureWithGoogleToken(person->m_sPictureUrl, u"t+k").size();
        }
        for (const auto& person : ReadPeopleYouMayKnowReply(reply.Get(), u"https://pictures.example"))
            seen += person->GetKey().size() + person->m_sPictureUrl.size() + person->m_sGender.size();
        (void)seen;
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
