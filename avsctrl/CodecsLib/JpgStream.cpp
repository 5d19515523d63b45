#include "avsctrl/CodecsLib/JpgStream.h"

#include <algorithm>
#include <cstring>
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

HRESULT IJpgStream::Read(void* buffer, ULONG count, ULONG* read)
{
    const DWORD n = std::min<DWORD>(count, m_size - m_pos);
    if (n > 0) {
        if (!buffer)
            return E_POINTER;
        std::memcpy(buffer, m_data + m_pos, n);
    }
    m_pos += n;
    if (read)
        *read = n;
    return S_OK;
}

HRESULT IJpgStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT IJpgStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* position)
{
    LONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = m_pos;
        break;
    case STREAM_SEEK_END:
        base = m_size;
        break;
    default:
        return E_INVALIDARG;
    }
    // Computed without overflow: the target must lie within 0..size.
    if ((move > 0 && move > LONGLONG(m_size) - base) || (move < 0 && -(move + 1) >= base))
        return E_INVALIDARG;
    m_pos = static_cast<DWORD>(base + move);
    if (position)
        *position = m_pos;
    return S_OK;
}

HRESULT IJpgStream::SetSize(ULONGLONG) { return E_NOTIMPL; }

HRESULT IJpgStream::CopyTo(IStream* target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written)
{
    if (!target)
        return E_POINTER;
    DWORD n = m_size - m_pos;
    if (count < n)
        n = static_cast<DWORD>(count);
    ULONG put = 0;
    const HRESULT hr = target->Write(m_data + m_pos, n, &put);
    m_pos += n;
    if (read)
        *read = n;
    if (written)
        *written = put;
    return hr;
}

HRESULT IJpgStream::Commit(DWORD) { return S_OK; }
HRESULT IJpgStream::Revert() { return S_OK; }
HRESULT IJpgStream::LockRegion(ULONGLONG, ULONGLONG, DWORD) { return S_OK; }
HRESULT IJpgStream::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) { return S_OK; }

HRESULT IJpgStream::Stat(STATSTG* record, DWORD)
{
    if (!record)
        return E_POINTER;
    // The stream has no name: with or without STATFLAG_NONAME the name is empty.
    *record = STATSTG();
    record->type = 3;
    record->cbSize = m_size;
    return S_OK;
}

HRESULT IJpgStream::Clone(IStream** out)
{
    if (!out)
        return E_POINTER;
    *out = Create(m_data, m_size);
    return *out ? S_OK : E_OUTOFMEMORY;
}
