// The AV data containers: an FLV file drawn at two paces, cancelled or reporting progress; the
// recording in memory with its numbers; the sound trimmed to the first picture; the recorded-calls
// window's seam.
#include "recording/AVDataContainers.h"
#include "recording/FlvWriter.h"
#include "recording/RecordedCallsHost.h"
#include "recording/tests/MemContainer.h"

#include "platform/crypt/tests/ToolRun.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

using namespace recording_tests;
using testsupport::RaisedBy;

// `count` real MP3 frames of a quiet tone.
// (LAME's output split into whole frames, as a reader splits a tag).
void AddMp3Frames(CMp3FrameList& list, int count)
{
    CMp3FrameList encoded;
    encoded.InitCodecs();
    int16_t block[kMp3BlockSamples];
    for (int n = 0; list.Count() < count && n < count * 4; ++n) {
        for (int i = 0; i < kMp3BlockSamples; ++i)
            block[i] = static_cast<int16_t>((i * 37 + n) % 2000 - 1000);
        encoded.EncodeBlock(block);
        for (const Mp3FrameNode* f = encoded.Head(); f && list.Count() < count; f = f->pNext) {
            const BYTE* at = f->Data();
            int32_t left = f->nLength;
            while (list.Count() < count) {
                const int32_t end = FindMp3FrameEnd(at, left);
                if (end <= 0)
                    break;
                list.Append(at, end);
                at += end;
                left -= end;
            }
        }
        encoded.Clear();
    }
}

// A VP6 file of `audio` MP3 frames and one picture every 100 ms from `firstPicture` to `end`.
class FlvFile {
public:
    FlvFile(int audio, DWORD firstPicture, DWORD end)
    {
        CMemContainer box;
        box.codec = FlvCtx::Codec_VP6;
        AddMp3Frames(box.audio, audio);
        box.hasAudio = audio > 0;
        for (DWORD t = firstPicture; t < end; t += 100)
            box.AddVideo(t, t == firstPicture, "pic" + std::to_string(t));
        box.duration = end;
        box.frameRate = 10;
        box.audioRate = 32;
        box.videoRate = 7;
        ComPtr<CMemStream> out(new CMemStream);
        WriteFlvFile(box, 352, 288, out.Get(), u"Subject");
        path = dir.File("m.flv");
        std::ofstream(path, std::ios::binary) << out->bytes;
        file = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        reader.OpenMedia(file);
    }
    ~FlvFile()
    {
        reader.Close();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }

    velmo_test::TempDir dir;
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    CFlvReader reader;
};

std::string FrameBytes(const CVMVideoFrameItem* f)
{
    return std::string(reinterpret_cast<const char*>(f->m_pData.get()), f->m_nSize);
}

class Containers : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
};

} // namespace

TEST_F(Containers, FlvFileDrawnAtTwoPacesKeepsEveryFrameInOrder)
{
    FlvFile flv(120, 0, 3000);
    CAVDataContainer_FromFlv box(flv.reader);
    EXPECT_EQ(box.GetDuration(), 3000u);
    EXPECT_TRUE(box.HasVideo());
    EXPECT_TRUE(box.HasAudio());
    EXPECT_EQ(box.GetFrameRate(), 10.0);
    EXPECT_EQ(box.GetAudioDataRate(), 32.0);
    EXPECT_EQ(box.GetVideoDataRate(), 7.0);
    EXPECT_EQ(box.GetVideoCodec(), FlvCtx::Codec_VP6);

    // Only sound: every picture of the file waits in the read-ahead queue.
    int audio = 0;
    while (const Mp3FrameNode* n = box.NextAudioFrame()) {
        EXPECT_GT(n->nLength, 0);
        ++audio;
    }
    EXPECT_EQ(audio, 120);
    EXPECT_EQ(box.PendingVideoFrames(), 30u);
    for (DWORD t = 0; t < 3000; t += 100) {
        const CVMVideoFrameItem* f = box.NextVideoFrame();
        ASSERT_TRUE(f) << t;
        EXPECT_EQ(f->m_dwTime, t);
        EXPECT_EQ(FrameBytes(f), "pic" + std::to_string(t));
    }
    EXPECT_EQ(box.NextVideoFrame(), nullptr);
    EXPECT_EQ(box.NextAudioFrame(), nullptr);

    // Written again through the writer, the same frames come out.
    flv.reader.Seek(0);
    CAVDataContainer_FromFlv again(flv.reader);
    ComPtr<CMemStream> out(new CMemStream);
    WriteFlvFile(again, 352, 288, out.Get());
    size_t videoTags = 0;
    for (const Tag& t : Tags(out->bytes))
        videoTags += t.type == FlvCtx::Tag_Video;
    EXPECT_EQ(videoTags, 30u);
}

