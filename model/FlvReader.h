// FLV files as the recorded-calls store reads and stamps them: the header, the tag framing (an
// 11-byte header, the data, then the big-endian previous-tag size), the "onMetaData" values of the
// first script tag, script tags anywhere in the file, and a script tag written at a given position.
// CFlvReader hands the audio and video of the tags to a sink.
#pragma once

#include "model/FlvAvc.h"
#include "model/FlvScript.h"
#include "platform/threads/Handle.h"
#include "runtime/AvlTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FlvCtx {

enum : BYTE { Tag_Audio = 8, Tag_Video = 9, Tag_Script = 18 };
// Video codec ids, the low four bits of a video tag's first byte.
enum : BYTE { Codec_Sorenson = 2, Codec_VP6 = 4, Codec_H264 = 7 };

// Builds tags into a byte buffer.
class TagWriter {
public:
    explicit TagWriter(std::string& out) : m_out(out) {}
    // The 11-byte header; remembers data size + 11 as the last tag's size.
    void WriteTagHeader(BYTE type, DWORD timestamp, DWORD dataSize);
    // The 4-byte previous-tag size that closes the tag whose header was written last.
    void WritePreviousTagSize();
    // A whole script tag (timestamp 0): header, the body of `top`, the previous-tag size.
    void WriteScriptTag(const Script_Entry& top);
    DWORD GetLastTagSize() const { return m_nLastTagSize; }

private:
    std::string& m_out;
    DWORD m_nLastTagSize = 0;
};

// Writes `top` as a script tag at `position` of the file at `path`, dropping whatever followed that
// position. The work is done on a copy that replaces the file only when complete: any failure raises
// the runtime's exception and leaves the file as it was.
void WriteScriptTagAt(const std::u16string& path, ULONGLONG position, const Script_Entry& top);

} // namespace FlvCtx

// Where the media of the tags a reader hands out goes. model/ has no audio queue or frame objects of
// its own: the layer that has them implements this. Every pointer is valid during the call only.
class IFlvMediaSink {
public:
    virtual ~IFlvMediaSink() = default;
    // A tag is about to be read: whatever the sink handed out for the last one may be let go.
    virtual void OnNewTag() = 0;
    // The MP3 bytes of one audio tag: whole frames, possibly followed by bytes of no whole frame.
    virtual void OnMp3(const BYTE* data, DWORD size) = 0;
    // One full block of linear PCM: kPcmBlockSamples 16-bit mono samples.
    virtual void OnPcmBlock(const int16_t* samples) = 0;
    // One video frame as its decoder takes it (H.264 as Annex B with 4-byte start codes, a key frame
    // led by its SPS and PPS); `codec` is the FLV codec id, `time` the tag's time.
    virtual void OnVideoFrame(const BYTE* data, DWORD size, bool keyFrame, DWORD time, BYTE codec) = 0;

    static constexpr DWORD kPcmBlockSamples = 576;
};

// Reads FLV files tag by tag. Audio must be MP3 or 16-bit little-endian linear PCM, 22 kHz, mono;
// video VP6, Sorenson H.263 or H.264. While reading it keeps an index of key-frame positions by time,
// through which Seek positions the file. A reader serves one thread at a time.
//
// Faults raise the runtime's exception: E_FAIL for a damaged file (a length that runs past its tag or
// the file included) and a video codec it does not read, E_NOTIMPL for an audio format it does not
// read; errors of the file itself as they come. After a fault inside a tag every further read and
// seek fails with E_FAIL at once, until the next Open.
class CFlvReader {
public:
    CFlvReader();
    ~CFlvReader();
    CFlvReader(const CFlvReader&) = delete;
    CFlvReader& operator=(const CFlvReader&) = delete;

