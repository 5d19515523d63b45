// The desktop frame manager on real pictures: testsrc2 coded by ffmpeg with libvpx (VP8) and libx264
// (H.264), sent as the sharing side cuts them, decoded by the manager and compared with ffmpeg's own
// decode of the same file.
#include "render/DesktopFrameMgr.h"

#include "render/tests/DesktopPackets.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace desktop_picture_tests {

namespace {

using desktop_tests::CodedPicture;
using desktop_tests::CutIntoPackets;
using velmo_test::Bytes;

constexpr int kW = 320, kH = 240, kPictures = 20;
constexpr size_t kRgbPicture = size_t(kW) * kH * 3;

struct Stream {
    int codec = 0;
    std::vector<CodedPicture> pictures;
    Bytes reference; // ffmpeg's rgb24 pictures, top-down, one after another
};

const Stream& MakeStream(int codec)
{
    static std::map<int, Stream> streams;
    auto found = streams.find(codec);
    if (found != streams.end())
        return found->second;
    Stream& s = streams[codec];
    s.codec = codec;
    const std::string source = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                               std::to_string(kH) + ":rate=5 -frames:v " + std::to_string(kPictures);
    if (codec == enVC_VP8) {
        video_tests::Tool(source + " -c:v libvpx -g 10 -f ivf -y desktop.ivf");
        s.pictures = desktop_tests::SplitIvf(velmo_test::ReadFileBytes(video_tests::Dir().File("desktop.ivf")));
        s.reference = desktop_tests::FfmpegRgb24("desktop.ivf");
    } else {
        video_tests::Tool(source + " -c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -f h264 -y desktop.h264");
        s.pictures = desktop_tests::SplitAnnexB(velmo_test::ReadFileBytes(video_tests::Dir().File("desktop.h264")));
        s.reference = desktop_tests::FfmpegRgb24("desktop.h264");
    }
    return s;
}

struct Delivered {
    WORD frameNum;
    size_t afterPacket; // index of the packet whose Read gave it
    CObjPtr<CVideoFrame> frame;
};

// Adds each packet and reads after each, as the render manager does.
std::vector<Delivered> Feed(CDesktopFrameMgr& mgr, const std::vector<CObjPtr<CVideoFrame>>& packets)
{
    std::vector<Delivered> out;
    for (size_t i = 0; i < packets.size(); ++i) {
        mgr.AddPacket(packets[i].Get());
        if (CObjPtr<CVideoFrame> f = mgr.Read())
            out.push_back({WORD(f->m_dwFrameId >> 16), i, f});
    }
    return out;
}

std::string CodecName(int codec) { return codec == enVC_VP8 ? "VP8" : "H.264"; }

// The decoded picture against ffmpeg's picture `index`.
void ExpectLikeFfmpeg(const Stream& s, const CVideoFrame& f, size_t index)
{
    ASSERT_LT(index, s.pictures.size());
    EXPECT_EQ(f.m_nType, enVC_RGB24);
    EXPECT_EQ(f.m_nWidth, kW);
    EXPECT_EQ(f.m_nHeight, kH);
    EXPECT_EQ(f.m_nFormat, -2);
    EXPECT_EQ((f.m_bFlags & FF_KEY_FRAME) != 0, s.pictures[index].key);
    ASSERT_EQ(f.m_dwSize, kRgbPicture);
    ASSERT_GE(s.reference.size(), (index + 1) * kRgbPicture);
    const Bytes rgb = desktop_tests::ToTopDownRgb(f.m_pData, kW, kH, size_t(kW) * 3);
    EXPECT_GE(video_tests::Psnr(rgb.data(), s.reference.data() + index * kRgbPicture, kRgbPicture), 40.0) << index;
}

TEST(DesktopPictures, EveryPictureIsDecodedWithItsOwnPacketsLikeFfmpegDecodesIt)
{
    struct Case {
        int codec;
        WORD firstNumber;
        WORD firstChunk;
    };
    // Numbering from 1 as a new share does; picture numbers across 65535 -> 0; and the chunk counter,
    // which runs on across pictures, across 65535 -> 0 inside the first picture.
    for (const Case c : {Case{enVC_VP8, 1, 0}, Case{enVC_H264, 1, 0}, Case{enVC_VP8, 65530, 0},
                         Case{enVC_H264, 65530, 0}, Case{enVC_VP8, 1, 65530}, Case{enVC_H264, 1, 65530}}) {
        SCOPED_TRACE(CodecName(c.codec) + " from " + std::to_string(c.firstNumber) + ", chunks from " +
                     std::to_string(c.firstChunk));
        const Stream& s = MakeStream(c.codec);
        ASSERT_EQ(s.pictures.size(), size_t(kPictures));
        ASSERT_EQ(s.reference.size(), kPictures * kRgbPicture);
        ASSERT_TRUE(s.pictures[0].key);
        const auto packets = CutIntoPackets(s.pictures, kW, kH, c.codec, c.firstNumber, c.firstChunk);
        ASSERT_GT(packets.size(), s.pictures.size()); // pictures of several packets
        if (c.firstChunk > 65535 - 6) {
            // The key picture is more than six chunks: its chunks 65535 and 0 are both its own.
            ASSERT_GT(packets.size(), 6u);
            EXPECT_EQ(packets[5]->m_dwFrameId >> 16, packets[6]->m_dwFrameId >> 16);
            EXPECT_EQ(packets[6]->m_dwFrameId & 0xFFFF, 0u);
        }

        CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(7));
        ASSERT_TRUE(mgr->Start(kW, kH, c.codec));
        const std::vector<Delivered> got = Feed(*mgr, packets);
        ASSERT_EQ(got.size(), s.pictures.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frameNum, WORD(c.firstNumber + i));
            // Out on the read right after the picture's last packet, not one picture late.
            const CVideoFrame& trigger = *packets[got[i].afterPacket];
            EXPECT_EQ(WORD(trigger.m_dwFrameId >> 16), got[i].frameNum);
            EXPECT_TRUE(trigger.m_bFlags & FF_LAST_FRAME);
            ExpectLikeFfmpeg(s, *got[i].frame, i);
        }
        EXPECT_TRUE(mgr->GetPendingFrameNumbers().empty());
    }
}

