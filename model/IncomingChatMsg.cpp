#include "model/IncomingChatMsg.h"

#include "model/ChatDlg.h"
#include "model/MsgCatalog.h"
#include "platform/win/LocalTime.h"
#include "runtime/SysUtilsException.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/MainDlgEvents.h"

#include <charconv>
#include <vector>

namespace {

// The text of a node's first child, or false when it has none.
bool FirstChildText(NETUtils::IXmlNamedNode* node, std::u16string& out)
{
    ComPtr<NETUtils::IXmlElement> element;
    if (!node || FAILED(node->QueryInterface(NETUtils::IXmlElement::kIID, element.OutVoid())) || !element)
        return false;
    NETUtils::IXmlNamedNode* child = element->GetFirstChild();
    if (!child)
        return false;
    SYSUtils::WStrRef text;
    child->GetName(text);
    out = text.Str();
    return true;
}

// A child element of the message by exact name, first match in document order.
NETUtils::IXmlNamedNode* FindChild(NETUtils::IXmlElement* message, const WCHAR* name)
{
    return NETUtils::FindObjectByName(message->GetFirstChild(), name);
}

// Decimal text as an unsigned 64-bit number; text that is not a number reads as 0.
ULONGLONG ReadDecimal64(std::u16string_view text)
{
    std::string narrow;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        narrow += static_cast<char>(c);
    }
    ULONGLONG value = 0;
    const auto [ptr, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : 0;
}

// The resource part of a full address: after the last '/', else after the last '\', else nothing.
std::u16string ResourceOf(std::u16string_view address)
{
    size_t at = address.rfind(u'/');
    if (at == std::u16string_view::npos)
        at = address.rfind(u'\\');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(address.substr(at + 1));
}

// Whether a listed member is an address: user@domain with an optional /resource, both parts given,
// and no control characters anywhere.
bool IsMemberAddress(std::u16string_view address)
{
    for (char16_t c : address)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    const std::u16string_view bare = address.substr(0, address.find(u'/'));
    const size_t at = bare.find(u'@');
    return at != std::u16string_view::npos && at > 0 && at + 1 < bare.size() &&
           bare.find(u'@', at + 1) == std::u16string_view::npos;
}

// The participant limit the signed-in user's own invites get, the user counted (the main window's
// answer); 0 when there is none.
DWORD ChatParticipantLimit()
{
    IMainDlgHost* host = GetMainDlgHost();
    CObserver* mainWindow = host ? host->MainWindowObserver() : nullptr;
    if (!mainWindow)
        return 0;
    CSubject asking;
    asking.Attach(mainWindow);
    CObjPtr<CEvChat_GetChatUsers> question(new CEvChat_GetChatUsers);
    asking.Notify(question.Get());
    asking.Detach(mainWindow);
    return static_cast<DWORD>(question->m_Result);
}

} // namespace

CIncomingChatMsg::CIncomingChatMsg(NETUtils::IXmlNamedNode* element_, std::u16string from_, std::u16string to_,
                                   std::u16string body_, std::u16string type_, BOOL composing_, std::u16string chatId_,
                                   BOOL rightToLeft_, ULONGLONG deliveryTime_, IJabberCtx* context_)
    : element(element_), from(std::move(from_)), to(std::move(to_)), body(std::move(body_)), type(std::move(type_)),
      chatId(std::move(chatId_)), composing(composing_ ? 1 : 0), rightToLeft(rightToLeft_ ? 1 : 0),
      members(new CGUIUsers), deliveryTime(deliveryTime_), context(context_)
{
}

CIncomingChatMsg::~CIncomingChatMsg() = default;

