// The Jabber layer's chat messages, sent and received.
#include "netutils/LayerJabber.h"

#include "netutils/JabberStanza.h"
#include "netutils/NetSocketStream.h"

namespace NETUtils {

using SYSUtils::WStrRef;
using namespace JabberXml;

namespace {
constexpr WCHAR kNsMessageEvent[] = u"jabber:x:event";                      // XEP-0022
constexpr WCHAR kNsChatStates[] = u"http://jabber.org/protocol/chatstates"; // XEP-0085
} // namespace

void CImplLayerJabber::SendChatMessage(const WStrRef& to, const WStrRef& body, const WStrRef& type, bool composing,
                                       const WStrRef& chatId, IXmlElement* extra, bool rtl)
{
    CSerialLock lock(m_stackLock);
    SendMessage(to, nullptr, body, type, composing, chatId, extra, rtl);
}

void CImplLayerJabber::SendNamedChatMessage(const WStrRef& to, const WStrRef& displayName, const WStrRef& body,
                                            const WStrRef& type, bool composing, const WStrRef& chatId,
                                            IXmlElement* extra, bool rtl)
{
    CSerialLock lock(m_stackLock);
    SendMessage(to, &displayName, body, type, composing, chatId, extra, rtl);
}

void CImplLayerJabber::SendMessage(const WStrRef& to, const WStrRef* displayName, const WStrRef& body,
                                   const WStrRef& type, bool composing, const WStrRef& chatId, IXmlElement* extra,
                                   bool rtl)
{
    CBuilder message(u"message");
    message.Attr(u"xmlns", u"jabber:client");
    message.Attr(u"type", type.IsEmpty() ? WStrRef(u"chat") : type);
    message.Attr(u"to", to);
    if (displayName)
        message.Attr(u"dn", displayName->Ptr() ? *displayName : WStrRef(u""));
    message.Attr(u"id", NextId(u"cid"));
    if (!body.IsEmpty())
        message.Child(u"body", body);
    if (composing) {
        IXmlElement* x = message.Child(u"x");
        AddAttribute(x, u"xmlns", WStrRef(kNsMessageEvent));
        AddChild(x, u"composing");
    }
    if (!chatId.IsEmpty())
        message.Child(u"c_id", chatId);
    if (extra)
        AppendCopy(message.Root(), extra, true);
    if (rtl)
        message.Child(u"rtl", WStrRef(u"1"));
    IXmlElement* active = message.Child(u"active");
    AddAttribute(active, u"xmlns", WStrRef(kNsChatStates));
    SendNow(message.Root());
}

void CImplLayerJabber::OnMessage(IXmlElement* message, const WStrRef& type)
{
    WStrRef from, bare, resource;
    GetAttribute(message, u"from", from);
    SplitJid(from, bare, resource);
    const WStrRef reportedType = type.View() == u"chat" ? WStrRef() : type;
    const WStrRef body = TextOf(ChildElement(message, u"body"));
    const bool composing = ChildElement(ChildElement(message, u"x"), u"composing") != nullptr;
    const WStrRef chatId = TextOf(ChildElement(message, u"c_id"));
    const bool rtl = ChildElement(message, u"rtl") != nullptr;
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnJabberMsg(message, &bare, &resource, &body, &reportedType, composing, &chatId, rtl);
}

} // namespace NETUtils
