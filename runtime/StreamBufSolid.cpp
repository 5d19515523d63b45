#include "runtime/StreamBufSolid.h"

#include <algorithm>
#include <cstring>

namespace SYSUtils {

void CreateBufferBlock(DWORD size, BufferRef& out)
{
    SysUtilsInitialize();
    GetBufferFactory()->CreateBuffer(size, out);
}

void CImplStreamBufSolid::Grow(uint64_t capacity)
{
    capacity = std::max<uint64_t>(capacity, 64);
    if (capacity > 0xFFFFFFFFu)
        RaiseOutOfMemory(static_cast<size_t>(capacity));
    BufferRef block;
    CreateBufferBlock(static_cast<DWORD>(capacity), block);
    if (m_length)
        std::memcpy(block.Data(), m_data, m_length);
    m_data = block.Data();
    m_headRoom = 0;
    m_tailRoom = static_cast<DWORD>(capacity) - m_length;
    m_holder = BufferRef(nullptr, 0, block.Holder()); // the old block is released here
}

void CImplStreamBufSolid::Write(const void* data, DWORD length)
{
    if (length == 0)
        return;
    if (m_tailRoom < length)
        Grow(std::max<uint64_t>(2 * (uint64_t(m_tailRoom) + m_length), uint64_t(m_length) + length));
    std::memcpy(m_data + m_length, data, length);
    m_length += length;
    m_tailRoom -= length;
}

DWORD CImplStreamBufSolid::Read(void* buffer, DWORD length)
{
    DWORD n = std::min(length, m_length);
    if (n == 0)
        return 0;
    if (buffer)
        std::memcpy(buffer, m_data, n);
    m_data += n;
    m_headRoom += n;
    m_length -= n;
    return n;
}

void CImplStreamBufSolid::ReadAt(void* buffer, DWORD length, DWORD offset)
{
    if (uint64_t(offset) + length > m_length)
        RaiseError(E_INVALIDARG, &IStreamRandomAccess::kIID);
    if (length && buffer)
        std::memcpy(buffer, m_data + offset, length);
}

void CImplStreamBufSolid::SetBuffer(const BufferSpan& span)
{
    m_data = span.buffer.Data();
    m_length = span.buffer.Length();
    m_headRoom = span.headRoom;
    m_tailRoom = span.tailRoom;
    m_holder = BufferRef(nullptr, 0, span.buffer.Holder());
}

void CImplStreamBufSolid::GetBuffer(BufferSpan& out)
{
    out.buffer = BufferRef(m_data, m_length, m_holder.Holder());
    out.headRoom = m_headRoom;
    out.tailRoom = m_tailRoom;
}

void CImplStreamBufSolid::Clear()
{
    m_data = nullptr;
    m_length = 0;
    m_headRoom = 0;
    m_tailRoom = 0;
    m_holder.Clear();
}

void CreateStreamBufSolidObject(REFIID iid, void** out) { CreateObjectAs<CImplStreamBufSolid>(iid, out); }

} // namespace SYSUtils
