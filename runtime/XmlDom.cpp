#include "runtime/XmlDom.h"

#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Attr.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/XML/XMLWriter.h>

#include <sstream>

namespace SYSUtils {

namespace {

constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x80020005); // DISP_E_TYPEMISMATCH

std::string Utf8(const WCHAR* text) { return text ? win::Utf16ToUtf8(text) : std::string(); }

} // namespace

std::u16string BstrFromVariant(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return {};
    case VT_BSTR:
        return value.bstrVal;
    case VT_I4:
        return win::ToU16(std::to_string(value.lVal));
    case VT_UI4:
        return win::ToU16(std::to_string(value.ulVal));
    case VT_UI8:
        return win::ToU16(std::to_string(value.ullVal));
    default:
        RaiseHResult(kTypeMismatch);
    }
}

XmlDocumentPtr XmlCreateDocument()
{
    try {
        return XmlDocumentPtr(new Poco::XML::Document);
    } catch (...) {
        return {};
    }
}

XmlDocumentPtr XmlLoadDocument(std::string_view xml)
{
    try {
        Poco::XML::DOMParser parser;
        // Outside documents never pull in further files or expand external entities.
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        return parser.parseMemory(xml.data(), xml.size());
    } catch (...) {
        return {};
    }
}

std::string XmlDocumentText(Poco::XML::Document* document)
{
    if (!document)
        return {};
    std::ostringstream out;
    Poco::XML::DOMWriter writer;
    writer.writeNode(out, document);
    return out.str();
}

namespace {

// Text or an attribute value escaped for XML. Tab, line feed and carriage return are written as
// character references where a reader would change them; the other control characters are not
// allowed in XML 1.0 at all and are left out.
void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\r': out += "&#xD;"; break;
        case '\t': out += attribute ? "&#x9;" : "\t"; break;
        case '\n': out += attribute ? "&#xA;" : "\n"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c;
        }
    }
}

void AppendNode(std::string& out, Poco::XML::Node* node)
{
    if (node->nodeType() == Poco::XML::Node::TEXT_NODE) {
        AppendEscaped(out, node->nodeValue(), false);
        return;
    }
    if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE)
        return;
    out += '<';
    out += node->nodeName();
    if (Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node->attributes()) {
        for (unsigned long i = 0; i < attributes->length(); ++i) {
            Poco::XML::Node* a = attributes->item(i);
            out += ' ';
            out += a->nodeName();
            out += "=\"";
            AppendEscaped(out, a->nodeValue(), true);
            out += '"';
        }
    }
    Poco::XML::Node* child = node->firstChild();
    if (!child) {
        out += "/>";
        return;
    }
    out += '>';
    for (; child; child = child->nextSibling())
        AppendNode(out, child);
    out += "</";
    out += node->nodeName();
    out += '>';
}

} // namespace

std::string XmlDocumentTextInOrder(Poco::XML::Document* document)
{
    std::string out;
    if (document)
        for (Poco::XML::Node* n = document->firstChild(); n; n = n->nextSibling())
            AppendNode(out, n);
    return out;
}

void XmlPutAttribute(const WCHAR* name, Poco::XML::Element* element, const VARIANT& value)
{
    if (!element)
        RaiseHResult(E_POINTER);
    if (!name || !*name)
        RaiseHResult(E_INVALIDARG);
    std::string text = win::Utf16ToUtf8(BstrFromVariant(value));
    try {
        element->setAttribute(Utf8(name), text);
    } catch (const Poco::Exception&) {
        RaiseHResult(E_INVALIDARG);
    }
}

bool XmlSetAttribute(const VARIANT& value, Poco::XML::Element* element, const WCHAR* name)
{
    try {
        XmlPutAttribute(name, element, value);
        return true;
    } catch (...) {
        return false;
    }
}

void XmlSetAttributeVariant(const VARIANT& value, Poco::XML::Element* element, const WCHAR* name)
{
    if (value.vt == VT_UI8) {
        XmlPutAttribute(name, element, VARIANT::Bstr(BstrFromVariant(value)));
        return;
    }
    XmlPutAttribute(name, element, value);
}

void XmlAppendChildElement(const WCHAR* name, const VARIANT& text, XmlElementPtr& out, Poco::XML::Document* document)
{
    out = nullptr;
    if (!name || !*name || !document)
        return;
    XmlElementPtr element;
    try {
        element = document->createElement(Utf8(name));
    } catch (const Poco::Exception&) {
        return;
    }
    std::u16string value = BstrFromVariant(text);
    if (!value.empty())
        {
        Poco::AutoPtr<Poco::XML::Text> node = document->createTextNode(win::Utf16ToUtf8(value));
        element->appendChild(node);
    }
    out = element;
}

std::u16string XmlGetAttributeText(Poco::XML::Node* node, const WCHAR* name)
{
    if (!node || !name || node->nodeType() != Poco::XML::Node::ELEMENT_NODE)
        return {};
    auto* element = static_cast<Poco::XML::Element*>(node);
    Poco::XML::Attr* attr = element->getAttributeNode(Utf8(name));
    return attr ? win::Utf8ToUtf16(attr->getValue()) : std::u16string();
}

} // namespace SYSUtils
