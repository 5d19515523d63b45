// The incremental XML reader: single nodes or whole elements out of a growing receive buffer.
#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "netutils/XmlParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NETUtils {

namespace {
[[noreturn]] void MalformedXmlRead() { SYSUtils::RaiseError(E_INVALIDARG, &IXmlParser::kIID); }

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
        // The unread bytes come back with new ones behind them; fewer than were scanned cannot be them.
        if (m_scan.valid && m_scan.done + m_scan.token.scanned > m_remaining)
            m_scan.valid = false;
    }
    void GetBuffer(SYSUtils::BufferRef& out) override { out = SYSUtils::BufferRef(m_data, m_remaining, m_holder); }
    void Reset() override
    {
        m_data = nullptr;
        m_remaining = 0;
        m_holder.Reset();
        m_depth = 0;
        m_base = 0;
        m_open.clear();
        m_started = false;
        m_rootDone = false;
        m_scan.valid = false;
    }
    LONG GetDepth() override { return m_depth; }
    void SetFinal(bool final) override
    {
        m_final = final;
        m_scan.valid = false;
    }
    bool GetFinal() override { return m_final; }
    bool ReadElement(IXmlNamedNode** out) override;
    bool ReadNode(IXmlNamedNode** out) override
    {
        if (!out)
            SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
        return ReadToken(out) != XML_TOKEN_INCOMPLETE;
    }
    void SetDepth(LONG depth) override
    {
        // The caller names the nesting: the elements open so far are not known by name.
        m_depth = depth;
        m_base = depth;
        m_open.clear();
        m_rootDone = false;
        m_scan.valid = false;
    }

private:
    // What a read changes, kept to undo a read that fails or turns out incomplete.
    struct Position {
        BYTE* data;
        DWORD remaining;
        LONG depth;
        LONG base;
        std::vector<std::string> open;
        bool started;
        bool rootDone;
    };
    Position Save() const { return {m_data, m_remaining, m_depth, m_base, m_open, m_started, m_rootDone}; }
    void Restore(Position& p)
    {
        m_data = p.data;
        m_remaining = p.remaining;
        m_depth = p.depth;
        m_base = p.base;
        m_open = std::move(p.open);
        m_started = p.started;
        m_rootDone = p.rootDone;
        m_scan.valid = false;
    }

    // Skips the XML declaration when the document begins with one; false while it is incomplete.
    bool SkipDeclaration(const BYTE*& p, DWORD& n) const;
    // Reads one token into `out` and consumes it; returns its kind, XML_TOKEN_INCOMPLETE (nothing
    // consumed) when it is not all there. A failure consumes nothing either.
    LONG ReadToken(IXmlNamedNode** out);
    // True when everything from the current position up to the end of the next node at the current
    // level (a text, an empty element, or a start tag through its matching end tag) is present.
    // While it is not, the scan remembers where it stopped and goes on from there next time, so that
    // an element arriving in many pieces is scanned once, not once a piece.
    bool NextElementComplete();

    BYTE* m_data = nullptr;
    DWORD m_remaining = 0;
    ComPtr<IUnknown> m_holder;
    LONG m_depth = 0;
    bool m_final = false;
    // Names (UTF-8) of the elements this reader opened, innermost last, above `m_base` levels that
    // SetDepth set and that are not known by name.
    std::vector<std::string> m_open;
    LONG m_base = 0;
    // A token was read since the start: an XML declaration is no longer allowed.
    bool m_started = false;
    // The document's root element is complete: nothing but white space may follow.
    bool m_rootDone = false;
    // Where the last incomplete scan of NextElementComplete stopped: `done` bytes from the read
    // position hold whole tokens leaving the nesting at `count`, and `token` is the scan of the
    // incomplete token after them. Anything that moves the read position drops it.
    struct ElementScan {
        bool valid = false;
        DWORD done = 0;
        int64_t count = 0;
        XmlParse::TokenScan token;
    };
    ElementScan m_scan;

public:
    DWORD m_limit = kXmlMaxElementBytes; // the largest element taken
};

bool CImplXmlReader::SkipDeclaration(const BYTE*& p, DWORD& n) const
{
    if (m_started || m_depth != 0 || n < 2 || p[0] != '<' || p[1] != '?')
        return true;
    const DWORD length = XmlParse::ReadDeclaration(p, n);
    if (length == 0)
        return false;
    p += length;
    n -= length;
    return true;
}

