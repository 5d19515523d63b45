#include "avsctrl/TimeSync.h"

#include <gtest/gtest.h>

namespace {

TEST(CTimeSync, ConvertsFromTheLatestStamp)
{
    CObjPtr<CTimeSync> ts(new CTimeSync(3, 9));
    EXPECT_EQ(ts->ToClock(1500), -1); // no stamp yet
    ts->Update(1000, 5000000);
    bool updated = false;
    EXPECT_EQ(ts->ToClock(1500, &updated), 5000500);
    EXPECT_TRUE(updated);
    EXPECT_EQ(ts->ToClock(1500, &updated), 5000500);
    EXPECT_FALSE(updated); // cleared by the conversion before
    EXPECT_EQ(ts->ToClock(0), -1);
    EXPECT_EQ(ts->ToClock(-1), -1);
    // The reset stamp: both bases none.
    ts->Update(0xFFFFFFFF, ~0ULL);
    EXPECT_EQ(ts->ToClock(1500, &updated), -1);
    EXPECT_TRUE(updated);
    ts->Update(2000, 7000);
    ts->Reset();
    EXPECT_EQ(ts->ToClock(2500, &updated), -1);
    EXPECT_FALSE(updated);
}

TEST(CTimeSync, ReceivedStampsUpdateEveryWholeEntry)
{
    CAvsMsg_AUDIO_TIME_SYNC msg;
    msg.m_wStreamId = 12;
    AvsTimeSyncEntry a{1, 100, {}}, b{2, 200, {}};
    a.wallClock.Set(10000);
    b.wallClock.Set(0x100000000ULL);
    ASSERT_TRUE(msg.AddEntry(a));
    ASSERT_TRUE(msg.AddEntry(b));
    const BYTE tail[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    ASSERT_TRUE(msg.m_payload.Write(tail, 8)); // 40 bytes: the last 8 are no entry
    CTimeSyncMap clocks;
    EXPECT_EQ(ApplyTimeSync(clocks, msg), 2u);
    ASSERT_EQ(clocks.GetCount(), 2u);
    EXPECT_EQ(clocks.Lookup(1)->ToClock(150), 10050);
    EXPECT_EQ(clocks.Lookup(2)->ToClock(250), 0x100000000LL + 50);
    EXPECT_EQ(clocks.Lookup(2)->GetStreamId(), 12);
    // A later stamp updates the same object.
    CObjPtr<CTimeSync> one = clocks.Lookup(1);
    CAvsMsg_AUDIO_TIME_SYNC again;
    a.dwStreamTime = 300;
    again.AddEntry(a);
    ApplyTimeSync(clocks, again);
    EXPECT_EQ(clocks.Lookup(1).Get(), one.Get());
    EXPECT_EQ(one->ToClock(300), 10000);
    // Fewer than 16 bytes change nothing.
    CAvsMsg_AUDIO_TIME_SYNC cut;
    cut.m_payload.Write(tail, 8);
    EXPECT_EQ(ApplyTimeSync(clocks, cut), 0u);
    EXPECT_EQ(clocks.GetCount(), 2u);
}

TEST(CTimeSyncSender, StampsEveryFiveSecondsAndAlwaysOnReset)
{
    CTimeSyncSender s;
    auto first = s.MakeStamp(100000, false, 7, 3, 0x1234567890ULL);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_wStreamId, 7);
    auto e = first->GetEntry(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->wWallClockId, 3);
    EXPECT_EQ(e->dwStreamTime, 0x34567890u);
    EXPECT_EQ(e->wallClock.Get(), 100000u);
    EXPECT_EQ(first->GetEntryCount(), 1u);

    EXPECT_FALSE(s.MakeStamp(104999, false, 7, 3, 1));
    EXPECT_EQ(s.GetLastStampTime(), 100000u);
    EXPECT_TRUE(s.MakeStamp(105000, false, 7, 3, 1));

    auto reset = s.MakeStamp(105001, true, 7, 3, 1);
    ASSERT_TRUE(reset);
    e = reset->GetEntry(0);
    EXPECT_EQ(e->dwStreamTime, 0xFFFFFFFFu);
    EXPECT_EQ(e->wallClock.Get(), ~0ULL);

    // Stream id 0: nothing sent, the time still advances.
    EXPECT_FALSE(s.MakeStamp(200000, false, 0, 3, 1));
    EXPECT_EQ(s.GetLastStampTime(), 200000u);
    EXPECT_FALSE(s.MakeStamp(204000, false, 7, 3, 1));
    // A tick count that wrapped since the last stamp counts as long past.
    EXPECT_TRUE(s.MakeStamp(10, false, 7, 3, 1));
    s.Restart();
    EXPECT_TRUE(s.MakeStamp(6000, false, 7, 3, 1));
}

} // namespace
