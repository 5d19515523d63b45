#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/Balloon.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Menu.h"
#include "testing/GoldenPicture.h"
#include "testing/RealSkin.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

class NormalBar : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
        owner.setGeometry(50, 300, 800, 400);
        owner.show();
        alerts->BuildTable();
        for (const char16_t* name : {kCameraDevice, kMicDevice, kSpkDevice})
            devices->AddDevice(name, std::make_shared<uitest::FakeDevice>());
    }
    void TearDown() override { devices->RemoveAll(); }

    std::unique_ptr<ControllerNormal> Make(int width, bool partner, bool watchTogether)
    {
        watch->SetFeatureAvailable(watchTogether);
        auto bar = std::make_unique<ControllerNormal>(ControllerNormal::kRootId, partner, alerts, recording, devices,
                                                      watch);
        EXPECT_TRUE(bar->Create(RECT{0, 366, width, 400}, WS_CHILD | WS_VISIBLE, owner.GetSafeHwnd(), nullptr));
        QCoreApplication::processEvents();
        return bar;
    }
    static RECT Rect(const ControllerNormal& bar, const char16_t* id)
    {
        const auto item = bar.GetRoot()->FindChild(id);
        return item ? item->GetRect() : RECT{-1, -1, -1, -1};
    }

    skintest::GuiLoopScope loop;
};

TEST_F(NormalBar, TheItemsAreLaidOutFromTheLeftTheCentreAndTheRight)
{
    const auto bar = Make(750, false, true);
    const auto& children = bar->GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 23u);
    const char16_t* order[] = {u"LOGO_PARTNER", u"SEPARATOR_LOGO", u"QUALITY_METER", u"SEPARATOR_QUALITY_METER",
                               u"CAMERA_BTN", u"CAMERA_DEVICES_BTN", u"MIC_BTN", u"MIC_DEVICES_BTN", u"SPK_BTN",
                               u"SPK_DEVICES_BTN", u"SEPARATOR_SPK_DEVICE", u"END_CALL_BTN", u"SEPARATOR_ENDCALL",
                               u"RECORDING_INDICATOR", u"SEPARATOR_RECORDING_INDICATOR", u"CREDITS",
                               u"SEPARATOR_CREDITS", u"SEPARATOR_ALERTS", u"ALERTS_BUTTON", u"SEPARATOR_TIME_COUNTER",
                               u"TIME_COUNTER", u"LOGO_VELMO", u"WATCH_TOGETHER_BTN"};
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->GetId(), order[i]) << i;

    struct Case {
        const char16_t* id;
        int left;
        int top;
        bool visible;
    };
    const int meterWidth = Rect(*bar, u"QUALITY_METER").right - Rect(*bar, u"QUALITY_METER").left;
    const int afterMeter = 11 + 1 + 4 + meterWidth + 4 + 1;
    const int endCall = (750 - 74) / 2;
    for (const Case& c : {Case{u"LOGO_PARTNER", -1, -1, false}, Case{u"SEPARATOR_LOGO", 11, 0, true},
                          Case{u"QUALITY_METER", 16, 0, true}, Case{u"CAMERA_BTN", afterMeter + 4, 0, true},
                          Case{u"CAMERA_DEVICES_BTN", afterMeter + 4 + 30 + 1, 0, true},
                          Case{u"MIC_BTN", afterMeter + 4 + 30 + 1 + 20 + 9, 0, true},
                          Case{u"SEPARATOR_SPK_DEVICE", endCall - 1, 0, false},
                          Case{u"END_CALL_BTN", endCall, 2, true}, Case{u"LOGO_VELMO", 750 - 68, 5, true},
                          Case{u"TIME_COUNTER", 750 - 68 - 66 - 5 + 1 + 1, 0, true}}) {
        const auto item = bar->GetRoot()->FindChild(c.id);
        ASSERT_TRUE(item) << std::string(c.id, c.id + 5);
        if (c.left >= 0) {
            EXPECT_EQ(item->GetRect().left, c.left) << std::string(c.id, c.id + 8);
            EXPECT_EQ(item->GetRect().top, c.top) << std::string(c.id, c.id + 8);
        }
        EXPECT_EQ(item->IsVisible(), c.visible) << std::string(c.id, c.id + 8);
    }
    // The time counter ends 3 px left of the logo; the alerts button 6 px left of the counter.
    EXPECT_EQ(Rect(*bar, u"TIME_COUNTER").right, 750 - 68 - 3);
    EXPECT_EQ(Rect(*bar, u"ALERTS_BUTTON").right, Rect(*bar, u"TIME_COUNTER").left - 6);
    EXPECT_EQ(Rect(*bar, u"WATCH_TOGETHER_BTN").right, Rect(*bar, u"ALERTS_BUTTON").left - 5);
    // The device buttons start disabled.
    for (const char16_t* id : {u"CAMERA_BTN", u"MIC_DEVICES_BTN", u"SPK_BTN", u"WATCH_TOGETHER_BTN"})
        EXPECT_FALSE(std::dynamic_pointer_cast<Button>(bar->GetRoot()->FindChild(id))->IsEnabled());

    // Driven through the facade: the microphone button is enabled and reads its device.
    bar->EnableItem(u"MIC_BTN", true);
    bar->RefreshDeviceButton(u"MIC_BTN");
    EXPECT_TRUE(bar->IsItemEnabled(u"MIC_BTN"));
}