std::u16string CIncomingChatMsg::DecodeBody(std::u16string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'%' && i + 1 < in.size()) {
            const char16_t next = in[i + 1];
            const char16_t decoded = next == u'%' ? u'%' : next == u'1' ? u'<' : next == u'2' ? u'>' : next == u'3' ? u'&' : 0;
            if (decoded) {
                out += decoded;
                ++i;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

void CIncomingChatMsg::Process()
{
    const bool offline = deliveryTime != 0;
    sender = context ? context->GetUser(from, true, 0) : CObjPtr<CGUIUser>();
    if (!sender)
        return;
    if (contact_text::EqualsNoCase(sender->GetUserName(), GetSocialChatDomain()))
        return; // the social network's chat service itself
    const int presence = sender->m_nPresence;
    if ((sender->m_dwSubscription & 0x1) && presence != PRESENCE_BUSY && presence != PRESENCE_ONLINE &&
        presence != PRESENCE_AWAY)
        composing = 0;
    if (sender->m_qwClientVersion >= kEncodedBodyVersion && !body.empty())
        body = DecodeBody(body);

    hasMembers = hasChatGuid = leftChat = 0;
    members->SetAt(CGUIUser::UserNameFromJid(from), sender);

    if (element) {
        ComPtr<NETUtils::IXmlElement> message;
        const HRESULT hr = element->QueryInterface(NETUtils::IXmlElement::kIID, message.OutVoid());
        if (SUCCEEDED(hr) && message)
            ReadGroupChatFields(message.Get());
        else if (hr != E_NOINTERFACE)
            SYSUtils::RaiseHResult(hr);
    }

    const int count = DeliverToChatWindows();
    if (count != 0 || leftChat)
        return;
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (offline && !chatId.empty() && !host->ChatNotificationTest())
        return;
    if (!hasMembers && body.empty())
        return; // a bare typing notification opens nothing
    ChatStartRecord start;
    start.chatId = chatId;
    start.rightToLeft = rightToLeft;
    host->ShowModule(MODULE_CHAT, members.Get(), u"Minimized", &start, 0, u"", 0);
    DeliverToChatWindows();
    if (offline)
        return;
    CObjPtr<CGUIUsers> only(new CGUIUsers);
    only->SetAt(sender->GetUserName(), sender);
    const std::u16string text = chatId.empty() ? body : i18n::MsgCatalog::GetText(u"Enter chat session");
    host->ShowModule(MODULE_POP_DLG, only.Get(), text, nullptr, 3, rightToLeft ? u"rtl" : u"", 0);
}

void CIncomingChatMsg::ReadGroupChatFields(NETUtils::IXmlElement* message)
{
    std::u16string text;
    if (FirstChildText(FindChild(message, u"c_guid"), text)) {
        chatGuid = text;
        hasChatGuid = 1;
    }
    if (NETUtils::IXmlNamedNode* list = FindChild(message, u"c_members")) {
        ComPtr<NETUtils::IXmlElement> listElement;
        if (SUCCEEDED(list->QueryInterface(NETUtils::IXmlElement::kIID, listElement.OutVoid())) && listElement) {
            const std::u16string me = GetSignedInUser()->GetUserName();
            const bool fromMe = sender->GetUserName() == me;
            const bool toOwnResource = to == GetSignedInUser()->GetResource();
            // A member list is anybody's to send: it holds no more participants than the user's own
            // invites may add, and every one of them becomes a user record and hears our messages.
            const DWORD limit = ChatParticipantLimit();
            const size_t room = CChatDlg::ListedMembersRoom(limit);
            size_t malformed = 0, cut = 0;
            for (NETUtils::IXmlNamedNode* item = listElement->GetFirstChild(); item; item = item->GetNext()) {
                std::u16string address;
                if (!FirstChildText(item, address))
                    continue;
                if (!IsMemberAddress(address)) {
                    ++malformed;
                    continue;
                }
                const std::u16string name = CGUIUser::UserNameFromJid(address);
                const bool self = contact_text::EqualsNoCase(name, me);
                const size_t others = members->GetCount() - (members->Lookup(me) ? 1 : 0);
                if (!self && !members->Lookup(name) && others >= room) {
                    ++cut;
                    continue;
                }
                CObjPtr<CGUIUser> member = context->GetUser(address, true, 0);
                if (!member)
                    continue;
                if (member->GetUserName() != me) {
                    const std::u16string resource = ResourceOf(address);
                    if (!resource.empty())
                        member->SetResource(resource);
                }
                if (!(fromMe && toOwnResource))
                    members->SetAt(name, member);
            }
            if (malformed)
                LogWrite(LOG_SITE_NAMED("chat", u"IncomingChatMsg", LOG_WARNING),
                         u"c_members from %s: %u entries that are no address skipped", from.c_str(), unsigned(malformed));
            if (cut)
                LogWrite(LOG_SITE_NAMED("chat", u"IncomingChatMsg", LOG_WARNING),
                         u"c_members from %s cut at %u participants: %u entries dropped", from.c_str(), unsigned(room),
                         unsigned(cut));
        }
        hasMembers = 1;
    }
    if (FirstChildText(FindChild(message, u"c_time"), text)) {
        ULONGLONG local = 0;
        // A value that is no calendar time leaves the delivery time as it was.
        if (win::UtcFileTimeToLocal(ReadDecimal64(text), local))
            deliveryTime = local;
    }
    if (FindChild(message, u"c_off"))
        leftChat = 1;
}

int CIncomingChatMsg::DeliverToChatWindows()
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return 0;
    int count = 0;
    bool stop = false;
    const std::u16string me = GetSignedInUser()->GetUserName();
    const bool fromMe = sender && sender->GetUserName() == me;
    const std::u16string senderName = sender ? sender->GetUserName() : std::u16string();
    // The windows are collected first: a window may close itself while the message is delivered.
    std::vector<CChatDlg*> windows;
    host->ForEachChatDlg([&](const std::u16string&, CChatDlg* dlg) {
        windows.push_back(dlg);
        return true;
    });
    for (CChatDlg* dlg : windows) {
        if (stop)
            break;
        if (dlg->m_strGroupId != chatId)
            continue;
        if (chatId.empty()) {
            CObjPtr<CGUIUsers> session;
            dlg->GetChatSession(session);
            if (!session || session->GetCount() != 1 || session->GetAt(0).Get() != sender.Get())
                continue;
        }
        ++count;
        if (leftChat) {
            if (!dlg->m_bSelfOffSent && fromMe) {
                // The same account signed in elsewhere left: the window it opened here goes quietly.
                dlg->m_bSelfClose = TRUE;
                dlg->DestroyWindow();
                return count;
            }
            if (!fromMe)
                dlg->OnUserLeft(sender.Get());
            auto it = dlg->m_mapResource.find(senderName);
            if (it != dlg->m_mapResource.end() && contact_text::EqualsNoCase(it->second, to))
                it->second.clear();
        } else if (!body.empty() && !composing) {
            dlg->m_mapResource[senderName] = to;
        }
        if (hasChatGuid)
            dlg->m_strGroupId = chatGuid;
        if (hasMembers) {
            dlg->InviteUsers(members.Get(), 0, 1);
            dlg->m_mapResource[senderName] = to;
        }
        dlg->SendChatMessage(body, composing, sender.Get(), 0, 0, deliveryTime, rightToLeft, std::u16string(to));
    }
    return count;
}
