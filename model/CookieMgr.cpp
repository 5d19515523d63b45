#include "model/CookieMgr.h"

#include "platform/threads/File.h"
#include "platform/threads/Handle.h"
#include "platform/win/Text.h"

#include <vector>

// A shared-object file: 2 bytes of magic, the size of what follows the first 6 bytes (32-bit
// big-endian), "TCSO" and 6 bytes of format marks; the object name (16-bit big-endian length and the
// name); 4 bytes of encoding version; then the values, each a name (16-bit big-endian length and the
// name), a type byte, the value and a closing zero byte.
namespace {

constexpr size_t kSizeFieldOffset = 2;
constexpr size_t kHeaderBytes = 6;
constexpr size_t kNameLengthOffset = 16;
constexpr size_t kVersionBytes = 4;

enum : BYTE {
    kAmfNumber = 0x00,
    kAmfBoolean = 0x01,
    kAmfString = 0x02,
    kAmfNull = 0x05,
    kAmfUndefined = 0x06,
};

// Reads over a byte range; every read is checked against its end.
class ByteCursor {
public:
    ByteCursor(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool Skip(size_t n)
    {
        if (n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    bool Byte(BYTE& out)
    {
        if (m_pos >= m_size)
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool Word(size_t& out)
    {
        if (m_size - m_pos < 2)
            return false;
        out = static_cast<size_t>(m_data[m_pos]) << 8 | m_data[m_pos + 1];
        m_pos += 2;
        return true;
    }
    bool Bytes(size_t n, const BYTE*& out)
    {
        out = m_data + m_pos;
        return Skip(n);
    }
    bool AtEnd() const { return m_pos >= m_size; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

bool IsPrintable(const BYTE* text, size_t length)
{
    if (length == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] == 0x7F)
            return false;
    return true;
}

} // namespace

std::u16string CCookieMgr::ReadSharedObjectBytes(const BYTE* data, size_t size, ULONGLONG fileSize)
{
    if (!data || size < kNameLengthOffset + 2)
        return {};
    const ULONGLONG declared = static_cast<ULONGLONG>(data[kSizeFieldOffset]) << 24 |
                               static_cast<ULONGLONG>(data[kSizeFieldOffset + 1]) << 16 |
                               static_cast<ULONGLONG>(data[kSizeFieldOffset + 2]) << 8 | data[kSizeFieldOffset + 3];
    if (declared + kHeaderBytes != fileSize)
        return {};
    ByteCursor in(data, size);
    size_t nameLength = 0;
    if (!in.Skip(kNameLengthOffset) || !in.Word(nameLength) || !in.Skip(nameLength) || !in.Skip(kVersionBytes))
        return {};
    while (!in.AtEnd()) {
        size_t keyLength = 0;
        BYTE type = 0;
        if (!in.Word(keyLength) || !in.Skip(keyLength) || !in.Byte(type))
            return {};
        switch (type) {
        case kAmfString: {
            size_t length = 0;
            const BYTE* text = nullptr;
            if (!in.Word(length) || !in.Bytes(length, text))
                return {};
            if (IsPrintable(text, length))
                return win::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text), length));
            break;
        }
        case kAmfNumber:
            if (!in.Skip(8))
                return {};
            break;
        case kAmfBoolean:
            if (!in.Skip(1))
                return {};
            break;
        case kAmfNull:
        case kAmfUndefined:
            break;
        default:
            return {}; // a value whose length is not known ends the search
        }
        BYTE end = 0;
        if (!in.Byte(end))
            return {};
    }
    return {};
}

std::u16string CCookieMgr::ReadSharedObject(const std::u16string& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::vector<BYTE> buffer(kMaxSharedObjectBytes);
    LONGLONG fileSize = 0;
    DWORD read = 0;
    const bool ok = GetFileSizeEx(file, &fileSize) && ReadFile(file, buffer.data(), kMaxSharedObjectBytes, &read, nullptr);
    CloseHandle(file);
    if (!ok || fileSize < 0)
        return {};
    return ReadSharedObjectBytes(buffer.data(), read, static_cast<ULONGLONG>(fileSize));
}
