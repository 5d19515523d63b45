// A write-only COM stream over one of the runtime's streams: what an encoder writes through it lands
// in the inner stream. Everything but writing and committing is refused.
#pragma once

#include "platform/win/ComStream.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <atomic>

class CStreamCore final : public IStream {
public:
    // Takes a reference to `inner`; the last Release lets it go and frees the adapter.
    static ComPtr<IStream> Create(SYSUtils::IStreamSeq* inner);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override;

    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // Passes the bytes to the inner stream and reports all of them written; a failing inner stream
    // answers its error and reports nothing written.
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    explicit CStreamCore(SYSUtils::IStreamSeq* inner) : m_pInner(inner) {}
    ~CStreamCore() = default;

    ComPtr<SYSUtils::IStreamSeq> m_pInner;
    std::atomic<ULONG> m_refs{0};
};
