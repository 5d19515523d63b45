#include "im/JabberTraffic.h"

#include "netutils/JabberStanza.h"

#include <gtest/gtest.h>

using namespace NETUtils;
using NETUtils::JabberXml::AddChild;
using NETUtils::JabberXml::NewElement;
using NETUtils::JabberXml::SetAttribute;

namespace {

ComPtr<IXmlElement> Element(const char16_t* name, const char16_t* ns, const char16_t* text)
{
    ComPtr<IXmlElement> e = NewElement(name);
    if (ns)
        SetAttribute(e, u"xmlns", SYSUtils::WStrRef(ns));
    if (text) {
        const SYSUtils::WStrRef t(text);
        e->SetFirstChild(JabberXml::NewText(t));
    }
    return e;
}

} // namespace

TEST(JabberTraffic, SaslContentIsHiddenEverythingElseShown)
{
    constexpr char16_t sasl[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
    struct Case {
        ComPtr<IXmlElement> element;
        bool outgoing;
        std::u16string hiddenSecret; // must not show; empty: nothing hidden
        std::u16string shows;        // must show
    } cases[] = {
        {Element(u"auth", sasl, u"AGFubgBzM2NyM3Q="), true, u"AGFubgBzM2NyM3Q=", u"OUT <auth"},
        {Element(u"response", sasl, u"dXNlcm5hbWU9ImFubiIscmVhbG09"), true, u"dXNlcm5hbWU9", u"OUT <response"},
        {Element(u"challenge", sasl, u"cmVhbG09InguZXhhbXBsZSIsbm9uY2U9"), false, u"cmVhbG09", u"IN <challenge"},
        {Element(u"success", sasl, u"cnNwYXV0aD1lYTQw"), false, u"cnNwYXV0aD1lYTQw", u"IN <success"},
        {Element(u"success", sasl, nullptr), false, u"", u"IN <success"},
        {Element(u"auth", u"jabber:iq:auth:other", u"visible"), true, u"", u"visible"},
        {Element(u"message", nullptr, nullptr), false, u"", u"IN <message"},
    };
    for (const Case& c : cases) {
        const std::u16string line = FormatJabTraffic(c.element, c.outgoing);
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        EXPECT_EQ(line.rfind(c.outgoing ? u"OUT " : u"IN ", 0), 0u);
        EXPECT_NE(line.find(c.shows), std::u16string::npos);
        if (!c.hiddenSecret.empty()) {
            EXPECT_EQ(line.find(c.hiddenSecret), std::u16string::npos);
            EXPECT_NE(line.find(kJabTrafficHidden), std::u16string::npos);
        } else {
            EXPECT_EQ(line.find(kJabTrafficHidden), std::u16string::npos);
        }
    }

    // A body with its children is rendered whole.
    ComPtr<IXmlElement> message = NewElement(u"message");
    SetAttribute(message, u"to", SYSUtils::WStrRef(u"bob@x.test"));
    const SYSUtils::WStrRef hello(u"hello");
    AddChild(message, u"body", &hello);
    const std::u16string line = FormatJabTraffic(message, true);
    EXPECT_EQ(line.rfind(u"OUT <message", 0), 0u);
    EXPECT_NE(line.find(u"bob@x.test"), std::u16string::npos);
    EXPECT_NE(line.find(u"hello"), std::u16string::npos);
}
