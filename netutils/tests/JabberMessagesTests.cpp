// The Jabber layer's chat messages against a scripted XMPP layer.
#include "netutils/tests/JabberTestSupport.h"

namespace jabber_tests {
namespace {

class JabberMessages : public JabberLayerTest {};

TEST_F(JabberMessages, PlainChatMessage)
{
    layer->SendChatMessage(W("bob@example.com"), W("hello <you> & me"), WStrRef(), false, WStrRef(), nullptr, false);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<message xmlns='jabber:client' type='chat' to='bob@example.com' "
                                                     "id='cid1'><body>hello &lt;you&gt; &amp; me</body><active "
                                                     "xmlns='http://jabber.org/protocol/chatstates'/></message>"});
}

TEST_F(JabberMessages, NamedMessageWithEveryChildInOrder)
{
    auto extra = Parse("<app kind='call'/>");
    auto second = Parse("<more/>");
    extra->SetNext(second);
    layer->SendNamedChatMessage(W("bob@example.com/pc"), W("Alice A."), W("hi"), W("normal"), true, W("chat-9"), extra,
                                true);
    EXPECT_EQ(xmpp->Take(),
              std::vector<std::string>{"<message xmlns='jabber:client' type='normal' to='bob@example.com/pc' "
                                       "dn='Alice A.' id='cid1'><body>hi</body><x xmlns='jabber:x:event'><composing/>"
                                       "</x><c_id>chat-9</c_id><app kind='call'/><more/><rtl>1</rtl><active "
                                       "xmlns='http://jabber.org/protocol/chatstates'/></message>"});
    // The caller's chain is left alone.
    EXPECT_EQ(extra->GetNext(), static_cast<NETUtils::IXmlNamedNode*>(second.Get()));
    EXPECT_EQ(second->GetNext(), nullptr);
    // A composing notification without body.
    layer->SendChatMessage(W("bob@example.com"), WStrRef(), WStrRef(), true, WStrRef(), nullptr, false);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<message xmlns='jabber:client' type='chat' to='bob@example.com' "
                                                     "id='cid2'><x xmlns='jabber:x:event'><composing/></x><active "
                                                     "xmlns='http://jabber.org/protocol/chatstates'/></message>"});
}

TEST_F(JabberMessages, MessagesAndRequestsShareTheIdCounter)
{
    LoginVelmo();
    layer->SendChatMessage(W("b@x"), W("1"), WStrRef(), false, WStrRef(), nullptr, false);
    layer->SendChatMessage(W("b@x"), W("2"), WStrRef(), false, WStrRef(), nullptr, false);
    layer->RequestVCard(W("b@x"));
    layer->SendChatMessage(W("b@x"), W("3"), WStrRef(), false, WStrRef(), nullptr, false);
    const auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[0].find("id='cid1'"), std::string::npos);
    EXPECT_NE(sent[1].find("id='cid2'"), std::string::npos);
    EXPECT_NE(sent[2].find("id='aut3'"), std::string::npos);
    EXPECT_NE(sent[3].find("id='cid4'"), std::string::npos);
}

TEST_F(JabberMessages, ReceivedMessagesBecomeEvents)
{
    struct Case {
        std::string stanza;
        std::string event; // empty: none, the message goes to the user
    } cases[] = {
        {"<message from='bob@example.com/pc' type='chat'><body>hi</body><active/></message>",
         "msg bob@example.com pc [hi] [] - [] -"},
        {"<message from='bob@example.com' type='error'><body>x</body><error type='cancel'/></message>",
         "msg bob@example.com  [x] [error] - [] -"},
        {"<message from='bob@example.com/pc'><body>a</body><c_id>c-5</c_id><rtl/></message>",
         "msg bob@example.com pc [a] [] - [c-5] rtl"},
        {"<message from='bob@example.com/pc' type='chat'><x xmlns='jabber:x:event'><composing/></x></message>",
         "msg bob@example.com pc [] [] composing [] -"},
        {"<message from='bob@example.com/pc' type='chat'><x xmlns='urn:xmpp:delay' stamp='1'/>"
         "<x xmlns='jabber:x:event'><composing/></x><body>late</body></message>",
         "msg bob@example.com pc [late] [] - [] -"},
        {"<message from='bob@example.com/a/b' type='headline'><body>p</body></message>",
         "msg bob@example.com a/b [p] [headline] - [] -"},
        {"<message type='chat'><body>no sender</body></message>", ""},
        {"<message from='bob@example.com'/>", "msg bob@example.com  [] [] - [] -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        xmpp->Receive(c.stanza);
        const auto events = sink->Take();
        const auto passed = sink->TakePassedOn();
        if (c.event.empty()) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(passed.size(), 1u);
        } else {
            EXPECT_EQ(events, std::vector<std::string>{c.event});
            EXPECT_TRUE(passed.empty());
        }
    }
}

TEST(JabberStanza, CopiesKeepOrderAttributesAndTexts)
{
    NetUtilsInitialize();
    {
        const std::string xml = "<a k='1' j='2'>t1<b><c x='&amp;'/>t2</b>t3<d/><e><f><g>deep</g></f></e></a>";
        auto source = Parse(xml);
        ComPtr<NETUtils::IXmlNamedNode> copy = NETUtils::JabberXml::CopyNode(source);
        EXPECT_EQ(Wire(copy), xml);
        EXPECT_NE(static_cast<NETUtils::IXmlNamedNode*>(source.Get()), copy.Get());
        // Appending copies to a stanza leaves the source as it was.
        auto parent = NETUtils::JabberXml::NewElement(u"p");
        NETUtils::JabberXml::AddChild(parent, u"first");
        NETUtils::JabberXml::AppendCopy(parent, source->GetFirstChild(), true);
        EXPECT_EQ(Wire(parent), "<p><first/>t1<b><c x='&amp;'/>t2</b>t3<d/><e><f><g>deep</g></f></e></p>");
        EXPECT_EQ(Wire(source), xml);
    }
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

} // namespace
} // namespace jabber_tests
