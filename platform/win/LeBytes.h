// Little-endian numbers in byte buffers: the one reader and writer of every binary format (key
// blobs, log records, bitmap headers, wire frames, stored records). Fields go one by one; no struct
// is copied as memory.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace win {

// The number at `p`; the caller has checked that its bytes are there.
inline uint16_t LoadLe16(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadLe32(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint64_t LoadLe64(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t(LoadLe32(b)) | uint64_t(LoadLe32(b + 4)) << 32;
}
inline void StoreLe16(void* p, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(void* p, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe64(void* p, uint64_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    StoreLe32(b, static_cast<uint32_t>(v));
    StoreLe32(b + 4, static_cast<uint32_t>(v >> 32));
}

// Reads fields in order from `size` bytes. A read that does not fit in what remains reads nothing,
// returns false and leaves the reader failed: every later read fails too, so a parser may check
// once at the end.
class LeReader {
public:
    LeReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    bool U8(uint8_t& v) { return Take(1, [&](const uint8_t* p) { v = p[0]; }); }
    bool U16(uint16_t& v) { return Take(2, [&](const uint8_t* p) { v = LoadLe16(p); }); }
    bool U32(uint32_t& v) { return Take(4, [&](const uint8_t* p) { v = LoadLe32(p); }); }
    bool U64(uint64_t& v) { return Take(8, [&](const uint8_t* p) { v = LoadLe64(p); }); }
    bool I32(int32_t& v)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool Bytes(void* out, size_t n)
    {
        return Take(n, [&](const uint8_t* p) {
            if (n)
                std::memcpy(out, p, n);
        });
    }
    bool Skip(size_t n) { return Take(n, [](const uint8_t*) {}); }

    bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    const uint8_t* Current() const { return m_data + m_pos; }

private:
    template <class F>
    bool Take(size_t n, F&& read)
    {
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        read(m_data + m_pos);
        m_pos += n;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Writes fields in order, into a caller's buffer of `capacity` bytes (a write that does not fit
// writes nothing, returns false and leaves the writer failed) or at the end of a growing vector.
class LeWriter {
public:
    LeWriter(void* buffer, size_t capacity) : m_buffer(static_cast<uint8_t*>(buffer)), m_capacity(buffer ? capacity : 0) {}
    explicit LeWriter(std::vector<uint8_t>& out) : m_vector(&out) {}

    bool U8(uint8_t v) { return Put(1, [&](uint8_t* p) { p[0] = v; }); }
    bool U16(uint16_t v) { return Put(2, [&](uint8_t* p) { StoreLe16(p, v); }); }
    bool U32(uint32_t v) { return Put(4, [&](uint8_t* p) { StoreLe32(p, v); }); }
    bool U64(uint64_t v) { return Put(8, [&](uint8_t* p) { StoreLe64(p, v); }); }
    bool I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    bool Bytes(const void* data, size_t n)
    {
        return Put(n, [&](uint8_t* p) {
            if (n)
                std::memcpy(p, data, n);
        });
    }

    bool Ok() const { return m_ok; }
    // Bytes written so far (by this writer, for a vector).
    size_t Size() const { return m_written; }

private:
    template <class F>
    bool Put(size_t n, F&& write)
    {
        if (!m_ok)
            return false;
        if (m_vector) {
            const size_t at = m_vector->size();
            m_vector->resize(at + n);
            write(m_vector->data() + at);
        } else {
            if (n > m_capacity - m_written) {
                m_ok = false;
                return false;
            }
            write(m_buffer + m_written);
        }
        m_written += n;
        return true;
    }

    uint8_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    std::vector<uint8_t>* m_vector = nullptr;
    size_t m_written = 0;
    bool m_ok = true;
};

} // namespace win
