// The video frame record and the reassembly of received video fragments.
#include "avsctrl/CodecsLib/VideoFrameNode.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(VideoFrame, ConstructionFormatsAndRotation)
{
    CObjPtr<CVideoFrame> f = new CVideoFrame;
    EXPECT_EQ(f->m_dwCapacity, 16384u);
    EXPECT_EQ(f->m_dwSize, 0u);
    EXPECT_EQ(f->m_nType, 11);
    EXPECT_EQ(f->m_nFormat, 3);
    EXPECT_EQ(f->m_nWidth, 352);
    EXPECT_EQ(f->m_nHeight, 288);
    CObjPtr<CVideoFrame> full = new CVideoFrame(CVideoFrame::FullPicture{});
    EXPECT_EQ(full->m_dwSize, 304128u);
    EXPECT_EQ(full->m_dwCapacity, 304128u);

    struct Format {
        int index, width, height;
    };
    const Format formats[] = {{0, 80, 64},    {2, 176, 144},  {6, 1280, 720}, {8, 1920, 1080}, {13, 640, 280},
                              {17, 240, 320}, {20, 1024, 768}, {21, 0, 0},     {-1, 0, 0}};
    for (const Format& c : formats) {
        f->SetFormat(c.index);
        EXPECT_EQ(f->m_nFormat, c.index);
        EXPECT_EQ(f->m_nWidth, c.width) << c.index;
        EXPECT_EQ(f->m_nHeight, c.height) << c.index;
    }

    struct Rotation {
        BYTE flags;
        int degrees;
    };
    const Rotation rotations[] = {{0x12, 90}, {0x02, 0}, {0x14, 180}, {0x16, 270}, {0x10, 0}, {0x17, 270}, {0x06, 0}};
    for (const Rotation& r : rotations) {
        f->m_bFlags = r.flags;
        EXPECT_EQ(f->GetRotation(), r.degrees) << int(r.flags);
    }
}

TEST(VideoFrame, AppendGrowsToExactlyTheSizeNeeded)
{
    CObjPtr<CVideoFrame> f = new CVideoFrame;
    std::vector<BYTE> a(20000), b(100);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = BYTE(i * 7);
    std::memset(b.data(), 0xAB, b.size());
    ASSERT_TRUE(f->Append(a.data(), DWORD(a.size())));
    EXPECT_EQ(f->m_dwCapacity, 20000u);
    ASSERT_TRUE(f->Append(b.data(), DWORD(b.size())));
    EXPECT_EQ(f->m_dwCapacity, 20100u);
    EXPECT_EQ(f->m_dwSize, 20100u);
    EXPECT_EQ(0, std::memcmp(f->m_pData, a.data(), a.size()));
    EXPECT_EQ(0, std::memcmp(f->m_pData + 20000, b.data(), b.size()));
    EXPECT_FALSE(f->Append(nullptr, 5));
    EXPECT_FALSE(f->Append(b.data(), 0));
    EXPECT_EQ(f->m_dwSize, 20100u);
}

CObjPtr<CAvsMsg_VIDEO_STREAM> Fragment(WORD frameId, BYTE index, bool last, DWORD timestamp = 1000,
                                       std::vector<BYTE> payload = {1, 2, 3}, BYTE flags = 0)
{
    CObjPtr<CAvsMsg_VIDEO_STREAM> m = new CAvsMsg_VIDEO_STREAM2;
    m->m_wStreamId = 9;
    m->m_bCodecId = 1;
    m->m_dwTimestamp = timestamp;
    m->m_bFrameFlags = flags;
    m->m_bFragmentIndex = index;
    m->m_bLastFragment = last ? 1 : 0;
    m->m_wFrameAttr = 4;
    m->m_wFrameNum = frameId;
    if (!payload.empty())
        m->m_payload.Write(payload.data(), DWORD(payload.size()));
    return m;
}

std::vector<int> Indices(const VideoFrameNode& n)
{
    std::vector<int> out;
    for (const auto& f : n.GetFragments())
        out.push_back(f->m_bFragmentIndex);
    return out;
}

TEST(VideoFrameNode, OrderDuplicatesAndCompleteness)
{
    struct Case {
        std::vector<int> arrivals; // fragment indices in arrival order; the highest is flagged last
        std::vector<int> held;
        bool complete;
    };
    const Case cases[] = {
        {{2, 0, 1}, {0, 1, 2}, true},
        {{2, 0, 1, 1}, {0, 1, 2}, true},
        {{0, 1, 3}, {0, 1, 3}, false},
        {{1, 2}, {1, 2}, false},
        {{0}, {0}, true},
        {{254, 0}, {0, 254}, false},
        {{0, 255}, {0}, false}, // 255 cannot be a fragment index: dropped
    };
    for (const Case& c : cases) {
        int top = 0;
        for (int i : c.arrivals)
            top = std::max(top, i);
        auto frag = [&](int i) { return Fragment(6, BYTE(i), i == top); };
        auto node = VideoFrameNode::Create(frag(c.arrivals[0]).Get());
        for (size_t i = 1; i < c.arrivals.size(); ++i)
            node->AddFragment(frag(c.arrivals[i]).Get());
        EXPECT_EQ(Indices(*node), c.held);
        EXPECT_EQ(node->IsComplete(), c.complete);
    }
}

