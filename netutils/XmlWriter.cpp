// The XML writer: node trees to UTF-8 bytes in a stream, or to wide text for logs.
#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace NETUtils {

using SYSUtils::WStrRef;

namespace {

[[noreturn]] void BadArgument() { SYSUtils::RaiseError(E_INVALIDARG, &IXmlWriter::kIID); }

// The element face of a node that says it is one.
ComPtr<IXmlElement> AsElement(IXmlNamedNode* node)
{
    ComQIPtr<IXmlElement> element(node);
    if (!element)
        RaiseCreateObjectError(E_NOINTERFACE, nullptr, &IXmlElement::kIID, 0);
    return element;
}

ComPtr<IXmlAttribute> AsAttribute(IXmlNamedNode* node)
{
    ComQIPtr<IXmlAttribute> attribute(node);
    if (!attribute)
        RaiseCreateObjectError(E_NOINTERFACE, nullptr, &IXmlAttribute::kIID, 0);
    return attribute;
}

// Deeper levels of the outline share the indentation of this one, so a deeply nested tree costs
// output in proportion to its nodes rather than to the square of its depth.
constexpr LONG kOutlineMaxIndent = 64;

} // namespace

// ---- UTF-8 emitter ----------------------------------------------------------------------------

XmlEmitter::XmlEmitter(SYSUtils::IStreamSeq* stream) : m_stream(stream) {}

void XmlEmitter::Flush()
{
    if (m_fill == 0)
        return;
    if (!m_stream)
        SYSUtils::RaiseError(E_UNEXPECTED, &IXmlWriter::kIID);
    DWORD n = m_fill;
    m_fill = 0;
    m_stream->Write(m_area, n);
}

void XmlEmitter::PutByte(BYTE b)
{
    if (m_fill == kAreaSize)
        Flush();
    m_area[m_fill++] = b;
}

void XmlEmitter::PutBytes(const char* s)
{
    while (*s)
        PutByte(static_cast<BYTE>(*s++));
}

void XmlEmitter::PutEscaped(const char* bytes, size_t length, LONG kind)
{
    for (size_t i = 0; i < length; ++i) {
        char c = bytes[i];
        const char* entity = nullptr;
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            if (kind != XML_ESCAPE_TEXT)
                entity = "&quot;";
            break;
        case '\'':
            if (kind != XML_ESCAPE_TEXT)
                entity = "&apos;";
            break;
        // A reader turns line ends into line feeds, and in attribute values tabs and line ends into
        // spaces; written as references they read back as they were.
        case '\r':
            if (kind != XML_ESCAPE_NAME)
                entity = "&#xD;";
            break;
        case '\n':
            if (kind == XML_ESCAPE_ATTRIBUTE)
                entity = "&#xA;";
            break;
        case '\t':
            if (kind == XML_ESCAPE_ATTRIBUTE)
                entity = "&#x9;";
            break;
        default:
            break;
        }
        if (!entity) {
            PutByte(static_cast<BYTE>(c));
            continue;
        }
        if (kind == XML_ESCAPE_NAME)
            BadArgument();
        PutBytes(entity);
    }
}

namespace {

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the code unit at `i` may go into an XML 1.0 document; a surrogate only as half of a pair.
bool IsAllowedAt(const WCHAR* text, size_t length, size_t i)
{
    const WCHAR c = text[i];
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c == 0xFFFE || c == 0xFFFF)
        return false;
    if (IsHighSurrogate(c))
        return i + 1 < length && IsLowSurrogate(text[i + 1]);
    if (IsLowSurrogate(c))
        return i > 0 && IsHighSurrogate(text[i - 1]);
    return true;
}

} // namespace

