// The XML node classes: text nodes, attributes and elements.
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"

#include <typeinfo>
#include <utility>

namespace NETUtils {

using SYSUtils::WStrRef;

// The common part of every node: the next sibling (or next attribute) and the name.
class CXmlNamedNode {
public:
    CXmlNamedNode() = default;
    CXmlNamedNode(const CXmlNamedNode&) = delete;
    CXmlNamedNode& operator=(const CXmlNamedNode&) = delete;
    virtual ~CXmlNamedNode() { ReleaseTree(std::exchange(m_next, nullptr)); }

    // Releases a reference owned by the caller. Nodes of this library held only by that reference are
    // taken apart first, so long chains and deep trees are freed in a loop instead of by recursion.
    static void ReleaseTree(IXmlNamedNode* node);

protected:
    // The current reference count of the object.
    virtual ULONG Refs() = 0;
    // Moves out the first attribute and first child (elements only); the references pass to the caller.
    virtual void TakeSubtrees(IXmlNamedNode*& attributes, IXmlNamedNode*& children)
    {
        attributes = nullptr;
        children = nullptr;
    }

    void ReplaceNext(IXmlNamedNode* next)
    {
        if (next)
            next->AddRef();
        ReleaseTree(std::exchange(m_next, next));
    }

    IXmlNamedNode* m_next = nullptr;
    WStrRef m_name;
};

namespace {
// The common part of a node of ours, or null for a node made elsewhere. The kind names the one class
// it can be, so one comparison of type identities (equal pointers for ours) decides.
CXmlNamedNode* OursOf(IXmlNamedNode* x);
} // namespace

void CXmlNamedNode::ReleaseTree(IXmlNamedNode* node)
{
    // Nodes about to die, linked through their own next fields; each entry holds its last reference.
    IXmlNamedNode* pending = nullptr;
    auto take = [&pending](IXmlNamedNode* x) {
        while (x) {
            auto* n = OursOf(x);
            if (!n || n->Refs() != 1) {
                // Shared or not ours: it keeps its own chain.
                x->Release();
                return;
            }
            IXmlNamedNode* next = std::exchange(n->m_next, pending);
            pending = x;
            x = next;
        }
    };
    take(node);
    while (pending) {
        IXmlNamedNode* x = pending;
        auto* n = OursOf(x);
        pending = std::exchange(n->m_next, nullptr);
        IXmlNamedNode* attributes = nullptr;
        IXmlNamedNode* children = nullptr;
        n->TakeSubtrees(attributes, children);
        take(attributes);
        take(children);
        x->Release(); // owns nothing any more: no recursion
    }
}

// A text node: the name holds the text.
class CImplXmlNode final : public CImplObj<IXmlNamedNode>, public CXmlNamedNode {
public:
    LONG GetKind() override { return XML_NODE_TEXT; }
    void SetNext(IXmlNamedNode* next) override { ReplaceNext(next); }
    IXmlNamedNode* GetNext() override { return m_next; }
    void SetName(const WStrRef& name) override { m_name.Assign(name); }
    void GetName(WStrRef& out) override { out = m_name; }

protected:
    ULONG Refs() override { return RefCount(); }
};

class CImplXmlAttribute final : public CImplObj<IXmlAttribute>, public CXmlNamedNode {
public:
    void* FindInterface(REFIID iid) override { return SYSUtils::FindIn<IXmlAttribute, IXmlNamedNode>(this, iid); }

    LONG GetKind() override { return XML_NODE_ATTRIBUTE; }
    void SetNext(IXmlNamedNode* next) override { ReplaceNext(next); }
    IXmlNamedNode* GetNext() override { return m_next; }
    void SetName(const WStrRef& name) override { m_name.Assign(name); }
    void GetName(WStrRef& out) override { out = m_name; }