TEST(VideoFrameNode, FrameFromFragments)
{
    auto node = VideoFrameNode::Create(Fragment(6, 1, true, 5000, {4, 5}, 0x10).Get());
    EXPECT_FALSE(node->AddFragment(Fragment(7, 0, false).Get()));
    EXPECT_TRUE(node->AddFragment(Fragment(6, 0, false, 5000, {1, 2, 3}, 0x03).Get()));
    ASSERT_TRUE(node->IsComplete());
    CObjPtr<CVideoFrame> f = node->GetVideoFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->RefCountObj(), 1);
    EXPECT_EQ(f->m_dwSize, 5u);
    EXPECT_EQ(0, std::memcmp(f->m_pData, "\1\2\3\4\5", 5));
    EXPECT_EQ(f->m_bFlags, 0x13);
    EXPECT_EQ(f->GetRotation(), 90);
    EXPECT_EQ(f->m_nType, 1);
    EXPECT_EQ(f->m_nFormat, 4);
    EXPECT_EQ(f->m_nWidth, 640);
    EXPECT_EQ(f->m_dwFrameId, 6u);
    EXPECT_EQ(f->m_qwTimeStamp, 5000u);
    EXPECT_EQ(f->m_wSourceId, 9);

    // A fragment without payload cannot be appended: no frame.
    auto empty = VideoFrameNode::Create(Fragment(8, 0, true, 1, {}).Get());
    EXPECT_TRUE(empty->IsComplete());
    EXPECT_FALSE(empty->GetVideoFrame());
}

TEST(VideoFrameList, OrderLimitAndExistingOnly)
{
    VideoFrameList list;
    list.Add(Fragment(1, 0, false, 300).Get(), false);
    list.Add(Fragment(2, 0, false, 100).Get(), false);
    list.Add(Fragment(3, 0, false, 300).Get(), false);
    list.Add(Fragment(4, 0, false, 200).Get(), false);
    list.Add(Fragment(1, 1, true, 300).Get(), false);
    list.Add(Fragment(5, 0, false, 50).Get(), true); // no node of frame 5: not started
    std::vector<int> ids;
    for (const auto& n : list.GetNodes())
        ids.push_back(n->GetFrameId());
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(list.GetNodes().back()->GetFragmentCount(), 1u);
    list.PopFront();
    EXPECT_EQ(list.Front()->GetFrameId(), 4);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());

    for (WORD id = 0; id < 32; ++id)
        list.Add(Fragment(id, 0, false, 1000u + id).Get(), false);
    EXPECT_EQ(list.Size(), 32u);
    list.Add(Fragment(100, 0, false, 5000).Get(), false);
    EXPECT_EQ(list.Size(), 32u);
    EXPECT_EQ(list.Front()->GetFrameId(), 1);
    EXPECT_EQ(list.GetNodes().back()->GetFrameId(), 100);
}

class VideoFrameLogTest : public log_tests::LogTest {};

TEST_F(VideoFrameLogTest, RefusalsAreLogged)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    {
        auto node = VideoFrameNode::Create(Fragment(6, 0, false).Get());
        node->AddFragment(Fragment(7, 1, true).Get());
        node->AddFragment(Fragment(6, 255, true).Get());
        CObjPtr<CVideoFrame> f = new CVideoFrame;
        f->Append(nullptr, 0);
    }
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    struct Expected {
        std::u16string text;
        std::u16string file;
    };
    const Expected expected[] = {
        {u"Adding fragment to wrong frame", u"VideoFrameNode"},
        {u"Bad fragment dropped: frame 6 index 255 length 3", u"VideoFrameNode"},
        {u"Bad Ptr!!!", u"VideoFrame"},
    };
    for (const Expected& e : expected) {
        auto it = std::find_if(log.records.begin(), log.records.end(),
                               [&](const log_tests::LogRecord& r) { return r.text == e.text; });
        ASSERT_NE(it, log.records.end()) << log_tests::Narrow(e.text);
        EXPECT_EQ(it->level, LOG_ERROR);
        EXPECT_EQ(it->tag, LogTag("netu"));
        EXPECT_EQ(it->file, e.file);
    }
}

} // namespace
