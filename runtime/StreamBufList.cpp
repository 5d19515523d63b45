// A first-in-first-out queue of byte blocks: written bytes fill 1,024-byte blocks, large appended
// blocks are queued without copying.
#include "runtime/StreamBufSolid.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace SYSUtils {

namespace {

constexpr DWORD kNodeBlock = 1024;
constexpr DWORD kAppendCopyBelow = 256;

class CImplStreamBufList final : public CImplObj<IStreamBufList> {
public:
    void* FindInterface(REFIID iid) override
    {
        return FindInChain<IStreamBufList, IStreamRandomAccess, IStreamSeq>(this, iid);
    }

    void Write(const void* data, DWORD length) override
    {
        const BYTE* src = static_cast<const BYTE*>(data);
        while (length) {
            if (m_nodes.empty() || m_nodes.back().tailRoom == 0) {
                BufferRef block;
                CreateBufferBlock(kNodeBlock, block);
                m_nodes.push_back(Node{block.Data(), 0, BufferRef(nullptr, 0, block.Holder()), 0, kNodeBlock});
            }
            Node& tail = m_nodes.back();
            DWORD n = std::min(length, tail.tailRoom);
            std::memcpy(tail.data + tail.length, src, n);
            tail.length += n;
            tail.tailRoom -= n;
            m_total += n;
            src += n;
            length -= n;
        }
    }
    DWORD Read(void* buffer, DWORD length) override { return Walk(0, static_cast<BYTE*>(buffer), length, true); }
    DWORD GetSize() override { return m_total; }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override
    {
        if (Walk(offset, static_cast<BYTE*>(buffer), length, false) < length)
            RaiseError(E_INVALIDARG, &IStreamRandomAccess::kIID);
    }

    DWORD AppendBuffer(const BufferSpan& span) override
    {
        const DWORD length = span.buffer.Length();
        if (!span.buffer.Holder() || length < kAppendCopyBelow) {
            Write(span.buffer.Data(), length);
            return length;
        }
        m_nodes.push_back(Node{span.buffer.Data(), length, BufferRef(nullptr, 0, span.buffer.Holder()), span.headRoom,
                               span.tailRoom});
        m_total += length;
        return length;
    }
    void GetFirstBuffer(BufferSpan& out) override
    {
        if (m_nodes.empty()) {
            out = BufferSpan{};
            return;
        }
        const Node& head = m_nodes.front();
        out.buffer = BufferRef(head.data, head.length, head.holder.Holder());
        out.headRoom = head.headRoom;
        out.tailRoom = head.tailRoom;
    }
    void DropFirstBuffer() override
    {
        if (m_nodes.empty())
            RaiseError(E_INVALIDARG, &IStreamBufSolid::kIID);
        m_total -= m_nodes.front().length;
        m_nodes.pop_front();
    }

private:
    struct Node {
        BYTE* data;
        DWORD length;
        BufferRef holder; // keeps the block alive; only its holder matters
        DWORD headRoom;
        DWORD tailRoom;
    };

    // Skips `offset` bytes from the head, then copies up to `length` (into `buffer` when set);
    // consuming advances and removes what was taken.
    DWORD Walk(DWORD offset, BYTE* buffer, DWORD length, bool consume)
    {
        DWORD copied = 0;
        auto it = m_nodes.begin();
        while (it != m_nodes.end() && copied < length) {
            Node& node = *it;
            if (offset >= node.length) {
                offset -= node.length;
                ++it;
                continue;
            }
            DWORD take = std::min(node.length - offset, length - copied);
            if (buffer)
                std::memcpy(buffer + copied, node.data + offset, take);
            copied += take;
            offset = 0;
            if (consume) {
                node.data += take;
                node.headRoom += take;
                node.length -= take;
                m_total -= take;
                if (node.length == 0) {
                    it = m_nodes.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return copied;
    }

    std::deque<Node> m_nodes;
    DWORD m_total = 0;
};

} // namespace

void CreateStreamBufListObject(REFIID iid, void** out) { CreateObjectAs<CImplStreamBufList>(iid, out); }

} // namespace SYSUtils
