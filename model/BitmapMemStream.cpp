#include "model/BitmapMemStream.h"

#include <new>

HRESULT BitmapCore::CMemStream::Create(const BYTE* data, ULONGLONG size, IUnknown* owner, ComPtr<IStream>& out)
{
    auto* s = new (std::nothrow) CMemStream(data, size);
    if (!s)
        return E_OUTOFMEMORY;
    IStream* stream = nullptr;
    const HRESULT hr = s->QueryInterface(IStream::kIID, reinterpret_cast<void**>(&stream));
    if (FAILED(hr)) {
        delete s;
        return hr;
    }
    s->SetOwner(owner);
    out.Attach(stream);
    return S_OK;
}

BitmapCore::CMemStream::~CMemStream()
{
    if (m_owner)
        m_owner->Release();
}

void BitmapCore::CMemStream::SetOwner(IUnknown* owner)
{
    if (owner == m_owner)
        return;
    if (owner)
        owner->AddRef();
    if (m_owner)
        m_owner->Release();
    m_owner = owner;
}

HRESULT BitmapCore::CMemStream::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IStream::kIID || iid == ISequentialStream::kIID || iid == IUnknown::kIID)
        *out = static_cast<IStream*>(this);
    else if (iid == Gdiplus::IImageBytes::kIID)
        *out = static_cast<Gdiplus::IImageBytes*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG BitmapCore::CMemStream::Release()
{
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT BitmapCore::CMemStream::Clone(IStream** out)
{
    if (!out)
        return E_POINTER;
    ComPtr<IStream> copy;
    const HRESULT hr = Create(m_data, m_size, m_owner, copy);
    if (FAILED(hr))
        return hr;
    static_cast<CMemStream*>(copy.Get())->m_pos = m_pos;
    *out = copy.Detach();
    return S_OK;
}

HRESULT BitmapCore::CMemStream::CountBytes(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<UINT>(m_size);
    return S_OK;
}

HRESULT BitmapCore::CMemStream::LockBytes(UINT count, ULONG offset, const void** out)
{
    if (!out)
        return E_POINTER;
    if (!InBlock(offset, count))
        return E_INVALIDARG;
    *out = m_data + offset;
    return S_OK;
}

HRESULT BitmapCore::CMemStream::UnlockBytes(const void*, UINT count, ULONG offset)
{
    return InBlock(offset, count) ? S_OK : E_INVALIDARG;
}
