// The FLV writer: any AV data container as a complete FLV file in one pass, without seeking back:
// the header, the "onMetaData" script tag, then the audio and video tags interleaved by time.
//
// Audio tags hold 1 to 6 whole MP3 frames (flag byte 0x2A: MP3, 22 kHz, 16-bit, mono). Video tags
// hold one frame: VP6 frames after their frame byte (0x14 key, 0x24 inter) and an adjustment byte 0;
// Sorenson H.263 frames (a message file's, written back as they are) after 0x12 or 0x22;
// H.264 frames after 0x17 or 0x27, the packet type 1 and a composition time of 0, each NAL unit of
// the Annex B frame framed by its 4-byte length (parameter sets and access unit delimiters left out).
// Before the first H.264 frame, and before every key frame whose SPS or PPS differs from the last
// ones written, a sequence-header tag (packet type 0) at the frame's time carries the
// AVCDecoderConfigurationRecord of the key frame's SPS and PPS. Key frames whose SPS or PPS differ
// from the first sequence header's keep them among their units too, for readers that decode the whole
// stream by the first sequence header. Frames before the first key frame with parameter sets are
// left out: nothing could decode them.
#pragma once

#include "model/FlvAvc.h"
#include "model/FlvReader.h"
#include "recording/AVDataContainer.h"
#include "runtime/Streams.h"

#include <string>
#include <string_view>
#include <vector>

// How a media writer lays down one frame: its header, its bytes, its end.
class CMuxBuilder {
public:
    virtual ~CMuxBuilder() = default;
    virtual void WriteFrameHeader(bool isVideo, bool isKeyFrame, DWORD timestamp, DWORD dataSize) = 0;
    virtual void Write(const void* bytes, DWORD count) = 0;
    virtual void EndTag() = 0;
};

// Tags into an output stream. Output is gathered and written in large pieces; Flush hands on what is
// held. Errors of the output stream and of the container raise the runtime's exception (so does a
// frame larger than a tag can frame, E_FAIL); what was written is then incomplete and the caller
// deletes or discards it.
class CMuxBuilder_Flv : public CMuxBuilder {
public:
    explicit CMuxBuilder_Flv(SYSUtils::IStreamSeq* out, BYTE videoCodec = FlvCtx::Codec_H264);
    CMuxBuilder_Flv(const CMuxBuilder_Flv&) = delete;
    CMuxBuilder_Flv& operator=(const CMuxBuilder_Flv&) = delete;

    // The tag header and the codec's leading bytes of a frame of `dataSize` bytes: for video the
    // frame byte and the codec's own bytes, for audio the flag byte 0x2A.
    void WriteFrameHeader(bool isVideo, bool isKeyFrame, DWORD timestamp, DWORD dataSize) override;
    // Raw tag data.
    void Write(const void* bytes, DWORD count) override;
    // The previous-tag size that closes the tag.
    void EndTag() override;

    // Every media tag of the container, interleaved by time: audio frames that start at or before the
    // next video frame go first (audio first at equal times), at most 6 frames a tag, and a tag ends
    // after the frame that takes it past 700 bytes.
    void WriteStreams(CAVDataContainer& container);
    // A script tag (time 0) at the current place.
    void WriteScriptTag(const FlvCtx::Script_Entry& top);
    // Raw bytes outside any tag (the file header).
    void WriteRaw(const void* bytes, size_t count);
    void Flush();

    // Audio frame n starts at n x 576000 / 22050 ms.
    static DWORD AudioFrameTime(uint64_t n);
    static constexpr size_t kMaxAudioFrames = 6;
    static constexpr size_t kAudioTagBytes = 700;

private:
    void WriteVideoFrame(const CVMVideoFrameItem& frame);
    void WriteH264Frame(const CVMVideoFrameItem& frame);
    void Put(const void* bytes, size_t count);

    SYSUtils::IStreamSeq* m_out;
    std::string m_buffer;
    FlvCtx::TagWriter m_tags{m_buffer};
    const BYTE m_codec;
    // H.264: the units of the frame at hand, and the SPS and PPS of the first and the last sequence
    // header.
    std::vector<FlvCtx::NalUnit> m_units;
    std::string m_firstSps;
    std::string m_firstPps;
    std::string m_sps;
    std::string m_pps;
    bool m_bHaveConfig = false;
};

// Writes `container` as a whole FLV file to `out`. Width and height go into the metadata as given;
// `subject` (UTF-16, none when empty) becomes its "subject". Video in a codec the writer does not
// write (anything but H.264, VP6 and Sorenson H.263) raises E_FAIL before anything is written.
void WriteFlvFile(CAVDataContainer& container, DWORD width, DWORD height, SYSUtils::IStreamSeq* out,
                  std::u16string_view subject = {});
