#include "recording/AviWriter.h"

#include "platform/threads/File.h"
#include "platform/win/LeBytes.h"
#include "platform/win/ShellFolders.h"
#include "recording/FlvWriter.h"
#include "recording/SaveAs.h"
#include "recording/XvidRecode.h"
#include "runtime/Mutators.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

using namespace SYSUtils;

namespace {

constexpr DWORD kCopyPiece = 4096;
constexpr DWORD kMaxPath = 260; // the room the temporary-name calls fill
constexpr DWORD kWriteBuffer = 65536;
// What the headers and the index's chunk header may add to a size after the media file's.
constexpr uint64_t kHeaderRoom = 0x10000;

void PutLe32(IStreamSeq* stream, DWORD v)
{
    BYTE b[4];
    win::StoreLe32(b, v);
    stream->Write(b, 4);
}

void WriteBytes(IStreamSeq* stream, const std::vector<BYTE>& bytes)
{
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The size counter with no stream behind it that sizes are counted through, or null.
IStreamSizeCounter* BareCounter(IStreamSeq* stream)
{
    void* p = nullptr;
    if (FAILED(stream->QueryInterface(IStreamSizeCounter::kIID, &p)) || !p)
        return nullptr;
    auto* counter = static_cast<IStreamSizeCounter*>(p);
    const bool bare = counter->GetInner() == nullptr;
    counter->Release();
    return bare ? counter : nullptr; // the caller holds the stream
}

DWORD Clamp32(uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }

HANDLE FileHandle(WEBUtils::IStreamFileAutoDelete* file)
{
    const HANDLE h = file ? file->GetHandle() : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        RaiseHResult(E_UNEXPECTED);
    return h;
}

} // namespace

// ---- chunks -------------------------------------------------------------------------------------

RiffChunk::~RiffChunk()
{
    // The list's chunks go one after the other, not as a chain of nested destructors.
    std::unique_ptr<RiffChunk> next = std::move(m_pNext);
    while (next)
        next = std::move(next->m_pNext);
}

DWORD RiffChunk::GetSize()
{
    if (m_nSize == kUnknownSize) {
        ComPtr<IStreamSizeCounter> counter;
        NewStreamSizeCounter(&counter);
        WriteBody(counter.Get());
        m_nSize = counter->GetCount();
    }
    return m_nSize;
}

void RiffChunk::Write(RiffChunk& chunk, IStreamSeq* stream)
{
    const DWORD size = chunk.GetSize();
    PutLe32(stream, chunk.GetId());
    PutLe32(stream, size);
    chunk.WriteBody(stream);
    if (size & 1) {
        const BYTE pad = 0;
        stream->Write(&pad, 1);
    }
}

Riff_List::~Riff_List() = default;

RiffChunk* Riff_List::Add(std::unique_ptr<RiffChunk> chunk)
{
    RiffChunk* added = chunk.get();
    if (m_pLast)
        m_pLast->m_pNext = std::move(chunk);
    else
        m_pFirst = std::move(chunk);
    m_pLast = added;
    m_nSize = kUnknownSize;
    return added;
}

void Riff_List::WriteChildren(IStreamSeq* stream)
{
    for (RiffChunk* c = m_pFirst.get(); c; c = c->m_pNext.get())
        RiffChunk::Write(*c, stream);
}

void Riff_List::WriteBody(IStreamSeq* stream)
{
    PutLe32(stream, m_nType);
    WriteChildren(stream);
}

void Riff_Simple::WriteBody(IStreamSeq* stream) { WriteBytes(stream, m_bytes); }

void Riff_Avih::WriteBody(IStreamSeq* stream)
{
    std::vector<BYTE> b;
    win::LeWriter w(b);
    w.U32(dwMicroSecPerFrame);
    w.U32(0); // dwMaxBytesPerSec
    w.U32(0); // dwPaddingGranularity
    w.U32(dwFlags);
    w.U32(dwTotalFrames);
    w.U32(0); // dwInitialFrames
    w.U32(dwStreams);
    w.U32(0); // dwSuggestedBufferSize
    w.U32(dwWidth);
    w.U32(dwHeight);
    for (int i = 0; i < 4; ++i)
        w.U32(0); // dwReserved
    WriteBytes(stream, b);
}

void Riff_Strh::WriteBody(IStreamSeq* stream)
{
    std::vector<BYTE> b;
    win::LeWriter w(b);
    w.U32(fccType);
    w.U32(0); // fccHandler
    w.U32(0); // dwFlags
    w.U16(0); // wPriority
    w.U16(0); // wLanguage
    w.U32(dwInitialFrames);
    w.U32(dwScale);
    w.U32(dwRate);
    w.U32(0); // dwStart
    w.U32(dwLength);
    w.U32(0); // dwSuggestedBufferSize
    w.U32(dwQuality);
    w.U32(0); // dwSampleSize
    w.U16(0); // rcFrame left
    w.U16(0); // top
    w.U16(rcRight);
    w.U16(rcBottom);
    WriteBytes(stream, b);
}

Riff_Strl::Riff_Strl(std::vector<BYTE> format) : Riff_List(RiffCode("strl"))
{
    m_pHeader = static_cast<Riff_Strh*>(Add(std::make_unique<Riff_Strh>()));
    Add(std::make_unique<Riff_Simple>(RiffCode("strf"), std::move(format)));
}

void Riff_FromFile::WriteTo(IStreamSeq* stream)
{
    const HANDLE h = FileHandle(m_file.Get());
    if (IStreamSizeCounter* counter = BareCounter(stream)) {
        LONGLONG size = 0;
        if (!GetFileSizeEx(h, &size))
            RaiseLastError();
        // RIFF sizes are 32-bit: a file that would not fit is refused rather than written with a
        // wrong size.
        if (uint64_t(size) + counter->GetCount() + kHeaderRoom > 0xFFFFFFFFu)
            RaiseError(E_FAIL, nullptr);
        counter->SetCount(counter->GetCount() + static_cast<DWORD>(size));
        return;
    }
    BYTE buffer[kCopyPiece];
    for (;;) {
        const DWORD n = m_file->Read(buffer, kCopyPiece);
        if (n == 0)
            break;
        stream->Write(buffer, n);
    }
}

void Riff_Movi::WriteBody(IStreamSeq* stream)
{
    Riff_List::WriteBody(stream);
    WriteTo(stream);
}

Riff_Riff::Riff_Riff() { m_pAvih = static_cast<Riff_Avih*>(m_hdrl.Add(std::make_unique<Riff_Avih>())); }

void Riff_Riff::WriteBody(IStreamSeq* stream)
{
    PutLe32(stream, RiffCode("AVI "));
    RiffChunk::Write(m_hdrl, stream);
    RiffChunk::Write(m_movi, stream);
    RiffChunk::Write(m_idx1, stream);
}

// ---- movi ---------------------------------------------------------------------------------------

void AviMoviWriter::WriteChunk(DWORD id, const BYTE* bytes, DWORD length, bool key)
{
    PutLe32(m_movi, id);
    PutLe32(m_movi, length);
    if (length)
        m_movi->Write(bytes, length);
    if (length & 1) {
        const BYTE pad = 0;
        m_movi->Write(&pad, 1);
    }
    BYTE entry[16];
    win::StoreLe32(entry, id);
    win::StoreLe32(entry + 4, key ? kKeyFrame : 0);
    win::StoreLe32(entry + 8, m_nOffset);
    win::StoreLe32(entry + 12, length);
    m_index->Write(entry, sizeof entry);
    const uint64_t next = uint64_t(m_nOffset) + 8 + length + (length & 1);
    if (next > 0xFFFFFFFFu - kHeaderRoom) // past what a RIFF file can hold
        RaiseError(E_FAIL, nullptr);
    m_nOffset = static_cast<DWORD>(next);
}

void AviMoviWriter::WriteStreams(CAVDataContainer& container)
{
    const DWORD videoId = RiffCode("00dc");
    const DWORD audioId = container.HasVideo() ? RiffCode("01wb") : RiffCode("00wb");
    CVMVideoFrameItem* pending = nullptr;
    bool videoDone = false, audioDone = false;
    for (;;) {
        if (!pending && !videoDone) {
            pending = container.NextVideoFrame();
            videoDone = pending == nullptr;
        }
        const uint64_t t = pending ? pending->m_dwTime : 0xFFFFFFFFu;
        if (!audioDone && CMuxBuilder_Flv::AudioFrameTime(m_nAudioChunks) < t) {
            const Mp3FrameNode* frame = container.NextAudioFrame();
            if (!frame) {
                audioDone = true;
            } else {
                const DWORD length = static_cast<DWORD>(std::max<int32_t>(frame->nLength, 0));
                WriteChunk(audioId, frame->Data(), length, false);
                ++m_nAudioChunks;
                m_nAudioBytes += length;
            }
            continue;
        }
        if (!pending)
            break;
        const DWORD length = pending->m_pData ? static_cast<DWORD>(std::max<int32_t>(pending->m_nSize, 0)) : 0;
        WriteChunk(videoId, pending->m_pData.get(), length, pending->m_nKeyFrame != 0);
        ++m_nVideoChunks;
        pending = nullptr;
    }
}

// ---- the file -----------------------------------------------------------------------------------

ComPtr<WEBUtils::IStreamFileAutoDelete> OpenTempFileStream()
{
    WCHAR folder[kMaxPath] = {};
    const DWORD n = GetTempPathW(kMaxPath, folder);
    if (n == 0 || n >= kMaxPath)
        RaiseHResult(n == 0 ? static_cast<HRESULT>(GetLastError()) : static_cast<HRESULT>(ERROR_FILENAME_EXCED_RANGE));
    WCHAR name[kMaxPath] = {};
    if (!GetTempFileNameW(folder, u"", 0, name))
        RaiseLastError();
    ComPtr<WEBUtils::IStreamFileAutoDelete> stream;
    try {
        WEBUtils::IStreamFileAutoDelete::Create(name, &stream, false);
    } catch (...) {
        DeleteFileW(name); // the empty file that reserved the name
        throw;
    }
    if (stream->GetPath() != std::u16string(name)) // another name was taken: the reserved one goes
        DeleteFileW(name);
    return stream;
}

namespace {

// A temporary file with its 64 KiB write buffer in front.
struct BufferedTemp {
    ComPtr<WEBUtils::IStreamFileAutoDelete> file = OpenTempFileStream();
    ComPtr<IMutatorCache> cache;
    ComPtr<IStreamMutator> writer;