void XmlEmitter::WriteText(const WCHAR* text, size_t length, LONG kind)
{
    if (kind != XML_ESCAPE_TEXT && kind != XML_ESCAPE_ATTRIBUTE && kind != XML_ESCAPE_NAME)
        BadArgument();
    if (!text || length == 0)
        return;
    // Characters no XML document may hold are left out, so that what goes out stays well-formed.
    std::u16string allowed;
    for (size_t i = 0; i < length; ++i) {
        if (IsAllowedAt(text, length, i))
            continue;
        allowed.reserve(length);
        allowed.assign(text, i);
        for (size_t j = i + 1; j < length; ++j)
            if (IsAllowedAt(text, length, j))
                allowed += text[j];
        text = allowed.data();
        length = allowed.size();
        break;
    }
    if (length == 0)
        return;
    if (length > static_cast<size_t>(INT_MAX / 3))
        BadArgument();
    int wide = static_cast<int>(length);
    char small[64];
    std::unique_ptr<char[]> large;
    char* buf = small;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, wide, small, sizeof(small), nullptr, nullptr);
    if (n == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            SYSUtils::RaiseLastError();
        n = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
        if (n == 0)
            SYSUtils::RaiseLastError();
        large.reset(new char[n]);
        buf = large.get();
        if (WideCharToMultiByte(CP_UTF8, 0, text, wide, buf, n, nullptr, nullptr) != n)
            SYSUtils::RaiseLastError();
    }
    PutEscaped(buf, static_cast<size_t>(n), kind);
}

void XmlEmitter::WriteText(const WStrRef& text, LONG kind)
{
    std::u16string_view v = text.View();
    WriteText(v.data(), v.size(), kind);
}

void XmlEmitter::WriteStartTag(IXmlElement* element, bool empty)
{
    if (!element)
        SYSUtils::RaiseError(E_POINTER, &IXmlWriter::kIID);
    if (m_declaration)
        PutBytes("<?xml version='1.0'?>");
    PutByte('<');
    WStrRef text;
    element->GetName(text);
    WriteText(text, XML_ESCAPE_NAME);
    for (IXmlNamedNode* node = element->GetFirstAttribute(); node; node = node->GetNext()) {
        ComPtr<IXmlAttribute> attribute = AsAttribute(node);
        PutByte(' ');
        attribute->GetName(text);
        WriteText(text, XML_ESCAPE_NAME);
        PutByte('=');
        PutByte('"');
        attribute->GetValue(text);
        WriteText(text, XML_ESCAPE_ATTRIBUTE);
        PutByte('"');
    }
    if (empty)
        PutByte('/');
    PutByte('>');
}

void XmlEmitter::WriteEndTag(IXmlElement* element)
{
    if (!element)
        SYSUtils::RaiseError(E_POINTER, &IXmlWriter::kIID);
    PutByte('<');
    PutByte('/');
    WStrRef name;
    element->GetName(name);
    WriteText(name, XML_ESCAPE_NAME);
    PutByte('>');
}

void XmlEmitter::WriteNodes(IXmlNamedNode* first)
{
    // Elements whose end tags are still due, innermost last.
    std::vector<ComPtr<IXmlElement>> open;
    IXmlNamedNode* node = first;
    for (;;) {
        while (!node && !open.empty()) {
            WriteEndTag(open.back());
            node = open.back()->GetNext();
            open.pop_back();
        }
        if (!node)
            return;
        switch (node->GetKind()) {
        case XML_NODE_TEXT: {
            WStrRef text;
            node->GetName(text);
            WriteText(text, XML_ESCAPE_TEXT);
            node = node->GetNext();
            break;
        }
        case XML_NODE_ELEMENT: {
            ComPtr<IXmlElement> element = AsElement(node);
            if (IXmlNamedNode* child = element->GetFirstChild()) {
                WriteStartTag(element, false);
                open.push_back(element);
                node = child;
            } else {
                WriteStartTag(element, true);
                node = node->GetNext();
            }
            break;
        }
        default:
            BadArgument();
        }
    }
}

// ---- wide-text renderings ---------------------------------------------------------------------

