// Attribute readers over the DOM of service replies, used to turn replies into history entries.
// The reading forms raise the runtime's exception (E_FAIL, interface id kIID_XmlAttribute) for a
// missing attribute or a text without a leading number; the Try forms answer empty or 0 instead.
#pragma once

#include "runtime/XmlDom.h"

#include <cstdint>
#include <string>

namespace hist {

inline constexpr IID kIID_XmlAttribute = MakeGuid("AD9E349E-30ED-404D-8AEA-CB8A427A4E81");

// The attribute's value (a text value); raises when the node is no element or has no such attribute.
SYSUtils::VARIANT XmlGetAttributeVariant(Poco::XML::Node* node, const WCHAR* name);
std::u16string XmlReadAttribute(Poco::XML::Node* node, const WCHAR* name);
std::u16string XmlTryReadAttribute(Poco::XML::Node* node, const WCHAR* name);
// Numbers read as scanf's "%I64u", "%d" and "%u" read them (leading blanks and a sign allowed).
uint64_t XmlReadAttributeUInt64(Poco::XML::Node* node, const WCHAR* name);
uint64_t XmlTryReadAttributeUInt64(Poco::XML::Node* node, const WCHAR* name);
int32_t XmlReadAttributeInt(Poco::XML::Node* node, const WCHAR* name);
int32_t XmlTryReadAttributeInt(Poco::XML::Node* node, const WCHAR* name);
uint32_t XmlTryReadAttributeUInt32(Poco::XML::Node* node, const WCHAR* name);

// True when a name from a service reply can be used as one file name inside a folder: no '/', '\\' or
// NUL, and neither "." nor "..".
bool IsSingleFileName(const std::u16string& name);
// An offered file name as one plain name: the text after its last "/" or "\", control characters
// replaced by "_". May come back empty, "." or "..", which name no file.
std::u16string PlainFileName(const std::u16string& name);

} // namespace hist
