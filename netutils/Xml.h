// The network library's own small XML model: reference-counted nodes (elements with attributes and
// children, text nodes), an incremental parser and reader over UTF-8 bytes, and a writer that turns
// node trees back into UTF-8 (for the wire) or wide text (for logs).
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/StrRef.h"
#include "runtime/Streams.h"

#include <string_view>

namespace NETUtils {

// Node kinds as GetKind reports them.
enum XmlNodeKind : LONG {
    XML_NODE_TEXT = 0,
    XML_NODE_ATTRIBUTE = 1,
    XML_NODE_ELEMENT = 2,
};

// Token kinds of the parser.
enum XmlTokenKind : LONG {
    XML_TOKEN_INCOMPLETE = 0,
    XML_TOKEN_START = 1,
    XML_TOKEN_END = 2,
    XML_TOKEN_EMPTY = 3,
    XML_TOKEN_TEXT = 4,
};

// Results of the declaration test.
enum XmlDeclKind : LONG {
    XML_DECL_NONE = 0,      // not a declaration, or not complete yet
    XML_DECL_UNCLOSED = 1,  // "<?" up to a ">" not preceded by "?"
    XML_DECL_COMPLETE = 3,  // "<?" ... "?>"
};

// Escaping kinds of the UTF-8 writer.
enum XmlEscapeKind : LONG {
    XML_ESCAPE_TEXT = 0,
    XML_ESCAPE_ATTRIBUTE = 1,
    XML_ESCAPE_NAME = 2,
};

// Every node: a name (the text itself for a text node) and the next sibling or next attribute.
struct IXmlNamedNode : IUnknown {
    static constexpr IID kIID = MakeGuid("911011AA-87E5-4638-BB7A-A77AB4994FBA");
    virtual LONG GetKind() = 0;
    virtual void SetNext(IXmlNamedNode* next) = 0;
    virtual IXmlNamedNode* GetNext() = 0;                     // no reference added
    virtual void SetName(const SYSUtils::WStrRef& name) = 0;  // a text without holder is copied
    virtual void GetName(SYSUtils::WStrRef& out) = 0;
};

struct IXmlAttribute;

struct IXmlElement : IXmlNamedNode {
    static constexpr IID kIID = MakeGuid("01009521-7FF7-4355-88C6-E518382A95F7");
    virtual void SetFirstAttribute(IXmlAttribute* first) = 0;
    virtual IXmlAttribute* GetFirstAttribute() = 0;           // no reference added
    virtual void SetFirstChild(IXmlNamedNode* first) = 0;
    virtual IXmlNamedNode* GetFirstChild() = 0;               // no reference added
};

struct IXmlAttribute : IXmlNamedNode {
    static constexpr IID kIID = MakeGuid("967A6BA3-BCE4-43CE-825D-7AC182B6AE57");
    virtual void SetValue(const SYSUtils::WStrRef& value) = 0;
    virtual void GetValue(SYSUtils::WStrRef& out) = 0;
};

// The bytes a parser call looks at.
struct XmlView {
    const BYTE* data = nullptr;
    DWORD length = 0;
};

// Cuts UTF-8 bytes into tokens and turns one token into a node. Malformed input raises E_INVALIDARG
// with this interface's IID.
struct IXmlParser : IUnknown {
    static constexpr IID kIID = MakeGuid("148DCDE2-AFA7-4E1F-BA90-BF5540390E63");
    // Kind of the next token (XmlTokenKind) and, unless incomplete, its length in bytes; a CDATA
    // section is a text. With `final` set a trailing text without a following "<" is complete.
    // Comments, DOCTYPE and processing instructions are refused as soon as they show.
    virtual LONG Classify(const XmlView& view, DWORD& length, bool final) = 0;
    // `token` is exactly one token of `kind`. An end tag gives a null node.
    virtual void BuildNode(const XmlView& token, LONG kind, IXmlNamedNode** out) = 0;
    // XmlDeclKind of the bytes and, unless XML_DECL_NONE, the length through the ">".
    virtual LONG ClassifyDeclaration(const XmlView& view, DWORD& length) = 0;
};

// Limits of the reader, so that a peer cannot make it collect without end: an element (or a single
// node) of more bytes, or a start tag that would nest deeper, raises E_INVALIDARG with the IXmlParser
// IID.
inline constexpr DWORD kXmlMaxElementBytes = 1u << 20;
inline constexpr LONG kXmlMaxDepth = 256;

// Applies the parser to a growing receive buffer. The caller keeps the bytes: it gives the reader a
// view of all unread data with SetBuffer and afterwards drops from its own buffer what was consumed
// (the old remaining length minus the new one).
struct IXmlReader : IUnknown {
    static constexpr IID kIID = MakeGuid("ECB9E75C-8BB9-4F96-A5D4-65A90BEFFFC1");
    virtual void SetBuffer(const SYSUtils::BufferRef& buffer) = 0;
    virtual void GetBuffer(SYSUtils::BufferRef& out) = 0;     // the unread rest
    virtual void Reset() = 0;
    virtual LONG GetDepth() = 0;
    virtual void SetFinal(bool final) = 0;
    virtual bool GetFinal() = 0;
    // One complete node with its whole subtree; false (nothing consumed) while incomplete. An end tag
    // at the starting level gives true with a null node.
    virtual bool ReadElement(IXmlNamedNode** out) = 0;
    // The next single node; an end tag gives a null node. False (nothing consumed) while incomplete.
    virtual bool ReadNode(IXmlNamedNode** out) = 0;
    virtual void SetDepth(LONG depth) = 0;
};

// Writes node trees as UTF-8 into a byte stream, or renders them as wide text.
struct IXmlWriter : IUnknown {
    static constexpr IID kIID = MakeGuid("0287AC5B-5B9F-419B-B8EE-95CB7E77E53A");
    virtual void SetStream(SYSUtils::IStreamSeq* stream) = 0;
    virtual SYSUtils::IStreamSeq* GetStream() = 0;            // no reference added
    virtual void WriteNodes(IXmlNamedNode* first) = 0;
    virtual void WriteStartTag(IXmlElement* element) = 0;
    virtual void WriteEndTag(IXmlElement* element) = 0;
    // Indented outline for logs: one line a node, one tab a level, no end tags.
    virtual void FormatOutline(IXmlNamedNode* first, LONG depth, SYSUtils::WStrRef& out) = 0;
    // Compact rendering, texts and values as stored (no escaping).
    virtual void FormatText(IXmlNamedNode* first, LONG depth, SYSUtils::WStrRef& out) = 0;
    virtual void WriteText(const SYSUtils::WStrRef& text, LONG kind) = 0;
};

// Creation routines, installed in the library's records (CF_XmlNode ... CF_XmlReader) by the code
// that first needs a class, or called directly.
void CreateXmlNodeObject(REFIID iid, void** out);
void CreateXmlElementObject(REFIID iid, void** out);
void CreateXmlAttributeObject(REFIID iid, void** out);
void CreateXmlParserObject(REFIID iid, void** out);
void CreateXmlReaderObject(REFIID iid, void** out);
void CreateXmlWriterObject(REFIID iid, void** out);

// First node of the chain starting at `first` whose name equals `name` exactly (case-sensitive; a
// null or absent name is the empty text), or null. No reference is added.
IXmlNamedNode* FindObjectByName(IXmlNamedNode* first, const WCHAR* name);
// The same along an attribute chain.
IXmlAttribute* FindObjectByName(IXmlAttribute* first, const WCHAR* name);

// A new element `name` holding one text node `text` (an empty text still gives the node, so that the
// element is written with a start and an end tag). With `previous` the new element is linked as its
// next sibling, in place of any sibling it had. Request payloads are built from chains of these.
ComPtr<IXmlElement> XmlAddTextElement(IXmlElement* previous, const WCHAR* name, std::u16string_view text);

// The UTF-8 emitter: stages output in a fixed area and writes it to the stream when the area is full
// and on Flush. Code that writes XML bit by bit (a stream header, then stanzas) drives it directly
// and calls Flush when done, also after a failure, so that what was staged still goes out.
class XmlEmitter {
public:
    static constexpr DWORD kAreaSize = 1024;

