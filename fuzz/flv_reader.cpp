// FLV files as the recorded-calls store reads them: the header, the first tag's metadata, every tag
// after it and the last tag found from the size at the end of the file. A first choice byte of 0 feeds
// the bytes to the script-data parser alone, as one tag's data. Every list that reads is written back
// and must read back to the same bytes. An even first choice byte reads the media as the player does,
// through the frame sink (MP3 split, PCM encoded, H.264 rebuilt as Annex B), seeks to the time the
// next byte names (x 40 ms), checks that a seek to half that time lands no further on, and reads on;
// a choice byte that is a multiple of 4 (but 0) reads it as an AV data container instead, trimmed to
// its first picture, and writes it back as FLV as a save does.
#include "fuzz/FuzzSupport.h"
#include "model/FlvReader.h"
#include "recording/AVDataContainers.h"
#include "recording/FlvMediaSink.h"
#include "recording/FlvWriter.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"

#include <string>

namespace {

std::string Body(const FlvCtx::Script_EntryList& list)
{
    std::string out;
    FlvCtx::ScriptWriter(out).WriteObjectBody(list);
    return out;
}

void CheckRoundTrip(const FlvCtx::Script_EntryList& list)
{
    const std::string once = Body(list);
    FlvCtx::Script_EntryList again;
    FlvCtx::ScriptReader(once.data(), once.size()).ReadObjectBody(again);
    fuzzsupport::Check(Body(again) == once, "script data reads back as written");
}

// Up to 64 media tags through the sink; each frame is checked against the tag that gave it.
void ReadSome(CFlvReader& reader, CFlvFrameSink& sink)
{
    DWORD time = 0;
    for (int i = 0; i < 64 && reader.ReadMediaTag(time, &sink); ++i) {
        const CVMVideoFrameItem* f = sink.GetFrame();
        if (!f)
            continue;
        fuzzsupport::Check(f->m_dwTime == time && f->m_nSize >= 0, "a frame carries its tag's time");
        if (sink.GetFrameCodec() == FlvCtx::Codec_H264)
            fuzzsupport::Check(f->m_nSize > 4 && f->m_pData[0] == 0 && f->m_pData[1] == 0 && f->m_pData[2] == 0 &&
                                   f->m_pData[3] == 1,
                               "H.264 frames are Annex B");
    }
}

void ReadMedia(CFlvReader& reader, HANDLE file, uint8_t seekTo)
{
    CMp3FrameList audio;
    CFlvFrameSink sink(&audio);
    const bool refused = fuzzsupport::Refused([&] {
        reader.OpenMedia(file);
        ReadSome(reader, sink);
        const size_t indexed = reader.GetIndexSize();
        const DWORD to = DWORD(seekTo) * 40;
        reader.Seek(to);
        fuzzsupport::Check(reader.GetIndexSize() >= indexed, "a seek keeps what was indexed");
        // Tags may be stamped out of time order; a seek still lands past every tag indexed up to its
        // time, so a seek to an earlier time never lands further on.
        const ULONGLONG at = reader.SetFilePos(0, FILE_CURRENT);
        reader.Seek(to / 2);
        fuzzsupport::Check(reader.SetFilePos(0, FILE_CURRENT) <= at, "an earlier time lands no further on");
        reader.Seek(to);
        ReadSome(reader, sink);
    });
    if (refused) { // a reader that failed stays failed
        DWORD time = 0;
        fuzzsupport::Check(fuzzsupport::Refused([&] { reader.ReadMediaTag(time, &sink); }),
                           "no read after a fault");
    }
}

// Takes what is written.
class CSinkStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void*, DWORD length) override { bytes += length; }
    DWORD Read(void*, DWORD) override { return 0; }
    uint64_t bytes = 0;
};

void ReadContainer(CFlvReader& reader, HANDLE file)
{
    fuzzsupport::Refused([&] {
        reader.OpenMedia(file);
        CAVDataContainer_FromFlv flv(reader);
        CAVDataContainer_AVSync sync(flv);
        fuzzsupport::Check(sync.GetOffset() == CMuxBuilder_Flv::AudioFrameTime(sync.GetDroppedAudioFrames()),
                           "the offset is the start of the first kept audio frame");
        ComPtr<CSinkStream> out(new CSinkStream);
        WriteFlvFile(sync, 352, 288, out.Get());
        fuzzsupport::Check(out->bytes >= 13, "a written file has its header");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const std::string bytes(in.Rest());
    if (choice == 0) {
        FlvCtx::Script_EntryList list;
        if (!fuzzsupport::Refused([&] { FlvCtx::ScriptReader(bytes.data(), bytes.size()).ReadObjectBody(list); }))
            CheckRoundTrip(list);
        return 0;
    }
    const uint8_t seekTo = choice % 2 == 0 ? in.Byte() : 0;
    const std::string payload = choice % 2 == 0 ? in.Rest() : bytes;
    const std::string& path = fuzzsupport::WriteScratchFile(payload);
    HANDLE file = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CFlvReader reader;
    FlvCtx::Script_EntryList list;
    if (choice % 4 == 0) {
        ReadContainer(reader, file);
        CloseHandle(file);
        return 0;
    }
    if (choice % 2 == 0) {
        ReadMedia(reader, file, seekTo);
        CloseHandle(file);
        return 0;
    }
    fuzzsupport::Refused([&] {
        reader.Open(file, list);
        CheckRoundTrip(list);
        DWORD time = 0;
        for (int i = 0; i < 64 && reader.ReadTag(time, list); ++i)
            CheckRoundTrip(list);
    });
    fuzzsupport::Refused([&] {
        ULONGLONG position = 0;
        if (reader.ReadLastTag(list, position))
            fuzzsupport::Check(position < bytes.size(), "the last tag lies inside the file");
    });
    CloseHandle(file);
    return 0;
}
