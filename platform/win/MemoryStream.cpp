#include "platform/win/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace win {

HRESULT MemoryBlockStream::Read(void* buffer, ULONG count, ULONG* read)
{
    const ULONGLONG left = m_pos < m_size ? m_size - m_pos : 0;
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, left));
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

HRESULT MemoryBlockStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* position)
{
    ULONGLONG base;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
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
    ULONGLONG target;
    if (move < 0) {
        // -move without overflow, also for the most negative value.
        const ULONGLONG back = static_cast<ULONGLONG>(-(move + 1)) + 1;
        if (back > base)
            return E_INVALIDARG;
        target = base - back;
    } else {
        if (base > m_size || static_cast<ULONGLONG>(move) > m_size - base)
            return E_INVALIDARG;
        target = base + static_cast<ULONGLONG>(move);
    }
    if (target > m_size)
        return E_INVALIDARG;
    m_pos = target;
    if (position)
        *position = m_pos;
    return S_OK;
}

HRESULT MemoryBlockStream::CopyTo(IStream* target, ULONGLONG count, ULONGLONG* read, ULONGLONG* written)
{
    if (!target)
        return E_POINTER;
    const ULONGLONG left = m_pos < m_size ? m_size - m_pos : 0;
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({count, left, std::numeric_limits<ULONG>::max()}));
    ULONG put = 0;
    const HRESULT hr = target->Write(m_data + m_pos, n, &put);
    m_pos += n;
    if (read)
        *read = n;
    if (written)
        *written = put;
    return hr;
}

HRESULT MemoryBlockStream::Stat(STATSTG* record, DWORD)
{
    if (!record)
        return E_POINTER;
    *record = STATSTG();
    record->type = 3;
    record->cbSize = m_size;
    return S_OK;
}

} // namespace win