TEST_F(NormalBar, APartnerLogoShiftsTheLeftGroupAndShowsTheCentreSeparatorsWithoutWatchTogether)
{
    const auto bar = Make(900, true, false);
    EXPECT_EQ(bar->GetRoot()->GetChildren().size(), 22u);
    EXPECT_FALSE(bar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN"));
    bar->EnableItem(u"WATCH_TOGETHER_BTN", true); // nothing to enable
    EXPECT_EQ(Rect(*bar, u"LOGO_PARTNER").left, 2);
    EXPECT_EQ(Rect(*bar, u"LOGO_PARTNER").top, 4);
    EXPECT_EQ(Rect(*bar, u"SEPARATOR_LOGO").left, 2 + 59 + 9);
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"SEPARATOR_SPK_DEVICE")->IsVisible());
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"SEPARATOR_ENDCALL")->IsVisible());
    EXPECT_EQ(Rect(*bar, u"END_CALL_BTN").left, (900 - 74) / 2);
    EXPECT_EQ(Rect(*bar, u"SEPARATOR_ENDCALL").left, (900 - 74) / 2 + 74);
}

TEST_F(NormalBar, AlertsAndRecordingShowTheirItemsWithoutMovingOthers)
{
    const auto bar = Make(750, false, true);
    std::vector<RECT> before;
    for (const auto& c : bar->GetRoot()->GetChildren())
        before.push_back(c->GetRect());
    alerts->SetAlert(1, true);
    alerts->SetAlert(2, true);
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->GetCount(), 2);
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"ALERTS_BUTTON")->IsVisible());
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"SEPARATOR_ALERTS")->IsVisible());
    alerts->SetAlert(1, false);
    alerts->SetAlert(2, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->GetRoot()->FindChild(u"ALERTS_BUTTON")->IsVisible());
    EXPECT_FALSE(bar->GetRoot()->FindChild(u"SEPARATOR_ALERTS")->IsVisible());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(bar->GetRoot()->GetChildren()[i]->GetRect().left, before[i].left) << i;

    MSG on{bar->GetHwnd(), WM_CALLUI_RECORDING_CHANGED, 1, 0, 0, {}, {}, {}};
    EXPECT_TRUE(bar->HandleMessage(&on));
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"SEPARATOR_RECORDING_INDICATOR")->IsVisible());
    EXPECT_EQ(Rect(*bar, u"SEPARATOR_RECORDING_INDICATOR").left, (750 - 74) / 2 - 1 - 40 + 1);
}

