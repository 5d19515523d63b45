#include "im/JabberTraffic.h"

#include "netutils/JabberStanza.h"
#include "runtime/Log.h"

using NETUtils::IXmlElement;
using NETUtils::IXmlWriter;
using NETUtils::JabberXml::NameIs;

namespace {

inline constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";

bool IsSaslSecret(IXmlElement* element)
{
    static constexpr const char16_t* kNames[] = {u"auth", u"challenge", u"response", u"success"};
    bool named = false;
    for (const char16_t* name : kNames)
        named = named || NameIs(element, name);
    if (!named || !element->GetFirstChild())
        return false;
    SYSUtils::WStrRef ns;
    // Elements of the SASL exchange carry its namespace; an unqualified one inside the stream is taken
    // as SASL too, as nothing else of the client's protocol uses these names at the top level.
    return !NETUtils::JabberXml::GetAttribute(element, u"xmlns", ns) || ns.View() == kSaslNamespace;
}

} // namespace

std::u16string FormatJabTraffic(IXmlElement* element, bool outgoing)
{
    std::u16string line = outgoing ? u"OUT " : u"IN ";
    if (!element)
        return line;
    ComPtr<IXmlElement> shown(element);
    if (IsSaslSecret(element)) {
        // A stand-in with the same name and attributes and the mark as its only content.
        SYSUtils::WStrRef name;
        element->GetName(name);
        shown = NETUtils::JabberXml::NewElement(name.Str().c_str());
        shown->SetFirstAttribute(element->GetFirstAttribute());
        shown->SetFirstChild(NETUtils::JabberXml::NewText(SYSUtils::WStrRef(kJabTrafficHidden)));
    }
    ComPtr<IXmlWriter> writer;
    NETUtils::CreateThroughRecord(NETUtils::CF_XmlWriter, NETUtils::CreateXmlWriterObject, &writer);
    SYSUtils::WStrRef text;
    writer->FormatText(shown, 0, text);
    line += text.View();
    return line;
}

void CJabTrafficLogger::OnXmppLog(IXmlElement* element, bool outgoing, bool) { LogJabTraffic(element, outgoing); }

void LogJabTraffic(IXmlElement* element, bool outgoing)
{
    if (!IsLogActive())
        return;
    const std::u16string line = FormatJabTraffic(element, outgoing);
    const size_t space = line.find(u' ');
    const std::u16string direction = line.substr(0, space);
    LogWrite(LOG_SITE("jtrf", LOG_INFO), u"%s %s", direction.c_str(), line.c_str() + space + 1);
}
