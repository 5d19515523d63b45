#include "netutils/HeapBuf.h"

#include <cstdlib>
#include <cstring>
#include <utility>

bool HeapBufAlloc(void*& holder, size_t size)
{
    holder = nullptr;
    if (size >= kHeapBufMaxSize)
        return false;
    holder = std::malloc(size ? size : 1);
    return holder != nullptr;
}

void HeapBufFree(void* block) { std::free(block); }

namespace NETUtils {

CByteBuffer::CByteBuffer(const CByteBuffer& other) { Assign(other.m_data, other.m_length); }

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0))
{
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other)
{
    if (this != &other)
        Assign(other.m_data, other.m_length);
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this != &other) {
        Clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

CByteBuffer::~CByteBuffer() { Clear(); }

void CByteBuffer::Clear()
{
    HeapBufFree(m_data);
    m_data = nullptr;
    m_length = 0;
}

bool CByteBuffer::Assign(const void* data, size_t length)
{
    BYTE* block = nullptr;
    if (!HeapBufAlloc(block, length)) {
        Clear();
        return false;
    }
    if (length)
        std::memcpy(block, data, length); // `data` may lie in the old block: it is freed only after
    HeapBufFree(m_data);
    m_data = block;
    m_length = length;
    return true;
}

bool CByteBuffer::Append(const void* data, size_t length)
{
    BYTE* block = nullptr;
    if (length > kHeapBufMaxSize || !HeapBufAlloc(block, m_length + length)) {
        Clear();
        return false;
    }
    if (m_length)
        std::memcpy(block, m_data, m_length);
    if (length)
        std::memcpy(block + m_length, data, length);
    HeapBufFree(m_data);
    m_data = block;
    m_length += length;
    return true;
}

} // namespace NETUtils
