// A read-only stream over the bytes of one motion-JPEG camera frame, for readers that take a stream. The
// bytes are not copied: they must outlive the stream and its clones.
#pragma once

#include "platform/win/ComStream.h"

#include <atomic>

class IJpgStream final : public IStream {
public:
    // A new stream with one reference, at position 0.
    static IJpgStream* Create(const BYTE* data, DWORD size);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Copies what is left up to `count` bytes; S_OK.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    // Origins STREAM_SEEK_SET, _CUR, _END; a target before the start or past the end gives E_INVALIDARG.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override;
    HRESULT SetSize(ULONGLONG size) override;
    HRESULT CopyTo(IStream* target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULONGLONG offset, ULONGLONG count, DWORD type) override;
    HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG count, DWORD type) override;
    HRESULT Stat(STATSTG* record, DWORD flags) override;
    HRESULT Clone(IStream** out) override;

private:
    IJpgStream(const BYTE* data, DWORD size) : m_data(data), m_size(size) {}
    ~IJpgStream() = default;

    std::atomic<ULONG> m_refs{1};
    const BYTE* m_data;
    DWORD m_size;
    DWORD m_pos = 0;
};
