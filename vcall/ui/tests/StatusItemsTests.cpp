#include "vcall/ui/StatusItems.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using uitest::RecordingSink;

TEST(StatusItems, QualityBarsAndTheirClass)
{
    struct Case {
        int level;
        bool enabled;
        int bars;
        COLORREF colour;
    } cases[] = {
        {-1, true, 0, QualityMeter::kPoor},  {0, true, 1, QualityMeter::kPoor},   {0, false, 0, QualityMeter::kPoor},
        {50, true, 3, QualityMeter::kFair},  {74, true, 4, QualityMeter::kFair},  {75, true, 5, QualityMeter::kGood},
        {100, true, 6, QualityMeter::kGood}, {-1, false, 0, QualityMeter::kPoor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QualityMeter::LitBars(c.level, c.enabled), c.bars) << c.level;
        EXPECT_EQ(QualityMeter::ClassColour(c.level), c.colour) << c.level;
    }
}

class StatusItemWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetVirtualScreenWidthForTest(1920);
        ASSERT_TRUE(bar.Open(RECT{200, 700, 800, 734}));
    }
    void TearDown() override { SetVirtualScreenWidthForTest(0); }
    // The middle of bar k (6 the rightmost) of a meter placed at x.
    static QPoint BarPoint(int x, int k) { return QPoint(x + 30 - 7 - 4 * (6 - k) + 2, 26); }
    skintest::GuiLoopScope loop;
    RecordingSink sink;
    uitest::TestWindow bar;
};

TEST_F(StatusItemWindow, TheMeterDrawsItsBarsByLevel)
{
    auto meter = bar.Add(std::make_shared<QualityMeter>(nullptr, &sink), RECT{100, 0, 130, 34});
    EXPECT_EQ(meter->GetPlacement().right, 130) << "30-pixel states";
    struct Case {
        int level;
        int lit;
        COLORREF colour;
    } cases[] = {{-1, 0, 0}, {0, 1, QualityMeter::kPoor}, {74, 4, QualityMeter::kFair}, {75, 5, QualityMeter::kGood},
                 {100, 6, QualityMeter::kGood}};
    for (const Case& c : cases) {
        meter->SetLevel(c.level);
        const QImage p = bar.Grab();
        for (int k = 1; k <= 6; ++k)
            EXPECT_TRUE(uitest::Near(p.pixel(BarPoint(100, k)), uitest::Rgb(k <= c.lit ? c.colour : QualityMeter::kUnlit)))
                << "level " << c.level << " bar " << k;
    }
}

TEST_F(StatusItemWindow, AClickOpensTheBalloonASecondClosesItAndTheLinkIsReported)
{
    auto meter = bar.Add(std::make_shared<QualityMeter>(nullptr, &sink), RECT{100, 0, 130, 34});
    meter->SetLevel(80);
    uitest::Click(bar, QPoint(110, 10));
    loop.loop.RunUntil([&] { return meter->Balloon().IsOpen(); }, 5000);
    ASSERT_TRUE(meter->Balloon().IsOpen());
    EXPECT_TRUE(meter->IsChecked());
    auto balloon = meter->Balloon().Get();
    EXPECT_EQ(balloon->GetLinkId(), 5);
    EXPECT_EQ(balloon->GetContent().Text.Text,
              u"Your current network conditions are good. How does your network affect video call quality?");
    EXPECT_EQ(balloon->GetContent().Link.Colour, 0x35A5B7u);
    balloon.reset();

    uitest::Click(bar, QPoint(110, 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(meter->Balloon().IsOpen()) << "the second click closes it";
    EXPECT_FALSE(meter->IsChecked());

    uitest::Click(bar, QPoint(110, 10));
    loop.loop.RunUntil([&] { return meter->Balloon().IsOpen(); }, 5000);
    ASSERT_TRUE(meter->Balloon().IsOpen());
    balloon = meter->Balloon().Get();
    const RECT link = balloon->GetRoot()->FindChild(kBalloonLink)->GetPlacement();
    uitest::Click(*balloon, QPoint(link.left + 2, link.top + 2));
    balloon.reset();
    loop.loop.RunUntil([&] { return !sink.links.empty(); }, 5000);
    EXPECT_EQ(sink.links, std::vector<int>{5});
    EXPECT_FALSE(meter->Balloon().IsOpen());
    EXPECT_EQ(meter->GetState(), Button::kNormal);
    QCoreApplication::processEvents();
}

TEST_F(StatusItemWindow, TheTimeCounterShowsItsTextCentredBelowTheTop)
{
    auto counter = bar.Add(std::make_shared<TimeCounter>(nullptr, nullptr), RECT{10, 0, 76, 34});
    EXPECT_EQ(std::make_shared<TimeCounter>(nullptr, nullptr)->GetPlacement().right, TimeCounter::kWidth);
    EXPECT_EQ(counter->GetText(), u"00:00:00");
    auto whiteRows = [&](const QImage& p) {
        int first = -1;
        for (int y = 0; y < 34 && first < 0; ++y)
            for (int x = 10; x < 76; ++x)
                if (uitest::Near(p.pixel(x, y), QColor(255, 255, 255), 60)) {
                    first = y;
                    break;
                }
        return first;
    };
    const int top = whiteRows(bar.Grab());
    EXPECT_GE(top, 10);
    counter->SetCompact();
    bar.GetWnd()->Invalidate();
    EXPECT_GE(whiteRows(bar.Grab()), 4);
    EXPECT_LT(whiteRows(bar.Grab()), top) << "compact: higher";
    counter->SetText(u"00:01:05");
    EXPECT_EQ(counter->GetText(), u"00:01:05");
}
