// A stream that passes what is written to it through a write mutator, and what is read from it through
// a read mutator, on the way to or from its inner stream.
#include "runtime/StreamBufSolid.h"

#include <algorithm>
#include <cstring>

namespace SYSUtils {

namespace {

template <class I>
void Replace(I*& slot, I* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

class CImplStreamMutator final : public CImplObj<IStreamMutator> {
public:
    ~CImplStreamMutator() override
    {
        if (m_writeMutator && m_inner) {
            // Push out what the writer still holds back (a sync flush, a padded last block). A failure
            // here has no caller left to report to.
            try {
                m_writeMutator->Transform(nullptr, nullptr, 0, m_inner, 0xFFFFFFFF);
            } catch (...) {
            }
        }
        Replace<IMutator>(m_readMutator, nullptr);
        Replace<IMutator>(m_writeMutator, nullptr);
        m_read.overflow.Clear();
        Replace<IStreamSeq>(m_inner, nullptr);
    }
    void* FindInterface(REFIID iid) override
    {
        return FindInChain<IStreamMutator, IStreamSeqChain, IStreamSeq>(this, iid);
    }

    void Write(const void* data, DWORD length) override
    {
        IStreamSeq* inner = Inner();
        if (m_writeMutator)
            m_writeMutator->Transform(nullptr, data, length, inner, 0);
        else
            inner->Write(data, length);
    }

    DWORD Read(void* buffer, DWORD length) override
    {
        IStreamSeq* inner = Inner();
        if (!m_readMutator)
            return inner->Read(buffer, length);
        BYTE* p = static_cast<BYTE*>(buffer);
        DWORD taken = 0;
        if (m_read.overflow.GetSize()) {
            taken = m_read.overflow.Read(p, length);
            length -= taken;
            if (p)
                p += taken;
        }
        if (length == 0)
            return taken;
        // The sink points into the caller's buffer only for the length of this call.
        struct SinkScope {
            CStreamRead& sink;
            ~SinkScope()
            {
                sink.target = nullptr;
                sink.wanted = 0;
            }
        } scope{m_read};
        m_read.target = p;
        m_read.wanted = length;
        m_readMutator->Transform(inner, nullptr, 0, &m_read, length);
        return taken + (length - m_read.wanted);
    }

    void SetInner(IStreamSeq* inner) override { Replace(m_inner, inner); }
    IStreamSeq* GetInner() override { return m_inner; }

    void SetReadMutator(IMutator* mutator) override
    {
        Replace(m_readMutator, mutator);
        if (mutator) {
            m_read.target = nullptr;
            m_read.wanted = 0;
            m_read.overflow.Clear();
        }
    }
    IMutator* GetReadMutator() override { return m_readMutator; }
    void SetWriteMutator(IMutator* mutator) override { Replace(m_writeMutator, mutator); }
    IMutator* GetWriteMutator() override { return m_writeMutator; }

private:
    IStreamSeq* Inner()
    {
        if (!m_inner)
            RaiseError(E_UNEXPECTED, &IStreamMutator::kIID);
        return m_inner;
    }

    // The target of read transformations: fills the caller's buffer, keeps the excess. Lives inside its
    // owner and is never counted.
    class CStreamRead final : public CImplEmbedded<IStreamSeq> {
    public:
        void Write(const void* data, DWORD length) override
        {
            const BYTE* src = static_cast<const BYTE*>(data);
            DWORD n = std::min(length, wanted);
            if (n && target) {
                std::memcpy(target, src, n);
                target += n;
            }
            wanted -= n;
            if (length > n)
                overflow.Write(src + n, length - n);
        }
        DWORD Read(void*, DWORD) override { RaiseError(E_NOTIMPL, &IStreamSeq::kIID); }

        BYTE* target = nullptr;
        DWORD wanted = 0;
        CImplStreamBufSolid overflow;
    };

    IStreamSeq* m_inner = nullptr;
    CStreamRead m_read;
    IMutator* m_readMutator = nullptr;
    IMutator* m_writeMutator = nullptr;
};

} // namespace

void CreateStreamMutatorObject(REFIID iid, void** out) { CreateObjectAs<CImplStreamMutator>(iid, out); }

} // namespace SYSUtils
