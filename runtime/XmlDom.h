// Small helpers over a DOM document (POCO XML): the attribute and child-element calls the model's
// stores use to build and read documents, with a tagged value in place of the COM VARIANT.
#pragma once

#include "platform/win/WinTypes.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace SYSUtils {

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_UI8 = 21;

// A value of one of the kinds the helpers write: signed and unsigned 32-bit, unsigned 64-bit, text.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    int32_t lVal = 0;
    uint32_t ulVal = 0;
    uint64_t ullVal = 0;
    std::u16string bstrVal;

    VARIANT() = default;
    static VARIANT I4(int32_t v) { VARIANT r; r.vt = VT_I4; r.lVal = v; return r; }
    static VARIANT UI4(uint32_t v) { VARIANT r; r.vt = VT_UI4; r.ulVal = v; return r; }
    static VARIANT UI8(uint64_t v) { VARIANT r; r.vt = VT_UI8; r.ullVal = v; return r; }
    static VARIANT Bstr(std::u16string_view v) { VARIANT r; r.vt = VT_BSTR; r.bstrVal = v; return r; }
};

using XmlDocumentPtr = Poco::AutoPtr<Poco::XML::Document>;
using XmlElementPtr = Poco::AutoPtr<Poco::XML::Element>;

// The value as text: VT_BSTR unchanged, VT_I4 signed and VT_UI4/VT_UI8 unsigned decimal, VT_EMPTY
// empty. Any other kind raises SYSUtilsException with DISP_E_TYPEMISMATCH.
std::u16string BstrFromVariant(const VARIANT& value);

// A new empty document, or null when none can be made.
XmlDocumentPtr XmlCreateDocument();
// Parses an XML text (UTF-8) into a new document; null when the text is not well-formed XML.
XmlDocumentPtr XmlLoadDocument(std::string_view xml);
// The document's XML text (UTF-8), without an XML declaration.
std::string XmlDocumentText(Poco::XML::Document* document);
// The same with every element's attributes in the order they were set, where the DOM writer sorts
// them by name: for documents whose readers take the attributes in a fixed order. Elements,
// attributes and text only; empty elements written as "<name/>".
std::string XmlDocumentTextInOrder(Poco::XML::Document* document);

// Sets (adding when missing) the attribute `name` of `element` to the value's text. A null element
// raises E_POINTER; a value of another kind raises.
void XmlPutAttribute(const WCHAR* name, Poco::XML::Element* element, const VARIANT& value);
// XmlPutAttribute that answers false in place of raising.
bool XmlSetAttribute(const VARIANT& value, Poco::XML::Element* element, const WCHAR* name);
// XmlPutAttribute, a VT_UI8 written as its unsigned decimal text; raises to the caller.
void XmlSetAttributeVariant(const VARIANT& value, Poco::XML::Element* element, const WCHAR* name);
// A new element `name` of `document` (not inserted in the tree; the caller appends it) whose text is
// the value's text when that is not empty. `out` is null when name or document is missing.
void XmlAppendChildElement(const WCHAR* name, const VARIANT& text, XmlElementPtr& out, Poco::XML::Document* document);
// The text of the attribute `name` of an element node; empty when node or name is null, the node is
// no element, or the attribute is missing.
std::u16string XmlGetAttributeText(Poco::XML::Node* node, const WCHAR* name);

} // namespace SYSUtils
