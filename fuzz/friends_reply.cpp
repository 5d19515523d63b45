// A GetFriends, people-you-may-know or Facebook matching answer as the web-service sinks get them (the
// first child of their "iq"), walked into the people the friend finder's pages would list, for every
// source; each person is read back as the tree reads it, and a Gmail picture address gets its token as
// the Gmail page adds it. The same bytes as a friend-details text of a sign-in page, read as the
// Twitter and Facebook pages read it.
#include "AddInviteDlgs/AddFacebookFriendsDlg.h"
#include "AddInviteDlgs/AddTwitterFriendsDlg.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/PeopleYouMayKnowDlg.h"
#include "SoapReply.h"
#include "model/GUIUsers.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SysUtilsInitialize();
        InitContactModel();
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    // As a sign-in page's friend details (their reader keeps malformed text to itself).
    std::map<std::u16string, TwitterFriend> friends;
    (void)ReadTwitterFriendDetails(QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdU16String(), friends);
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
        std::map<std::u16string, std::u16string> ids, domains;
        ReadFacebookMatching(reply.Get(), ids, domains);
        (void)seen;
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
