// A read-only COM stream over a block of memory that it neither copies nor frees: encoded pictures
// reach the decoder through it in place. An owner object, when given, is kept referenced for the
// stream's lifetime so that the memory stays valid. The same object answers as the decoder's
// image-bytes face, with one reference count for both.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/win/MemoryStream.h"
#include "runtime/ComPtr.h"

#include <atomic>

class BitmapCore::CMemStream final : public win::MemoryBlockStream, public Gdiplus::IImageBytes {
public:
    // A new stream at position 0 over `data` (`size` bytes) into `out`.
    static HRESULT Create(const BYTE* data, ULONGLONG size, IUnknown* owner, ComPtr<IStream>& out);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override;
    // A stream over the same bytes at the same position, with its own reference on the owner.
    HRESULT Clone(IStream** out) override;

    HRESULT CountBytes(UINT* count) override;
    HRESULT LockBytes(UINT count, ULONG offset, const void** out) override;
    HRESULT UnlockBytes(const void* bytes, UINT count, ULONG offset) override;

private:
    CMemStream(const BYTE* data, ULONGLONG size) : MemoryBlockStream(data, size) {}
    ~CMemStream();
    void SetOwner(IUnknown* owner);

    std::atomic<ULONG> m_refs{0};
    IUnknown* m_owner = nullptr;
};