    explicit XmlEmitter(SYSUtils::IStreamSeq* stream);
    XmlEmitter(const XmlEmitter&) = delete;
    XmlEmitter& operator=(const XmlEmitter&) = delete;

    // While set, every start tag is preceded by "<?xml version='1.0'?>".
    void SetDeclaration(bool on) { m_declaration = on; }
    bool GetDeclaration() const { return m_declaration; }

    // The text in UTF-8 with the escaping of `kind` (XmlEscapeKind). Characters XML 1.0 does not allow
    // (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates)
    // are left out. Carriage returns, and in attribute values tabs and line feeds, are written as
    // character references, so that a reader's normalisation gives them back unchanged.
    void WriteText(const WCHAR* text, size_t length, LONG kind);
    void WriteText(const SYSUtils::WStrRef& text, LONG kind);
    // "<", name, attributes, then "/>" when `empty`, else ">".
    void WriteStartTag(IXmlElement* element, bool empty);
    void WriteEndTag(IXmlElement* element);
    // Each node of the chain with its whole subtree.
    void WriteNodes(IXmlNamedNode* first);
    // Writes what is staged to the stream.
    void Flush();

    DWORD Staged() const { return m_fill; }

private:
    void PutByte(BYTE b);
    void PutBytes(const char* s);
    void PutEscaped(const char* bytes, size_t length, LONG kind);

    SYSUtils::IStreamSeq* m_stream;
    BYTE m_area[kAreaSize];
    DWORD m_fill = 0;
    bool m_declaration = false;
};

} // namespace NETUtils
