// Helpers of the XMPP layer tests: a user sink that records and answers OnXmppRcv, a logger, and
// small element builders.
#pragma once

#include "netutils/LayerXmpp.h"
#include "netutils/tests/LayerTlsTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace net_tests {

inline std::u16string ElementName(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return name.Str();
}

inline std::string Narrow(const std::u16string& text) { return win::Utf16ToUtf8(text); }

// The compact rendering of an element, narrow, for comparisons.
inline std::string Rendered(NETUtils::IXmlNamedNode* node)
{
    ComPtr<NETUtils::IXmlWriter> writer;
    NETUtils::CreateXmlWriterObject(NETUtils::IXmlWriter::kIID, writer.OutVoid());
    SYSUtils::WStrRef text;
    writer->FormatText(node, 0, text);
    return Narrow(text.Str());
}

inline ComPtr<NETUtils::IXmlElement> MakeElement(const char16_t* name,
                                                 std::initializer_list<std::pair<const char16_t*, const char16_t*>> attrs = {},
                                                 const char16_t* text = nullptr)
{
    ComPtr<NETUtils::IXmlElement> e;
    NETUtils::CreateXmlElementObject(NETUtils::IXmlElement::kIID, e.OutVoid());
    e->SetName(SYSUtils::WStrRef(name));
    NETUtils::IXmlAttribute* last = nullptr;
    for (const auto& [n, v] : attrs) {
        ComPtr<NETUtils::IXmlAttribute> a;
        NETUtils::CreateXmlAttributeObject(NETUtils::IXmlAttribute::kIID, a.OutVoid());
        a->SetName(SYSUtils::WStrRef(n));
        a->SetValue(SYSUtils::WStrRef(v));
        if (last)
            last->SetNext(a);
        else
            e->SetFirstAttribute(a);
        last = a;
    }
    if (text) {
        ComPtr<NETUtils::IXmlNamedNode> t;
        NETUtils::CreateXmlNodeObject(NETUtils::IXmlNamedNode::kIID, t.OutVoid());
        t->SetName(SYSUtils::WStrRef(text));
        e->SetFirstChild(t);
    }
    return e;
}

// The user of an XMPP layer: records each element it is given (rendered) and answers as `answer`
// says (0 when unset).
class CXmppUser : public CTestObj<NETUtils::ILayerXmpp::IEvents> {
public:
    explicit CXmppUser(Waiter* waiter = nullptr) : m_waiter(waiter) {}
    void OnXmppRcv(NETUtils::IXmlElement* element, int* result) override
    {
        EXPECT_EQ(*result, 0);
        names.push_back(Narrow(ElementName(element)));
        elements.push_back(Rendered(element));
        if (answer)
            *result = answer(element);
        if (m_waiter)
            m_waiter->Check();
    }
    bool Has(const std::string& name) const
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::vector<std::string> names;
    std::vector<std::string> elements;
    std::function<int(NETUtils::IXmlElement*)> answer;

private:
    Waiter* m_waiter;
};

// Records "out"/"in", the element's name and whether it was complete.
class CXmppLogger : public CTestObj<NETUtils::ILayerXmpp::ILogger> {
public:
    void OnXmppLog(NETUtils::IXmlElement* element, bool outgoing, bool complete) override
    {
        lines.push_back(std::string(outgoing ? "out " : "in ") + Narrow(ElementName(element)) +
                        (complete ? "" : " (open)"));
    }
    std::vector<std::string> lines;
};

inline const char* const kPeerHeader = "<?xml version='1.0'?><stream:stream from='localhost' "
                                       "xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client' "
                                       "id='s1' version='1.0'>";

} // namespace net_tests
