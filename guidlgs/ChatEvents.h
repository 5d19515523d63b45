// What a chat window and its panes ask of the main window or tell it, sent through the chat window's own
// subject, and the chat status that the desktop command API's chat observers hear. A question carries
// its answer field with the default that stands when nobody answers: with no main window attached
// every yes-or-no question is answered no and a send reports 0, so the window stops there.
#pragma once

#include "guiutils/GuiEvents.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"
#include "services/MainDlgEvents.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

class CChatDlg;
namespace NETUtils {
struct IXmlElement;
}

// A chat window opened, closed, gained or lost a participant, or shows a message. The text is the user
// name for a join or leave, "sender:message" for a message, empty otherwise.
class CEvt_CHAT_STATUS final : public CEvtOfType<EvtId::CEvt_CHAT_STATUS> {
public:
    enum Status : WORD { kUserAdded = 0, kUserLeft = 1, kMessage = 2, kClosed = 3, kOpen = 4 };
    CEvt_CHAT_STATUS(std::u16string_view chatId, WORD status, std::u16string_view text = {})
        : m_ChatId(chatId), m_Status(status), m_Text(text)
    {
    }
    const std::u16string m_ChatId;
    const WORD m_Status;
    const std::u16string m_Text;
};

// Whether the chat connection is secure (1 shows the toolbar's lock).
class CEvChat_GetConnectionSecureState final : public CEvtQuestion<EvtId::CEvChat_GetConnectionSecureState> {};
// Whether the user may send files (non-zero) as the sign-in reply says.
class CEvChat_GetFilesSendPermission final : public CEvtQuestion<EvtId::CEvChat_GetFilesSendPermission> {};
// Whether chat windows show the banner (1) as the sign-in reply says.
class CEvChat_GetShowBanner final : public CEvtQuestion<EvtId::CEvChat_GetShowBanner> {};

// Close the tray pop-up that announced this chat window (not owned).
class CEvChat_CloseChatPopup final : public CEvtOfType<EvtId::CEvChat_CloseChatPopup> {
public:
    explicit CEvChat_CloseChatPopup(CChatDlg* chat) : m_pChatDlg(chat) {}
    CChatDlg* const m_pChatDlg;
};

// Hand a chat message (or a composing notice) to the instant-messaging context that serves the target.
// The result is non-zero when the context took it; 0 stops the send.
class CEvChat_PostChatMsg final : public CEvtOfType<EvtId::CEvChat_PostChatMsg> {
public:
    CEvChat_PostChatMsg(CGUIUser* user, std::u16string_view text, BOOL composing, std::u16string_view groupId,
                        NETUtils::IXmlElement* properties, std::u16string_view resource, BOOL rightToLeft,
                        CChatDlg* chat)
        : m_pUser(user), m_Text(text), m_Composing(composing), m_GroupId(groupId), m_pProperties(properties),
          m_Resource(resource), m_RightToLeft(rightToLeft), m_pChatDlg(chat)
    {
    }
    const CObjPtr<CGUIUser> m_pUser;
    const std::u16string m_Text;
    const BOOL m_Composing;
    // The window's group id; empty in a one-to-one conversation.
    const std::u16string m_GroupId;
    // Extra message properties; not owned, valid while the event is sent. May be null.
    NETUtils::IXmlElement* const m_pProperties;
    const std::u16string m_Resource;
    const BOOL m_RightToLeft;
    CChatDlg* const m_pChatDlg; // the sending window, not owned
    LONG m_Result = 0;
};

// Make the tray icon signal a waiting chat message (each flash tick).
class CEvChat_ShowChatInTray final : public CEvtOfType<EvtId::CEvChat_ShowChatInTray> {};
// Whether chat history is kept.
class CEvChat_IsHistoryAvailable final : public CEvtQuestion<EvtId::CEvChat_IsHistoryAvailable> {};

