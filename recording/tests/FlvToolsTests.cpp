// Files of the FLV writer checked by other readers: ffprobe and ffmpeg read the H.264 and MP3 streams
// with their frame counts, key frames, duration and subject, and flvmeta finds the files sound and
// lists the script tag a converted recording appends.
#include "recording/FlvWriter.h"
#include "recording/tests/Ffprobe.h"
#include "recording/tests/MemContainer.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace recording_tests;

constexpr int kW = 160, kH = 120, kFps = 15, kFrames = 45;
const std::set<int> kKeys = {0, 20, 37};

// testsrc frames coded by openh264 with key frames where asked, and a 440 Hz tone as MP3 frames made
// block by block, over the three seconds of the pictures.
struct Media {
    CMemContainer box;
    std::vector<uint32_t> keyTimes;
    int mp3Frames = 0;

    Media()
    {
        SysUtilsInitialize();
        const testsupport::ToolRun raw = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "testsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=" + std::to_string(kFps),
             "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        EXPECT_EQ(raw.status, 0) << raw.err;
        const size_t picture = size_t(kW) * kH * 3 / 2;
        std::unique_ptr<CVideoEncoder> encoder(CreateVideoEncoder(enVC_H264, true));
        const BITMAPINFOHEADER header = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
        EXPECT_EQ(encoder->Init(&header, 0, 256, kFps, 0), 1);
        for (int i = 0; i < kFrames && raw.out.size() >= (i + 1) * picture; ++i) {
            const BYTE* data = nullptr;
            DWORD size = 0;
            int key = kKeys.count(i) ? 1 : 0;
            EXPECT_EQ(encoder->Encode(reinterpret_cast<const BYTE*>(raw.out.data()) + i * picture, DWORD(picture),
                                      &data, &size, &key),
                      1);
            const uint32_t time = uint32_t(i * 1000 / kFps);
            box.AddVideo(time, key != 0, std::string(reinterpret_cast<const char*>(data), size));
            if (key)
                keyTimes.push_back(time);
        }
        const int blocks = kFrames * kMp3SampleRate / kFps / kMp3BlockSamples;
        int16_t pcm[kMp3BlockSamples];
        for (int b = 0; b < blocks; ++b) {
            for (int s = 0; s < kMp3BlockSamples; ++s)
                pcm[s] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(b * kMp3BlockSamples + s) / kMp3SampleRate));
            box.audio.EncodeBlock(pcm);
        }
        box.hasAudio = true;
        for (const Mp3FrameNode* n = box.audio.Head(); n; n = n->pNext)
            for (int32_t at = 0, end; (end = FindMp3FrameEnd(n->Data() + at, n->nLength - at)) > 0; at += end)
                ++mp3Frames;
        box.duration = kFrames * 1000 / kFps;
        box.frameRate = kFps;
        box.videoRate = 256;
        box.audioRate = 32;
    }
};

Media& Made()
{
    static Media media;
    return media;
}

class FlvTools : public ::testing::Test {
protected:
    // `box` written through the runtime's file stream to a file of the test's folder.
    std::string WriteFile(const std::string& name, CAVDataContainer& box, std::u16string_view subject = {})
    {
        ComPtr<SYSUtils::IStreamFile> file;
        const std::u16string path = win::Utf8ToUtf16(m_dir.File(name));
        EXPECT_EQ(SYSUtils::GetStreamFileFactory()->CreateFile(&file, path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS,
                                                                FILE_ATTRIBUTE_NORMAL, nullptr, nullptr),
                  S_OK);
        if (file)
            WriteFlvFile(box, kW, kH, file.Get(), subject);
        return name;
    }
    // The made media with or without each stream.
    std::string WriteMade(const std::string& name, bool audio, bool video, std::u16string_view subject = {})
    {
        CMemContainer& box = Made().box;
        box.Rewind();
        box.hasAudio = audio;
        box.hasVideo = video;
        WriteFile(name, box, subject);
        box.hasAudio = box.hasVideo = true;
        return name;
    }
    testsupport::ToolRun Run(const std::vector<std::string>& argv)
    {
        return testsupport::RunTool(argv, {}, m_dir.Path().string());
    }
    std::map<std::string, std::string> Probe(const std::string& file, const std::string& select,
                                             const std::string& entries)
    {
        return recording_tests::Probe(m_dir.Path().string(), file, select, entries);
    }

    velmo_test::TempDir m_dir;
};

