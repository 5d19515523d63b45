#include "model/XmlChildReaders.h"

#include "runtime/ScanNumber.h"
#include "netutils/NetUtils.h"
#include "runtime/CryptSettings.h"

namespace {

using NETUtils::IXmlAttribute;
using NETUtils::IXmlElement;

// The attribute named `name` of `element`, or null (no element, not an element, no such attribute).
IXmlAttribute* FindAttribute(IUnknown* element, const WCHAR* name, ComQIPtr<IXmlElement>& holder)
{
    holder = element;
    if (!holder)
        return nullptr;
    return NETUtils::FindObjectByName(holder->GetFirstAttribute(), name);
}

std::u16string ValueOf(IXmlAttribute* attribute)
{
    SYSUtils::WStrRef value;
    attribute->GetValue(value);
    return value.Str();
}

template <class T>
void ReadUnsigned(IUnknown* element, const WCHAR* name, T& out)
{
    ComQIPtr<IXmlElement> holder;
    IXmlAttribute* attribute = FindAttribute(element, name, holder);
    if (!attribute)
        return;
    const std::u16string text = ValueOf(attribute);
    size_t pos = 0;
    T value{};
    if (!ModelScan::ScanUnsigned(text, pos, value))
        throw CXmlNumberError();
    out = value;
}

} // namespace

void ReadXmlChildText(IUnknown* element, const WCHAR* name, std::u16string& out)
{
    ComQIPtr<IXmlElement> holder;
    IXmlAttribute* attribute = FindAttribute(element, name, holder);
    out = attribute ? ValueOf(attribute) : std::u16string();
}

void ReadXmlChildUInt32(IUnknown* element, const WCHAR* name, uint32_t& out) { ReadUnsigned(element, name, out); }

void ReadXmlChildUInt64(IUnknown* element, const WCHAR* name, uint64_t& out) { ReadUnsigned(element, name, out); }

void ReadXmlChildFloat(IUnknown* element, const WCHAR* name, float& out)
{
    ComQIPtr<IXmlElement> holder;
    IXmlAttribute* attribute = FindAttribute(element, name, holder);
    if (!attribute)
        return;
    const std::u16string text = ValueOf(attribute);
    out = static_cast<float>(SYSUtils::TextToDouble(text.c_str()));
}

void ReadAttributeText(IXmlAttribute* first, const WCHAR* name, std::u16string& out)
{
    if (IXmlAttribute* attribute = NETUtils::FindObjectByName(first, name))
        out = ValueOf(attribute);
}

void AppendAttribute(CXmlAttributeBuilder& builder, const WCHAR* name, std::u16string_view value)
{
    ComPtr<IXmlAttribute> attribute;
    NETUtils::CreateThroughRecord(NETUtils::CF_XmlAttribute, NETUtils::CreateXmlAttributeObject, &attribute);
    if (!attribute)
        SYSUtils::RaiseError(E_NOINTERFACE, &IXmlAttribute::kIID);
    attribute->SetName(SYSUtils::WStrRef(name));
    const std::u16string text(value);
    attribute->SetValue(SYSUtils::WStrRef(text.c_str()));
    if (builder.m_last)
        builder.m_last->SetNext(attribute);
    else
        builder.m_element->SetFirstAttribute(attribute);
    builder.m_last = attribute;
}

void SetXmlAttribute(IXmlElement* element, const WCHAR* name, std::u16string_view value)
{
    const std::u16string text(value);
    if (IXmlAttribute* known = NETUtils::FindObjectByName(element->GetFirstAttribute(), name)) {
        known->SetValue(SYSUtils::WStrRef(text.c_str()));
        return;
    }
    CXmlAttributeBuilder builder(element);
    for (NETUtils::IXmlNamedNode* a = element->GetFirstAttribute(); a; a = a->GetNext())
        builder.m_last = ComQIPtr<IXmlAttribute>(a);
    AppendAttribute(builder, name, value);
}

ComPtr<IXmlElement> NewXmlElement(const WCHAR* name)
{
    ComPtr<IXmlElement> element;
    NETUtils::CreateThroughRecord(NETUtils::CF_XmlElement, NETUtils::CreateXmlElementObject, &element);
    if (!element)
        SYSUtils::RaiseError(E_NOINTERFACE, &IXmlElement::kIID);
    element->SetName(SYSUtils::WStrRef(name));
    return element;
}

NETUtils::IXmlNamedNode* FindChildElement(NETUtils::IXmlNamedNode* parent, const WCHAR* name)
{
    ComQIPtr<NETUtils::IXmlElement> element{parent};
    if (!element)
        return nullptr;
    for (NETUtils::IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (child->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        SYSUtils::WStrRef n;
        child->GetName(n);
        if (n.View() == std::u16string_view(name))
            return child;
    }
    return nullptr;
}

std::u16string XmlElementText(NETUtils::IXmlNamedNode* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    if (!element)
        return {};
    std::u16string text;
    for (NETUtils::IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (child->GetKind() != NETUtils::XML_NODE_TEXT)
            continue;
        SYSUtils::WStrRef part;
        child->GetName(part);
        text += part.Str();
    }
    return text;
}
