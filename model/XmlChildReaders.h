// The readers that service-reply parsers use to take values from the attributes of XML elements,
// and the builder that appends attributes to an element being written.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Xml.h"

#include <exception>
#include <string>
#include <string_view>

// Raised by the numeric readers when an attribute's text does not start with a number (after white
// space). Reply parsers catch it around their whole reading and report the reply as not parsed.
class CXmlNumberError : public std::exception {
public:
    int Code() const { return 1; }
    const char* what() const noexcept override { return "XML attribute is not a number"; }
};

// Readers of one named attribute (exact, case-sensitive name) of an element. `element` may be any
// node: one that is not an element counts as none.
// The attribute's value; the empty text when the attribute is missing or there is no element.
void ReadXmlChildText(IUnknown* element, const WCHAR* name, std::u16string& out);
// The value scanned as an unsigned decimal (leading white space and a sign accepted, what follows
// the digits ignored). A missing attribute or element leaves `out` unchanged; text without a number
// raises CXmlNumberError.
void ReadXmlChildUInt32(IUnknown* element, const WCHAR* name, uint32_t& out);
void ReadXmlChildUInt64(IUnknown* element, const WCHAR* name, uint64_t& out);
// The value read as "integer.fraction" and narrowed to float; a missing attribute or element leaves
// `out` unchanged.
void ReadXmlChildFloat(IUnknown* element, const WCHAR* name, float& out);

// The first child element of `parent` named `name` (exact), null for none or when `parent` is no element.
NETUtils::IXmlNamedNode* FindChildElement(NETUtils::IXmlNamedNode* parent, const WCHAR* name);

// The text of an element: its text children joined; the empty text for a node that is not an element.
std::u16string XmlElementText(NETUtils::IXmlNamedNode* node);

// The value of the attribute named `name` in the chain starting at `first`; `out` is left unchanged
// when there is none.
void ReadAttributeText(NETUtils::IXmlAttribute* first, const WCHAR* name, std::u16string& out);

// Appends attributes to an element in order.
class CXmlAttributeBuilder {
public:
    explicit CXmlAttributeBuilder(NETUtils::IXmlElement* element) : m_element(element) {}
    NETUtils::IXmlElement* Element() const { return m_element.Get(); }

private:
    friend void AppendAttribute(CXmlAttributeBuilder& builder, const WCHAR* name, std::u16string_view value);
    friend void SetXmlAttribute(NETUtils::IXmlElement* element, const WCHAR* name, std::u16string_view value);
    ComPtr<NETUtils::IXmlElement> m_element;
    ComPtr<NETUtils::IXmlAttribute> m_last;
};

// A new attribute with that name and value, linked after the last one the builder appended (or as
// the element's first attribute). Failures of the network library raise SYSUtilsException.
void AppendAttribute(CXmlAttributeBuilder& builder, const WCHAR* name, std::u16string_view value);

// Sets the value of `element`'s attribute `name`, appending the attribute after the last one when the
// element has none of that name (an element never carries a name twice).
void SetXmlAttribute(NETUtils::IXmlElement* element, const WCHAR* name, std::u16string_view value);

// A new empty element named `name` (the network library's class factory).
ComPtr<NETUtils::IXmlElement> NewXmlElement(const WCHAR* name);