TEST_F(Containers, CancelAndProgressStopAtTheNextTag)
{
    {
        FlvFile flv(200, 0, 5000);
        volatile BYTE cancel = 0;
        CAVDataContainer_FromFlv_FromRecorder box(flv.reader, &cancel);
        ASSERT_TRUE(box.NextAudioFrame());
        ASSERT_TRUE(box.NextVideoFrame());
        cancel = 1;
        // Frames already read still come; the next tag read raises.
        EXPECT_EQ(RaisedBy([&] {
                      for (size_t i = 0; i <= CMuxBuilder_Flv::kMaxAudioFrames; ++i)
                          box.NextAudioFrame();
                  }).hr,
                  E_ABORT);
    }
    {
        // A virtual clock 30 ms on per tag: reports come at most every 100 ms, the first at once.
        FlvFile flv(200, 0, 5000);
        uint64_t now = 1000;
        std::vector<uint64_t> reports;
        bool go = true;
        CAVDataContainer_FromFlv_Ex box(
            flv.reader,
            [&](DWORD, DWORD duration) {
                EXPECT_EQ(duration, 5000u);
                reports.push_back(now);
                return go;
            },
            [&] { return now += 30; });
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(box.NextAudioFrame());
        ASSERT_GE(reports.size(), 2u);
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i] - reports[i - 1], 100u);
        go = false;
        EXPECT_EQ(RaisedBy([&] {
                      while (box.NextVideoFrame()) {
                      }
                  }).hr,
                  E_ABORT);
    }
}

TEST_F(Containers, RecordingInMemory)
{
    CMp3FrameList audio;
    AddMp3Frames(audio, 40);
    CVMVideoBuffer video;
    const std::string pictures[] = {"aaaa", "bb", "cccccc"};
    for (int i = 0; i < 3; ++i)
        video.appendFrame(uint32_t(i * 200), i == 0, reinterpret_cast<const BYTE*>(pictures[i].data()),
                          int32_t(pictures[i].size()));
    uint64_t audioBytes = 0;
    for (const Mp3FrameNode* n = audio.Head(); n; n = n->pNext)
        audioBytes += n->nLength;

    volatile BYTE cancel = 0;
    CAVDataContainer_Static box(audio, video, 2000, &cancel);
    EXPECT_TRUE(box.HasVideo());
    EXPECT_TRUE(box.HasAudio());
    EXPECT_EQ(box.GetVideoCodec(), FlvCtx::Codec_H264);
    EXPECT_DOUBLE_EQ(box.GetFrameRate(), 1.5);
    EXPECT_DOUBLE_EQ(box.GetVideoDataRate(), 12 / 2.0 / 128);
    EXPECT_DOUBLE_EQ(box.GetAudioDataRate(), double(audioBytes) / 2.0 / 128);
    EXPECT_EQ(FrameBytes(box.NextVideoFrame()), "aaaa");
    EXPECT_EQ(box.NextAudioFrame(), audio.Head());
    EXPECT_EQ(box.NextAudioFrame(), audio.Head()->pNext);
    cancel = 1;
    EXPECT_EQ(RaisedBy([&] { box.NextVideoFrame(); }).hr, E_ABORT);
    EXPECT_EQ(RaisedBy([&] { box.NextAudioFrame(); }).hr, E_ABORT);
    EXPECT_EQ(video.GetFrameCount(), 3u) << "the frames stay where they were";

    // Duration 0: no rates.
    CMp3FrameList none;
    CVMVideoBuffer empty;
    CAVDataContainer_Static zero(none, empty, 0, nullptr);
    EXPECT_FALSE(zero.HasVideo());
    EXPECT_FALSE(zero.HasAudio());
    EXPECT_EQ(zero.GetFrameRate(), 0.0);
    EXPECT_EQ(zero.GetVideoDataRate(), 0.0);
    EXPECT_EQ(zero.GetAudioDataRate(), 0.0);
    EXPECT_EQ(zero.NextVideoFrame(), nullptr);
    EXPECT_EQ(zero.NextAudioFrame(), nullptr);
}