    // Reads the header and the first tag of `file` (the reader uses, and does not close, the handle;
    // it reads from the handle's current position). The "onMetaData" array (owned by `list`) when the
    // first tag is a script tag holding one, else null; when the first tag is no script tag the file
    // is put back at it. The position of the first tag is indexed at time 0.
    FlvCtx::Script_EcmArr* Open(HANDLE file, FlvCtx::Script_EntryList& list);
    // Open without the script entries; the metadata stays in the fields.
    void OpenMedia(HANDLE file);
    // One tag from the current position: its time and, for a script tag, its entries in `list`
    // (emptied first); its media to `sink`. False at the end of the file and at a tag type of no known
    // kind. Without a sink, audio and video tags are stepped over unchecked.
    bool ReadTag(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut = nullptr);
    bool ReadTag(DWORD& time, FlvCtx::Script_EntryList& list, BYTE* typeOut = nullptr)
    {
        return ReadTag(time, list, static_cast<IFlvMediaSink*>(nullptr), typeOut);
    }
    // ReadTag that also indexes the tag's position: each video key frame, or every tag of a file
    // whose header announces no video; a time already indexed keeps its first position.
    bool ReadIndexedTag(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut = nullptr);
    // ReadIndexedTag without the script entries.
    bool ReadMediaTag(DWORD& time, IFlvMediaSink* sink);
    // Positions the file at the tag from which reading reaches `time` (milliseconds): the furthest
    // indexed position whose time is at or before it, reading on (and indexing) past it when the index
    // ends before it. A partial PCM block held from before is dropped.
    void Seek(DWORD time);
    // The file's last tag, found through the previous-tag size at the end of the file: true when that
    // size names a whole tag after the header, with the tag read as ReadTag reads it and `position`
    // its first byte.
    bool ReadLastTag(FlvCtx::Script_EntryList& list, ULONGLONG& position, BYTE* typeOut = nullptr);
    // Sets the file position (FILE_BEGIN, FILE_CURRENT, FILE_END) and returns the new one.
    ULONGLONG SetFilePos(LONGLONG offset, DWORD method);
    // Forgets the file, the index, the PCM block and the H.264 parameter sets; the fields stay.
    void Close();

    // The codec id of the first video tag read (FlvCtx::Codec_*), 0 before one.
    BYTE GetVideoCodec() const { return m_nVideoCodec; }
    // Positions indexed so far.
    size_t GetIndexSize() const { return m_nodes.size(); }

    // From the metadata, 0 when absent or not a number.
    DWORD m_nWidth = 0;
    DWORD m_nHeight = 0;
    DWORD m_nDuration = 0; // milliseconds
    DWORD m_nAudioSampleRate = 0;
    DWORD m_nFrameRate = 0;
    DWORD m_nVideoDataRate = 0;
    DWORD m_nAudioDataRate = 0;
    bool m_bHasAudio = false;
    bool m_bHasVideo = false;
    std::u16string m_sSubject;

private:
    struct IndexNode : AvlTree<DWORD>::Node {
        ULONGLONG offset = 0;
    };

    bool ReadTagBody(DWORD& time, FlvCtx::Script_EntryList& list, IFlvMediaSink* sink, BYTE* typeOut);
    void ReadAudio(IFlvMediaSink& sink);
    void ReadVideo(IFlvMediaSink& sink, DWORD time);
    void GetSubject(const FlvCtx::Script_EntryList& values);
    void AddIndex(DWORD time, ULONGLONG offset);
    // Bytes from the file through the reader's buffer; fewer only at the end of the file.
    DWORD ReadSome(void* buffer, DWORD count);
    void ReadExact(void* buffer, DWORD count);
    ULONGLONG Position() const { return m_nBufAt + m_nBufPos; }
    void ReadHeader();
    void CheckUsable() const;

    HANDLE m_hFile = nullptr;
    ULONGLONG m_nFirstTag = 0; // the offset of the first tag after the header
    // Read buffer: m_buf[0] is the file's byte m_nBufAt; bytes up to m_nBufEnd are valid.
    std::vector<BYTE> m_buf;
    size_t m_nBufPos = 0;
    size_t m_nBufEnd = 0;
    ULONGLONG m_nBufAt = 0;
    ULONGLONG m_nFileSize = 0;
    bool m_bBroken = false;
    // The current tag's data.
    std::vector<BYTE> m_data;
    bool m_bLastKey = false; // the last tag read was a video key frame
    BYTE m_nVideoCodec = 0;
    // Linear PCM carried over between tags, created with the first PCM tag.
    std::unique_ptr<BYTE[]> m_pPcm;
    DWORD m_nPcmFill = 0;
    // H.264: the parameter sets of the last sequence header, the NAL length size, the frame rebuilt.
    FlvCtx::AvcConfig m_avc;
    std::vector<BYTE> m_frame;
    // Key-frame index by time.
    AvlTree<DWORD> m_index;
    std::vector<std::unique_ptr<IndexNode>> m_nodes;
};
