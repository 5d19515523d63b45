#include "model/FlvReader.h"

#include "platform/threads/File.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

constexpr size_t kReadBuffer = 64 * 1024;
constexpr DWORD kPcmBlockBytes = IFlvMediaSink::kPcmBlockSamples * 2;

[[noreturn]] void Fail(HRESULT hr = E_FAIL) { SYSUtils::RaiseError(hr, nullptr); }

// Takes what a tag gives and keeps nothing: the reading Seek does on its own.
class CDropSink : public IFlvMediaSink {
public:
    void OnNewTag() override {}
    void OnMp3(const BYTE*, DWORD) override {}
    void OnPcmBlock(const int16_t*) override {}
    void OnVideoFrame(const BYTE*, DWORD, bool, DWORD, BYTE) override {}
};

} // namespace

CFlvReader::CFlvReader() = default;

CFlvReader::~CFlvReader() { Close(); }

void CFlvReader::Close()
{
    m_hFile = nullptr;
    m_nBufPos = m_nBufEnd = 0;
    m_nBufAt = m_nFileSize = 0;
    m_buf = {};
    m_data = {};
    m_frame = {};
    m_pPcm.reset();
    m_nPcmFill = 0;
    m_avc = {};
    m_nVideoCodec = 0;
    m_bLastKey = false;
    m_index = AvlTree<DWORD>();
    m_nodes.clear();
}

void CFlvReader::CheckUsable() const
{
    if (m_bBroken || !m_hFile)
        Fail();
}

DWORD CFlvReader::ReadSome(void* buffer, DWORD count)
{
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    while (done < count) {
        if (m_nBufPos == m_nBufEnd) {
            m_nBufAt += m_nBufEnd;
            m_nBufPos = m_nBufEnd = 0;
            DWORD got = 0;
            if (count - done >= kReadBuffer) { // a large piece goes straight to its place
                if (!ReadFile(m_hFile, out + done, count - done, &got, nullptr))
                    SYSUtils::RaiseLastError();
                m_nBufAt += got;
                done += got;
                if (got == 0)
                    break;
                continue;
            }
            if (!ReadFile(m_hFile, m_buf.data(), static_cast<DWORD>(m_buf.size()), &got, nullptr))
                SYSUtils::RaiseLastError();
            m_nBufEnd = got;
            if (got == 0)
                break;
        }
        const size_t n = std::min<size_t>(count - done, m_nBufEnd - m_nBufPos);
        std::memcpy(out + done, m_buf.data() + m_nBufPos, n);
        m_nBufPos += n;
        done += static_cast<DWORD>(n);
    }
    return done;
}

void CFlvReader::ReadExact(void* buffer, DWORD count)
{
    if (ReadSome(buffer, count) != count)
        Fail();
}

ULONGLONG CFlvReader::SetFilePos(LONGLONG offset, DWORD method)
{
    if (method == FILE_CURRENT) { // from where the reader is, not where its buffer has read to
        offset += static_cast<LONGLONG>(Position());
        method = FILE_BEGIN;
    }
    LONGLONG now = 0;
    if (!SetFilePointerEx(m_hFile, offset, &now, method)) {
        const DWORD error = GetLastError();
        SYSUtils::RaiseHResult(error ? static_cast<HRESULT>(error) : E_FAIL);
    }
    m_nBufAt = static_cast<ULONGLONG>(now);
    m_nBufPos = m_nBufEnd = 0;
    return m_nBufAt;
}

void CFlvReader::ReadHeader()
{
    BYTE head[9];
    ReadExact(head, sizeof head);
    if (head[0] != 'F' || head[1] != 'L' || head[2] != 'V' || head[3] != 1 || (head[4] & ~0x05))
        Fail();
    m_bHasAudio = (head[4] & 0x04) != 0;
    m_bHasVideo = (head[4] & 0x01) != 0;
    const uint32_t headerSize = Be(head + 5, 4);
    if (headerSize < 9)
        Fail();
    if (headerSize > 9)
        SetFilePos(headerSize - 9, FILE_CURRENT);
    BYTE firstPrevious[4];
    ReadExact(firstPrevious, sizeof firstPrevious);
}

void CFlvReader::GetSubject(const FlvCtx::Script_EntryList& values)
{
    m_sSubject.clear();
    if (const FlvCtx::Script_Entry* subject = values.Find("subject"); subject && subject->AsText())
        m_sSubject = win::Utf8ToUtf16(*subject->AsText());
}

