#include "avsctrl/CodecsLib/JpgStream.h"

#include <new>

IJpgStream* IJpgStream::Create(const BYTE* data, DWORD size)
{
    return new (std::nothrow) IJpgStream(data, data ? size : 0);
}

HRESULT IJpgStream::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IStream::kIID || iid == ISequentialStream::kIID || iid == IUnknown::kIID) {
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG IJpgStream::AddRef() { return ++m_refs; }

ULONG IJpgStream::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IJpgStream::Clone(IStream** out)
{
    if (!out)
        return E_POINTER;
    *out = Create(m_data, static_cast<DWORD>(m_size));
    return *out ? S_OK : E_OUTOFMEMORY;
}