    void SetValue(const WStrRef& value) override { m_value.Assign(value); }
    void GetValue(WStrRef& out) override { out = m_value; }

protected:
    ULONG Refs() override { return RefCount(); }

private:
    WStrRef m_value;
};

class CImplXmlElement final : public CImplObj<IXmlElement>, public CXmlNamedNode {
public:
    ~CImplXmlElement() override
    {
        ReleaseTree(std::exchange(m_firstAttribute, nullptr));
        ReleaseTree(std::exchange(m_firstChild, nullptr));
    }
    void* FindInterface(REFIID iid) override { return SYSUtils::FindIn<IXmlElement, IXmlNamedNode>(this, iid); }

    LONG GetKind() override { return XML_NODE_ELEMENT; }
    void SetNext(IXmlNamedNode* next) override { ReplaceNext(next); }
    IXmlNamedNode* GetNext() override { return m_next; }
    void SetName(const WStrRef& name) override { m_name.Assign(name); }
    void GetName(WStrRef& out) override { out = m_name; }

    void SetFirstAttribute(IXmlAttribute* first) override
    {
        if (first)
            first->AddRef();
        ReleaseTree(std::exchange(m_firstAttribute, first));
    }
    IXmlAttribute* GetFirstAttribute() override { return static_cast<IXmlAttribute*>(m_firstAttribute); }
    void SetFirstChild(IXmlNamedNode* first) override
    {
        if (first)
            first->AddRef();
        ReleaseTree(std::exchange(m_firstChild, first));
    }
    IXmlNamedNode* GetFirstChild() override { return m_firstChild; }

protected:
    ULONG Refs() override { return RefCount(); }
    void TakeSubtrees(IXmlNamedNode*& attributes, IXmlNamedNode*& children) override
    {
        attributes = std::exchange(m_firstAttribute, nullptr);
        children = std::exchange(m_firstChild, nullptr);
    }

private:
    // Held as the attribute's IXmlNamedNode face so the release loop can treat both chains alike.
    IXmlNamedNode* m_firstAttribute = nullptr;
    IXmlNamedNode* m_firstChild = nullptr;
};

namespace {
CXmlNamedNode* OursOf(IXmlNamedNode* x)
{
    const std::type_info& type = typeid(*x);
    switch (x->GetKind()) {
    case XML_NODE_ELEMENT:
        return type == typeid(CImplXmlElement) ? static_cast<CImplXmlElement*>(x) : nullptr;
    case XML_NODE_ATTRIBUTE:
        return type == typeid(CImplXmlAttribute) ? static_cast<CImplXmlAttribute*>(x) : nullptr;
    case XML_NODE_TEXT:
        return type == typeid(CImplXmlNode) ? static_cast<CImplXmlNode*>(x) : nullptr;
    default:
        return nullptr;
    }
}
} // namespace

void CreateXmlNodeObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlNode>(iid, out); }
void CreateXmlElementObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlElement>(iid, out); }
void CreateXmlAttributeObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlAttribute>(iid, out); }

namespace {
bool NameEquals(IXmlNamedNode* node, const WCHAR* name)
{
    WStrRef got;
    node->GetName(got);
    const WCHAR* a = got.c_str();
    const WCHAR* b = name ? name : u"";
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
} // namespace

IXmlNamedNode* FindObjectByName(IXmlNamedNode* first, const WCHAR* name)
{
    for (IXmlNamedNode* node = first; node; node = node->GetNext())
        if (NameEquals(node, name))
            return node;
    return nullptr;
}

IXmlAttribute* FindObjectByName(IXmlAttribute* first, const WCHAR* name)
{
    IXmlNamedNode* found = FindObjectByName(static_cast<IXmlNamedNode*>(first), name);
    if (!found)
        return nullptr;
    void* p = nullptr;
    if (FAILED(found->QueryInterface(IXmlAttribute::kIID, &p)) || !p)
        return nullptr;
    // The chain keeps the attribute alive; the caller gets it borrowed like every getter's result.
    static_cast<IXmlAttribute*>(p)->Release();
    return static_cast<IXmlAttribute*>(p);
}

} // namespace NETUtils
