#include "netutils/JabberStanza.h"

#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace NETUtils {

using SYSUtils::WStrRef;

namespace JabberXml {

namespace {

template <class I> ComPtr<I> Create(int record, SYSUtils::CreationRoutine routine)
{
    ComPtr<I> p;
    CreateThroughRecord(record, routine, p.ReleaseAndGetAddressOf());
    if (!p)
        SYSUtils::RaiseError(E_NOINTERFACE, &I::kIID);
    return p;
}

ComPtr<IXmlAttribute> NewAttribute(const WCHAR* name, const WStrRef& value)
{
    auto a = Create<IXmlAttribute>(CF_XmlAttribute, CreateXmlAttributeObject);
    a->SetName(WStrRef(name));
    a->SetValue(value);
    return a;
}

IXmlNamedNode* LastOf(IXmlNamedNode* first)
{
    IXmlNamedNode* last = first;
    while (last && last->GetNext())
        last = last->GetNext();
    return last;
}

} // namespace

ComPtr<IXmlElement> NewElement(const WCHAR* name)
{
    auto e = Create<IXmlElement>(CF_XmlElement, CreateXmlElementObject);
    e->SetName(WStrRef(name));
    return e;
}

ComPtr<IXmlNamedNode> NewText(const WStrRef& text)
{
    auto t = Create<IXmlNamedNode>(CF_XmlNode, CreateXmlNodeObject);
    t->SetName(text);
    return t;
}

bool NameIs(IXmlNamedNode* node, const WCHAR* name)
{
    if (!node)
        return false;
    WStrRef got;
    node->GetName(got);
    return got.View() == std::u16string_view(name ? name : u"");
}

IXmlElement* FindElement(IXmlNamedNode* first, const WCHAR* name)
{
    for (IXmlNamedNode* node = first; node; node = node->GetNext()) {
        if (node->GetKind() != XML_NODE_ELEMENT)
            continue;
        if (!name || NameIs(node, name))
            return static_cast<IXmlElement*>(node);
    }
    return nullptr;
}

IXmlElement* ChildElement(IXmlElement* parent, const WCHAR* name)
{
    return parent ? FindElement(parent->GetFirstChild(), name) : nullptr;
}

bool GetAttribute(IXmlElement* element, const WCHAR* name, WStrRef& out)
{
    out.Clear();
    if (!element)
        return false;
    IXmlAttribute* a = FindObjectByName(element->GetFirstAttribute(), name);
    if (!a)
        return false;
    a->GetValue(out);
    return true;
}

void SetAttribute(IXmlElement* element, const WCHAR* name, const WStrRef& value)
{
    if (IXmlAttribute* a = FindObjectByName(element->GetFirstAttribute(), name)) {
        a->SetValue(value);
        return;
    }
    AddAttribute(element, name, value);
}

WStrRef TextOf(IXmlElement* element)
{
    if (!element)
        return {};
    IXmlNamedNode* only = nullptr;
    size_t count = 0;
    for (IXmlNamedNode* node = element->GetFirstChild(); node; node = node->GetNext())
        if (node->GetKind() == XML_NODE_TEXT && ++count == 1)
            only = node;
    WStrRef text;
    if (count == 1) {
        only->GetName(text);
        return text;
    }
    std::u16string joined;
    for (IXmlNamedNode* node = element->GetFirstChild(); node; node = node->GetNext()) {
        if (node->GetKind() != XML_NODE_TEXT)
            continue;
        node->GetName(text);
        joined += text.View();
    }
    return MakeText(joined);
}

void PrependAttribute(IXmlElement* element, const WCHAR* name, const WStrRef& value)
{
    ComPtr<IXmlAttribute> a = NewAttribute(name, value);
    a->SetNext(element->GetFirstAttribute());
    element->SetFirstAttribute(a);
}

void AddAttribute(IXmlElement* element, const WCHAR* name, const WStrRef& value)
{
    ComPtr<IXmlAttribute> a = NewAttribute(name, value);
    if (IXmlNamedNode* last = LastOf(element->GetFirstAttribute()))
        last->SetNext(a);
    else
        element->SetFirstAttribute(a);
}

IXmlElement* AddChild(IXmlElement* parent, const WCHAR* name, const WStrRef* text)
{
    ComPtr<IXmlElement> child = NewElement(name);
    if (text && text->Ptr())
        child->SetFirstChild(NewText(*text));
    if (IXmlNamedNode* last = LastOf(parent->GetFirstChild()))
        last->SetNext(child);
    else
        parent->SetFirstChild(child);
    return child.Get();
}

ComPtr<IXmlNamedNode> CopyNode(IXmlNamedNode* node)
{
    // Walks the subtree with an explicit stack, so deep trees do not recurse; each copied element
    // remembers its last child, so wide ones are not walked again for every child.
    struct Pending {
        IXmlNamedNode* source;
        size_t parent; // index into `copies`, or npos for the top
    };
    struct Copied {
        IXmlElement* element;
        IXmlNamedNode* last;
    };
    constexpr size_t npos = static_cast<size_t>(-1);
    ComPtr<IXmlNamedNode> top;
    std::vector<Copied> copies;
    std::vector<Pending> stack{{node, npos}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        WStrRef name;
        p.source->GetName(name);
        ComPtr<IXmlNamedNode> copy;
        if (p.source->GetKind() == XML_NODE_ELEMENT) {
            auto* source = static_cast<IXmlElement*>(p.source);
            ComPtr<IXmlElement> e = NewElement(u"");
            e->SetName(name);
            IXmlNamedNode* lastAttribute = nullptr;
            for (IXmlNamedNode* a = source->GetFirstAttribute(); a; a = a->GetNext()) {
                ComPtr<IXmlAttribute> attribute;
                if (FAILED(a->QueryInterface(IXmlAttribute::kIID, attribute.OutVoid())) || !attribute)
                    continue;
                WStrRef attributeName, value;
                attribute->GetName(attributeName);
                attribute->GetValue(value);
                ComPtr<IXmlAttribute> ac = NewAttribute(u"", value);
                ac->SetName(attributeName);
                if (lastAttribute)
                    lastAttribute->SetNext(ac);
                else
                    e->SetFirstAttribute(ac);
                lastAttribute = ac.Get();
            }
            // Children are pushed last first, so they are copied (and appended) in order.
            const size_t index = copies.size();
            copies.push_back({e.Get(), nullptr});
            const size_t mark = stack.size();
            for (IXmlNamedNode* c = source->GetFirstChild(); c; c = c->GetNext())
                stack.push_back({c, index});
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
            copy = e;
        } else {
            copy = NewText(name);
        }
        if (p.parent == npos) {
            top = copy;
            continue;
        }
        Copied& parent = copies[p.parent];
        if (parent.last)
            parent.last->SetNext(copy);
        else
            parent.element->SetFirstChild(copy);
        parent.last = copy.Get();
    }
    return top;
}

void AppendCopy(IXmlElement* parent, IXmlNamedNode* first, bool siblings)
{
    for (IXmlNamedNode* node = first; node; node = siblings ? node->GetNext() : nullptr) {
        ComPtr<IXmlNamedNode> copy = CopyNode(node);
        if (IXmlNamedNode* last = LastOf(parent->GetFirstChild()))
            last->SetNext(copy);
        else
            parent->SetFirstChild(copy);
    }
}

WStrRef MakeText(std::u16string_view text)
{
    WStrRef out;
    out.Assign(text);
    return out;
}

void SplitJid(const WStrRef& jid, WStrRef& bare, WStrRef& resource)
{
    const std::u16string_view all = jid.View();
    const size_t slash = all.find(u'/');
    if (slash == std::u16string_view::npos) {
        bare = jid;
        resource.Clear();
        return;
    }
    bare = MakeText(all.substr(0, slash));
    resource = MakeText(all.substr(slash + 1));
}

} // namespace JabberXml

CImplLayerJabber::CBuilder::CBuilder(const WCHAR* name, bool needsId)
    : m_root(JabberXml::NewElement(name)), m_needsId(needsId)
{
}

CImplLayerJabber::CBuilder& CImplLayerJabber::CBuilder::Attr(const WCHAR* name, const WStrRef& value)
{
    JabberXml::AddAttribute(m_root, name, value);
    if (std::u16string_view(name) == u"id")
        m_needsId = false;
    return *this;
}

void CImplLayerJabber::CBuilder::ClearAttributes()
{
    m_root->SetFirstAttribute(nullptr);
}

} // namespace NETUtils
