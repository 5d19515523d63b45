#include "model/FlvReader.h"

#include "platform/threads/File.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace FlvCtx {

namespace {

void PutBe(std::string& out, uint32_t v, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

[[noreturn]] void FailWrite() { SYSUtils::RaiseError(E_FAIL, nullptr); }

} // namespace

void TagWriter::WriteTagHeader(BYTE type, DWORD timestamp, DWORD dataSize)
{
    m_out.push_back(static_cast<char>(type));
    PutBe(m_out, dataSize & 0xFFFFFF, 3);
    PutBe(m_out, timestamp & 0xFFFFFF, 3);
    m_out.push_back(static_cast<char>(timestamp >> 24));
    PutBe(m_out, 0, 3);
    m_nLastTagSize = dataSize + 11;
}

void TagWriter::WriteScriptTag(const Script_Entry& top)
{
    std::string body;
    ScriptWriter(body).WriteObjectBody(top);
    if (body.size() > 0xFFFFFF)
        FailWrite(); // more than a tag can frame
    WriteTagHeader(Tag_Script, 0, static_cast<DWORD>(body.size()));
    m_out += body;
    WritePreviousTagSize();
}

void TagWriter::WritePreviousTagSize() { PutBe(m_out, m_nLastTagSize, 4); }

void WriteScriptTagAt(const std::u16string& path, ULONGLONG position, const Script_Entry& top)
{
    namespace fs = std::filesystem;
    std::string tag;
    TagWriter(tag).WriteScriptTag(top);
    const fs::path file(win::ToNativePath(path));
    fs::path copy = file;
    copy += ".tmp";
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || position > size)
        FailWrite();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    bool ok = !ec;
    if (ok) {
        fs::resize_file(copy, position, ec);
        ok = !ec;
    }
    if (ok) {
        std::ofstream out(copy, std::ios::binary | std::ios::app);
        out.write(tag.data(), static_cast<std::streamsize>(tag.size()));
        out.close();
        ok = !out.fail();
    }
    if (ok) {
        fs::rename(copy, file, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(copy, ec);
        FailWrite();
    }
}

} // namespace FlvCtx

namespace {

// A metadata number truncated toward zero; 0 for what no 32-bit field can hold.
DWORD ToField(const FlvCtx::Script_EntryList& list, const char* key, double scale = 1)
{
    const FlvCtx::Script_Entry* e = list.Find(key);
    if (!e || !e->value || e->value->GetType() != FlvCtx::Type_Double)
        return 0;
    const double v = std::trunc(static_cast<const FlvCtx::Script_Double*>(e->value.get())->m_value * scale);
    return v >= 0 && v <= 4294967295.0 ? static_cast<DWORD>(v) : 0;
}

uint32_t Be(const BYTE* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

void CFlvReader::ReadExact(void* buffer, DWORD count)
{
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr))
        SYSUtils::RaiseLastError();
    if (read != count)
        SYSUtils::RaiseError(E_FAIL, nullptr);
}

ULONGLONG CFlvReader::SetFilePos(LONGLONG offset, DWORD method)
{
    LONGLONG now = 0;
    if (!SetFilePointerEx(m_hFile, offset, &now, method)) {
        const DWORD error = GetLastError();
        SYSUtils::RaiseHResult(error ? static_cast<HRESULT>(error) : E_FAIL);
    }
    return static_cast<ULONGLONG>(now);
}

void CFlvReader::ReadHeader()
{
    BYTE head[9];
    ReadExact(head, sizeof head);
    if (head[0] != 'F' || head[1] != 'L' || head[2] != 'V' || head[3] != 1 || (head[4] & ~0x05))
        SYSUtils::RaiseError(E_FAIL, nullptr);
    m_bHasAudio = (head[4] & 0x04) != 0;
    m_bHasVideo = (head[4] & 0x01) != 0;
    const uint32_t headerSize = Be(head + 5, 4);
    if (headerSize < 9)
        SYSUtils::RaiseError(E_FAIL, nullptr);
    if (headerSize > 9)
        SetFilePos(headerSize - 9, FILE_CURRENT);
    BYTE firstPrevious[4];
    ReadExact(firstPrevious, sizeof firstPrevious);
}

FlvCtx::Script_EcmArr* CFlvReader::Open(HANDLE file, FlvCtx::Script_EntryList& list)
{
    m_hFile = file;
    m_nWidth = m_nHeight = m_nDuration = m_nAudioSampleRate = m_nFrameRate = m_nVideoDataRate = m_nAudioDataRate = 0;
    m_sSubject.clear();
    ReadHeader();
    const ULONGLONG first = m_nFirstTag = SetFilePos(0, FILE_CURRENT);
    DWORD time = 0;
    if (!ReadTag(time, list) || list.GetCount() == 0) {
        SetFilePos(static_cast<LONGLONG>(first), FILE_BEGIN); // the next read gives that tag again
        return nullptr;
    }
    const FlvCtx::Script_Entry* meta = list.Find("onMetaData");
    if (!meta || !meta->value || meta->value->GetType() != FlvCtx::Type_EcmArr)
        return nullptr;
    auto* arr = static_cast<FlvCtx::Script_EcmArr*>(meta->value.get());
    const FlvCtx::Script_EntryList& values = arr->m_List;
    m_nDuration = ToField(values, "duration", 1000);
    m_nWidth = ToField(values, "width");
    m_nHeight = ToField(values, "height");
    m_nAudioSampleRate = ToField(values, "audiosamplerate");
    m_nFrameRate = ToField(values, "framerate");
    m_nVideoDataRate = ToField(values, "videodatarate");
    m_nAudioDataRate = ToField(values, "audiodatarate");
    if (const FlvCtx::Script_Entry* subject = values.Find("subject"); subject && subject->AsText())
        m_sSubject = win::Utf8ToUtf16(*subject->AsText());
    return arr;
}

bool CFlvReader::ReadTag(DWORD& time, FlvCtx::Script_EntryList& list, BYTE* typeOut)
{
    list.Clear();
    BYTE type = 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile, &type, 1, &got, nullptr))
        SYSUtils::RaiseLastError();
    if (got == 0)
        return false;
    if (typeOut)
        *typeOut = type;
    BYTE head[10];
    ReadExact(head, sizeof head);
    const DWORD size = Be(head, 3);
    time = static_cast<DWORD>(head[6]) << 24 | Be(head + 3, 3);
    switch (type) {
    case FlvCtx::Tag_Audio:
    case FlvCtx::Tag_Video:
        SetFilePos(size, FILE_CURRENT);
        break;
    case FlvCtx::Tag_Script: {
        std::vector<BYTE> data(size);
        ReadExact(data.data(), size);
        FlvCtx::ScriptReader(data.data(), data.size()).ReadObjectBody(list);
        break;
    }
    default: return false;
    }
    BYTE previous[4];
    ReadExact(previous, sizeof previous);
    return true;
}

bool CFlvReader::ReadLastTag(FlvCtx::Script_EntryList& list, ULONGLONG& position, BYTE* typeOut)
{
    list.Clear();
    const ULONGLONG size = SetFilePos(0, FILE_END);
    if (size < m_nFirstTag + 4 + 11)
        return false;
    BYTE last[4];
    SetFilePos(-4, FILE_END);
    ReadExact(last, sizeof last);
    const ULONGLONG tagSize = Be(last, 4);
    if (tagSize < 11 || tagSize > size - 4 - m_nFirstTag)
        return false;
    position = size - 4 - tagSize;
    SetFilePos(static_cast<LONGLONG>(position), FILE_BEGIN);
    DWORD time = 0;
    return ReadTag(time, list, typeOut);
}