TEST_F(FlvTools, FfprobeAndFfmpegReadTheH264AndMp3Streams)
{
    const std::string file = WriteMade("both.flv", true, true, u"Weekly call \u2013 Caf\u00e9");
    const Media& media = Made();

    auto audio = Probe(file, "a", "stream=codec_name,sample_rate,channels,nb_read_frames");
    EXPECT_EQ(audio["codec_name"], "mp3");
    EXPECT_EQ(audio["sample_rate"], "22050");
    EXPECT_EQ(audio["channels"], "1");
    EXPECT_EQ(audio["nb_read_frames"], std::to_string(media.mp3Frames));
    auto video = Probe(file, "v", "stream=codec_name,width,height,nb_read_frames");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], std::to_string(kW));
    EXPECT_EQ(video["height"], std::to_string(kH));
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));
    auto format = Probe(file, "", "format=duration:format_tags=subject");
    EXPECT_EQ(format["duration"], "3.000000");
    EXPECT_EQ(format["TAG:subject"], "Weekly call \xe2\x80\x93 Caf\xc3\xa9");

    // The key frames are where they were made (pts in ms), among every frame made.
    const testsupport::ToolRun packets = Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                              "packet=pts,flags", "-of", "csv=p=0", file});
    ASSERT_EQ(packets.status, 0) << packets.err;
    std::vector<uint32_t> keys;
    size_t count = 0;
    std::istringstream lines(packets.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue; // after a packet that carries new parameter sets as side data
        ++count;
        if (line.find(",K") != std::string::npos)
            keys.push_back(uint32_t(std::stoul(line)));
    }
    EXPECT_EQ(count, size_t(kFrames));
    EXPECT_EQ(keys, media.keyTimes);

    // ffmpeg decodes both streams without a word, also past the key frames whose parameter sets
    // openh264 numbered anew.
    const testsupport::ToolRun decode = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
}

TEST_F(FlvTools, FlvmetaFindsNoErrorInAnyShape)
{
    CMemContainer announced; // both streams announced, no frame of either
    announced.hasAudio = announced.hasVideo = true;
    announced.duration = 0;
    const std::string files[] = {WriteMade("both.flv", true, true), WriteMade("audio.flv", true, false),
                                 WriteMade("video.flv", false, true), WriteFile("empty.flv", announced)};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const testsupport::ToolRun check = Run({"flvmeta", "-C", file});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("0 error(s)"), std::string::npos) << check.out;
    }
    // The empty one is the header and the metadata tag alone.
    const velmo_test::Bytes empty = velmo_test::ReadFileBytes(m_dir.File("empty.flv"));
    ASSERT_GT(empty.size(), 13u + 15);
    EXPECT_EQ(empty[13], FlvCtx::Tag_Script);
    const size_t metaSize = size_t(empty[14]) << 16 | size_t(empty[15]) << 8 | empty[16];
    EXPECT_EQ(empty.size(), 13 + 11 + metaSize + 4);
}

TEST_F(FlvTools, SecondScriptTagAfterTheMediaListsItsEntriesInOrder)
{
    CMemContainer& box = Made().box;
    box.Rewind();
    ComPtr<CMemStream> out(new CMemStream);
    WriteFlvFile(box, kW, kH, out.Get());
    FlvCtx::Script_Entry velmo("onVelmoData");
    velmo.AddString("Creator", u"alice@velmo.com");
    velmo.AddString("Participant", u"bob@velmo.com");
    velmo.AddString("Participant", u"MOBILE:@phone:555:Shop");
    velmo.AddString("FileId", u"{0C3C8A52-1D0B-4F4E-9D36-7A1B2C3D4E5F}");
    std::string tag;
    FlvCtx::TagWriter(tag).WriteScriptTag(velmo);
    out->Write(tag.data(), DWORD(tag.size()));
    velmo_test::WriteFileBytes(m_dir.File("rec.flv"), velmo_test::Bytes(out->bytes.begin(), out->bytes.end()));

    const testsupport::ToolRun dump = Run({"flvmeta", "-D", "-j", "-e", "onVelmoData", "rec.flv"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const size_t creator = dump.out.find("\"Creator\":\"alice@velmo.com\"");
    const size_t bob = dump.out.find("\"Participant\":\"bob@velmo.com\"");
    const size_t shop = dump.out.find("\"Participant\":\"MOBILE:@phone:555:Shop\"");
    ASSERT_NE(creator, std::string::npos) << dump.out;
    ASSERT_NE(bob, std::string::npos) << dump.out;
    ASSERT_NE(shop, std::string::npos) << dump.out;
    EXPECT_LT(creator, bob);
    EXPECT_LT(bob, shop);
    // The recorded-calls store reads the metadata and finds the tag as the file's last.
    HANDLE h = CreateFileW(win::Utf8ToUtf16(m_dir.File("rec.flv")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CFlvReader reader;
    FlvCtx::Script_EntryList list;
    EXPECT_NE(reader.Open(h, list), nullptr);
    EXPECT_EQ(reader.m_nDuration, DWORD(kFrames * 1000 / kFps));
    EXPECT_EQ(reader.m_nWidth, DWORD(kW));
    EXPECT_EQ(reader.m_nHeight, DWORD(kH));
    EXPECT_EQ(reader.m_nAudioSampleRate, 22050u);
    EXPECT_TRUE(reader.m_bHasAudio && reader.m_bHasVideo);
    ULONGLONG position = 0;
    ASSERT_TRUE(reader.ReadLastTag(list, position));
    EXPECT_EQ(position, out->bytes.size() - tag.size());
    const FlvCtx::Script_Entry* read = list.Find("onVelmoData");
    ASSERT_TRUE(read && read->AsList());
    EXPECT_EQ(read->AsList()->m_List.GetCount(), 4u);
    CloseHandle(h);

    // It follows the last media tag (with the time stamp 0 of every script tag, which flvmeta's check
    // calls decreasing; ffmpeg reads on).
    const testsupport::ToolRun decode = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", "rec.flv", "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
    const std::vector<Tag> tags = Tags(out->bytes);
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(tags.back().type, FlvCtx::Tag_Script);
    EXPECT_NE(tags[tags.size() - 2].type, FlvCtx::Tag_Script);
}

} // namespace