TEST_F(NormalBar, WatchTogetherEventsReachItsButtonAndTheMenuMarksLiveWithTheNormalBar)
{
    {
        const auto bar = Make(750, false, true);
        EXPECT_FALSE(MenuMarkPicture().IsEmpty());
        auto button = std::dynamic_pointer_cast<WatchTogetherButton>(bar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN"));
        ASSERT_TRUE(button);
        watch->SetSearchWndShown(true);
        EXPECT_TRUE(button->IsChecked());
        watch->SetSearchWndShown(false);
        EXPECT_FALSE(button->IsChecked());
    }
    EXPECT_TRUE(MenuMarkPicture().IsEmpty()) << "released with the normal bar";
}

TEST_F(NormalBar, TheGrabbedBarShowsEachItemsPictureAndFrameOverTheBackground)
{
    const auto bar = Make(750, false, true);
    bar->EnableItem(u"MIC_BTN", true);
    skintest::Move(&owner, QPoint(400, 100)); // no item under the pointer
    bar->GetWnd()->repaint();
    const QImage shot = bar->GetWnd()->grab().toImage();
    auto regionIs = [&](const RECT& r, const QColor& colour) { return uitest::MiddleMismatches(shot, r, colour); };
    auto cell = [&](const char16_t* id, int width, int height) {
        const RECT p = Rect(*bar, id);
        return RECT{p.left, p.top, p.left + width, p.top + height};
    };
    struct Case {
        const char16_t* id;
        RECT region;
        QColor colour;
    };
    const int endCall = (750 - 74) / 2;
    for (const Case& c :
         {Case{u"END_CALL_BTN", cell(u"END_CALL_BTN", 74, 34), FrameColour(ControllerNormal::kEndCall, Button::kNormal)},
          Case{u"CAMERA_BTN", cell(u"CAMERA_BTN", 30, 34), FrameColour(11205, Button::kDisabled)},
          Case{u"MIC_BTN", cell(u"MIC_BTN", 30, 34), FrameColour(11206, Button::kNormal)},
          Case{u"SPK_DEVICES_BTN", cell(u"SPK_DEVICES_BTN", 20, 24), FrameColour(11212, Button::kDisabled)},
          Case{u"WATCH_TOGETHER_BTN", cell(u"WATCH_TOGETHER_BTN", 66, 32), FrameColour(11249, Button::kDisabled)},
          Case{u"background", RECT{endCall + 80, 0, endCall + 120, 34}, QColor()}}) {
        if (c.colour.isValid()) {
            EXPECT_EQ(regionIs(c.region, c.colour), 0) << QString::fromUtf16(c.id).toStdString();
            continue;
        }
        // The tiled background: one colour a row.
        for (int y = c.region.top + 2; y < c.region.bottom - 2; y += 8)
            EXPECT_EQ(regionIs(RECT{c.region.left, y, c.region.right, y + 1}, skintest::RowColour(11201, y)), 0) << y;
    }
    // The logo is drawn centred in its area.
    const RECT logo = Rect(*bar, u"LOGO_VELMO");
    EXPECT_TRUE(uitest::Near(shot.pixel((logo.left + logo.right) / 2, (logo.top + logo.bottom) / 2),
                             FrameColour(ControllerNormal::kLogo, 0)));
}

TEST_F(NormalBar, TheBarInTheProgramsSkinLooksLikeItsKeptPicture)
{
    auto skin = testsupport::UseRealSkin();
    const auto bar = Make(750, false, true);
    bar->EnableItem(u"MIC_BTN", true);
    skintest::Move(&owner, QPoint(400, 100)); // no item under the pointer
    bar->GetWnd()->repaint();
    testsupport::ExpectLikeKeptPicture(bar->GetWnd()->grab().toImage(), "vcall/ui/tests/res", "vcall/ui/tests-out",
                                       "real_skin_call_toolbar");
}

TEST_F(NormalBar, TheWatchingAloneReminderOpensOnceAndItsLinkReachesTheOwner)
{
    const auto bar = Make(750, false, true);
    const auto button = std::dynamic_pointer_cast<WatchTogetherButton>(bar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN"));
    ASSERT_TRUE(button);
    watch->ShowAloneMsg();
    ASSERT_TRUE(button->Reminder().IsOpen());
    auto reminder = button->Reminder().Get();
    const RECT link = reminder->GetRoot()->FindChild(kBalloonLink)->GetPlacement();
    uitest::Click(*reminder, QPoint(link.left + 2, link.top + 2));
    reminder.reset();
    loop.loop.RunUntil([&] { return !owner.Of(WM_CALLUI_ITEM_EVENT).empty(); }, 5000);
    ASSERT_EQ(owner.Of(WM_CALLUI_ITEM_EVENT).size(), 1u);
    EXPECT_EQ(owner.Of(WM_CALLUI_ITEM_EVENT)[0].wParam, static_cast<WPARAM>(WatchTogetherButton::kReminderLinkId));
    EXPECT_FALSE(button->Reminder().IsOpen());

    watch->ShowAloneMsg();
    EXPECT_FALSE(button->Reminder().IsOpen()) << "the reminder is shown once a call";
}
