// The reading half of a COM stream over a block of memory that it neither copies nor frees: reads,
// seeks within the block (the size itself allowed), copies out and reports its size. The streams
// built on it add their own interfaces, reference counting and cloning.
#pragma once

#include "platform/win/ComStream.h"
#include "platform/win/WinTypes.h"

namespace win {

class MemoryBlockStream : public IStream {
public:
    // The smaller of `count` and the bytes left; S_OK.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // From the start, the position or the end, in 64 bits without overflow; a target before 0 or past
    // the size is E_INVALIDARG and leaves the position.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override;
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    // Writes what is left, up to `count`, to the target and moves past it; the target's result.
    HRESULT CopyTo(IStream* target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written) override;
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    // Storage type 3 (lock bytes) and the size; the stream has no name.
    HRESULT Stat(STATSTG* record, DWORD flags) override;

protected:
    MemoryBlockStream(const BYTE* data, ULONGLONG size) : m_data(data), m_size(data ? size : 0) {}
    ~MemoryBlockStream() = default;
    // Whether [offset, offset + count) lies within the block.
    bool InBlock(ULONGLONG offset, ULONGLONG count) const { return offset <= m_size && count <= m_size - offset; }

    const BYTE* m_data;
    ULONGLONG m_size;
    ULONGLONG m_pos = 0;
};

} // namespace win