LONG CImplXmlReader::ReadToken(IXmlNamedNode** out)
{
    const BYTE* p = m_data;
    DWORD n = m_remaining;
    DWORD length = 0;
    LONG kind = XML_TOKEN_INCOMPLETE;
    if (SkipDeclaration(p, n))
        kind = XmlParse::ClassifyToken(p, n, length, m_final);
    if (kind == XML_TOKEN_INCOMPLETE) {
        // A token that is still growing past the limit will never be taken.
        if (m_remaining > m_limit)
            MalformedXmlRead();
        ClearSlot(out);
        return kind;
    }
    if (length > m_limit)
        MalformedXmlRead();
    LONG depth = m_depth;
    if (kind == XML_TOKEN_END) {
        if (depth == 0)
            MalformedXmlRead();
        --depth;
    } else if (kind == XML_TOKEN_START) {
        if (depth >= kXmlMaxDepth || (depth == 0 && m_rootDone))
            MalformedXmlRead();
        ++depth;
    } else if (kind == XML_TOKEN_EMPTY) {
        if (depth == 0 && m_rootDone)
            MalformedXmlRead(); // a second root element
    } else if (depth == 0 && !XmlParse::IsBlankText(p, length)) {
        MalformedXmlRead(); // text outside the root element
    }
    XmlParse::BuildTokenNode(p, length, kind, out);
    if (kind == XML_TOKEN_END) {
        if (m_open.empty()) {
            --m_base;
        } else {
            // An end tag names the element it closes.
            if (XmlParse::TagName(p, length, kind) != m_open.back())
                MalformedXmlRead();
            m_open.pop_back();
        }
    } else if (kind == XML_TOKEN_START) {
        m_open.emplace_back(XmlParse::TagName(p, length, kind));
    }
    if (depth == 0 && (kind == XML_TOKEN_END || kind == XML_TOKEN_EMPTY))
        m_rootDone = true;
    m_depth = depth;
    m_started = true;
    m_data = const_cast<BYTE*>(p) + length;
    m_remaining = n - length;
    m_scan.valid = false;
    return kind;
}

bool CImplXmlReader::NextElementComplete()
{
    const BYTE* p = m_data;
    DWORD n = m_remaining;
    const int64_t start = m_depth;
    int64_t count = start;
    bool complete = true;
    // Until a scan got past the start, a declaration may still be taking shape there.
    if (m_scan.valid && (m_scan.done > 0 || m_started || m_depth != 0)) {
        p += m_scan.done;
        n -= m_scan.done;
        count = m_scan.count;
    } else {
        m_scan.token = {};
        complete = SkipDeclaration(p, n);
    }
    m_scan.valid = false;
    while (complete) {
        DWORD length = 0;
        LONG kind = XmlParse::ClassifyToken(p, n, length, m_final, &m_scan.token);
        if (kind == XML_TOKEN_INCOMPLETE) {
            m_scan.valid = true;
            m_scan.done = static_cast<DWORD>(p - m_data);
            m_scan.count = count;
            complete = false;
            break;
        }
        m_scan.token = {};
        if (kind == XML_TOKEN_START) {
            if (count >= kXmlMaxDepth)
                MalformedXmlRead();
            ++count;
        } else if (kind == XML_TOKEN_END) {
            if (count == 0)
                MalformedXmlRead();
            --count;
        }
        p += length;
        n -= length;
        if (static_cast<DWORD>(p - m_data) > m_limit)
            MalformedXmlRead();
        if (count <= start)
            break;
    }
    // Everything still unread belongs to this element: refuse it once it outgrows the limit.
    if (!complete && m_remaining > m_limit)
        MalformedXmlRead();
    return complete;
}

bool CImplXmlReader::ReadElement(IXmlNamedNode** out)
{
    if (!out)
        SYSUtils::RaiseError(E_POINTER, &IXmlParser::kIID);
    ClearSlot(out);
    if (!NextElementComplete())
        return false;

    Position saved = Save();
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
                    // The scan and the read disagree: never hand out half an element.
                    Restore(saved);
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
            Restore(saved);
            return false;
        }
        *out = top.Detach();
        return true;
    } catch (...) {
        Restore(saved);
        throw;
    }
}

void CreateXmlReaderObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplXmlReader>(iid, out); }

void XmlParse::SetReaderElementLimit(IXmlReader* reader, DWORD bytes)
{
    if (auto* own = dynamic_cast<CImplXmlReader*>(reader))
        own->m_limit = bytes ? bytes : kXmlMaxElementBytes;
}

} // namespace NETUtils
