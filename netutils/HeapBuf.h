// Raw blocks from the process heap, and a growable byte buffer made of them, for code that manages
// plain buffers itself and must survive an allocation failure without an exception.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string_view>

// Blocks of this size or more are refused: a 32-bit process could never hold them, and refusing them
// up front keeps a corrupt length from asking the allocator for absurd amounts.
inline constexpr size_t kHeapBufMaxSize = 0x80000000u;

// Allocates `size` uninitialised bytes into `holder` and returns true; on failure the holder is null
// and it returns false. Never raises. The holder's owner frees the block with HeapBufFree.
bool HeapBufAlloc(void*& holder, size_t size);
template <class T>
bool HeapBufAlloc(T*& holder, size_t size)
{
    void* block = nullptr;
    const bool ok = HeapBufAlloc(block, size);
    holder = static_cast<T*>(block);
    return ok;
}
// Frees a block of HeapBufAlloc; null is ignored.
void HeapBufFree(void* block);

namespace NETUtils {

// A byte block {pointer, length} on the process heap. Growing allocates a block of the summed length,
// copies both parts and frees the old block; when an allocation fails the operation reports false and
// the buffer is left empty. Copying allocates and copies (an allocation failure gives an empty copy).
class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    ~CByteBuffer();

    // Replaces the contents with a copy of `length` bytes at `data`.
    bool Assign(const void* data, size_t length);
    bool Assign(std::string_view text) { return Assign(text.data(), text.size()); }
    bool Append(const void* data, size_t length);
    bool Append(std::string_view text) { return Append(text.data(), text.size()); }
    bool Append(const CByteBuffer& other) { return Append(other.m_data, other.m_length); }
    // Frees the block.
    void Clear();

    const BYTE* Data() const { return m_data; }
    size_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    std::string_view View() const
    {
        return m_data ? std::string_view(reinterpret_cast<const char*>(m_data), m_length) : std::string_view();
    }

private:
    BYTE* m_data = nullptr;
    size_t m_length = 0;
};

} // namespace NETUtils
