// A byte budget: counts what is written through it, limits what is read through it.
#include "runtime/StreamBufSolid.h"

#include <algorithm>

namespace SYSUtils {

namespace {

class CImplStreamSizeCounter final : public CImplObj<IStreamSizeCounter> {
public:
    ~CImplStreamSizeCounter() override
    {
        if (m_inner)
            m_inner->Release();
    }
    void* FindInterface(REFIID iid) override
    {
        return FindInChain<IStreamSizeCounter, IStreamSeqChain, IStreamSeq>(this, iid);
    }

    void Write(const void* data, DWORD length) override
    {
        if (m_inner)
            m_inner->Write(data, length);
        m_count += length;
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        DWORD n = std::min(m_count, length);
        if (n == 0)
            return 0;
        if (m_inner) {
            DWORD r = m_inner->Read(buffer, n);
            m_count -= r;
            return r;
        }
        if (buffer)
            RaiseError(E_POINTER, &IStreamSeq::kIID);
        m_count -= n;
        return n;
    }
    void SetInner(IStreamSeq* inner) override
    {
        if (inner)
            inner->AddRef();
        if (m_inner)
            m_inner->Release();
        m_inner = inner;
    }
    IStreamSeq* GetInner() override { return m_inner; }
    void SetCount(DWORD count) override { m_count = count; }
    DWORD GetCount() override { return m_count; }

private:
    IStreamSeq* m_inner = nullptr;
    DWORD m_count = 0;
};

} // namespace

void CreateStreamSizeCounterObject(REFIID iid, void** out) { CreateObjectAs<CImplStreamSizeCounter>(iid, out); }

} // namespace SYSUtils
