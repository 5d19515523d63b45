// Helpers of the Jabber layer tests: a scripted XMPP layer that records what the Jabber layer writes
// and hands it elements parsed from text, a chain context, a recording event sink, and a fixture that
// wires them to a layer.
#pragma once

#include "netutils/JabberStanza.h"
#include "netutils/LayerJabber.h"
#include "netutils/LayerXmpp.h"
#include "netutils/tests/TunnelTestSupport.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace jabber_tests {

using net_tests::CTestObj;
using SYSUtils::WStrRef;

inline std::string Utf8(const WStrRef& text)
{
    return win::Utf16ToUtf8(text.View());
}
inline std::string Utf8(const WStrRef* text)
{
    return text ? Utf8(*text) : std::string("<null>");
}
inline WStrRef W(const char* text)
{
    return NETUtils::JabberXml::MakeText(win::Utf8ToUtf16(text));
}

// An element parsed from its text.
inline ComPtr<NETUtils::IXmlElement> Parse(const std::string& xml)
{
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    std::string bytes = xml;
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    ComPtr<NETUtils::IXmlNamedNode> node;
    EXPECT_TRUE(reader->ReadElement(&node)) << xml;
    ComPtr<NETUtils::IXmlElement> element;
    if (node)
        node->QueryInterface(NETUtils::IXmlElement::kIID, element.OutVoid());
    EXPECT_TRUE(element) << xml;
    return element;
}

// The wire form of a node chain, with the writer's double quotes shown as single quotes so that
// expectations read like the stanzas in the protocol documents.
inline std::string Wire(NETUtils::IXmlNamedNode* first)
{
    class CString : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
    public:
        void Write(const void* data, DWORD length) override { bytes.append(static_cast<const char*>(data), length); }
        DWORD Read(void*, DWORD) override { return 0; }
        std::string bytes;
    };
    ComPtr<CString> out(new CString);
    if (first) {
        NETUtils::XmlEmitter emitter(out);
        emitter.WriteNodes(first);
        emitter.Flush();
    }
    for (char& c : out->bytes)
        if (c == '"')
            c = '\'';
    return out->bytes;
}

// The XMPP layer below the Jabber layer, played by the test.
class CScriptedXmpp : public CTestObj<NETUtils::ILayerXmpp, NETUtils::IXmppTlsState> {
public:
    CScriptedXmpp()
    {
        header = NETUtils::JabberXml::NewElement(u"stream:stream");
        NETUtils::JabberXml::AddAttribute(header, u"xmlns:stream", WStrRef(u"http://etherx.jabber.org/streams"));
        NETUtils::JabberXml::AddAttribute(header, u"xmlns", WStrRef(u"jabber:client"));
        NETUtils::JabberXml::AddAttribute(header, u"version", WStrRef(u"1.0"));
    }

    // ILayerSimple: not used by the Jabber layer.
    void Reset() override {}
    void Start() override {}
    void ShutdownReceive() override {}
    void ShutdownSend() override {}
    DWORD Send(const SYSUtils::BufferRef*) override { return 0; }
    void SetEvents(NETUtils::ILayerSimple::IEvents*) override {}
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef*) override {}

    // ILayerXmpp
    void SetEvents(NETUtils::ILayerXmpp::IEvents* e) override { events = e; }
    NETUtils::ILayerXmpp::IEvents* GetEvents() override { return events.Get(); }
    void SetStreamHeader(NETUtils::IXmlElement* h) override { header = h; }
    NETUtils::IXmlElement* GetStreamHeader() override { return header.Get(); }
    void SetPeerStreamHeader(NETUtils::IXmlElement* h) override { peerHeader = h; }
    NETUtils::IXmlElement* GetPeerStreamHeader() override { return peerHeader.Get(); }
    void Send(NETUtils::IXmlElement* element) override { sent.push_back(Wire(element)); }
    void SendNode(NETUtils::IXmlNamedNode* node) override
    {
        SYSUtils::WStrRef text;
        node->GetName(text);
        sent.push_back(win::Utf16ToUtf8(text.View()));
    }
    void SetTlsTargetName(const SYSUtils::WStrRef&) override {}
    void SetStartTls(bool on) override { startTls = on; }
    bool GetStartTls() override { return startTls; }
    void SetLogger(NETUtils::ILayerXmpp::ILogger*) override {}
    NETUtils::ILayerXmpp::ILogger* GetLogger() override { return nullptr; }
    void SetKeepAliveInterval(DWORD) override {}
    DWORD GetKeepAliveInterval() override { return 0; }
    void SetStanzaLimit(DWORD bytes) override { stanzaLimit = bytes; }
    DWORD stanzaLimit = 0; // as last set (0: the default)
    bool IsTlsInForce() override { return tlsInForce; }

    // Hands the Jabber layer one received element; returns the result it answered with.
    int Receive(const std::string& xml)
    {
        ComPtr<NETUtils::IXmlElement> element = Parse(xml);
        int result = -1;
        if (ComPtr<NETUtils::ILayerXmpp::IEvents> e = events)
            e->OnXmppRcv(element, &result);
        return result;
    }
    // The peer's stream header, as the XMPP layer keeps it.
    void SetPeerHeader(const std::string& xml) { peerHeader = Parse(xml); }
    // What was sent since the last call.
    std::vector<std::string> Take() { return std::exchange(sent, {}); }

    ComPtr<NETUtils::ILayerXmpp::IEvents> events;
    ComPtr<NETUtils::IXmlElement> header;
    ComPtr<NETUtils::IXmlElement> peerHeader;
    std::vector<std::string> sent;
    bool startTls = false;
    bool tlsInForce = false;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && (iid == NETUtils::ILayerSimple::kIID || iid == NETUtils::ILayerBase::kIID))
            p = static_cast<NETUtils::ILayerXmpp*>(this);
    }
};

