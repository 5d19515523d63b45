// A cursor over caller memory: writing fills the window, reading drains it, through one cursor.
#include "runtime/StreamBufSolid.h"

#include <algorithm>
#include <cstring>

namespace SYSUtils {

namespace {

class CImplStreamMem final : public CImplObj<IStreamMem> {
public:
    void* FindInterface(REFIID iid) override
    {
        return FindInChain<IStreamMem, IStreamRandomAccess, IStreamSeq>(this, iid);
    }

    void Write(const void* data, DWORD length) override
    {
        if (length > m_left)
            RaiseError(E_INVALIDARG, &IStreamMem::kIID);
        if (length)
            std::memcpy(m_cur, data, length);
        Advance(length);
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        DWORD n = std::min(length, m_left);
        if (n && buffer)
            std::memcpy(buffer, m_cur, n);
        Advance(n);
        return n;
    }
    DWORD GetSize() override { return m_left; }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override
    {
        if (uint64_t(offset) + length > m_left)
            RaiseError(E_INVALIDARG, &IStreamRandomAccess::kIID);
        if (length && buffer)
            std::memcpy(buffer, m_cur + offset, length);
    }
    void SetBuffer(const BufferRef& buffer) override
    {
        m_cur = buffer.Data();
        m_left = buffer.Length();
        m_holder = BufferRef(nullptr, 0, buffer.Holder());
    }
    void GetBuffer(BufferRef& out) override { out = BufferRef(m_cur, m_left, m_holder.Holder()); }

private:
    void Advance(DWORD n)
    {
        if (n) {
            m_cur += n;
            m_left -= n;
        }
    }
    BYTE* m_cur = nullptr;
    DWORD m_left = 0;
    BufferRef m_holder;
};

} // namespace

void CreateStreamMemObject(REFIID iid, void** out) { CreateObjectAs<CImplStreamMem>(iid, out); }

} // namespace SYSUtils
