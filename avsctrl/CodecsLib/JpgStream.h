// A read-only stream over the bytes of one motion-JPEG camera frame, for readers that take a stream. The
// bytes are not copied: they must outlive the stream and its clones.
#pragma once

#include "platform/win/MemoryStream.h"

#include <atomic>

class IJpgStream final : public win::MemoryBlockStream {
public:
    // A new stream with one reference, at position 0.
    static IJpgStream* Create(const BYTE* data, DWORD size);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // A new stream over the same bytes, at position 0.
    HRESULT Clone(IStream** out) override;

private:
    IJpgStream(const BYTE* data, DWORD size) : MemoryBlockStream(data, size) {}
    ~IJpgStream() = default;

    std::atomic<ULONG> m_refs{1};
};
