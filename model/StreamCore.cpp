#include "model/StreamCore.h"

#include "runtime/SysUtilsException.h"

ComPtr<IStream> CStreamCore::Create(SYSUtils::IStreamSeq* inner) { return ComPtr<IStream>(new CStreamCore(inner)); }

HRESULT CStreamCore::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == ISequentialStream::kIID || iid == IStream::kIID) {
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CStreamCore::Release()
{
    const ULONG n = m_refs.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CStreamCore::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count)
        return E_POINTER;
    try {
        if (count)
            m_pInner->Write(buffer, count);
    } catch (const SYSUtils::SYSUtilsException& e) {
        return e.GetHResult();
    }
    if (written)
        *written = count;
    return S_OK;
}