// The chain's side of the Jabber layer: its processor, the lower tunnel, and what it reports.
class CChainContext : public CTestObj<NETUtils::ILayerSimple::IEvents> {
public:
    CChainContext() { NETUtils::NewSerialProcessor(&m_processor); }

    void OnError(SYSUtils::IErrorInfoEx*) override { ++errors; }
    void OnTunnelState(DWORD state) override { states.push_back(state); }
    void OnTunnelDataIn(const SYSUtils::BufferRef*) override {}
    void SetProcessor(SYSUtils::ITaskProcessorSerial* p) override { m_processor = p; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }
    NETUtils::ITunnel* GetLower() override { return lower.Get(); }

    std::vector<DWORD> states;
    int errors = 0;
    ComPtr<NETUtils::ITunnel> lower;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && (iid == NETUtils::ITunnel::IEvents::kIID || iid == SYSUtils::IServer::IEvents::kIID))
            p = static_cast<NETUtils::ILayerSimple::IEvents*>(this);
    }

private:
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
};

// Records every event of the Jabber layer as one line of text.
class CJabberSink : public CTestObj<NETUtils::ILayerJabber::IEvents> {
public:
    void OnXmppRcv(NETUtils::IXmlElement* element, int* result) override
    {
        passedOn.push_back(Wire(element));
        Note();
    }
    void OnJabberPresence(NETUtils::IXmlElement*, const WStrRef* bare, const WStrRef* resource, LONG priority,
                          const WStrRef* status, const WStrRef* desc) override
    {
        Add("presence " + Utf8(bare) + " " + Utf8(resource) + " " + std::to_string(priority) + " [" + Utf8(status) +
            "] [" + Utf8(desc) + "]");
    }
    void OnJabberRoster(NETUtils::IXmlElement*, NETUtils::IXmlNamedNode* first) override
    {
        Add("roster " + Chain(first));
    }
    void OnJabberMsg(NETUtils::IXmlElement*, const WStrRef* bare, const WStrRef* resource, const WStrRef* body,
                     const WStrRef* type, bool composing, const WStrRef* chatId, bool rtl) override
    {
        Add("msg " + Utf8(bare) + " " + Utf8(resource) + " [" + Utf8(body) + "] [" + Utf8(type) + "] " +
            (composing ? "composing" : "-") + " [" + Utf8(chatId) + "] " + (rtl ? "rtl" : "-"));
    }
    void OnJabberVCard(NETUtils::IXmlNamedNode* first, const WStrRef* bare, bool own, LONG reserved) override
    {
        Add("vcard " + Utf8(bare) + (own ? " own " : " other ") + Chain(first));
    }
    void OnJabberVCardError(NETUtils::IXmlElement*, const WStrRef* bare, bool own) override
    {
        Add("vcard-error " + Utf8(bare) + (own ? " own" : " other"));
    }
    void OnJabberSubscribe(NETUtils::IXmlElement*, const WStrRef* bare, bool subscribe, const WStrRef* text) override
    {
        Add(std::string(subscribe ? "subscribe " : "unsubscribe ") + Utf8(bare) + " [" + Utf8(text) + "]");
    }
    void OnJabberSubscribeReply(NETUtils::IXmlElement*, const WStrRef* bare, bool subscribed) override
    {
        Add(std::string(subscribed ? "subscribed " : "unsubscribed ") + Utf8(bare));
    }
    void OnJabberPrefs(NETUtils::IXmlNamedNode* first) override { Add("prefs " + Chain(first)); }
    void OnJabberBlacklist(NETUtils::IXmlNamedNode* first) override { Add("blacklist " + Chain(first)); }
    void OnJabberConnected() override
    {
        ++connected;
        Add("connected");
    }
    void OnJabberBind(const WStrRef* jid) override { Add("bind " + Utf8(jid)); }
    void OnJabberXcpPush(NETUtils::IXmlElement*, NETUtils::IXmlNamedNode* first) override
    {
        Add("push " + Chain(first));
    }
    void OnJabberQueryPrivate(NETUtils::IXmlElement*, NETUtils::IXmlNamedNode* first) override
    {
        Add("private " + Chain(first));
    }
    void OnJabberRcvUnknown(const WStrRef* bare, bool own) override
    {
        Add("unknown " + Utf8(bare) + (own ? " own" : " other"));
    }

