// The AVI export: a recording as an AVI file that common players open, its video re-encoded to MPEG-4
// (DIVX) and its MP3 audio copied frame by frame.
//
// The file is a tree of RIFF chunks:
//   'RIFF' 'AVI '
//     'LIST' 'hdrl': 'avih', the video 'strl' (with video only), the audio 'strl' (always)
//     'LIST' 'movi': '00dc' video frames and '01wb' audio frames interleaved by time ('00wb' for audio
//                    without video)
//     'idx1': 16 bytes a media chunk: id, flags (0x10 key frame), offset of the chunk counted from the
//             'movi' code (the first chunk at 4), length without the pad
// Numbers are 32-bit little-endian and every chunk's data is padded to an even length with a zero byte
// the size does not count. The 'movi' data and the index are written first to two temporary files,
// which the tree copies into the output; a size is counted once, without reading those files.
#pragma once

#include "recording/AVDataContainer.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"
#include "services/Downloads.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A four-character code as it stands in the file.
constexpr DWORD RiffCode(const char (&c)[5])
{
    return DWORD(BYTE(c[0])) | DWORD(BYTE(c[1])) << 8 | DWORD(BYTE(c[2])) << 16 | DWORD(BYTE(c[3])) << 24;
}

// One chunk of the tree; the chunks of a list are linked through m_pNext, which owns the next.
class RiffChunk {
public:
    static constexpr DWORD kUnknownSize = 0xFFFFFFFF;

    virtual ~RiffChunk();
    virtual DWORD GetId() const = 0;
    // The chunk's data without id, size and pad.
    virtual void WriteBody(SYSUtils::IStreamSeq* stream) = 0;

    // The id, the size (counted through a size counter without a stream behind it the first time it is
    // needed), the data and the pad byte of an odd size.
    static void Write(RiffChunk& chunk, SYSUtils::IStreamSeq* stream);
    // The size of the data, counted once.
    DWORD GetSize();

    std::unique_ptr<RiffChunk> m_pNext;

protected:
    DWORD m_nSize = kUnknownSize;
};

// 'LIST': its type code, then its chunks in order.
class Riff_List : public RiffChunk {
public:
    explicit Riff_List(DWORD type) : m_nType(type) {}
    ~Riff_List() override;
    DWORD GetId() const override { return RiffCode("LIST"); }
    void WriteBody(SYSUtils::IStreamSeq* stream) override;

    // Appends `chunk`, which the list then owns.
    RiffChunk* Add(std::unique_ptr<RiffChunk> chunk);

protected:
    void WriteChildren(SYSUtils::IStreamSeq* stream);

    DWORD m_nType;
    std::unique_ptr<RiffChunk> m_pFirst;
    RiffChunk* m_pLast = nullptr;
};

// A chunk of its own code over a caller's byte block.
class Riff_Simple : public RiffChunk {
public:
    Riff_Simple(DWORD id, std::vector<BYTE> bytes) : m_nId(id), m_bytes(std::move(bytes)) {}
    DWORD GetId() const override { return m_nId; }
    void WriteBody(SYSUtils::IStreamSeq* stream) override;

private:
    DWORD m_nId;
    std::vector<BYTE> m_bytes;
};

// 'avih', the main header (56 bytes; the fields not named here are 0).
class Riff_Avih : public RiffChunk {
public:
    DWORD GetId() const override { return RiffCode("avih"); }
    void WriteBody(SYSUtils::IStreamSeq* stream) override;

    DWORD dwMicroSecPerFrame = 0;
    DWORD dwFlags = 0;
    DWORD dwTotalFrames = 0;
    DWORD dwStreams = 0;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
};

// 'strh', a stream header (56 bytes; the fields not named here are 0).
class Riff_Strh : public RiffChunk {
public:
    DWORD GetId() const override { return RiffCode("strh"); }
    void WriteBody(SYSUtils::IStreamSeq* stream) override;

    DWORD fccType = 0;
    DWORD dwInitialFrames = 0;
    DWORD dwScale = 0;
    DWORD dwRate = 0;
    DWORD dwLength = 0;
    DWORD dwQuality = 0;
    WORD rcRight = 0;
    WORD rcBottom = 0;
};

// 'LIST' 'strl': the stream header and its 'strf' format block.
class Riff_Strl : public Riff_List {
public:
    explicit Riff_Strl(std::vector<BYTE> format);
    Riff_Strh& Header() { return *m_pHeader; }

private:
    Riff_Strh* m_pHeader;
};