// One line for the chat history: its sender, text, UTC time (FILETIME) and up to eleven participants.
class CEvChat_AddHistory final : public CEvtOfType<EvtId::CEvChat_AddHistory> {
public:
    static constexpr size_t kParticipants = 11;
    CEvChat_AddHistory(std::u16string_view sender, std::u16string_view text, ULONGLONG timeUtc,
                       const std::array<std::u16string, kParticipants>& participants)
        : m_Sender(sender), m_Text(text), m_Time(timeUtc), m_Participants(participants)
    {
    }
    const std::u16string m_Sender;
    const std::u16string m_Text;
    const ULONGLONG m_Time;
    const std::array<std::u16string, kParticipants> m_Participants;
};

// Whether every user is online, busy or away.
class CEvChat_CheckAllUsersOnline final : public CEvtOfType<EvtId::CEvChat_CheckAllUsersOnline> {
public:
    explicit CEvChat_CheckAllUsersOnline(CGUIUsers* users, LONG pushAllowed = 0)
        : m_PushAllowed(pushAllowed), m_pUsers(users)
    {
    }
    const LONG m_PushAllowed;
    const CObjPtr<CGUIUsers> m_pUsers;
    LONG m_Result = 0;
};

// Whether a user is a Facebook chat contact or not a known contact.
class CEvChat_CheckAnyUserUnknownOrFacebook final : public CEvtOfType<EvtId::CEvChat_CheckAnyUserUnknownOrFacebook> {
public:
    explicit CEvChat_CheckAnyUserUnknownOrFacebook(CGUIUsers* users) : m_pUsers(users) {}
    const CObjPtr<CGUIUsers> m_pUsers;
    LONG m_Result = 0;
};

// Ask the user about blocked contacts among the users; non-zero goes ahead.
class CEvChat_ShowBlockedWarning final : public CEvtOfType<EvtId::CEvChat_ShowBlockedWarning> {
public:
    CEvChat_ShowBlockedWarning(CGUIUsers* users, HWND owner) : m_pUsers(users), m_hOwner(owner) {}
    LONG m_Result = 0;
    const CObjPtr<CGUIUsers> m_pUsers;
    const HWND m_hOwner;
};

// Draw one cell of the emoticon strip at a point of a device context.
class CEvChat_DrawEmoticonsImage final : public CEvtOfType<EvtId::CEvChat_DrawEmoticonsImage> {
public:
    CEvChat_DrawEmoticonsImage(LONG index, HDC dc, LONG x, LONG y) : m_Index(index), m_hDC(dc), m_X(x), m_Y(y) {}
    const LONG m_Index;
    const HDC m_hDC;
    const LONG m_X, m_Y;
};

// A bitmap of one emoticon on a background colour; the asker owns the answer.
class CEvChat_GetEmoticonsImage final : public CEvtOfType<EvtId::CEvChat_GetEmoticonsImage> {
public:
    CEvChat_GetEmoticonsImage(LONG index, COLORREF background) : m_Index(index), m_Background(background) {}
    const LONG m_Index;
    const COLORREF m_Background;
    HBITMAP m_hResult = nullptr;
};

// After how long (100-nanosecond units) an idle resource binding is dropped.
class CEvChat_GetResourceIdleInterval final : public CEvtOfType<EvtId::CEvChat_GetResourceIdleInterval> {
public:
    ULONGLONG m_Result = 0;
};

// A chat ended with this many users taking part.
class CEvChat_UpdateStatistics final : public CEvtOfType<EvtId::CEvChat_UpdateStatistics> {
public:
    explicit CEvChat_UpdateStatistics(LONG count) : m_Count(count) {}
    const LONG m_Count;
};

// Sends a newly made event through the subject and hands it back for its answer.
template <class Evt, class... Args>
CObjPtr<Evt> SendChatEvent(CSubject& subject, Args&&... args)
{
    CObjPtr<Evt> e(new Evt(std::forward<Args>(args)...));
    subject.Notify(e.Get());
    return e;
}
