// The XML tokenizer and node builder shared by the parser object and the reader.
#pragma once

#include "netutils/Xml.h"

namespace NETUtils::XmlParse {

// Kind of the token at `data` (XmlTokenKind) and its length when complete.
LONG ClassifyToken(const BYTE* data, DWORD length, DWORD& tokenLength, bool final);
// Declaration test (XmlDeclKind) and the length through the ">" when not XML_DECL_NONE.
LONG ClassifyDeclaration(const BYTE* data, DWORD length, DWORD& declLength);
// Builds the node of one token of `kind`; an end tag leaves `out` null. Releases what `out` held.
void BuildTokenNode(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out);

} // namespace NETUtils::XmlParse