namespace {

void AppendName(std::u16string& out, IXmlNamedNode* node)
{
    WStrRef text;
    node->GetName(text);
    out += text.View();
}

// "<", name and the attributes as name='value'.
void AppendTagStart(std::u16string& out, IXmlElement* element)
{
    out += u'<';
    AppendName(out, element);
    for (IXmlNamedNode* node = element->GetFirstAttribute(); node; node = node->GetNext()) {
        ComPtr<IXmlAttribute> attribute = AsAttribute(node);
        out += u' ';
        AppendName(out, attribute);
        out += u"='";
        WStrRef value;
        attribute->GetValue(value);
        out += value.View();
        out += u'\'';
    }
}

std::u16string RenderText(IXmlNamedNode* first)
{
    std::u16string out;
    std::vector<ComPtr<IXmlElement>> open;
    IXmlNamedNode* node = first;
    for (;;) {
        while (!node && !open.empty()) {
            out += u"</";
            AppendName(out, open.back());
            out += u'>';
            node = open.back()->GetNext();
            open.pop_back();
        }
        if (!node)
            return out;
        LONG kind = node->GetKind();
        if (kind == XML_NODE_TEXT) {
            AppendName(out, node);
        } else if (kind == XML_NODE_ELEMENT) {
            ComPtr<IXmlElement> element = AsElement(node);
            AppendTagStart(out, element);
            if (IXmlNamedNode* child = element->GetFirstChild()) {
                out += u'>';
                open.push_back(element);
                node = child;
                continue;
            }
            out += u"/>";
        }
        node = node->GetNext();
    }
}

std::u16string RenderOutline(IXmlNamedNode* first, LONG depth)
{
    std::u16string out;
    // The node to go on with after each open level.
    std::vector<IXmlNamedNode*> resume;
    int64_t level = depth;
    IXmlNamedNode* node = first;
    for (;;) {
        while (!node && !resume.empty()) {
            node = resume.back();
            resume.pop_back();
            --level;
        }
        if (!node)
            return out;
        LONG kind = node->GetKind();
        if (kind != XML_NODE_TEXT && kind != XML_NODE_ELEMENT) {
            node = node->GetNext();
            continue;
        }
        out.append(static_cast<size_t>(std::clamp<int64_t>(level, 0, kOutlineMaxIndent)), u'\t');
        if (kind == XML_NODE_TEXT) {
            AppendName(out, node);
            out += u"\r\n";
            node = node->GetNext();
            continue;
        }
        ComPtr<IXmlElement> element = AsElement(node);
        AppendTagStart(out, element);
        out += u">\r\n";
        if (IXmlNamedNode* child = element->GetFirstChild()) {
            resume.push_back(node->GetNext());
            ++level;
            node = child;
        } else {
            node = node->GetNext();
        }
    }
}

} // namespace

// ---- the writer object ------------------------------------------------------------------------

class CImplXmlWriter final : public CImplObj<IXmlWriter> {
public:
    void SetStream(SYSUtils::IStreamSeq* stream) override { m_stream = stream; }
    SYSUtils::IStreamSeq* GetStream() override { return m_stream; }
    void WriteNodes(IXmlNamedNode* first) override
    {
        Emit([first](XmlEmitter& e) { e.WriteNodes(first); });
    }
    void WriteStartTag(IXmlElement* element) override
    {
        Emit([element](XmlEmitter& e) { e.WriteStartTag(element, false); });
    }
    void WriteEndTag(IXmlElement* element) override
    {
        Emit([element](XmlEmitter& e) { e.WriteEndTag(element); });
    }
    void FormatOutline(IXmlNamedNode* first, LONG depth, WStrRef& out) override
    {
        Hand(RenderOutline(first, depth), out);
    }
    void FormatText(IXmlNamedNode* first, LONG, WStrRef& out) override { Hand(RenderText(first), out); }
    void WriteText(const WStrRef& text, LONG kind) override
    {
        Emit([&text, kind](XmlEmitter& e) { e.WriteText(text, kind); });
    }

private:
    // Runs one operation on a fresh emitter; what was staged is written also when it fails.
    template <class F>
    void Emit(F&& f)
    {
        if (!m_stream)
            SYSUtils::RaiseError(E_UNEXPECTED, &IXmlWriter::kIID);
        XmlEmitter e(m_stream);
        try {
            f(e);
        } catch (...) {
            try {
                e.Flush();
            } catch (...) {
                // The operation's own failure is the one to report.
            }
            throw;
        }
        e.Flush();
    }
    static void Hand(const std::u16string& text, WStrRef& out)
    {
        out.Clear();
        if (!text.empty())
            out.Assign(text);
    }

    ComPtr<SYSUtils::IStreamSeq> m_stream;
};

void CreateXmlWriterObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlWriter>(iid, out); }

ComPtr<IXmlElement> XmlAddTextElement(IXmlElement* previous, const WCHAR* name, std::u16string_view text)
{
    ComPtr<IXmlElement> element;
    CreateXmlElementObject(IXmlElement::kIID, element.OutVoid());
    element->SetName(SYSUtils::WStr(name ? std::u16string_view(name) : std::u16string_view()));
    ComPtr<IXmlNamedNode> content;
    CreateXmlNodeObject(IXmlNamedNode::kIID, content.OutVoid());
    content->SetName(SYSUtils::WStr(text));
    element->SetFirstChild(content);
    if (previous)
        previous->SetNext(element);
    return element;
}

} // namespace NETUtils
