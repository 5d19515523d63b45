// The Jabber layer's receive path: stanzas from the server, read from the input by the XML reader as
// the XMPP layer does, handed one by one to the layer's dispatcher, before or after a completed login.
// Everything the layer made must be gone when it is torn down.
#include "fuzz/FuzzSupport.h"
#include "netutils/tests/JabberTestSupport.h"

#include <string>

using namespace jabber_tests;
using namespace NETUtils;

namespace {

// A login with "X-VELMO-PLATFORM" through bind and session, as the server scripts it.
const char* const kLogin[] = {
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>X-VELMO-PLATFORM</mechanism></mechanisms></stream:features>",
    "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9uY2U9YWJj</challenge>",
    "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
    "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    "<jid>alice@example.com/velmo</jid></bind></iq>",
    "<iq type='result' id='auth-d'/>",
};

// Every element of `bytes`, in order, to the layer; a refusal by the reader ends the stream.
void Deliver(CScriptedXmpp* xmpp, std::string& bytes)
{
    ComPtr<IXmlReader> reader;
    CreateXmlReaderObject(IXmlReader::kIID, reader.OutVoid());
    reader->SetDepth(1); // inside the open stream
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    for (int stanzas = 0; stanzas < 64; ++stanzas) {
        ComPtr<IXmlNamedNode> node;
        if (fuzzsupport::Refused([&] {
                if (!reader->ReadElement(&node))
                    node.Reset();
            }) ||
            !node)
            return;
        ComPtr<IXmlElement> element;
        node->QueryInterface(IXmlElement::kIID, element.OutVoid());
        if (!element)
            continue;
        int result = -1;
        if (ComPtr<ILayerXmpp::IEvents> events = xmpp->events)
            fuzzsupport::Refused([&] { events->OnXmppRcv(element, &result); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    std::string stanzas = in.Rest();

    NetUtilsInitialize();
    {
        ComPtr<CScriptedXmpp> xmpp{new CScriptedXmpp};
        ComPtr<CChainContext> context{new CChainContext};
        ComPtr<CJabberSink> sink{new CJabberSink};
        ComPtr<ILayerJabber> layer;
        CreateLayerJabber(&layer);
        layer->SetEvents(static_cast<ILayerSimple::IEvents*>(context.Get()));
        layer->SetXmppLayer(xmpp);
        layer->SetDomain(WStrRef(u"example.com"));
        layer->SetUser(WStrRef(u"alice"));
        layer->SetPassword(WStrRef(u"secret"));
        layer->SetResource(WStrRef(u"velmo"));
        layer->SetEvents(static_cast<ILayerJabber::IEvents*>(sink.Get()));
        xmpp->tlsInForce = mode & 2;
        if (mode & 1) {
            for (const char* stanza : kLogin) {
                std::string s = stanza;
                Deliver(xmpp, s);
            }
        }
        Deliver(xmpp, stanzas);
        layer->SetEvents(static_cast<ILayerJabber::IEvents*>(nullptr));
        layer->SetEvents(static_cast<ILayerSimple::IEvents*>(nullptr));
    }
    fuzzsupport::Check(NetUtilsUninitialize() == 0, "network objects left after the layer was released");
    fuzzsupport::Check(SysUtilsUninitialize() == 0, "runtime objects left after the layer was released");
    return 0;
}
