// The XML tokenizer and node builder shared by the parser object and the reader.
#pragma once

#include "netutils/Xml.h"

#include <string_view>

namespace NETUtils::XmlParse {

// How far the scan of a token that was still incomplete got: the first `scanned` bytes hold no end
// of it and were checked already; `quote` is the quote open at that point inside a tag (0: none).
// Handed back with more bytes of the same token, it lets the scan go on where it stopped.
struct TokenScan {
    DWORD scanned = 0;
    BYTE quote = 0;
};

// Kind of the token at `data` (XmlTokenKind) and its length when complete. A CDATA section is a text
// token. Raises as soon as the bytes can no longer become a token the reader takes: a comment, a
// DOCTYPE, a processing instruction, a "<" inside a tag. With `resume`, the scan starts where the
// last one over the same token stopped, and an incomplete result records where this one stopped.
LONG ClassifyToken(const BYTE* data, DWORD length, DWORD& tokenLength, bool final, TokenScan* resume = nullptr);
// Declaration test (XmlDeclKind) and the length through the ">" when not XML_DECL_NONE.
LONG ClassifyDeclaration(const BYTE* data, DWORD length, DWORD& declLength);
// The XML declaration at `data`, which begins with "<?": 0 while it is incomplete, else its length.
// Raises when the bytes are no well-formed declaration (a processing instruction included).
DWORD ReadDeclaration(const BYTE* data, DWORD length);
// Builds the node of one token of `kind`; an end tag leaves `out` null. Releases what `out` held.
void BuildTokenNode(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out);
// The name bytes of a start, empty-element or end tag.
std::string_view TagName(const BYTE* data, DWORD length, LONG kind);
// Whether a text token is white space only.
bool IsBlankText(const BYTE* data, DWORD length);

// Sets the largest element (or single node) a reader made by CreateXmlReaderObject takes, in place of
// kXmlMaxElementBytes (0: back to it); other readers are left alone.
void SetReaderElementLimit(IXmlReader* reader, DWORD bytes);

} // namespace NETUtils::XmlParse
