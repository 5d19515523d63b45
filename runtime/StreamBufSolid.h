// One contiguous growing block used as a first-in-first-out byte queue; also the overflow store of
// the transforming stream.
#pragma once

#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

namespace SYSUtils {

// Answers IUnknown and a chain of interfaces each derived from the next (Most, then its bases).
template <class Most, class... Bases, class Self>
void* FindInChain(Self* self, REFIID iid)
{
    if (iid == IUnknown::kIID || iid == Most::kIID || ((iid == Bases::kIID) || ...))
        return static_cast<Most*>(self);
    return nullptr;
}

// A new CBuffer block of `size` bytes from the generic object (the runtime is started first).
void CreateBufferBlock(DWORD size, BufferRef& out);

class CImplStreamBufSolid : public CImplObj<IStreamBufSolid> {
public:
    CImplStreamBufSolid() = default;
    ~CImplStreamBufSolid() override = default; // public: the mutator stream embeds one

    void* FindInterface(REFIID iid) override
    {
        return FindInChain<IStreamBufSolid, IStreamRandomAccess, IStreamSeq>(this, iid);
    }

    void Write(const void* data, DWORD length) override;
    DWORD Read(void* buffer, DWORD length) override;
    DWORD GetSize() override { return m_length; }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override;
    void SetBuffer(const BufferSpan& span) override;
    void GetBuffer(BufferSpan& out) override;

    // Drops the held bytes and the block.
    void Clear();

private:
    void Grow(uint64_t capacity);

    BYTE* m_data = nullptr;
    DWORD m_length = 0;
    BufferRef m_holder; // keeps the block alive; only its holder matters
    DWORD m_headRoom = 0;
    DWORD m_tailRoom = 0;
};

} // namespace SYSUtils
