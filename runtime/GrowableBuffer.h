// A growable byte buffer {data, length, capacity}: grows when an append does not fit, and drops bytes
// from its front by moving the rest down (a receive buffer that is parsed from its start). Growth is
// at least by half the capacity, so a stream of small appends copies each byte a bounded number of
// times instead of once per append.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstring>
#include <memory>

class GrowableBuffer {
public:
    GrowableBuffer() = default;
    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;

    // Appends `length` bytes; when they do not fit, the block is replaced by a larger one holding the
    // old content. False (nothing changed) when that block cannot be had.
    bool Append(const BYTE* bytes, size_t length)
    {
        if (!length)
            return true;
        if (!bytes || length > SIZE_MAX - m_length)
            return false;
        if (m_capacity < m_length + length) {
            const size_t needed = m_length + length;
            size_t size = m_capacity + m_capacity / 2;
            if (size < needed || size < m_capacity)
                size = needed;
            std::unique_ptr<BYTE[]> grown(new (std::nothrow) BYTE[size]);
            if (!grown)
                return false;
            if (m_length)
                std::memcpy(grown.get(), m_data.get(), m_length);
            m_data = std::move(grown);
            m_capacity = size;
        }
        std::memcpy(m_data.get() + m_length, bytes, length);
        m_length += length;
        return true;
    }
    // Removes `count` bytes from the front (all of them when `count` passes the length).
    void Consume(size_t count)
    {
        if (count >= m_length) {
            m_length = 0;
            return;
        }
        std::memmove(m_data.get(), m_data.get() + count, m_length - count);
        m_length -= count;
    }
    void Clear() { m_length = 0; }
    // Gives the block back.
    void Release()
    {
        m_data.reset();
        m_length = m_capacity = 0;
    }

    const BYTE* Data() const { return m_data.get(); }
    BYTE* Data() { return m_data.get(); }
    size_t Length() const { return m_length; }
    size_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_length == 0; }

private:
    std::unique_ptr<BYTE[]> m_data;
    size_t m_length = 0;
    size_t m_capacity = 0;
};
