// The FLV writer byte by byte: header flags and metadata keys by what the container has, the
// interleaving of audio and video tags by time, the frame bytes of VP6 and H.264 tags with the H.264
// sequence headers, and the failures that reach the caller.
#include "recording/FlvWriter.h"
#include "recording/tests/MemContainer.h"

#include "testing/HexText.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>

namespace {

using namespace recording_tests;
using testsupport::RaisedBy;

std::string Hex(const std::string& s)
{
    return testsupport::HexText(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string Write(CMemContainer& c, std::u16string_view subject = {})
{
    ComPtr<CMemStream> out(new CMemStream);
    WriteFlvFile(c, 352, 288, out.Get(), subject);
    return out->bytes;
}

// The metadata's keys in file order, each with its number or text.
std::string MetaKeys(const Tag& tag)
{
    FlvCtx::Script_EntryList list;
    FlvCtx::ScriptReader(tag.data.data(), tag.data.size()).ReadObjectBody(list);
    const FlvCtx::Script_Entry* meta = list.Find("onMetaData");
    if (!meta || !meta->AsList() || meta->AsList()->GetType() != FlvCtx::Type_EcmArr)
        return "no onMetaData";
    std::string s;
    const FlvCtx::Script_EntryList& values = meta->AsList()->m_List;
    for (size_t i = 0; i < values.GetCount(); ++i) {
        const FlvCtx::Script_Entry& e = values.At(i);
        s += (s.empty() ? "" : " ") + e.name + "=";
        if (e.AsText()) {
            s += *e.AsText();
        } else if (e.value && e.value->GetType() == FlvCtx::Type_Double) {
            char n[32];
            std::snprintf(n, sizeof n, "%g", static_cast<FlvCtx::Script_Double*>(e.value.get())->m_value);
            s += n;
        }
    }
    return s;
}

// The media tags in order: "a<time>:<MP3 bytes>" for audio, "v<time>" for video.
std::string Layout(const std::vector<Tag>& tags)
{
    std::string s;
    for (const Tag& t : tags) {
        if (t.type == FlvCtx::Tag_Script)
            continue;
        s += s.empty() ? "" : " ";
        if (t.type == FlvCtx::Tag_Audio)
            s += "a" + std::to_string(t.time) + ":" + std::to_string(t.data.size() - 1);
        else
            s += "v" + std::to_string(t.time);
    }
    return s;
}

TEST(FlvWriter, HeaderFlagsAndMetadataFollowTheContainer)
{
    struct Case {
        const char* name;
        bool audio, video;
        std::u16string subject;
        uint8_t flags;
        const char* keys;
    } cases[] = {
        {"audio and video, with a subject", true, true, u"Caf\u00e9 call", 5,
         "subject=Caf\xc3\xa9 call duration=12.5 audiosamplerate=22050 audiodatarate=32 width=352 height=288 "
         "framerate=15 videodatarate=256"},
        {"audio only", true, false, u"", 4, "duration=12.5 audiosamplerate=22050 audiodatarate=32"},
        {"video only still names the audio rates", false, true, u"", 1,
         "duration=12.5 audiosamplerate=22050 audiodatarate=32 width=352 height=288 framerate=15 videodatarate=256"},
        {"empty", false, false, u"", 0, "duration=12.5 audiosamplerate=22050 audiodatarate=32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemContainer box;
        box.duration = 12500;
        box.frameRate = 15;
        box.videoRate = 256;
        box.audioRate = 32;
        if (c.audio)
            box.AddAudio("mp3!");
        if (c.video)
            box.AddVideo(0, true, Unhex("00000001 6742c01e 000001 68ce 000001 6588"));
        const std::string file = Write(box, c.subject);
        ASSERT_GE(file.size(), 13u);
        EXPECT_EQ(Hex(file.substr(0, 13)), "464c5601" + Hex(std::string(1, char(c.flags))) + "0000000900000000");
        bool ok = false;
        const std::vector<Tag> tags = Tags(file, &ok);
        ASSERT_TRUE(ok);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags[0].type, FlvCtx::Tag_Script);
        EXPECT_EQ(tags[0].time, 0u);
        EXPECT_EQ(MetaKeys(tags[0]), c.keys);
        // The media tags are only of the kinds the flags announce.
        size_t audioTags = 0, videoTags = 0;
        for (const Tag& t : tags) {
            audioTags += t.type == FlvCtx::Tag_Audio;
            videoTags += t.type == FlvCtx::Tag_Video;
        }
        EXPECT_EQ(audioTags, c.audio ? 1u : 0u);
        EXPECT_EQ(videoTags, c.video ? 2u : 0u); // the sequence header and the frame
        if (!c.audio && !c.video) {
            EXPECT_EQ(tags.size(), 1u);
        }
    }
}

TEST(FlvWriter, AudioAndVideoTagsInterleaveByTime)
{
    struct Case {
        const char* name;
        std::vector<size_t> audio; // MP3 frame sizes
        std::vector<uint32_t> video;
        const char* layout;
    } cases[] = {
        {"audio first at equal times, then frames that start at or before each video frame",
         std::vector<size_t>(10, 100), {0, 100, 156}, "a0:100 v0 a26:300 v100 a104:300 v156 a182:300"},
        {"six frames a tag: frame 7 opens a tag at 156 ms", std::vector<size_t>(14, 100), {},
         "a0:600 a156:600 a313:200"},
        {"the frame that passes 700 bytes still goes whole into its tag", {300, 300, 300, 300}, {},
         "a0:900 a78:300"},
        {"frame 38 starts at 992 ms", std::vector<size_t>(40, 10), {991, 992},
         "a0:60 a156:60 a313:60 a470:60 a626:60 a783:60 a940:20 v991 a992:10 v992 a1018:10"},
        {"empty MP3 frames make no tag, and the audio after them still comes", {0, 0, 0, 0, 0, 0, 0, 100}, {},
         "a156:100"},
        {"video only", {}, {0, 66, 133}, "v0 v66 v133"},
        {"time stamps past 24 bits", {}, {16777216 + 5, 0x12345678}, "v16777221 v305419896"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemContainer box;
        box.codec = FlvCtx::Codec_VP6;
        for (size_t i = 0; i < c.audio.size(); ++i)
            box.AddAudio(std::string(c.audio[i], static_cast<char>('a' + i % 26)));
        for (uint32_t t : c.video)
            box.AddVideo(t, true, "vp6");
        const std::string file = Write(box);
        bool ok = false;
        const std::vector<Tag> tags = Tags(file, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Layout(tags), c.layout);
        // Audio bytes come in frame order, none lost.
        std::string audio, expected;
        for (size_t i = 0; i < c.audio.size(); ++i)
            expected += std::string(c.audio[i], static_cast<char>('a' + i % 26));
        for (const Tag& t : tags)
            if (t.type == FlvCtx::Tag_Audio) {
                EXPECT_EQ(uint8_t(t.data[0]), 0x2A);
                audio += t.data.substr(1);
            }
        EXPECT_EQ(audio, expected);
    }
    // The extension byte holds bits 24-31, the 3-byte field the rest.
    CMemContainer box;
    box.codec = FlvCtx::Codec_VP6;
    box.AddVideo(0x12345678, false, "x");
    const std::string file = Write(box);
    const size_t at = file.size() - 4 - 3 - 11;
    EXPECT_EQ(Hex(file.substr(at, 11)), "0900000334567812000000");
}

TEST(FlvWriter, VideoFrameBytesOfEachCodec)
{
    // VP6: frame byte and the adjustment byte before the frame as it is.
    CMemContainer vp6;
    vp6.codec = FlvCtx::Codec_VP6;
    vp6.AddVideo(0, true, "key");
    vp6.AddVideo(40, false, "inter");
    std::vector<Tag> tags = Tags(Write(vp6));
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(Hex(tags[1].data), "1400" + Hex("key"));
    EXPECT_EQ(Hex(tags[2].data), "2400" + Hex("inter"));

    // H.264 from Annex B: a sequence header from the first key frame's SPS and PPS at its time; NAL
    // units with 4-byte lengths, without parameter sets and delimiters (3- and 4-byte start codes,
    // and an emulation-prevented 00 00 03 01 inside a unit); a new sequence header only before a key
    // frame whose SPS or PPS changed, and key frames whose sets differ from the first ones keep them
    // (ffmpeg decodes by the first sequence header alone); an inter frame before any parameter set
    // and a frame of a delimiter alone are left out.
    const std::string aud = "00000001 0910", sps = "00000001 6742c01eaa", pps = "00000001 68ce3c80";
    CMemContainer h264;
    h264.AddVideo(0, false, Unhex("00000001 419a00"));
    h264.AddVideo(0, true, Unhex(aud + sps + pps + "00000001 651122 000001 653344"));
    h264.AddVideo(66, false, Unhex(aud + "000001 419a00000301ff"));
    h264.AddVideo(133, true, Unhex(sps + pps + "000001 6555"));
    h264.AddVideo(200, true, Unhex("00000001 6742c01fbb" + pps + "000001 6566"));
    h264.AddVideo(233, true, Unhex("00000001 6742c01fbb" + pps + "000001 6577"));
    h264.AddVideo(266, false, Unhex(aud));
    tags = Tags(Write(h264));
    std::vector<std::string> got;
    for (const Tag& t : tags)
        if (t.type == FlvCtx::Tag_Video)
            got.push_back(std::to_string(t.time) + " " + Hex(t.data));
    const std::vector<std::string> expected = {
        "0 17000000000142c01effe100056742c01eaa010004" "68ce3c80",
        "0 1701000000" "00000003651122" "00000003653344",
        "66 2701000000" "00000007419a00000301ff",
        "133 1701000000" "000000026555",
        "200 17000000000142c01fffe100056742c01fbb010004" "68ce3c80",
        "200 1701000000" "000000056742c01fbb" "0000000468ce3c80" "000000026566",
        "233 1701000000" "000000056742c01fbb" "0000000468ce3c80" "000000026577",
    };
    EXPECT_EQ(got, expected);

    // Sorenson H.263 frames go in as they are, after their frame byte alone.
    {
        CMemContainer sorenson;
        sorenson.codec = FlvCtx::Codec_Sorenson;
        sorenson.AddVideo(0, true, "ab");
        sorenson.AddVideo(66, false, "c");
        ComPtr<CMemStream> out(new CMemStream);
        WriteFlvFile(sorenson, 1, 1, out.Get());
        std::vector<std::string> frames;
        for (const Tag& t : Tags(out->bytes))
            if (t.type == FlvCtx::Tag_Video)
                frames.push_back(std::to_string(t.time) + " " + Hex(t.data));
        EXPECT_EQ(frames, (std::vector<std::string>{"0 126162", "66 2263"}));
    }
    // Codecs without a form here are refused before anything is written.
    for (BYTE codec : {BYTE(5), BYTE(0)}) {
        CMemContainer other;
        other.codec = codec;
        other.AddVideo(0, true, "x");
        ComPtr<CMemStream> out(new CMemStream);
        EXPECT_EQ(RaisedBy([&] { WriteFlvFile(other, 1, 1, out.Get()); }).hr, E_FAIL) << int(codec);
        EXPECT_TRUE(out->bytes.empty());
    }
}

TEST(FlvWriter, FailuresOfStreamAndContainerReachTheCaller)
{
    auto filled = [] {
        auto box = std::make_unique<CMemContainer>();
        box->codec = FlvCtx::Codec_VP6;
        for (int i = 0; i < 2000; ++i)
            box->AddAudio(std::string(200, 'm'));
        for (uint32_t t = 0; t < 50000; t += 66)
            box->AddVideo(t, t % 660 == 0, std::string(3000, 'v'));
        return box;
    };
    {
        auto box = filled();
        ComPtr<CMemStream> out(new CMemStream);
        out->failAfter = 500000;
        EXPECT_EQ(RaisedBy([&] { WriteFlvFile(*box, 1, 1, out.Get()); }).hr, E_ACCESSDENIED);
    }
    {
        auto box = filled();
        box->failVideoAt = 100;
        ComPtr<CMemStream> out(new CMemStream);
        EXPECT_EQ(RaisedBy([&] { WriteFlvFile(*box, 1, 1, out.Get()); }).hr, E_ABORT);
    }
    {
        // A frame larger than a tag can frame.
        CMemContainer box;
        box.codec = FlvCtx::Codec_VP6;
        box.AddVideo(0, true, std::string(0xFFFFFE, 'v'));
        ComPtr<CMemStream> out(new CMemStream);
        EXPECT_EQ(RaisedBy([&] { WriteFlvFile(box, 1, 1, out.Get()); }).hr, E_FAIL);
    }
    // Whole, the same container is written in a few large pieces, one pass.
    auto box = filled();
    ComPtr<CMemStream> out(new CMemStream);
    WriteFlvFile(*box, 1, 1, out.Get());
    bool ok = false;
    size_t videoTags = 0, audioBytes = 0;
    for (const Tag& t : Tags(out->bytes, &ok)) {
        videoTags += t.type == FlvCtx::Tag_Video;
        audioBytes += t.type == FlvCtx::Tag_Audio ? t.data.size() - 1 : 0;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(videoTags, box->video.size());
    EXPECT_EQ(audioBytes, 2000u * 200);
    EXPECT_LT(out->writes, out->bytes.size() / 100000);
}

} // namespace
