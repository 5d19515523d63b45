// The XML tokenizer, the node builder and the parser object over them.
//
// The reader takes the XML that XMPP peers send: elements, attributes, text, CDATA sections and a
// leading XML declaration, in UTF-8. Comments, processing instructions and DOCTYPE, which XMPP
// forbids, are refused as soon as they are recognised, as is everything that is not well-formed XML
// 1.0 (names, white space, references, characters).
#include "netutils/XmlParser.h"

#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace NETUtils {

using SYSUtils::WStrRef;

namespace {

[[noreturn]] void MalformedXml() { SYSUtils::RaiseError(E_INVALIDARG, &IXmlParser::kIID); }

constexpr char kCDataOpen[] = "<![CDATA[";
constexpr DWORD kCDataOpenLength = sizeof(kCDataOpen) - 1;
constexpr char kCDataClose[] = "]]>";

// XML's white space ("S"): space, tab, carriage return, line feed.
bool IsSpace(BYTE c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters an XML 1.0 document may hold.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStart(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The character at data[i] (before `end`), which must be well-formed UTF-8 and allowed in XML; `i`
// moves past it.
char32_t TakeChar(const BYTE* data, size_t end, size_t& i)
{
    const BYTE b = data[i];
    if (b < 0x80) {
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            MalformedXml();
        ++i;
        return b;
    }
    const win::DecodedChar d = win::DecodeUtf8(reinterpret_cast<const char*>(data + i), end - i);
    if (!d.valid || !IsXmlChar(d.cp))
        MalformedXml();
    i += d.len;
    return d.cp;
}

// The character at data[i] without moving, with its length; a byte that starts no valid character
// gives 0 (then it is no name character either).
char32_t PeekChar(const BYTE* data, size_t end, size_t i, size_t& length)
{
    if (data[i] < 0x80) {
        length = 1;
        return data[i];
    }
    const win::DecodedChar d = win::DecodeUtf8(reinterpret_cast<const char*>(data + i), end - i);
    length = d.len;
    return d.valid ? d.cp : 0;
}

void Put(char16_t*& out, char32_t c)
{
    if (c < 0x10000) {
        *out++ = static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// The end of the name that begins at data[pos] (before `end`); a name must begin there.
size_t ScanName(const BYTE* data, size_t pos, size_t end)
{
    size_t length = 0;
    if (pos >= end || !IsNameStart(PeekChar(data, end, pos, length)))
        MalformedXml();
    pos += length;
    while (pos < end && IsNameChar(PeekChar(data, end, pos, length)))
        pos += length;
    return pos;
}

// Resolves the reference after the "&" at data[i] (before `end`); `i` moves past its ";".
char32_t TakeReference(const BYTE* data, size_t end, size_t& i)
{
    size_t p = i + 1;
    char32_t value = 0;
    if (p < end && data[p] == '#') {
        ++p;
        const bool hex = p < end && data[p] == 'x';
        if (hex)
            ++p;
        const size_t digits = p;
        for (; p < end && data[p] != ';'; ++p) {
            const BYTE c = data[p];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                MalformedXml();
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            if (value > 0x10FFFF)
                MalformedXml();
        }
        if (p == digits || p >= end || !IsXmlChar(value))
            MalformedXml();
    } else {
        struct Named {
            const char* name;
            char value;
        };
        static constexpr Named kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        const BYTE* semicolon = static_cast<const BYTE*>(std::memchr(data + p, ';', end - p));
        if (!semicolon)
            MalformedXml();
        const size_t length = static_cast<size_t>(semicolon - (data + p));
        bool found = false;
        for (const Named& n : kNamed) {
            if (std::strlen(n.name) == length && std::memcmp(data + p, n.name, length) == 0) {
                value = static_cast<BYTE>(n.value);
                found = true;
                break;
            }
        }
        if (!found)
            MalformedXml();
        p += length;
    }
    i = p + 1;
    return value;
}

enum class Content { Text, Value, CData };

// Bytes that stand for themselves in each kind of content: printable ASCII and, except in attribute
// values, tab and line feed; not "<", "&" (nor "]", which may end a CDATA section) outside CDATA.
struct PlainBytes {
    bool plain[3][256];
    constexpr PlainBytes() : plain()
    {
        for (int k = 0; k < 3; ++k) {
            for (int b = 0x20; b < 0x80; ++b)
                plain[k][b] = true;
            if (k != static_cast<int>(Content::Value))
                plain[k]['\t'] = plain[k]['\n'] = true;
            if (k != static_cast<int>(Content::CData))
                plain[k]['<'] = plain[k]['&'] = false;
        }
        plain[static_cast<int>(Content::Text)][']'] = false;
    }
};
constexpr PlainBytes kPlain;

SYSUtils::IWStrFactory& WideStrings()
{
    if (SYSUtils::IWStrFactory* f = SYSUtils::GetWStrFactory())
        return *f;
    SysUtilsInitialize();
    return *SYSUtils::GetWStrFactory();
}

// Decodes character data [begin, end) into wide text: line ends become a line feed (and, in an
// attribute value, tab, carriage return and line feed a space), references are resolved outside
// CDATA sections, and every character must be one XML allows. The text is written straight into a
// runtime string of the largest size it can have (a byte never gives more than one UTF-16 unit).
WStrRef DecodeContent(const BYTE* data, size_t begin, size_t end, Content kind)
{
    WStrRef text;
    if (begin == end)
        return text;
    WideStrings().CreateWStr(nullptr, static_cast<LONG>(end - begin), text);
    char16_t* const first = const_cast<char16_t*>(text.Ptr());
    char16_t* out = first;
    const bool* plain = kPlain.plain[static_cast<int>(kind)];
    const bool value = kind == Content::Value;
    for (size_t i = begin; i < end;) {
        const BYTE b = data[i];
        if (plain[b]) {
            *out++ = b;
            ++i;
        } else if (b == '\r') {
            *out++ = value ? u' ' : u'\n';
            ++i;
            if (i < end && data[i] == '\n')
                ++i;
        } else if (value && (b == '\n' || b == '\t')) {
            *out++ = u' ';
            ++i;
        } else if (b == '<' && kind != Content::CData) {
            MalformedXml();
        } else if (b == '&' && kind != Content::CData) {
            Put(out, TakeReference(data, end, i));
        } else if (b == ']' && kind == Content::Text && end - i >= 3 && data[i + 1] == ']' && data[i + 2] == '>') {
            MalformedXml(); // only a CDATA section ends so
        } else {
            Put(out, TakeChar(data, end, i));
        }
    }
    *out = 0;
    if (out == first)
        text.Clear();
    return text;
}

// A name already checked by ScanName.
WStrRef DecodeName(const BYTE* data, size_t begin, size_t end)
{
    return DecodeContent(data, begin, end, Content::CData);
}

template <class I>
ComPtr<I> MakeNode(void (*create)(REFIID, void**))
{
    ComPtr<I> node;
    create(I::kIID, node.OutVoid());
    if (!node)
        RaiseCreateObjectError(E_NOINTERFACE, nullptr, &I::kIID, 0);
    return node;
}

// "<" Name (S Attribute)* S? ("/>" | ">"), with Attribute = Name S? "=" S? quoted value.
void BuildTag(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out)
{
    if (length < 3 || data[0] != '<' || data[length - 1] != '>')
        MalformedXml();
    size_t end = length - 1;
    if (kind == XML_TOKEN_EMPTY) {
        if (data[end - 1] != '/')
            MalformedXml();
        --end;
    }
    size_t pos = ScanName(data, 1, end);
    ComPtr<IXmlElement> element = MakeNode<IXmlElement>(CreateXmlElementObject);
    element->SetName(DecodeName(data, 1, pos));

    auto skipSpace = [&] {
        const size_t start = pos;
        while (pos < end && IsSpace(data[pos]))
            ++pos;
        return pos > start;
    };
    std::vector<std::pair<size_t, size_t>> names; // raw bytes of the names so far
    IXmlAttribute* last = nullptr;
    for (;;) {
        const bool spaced = skipSpace();
        if (pos == end)
            break;
        if (!spaced)
            MalformedXml();
        const size_t nameBegin = pos;
        pos = ScanName(data, pos, end);
        const size_t nameLength = pos - nameBegin;
        for (const auto& [b, l] : names)
            if (l == nameLength && std::memcmp(data + b, data + nameBegin, l) == 0)
                MalformedXml(); // an attribute appears once in a tag
        names.emplace_back(nameBegin, nameLength);
        skipSpace();
        if (pos >= end || data[pos] != '=')
            MalformedXml();
        ++pos;
        skipSpace();
        if (pos >= end || (data[pos] != '"' && data[pos] != '\''))
            MalformedXml();
        const BYTE quote = data[pos++];
        const BYTE* close = static_cast<const BYTE*>(std::memchr(data + pos, quote, end - pos));
        if (!close)
            MalformedXml();
        const size_t valueEnd = static_cast<size_t>(close - data);

        ComPtr<IXmlAttribute> attribute = MakeNode<IXmlAttribute>(CreateXmlAttributeObject);
        attribute->SetName(DecodeName(data, nameBegin, nameBegin + nameLength));
        attribute->SetValue(DecodeContent(data, pos, valueEnd, Content::Value));
        pos = valueEnd + 1;
        if (last)
            last->SetNext(attribute);
        else
            element->SetFirstAttribute(attribute);
        last = attribute; // kept alive by the chain
    }
    *out = element.Detach();
}

// "</" Name S? ">": the end of the name.
size_t CheckEndTag(const BYTE* data, DWORD length)
{
    if (length < 4 || data[0] != '<' || data[1] != '/' || data[length - 1] != '>')
        MalformedXml();
    const size_t end = length - 1;
    const size_t nameEnd = ScanName(data, 2, end);
    for (size_t i = nameEnd; i < end; ++i)
        if (!IsSpace(data[i]))
            MalformedXml();
    return nameEnd;
}

bool IsCData(const BYTE* data, DWORD length)
{
    return length >= kCDataOpenLength && std::memcmp(data, kCDataOpen, kCDataOpenLength) == 0;
}

void BuildText(const BYTE* data, DWORD length, IXmlNamedNode** out)
{
    WStrRef text;
    if (IsCData(data, length)) {
        if (length < kCDataOpenLength + 3 || std::memcmp(data + length - 3, kCDataClose, 3) != 0)
            MalformedXml();
        text = DecodeContent(data, kCDataOpenLength, length - 3, Content::CData);
    } else {
        text = DecodeContent(data, 0, length, Content::Text);
    }
    ComPtr<IXmlNamedNode> node = MakeNode<IXmlNamedNode>(CreateXmlNodeObject);
    node->SetName(text);
    *out = node.Detach();
}

// Whether the bytes could still grow into `prefix`.
bool Prefixes(const BYTE* data, DWORD length, const char* prefix, DWORD prefixLength)
{
    return std::memcmp(data, prefix, length < prefixLength ? length : prefixLength) == 0;
}

} // namespace

namespace XmlParse {

LONG ClassifyToken(const BYTE* data, DWORD length, DWORD& tokenLength, bool final, TokenScan* resume)
{
    tokenLength = 0;
    if (!data || length == 0)
        return XML_TOKEN_INCOMPLETE;
    TokenScan none;
    TokenScan& scan = resume && resume->scanned <= length ? *resume : none;
    auto incomplete = [&] {
        scan.scanned = length;
        return XML_TOKEN_INCOMPLETE;
    };
    if (data[0] != '<') {
        const void* open = std::memchr(data + scan.scanned, '<', length - scan.scanned);
        if (open) {
            tokenLength = static_cast<DWORD>(static_cast<const BYTE*>(open) - data);
            return XML_TOKEN_TEXT;
        }
        if (!final)
            return incomplete();
        tokenLength = length;
        return XML_TOKEN_TEXT;
    }
    if (length < 2)
        return XML_TOKEN_INCOMPLETE;
    const BYTE second = data[1];
    if (second == '!') {
        // Only a CDATA section; comments and DOCTYPE are refused as soon as they show.
        if (!Prefixes(data, length, kCDataOpen, kCDataOpenLength))
            MalformedXml();
        if (length < kCDataOpenLength)
            return XML_TOKEN_INCOMPLETE;
        // The last two bytes scanned may begin the "]]>".
        for (DWORD i = std::max(kCDataOpenLength, scan.scanned >= 2 ? scan.scanned - 2 : 0); i + 3 <= length; ++i) {
            if (data[i] == ']' && data[i + 1] == ']' && data[i + 2] == '>') {
                tokenLength = i + 3;
                return XML_TOKEN_TEXT;
            }
        }
        return incomplete();
    }
    if (second == '?')
        MalformedXml(); // a processing instruction (the reader takes the XML declaration itself)
    if (second == '/') {
        for (DWORD i = std::max<DWORD>(2, scan.scanned); i < length; ++i) {
            if (data[i] == '>') {
                tokenLength = i + 1;
                return XML_TOKEN_END;
            }
            if (data[i] == '<')
                MalformedXml();
        }
        return incomplete();
    }
    // A start or empty-element tag: a name must follow at once, and a ">" inside a quoted value does
    // not end the tag.
    if (second < 0x80 && !IsNameStart(second))
        MalformedXml();
    BYTE quote = scan.quote;
    for (DWORD i = std::max<DWORD>(1, scan.scanned); i < length; ++i) {
        const BYTE c = data[i];
        if (c == '<')
            MalformedXml();
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tokenLength = i + 1;
            return data[i - 1] == '/' ? XML_TOKEN_EMPTY : XML_TOKEN_START;
        }
    }
    scan.quote = quote;
    return incomplete();
}

LONG ClassifyDeclaration(const BYTE* data, DWORD length, DWORD& declLength)
{
    declLength = 0;
    if (!data || length < 2 || data[0] != '<' || data[1] != '?')
        return XML_DECL_NONE;
    const void* close = std::memchr(data + 2, '>', length - 2);
    if (!close)
        return XML_DECL_NONE;
    DWORD n = static_cast<DWORD>(static_cast<const BYTE*>(close) - data) + 1;
    declLength = n;
    // The "?" before the ">" must not be the one of the opening "<?".
    return n >= 4 && data[n - 2] == '?' ? XML_DECL_COMPLETE : XML_DECL_UNCLOSED;
}

DWORD ReadDeclaration(const BYTE* data, DWORD length)
{
    static constexpr char kOpen[] = "<?xml";
    constexpr DWORD kOpenLength = sizeof(kOpen) - 1;
    if (!Prefixes(data, length, kOpen, kOpenLength))
        MalformedXml(); // a processing instruction
    if (length <= kOpenLength)
        return 0;
    if (!IsSpace(data[kOpenLength]))
        MalformedXml(); // "<?xml-stylesheet" and the like
    DWORD q = kOpenLength;
    for (;; ++q) {
        if (q >= length)
            return 0;
        if (data[q] == '<' || data[q] == '>')
            MalformedXml();
        if (data[q] == '?') {
            if (q + 1 >= length)
                return 0;
            if (data[q + 1] == '>')
                break;
        }
    }

    // VersionInfo EncodingDecl? SDDecl? S?, each introduced by white space.
    DWORD p = kOpenLength;
    auto skipSpace = [&] {
        const DWORD start = p;
        while (p < q && IsSpace(data[p]))
            ++p;
        return p > start;
    };
    auto keyword = [&](const char* word) {
        const DWORD n = static_cast<DWORD>(std::strlen(word));
        if (q - p < n || std::memcmp(data + p, word, n) != 0)
            return false;
        p += n;
        return true;
    };
    auto value = [&] {
        skipSpace();
        if (p >= q || data[p] != '=')
            MalformedXml();
        ++p;
        skipSpace();
        if (p >= q || (data[p] != '"' && data[p] != '\''))
            MalformedXml();
        const BYTE quote = data[p++];
        const DWORD begin = p;
        while (p < q && data[p] != quote)
            ++p;
        if (p >= q)
            MalformedXml();
        return std::string_view(reinterpret_cast<const char*>(data + begin), p++ - begin);
    };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };

    if (!skipSpace() || !keyword("version"))
        MalformedXml();
    // Letters, digits, "_", "." and "-", none at all included, as expat takes them (and so do the
    // servers built on it); the value changes nothing here.
    const std::string_view version = value();
    for (char c : version)
        if (!alpha(c) && !digit(c) && c != '_' && c != '.' && c != '-')
            MalformedXml();
    bool spaced = skipSpace();
    if (spaced && keyword("encoding")) {
        const std::string_view name = value();
        if (name.empty() || !alpha(name[0]))
            MalformedXml();
        for (char c : name)
            if (!alpha(c) && !digit(c) && c != '.' && c != '_' && c != '-')
                MalformedXml();
        spaced = skipSpace();
    }
    if (spaced && keyword("standalone")) {
        const std::string_view yesNo = value();
        if (yesNo != "yes" && yesNo != "no")
            MalformedXml();
        skipSpace();
    }
    if (p != q)
        MalformedXml();
    return q + 2;
}

void BuildTokenNode(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out)
{
    if (!out)
        SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
    if (IXmlNamedNode* old = *out) {
        *out = nullptr;
        old->Release();
    }
    if (!data && length)
        MalformedXml();
    switch (kind) {
    case XML_TOKEN_END:
        CheckEndTag(data, length);
        return;
    case XML_TOKEN_START:
    case XML_TOKEN_EMPTY:
        BuildTag(data, length, kind, out);
        return;
    case XML_TOKEN_TEXT:
        if (length == 0)
            MalformedXml();
        BuildText(data, length, out);
        return;
    default:
        MalformedXml();
    }
}

std::string_view TagName(const BYTE* data, DWORD length, LONG kind)
{
    const size_t begin = kind == XML_TOKEN_END ? 2 : 1;
    const size_t end = kind == XML_TOKEN_END ? CheckEndTag(data, length) : ScanName(data, 1, length - 1);
    return std::string_view(reinterpret_cast<const char*>(data + begin), end - begin);
}

bool IsBlankText(const BYTE* data, DWORD length)
{
    for (DWORD i = 0; i < length; ++i)
        if (!IsSpace(data[i]))
            return false;
    return true;
}

} // namespace XmlParse

// The parser object: stateless, every call gets its bytes as a view.
class CImplXmlParser final : public CImplObj<IXmlParser> {
public:
    LONG Classify(const XmlView& view, DWORD& length, bool final) override
    {
        return XmlParse::ClassifyToken(view.data, view.length, length, final);
    }
    void BuildNode(const XmlView& token, LONG kind, IXmlNamedNode** out) override
    {
        XmlParse::BuildTokenNode(token.data, token.length, kind, out);
    }
    LONG ClassifyDeclaration(const XmlView& view, DWORD& length) override
    {
        return XmlParse::ClassifyDeclaration(view.data, view.length, length);
    }
};

void CreateXmlParserObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlParser>(iid, out); }

} // namespace NETUtils