// The content of a temporary file, as a chunk's data.
class Riff_FromFile {
public:
    virtual ~Riff_FromFile() = default;
    // `file` rewound to its start; the chunk keeps it (and so the file) until it goes.
    void SetFile(WEBUtils::IStreamFileAutoDelete* file) { m_file = file; }
    // Into a size counter with no stream behind it: adds the file's size without reading it. Anywhere
    // else: the file's bytes in reads of 4096 bytes.
    void WriteTo(SYSUtils::IStreamSeq* stream);

private:
    ComPtr<WEBUtils::IStreamFileAutoDelete> m_file;
};

// 'LIST' 'movi': the media chunks, from the temporary file.
class Riff_Movi : public Riff_List, public Riff_FromFile {
public:
    Riff_Movi() : Riff_List(RiffCode("movi")) {}
    void WriteBody(SYSUtils::IStreamSeq* stream) override;
};

// 'idx1': the index, from the temporary file.
class Riff_Idx1 : public RiffChunk, public Riff_FromFile {
public:
    DWORD GetId() const override { return RiffCode("idx1"); }
    void WriteBody(SYSUtils::IStreamSeq* stream) override { WriteTo(stream); }
};

// 'RIFF' 'AVI ': the 'hdrl' list (the main header first), the 'movi' list and the index.
class Riff_Riff : public RiffChunk {
public:
    Riff_Riff();
    DWORD GetId() const override { return RiffCode("RIFF"); }
    void WriteBody(SYSUtils::IStreamSeq* stream) override;

    Riff_List& Hdrl() { return m_hdrl; }
    Riff_Avih& Avih() { return *m_pAvih; }
    Riff_Movi& Movi() { return m_movi; }
    Riff_Idx1& Idx1() { return m_idx1; }

private:
    Riff_List m_hdrl{RiffCode("hdrl")};
    Riff_Avih* m_pAvih;
    Riff_Movi m_movi;
    Riff_Idx1 m_idx1;
};

// Lays the media chunks into the 'movi' stream and their entries into the index stream.
class AviMoviWriter {
public:
    static constexpr DWORD kKeyFrame = 0x10;

    AviMoviWriter(SYSUtils::IStreamSeq* movi, SYSUtils::IStreamSeq* index) : m_movi(movi), m_index(index) {}

    // Every frame of `container`, each its own chunk: an audio frame goes before the pending video
    // frame only when it starts earlier (audio frame n starts at n x 576000 / 22050 ms), so at equal
    // times video goes first.
    void WriteStreams(CAVDataContainer& container);
    // One chunk and its index entry (flags kKeyFrame for `key`).
    void WriteChunk(DWORD id, const BYTE* bytes, DWORD length, bool key);

    DWORD VideoChunks() const { return m_nVideoChunks; }
    DWORD AudioChunks() const { return m_nAudioChunks; }
    uint64_t AudioBytes() const { return m_nAudioBytes; }

private:
    SYSUtils::IStreamSeq* m_movi;
    SYSUtils::IStreamSeq* m_index;
    DWORD m_nOffset = 4;
    DWORD m_nVideoChunks = 0;
    DWORD m_nAudioChunks = 0;
    uint64_t m_nAudioBytes = 0;
};

// A new file of a unique name in the user's temporary folder, open for writing and reading, deleted
// when the stream goes. A name or a file that cannot be made raises the system error.
ComPtr<WEBUtils::IStreamFileAutoDelete> OpenTempFileStream();

// `media`, whose video is MPEG-4 already, as an AVI file of `width` x `height` pictures lasting
// `duration` ms, to `output`.
void WriteAviStreams(SYSUtils::IStreamSeq* output, CAVDataContainer& media, DWORD width, DWORD height,
                     DWORD duration);

// `source` as an AVI file to `output`: its sound trimmed to start with the first picture, its video
// (in FLV codec `codec`) re-encoded to MPEG-4 at `width` x `height`. Failures of the source (E_ABORT
// on cancellation included), of xvidcore (E_FAIL), of the temporary files and of the output raise;
// the output is then incomplete and the caller discards it. The temporary files are gone either way.
void WriteAviFile(SYSUtils::IStreamSeq* output, CAVDataContainer& source, DWORD width, DWORD height, BYTE codec);

// WriteAviFile into the file `path`, through "<path>.part" (SaveThroughPartFile): a failed or cancelled
// export raises and leaves an earlier file at `path` as it was.
void SaveAviFile(const std::u16string& path, CAVDataContainer& source, DWORD width, DWORD height, BYTE codec);
