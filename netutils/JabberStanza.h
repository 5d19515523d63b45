// Building and reading the Jabber layer's stanzas: the element builder every outgoing stanza is made
// with, and small readers of received elements (named children, attributes, texts, JIDs).
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/LayerJabber.h"
#include "netutils/Xml.h"
#include "runtime/StrRef.h"

#include <string_view>

namespace NETUtils {

namespace JabberXml {

ComPtr<IXmlElement> NewElement(const WCHAR* name);
ComPtr<IXmlNamedNode> NewText(const SYSUtils::WStrRef& text);

// Whether the node's name is exactly `name`.
bool NameIs(IXmlNamedNode* node, const WCHAR* name);
// The first element among `first` and its following siblings, named `name` when given.
IXmlElement* FindElement(IXmlNamedNode* first, const WCHAR* name = nullptr);
// The first child element of `parent` (named `name` when given), or null.
IXmlElement* ChildElement(IXmlElement* parent, const WCHAR* name = nullptr);
// The value of the attribute `name`; false (and `out` empty) when there is none.
bool GetAttribute(IXmlElement* element, const WCHAR* name, SYSUtils::WStrRef& out);
// Sets the attribute `name`, adding it at the end when there is none.
void SetAttribute(IXmlElement* element, const WCHAR* name, const SYSUtils::WStrRef& value);
// The text content of an element: its direct text children joined (empty for null).
SYSUtils::WStrRef TextOf(IXmlElement* element);
// Inserts an attribute in front of the element's first one.
void PrependAttribute(IXmlElement* element, const WCHAR* name, const SYSUtils::WStrRef& value);
// Appends an attribute after the element's last one.
void AddAttribute(IXmlElement* element, const WCHAR* name, const SYSUtils::WStrRef& value);
// Appends a child element (with `text` as its one text node when given and not null) after the
// parent's last child and returns it (borrowed: the parent holds it).
IXmlElement* AddChild(IXmlElement* parent, const WCHAR* name, const SYSUtils::WStrRef* text = nullptr);
// Appends a copy of `first` (and of its following siblings when `siblings`) after the parent's last
// child. The caller's nodes are never linked into the stanza, so they stay as they were.
void AppendCopy(IXmlElement* parent, IXmlNamedNode* first, bool siblings);
// A deep copy of one node.
ComPtr<IXmlNamedNode> CopyNode(IXmlNamedNode* node);

// A JID cut at its first "/": the bare JID and the resource (empty when there is none).
void SplitJid(const SYSUtils::WStrRef& jid, SYSUtils::WStrRef& bare, SYSUtils::WStrRef& resource);
// A new text holding `text`.
SYSUtils::WStrRef MakeText(std::u16string_view text);

} // namespace JabberXml

// The element builder: the root of one stanza and whether it still needs a generated id (setting
// "id" through the builder clears that). Children and attributes are appended in call order.
class CImplLayerJabber::CBuilder {
public:
    explicit CBuilder(const WCHAR* name, bool needsId = false);

    IXmlElement* Root() const { return m_root.Get(); }
    bool NeedsId() const { return m_needsId; }

    CBuilder& Attr(const WCHAR* name, const SYSUtils::WStrRef& value);
    CBuilder& Attr(const WCHAR* name, const WCHAR* value) { return Attr(name, SYSUtils::WStrRef(value)); }
    IXmlElement* Child(const WCHAR* name) { return JabberXml::AddChild(m_root, name); }
    IXmlElement* Child(const WCHAR* name, const SYSUtils::WStrRef& text)
    {
        return JabberXml::AddChild(m_root, name, &text);
    }
    // Removes every attribute of the root.
    void ClearAttributes();

private:
    ComPtr<IXmlElement> m_root;
    bool m_needsId;
};

} // namespace NETUtils
