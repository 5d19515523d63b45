#include "platform/threads/Tick.h"
#include "platform/ui/ToolTip.h"
#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/Menu.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/tests/RectSupport.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

// The full-screen bar on an 800 x 400 owner (the render window), made below the visible area as the
// render window makes it, on the frozen tick clock.
class FullScreenBar : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
        win::FreezeTickClock(true);
        owner.show();
        alerts->BuildTable();
        for (const char16_t* name : {kCameraDevice, kMicDevice, kSpkDevice})
            devices->AddDevice(name, std::make_shared<uitest::FakeDevice>());
    }
    void TearDown() override
    {
        bar.reset();
        devices->RemoveAll();
        win::FreezeTickClock(false);
        win::SetTickOffset(0);
    }
    ControllerFullScreen& Make(bool watchTogether = true, int width = 800)
    {
        watch->SetFeatureAvailable(watchTogether);
        bar = std::make_unique<ControllerFullScreen>(ControllerFullScreen::kRootId, false, alerts, recording, devices,
                                                     watch);
        EXPECT_TRUE(bar->Create(RECT{0, 400, width, 448}, WS_CHILD, owner.GetSafeHwnd(), nullptr));
        QCoreApplication::processEvents();
        return *bar;
    }
    // The tick clock reads `value` (32 bits) from now on.
    static void TickAt(DWORD value) { win::SetTickOffset(win::GetTickOffset() + win::TickOffsetFor(value)); }
    static void Advance(int64_t ms) { win::SetTickOffset(win::GetTickOffset() + ms); }
    void Step() { bar->GetWnd()->SendMessage(WM_TIMER, ControllerFullScreen::kSlideTimer, 0); }
    void HideCheck() { bar->GetWnd()->SendMessage(WM_TIMER, ControllerFullScreen::kHideTimer, 0); }
    // Whether the timer was armed; it is not any more, so only the test's own WM_TIMER runs it.
    bool TakeTimer(UINT_PTR id) { return bar->KillTimer(id); }
    RECT Geometry() const
    {
        const QRect g = bar->GetWnd()->geometry();
        return RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    }
    RECT Rect(const char16_t* id) const
    {
        const auto item = bar->GetRoot()->FindChild(id);
        return item ? item->GetRect() : RECT{-1, -1, -1, -1};
    }
    QPoint Centre(const char16_t* id) const
    {
        const RECT r = Rect(id);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Slides the bar in over its 300 ms and takes the hide check's timer.
    void Shown()
    {
        bar->SlideIn(false);
        Advance(300);
        Step();
        ASSERT_TRUE(bar->IsShown());
        ASSERT_TRUE(TakeTimer(ControllerFullScreen::kHideTimer));
    }

    skintest::GuiLoopScope loop;
    std::unique_ptr<ControllerFullScreen> bar;
};

TEST_F(FullScreenBar, TheSwitchButtonFollowsTheNormalItemsAndTheBarAnnouncesItselfReady)
{
    Make(true, 750);
    EXPECT_FALSE(bar->IsShown()) << "made hidden, below the owner";
    const auto& children = bar->GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 25u);
    EXPECT_EQ(children[22]->GetId(), u"WATCH_TOGETHER_BTN");
    EXPECT_EQ(children[23]->GetId(), ControllerFullScreen::kSwitchSeparatorId);
    EXPECT_EQ(children[24]->GetId(), ControllerFullScreen::kSwitchId);
    EXPECT_EQ(owner.Of(WM_CALLUI_TOOLBAR_READY).size(), 1u);

    struct Case {
        const char16_t* id;
        RECT rect;
    };
    for (const Case& c : {Case{ControllerFullScreen::kSwitchSeparatorId, RECT{750 - 217, 0, 750 - 216, 48}},
                          Case{ControllerFullScreen::kSwitchId, RECT{750 - 212, 0, 750 - 182, 48}},
                          Case{u"WATCH_TOGETHER_BTN", RECT{750 - 290, 0, 750 - 290 + 66, 48}},
                          Case{u"END_CALL_BTN", RECT{(750 - 74) / 2, 2, (750 - 74) / 2 + 74, 50}}})
        EXPECT_EQ(Rect(c.id), c.rect) << QString::fromUtf16(c.id).toStdString();
    EXPECT_EQ(bar->GetRoot()->GetRect(), (RECT{0, 0, 750, 33}));
    EXPECT_EQ(bar->TipText(9), u"Switch to standard view");
    EXPECT_TRUE(bar->GetToolTip()->Control()->HasTool(9));

    bar->DisableAll();
    EXPECT_FALSE(bar->IsItemEnabled(ControllerFullScreen::kSwitchId));
    EXPECT_FALSE(bar->IsItemEnabled(u"END_CALL_BTN"));
}

