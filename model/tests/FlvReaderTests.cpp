// The FLV reader over byte-built files: what each kind of media tag hands to the sink, the audio and
// video forms it refuses, the key-frame index and seeking, and the reader's state after a fault.
#include "model/FlvReader.h"

#include "model/tests/ModelTestSupport.h"
#include "model/tests/RecordingBytes.h"
#include "platform/threads/File.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>

namespace {

using namespace recording_bytes;
using testsupport::RaisedBy;

// Writes down what the reader hands out: "a<bytes>" for MP3, "p<first sample>" for a PCM block,
// "v<k|i><codec>:<hex bytes>" for a video frame.
class LogSink : public IFlvMediaSink {
public:
    void OnNewTag() override {}
    void OnMp3(const BYTE*, DWORD size) override { log += "a" + std::to_string(size); }
    void OnPcmBlock(const int16_t* samples) override { log += "p" + std::to_string(samples[0]); }
    void OnVideoFrame(const BYTE* data, DWORD size, bool key, DWORD, BYTE codec) override
    {
        log += std::string("v") + (key ? "k" : "i") + std::to_string(codec) + ":";
        static const char* const kHex = "0123456789abcdef";
        for (DWORD i = 0; i < size; ++i)
            log += std::string{kHex[data[i] >> 4], kHex[data[i] & 15]};
    }
    std::string log;
};

std::string Audio(uint8_t flags, const std::string& bytes, uint32_t time = 0)
{
    return Tag(8, std::string(1, static_cast<char>(flags)) + bytes, time);
}
std::string Video(uint8_t frameByte, const std::string& bytes, uint32_t time = 0)
{
    return Tag(9, std::string(1, static_cast<char>(frameByte)) + bytes, time);
}
template <size_t N>
std::string Video(uint8_t frameByte, const char (&bytes)[N], uint32_t time = 0)
{
    return Video(frameByte, std::string(bytes, N - 1), time);
}
// An H.264 tag: packet type, composition time 0, the data.
std::string Avc(uint8_t frameByte, uint8_t packet, const std::string& data, uint32_t time = 0)
{
    return Video(frameByte, std::string(1, static_cast<char>(packet)) + std::string(3, '\0') + data, time);
}
const std::string kSps("\x67\x42\xc0\x1e", 4);
const std::string kPps("\x68\xce", 2);
const std::string kRecord = std::string("\x01\x42\xc0\x1e\xff\xe1", 6) + Be(kSps.size(), 2) + kSps + "\x01" +
                            Be(kPps.size(), 2) + kPps;
// 16-bit little-endian samples counting up from `first`.
std::string Pcm(size_t bytes, int first)
{
    std::string s;
    for (size_t i = 0; i < bytes / 2; ++i) {
        const int v = first + static_cast<int>(i);
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    }
    return s;
}

class FlvReaderTest : public model_tests::HomeFixture {
protected:
    void TearDown() override
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        model_tests::HomeFixture::TearDown();
    }
    // Opens `bytes` as a file; the Open result in `meta`.
    void OpenBytes(CFlvReader& reader, const std::string& bytes, bool* meta = nullptr)
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        const std::string path = m_dir + "/t.flv";
        model_tests::WriteFile(path, bytes);
        m_h = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_h, INVALID_HANDLE_VALUE);
        FlvCtx::Script_EntryList list;
        const bool got = reader.Open(m_h, list) != nullptr;
        if (meta)
            *meta = got;
    }
    // Every tag through ReadIndexedTag: "<time>:<what the sink got>" each, then "end", or "hr=<hex>"
    // at a fault.
    static std::string ReadAll(CFlvReader& reader)
    {
        LogSink sink;
        std::string out;
        const testsupport::Raised r = RaisedBy([&] {
            DWORD time = 0;
            FlvCtx::Script_EntryList list;
            BYTE type = 0;
            while (reader.ReadIndexedTag(time, list, &sink, &type)) {
                out += std::to_string(time) + ":" + (type == 18 ? "s" + std::to_string(list.GetCount()) : "") +
                       sink.log + " ";
                sink.log.clear();
            }
            out += "end";
        });
        if (r.raised) {
            char hr[16];
            std::snprintf(hr, sizeof hr, "hr=%08x", static_cast<unsigned>(r.hr));
            out += hr;
        }
        return out;
    }

    HANDLE m_h = nullptr;
};