void CFlvReader::AddIndex(DWORD time, ULONGLONG offset)
{
    if (m_index.Find(time))
        return;
    auto node = std::make_unique<IndexNode>();
    node->key = time;
    node->offset = offset;
    m_index.Insert(node.get());
    m_nodes.push_back(std::move(node));
}

FlvCtx::Script_EcmArr* CFlvReader::Open(HANDLE file, FlvCtx::Script_EntryList& list)
{
    Close();
    m_hFile = file;
    m_bBroken = false;
    m_nWidth = m_nHeight = m_nDuration = m_nAudioSampleRate = m_nFrameRate = m_nVideoDataRate = m_nAudioDataRate = 0;
    m_sSubject.clear();
    m_buf.resize(kReadBuffer);
    try {
        LONGLONG at = 0, size = 0;
        if (!SetFilePointerEx(file, 0, &at, FILE_CURRENT) || !GetFileSizeEx(file, &size))
            SYSUtils::RaiseLastError();
        m_nBufAt = static_cast<ULONGLONG>(at);
        m_nFileSize = static_cast<ULONGLONG>(size);
        ReadHeader();
        const ULONGLONG first = m_nFirstTag = Position();
        AddIndex(0, first);
        // Media of a first tag are not taken here: the next read gives that tag again, whole.
        DWORD time = 0;
        if (!ReadTag(time, list) || list.GetCount() == 0) {
            SetFilePos(static_cast<LONGLONG>(first), FILE_BEGIN);
            m_nVideoCodec = 0;
            return nullptr;
        }
    } catch (...) {
        m_bBroken = true;
        throw;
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
    GetSubject(values);
    return arr;
}

void CFlvReader::OpenMedia(HANDLE file)
{
    FlvCtx::Script_EntryList scratch;
    Open(file, scratch);
}

bool CFlvReader::ReadTag(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut)
{
    CheckUsable();
    try {
        return ReadTagBody(time, list, sink, typeOut);
    } catch (...) {
        m_bBroken = true;
        throw;
    }
}

bool CFlvReader::ReadTagBody(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut)
{
    if (sink)
        sink->OnNewTag();
    list.Clear();
    m_bLastKey = false;
    BYTE type = 0;
    if (ReadSome(&type, 1) == 0)
        return false;
    if (typeOut)
        *typeOut = type;
    BYTE head[10];
    ReadExact(head, sizeof head);
    const DWORD size = Be(head, 3);
    time = static_cast<DWORD>(head[6]) << 24 | Be(head + 3, 3);
    if (type != FlvCtx::Tag_Audio && type != FlvCtx::Tag_Video && type != FlvCtx::Tag_Script)
        return false;
    // The tag's data must be in the file before room is made for it (the file may have grown since).
    if (size > m_nFileSize - std::min(m_nFileSize, Position())) {
        LONGLONG now = 0;
        if (GetFileSizeEx(m_hFile, &now))
            m_nFileSize = static_cast<ULONGLONG>(now);
        if (size > m_nFileSize - std::min(m_nFileSize, Position()))
            Fail();
    }
    m_data.resize(size);
    ReadExact(m_data.data(), size);
    switch (type) {
    case FlvCtx::Tag_Audio:
        if (sink)
            ReadAudio(*sink);
        break;
    case FlvCtx::Tag_Video:
        if (size && !m_nVideoCodec)
            m_nVideoCodec = m_data[0] & 0x0F;
        if (sink)
            ReadVideo(*sink, time);
        else // stepped over: only what the index needs
            m_bLastKey = size && m_data[0] >> 4 == 1 &&
                         ((m_data[0] & 0x0F) != FlvCtx::Codec_H264 || (size > 1 && m_data[1] == 1));
        break;
    default: FlvCtx::ScriptReader(m_data.data(), m_data.size()).ReadObjectBody(list); break;
    }
    BYTE previous[4];
    ReadExact(previous, sizeof previous);
    return true;
}

void CFlvReader::ReadAudio(IFlvMediaSink& sink)
{
    if (m_data.empty())
        Fail();
    const BYTE flags = m_data[0];
    const int format = flags >> 4;
    if ((format != 0 && format != 2) || ((flags >> 2) & 3) != 2 || !(flags & 2) || (flags & 1))
        Fail(E_NOTIMPL);
    const BYTE* p = m_data.data() + 1;
    DWORD left = static_cast<DWORD>(m_data.size() - 1);
    if (format == 2) {
        if (m_pPcm) // the file's sound was linear PCM so far
            Fail(E_NOTIMPL);
        sink.OnMp3(p, left);
        return;
    }
    if (!m_pPcm)
        m_pPcm = std::make_unique<BYTE[]>(kPcmBlockBytes);
    while (left) {
        const DWORD n = std::min(left, kPcmBlockBytes - m_nPcmFill);
        std::memcpy(m_pPcm.get() + m_nPcmFill, p, n);
        m_nPcmFill += n;
        p += n;
        left -= n;
        if (m_nPcmFill == kPcmBlockBytes) {
            int16_t samples[IFlvMediaSink::kPcmBlockSamples];
            for (DWORD i = 0; i < IFlvMediaSink::kPcmBlockSamples; ++i)
                samples[i] = static_cast<int16_t>(m_pPcm[2 * i] | m_pPcm[2 * i + 1] << 8);
            sink.OnPcmBlock(samples);
            m_nPcmFill = 0;
        }
    }
}

void CFlvReader::ReadVideo(IFlvMediaSink& sink, DWORD time)
{
    if (m_data.empty())
        Fail();
    const BYTE* p = m_data.data();
    const size_t size = m_data.size();
    const int frameType = p[0] >> 4;
    const BYTE codec = p[0] & 0x0F;
    if (frameType < 1 || frameType > 3)
        Fail();
    const bool key = frameType == 1;
    auto give = [&](const BYTE* frame, size_t n) {
        m_bLastKey = key;
        sink.OnVideoFrame(frame, static_cast<DWORD>(n), key, time, codec);
    };
    switch (codec) {
    case FlvCtx::Codec_VP6:
        if (size < 2)
            Fail();
        give(p + 2, size - 2); // after the adjustment byte
        break;
    case FlvCtx::Codec_Sorenson: give(p + 1, size - 1); break;
    case FlvCtx::Codec_H264: {
        if (size < 5) // packet type and composition time
            Fail();
        switch (p[1]) {
        case 0:
            if (!FlvCtx::ParseAvcConfig(p + 5, size - 5, m_avc))
                Fail();
            break;
        case 1:
            m_frame.clear();
            if (!FlvCtx::AppendAnnexB(p + 5, size - 5, m_avc.nalLength, key ? &m_avc : nullptr, m_frame))
                Fail();
            if (!m_frame.empty())
                give(m_frame.data(), m_frame.size());
            break;
        case 2: break; // end of sequence
        default: Fail();
        }
        break;
    }
    default: Fail();
    }
}

bool CFlvReader::ReadIndexedTag(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut)
{
    CheckUsable();
    const ULONGLONG at = Position();
    if (!ReadTag(time, list, sink, typeOut))
        return false;
    if (!m_bHasVideo || m_bLastKey)
        AddIndex(time, at);
    return true;
}

bool CFlvReader::ReadMediaTag(DWORD& time, IFlvMediaSink* sink)
{
    FlvCtx::Script_EntryList scratch;
    return ReadIndexedTag(time, scratch, sink);
}

void CFlvReader::Seek(DWORD time)
{
    CheckUsable();
    try {
        CDropSink drop;
        FlvCtx::Script_EntryList scratch;
        for (bool finalPass = false;;) {
            // Tags may come out of time order (a script tag stamped later than the media after it): the
            // furthest position among all the nodes at or before `time`. A node past `time` says the
            // index reaches it.
            bool found = false;
            ULONGLONG offset = 0;
            bool later = false;
            for (AvlTree<DWORD>::Node* n = m_index.First(); n; n = AvlTree<DWORD>::Next(n)) {
                if (n->key > time) {
                    later = true;
                    break;
                }
                found = true;
                offset = std::max(offset, static_cast<IndexNode*>(n)->offset);
            }
            if (!found)
                Fail();
            SetFilePos(static_cast<LONGLONG>(offset), FILE_BEGIN);
            if (later || finalPass)
                break;
            // The index ends before `time`: read on to the first key frame after it.
            DWORD t = 0;
            bool more = false;
            while ((more = ReadIndexedTag(t, scratch, &drop)) && !(m_bLastKey && t > time)) {
            }
            finalPass = !more;
        }
    } catch (...) {
        m_bBroken = true;
        throw;
    }
    m_nPcmFill = 0; // samples from before the new position never join those after it
    m_bLastKey = false;
}

bool CFlvReader::ReadLastTag(FlvCtx::Script_EntryList& list, ULONGLONG& position, BYTE* typeOut)
{
    list.Clear();
    CheckUsable();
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