TEST_F(FullScreenBar, TheSwitchButtonPostsStandardViewAndTheOtherButtonsActAsOnTheNormalBar)
{
    Make();
    bar->SlideIn(true);
    skintest::Move(&owner, QPoint(400, 100)); // no button under the pointer
    const QImage shot = bar->GetWnd()->grab().toImage();
    const QPoint sw = Centre(ControllerFullScreen::kSwitchId);
    EXPECT_EQ(uitest::MiddleMismatches(shot, Rect(ControllerFullScreen::kSwitchId),
                                       FrameColour(ControllerFullScreen::kSwitchPicture, Button::kNormal)),
              0);
    const RECT separator = Rect(ControllerFullScreen::kSwitchSeparatorId);
    EXPECT_EQ(uitest::MiddleMismatches(shot, RECT{separator.left - 3, 17, separator.left, 18},
                                       skintest::RowColour(Controller::kBackground, 17)),
              0)
        << "the background left of the separator";

    uitest::Hover(*bar, sw);
    uitest::Click(*bar, sw);
    uitest::Click(*bar, Centre(u"END_CALL_BTN"));
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.Of(WM_CALLUI_STANDARD_VIEW).size(), 1u);
    ASSERT_EQ(owner.Of(WM_CALLUI_END_CALL).size(), 1u);
    EXPECT_EQ(owner.Of(WM_CALLUI_END_CALL)[0].wParam, 1u);
}

TEST_F(FullScreenBar, ASlideTakes300MillisecondsAcrossTheTickWrapAndASecondSlideInChangesNothing)
{
    Make();
    TickAt(0xFFFFFF9Cu); // 100 ms before the 32-bit counter wraps
    bar->SlideIn(false);
    EXPECT_TRUE(bar->IsSliding());
    EXPECT_TRUE(bar->IsIn());
    EXPECT_EQ(bar->GetTarget(), (RECT{0, 366, 800, 400}));
    EXPECT_TRUE(TakeTimer(ControllerFullScreen::kSlideTimer)) << "the slide steps every 50 ms";

    struct Case {
        int64_t advance;
        RECT rect;
    };
    // From (0, 400, 800, 448) to (0, 366, 800, 400): halfway at 150 ms.
    for (const Case& c : {Case{0, RECT{0, 400, 800, 448}}, Case{150, RECT{0, 383, 800, 424}}}) {
        Advance(c.advance);
        Step();
        EXPECT_EQ(Geometry(), c.rect) << c.advance;
        EXPECT_TRUE(bar->IsShown());
    }
    bar->SlideIn(false); // the pointer moves again during the slide
    Step();
    EXPECT_EQ(Geometry(), (RECT{0, 383, 800, 424})) << "the slide keeps its start";
    Advance(149);
    Step();
    EXPECT_TRUE(bar->IsSliding());
    Advance(1);
    Step();
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_EQ(Geometry(), (RECT{0, 366, 800, 400}));
    EXPECT_FALSE(TakeTimer(ControllerFullScreen::kSlideTimer));
    EXPECT_TRUE(TakeTimer(ControllerFullScreen::kHideTimer)) << "the hide check waits 3 s";
}

TEST_F(FullScreenBar, ASlideOutDuringASlideInTurnsBackFromWhereTheBarStandsAndEndsHidden)
{
    Make();
    bar->SlideIn(false);
    Advance(150);
    Step();
    ASSERT_EQ(Geometry(), (RECT{0, 383, 800, 424}));
    owner.got.clear();
    bar->SlideOut(false);
    EXPECT_TRUE(bar->IsSliding());
    EXPECT_FALSE(bar->IsIn());
    EXPECT_EQ(bar->GetTarget(), (RECT{0, 434, 800, 468}));
    bar->SlideOut(false); // a slide out already under way goes on
    Advance(150);
    Step();
    EXPECT_EQ(Geometry(), (RECT{0, 408, 800, 446}));
    EXPECT_TRUE(bar->IsShown());
    Advance(150);
    Step();
    EXPECT_FALSE(bar->IsShown());
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_FALSE(TakeTimer(ControllerFullScreen::kHideTimer)) << "no hide check after a slide out";

    // And back in from below.
    bar->SlideIn(false);
    Advance(300);
    Step();
    EXPECT_TRUE(bar->IsShown());
    EXPECT_EQ(Geometry(), (RECT{0, 366, 800, 400}));
}

