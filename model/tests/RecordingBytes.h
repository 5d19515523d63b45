// Recording files made byte by byte for the tests: FLV headers, tags and script values, and the start
// of a live call record.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace recording_bytes {

inline std::string Be(uint64_t v, int bytes)
{
    std::string s;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(v >> shift));
    return s;
}
inline std::string Num(double d) { return Be(std::bit_cast<uint64_t>(d), 8); }
inline std::string Str(const std::string& t) { return Be(t.size(), 2) + t; }
inline const std::string kEnd("\0\0\x09", 3);

inline std::string Tag(uint8_t type, const std::string& data, uint32_t time = 0)
{
    return std::string(1, static_cast<char>(type)) + Be(data.size(), 3) + Be(time & 0xFFFFFF, 3) +
           std::string(1, static_cast<char>(time >> 24)) + Be(0, 3) + data + Be(data.size() + 11, 4);
}
// The file header and the first previous-tag size.
inline std::string Header(uint8_t flags = 5, uint32_t size = 9)
{
    return std::string("FLV\x01", 4) + static_cast<char>(flags) + Be(size, 4);
}
inline std::string MetaBody(double seconds)
{
    return "\x02" + Str("onMetaData") + "\x08" + Be(2, 4) + Str("duration") + '\0' + Num(seconds) + Str("width") +
           '\0' + Num(352) + kEnd;
}
// A script tag body with one ECMA array of strings.
inline std::string StringsBody(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> values)
{
    std::string s = "\x02" + Str(name) + "\x08" + Be(values.size(), 4);
    for (const auto& [k, v] : values)
        s += Str(k) + "\x02" + Str(v);
    return s + kEnd;
}

// A live record's header (GUID, version 0x00060001) and its start record.
inline std::string RecordHead()
{
    return std::string("\xE5\x27\xC8\xB4\xF9\x87\x9F\x46\x9B\x22\x2D\x61\x0B\x6B\x79\x3C\x01\x00\x06\x00", 20) +
           std::string("\x01\x00\x00\x00\x87", 5);
}

} // namespace recording_bytes
