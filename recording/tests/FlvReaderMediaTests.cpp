// The FLV reader with its frame sink over real files: ffmpeg's H.264 and Sorenson files decode to the
// pictures ffmpeg decodes and seek to their key frames, the writer's files read back frame for frame,
// and the sink splits MP3 tags into frames and encodes linear PCM.
#include "recording/FlvMediaSink.h"
#include "recording/FlvWriter.h"
#include "recording/tests/MemContainer.h"

#include "platform/crypt/tests/ToolRun.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace recording_tests;

// One frame handed out, with its bytes.
struct Frame {
    DWORD time = 0;
    bool key = false;
    std::string bytes;
};

struct ReadBack {
    std::vector<Frame> video;
    CMp3FrameList audio;
};

double Psnr(const BYTE* a, const BYTE* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

class FlvReaderMedia : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    testsupport::ToolRun Run(const std::vector<std::string>& argv)
    {
        return testsupport::RunTool(argv, {}, m_dir.Path().string());
    }
    HANDLE OpenFile(const std::string& name)
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = CreateFileW(win::Utf8ToUtf16(m_dir.File(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(m_h, INVALID_HANDLE_VALUE);
        return m_h;
    }
    // Every media tag from the current position on.
    static void ReadAll(CFlvReader& reader, ReadBack& out)
    {
        CFlvFrameSink sink(&out.audio);
        DWORD time = 0;
        while (reader.ReadMediaTag(time, &sink))
            if (const CVMVideoFrameItem* f = sink.GetFrame())
                out.video.push_back({f->m_dwTime, f->m_nKeyFrame != 0,
                                     std::string(reinterpret_cast<const char*>(f->m_pData.get()), f->m_nSize)});
    }

    velmo_test::TempDir m_dir;
    HANDLE m_h = nullptr;
};

TEST_F(FlvReaderMedia, FfmpegFilesDecodeToFfmpegsPicturesAndSeekToKeyFrames)
{
    constexpr int kW = 352, kH = 288;
    const struct {
        const char* encoder;
        BYTE codec;
    } cases[] = {{"libx264", FlvCtx::Codec_H264}, {"flv", FlvCtx::Codec_Sorenson}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::string name = std::string(c.encoder) + ".flv";
        const testsupport::ToolRun made =
            Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-f", "lavfi",
                 "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", c.encoder, "-g", "15", "-c:a", "libmp3lame",
                 "-t", "3", name});
        ASSERT_EQ(made.status, 0) << made.err;
        const testsupport::ToolRun raw =
            Run({"ffmpeg", "-nostdin", "-v", "error", "-i", name, "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt",
                 "yuv420p", "-"});
        ASSERT_EQ(raw.status, 0) << raw.err;
        const testsupport::ToolRun probe = Run({"ffprobe", "-v", "error", "-select_streams", "a", "-count_frames",
                                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", name});
        ASSERT_EQ(probe.status, 0) << probe.err;

        CFlvReader reader;
        FlvCtx::Script_EntryList list;
        EXPECT_NE(reader.Open(OpenFile(name), list), nullptr);
        EXPECT_EQ(reader.m_nWidth, DWORD(kW));
        EXPECT_EQ(reader.m_nHeight, DWORD(kH));
        EXPECT_NEAR(double(reader.m_nDuration), 3000, 200);
        ReadBack back;
        ReadAll(reader, back);
        EXPECT_EQ(reader.GetVideoCodec(), c.codec);
        EXPECT_EQ(back.audio.Count(), std::stoi(probe.out));
        ASSERT_EQ(back.video.size(), 45u);

        // Our frames through the decoder the reader names give ffmpeg's pictures, in order.
        std::unique_ptr<CVideoDecoder> decoder(CreateFlvVideoDecoder(reader.GetVideoCodec()));
        ASSERT_TRUE(decoder);
        const BITMAPINFOHEADER out = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
        ASSERT_TRUE(decoder->Init(&out));
        const size_t picture = size_t(kW) * kH * 3 / 2;
        size_t pictures = 0;
        for (const Frame& f : back.video) {
            if (!decoder->Decode(reinterpret_cast<const BYTE*>(f.bytes.data()), DWORD(f.bytes.size())))
                continue;
            ASSERT_GE(raw.out.size(), (pictures + 1) * picture);
            EXPECT_GT(Psnr(decoder->GetOutputBuffer(), reinterpret_cast<const BYTE*>(raw.out.data()) + pictures * picture,
                           picture),
                      30.0)
                << pictures;
            ++pictures;
        }
        EXPECT_GE(pictures, 40u); // a decoder with frames in flight at the end may hold a few back

        // A seek lands on the last key frame at or before the time.
        ASSERT_TRUE(back.video.front().key);
        for (DWORD t : {0u, 1400u, 2100u, 9000u}) {
            SCOPED_TRACE(t);
            DWORD wantKey = back.video.front().time; // the first frame for a time before it
            for (const Frame& f : back.video)
                if (f.key && f.time <= t)
                    wantKey = f.time;
            reader.Seek(t);
            CFlvFrameSink sink;
            DWORD time = 0;
            while (reader.ReadMediaTag(time, &sink) && !sink.GetFrame()) {
            }
            ASSERT_TRUE(sink.GetFrame());
            EXPECT_TRUE(sink.GetFrame()->m_nKeyFrame);
            EXPECT_EQ(sink.GetFrame()->m_dwTime, wantKey);
        }
    }
}

TEST_F(FlvReaderMedia, WrittenFilesReadBackFrameForFrame)
{
    // openh264 frames of testsrc, key frames at 0 and 10, and MP3 frames of a tone.
    constexpr int kW = 160, kH = 120, kFrames = 20;
    const testsupport::ToolRun raw =
        Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-frames:v",
             std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    CMemContainer h264;
    std::unique_ptr<CVideoEncoder> encoder(CreateVideoEncoder(enVC_H264, true));
    const BITMAPINFOHEADER header = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
    ASSERT_EQ(encoder->Init(&header, 0, 256, 10, 0), 1);
    const size_t picture = size_t(kW) * kH * 3 / 2;
    for (int i = 0; i < kFrames; ++i) {
        const BYTE* data = nullptr;
        DWORD size = 0;
        int key = i % 10 == 0 ? 1 : 0;
        ASSERT_EQ(encoder->Encode(reinterpret_cast<const BYTE*>(raw.out.data()) + i * picture, DWORD(picture), &data,
                                  &size, &key),
                  1);
        h264.AddVideo(uint32_t(i * 100), key != 0, std::string(reinterpret_cast<const char*>(data), size));
    }
    int16_t pcm[kMp3BlockSamples];
    for (int b = 0; b < 80; ++b) {
        for (int s = 0; s < kMp3BlockSamples; ++s)
            pcm[s] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(b * kMp3BlockSamples + s) / kMp3SampleRate));
        h264.audio.EncodeBlock(pcm);
    }
    h264.hasAudio = true;
    h264.duration = 2000;
    // VP6 frames as a peer sent them (no encoder exists here): bytes the reader must give back as they are.
    CMemContainer vp6;
    vp6.codec = FlvCtx::Codec_VP6;
    for (int i = 0; i < 6; ++i)
        vp6.AddVideo(uint32_t(i * 70), i % 3 == 0, std::string(size_t(5 + i), char('a' + i)));
    vp6.duration = 420;

    for (CMemContainer* box : {&h264, &vp6}) {
        SCOPED_TRACE(int(box->codec));
        box->Rewind();
        ComPtr<CMemStream> out(new CMemStream);
        WriteFlvFile(*box, kW, kH, out.Get(), u"Caf\u00e9 \u2013 notes");
        // The conversion's own script tag after the last media tag.
        FlvCtx::Script_Entry velmo("onVelmoData");
        velmo.AddString("FileId", u"{F}");
        velmo.AddString("Creator", u"alice@velmo.com");
        FlvCtx::TagWriter(out->bytes).WriteScriptTag(velmo);
        {
            std::ofstream f(m_dir.File("w.flv"), std::ios::binary);
            f << out->bytes;
        }

        CFlvReader reader;
        reader.OpenMedia(OpenFile("w.flv"));
        EXPECT_EQ(reader.m_nWidth, DWORD(kW));
        EXPECT_EQ(reader.m_nDuration, box->duration);
        EXPECT_EQ(reader.m_sSubject, u"Caf\u00e9 \u2013 notes");
        EXPECT_EQ(reader.m_bHasAudio, box->hasAudio);
        ReadBack back;
        CFlvFrameSink sink(&back.audio);
        DWORD time = 0;
        FlvCtx::Script_EntryList list;
        BYTE type = 0;
        while (reader.ReadIndexedTag(time, list, &sink, &type)) {
            if (const CVMVideoFrameItem* f = sink.GetFrame())
                back.video.push_back({f->m_dwTime, f->m_nKeyFrame != 0,
                                      std::string(reinterpret_cast<const char*>(f->m_pData.get()), f->m_nSize)});
            if (type == FlvCtx::Tag_Script)
                break;
        }
        EXPECT_EQ(reader.GetVideoCodec(), box->codec);
        ASSERT_EQ(back.video.size(), box->video.size());
        for (size_t i = 0; i < back.video.size(); ++i) {
            SCOPED_TRACE(i);
            const CVMVideoFrameItem& want = *box->video[i];
            EXPECT_EQ(back.video[i].time, want.m_dwTime);
            EXPECT_EQ(back.video[i].key, want.m_nKeyFrame != 0);
            EXPECT_TRUE(back.video[i].bytes ==
                        std::string(reinterpret_cast<const char*>(want.m_pData.get()), want.m_nSize));
        }
        // The same MP3 bytes, frame after frame (a node of the container may hold no frame or two).
        auto bytes = [](const CMp3FrameList& list) {
            std::string s;
            for (const Mp3FrameNode* n = list.Head(); n; n = n->pNext)
                s.append(reinterpret_cast<const char*>(n->Data()), n->nLength);
            return s;
        };
        EXPECT_TRUE(bytes(back.audio) == bytes(box->audio));
        EXPECT_EQ(back.audio.Count() > 0, box->hasAudio);
        ASSERT_EQ(type, FlvCtx::Tag_Script);
        const FlvCtx::Script_Entry* read = list.Find("onVelmoData");
        ASSERT_TRUE(read && read->AsList());
        EXPECT_EQ(*read->AsList()->m_List.Find("Creator")->AsText(), "alice@velmo.com");
        EXPECT_FALSE(reader.ReadTag(time, list));
        // Seeking into the second half lands on its key frame.
        reader.Seek(box->video[4]->m_dwTime);
        sink.OnNewTag();
        while (reader.ReadMediaTag(time, &sink) && !sink.GetFrame()) {
        }
        ASSERT_TRUE(sink.GetFrame());
        EXPECT_EQ(sink.GetFrame()->m_dwTime, box->video[3]->m_nKeyFrame ? box->video[3]->m_dwTime : 0u);
    }
}