TEST_F(FullScreenBar, TheHideCheckKeepsTheBarUnderThePointerAndRunsOnceASlide)
{
    Make();
    Shown();
    uitest::Hover(*bar, Centre(u"END_CALL_BTN"));
    HideCheck();
    EXPECT_TRUE(bar->IsShown());
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_FALSE(TakeTimer(ControllerFullScreen::kHideTimer)) << "not repeated until the next slide in";

    Shown();
    skintest::Move(&owner, QPoint(400, 100)); // the pointer away, over the picture
    HideCheck();
    EXPECT_TRUE(bar->IsSliding());
    EXPECT_FALSE(bar->IsIn());
}

TEST_F(FullScreenBar, AnOpenVolumeWindowOrDeviceMenuKeepsTheBarIn)
{
    Make();
    bar->EnableItem(u"MIC_BTN", true);
    bar->EnableItem(u"MIC_DEVICES_BTN", true);
    auto mic = std::dynamic_pointer_cast<AudioVideoButton>(bar->GetRoot()->FindChild(u"MIC_BTN"));
    auto menu = std::dynamic_pointer_cast<MenuButton>(bar->GetRoot()->FindChild(u"MIC_DEVICES_BTN"));
    ASSERT_TRUE(mic && menu);
    skintest::Move(&owner, QPoint(400, 100));
    struct Case {
        const char* what;
        std::function<void(bool)> open;
    };
    for (const Case& c : {Case{"volume window", [&](bool on) { mic->ShowVolumeWindow(on); }},
                          Case{"device menu", [&](bool on) { menu->ShowMenu(on); }}}) {
        QCoreApplication::processEvents(); // the last slide's request to close pop-ups is handled
        Shown();
        c.open(true);
        ASSERT_TRUE(bar->IsPopupOpen()) << c.what;
        HideCheck();
        bar->SlideOut(false);
        bar->SlideOut(true);
        EXPECT_TRUE(bar->IsShown()) << c.what;
        EXPECT_TRUE(bar->IsIn()) << c.what;
        c.open(false);
        EXPECT_FALSE(bar->IsPopupOpen()) << c.what;
        bar->SlideOut(false);
        EXPECT_TRUE(bar->IsSliding()) << c.what;
        Advance(300);
        Step();
        EXPECT_FALSE(bar->IsShown()) << c.what;
    }
}

TEST_F(FullScreenBar, AResizedOwnerGetsTheBarOnItsNewEdgeAtOnce)
{
    Make();
    Shown();
    owner.resize(900, 500);
    QCoreApplication::processEvents();
    owner.got.clear();
    bar->SlideIn(true);
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_EQ(Geometry(), (RECT{0, 466, 900, 500}));
    EXPECT_TRUE(bar->IsShown());
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->GetRoot()->GetRect().right == 900);

    bar->SlideOut(true);
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(Geometry(), (RECT{0, 534, 900, 568})) << "below the visible area";
}

TEST_F(FullScreenBar, ARecordingIsAnnouncedOnceTheBarHasSlidIn)
{
    Make();
    bar->SlideInAndAnnounceRecording(true);
    Advance(150);
    Step();
    EXPECT_FALSE(recording->IsRecording()) << "not before the slide ends";
    Advance(150);
    Step();
    EXPECT_TRUE(recording->IsRecording());
    EXPECT_TRUE(recording->IsOwnRecording());
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"RECORDING_INDICATOR")->IsVisible());

    // Announced once: a later slide tells the manager nothing.
    recording->SetRecording(false, false, false);
    TakeTimer(ControllerFullScreen::kHideTimer);
    bar->SlideIn(false);
    Advance(300);
    Step();
    EXPECT_FALSE(recording->IsRecording());
}

TEST_F(FullScreenBar, ARecordingAlreadyRunningShowsTheIndicatorAndItsSeparatorAtLayout)
{
    recording->SetRecording(true, false, false);
    Make();
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"RECORDING_INDICATOR")->IsVisible());
    EXPECT_TRUE(bar->GetRoot()->FindChild(u"SEPARATOR_RECORDING_INDICATOR")->IsVisible());
}

TEST_F(FullScreenBar, TheMenuMarksStayWithTheNormalBar)
{
    auto normal = std::make_unique<ControllerNormal>(ControllerNormal::kRootId, false, alerts, recording, devices,
                                                     watch);
    Make();
    bar.reset();
    EXPECT_FALSE(MenuMarkPicture().IsEmpty()) << "the full-screen bar leaves them to the normal bar";
    normal.reset();
    EXPECT_TRUE(MenuMarkPicture().IsEmpty());
}
