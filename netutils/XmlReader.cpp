// The incremental XML reader: single nodes or whole elements out of a growing receive buffer.
#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "netutils/XmlParser.h"

#include <cstdint>
#include <vector>

namespace NETUtils {

namespace {
[[noreturn]] void Malformed() { SYSUtils::RaiseError(E_INVALIDARG, &IXmlParser::kIID); }

void ClearSlot(IXmlNamedNode** out)
{
    if (IXmlNamedNode* old = *out) {
        *out = nullptr;
        old->Release();
    }
}
} // namespace

class CImplXmlReader final : public CImplObj<IXmlReader> {
public:
    void SetBuffer(const SYSUtils::BufferRef& buffer) override
    {
        m_data = buffer.Data();
        m_remaining = buffer.Data() ? buffer.Length() : 0;
        m_holder = buffer.Holder();
    }
    void GetBuffer(SYSUtils::BufferRef& out) override { out = SYSUtils::BufferRef(m_data, m_remaining, m_holder); }
    void Reset() override
    {
        m_data = nullptr;
        m_remaining = 0;
        m_holder.Reset();
        m_depth = 0;
    }
    LONG GetDepth() override { return m_depth; }
    void SetFinal(bool final) override { m_final = final; }
    bool GetFinal() override { return m_final; }
    bool ReadElement(IXmlNamedNode** out) override;
    bool ReadNode(IXmlNamedNode** out) override
    {
        if (!out)
            SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
        return ReadToken(out) != XML_TOKEN_INCOMPLETE;
    }
    void SetDepth(LONG depth) override { m_depth = depth; }

private:
    // Reads one token into `out` and consumes it; returns its kind, XML_TOKEN_INCOMPLETE (nothing
    // consumed) when it is not all there. A failure consumes nothing either.
    LONG ReadToken(IXmlNamedNode** out);
    // True when everything from the current position up to the end of the next node at the current
    // level (a text, an empty element, or a start tag through its matching end tag) is present.
    bool NextElementComplete() const;

    BYTE* m_data = nullptr;
    DWORD m_remaining = 0;
    ComPtr<IUnknown> m_holder;
    LONG m_depth = 0;
    bool m_final = false;
};

LONG CImplXmlReader::ReadToken(IXmlNamedNode** out)
{
    BYTE* p = m_data;
    DWORD n = m_remaining;
    DWORD length = 0;
    if (XmlParse::ClassifyDeclaration(p, n, length) == XML_DECL_COMPLETE) {
        p += length;
        n -= length;
    }
    LONG kind = XmlParse::ClassifyToken(p, n, length, m_final);
    if (kind == XML_TOKEN_INCOMPLETE) {
        // A token that is still growing past the limit will never be taken.
        if (m_remaining > kXmlMaxElementBytes)
            Malformed();
        ClearSlot(out);
        return kind;
    }
    if (length > kXmlMaxElementBytes)
        Malformed();
    LONG depth = m_depth;
    if (kind == XML_TOKEN_END) {
        if (depth == 0)
            Malformed();
        --depth;
    } else if (kind == XML_TOKEN_START) {
        if (depth >= kXmlMaxDepth)
            Malformed();
        ++depth;
    }
    XmlParse::BuildTokenNode(p, length, kind, out);
    m_depth = depth;
    m_data = p + length;
    m_remaining = n - length;
    return kind;
}

bool CImplXmlReader::NextElementComplete() const
{
    const BYTE* p = m_data;
    DWORD n = m_remaining;
    const int64_t start = m_depth;
    int64_t count = start;
    do {
        DWORD length = 0;
        LONG kind = XmlParse::ClassifyToken(p, n, length, m_final);
        if (kind == XML_TOKEN_INCOMPLETE) {
            // Everything still unread belongs to this element: refuse it once it outgrows the limit.
            if (m_remaining > kXmlMaxElementBytes)
                Malformed();
            return false;
        }
        if (kind == XML_TOKEN_START) {
            if (count >= kXmlMaxDepth)
                Malformed();
            ++count;
        } else if (kind == XML_TOKEN_END) {
            if (count == 0)
                Malformed();
            --count;
        }
        p += length;
        n -= length;
        if (static_cast<DWORD>(p - m_data) > kXmlMaxElementBytes)
            Malformed();
    } while (count > start);
    return true;
}

bool CImplXmlReader::ReadElement(IXmlNamedNode** out)
{
    if (!out)
        SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
    ClearSlot(out);
    if (!NextElementComplete())
        return false;

    BYTE* savedData = m_data;
    DWORD savedRemaining = m_remaining;
    LONG savedDepth = m_depth;
    auto restore = [&] {
        m_data = savedData;
        m_remaining = savedRemaining;
        m_depth = savedDepth;
    };
    try {
        ComPtr<IXmlNamedNode> top;
        LONG kind = ReadToken(&top);
        if (kind == XML_TOKEN_START) {
            // Open elements with the last child linked so far; the tree owns them all.
            struct Open {
                ComPtr<IXmlElement> element;
                IXmlNamedNode* last;
            };
            std::vector<Open> open;
            open.push_back({ComQIPtr<IXmlElement>(top.Get()), nullptr});
            while (!open.empty()) {
                ComPtr<IXmlNamedNode> node;
                LONG k = ReadToken(&node);
                if (k == XML_TOKEN_INCOMPLETE) {
                    // A leading declaration skipped on the way can leave the scan and the read out of
                    // step; never hand out half an element.
                    restore();
                    return false;
                }
                if (k == XML_TOKEN_END) {
                    open.pop_back();
                    continue;
                }
                Open& parent = open.back();
                if (!parent.element)
                    RaiseCreateObjectError(E_NOINTERFACE, nullptr, &IXmlElement::kIID, 0);
                if (parent.last)
                    parent.last->SetNext(node);
                else
                    parent.element->SetFirstChild(node);
                parent.last = node;
                if (k == XML_TOKEN_START)
                    open.push_back({ComQIPtr<IXmlElement>(node.Get()), nullptr});
            }
        } else if (kind == XML_TOKEN_INCOMPLETE) {
            restore();
            return false;
        }
        *out = top.Detach();
        return true;
    } catch (...) {
        restore();
        throw;
    }
}

void CreateXmlReaderObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlReader>(iid, out); }

} // namespace NETUtils
