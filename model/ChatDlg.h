// The text-chat window as the incoming chat record drives it. The window itself belongs to the chat
// dialogs above the model; they derive from this class, and tests use a scripted window.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <map>
#include <string>

class CGUIUser;
class CGUIUsers;

class CChatDlg {
public:
    virtual ~CChatDlg() = default;

    virtual BOOL DestroyWindow() = 0;
    // The window's participants, with a reference added.
    virtual void GetChatSession(CObjPtr<CGUIUsers>& session) = 0;
    // One message line. `notice`: show the text as a notice only (nothing is sent or stored);
    // `toPeers`: an own message (no sender) goes out to the participants. With a remote sender the window
    // shows and records the incoming line. `deliveryTime`: when a delayed or time-stamped message was
    // written, as a FILETIME counted in the local time zone (win::UtcFileTimeToLocal); 0 for now.
    // Answers false when a participant's context refused the message: nothing was shown or stored then.
    virtual bool SendChatMessage(const std::u16string& body, BOOL composing, CGUIUser* sender, int notice,
                                 int toPeers, ULONGLONG deliveryTime, BOOL rightToLeft,
                                 const std::u16string& replyAddress) = 0;
    // Adds the users to the chat and announces each join.
    virtual void InviteUsers(CGUIUsers* users, int reserved, int announce) = 0;
    // Shows "%s has left the chat session." and removes the user from the participants.
    virtual void OnUserLeft(CGUIUser* user) = 0;
    // While the window's contact picker is open: it takes the participants again as the users already
    // taken and reloads its contacts.
    virtual void ReloadContactPicker() {}
    // Whether a participant cannot be reached now (the window updates its offline notice by it).
    virtual BOOL CheckUsersOffline() = 0;
    // Closes the window at once, as its close box does (WM_CLOSE sent to it).
    virtual void CloseChatWindow() = 0;

    // The participants besides the signed-in user that member lists other clients send may bring a
    // chat to, in one list or in many: the participant limit (`limit`, the user counted) less the
    // user, or kMaxListedMembers when the main window gives no limit (0).
    static constexpr size_t kMaxListedMembers = 100;
    static size_t ListedMembersRoom(DWORD limit) { return limit == 0 ? kMaxListedMembers : limit - 1; }

    // The address to answer that user at; empty when none is known.
    std::u16string GetReplyTarget(const std::u16string& userName) const
    {
        auto it = m_mapResource.find(userName);
        return it == m_mapResource.end() ? std::u16string() : it->second;
    }

    // Binds the conversation with that user to a resource; empty sends to the bare address.
    void SetBoundResource(const std::u16string& userName, const std::u16string& resource)
    {
        m_mapResource[userName] = resource;
    }

    // The group chat's id (its "c_guid"); empty in a one-to-one chat.
    std::u16string m_strGroupId;
    // Whether the own account's other places were told this chat is off.
    BOOL m_bSelfOffSent = FALSE;
    // Set before the window destroys itself, so that closing sends no leave notice.
    BOOL m_bSelfClose = FALSE;
    std::map<std::u16string, std::u16string> m_mapResource; // user name -> reply address
};