    // The events since the last call.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
    std::vector<std::string> TakePassedOn() { return std::exchange(passedOn, {}); }

    std::vector<std::string> events;
    std::vector<std::string> passedOn;
    int connected = 0;
    // Called after every event (a test may wait for one).
    std::function<void()> onEvent;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == NETUtils::ILayerXmpp::IEvents::kIID)
            p = static_cast<NETUtils::ILayerJabber::IEvents*>(this);
    }

private:
    static std::string Chain(NETUtils::IXmlNamedNode* first) { return first ? Wire(first) : std::string("<null>"); }
    void Add(std::string line)
    {
        events.push_back(std::move(line));
        Note();
    }
    void Note()
    {
        if (onEvent)
            onEvent();
    }
};

// A Jabber layer attached to a chain context over a scripted XMPP layer.
class JabberLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetUtilsInitialize();
        Rebuild();
    }
    // A new layer in place of the old one, attached and set up like the first.
    void Rebuild()
    {
        if (layer) {
            layer->SetEvents(static_cast<NETUtils::ILayerJabber::IEvents*>(nullptr));
            layer->SetEvents(static_cast<NETUtils::ILayerSimple::IEvents*>(nullptr));
        }
        NETUtils::CreateLayerJabber(&layer);
        layer->SetEvents(static_cast<NETUtils::ILayerSimple::IEvents*>(context.Get()));
        layer->SetXmppLayer(xmpp);
        layer->SetDomain(WStrRef(u"example.com"));
        layer->SetUser(WStrRef(u"alice"));
        layer->SetPassword(WStrRef(u"secret"));
        layer->SetResource(WStrRef(u"velmo"));
        layer->SetEvents(static_cast<NETUtils::ILayerJabber::IEvents*>(sink.Get()));
    }
    void TearDown() override
    {
        layer->SetEvents(static_cast<NETUtils::ILayerJabber::IEvents*>(nullptr));
        layer->SetEvents(static_cast<NETUtils::ILayerSimple::IEvents*>(nullptr));
        layer.Reset();
        xmpp.Reset();
        context.Reset();
        sink.Reset();
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }

    NETUtils::CImplLayerJabber* Impl() { return static_cast<NETUtils::CImplLayerJabber*>(layer.Get()); }

    // Runs a SASL login with "X-VELMO-PLATFORM" through bind and session; the scripted server's
    // traffic is taken away afterwards.
    void LoginVelmo()
    {
        xmpp->Receive("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>X-VELMO-PLATFORM</mechanism></mechanisms></stream:features>");
        xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9uY2U9YWJj</challenge>");
        xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        xmpp->Receive("<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        xmpp->Receive("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                      "<jid>alice@example.com/velmo</jid></bind></iq>");
        xmpp->Receive("<iq type='result' id='auth-d'/>");
        ASSERT_TRUE(Impl()->IsSessionEstablished());
        xmpp->Take();
        sink->Take();
        sink->TakePassedOn();
        context->states.clear();
    }

    ComPtr<CScriptedXmpp> xmpp{new CScriptedXmpp};
    ComPtr<CChainContext> context{new CChainContext};
    ComPtr<CJabberSink> sink{new CJabberSink};
    ComPtr<NETUtils::ILayerJabber> layer;
};

} // namespace jabber_tests
