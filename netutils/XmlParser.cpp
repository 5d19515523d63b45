// The XML tokenizer, the node builder and the parser object over them.
#include "netutils/XmlParser.h"

#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"

#include <cstring>
#include <memory>

namespace NETUtils {

using SYSUtils::WStrRef;

namespace {

[[noreturn]] void Malformed() { SYSUtils::RaiseError(E_INVALIDARG, &IXmlParser::kIID); }

SYSUtils::IWStrFactory& Strings()
{
    if (SYSUtils::IWStrFactory* f = WStrFactory())
        return *f;
    SysUtilsInitialize();
    return *SYSUtils::GetWStrFactory();
}

bool IsBlank(BYTE c) { return c == ' ' || c == '\t'; }

// Characters no name may hold.
bool IsNameBreaker(BYTE c) { return c == '<' || c == '>' || c == '"' || c == '&' || c == '\''; }

// The references the reader understands, tried in this order; each must end with ";".
struct Reference {
    const char* name;
    size_t length;
    char value;
};
constexpr Reference kReferences[] = {
    {"gt", 2, '>'},     {"lt", 2, '<'},     {"amp", 3, '&'},     {"#xA", 3, '\n'},
    {"#xD", 3, '\r'},   {"quot", 4, '"'},   {"apos", 4, '\''},
};

// Decodes [data, data + length) from UTF-8 into `out`, resolving references unless `raw`.
void DecodeText(const BYTE* data, size_t length, bool raw, WStrRef& out)
{
    out.Clear();
    if (length == 0)
        return;
    char small[64];
    std::unique_ptr<char[]> large;
    char* buf = small;
    if (length > sizeof(small)) {
        large.reset(new char[length]);
        buf = large.get();
    }
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        BYTE c = data[i];
        if (c != '&' || raw) {
            buf[n++] = static_cast<char>(c);
            ++i;
            continue;
        }
        const BYTE* rest = data + i + 1;
        size_t left = length - i - 1;
        const Reference* found = nullptr;
        for (const Reference& r : kReferences) {
            if (left >= r.length && std::memcmp(rest, r.name, r.length) == 0) {
                found = &r;
                break;
            }
        }
        if (!found || left < found->length + 1 || rest[found->length] != ';')
            Malformed();
        buf[n++] = found->value;
        i += 1 + found->length + 1;
    }
    if (n == 0)
        return;
    Strings().CreateWStrFromMultiByte(buf, static_cast<LONG>(n), CP_UTF8, out);
}

// A cursor over the inside of one tag.
struct TagCursor {
    const BYTE* data;
    size_t pos;
    size_t end;

    void SkipBlanks()
    {
        while (pos < end && IsBlank(data[pos]))
            ++pos;
    }
    // Name mode: leading blanks skipped; stops at a blank or `stop`.
    void ScanName(BYTE stop, WStrRef& out)
    {
        SkipBlanks();
        size_t start = pos;
        while (pos < end && !IsBlank(data[pos]) && data[pos] != stop) {
            if (IsNameBreaker(data[pos]))
                Malformed();
            ++pos;
        }
        DecodeText(data + start, pos - start, true, out);
    }
    // Value mode: runs to the closing quote `quote` (not consumed).
    void ScanValue(BYTE quote, WStrRef& out)
    {
        size_t start = pos;
        while (pos < end && data[pos] != quote) {
            if (data[pos] == '<' || data[pos] == '>')
                Malformed();
            ++pos;
        }
        DecodeText(data + start, pos - start, false, out);
    }
};

template <class I>
ComPtr<I> MakeNode(void (*create)(REFIID, void**))
{
    ComPtr<I> node;
    create(I::kIID, node.OutVoid());
    if (!node)
        RaiseCreateObjectError(E_NOINTERFACE, nullptr, &I::kIID, 0);
    return node;
}

void BuildTag(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out)
{
    if (length < 2 || data[0] != '<' || data[length - 1] != '>')
        Malformed();
    TagCursor tag{data, 1, length - 1};
    if (kind == XML_TOKEN_EMPTY && tag.end > tag.pos && data[tag.end - 1] == '/')
        --tag.end;

    ComPtr<IXmlElement> element = MakeNode<IXmlElement>(CreateXmlElementObject);
    WStrRef text;
    tag.ScanName(' ', text);
    if (text.IsEmpty())
        Malformed();
    element->SetName(text);

    IXmlAttribute* last = nullptr;
    for (;;) {
        WStrRef name;
        tag.ScanName('=', name);
        if (name.IsEmpty())
            break;
        tag.SkipBlanks();
        if (tag.pos >= tag.end || data[tag.pos] != '=')
            Malformed();
        ++tag.pos;
        tag.SkipBlanks();
        if (tag.pos >= tag.end || (data[tag.pos] != '"' && data[tag.pos] != '\''))
            Malformed();
        BYTE quote = data[tag.pos++];
        WStrRef value;
        tag.ScanValue(quote, value);
        if (tag.pos >= tag.end)
            Malformed();
        ++tag.pos;

        ComPtr<IXmlAttribute> attribute = MakeNode<IXmlAttribute>(CreateXmlAttributeObject);
        attribute->SetName(name);
        attribute->SetValue(value);
        if (last)
            last->SetNext(attribute);
        else
            element->SetFirstAttribute(attribute);
        last = attribute; // kept alive by the chain
    }
    if (tag.pos != tag.end)
        Malformed();
    *out = element.Detach();
}

void BuildText(const BYTE* data, DWORD length, IXmlNamedNode** out)
{
    for (DWORD i = 0; i < length; ++i)
        if (data[i] == '<' || data[i] == '>')
            Malformed();
    WStrRef text;
    DecodeText(data, length, false, text);
    ComPtr<IXmlNamedNode> node = MakeNode<IXmlNamedNode>(CreateXmlNodeObject);
    node->SetName(text);
    *out = node.Detach();
}

} // namespace

namespace XmlParse {

LONG ClassifyToken(const BYTE* data, DWORD length, DWORD& tokenLength, bool final)
{
    tokenLength = 0;
    if (!data || length == 0)
        return XML_TOKEN_INCOMPLETE;
    if (data[0] == '<') {
        const void* close = std::memchr(data + 1, '>', length - 1);
        if (!close)
            return XML_TOKEN_INCOMPLETE;
        DWORD n = static_cast<DWORD>(static_cast<const BYTE*>(close) - data) + 1;
        tokenLength = n;
        if (data[1] == '/')
            return XML_TOKEN_END;
        if (data[n - 2] == '/')
            return XML_TOKEN_EMPTY;
        return XML_TOKEN_START;
    }
    const void* open = std::memchr(data, '<', length);
    if (open) {
        tokenLength = static_cast<DWORD>(static_cast<const BYTE*>(open) - data);
        return XML_TOKEN_TEXT;
    }
    if (!final)
        return XML_TOKEN_INCOMPLETE;
    tokenLength = length;
    return XML_TOKEN_TEXT;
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

void BuildTokenNode(const BYTE* data, DWORD length, LONG kind, IXmlNamedNode** out)
{
    if (!out)
        SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
    if (IXmlNamedNode* old = *out) {
        *out = nullptr;
        old->Release();
    }
    if (!data && length)
        Malformed();
    switch (kind) {
    case XML_TOKEN_END:
        return;
    case XML_TOKEN_START:
    case XML_TOKEN_EMPTY:
        BuildTag(data, length, kind, out);
        return;
    case XML_TOKEN_TEXT:
        if (length == 0)
            Malformed();
        BuildText(data, length, out);
        return;
    default:
        Malformed();
    }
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
