#include "recording/FlvWriter.h"

#include "runtime/SysUtilsException.h"

#include <algorithm>

namespace {

// A tag's data size has 24 bits.
constexpr DWORD kMaxTagData = 0xFFFFFF;
// Output is handed to the stream in pieces of about this size; larger frames go to it directly.
constexpr size_t kFlushAt = 256 * 1024;
constexpr size_t kDirectWrite = 64 * 1024;

constexpr BYTE kAudioFlags = 0x2A; // MP3, 22 kHz, 16-bit, mono
constexpr BYTE kAvcSequenceHeader = 0;
constexpr BYTE kAvcNalUnits = 1;

[[noreturn]] void Fail() { SYSUtils::RaiseError(E_FAIL, nullptr); }

void PutBe32(std::string& out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

} // namespace

CMuxBuilder_Flv::CMuxBuilder_Flv(SYSUtils::IStreamSeq* out, BYTE videoCodec) : m_out(out), m_codec(videoCodec)
{
    m_buffer.reserve(kFlushAt + kDirectWrite);
}

DWORD CMuxBuilder_Flv::AudioFrameTime(uint64_t n)
{
    return static_cast<DWORD>(n * 576000 / kMp3SampleRate);
}

void CMuxBuilder_Flv::Put(const void* bytes, size_t count)
{
    m_buffer.append(static_cast<const char*>(bytes), count);
    if (m_buffer.size() >= kFlushAt)
        Flush();
}

void CMuxBuilder_Flv::Flush()
{
    if (m_buffer.empty())
        return;
    m_out->Write(m_buffer.data(), static_cast<DWORD>(m_buffer.size()));
    m_buffer.clear();
}

void CMuxBuilder_Flv::WriteRaw(const void* bytes, size_t count) { Put(bytes, count); }

void CMuxBuilder_Flv::WriteFrameHeader(bool isVideo, bool isKeyFrame, DWORD timestamp, DWORD dataSize)
{
    BYTE lead[5];
    size_t n;
    if (!isVideo) {
        lead[0] = kAudioFlags;
        n = 1;
    } else if (m_codec == FlvCtx::Codec_H264) {
        lead[0] = static_cast<BYTE>((isKeyFrame ? 0x10 : 0x20) | FlvCtx::Codec_H264);
        lead[1] = kAvcNalUnits;
        lead[2] = lead[3] = lead[4] = 0; // composition time
        n = 5;
    } else if (m_codec == FlvCtx::Codec_Sorenson) {
        lead[0] = static_cast<BYTE>((isKeyFrame ? 0x10 : 0x20) | FlvCtx::Codec_Sorenson);
        n = 1;
    } else {
        lead[0] = static_cast<BYTE>((isKeyFrame ? 0x10 : 0x20) | m_codec);
        lead[1] = 0; // the VP6 adjustment byte
        n = 2;
    }
    if (dataSize > kMaxTagData - n)
        Fail();
    m_tags.WriteTagHeader(isVideo ? FlvCtx::Tag_Video : FlvCtx::Tag_Audio, timestamp, dataSize + DWORD(n));
    m_buffer.append(reinterpret_cast<const char*>(lead), n);
}

void CMuxBuilder_Flv::Write(const void* bytes, DWORD count)
{
    if (count >= kDirectWrite) {
        Flush();
        m_out->Write(bytes, count);
        return;
    }
    Put(bytes, count);
}

void CMuxBuilder_Flv::EndTag()
{
    m_tags.WritePreviousTagSize();
    if (m_buffer.size() >= kFlushAt)
        Flush();
}

void CMuxBuilder_Flv::WriteScriptTag(const FlvCtx::Script_Entry& top)
{
    m_tags.WriteScriptTag(top);
    if (m_buffer.size() >= kFlushAt)
        Flush();
}

void CMuxBuilder_Flv::WriteStreams(CAVDataContainer& container)
{
    // A container that says it has no stream of a kind gives no tags of it, so the tags agree with
    // the header's flags.
    bool videoDone = !container.HasVideo();
    bool audioDone = !container.HasAudio();
    uint64_t taken = 0; // audio frames taken so far
    CVMVideoFrameItem* pending = nullptr;
    std::string audio;
    audio.reserve(kAudioTagBytes * 2);
    for (;;) {
        if (!videoDone && !pending) {
            pending = container.NextVideoFrame();
            videoDone = !pending;
        }
        const uint64_t until = pending ? pending->m_dwTime : 0xFFFFFFFFull;
        const DWORD tagTime = AudioFrameTime(taken);
        audio.clear();
        size_t frames = 0;
        while (!audioDone && frames < kMaxAudioFrames && taken * 576000 / kMp3SampleRate <= until) {
            const Mp3FrameNode* frame = container.NextAudioFrame();
            if (!frame) {
                audioDone = true;
                break;
            }
            ++taken;
            ++frames;
            const size_t length = static_cast<size_t>(std::max<int32_t>(frame->nLength, 0));
            const bool last = audio.size() + length > kAudioTagBytes;
            audio.append(reinterpret_cast<const char*>(frame->Data()), length);
            if (last)
                break;
        }
        if (!audio.empty()) {
            if (audio.size() > kMaxTagData)
                Fail();
            WriteFrameHeader(false, false, tagTime, static_cast<DWORD>(audio.size()));
            Put(audio.data(), audio.size());
            EndTag();
        }
        // Empty frames make no tag, but the audio after them still comes.
        if (frames > 0)
            continue;
        if (pending) {
            WriteVideoFrame(*pending);
            pending = nullptr;
            continue;
        }
        break;
    }
}

void CMuxBuilder_Flv::WriteVideoFrame(const CVMVideoFrameItem& frame)
{
    if (m_codec == FlvCtx::Codec_H264) {
        WriteH264Frame(frame);
        return;
    }
    const DWORD size = frame.m_pData ? static_cast<DWORD>(std::max<int32_t>(frame.m_nSize, 0)) : 0;
    WriteFrameHeader(true, frame.m_nKeyFrame != 0, frame.m_dwTime, size);
    Write(frame.m_pData.get(), size);
    EndTag();
}

void CMuxBuilder_Flv::WriteH264Frame(const CVMVideoFrameItem& frame)
{
    m_units.clear();
    if (frame.m_pData && frame.m_nSize > 0)
        FlvCtx::SplitAnnexB(frame.m_pData.get(), static_cast<size_t>(frame.m_nSize), m_units);
    const FlvCtx::NalUnit* sps = nullptr;
    const FlvCtx::NalUnit* pps = nullptr;
    for (const FlvCtx::NalUnit& unit : m_units) {
        if (unit.Type() == FlvCtx::Nal_Sps && !sps)
            sps = &unit;
        else if (unit.Type() == FlvCtx::Nal_Pps && !pps)
            pps = &unit;
    }
    if (frame.m_nKeyFrame && sps && pps && (!m_bHaveConfig || sps->Bytes() != m_sps || pps->Bytes() != m_pps)) {
        std::string record;
        if (FlvCtx::MakeAvcConfig(*sps, *pps, record)) {
            m_tags.WriteTagHeader(FlvCtx::Tag_Video, frame.m_dwTime, static_cast<DWORD>(record.size() + 5));
            const char lead[5] = {static_cast<char>(0x10 | FlvCtx::Codec_H264), kAvcSequenceHeader, 0, 0, 0};
            m_buffer.append(lead, 5);
            Put(record.data(), record.size());
            EndTag();
            if (!m_bHaveConfig) {
                m_firstSps.assign(sps->Bytes());
                m_firstPps.assign(pps->Bytes());
            }
            m_sps.assign(sps->Bytes());
            m_pps.assign(pps->Bytes());
            m_bHaveConfig = true;
        }
    }
    // Frames before the first parameter sets give a reader nothing it could decode.
    if (!m_bHaveConfig)
        return;
    // Readers that keep the first sequence header for the whole stream (ffmpeg's among them) find
    // later parameter sets only in the frames: a key frame whose sets differ from the first ones
    // keeps them, so it decodes also when a reader starts there.
    const bool keepSets = frame.m_nKeyFrame && sps && pps && (sps->Bytes() != m_firstSps || pps->Bytes() != m_firstPps);
    auto written = [keepSets](const FlvCtx::NalUnit& unit) {
        const BYTE type = unit.Type();
        return type != FlvCtx::Nal_Aud && (keepSets || (type != FlvCtx::Nal_Sps && type != FlvCtx::Nal_Pps));
    };
    uint64_t payload = 0;
    for (const FlvCtx::NalUnit& unit : m_units)
        payload += written(unit) ? 4 + unit.size : 0;
    if (payload == 0)
        return;
    if (payload > kMaxTagData)
        Fail();
    WriteFrameHeader(true, frame.m_nKeyFrame != 0, frame.m_dwTime, static_cast<DWORD>(payload));
    for (const FlvCtx::NalUnit& unit : m_units) {
        if (!written(unit))
            continue;
        PutBe32(m_buffer, static_cast<uint32_t>(unit.size));
        Write(unit.data, static_cast<DWORD>(unit.size));
    }
    EndTag();
}

void WriteFlvFile(CAVDataContainer& container, DWORD width, DWORD height, SYSUtils::IStreamSeq* out,
                  std::u16string_view subject)
{
    const bool hasVideo = container.HasVideo();
    const bool hasAudio = container.HasAudio();
    const BYTE codec = hasVideo ? container.GetVideoCodec() : BYTE(FlvCtx::Codec_H264);
    if (codec != FlvCtx::Codec_H264 && codec != FlvCtx::Codec_VP6 && codec != FlvCtx::Codec_Sorenson)
        Fail();

    CMuxBuilder_Flv mux(out, codec);
    const BYTE header[13] = {'F', 'L', 'V', 1, static_cast<BYTE>((hasAudio ? 4 : 0) | (hasVideo ? 1 : 0)), 0, 0, 0, 9,
                             0, 0, 0, 0};
    mux.WriteRaw(header, sizeof header);

    FlvCtx::Script_Entry meta("onMetaData");
    if (!subject.empty())
        meta.AddString("subject", subject);
    meta.AddDouble("duration", container.GetDuration() * 0.001);
    meta.AddDouble("audiosamplerate", kMp3SampleRate);
    meta.AddDouble("audiodatarate", container.GetAudioDataRate());
    if (hasVideo) {
        meta.AddDouble("width", width);
        meta.AddDouble("height", height);
        meta.AddDouble("framerate", container.GetFrameRate());
        meta.AddDouble("videodatarate", container.GetVideoDataRate());
    }
    mux.WriteScriptTag(meta);
    mux.WriteStreams(container);
    mux.Flush();
}