TEST(DesktopPictures, ALostPacketCostsThePicturesUpToTheNextKeyFrameWhichDecodesCleanly)
{
    for (int codec : {int(enVC_VP8), int(enVC_H264)}) {
        SCOPED_TRACE(CodecName(codec));
        const Stream& s = MakeStream(codec);
        ASSERT_EQ(s.pictures.size(), size_t(kPictures));
        auto packets = CutIntoPackets(s.pictures, kW, kH, codec);
        // Picture 3 loses a packet; every picture's packets arrive last first.
        auto lost = std::find_if(packets.begin(), packets.end(), [](const CObjPtr<CVideoFrame>& p) {
            return (p->m_dwFrameId >> 16) == 3 && (p->m_bFlags & FF_LAST_FRAME);
        });
        ASSERT_NE(lost, packets.end());
        packets.erase(lost);
        for (auto at = packets.begin(); at != packets.end();) {
            const DWORD number = (*at)->m_dwFrameId >> 16;
            auto end = std::find_if(at, packets.end(), [number](const CObjPtr<CVideoFrame>& p) {
                return (p->m_dwFrameId >> 16) != number;
            });
            std::reverse(at, end);
            at = end;
        }
        size_t nextKey = 3;
        while (nextKey < s.pictures.size() && !s.pictures[nextKey].key)
            ++nextKey;
        ASSERT_LT(nextKey, s.pictures.size());

        CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(7));
        ASSERT_TRUE(mgr->Start(kW, kH, codec));
        const std::vector<Delivered> got = Feed(*mgr, packets);
        std::vector<WORD> numbers, expected = {1, 2};
        for (const Delivered& d : got)
            numbers.push_back(d.frameNum);
        for (size_t i = nextKey; i < s.pictures.size(); ++i)
            expected.push_back(WORD(i + 1));
        EXPECT_EQ(numbers, expected);
        for (const Delivered& d : got)
            ExpectLikeFfmpeg(s, *d.frame, size_t(d.frameNum - 1));
    }
}

TEST(DesktopPictures, APictureOfAnotherSizeThanStartSetIsNotHandedOn)
{
    struct Case {
        int startW, startH;   // what Start was given
        int packetW, packetH; // what the packets say
    };
    for (int codec : {int(enVC_VP8), int(enVC_H264)}) {
        for (const Case c : {Case{160, 120, 160, 120}, Case{160, 120, kW, kH}, Case{kW, kH, 160, 120}}) {
            SCOPED_TRACE(CodecName(codec) + " started " + std::to_string(c.startW) + ", packets " +
                         std::to_string(c.packetW));
            const Stream& s = MakeStream(codec);
            CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(7));
            ASSERT_TRUE(mgr->Start(c.startW, c.startH, codec));
            const auto packets = CutIntoPackets(s.pictures, c.packetW, c.packetH, codec);
            EXPECT_TRUE(Feed(*mgr, packets).empty());
        }
    }
}

