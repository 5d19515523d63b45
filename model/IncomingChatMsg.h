// One received chat message on its way to the chat windows: reads the group-chat fields that travel as
// extra children of the message ("c_id", "c_guid", "c_members", "c_time", "c_off"), hands the message
// to the chat windows that show its chat and, when none does, opens one and a tray pop-up. Built on the
// XMPP context's stack for one message, on the GUI thread.
#pragma once

#include "model/ChatDlg.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"

#include <string>

class CIncomingChatMsg {
public:
    // The arguments of the Jabber layer's message event: `from` is the sender's bare address and `to`
    // the sender's resource. `deliveryTime` (a local FILETIME, 0 for none) marks a delayed message.
    CIncomingChatMsg(NETUtils::IXmlNamedNode* element, std::u16string from, std::u16string to, std::u16string body,
                     std::u16string type, BOOL composing, std::u16string chatId, BOOL rightToLeft,
                     ULONGLONG deliveryTime, IJabberCtx* context);
    ~CIncomingChatMsg();
    CIncomingChatMsg(const CIncomingChatMsg&) = delete;
    CIncomingChatMsg& operator=(const CIncomingChatMsg&) = delete;

    // Reads the group-chat fields and delivers the message.
    void Process();
    // The number of chat windows of the main window that took the message.
    int DeliverToChatWindows();

    // Decodes a body from a client at 1.0.3.70 or later: "%%" -> "%", "%1" -> "<", "%2" -> ">",
    // "%3" -> "&"; a '%' before any other character stays.
    static std::u16string DecodeBody(std::u16string_view body);

    // The participants a received member list may name besides the signed-in user when the main
    // window gives no participant limit.
    static constexpr size_t kMaxListedMembers = CChatDlg::kMaxListedMembers;

    // Clients from this version on send the body encoded.
    static constexpr uint64_t kEncodedBodyVersion = 0x0001000000030046ull;

    ComPtr<NETUtils::IXmlNamedNode> element;
    std::u16string from;
    std::u16string to;
    std::u16string body;
    std::u16string type;
    std::u16string chatId;
    BYTE composing = 0;
    BYTE rightToLeft = 0;
    BYTE hasMembers = 0;
    BYTE hasChatGuid = 0;
    BYTE leftChat = 0;
    CObjPtr<CGUIUser> sender;
    std::u16string chatGuid;
    // The sender and the listed members. Held by reference: a chat window opened with it keeps it.
    CObjPtr<CGUIUsers> members;
    ULONGLONG deliveryTime = 0;
    IJabberCtx* context = nullptr;

private:
    void ReadGroupChatFields(NETUtils::IXmlElement* message);
};
