#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/Balloon.h"
#include "vcall/ui/ControllerSidebar.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

class SideBar : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
        owner.setGeometry(50, 100, 150, 400);
        owner.show();
        alerts->BuildTable();
    }
    std::unique_ptr<ControllerSidebar> Make(int width)
    {
        auto bar = std::make_unique<ControllerSidebar>(ControllerSidebar::kRootId, false, alerts, recording, devices,
                                                       watch);
        EXPECT_TRUE(bar->Create(RECT{0, 400 - 116, width, 400}, WS_CHILD | WS_VISIBLE, owner.GetSafeHwnd(), nullptr));
        QCoreApplication::processEvents();
        return bar;
    }
    static RECT Rect(const ControllerSidebar& bar, const char16_t* id)
    {
        return bar.GetRoot()->FindChild(id)->GetRect();
    }

    skintest::GuiLoopScope loop;
};

TEST_F(SideBar, SixteenItemsInFourRowsWithTheLogoPastTheMiddle)
{
    const auto bar = Make(150);
    EXPECT_EQ(bar->GetRoot()->GetChildren().size(), 16u);
    EXPECT_FALSE(bar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN"));
    struct Case {
        const char16_t* id;
        int left;
        int top;
        int bottom;
    };
    for (const Case& c : {Case{u"CAMERA_BTN", 4, 0, 35}, Case{u"CAMERA_DEVICES_BTN", 35, 0, 35},
                          Case{u"MIC_BTN", 35 + 20 + 9, 0, 35}, Case{u"CREDITS", 1, 36, 58},
                          Case{u"RECORDING_INDICATOR", 1 + 64 + 1, 37, 59},
                          Case{u"TIME_COUNTER", 1 + 64 + 1 + 24 + 1, 36, 58}, Case{u"QUALITY_METER", 3, 57, 92},
                          Case{u"LOGO_PARTNER", 5, 92, 127}, Case{u"LOGO_VELMO", 85, 92, 127}}) {
        const RECT r = Rect(*bar, c.id);
        EXPECT_EQ(r.left, c.left) << std::string(c.id, c.id + 8);
        EXPECT_EQ(r.top, c.top) << std::string(c.id, c.id + 8);
        EXPECT_EQ(r.bottom, c.bottom) << std::string(c.id, c.id + 8);
    }
    for (const char16_t* id : {u"CREDITS", u"RECORDING_INDICATOR", u"TIME_COUNTER", u"LOGO_PARTNER", u"LOGO_VELMO"})
        EXPECT_TRUE(bar->GetRoot()->FindChild(id)->IsCompact());
    EXPECT_EQ(bar->GetRoot()->GetRect().bottom, 116);
}

TEST_F(SideBar, TheShortVerticalsShowOnlyWithCreditsOrARecording)
{
    const auto bar = Make(150);
    auto shot = [&] {
        bar->GetWnd()->repaint();
        return bar->GetWnd()->grab().toImage();
    };
    const QColor line = uitest::Rgb(ControllerSidebar::kLineColour);
    QImage p = shot();
    EXPECT_EQ(p.pixelColor(10, 35), line);
    EXPECT_EQ(p.pixelColor(10, 91), line);
    EXPECT_EQ(p.pixelColor(75, 100), line);
    EXPECT_NE(p.pixelColor(63, 45), line);
    bar->ShowCredits(1, true);
    p = shot();
    EXPECT_EQ(p.pixelColor(88, 45), line);
}

TEST_F(SideBar, ARecordingAlreadyRunningShowsTheIndicatorAtLayout)
{
    recording->SetRecording(true, true, false);
    const auto bar = Make(150);
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"RECORDING_INDICATOR")->IsVisible());
}

TEST_F(SideBar, ThePointerMayTravelFromAnItemIntoItsOpenBalloon)
{
    const auto bar = Make(150);
    const auto meter = bar->GetRoot()->FindChild(u"QUALITY_METER");
    const RECT r = meter->GetRect();
    auto move = [&](int y) {
        MSG msg{bar->GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, y), 0, {}, {}, {}};
        return bar->HandleMessage(&msg);
    };
    EXPECT_FALSE(move(r.top - 10)) << "no balloon: the bar's own handling";
    uitest::Click(*bar, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(meter->FindChild(kBalloonClass));
    EXPECT_FALSE(move(r.top - 2));
    EXPECT_TRUE(move(r.top - 3)) << "on its way into the balloon";
}
