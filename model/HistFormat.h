// The record format of the history files (".Hist"): a sequence of records, each a 32-bit
// little-endian tag followed by its value. The tag is (type << 16) | (size << 8) | id:
//   id   - the field number within the store kind;
//   size - the byte length of a fixed-size value (4, 8); 0 when the value carries its own length;
//   type - 0 a fixed-size little-endian number, 1 a UTF-8 text, 2 a UTF-16LE text; a text is a
//          32-bit little-endian byte length followed by that many bytes, no terminator.
// Tag 0 (no value) ends the current entry. The file has no header, count or trailer.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Streams.h"

#include <string>
#include <string_view>

namespace hist {

inline constexpr DWORD kHistTypeFixed = 0;
inline constexpr DWORD kHistTypeUtf8 = 1;
inline constexpr DWORD kHistTypeUtf16 = 2;
inline constexpr DWORD kHistTagEnd = 0;

constexpr DWORD MakeHistTag(DWORD type, DWORD size, DWORD id) { return (type << 16) | (size << 8) | id; }
constexpr DWORD HistTagType(DWORD tag) { return (tag >> 16) & 0xFF; }
constexpr DWORD HistTagSize(DWORD tag) { return (tag >> 8) & 0xFF; }
constexpr DWORD HistTagId(DWORD tag) { return tag & 0xFF; }

// Reads records from a deciphered history stream. Every read of a value raises the runtime's
// exception with E_FAIL when the stream ends inside it.
class CHistReader {
public:
    explicit CHistReader(SYSUtils::IStreamSeq* stream) : m_stream(stream) {}

    // The next tag; false when the stream ends exactly at a tag boundary (the normal end of a file).
    // A stream that ends inside the 4 tag bytes raises E_FAIL.
    bool NextTag(DWORD& tag);
    // The same for stores whose files may end inside a tag: a stream that ends before 4 tag bytes
    // were read is the normal end as well.
    bool NextTagOrEnd(DWORD& tag);

    DWORD ReadU32();
    ULONGLONG ReadU64();
    // A UTF-16LE text value; an odd byte length still loads (the last unit takes the odd byte).
    std::u16string ReadString();
    // A UTF-8 text value, returned as UTF-16.
    std::u16string ReadStringUtf8();
    // A UTF-8 text value as its bytes.
    std::string ReadStringUtf8Bytes() { return ReadTextBytes(); }
    // Reads and discards the value of `tag`: `size` bytes of a fixed value, else a 32-bit length
    // and that many bytes.
    void SkipValue(DWORD tag);

private:
    void ReadBytes(void* buffer, DWORD count);
    // The bytes of a text value, read in bounded pieces: the length read from the file never
    // decides an allocation larger than what the stream actually holds.
    std::string ReadTextBytes();

    SYSUtils::IStreamSeq* m_stream;
};

// Writing helpers: each writes one whole record (tag and value).
void WriteHistoryTag(SYSUtils::IStreamSeq* stream, DWORD tag);
void WriteHistoryU32(SYSUtils::IStreamSeq* stream, DWORD tag, DWORD value);
void WriteHistoryU64(SYSUtils::IStreamSeq* stream, DWORD tag, ULONGLONG value);
// A UTF-16LE text record (the written length is twice the character count).
void WriteHistoryString(SYSUtils::IStreamSeq* stream, DWORD tag, std::u16string_view text);
// A UTF-8 text record.
void WriteHistoryStringUtf8(SYSUtils::IStreamSeq* stream, DWORD tag, std::u16string_view text);
// A UTF-8 text record from bytes already in UTF-8.
void WriteHistoryUtf8Bytes(SYSUtils::IStreamSeq* stream, DWORD tag, std::string_view bytes);
// Ends the current entry (tag 0).
inline void WriteHistoryEnd(SYSUtils::IStreamSeq* stream) { WriteHistoryTag(stream, kHistTagEnd); }

} // namespace hist

namespace hist {

// What a tag-driven store does with the records of its file.
struct IHistEntryReader {
    // The opening record of an entry arrived: start a new entry (an unfinished one was dropped
    // before) and read the record's value.
    virtual void BeginEntry(CHistReader& reader) = 0;
    // A field record of the open entry: read its value in full and return true, or return false
    // without reading for a tag the store does not know (the value is then skipped).
    virtual bool ReadField(DWORD tag, CHistReader& reader) = 0;
    // Tag 0 closed the open entry: add it to the store.
    virtual void EndEntry() = 0;
    // The open entry is abandoned (another opening record, or the file ends before its tag 0).
    virtual void DropEntry() = 0;

protected:
    ~IHistEntryReader() = default;
};

// Reads a whole stream of entries that each begin with `openTag` and end with tag 0. Fields outside
// an entry are read away; a stream that ends inside a value raises E_FAIL (the open entry is
// dropped first).
void ReadHistoryEntries(SYSUtils::IStreamSeq* stream, DWORD openTag, IHistEntryReader& entries);

} // namespace hist