TEST_F(FlvReaderMedia, SinkSplitsMp3TagsAndEncodesLinearPcm)
{
    // Three MP3 frames as LAME writes them through ffmpeg, without a Xing frame in front.
    const testsupport::ToolRun made =
        Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=440:sample_rate=22050", "-ac", "1",
             "-c:a", "libmp3lame", "-frames:a", "3", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", "-"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string& mp3 = made.out;

    CMp3FrameList audio;
    CFlvFrameSink sink(&audio);
    sink.OnMp3(reinterpret_cast<const BYTE*>((mp3 + "12345").data()), DWORD(mp3.size() + 5));
    EXPECT_EQ(audio.Count(), 3); // the five trailing bytes are no frame
    audio.Clear();

    // PCM tags of 1000 bytes through a reader: the first frame comes with the second tag.
    auto be = [](uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i)
            s += char(v >> (8 * i));
        return s;
    };
    std::string file = std::string("FLV\x01\x04", 5) + be(9, 4) + be(0, 4);
    for (int t = 0; t < 3; ++t)
        file += std::string("\x08", 1) + be(1001, 3) + be(t * 23, 3) + std::string(4, '\0') + "\x0a" +
                std::string(1000, '\0') + be(1012, 4);
    {
        std::ofstream f(m_dir.File("pcm.flv"), std::ios::binary);
        f << file;
    }
    CFlvReader reader;
    reader.OpenMedia(OpenFile("pcm.flv"));
    DWORD time = 0;
    std::vector<int> counts;
    while (reader.ReadMediaTag(time, &sink))
        counts.push_back(audio.Count());
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
}

} // namespace
