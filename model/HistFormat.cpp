#include "model/HistFormat.h"

#include "platform/win/LeBytes.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

namespace hist {

namespace {
// Text bytes are read in pieces of this size, so a damaged length costs at most one piece beyond
// the data that is really there.
constexpr DWORD kTextPiece = 64 * 1024;
} // namespace

void CHistReader::ReadBytes(void* buffer, DWORD count)
{
    if (count)
        SYSUtils::ReadExact(m_stream, buffer, count);
}

namespace {
// Reads up to 4 tag bytes, continuing a partial read until 4 bytes or the end; the count read.
DWORD ReadTagBytes(SYSUtils::IStreamSeq* stream, BYTE (&b)[4])
{
    DWORD got = 0;
    while (got < 4) {
        const DWORD n = stream->Read(b + got, 4 - got);
        if (!n)
            break;
        got += n;
    }
    return got;
}
} // namespace

bool CHistReader::NextTag(DWORD& tag)
{
    BYTE b[4];
    const DWORD got = ReadTagBytes(m_stream, b);
    if (got == 0)
        return false;
    if (got < 4)
        SYSUtils::RaiseError(E_FAIL, &SYSUtils::IStreamSeq::kIID, 1);
    tag = win::LoadLe32(b);
    return true;
}

bool CHistReader::NextTagOrEnd(DWORD& tag)
{
    BYTE b[4];
    if (ReadTagBytes(m_stream, b) < 4)
        return false;
    tag = win::LoadLe32(b);
    return true;
}

DWORD CHistReader::ReadU32()
{
    BYTE b[4];
    ReadBytes(b, 4);
    return win::LoadLe32(b);
}

ULONGLONG CHistReader::ReadU64()
{
    BYTE b[8];
    ReadBytes(b, 8);
    return win::LoadLe64(b);
}

std::string CHistReader::ReadTextBytes()
{
    DWORD left = ReadU32();
    std::string bytes;
    while (left) {
        const DWORD piece = std::min(left, kTextPiece);
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        ReadBytes(bytes.data() + at, piece);
        left -= piece;
    }
    return bytes;
}

std::u16string CHistReader::ReadString()
{
    const std::string bytes = ReadTextBytes();
    std::u16string text((bytes.size() + 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const BYTE lo = static_cast<BYTE>(bytes[2 * i]);
        const BYTE hi = 2 * i + 1 < bytes.size() ? static_cast<BYTE>(bytes[2 * i + 1]) : 0;
        text[i] = static_cast<char16_t>(lo | hi << 8);
    }
    return text;
}

std::u16string CHistReader::ReadStringUtf8()
{
    return win::Utf8ToUtf16(ReadTextBytes());
}

void CHistReader::SkipValue(DWORD tag)
{
    DWORD left = HistTagSize(tag);
    if (!left)
        left = ReadU32();
    BYTE scratch[4096];
    while (left) {
        const DWORD piece = std::min<DWORD>(left, sizeof scratch);
        ReadBytes(scratch, piece);
        left -= piece;
    }
}

void WriteHistoryTag(SYSUtils::IStreamSeq* stream, DWORD tag)
{
    BYTE b[4];
    win::StoreLe32(b, tag);
    stream->Write(b, 4);
}

void WriteHistoryU32(SYSUtils::IStreamSeq* stream, DWORD tag, DWORD value)
{
    BYTE b[8];
    win::StoreLe32(b, tag);
    win::StoreLe32(b + 4, value);
    stream->Write(b, 8);
}

void WriteHistoryU64(SYSUtils::IStreamSeq* stream, DWORD tag, ULONGLONG value)
{
    BYTE b[12];
    win::StoreLe32(b, tag);
    win::StoreLe64(b + 4, value);
    stream->Write(b, 12);
}

namespace {
void WriteText(SYSUtils::IStreamSeq* stream, DWORD tag, const std::string& bytes)
{
    BYTE b[8];
    win::StoreLe32(b, tag);
    win::StoreLe32(b + 4, static_cast<DWORD>(bytes.size()));
    stream->Write(b, 8);
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}
} // namespace

void WriteHistoryString(SYSUtils::IStreamSeq* stream, DWORD tag, std::u16string_view text)
{
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        win::StoreLe16(bytes.data() + 2 * i, static_cast<uint16_t>(text[i]));
    WriteText(stream, tag, bytes);
}

void WriteHistoryStringUtf8(SYSUtils::IStreamSeq* stream, DWORD tag, std::u16string_view text)
{
    WriteText(stream, tag, win::Utf16ToUtf8(text));
}

void WriteHistoryUtf8Bytes(SYSUtils::IStreamSeq* stream, DWORD tag, std::string_view bytes)
{
    WriteText(stream, tag, std::string(bytes));
}

void ReadHistoryEntries(SYSUtils::IStreamSeq* stream, DWORD openTag, IHistEntryReader& entries)
{
    CHistReader reader(stream);
    bool open = false;
    try {
        DWORD tag = 0;
        while (reader.NextTag(tag)) {
            if (tag == openTag) {
                if (open)
                    entries.DropEntry();
                open = true;
                entries.BeginEntry(reader);
            } else if (tag == kHistTagEnd) {
                if (open)
                    entries.EndEntry();
                open = false;
            } else if (!open || !entries.ReadField(tag, reader)) {
                reader.SkipValue(tag);
            }
        }
    } catch (...) {
        if (open)
            entries.DropEntry();
        throw;
    }
    if (open)
        entries.DropEntry();
}

} // namespace hist