    BufferedTemp()
    {
        NewMutatorCache(kWriteBuffer, &cache);
        NewStreamMutator(&writer);
        writer->SetInner(file.Get());
        writer->SetWriteMutator(cache.Get());
    }
    // Writes out what the buffer holds, lets the writer go and rewinds the file for reading.
    void Finish()
    {
        cache->Flush(file.Get());
        writer = nullptr;
        cache = nullptr;
        if (!SetFilePointerEx(FileHandle(file.Get()), 0, nullptr, FILE_BEGIN))
            RaiseLastError();
    }
};

std::vector<BYTE> VideoFormat(DWORD width, DWORD height)
{
    std::vector<BYTE> b;
    win::LeWriter w(b);
    w.U32(40);
    w.U32(width);
    w.U32(height);
    w.U16(1);  // planes
    w.U16(24); // bits
    w.U32(RiffCode("DIVX"));
    for (int i = 0; i < 5; ++i)
        w.U32(0); // image size, resolution, colours
    return b;
}

std::vector<BYTE> AudioFormat(uint64_t averageBytes, DWORD blockSize)
{
    std::vector<BYTE> b;
    win::LeWriter w(b);
    w.U16(0x0055); // MPEG Layer III
    w.U16(1);      // mono
    w.U32(kMp3SampleRate);
    w.U32(Clamp32(averageBytes));
    w.U16(1152); // block align
    w.U16(0);    // bits per sample
    w.U16(12);   // extra bytes
    w.U16(1);    // id: MPEG
    w.U32(2);    // flags: no padding
    w.U16(static_cast<WORD>(std::min<DWORD>(blockSize, 0xFFFF)));
    w.U16(1); // frames per block
    w.U16(0); // codec delay
    return b;
}

} // namespace

void WriteAviStreams(IStreamSeq* output, CAVDataContainer& media, DWORD width, DWORD height, DWORD duration)
{
    const bool hasVideo = media.HasVideo();
    BufferedTemp movi, index;
    AviMoviWriter writer(movi.writer.Get(), index.writer.Get());
    writer.WriteStreams(media);
    const DWORD video = writer.VideoChunks(), audio = writer.AudioChunks();

    Riff_Riff riff;
    Riff_Avih& avih = riff.Avih();
    avih.dwMicroSecPerFrame = video ? Clamp32(uint64_t(duration) * 1000 / video) : 0;
    avih.dwFlags = hasVideo ? 0x110 : 0x10;
    avih.dwTotalFrames = video + audio;
    avih.dwStreams = hasVideo ? 2 : 1;
    avih.dwWidth = hasVideo ? width : 0;
    avih.dwHeight = hasVideo ? height : 0;
    if (hasVideo) {
        auto strl = std::make_unique<Riff_Strl>(VideoFormat(width, height));
        Riff_Strh& h = strl->Header();
        h.fccType = RiffCode("vids");
        h.dwScale = 10000;
        h.dwRate = duration ? Clamp32(uint64_t(video) * 10000000 / duration) : 0;
        h.dwLength = video;
        h.dwQuality = 0xFFFFFFFF;
        h.rcRight = static_cast<WORD>(width);
        h.rcBottom = static_cast<WORD>(height);
        riff.Hdrl().Add(std::move(strl));
    }
    const uint64_t bytes = writer.AudioBytes();
    auto strl = std::make_unique<Riff_Strl>(
        AudioFormat(duration ? bytes * 1000 / duration : 0, audio ? Clamp32(bytes / audio) : 0));
    Riff_Strh& h = strl->Header();
    h.fccType = RiffCode("auds");
    h.dwInitialFrames = 1;
    h.dwScale = kMp3BlockSamples;
    h.dwRate = kMp3SampleRate;
    h.dwLength = audio;
    h.dwQuality = 0xFFFFFFFF;
    riff.Hdrl().Add(std::move(strl));

    movi.Finish();
    index.Finish();
    riff.Movi().SetFile(movi.file.Get());
    riff.Idx1().SetFile(index.file.Get());
    RiffChunk::Write(riff, output);
}

void WriteAviFile(IStreamSeq* output, CAVDataContainer& source, DWORD width, DWORD height, BYTE codec)
{
    CAVDataContainer_AVSync sync(source);
    CAVDataContainer_XVidRecode recode(sync, static_cast<int>(width), static_cast<int>(height), codec);
    WriteAviStreams(output, recode, width, height, sync.GetDuration());
}

void SaveAviFile(const std::u16string& path, CAVDataContainer& source, DWORD width, DWORD height, BYTE codec)
{
    SaveThroughPartFile(path, [&](IStreamSeq* out) { WriteAviFile(out, source, width, height, codec); });
}
