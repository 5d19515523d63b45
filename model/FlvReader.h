// FLV files as the recorded-calls store reads and stamps them: the header, the tag framing (an
// 11-byte header, the data, then the big-endian previous-tag size), the "onMetaData" values of the
// first script tag, script tags anywhere in the file, and a script tag written at a given position.
// Audio and video tags are stepped over, not decoded.
#pragma once

#include "model/FlvScript.h"
#include "platform/threads/Handle.h"

#include <string>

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

class CFlvReader {
public:
    // Reads the header and the first tag of `file` (the reader uses, and does not close, the handle).
    // The "onMetaData" array (owned by `list`) when the first tag is a script tag holding one, else
    // null; when the first tag is no script tag the file is put back at it. Faults of the header or of
    // the script data raise the runtime's exception with E_FAIL.
    FlvCtx::Script_EcmArr* Open(HANDLE file, FlvCtx::Script_EntryList& list);
    // One tag from the current position: its time and, for a script tag, its entries in `list`
    // (emptied first). False at the end of the file and at a tag type of no known kind.
    bool ReadTag(DWORD& time, FlvCtx::Script_EntryList& list, BYTE* typeOut = nullptr);
    // The file's last tag, found through the previous-tag size at the end of the file: true when that
    // size names a whole tag after the header, with the tag read as ReadTag reads it and `position`
    // its first byte.
    bool ReadLastTag(FlvCtx::Script_EntryList& list, ULONGLONG& position, BYTE* typeOut = nullptr);
    // Sets the file position (FILE_BEGIN, FILE_CURRENT, FILE_END) and returns the new one.
    ULONGLONG SetFilePos(LONGLONG offset, DWORD method);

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
    void ReadExact(void* buffer, DWORD count);
    void ReadHeader();

    HANDLE m_hFile = nullptr;
    ULONGLONG m_nFirstTag = 0; // the offset of the first tag after the header
};