// Before a share a sender floods one picture with 200,000 empty chunks, every chunk number again and
// again: the picture holds at most 65,536 of them and the budget of all pictures holds, and the genuine
// share that follows, key picture first, is decoded whole like ffmpeg decodes it.
TEST(DesktopPictures, AFloodOfEmptyAndRepeatedChunksLeavesAGenuineShareDecodable)
{
    const Stream& s = MakeStream(enVC_VP8);
    ASSERT_EQ(s.pictures.size(), size_t(kPictures));
    CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(7));
    ASSERT_TRUE(mgr->Start(kW, kH, enVC_VP8));
    CObjPtr<CVideoFrame> empty(new CVideoFrame);
    empty->m_nWidth = kW;
    empty->m_nHeight = kH;
    empty->m_nType = enVC_VP8;
    for (DWORD i = 0; i < 200000; ++i) {
        empty->m_dwFrameId = DWORD(500) << 16 | (i & 0xFFFF);
        mgr->AddPacket(empty.Get());
        EXPECT_FALSE(mgr->Read());
        if (i % 1000 == 0) {
            ASSERT_LE(mgr->GetPendingPacketCount(), CDesktopFrameMgr::kMaxPackets) << i;
            ASSERT_LE(mgr->GetPendingBytes(), mgr->GetPendingBudget()) << i;
        }
    }
    EXPECT_LE(mgr->GetPendingPacketCount(), CDesktopFrameMgr::kMaxPackets);
    EXPECT_LE(mgr->GetPendingBytes(), mgr->GetPendingBudget());

    const auto packets = CutIntoPackets(s.pictures, kW, kH, enVC_VP8, 501);
    const std::vector<Delivered> got = Feed(*mgr, packets);
    ASSERT_EQ(got.size(), s.pictures.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frameNum, WORD(501 + i));
        ExpectLikeFfmpeg(s, *got[i].frame, i);
    }
    EXPECT_TRUE(mgr->GetPendingFrameNumbers().empty());
}

std::u16string Utf16Number(size_t n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

class DesktopFrameLog : public log_tests::LogTest {};

TEST_F(DesktopFrameLog, ReadsGiveUpsAndTheStopAreLogged)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    const Stream& s = MakeStream(enVC_VP8);
    auto packets = CutIntoPackets(s.pictures, kW, kH, enVC_VP8);
    // Picture 2 never completes.
    packets.erase(std::find_if(packets.begin(), packets.end(), [](const CObjPtr<CVideoFrame>& p) {
        return (p->m_dwFrameId >> 16) == 2 && (p->m_bFlags & FF_FIRST_FRAME);
    }));
    {
        CObjPtr<CDesktopFrameMgr> mgr(new CDesktopFrameMgr(1234));
        ASSERT_TRUE(mgr->Start(kW, kH, enVC_VP8));
        Feed(*mgr, packets);
        mgr->Stop();
        mgr->Stop(); // a stopped manager says nothing
    }
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    std::vector<std::pair<uint32_t, std::u16string>> lines;
    for (const log_tests::LogRecord& r : log.records)
        if (r.file == u"DesktopFrameMgr" && r.tag == LogTag("vren"))
            lines.emplace_back(r.level, r.text);
    ASSERT_GE(lines.size(), 4u);
    const std::u16string readed = u"CDesktopFrameMgr::Read() - Frame was readed, frame num: ";
    EXPECT_EQ(lines[0], std::make_pair(uint32_t(LOG_INFO), readed + u"1"));
    EXPECT_EQ(lines[1], std::make_pair(uint32_t(LOG_WARNING), std::u16string(u"DSK Frame Mgr: Skeeped frame!")));
    EXPECT_EQ(lines.back(), std::make_pair(uint32_t(LOG_INFO), std::u16string(u"Stop desktop render mgr for : 1234")));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
    size_t nextKey = 2;
    while (nextKey < s.pictures.size() && !s.pictures[nextKey].key)
        ++nextKey;
    EXPECT_EQ(lines[2], std::make_pair(uint32_t(LOG_INFO), readed + Utf16Number(nextKey + 1)));
}

} // namespace

} // namespace desktop_picture_tests