TEST_F(FlvReaderTest, MediaTagsReachTheSinkOrFailByKind)
{
    const std::string head = Header() + Be(0, 4);
    const std::string meta = Tag(18, MetaBody(2));
    const struct {
        const char* name;
        std::string file;
        bool meta;
        const char* expect;
    } cases[] = {
        {"first tag audio is read again after Open", head + Audio(0x2A, "mp3", 7) + Tag(15, "?"), false, "7:a3 end"},
        {"header size 13 skips four bytes", Header(5, 13) + "pad!" + Be(0, 4) + meta + Audio(0x2A, "xy", 5), true,
         "5:a2 end"},
        {"the metadata tag is taken by Open", head + meta, true, "end"},
        {"PCM in 1000-byte tags: blocks of 576 samples, the rest carried",
         head + Audio(0x0A, Pcm(1000, 0)) + Audio(0x0A, Pcm(1000, 500), 23) + Audio(0x0A, Pcm(1000, 1000), 46),
         false, "0: 23:p0 46:p576 end"},
        {"MP3 after PCM", head + Audio(0x0A, Pcm(4, 0)) + Audio(0x2A, "mp3"), false, "0: hr=80004001"},
        {"44 kHz", head + Audio(0x2E, "x"), false, "hr=80004001"},
        {"stereo", head + Audio(0x2B, "x"), false, "hr=80004001"},
        {"8-bit", head + Audio(0x28, "x"), false, "hr=80004001"},
        {"linear PCM of format 3", head + Audio(0x3A, "xx"), false, "hr=80004001"},
        {"empty audio tag", head + Tag(8, ""), false, "hr=80004005"},
        {"VP6 drops its adjustment byte", head + Video(0x14, "\x00\xab\xcd", 40) + Video(0x24, "\x00\xef", 80), false,
         "40:vk4:abcd 80:vi4:ef end"},
        {"Sorenson keeps every byte", head + Video(0x12, "\x00\x84", 0) + Video(0x32, "\x01", 66), false,
         "0:vk2:0084 66:vi2:01 end"},
        {"H.264 sequence header, key and inter frames, end of sequence",
         head + Avc(0x17, 0, kRecord) + Avc(0x17, 1, Be(3, 4) + "\x65\x88\x01", 0) +
             Avc(0x27, 1, Be(2, 4) + "\x41\x9a" + Be(0, 4) + Be(1, 4) + "\x41", 33) + Avc(0x17, 2, "", 66),
         false, "0: 0:vk7:000000016742c01e00000001"
                "68ce00000001658801 33:vi7:00000001419a0000000141 66: end"},
        {"a key frame with its own SPS gets no other", head + Avc(0x17, 0, kRecord) +
             Avc(0x17, 1, Be(2, 4) + "\x67\x4d" + Be(1, 4) + "\x65"), false, "0: 0:vk7:00000001674d0000000165 end"},
        {"an empty SPS of the record gives no empty unit",
         head + Avc(0x17, 0, std::string("\x01\x42\xc0\x1e\xff\xe1", 6) + Be(0, 2) + "\x01" + Be(2, 2) + kPps) +
             Avc(0x17, 1, Be(1, 4) + "\x65"),
         false, "0: 0:vk7:0000000168ce0000000165 end"},
        {"H.263 screen video codec", head + Video(0x13, "x"), false, "hr=80004005"},
        {"VP6 with alpha", head + Video(0x15, "\x00x"), false, "hr=80004005"},
        {"frame type 5", head + Video(0x54, "\x00x"), false, "hr=80004005"},
        {"VP6 without adjustment byte", head + Video(0x14, ""), false, "hr=80004005"},
        {"AVC packet type 3", head + Avc(0x17, 3, ""), false, "hr=80004005"},
        {"record with two SPS but bytes for one",
         head + Avc(0x17, 0, std::string("\x01\x42\xc0\x1e\xff\xe2", 6) + Be(4, 2) + kSps), false, "hr=80004005"},
        {"record with an SPS longer than it holds",
         head + Avc(0x17, 0, std::string("\x01\x42\xc0\x1e\xff\xe1", 6) + Be(40, 2) + kSps + "\x00"), false,
         "hr=80004005"},
        {"NAL length past the tag", head + Avc(0x17, 1, Be(9, 4) + "\x65\x88"), false, "hr=80004005"},
        {"data size beyond the file", head + Audio(0x2A, "x") + std::string("\x09\xff\xff\xff", 4) + std::string(7, '\0') + "\x12\x00",
         false, "0:a1 hr=80004005"},
        {"type 15 ends reading", head + Video(0x14, "\x00\x01") + Tag(15, "zz") + Video(0x14, "\x00\x02"), false,
         "0:vk4:01 end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvReader reader;
        bool meta = false;
        OpenBytes(reader, c.file, &meta);
        EXPECT_EQ(meta, c.meta);
        if (!c.meta) {
            EXPECT_EQ(reader.m_nDuration + reader.m_nWidth, 0u);
        }
        EXPECT_EQ(ReadAll(reader), c.expect);
    }
}

TEST_F(FlvReaderTest, AfterAFaultEveryReadFailsAtOnceUntilTheNextOpen)
{
    const std::string good = Header() + Be(0, 4) + Tag(18, MetaBody(1)) + Video(0x14, "\x00\x01", 0);
    CFlvReader reader;
    // An AVC tag whose NAL length runs out in the middle of the tag, then a good VP6 tag.
    OpenBytes(reader, Header() + Be(0, 4) + Avc(0x17, 1, Be(40, 4) + "\x65") + Video(0x14, "\x00\x01", 9));
    EXPECT_EQ(ReadAll(reader), "hr=80004005");
    EXPECT_EQ(ReadAll(reader), "hr=80004005"); // not the VP6 tag behind it
    EXPECT_EQ(RaisedBy([&] { reader.Seek(0); }).hr, E_FAIL);
    OpenBytes(reader, good);
    EXPECT_EQ(ReadAll(reader), "0:vk4:01 end");

    // A null sink steps over media unchecked, as the recorded-calls store reads.
    OpenBytes(reader, Header() + Be(0, 4) + Video(0x13, "x", 4) + Audio(0x3A, "x", 5));
    DWORD time = 0;
    FlvCtx::Script_EntryList list;
    EXPECT_TRUE(reader.ReadTag(time, list));
    EXPECT_TRUE(reader.ReadTag(time, list));
    EXPECT_EQ(time, 5u);
    EXPECT_FALSE(reader.ReadTag(time, list));
}

TEST_F(FlvReaderTest, SeekUsesTheKeyFrameIndexAndReadsOnWhereItEnds)
{
    // Metadata; key frames at 0, 1000 (twice) and 2000, each followed by an inter frame and audio.
    std::string file = Header() + Be(0, 4) + Tag(18, MetaBody(3));
    const std::pair<uint32_t, bool> frames[] = {{0, true},    {500, false},  {1000, true},
                                                {1000, true}, {1500, false}, {2000, true}, {2500, false}};
    for (size_t i = 0; i < std::size(frames); ++i)
        file += Video(frames[i].second ? 0x14 : 0x24, std::string("\x00", 1) + char('A' + i), frames[i].first) +
                Audio(0x2A, "m", frames[i].first + 1);
    CFlvReader reader;
    bool meta = false;
    OpenBytes(reader, file, &meta);
    ASSERT_TRUE(meta);
    EXPECT_EQ(reader.GetIndexSize(), 1u);

    LogSink sink;
    DWORD time = 0;
    FlvCtx::Script_EntryList list;
    BYTE type = 0;
    auto next = [&] {
        sink.log.clear();
        EXPECT_TRUE(reader.ReadIndexedTag(time, list, &sink, &type));
        return std::to_string(time) + (type == 18 ? "s" : "") + sink.log;
    };
    // Past the end of the index: read on to the key frame after 1200, then back to the one before.
    reader.Seek(1200);
    EXPECT_EQ(reader.GetIndexSize(), 3u); // 0 (first tag), 1000 once, 2000
    EXPECT_EQ(next(), "1000vk4:43");      // the first of the two at 1000
    // Back to the start: the metadata tag again.
    reader.Seek(0);
    EXPECT_EQ(next(), "0s");
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(next(), "0vk4:41");
    // Past the last key frame: the rest is scanned, the last key frame is where reading resumes.
    reader.Seek(9000);
    EXPECT_EQ(next(), "2000vk4:46");
    EXPECT_EQ(reader.GetIndexSize(), 3u);
    reader.Seek(1999);
    EXPECT_EQ(next(), "1000vk4:43");

    // Without video every tag is indexed; a seek finds the last tag at or before the time.
    std::string sound = Header(4) + Be(0, 4);
    for (uint32_t t = 0; t < 5; ++t)
        sound += Audio(0x2A, std::string(t + 1, 'x'), t * 100);
    OpenBytes(reader, sound);
    reader.Seek(250);
    EXPECT_EQ(reader.GetIndexSize(), 5u);
    EXPECT_EQ(next(), "200a3");
    // A tag indexed out of time order (a script tag stamped later than the audio after it) does not
    // hide the tags indexed before its time: a seek past them all resumes at the last tag, not at the
    // script tag, so playback does not start over.
    std::string late = Header(4) + Be(0, 4) + Tag(18, MetaBody(1), 11264);
    for (uint32_t t = 0; t < 5; ++t)
        late += Audio(0x2A, std::string(t + 1, 'x'), t * 100);
    OpenBytes(reader, late);
    reader.Seek(38400);
    EXPECT_EQ(reader.GetIndexSize(), 6u); // 0 (first tag), the script tag's 11264, 100 to 400
    EXPECT_EQ(next(), "400a5");
    EXPECT_EQ(ReadAll(reader), "end");
    reader.Seek(11264);
    EXPECT_EQ(next(), "400a5");
    reader.Seek(250);
    EXPECT_EQ(next(), "200a3");
    // PCM carried over is dropped by a seek.
    std::string pcm = Header(4) + Be(0, 4) + Audio(0x0A, Pcm(1000, 0)) + Audio(0x0A, Pcm(1000, 7), 23);
    OpenBytes(reader, pcm);
    EXPECT_EQ(next(), "0");
    reader.Seek(23);
    EXPECT_EQ(next(), "23");
    EXPECT_EQ(ReadAll(reader), "end");
}

} // namespace