TEST_F(Containers, AVSyncDropsTheSoundBeforeTheFirstPicture)
{
    const struct {
        DWORD firstPicture;
        bool video;
        DWORD dropped, offset, picture;
    } cases[] = {
        {1000, true, 38, 992, 8}, // frame 38 ends after the picture
        {0, true, 0, 0, 0},
        {26, true, 0, 0, 26},     // the first frame ends at 26: not before the picture
        {27, true, 1, 26, 1},
        {0, false, 0, 0, 0},      // no picture: every frame stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstPicture);
        CMemContainer inner;
        for (int i = 0; i < 100; ++i)
            inner.AddAudio("frame" + std::to_string(i));
        if (c.video) {
            inner.AddVideo(c.firstPicture, true, "first");
            inner.AddVideo(c.firstPicture + 500, false, "second");
        }
        inner.duration = 2612;
        CAVDataContainer_AVSync sync(inner);
        EXPECT_EQ(sync.GetDroppedAudioFrames(), c.dropped);
        EXPECT_EQ(sync.GetOffset(), c.offset);
        EXPECT_EQ(sync.GetDuration(), 2612 - c.offset);
        const Mp3FrameNode* a = sync.NextAudioFrame();
        ASSERT_TRUE(a);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->Data()), a->nLength),
                  "frame" + std::to_string(c.dropped));
        if (c.video) {
            const CVMVideoFrameItem* v = sync.NextVideoFrame();
            ASSERT_TRUE(v);
            EXPECT_EQ(v->m_dwTime, c.picture);
            EXPECT_EQ(FrameBytes(v), "first");
            EXPECT_EQ(v->m_nKeyFrame, 1);
            v = sync.NextVideoFrame();
            ASSERT_TRUE(v);
            EXPECT_EQ(v->m_dwTime, c.picture + 500);
            EXPECT_EQ(FrameBytes(v), "second");
        }
        EXPECT_EQ(sync.NextVideoFrame(), nullptr);
    }
    // An offset past the duration leaves none.
    CMemContainer shortOne;
    for (int i = 0; i < 50; ++i)
        shortOne.AddAudio("f");
    shortOne.AddVideo(1000, true, "x");
    shortOne.duration = 500;
    EXPECT_EQ(CAVDataContainer_AVSync(shortOne).GetDuration(), 0u);
}

namespace {

class RecordingHost : public CRecordedCallsNoHost {
public:
    int ShowRecordingSaveAsDialog(std::u16string& path, win::ui::Window*, bool videoOff, DWORD& format) override
    {
        calls.push_back(videoOff ? "dialog:videooff" : "dialog");
        path = u"/tmp/out.flv";
        format = kFormatFlv;
        return 1;
    }
    bool ExportRecording(const std::u16string&, const std::u16string& target, DWORD format, win::ui::Window*) override
    {
        calls.push_back("export:" + std::string(target.begin(), target.end()) + ":" + std::to_string(format));
        return true;
    }
    void StartNextRecordingConversion() override { calls.push_back("next"); }
    std::vector<std::string> calls;
};

} // namespace

TEST(RecordedCallsHostSeam, RegisteredWindowGetsTheCallsAndDefaultsOtherwise)
{
    std::u16string path;
    DWORD format = 9;
    EXPECT_EQ(RecordedCallsHost().ShowRecordingSaveAsDialog(path, nullptr, false, format), 2);
    EXPECT_FALSE(RecordedCallsHost().ExportRecording(u"a", u"b", 0, nullptr));
    EXPECT_FALSE(RecordedCallsHost().OpenRecordedCallsForClient(IRecordedCallsHost::kModeList, u"", 1));

    RecordingHost host;
    SetRecordedCallsHost(&host);
    EXPECT_EQ(RecordedCallsHost().ShowRecordingSaveAsDialog(path, nullptr, true, format), 1);
    EXPECT_TRUE(RecordedCallsHost().ExportRecording(u"in", path, format, nullptr));
    RecordedCallsHost().StartNextRecordingConversion();
    RecordedCallsHost().DeleteRecordingFiles(nullptr); // not overridden: the default
    SetRecordedCallsHost(nullptr);
    RecordedCallsHost().StartNextRecordingConversion();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dialog:videooff", "export:/tmp/out.flv:2", "next"}));
}
