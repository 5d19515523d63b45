#include "vcall/AlertsMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/CallItems.h"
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

namespace {

// The bar's posts to itself, as its items see them.
struct PostProbe : Item {
    PostProbe() : Item(nullptr, u"PROBE", nullptr) {}
    bool HandleMessage(MSG* m) override
    {
        if (m->message >= WM_USER)
            got.push_back({m->message, m->wParam});
        return false;
    }
    std::vector<std::pair<UINT, WPARAM>> got;
};

} // namespace

TEST_F(StatusItemWindow, AlertsArePagedInTheirBalloonAndTheLastOneGoneClosesIt)
{
    // The bar as a child of an active call window.
    win::ui::Window callWnd;
    callWnd.setGeometry(100, 600, 900, 200);
    callWnd.show();
    callWnd.activateWindow();
    loop.loop.RunUntil([&] { return callWnd.isActiveWindow(); }, 5000);
    ASSERT_TRUE(callWnd.isActiveWindow());
    uitest::TestWindow child;
    ASSERT_TRUE(child.Create(u"VELMO_UI_TEST", RECT{0, 160, 900, 194}, WS_CHILD | WS_VISIBLE, callWnd.GetSafeHwnd(),
                             nullptr));
    auto probe = std::make_shared<PostProbe>();
    child.GetRoot()->AddChild(probe);
    auto alerts = std::make_shared<AlertsMgr>();
    auto button = child.Add(std::make_shared<AlertsButton>(nullptr, &sink), RECT{300, 0, 330, 34});
    button->SetAlertsMgr(alerts);
    alerts->Attach(button.get());
    ASSERT_TRUE(BarInForeground(child.GetHwnd()));

    alerts->SetAlert(1, true); // shown
    loop.loop.RunUntil([&] { return button->Balloon().IsOpen(); }, 5000);
    ASSERT_TRUE(button->Balloon().IsOpen());
    EXPECT_TRUE(button->IsChecked());
    auto balloon = std::static_pointer_cast<BalloonAlertWindow>(button->Balloon().Get());
    EXPECT_FALSE(balloon->GetRoot()->FindChild(kAlertNum)->IsVisible()) << "one alert: no paging";

    // The offscreen platform activates every window it shows, the balloon too: the call window
    // takes the activation back, as it keeps it on a desktop.
    callWnd.activateWindow();
    loop.loop.RunUntil([&] { return callWnd.isActiveWindow(); }, 5000);
    alerts->SetAlert(2, true);
    alerts->SetAlert(3, true);
    QCoreApplication::processEvents();
    button->ShowAlert(false);
    auto num = std::static_pointer_cast<TextItem>(balloon->GetRoot()->FindChild(kAlertNum));
    ASSERT_TRUE(num->IsVisible());
    const std::u16string first = num->GetStyle().Text;
    button->OnItemClick(kAlertNextBtn, POINT{0, 0}); // the balloon's next button
    loop.loop.RunUntil([&] { return num->GetStyle().Text != first; }, 5000);
    EXPECT_NE(num->GetStyle().Text, first) << "paged on";
    button->OnItemClick(kAlertPrevBtn, POINT{0, 0});
    loop.loop.RunUntil([&] { return num->GetStyle().Text == first; }, 5000);
    EXPECT_EQ(num->GetStyle().Text, first) << "and back";

    probe->got.clear();
    alerts->HideAlerts(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->Balloon().IsOpen()) << "no alerts: closed";
    EXPECT_FALSE(button->IsChecked());
    EXPECT_EQ(button->GetState(), Button::kNormal);
    ASSERT_FALSE(probe->got.empty());
    EXPECT_EQ(probe->got.back().first, WM_CALLUI_ALERTS_CHANGED);

    probe->got.clear();
    balloon.reset();
    QCoreApplication::processEvents();
    auto* impl = alerts.get();
    impl->SetAlert(4, false); // count stays 0
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->got, (std::vector<std::pair<UINT, WPARAM>>{{WM_CALLUI_ALERTS_CHANGED, 0}}));
    alerts->Detach(button.get());
}

namespace {

// A bar as a child of a call window that is active unless told otherwise.
struct CallWindowBar {
    explicit CallWindowBar(win::ui::QtLoop& loop) : loop(loop)
    {
        callWnd.setGeometry(100, 600, 900, 200);
        callWnd.show();
        Activate(callWnd);
        bar.Create(u"VELMO_UI_TEST", RECT{0, 160, 900, 194}, WS_CHILD | WS_VISIBLE, callWnd.GetSafeHwnd(), nullptr);
        probe = std::make_shared<PostProbe>();
        bar.GetRoot()->AddChild(probe);
    }
    void Activate(QWidget& w)
    {
        w.activateWindow();
        loop.RunUntil([&] { return w.isActiveWindow(); }, 5000);
    }
    win::ui::QtLoop& loop;
    win::ui::Window callWnd;
    win::ui::Window other;
    uitest::TestWindow bar;
    std::shared_ptr<PostProbe> probe;
};

} // namespace

TEST_F(StatusItemWindow, TheRecordingIndicatorFollowsTheRecordingManager)
{
    CallWindowBar call(loop.loop);
    auto recording = std::make_shared<RecordingMgr>();
    auto indicator = call.bar.Add(std::make_shared<RecordingIndicator>(nullptr, &sink), RECT{400, 0, 438, 34});
    indicator->SetVisible(false);
    recording->Attach(indicator.get());

    recording->SetRecording(true, true, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(indicator->IsVisible());
    EXPECT_TRUE(indicator->IsChecked());
    ASSERT_TRUE(indicator->Balloon().IsOpen()) << "own recording, call window in front";
    EXPECT_EQ(indicator->Balloon().Get()->GetLinkId(), RecordingIndicator::kStopLinkId);
    EXPECT_TRUE(call.bar.KillTimer(RecordingIndicator::kRepaintTimer)) << "the one-second repaint runs";
    call.bar.SetTimer(RecordingIndicator::kRepaintTimer, RecordingIndicator::kRepaintMs);
    EXPECT_EQ(call.probe->got.back(), (std::pair<UINT, WPARAM>{WM_CALLUI_RECORDING_CHANGED, 1}));
    indicator->SetBalloonText(u"00:00:12");
    EXPECT_EQ(indicator->Balloon().Get()->GetContent().TextExtra.Text, u"00:00:12");
    EXPECT_TRUE(indicator->Balloon().Get()->GetRoot()->FindChild(kBalloonTextExtra)->IsVisible());

    // The link stops the recording through the bar.
    auto balloon = indicator->Balloon().Get();
    const RECT link = balloon->GetRoot()->FindChild(kBalloonLink)->GetPlacement();
    uitest::Click(*balloon, QPoint(link.left + 2, link.top + 2));
    balloon.reset();
    loop.loop.RunUntil([&] { return !sink.links.empty(); }, 5000);
    EXPECT_EQ(sink.links, std::vector<int>{RecordingIndicator::kStopLinkId});

    // A peer's recording while another window is in front: no balloon unless forced.
    recording->SetRecording(false, false, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(indicator->IsVisible());
    EXPECT_EQ(call.probe->got.back(), (std::pair<UINT, WPARAM>{WM_CALLUI_RECORDING_CHANGED, 0}));
    call.other.setGeometry(0, 0, 50, 50);
    call.other.show();
    call.Activate(call.other);
    recording->SetRecording(true, false, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(indicator->IsVisible());
    EXPECT_FALSE(indicator->Balloon().IsOpen()) << "the call window is not in front";
    recording->SetRecording(false, false, false);
    recording->SetRecording(true, false, true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(indicator->Balloon().IsOpen()) << "forced";
    EXPECT_EQ(indicator->Balloon().Get()->GetLinkId(), -1) << "a peer's recording has no stop link";
    EXPECT_EQ(indicator->Balloon().Get()->GetContent().Text.Text,
              u"This call is being recorded.\nPlease disconnect if you don't want to be recorded.");
    recording->NotifyViewChanged();
    QCoreApplication::processEvents();
    EXPECT_FALSE(indicator->Balloon().IsOpen());
    recording->Detach(indicator.get());
    QCoreApplication::processEvents();
}

TEST_F(StatusItemWindow, TheCompactIndicatorShowsItsBalloonBehindOtherWindowsAndAnimates)
{
    CallWindowBar call(loop.loop);
    auto indicator = call.bar.Add(std::make_shared<RecordingIndicator>(nullptr, &sink), RECT{400, 0, 438, 34});
    indicator->SetCompact();
    EXPECT_EQ(indicator->GetPlacement().right - indicator->GetPlacement().left, RecordingIndicator::kCompactWidth);
    call.other.setGeometry(0, 0, 50, 50);
    call.other.show();
    call.Activate(call.other);
    EXPECT_TRUE(indicator->SetRecordingState(true, true, true, false));
    EXPECT_TRUE(indicator->Balloon().IsOpen()) << "the side bar's indicator shows it anyway";
    indicator->SetRecordingState(false, true, false, false);

    auto normal = call.bar.Add(std::make_shared<RecordingIndicator>(nullptr, &sink), RECT{600, 0, 638, 34});
    ASSERT_EQ(normal->Animation().GetFrameCount(), 4u);
    auto frameAt = [&](QPoint p) {
        const QRgb px = call.bar.Grab().pixel(p);
        for (int f = 0; f < 4; ++f)
            if (uitest::Near(px, FrameColour(RecordingIndicator::kAnimation, f)))
                return f;
        return -1;
    };
    const int first = frameAt(QPoint(600 + 10, 14));
    ASSERT_GE(first, 0) << "the animation over the picture";
    normal->InvalidatePlacement();
    EXPECT_EQ(frameAt(QPoint(600 + 10, 14)), (first + 1) % 4) << "one frame on per repaint";
}

TEST_F(StatusItemWindow, CreditsSwitchBetweenTheAmountAndTheWarning)
{
    CallWindowBar call(loop.loop);
    auto credits = call.bar.Add(std::make_shared<Credits>(nullptr, kCreditsId, &sink), RECT{500, 0, 571, 34});
    credits->SetVisible(false);
    EXPECT_EQ(std::make_shared<Credits>(nullptr, kCreditsId, nullptr)->GetPlacement().right, Credits::kWidth);
    auto image = credits->FindChild(kCreditsImageId);
    auto button = std::static_pointer_cast<ClickableButton>(credits->FindChild(kCreditsButtonId));
    EXPECT_EQ(image->GetPlacement().left, 504);
    EXPECT_EQ(image->GetPlacement().top, 5);

    credits->Show(Credits::kWarningKind, false);
    EXPECT_FALSE(credits->IsVisible()) << "another kind, not shown: nothing";
    EXPECT_EQ(credits->GetKind(), Credits::kAmount);

    credits->Show(Credits::kWarningKind, true);
    EXPECT_TRUE(credits->IsVisible());
    EXPECT_TRUE(button->IsVisible());
    EXPECT_FALSE(image->IsVisible());
    EXPECT_TRUE(button->IsChecked());
    EXPECT_EQ(button->GetState(), Button::kPressed);
    ASSERT_TRUE(credits->Balloon().IsOpen());
    auto balloon = credits->Balloon().Get();
    EXPECT_EQ(balloon->GetContent().Icon, kAlertIconInfo);
    EXPECT_EQ(balloon->GetContent().Text.Text, u"You are running out of credits.");
    EXPECT_EQ(balloon->GetWindowRect().left, 100 + 500 + 15 - 30) << "anchored 15 pixels in";
    credits->Show(Credits::kWarningKind, true);
    EXPECT_EQ(credits->Balloon().Get(), balloon) << "the same kind again only keeps it visible";

    // The balloon's time runs out with the pointer away.
    auto timed = std::static_pointer_cast<BalloonTimer>(balloon);
    balloon.reset();
    timed->GetWnd()->SendMessage(WM_TIMER, timed->GetTimerId(), 0);
    timed.reset();
    EXPECT_FALSE(credits->Balloon().IsOpen());
    EXPECT_EQ(button->GetState(), Button::kNormal);
    EXPECT_FALSE(button->IsChecked());
    QCoreApplication::processEvents();

    credits->Show(Credits::kAmount, true);
    EXPECT_TRUE(image->IsVisible());
    EXPECT_FALSE(button->IsVisible());
    credits->SetAmountText(u"12.50");
    const RECT amount = credits->AmountRect();
    EXPECT_EQ(amount.left, 533);
    EXPECT_EQ(amount.top, 10);
    bool white = false;
    const QImage p = call.bar.Grab();
    for (int y = amount.top; y < amount.bottom && !white; ++y)
        for (int x = amount.left; x < amount.right && !white; ++x)
            white = uitest::Near(p.pixel(x, y), QColor(255, 255, 255), 40);
    EXPECT_TRUE(white) << "the amount drawn";

    auto compact = std::make_shared<Credits>(nullptr, kCreditsId, nullptr);
    compact->SetCompact();
    compact->SetPlacement(RECT{0, 0, 64, 20});
    EXPECT_EQ(compact->GetPlacement().right, Credits::kCompactWidth);
    EXPECT_EQ(compact->AmountRect().left, 28);
    EXPECT_EQ(compact->AmountRect().top, 3);
    EXPECT_EQ(compact->FindChild(kCreditsImageId)->GetPlacement().right - compact->FindChild(kCreditsImageId)->GetPlacement().left, 18);
}

TEST_F(StatusItemWindow, TheWatchTogetherHintWaitsForArestingPointer)
{
    CallWindowBar call(loop.loop);
    auto button = call.bar.Add(std::make_shared<WatchTogetherButton>(nullptr, kWatchTogetherId, &sink), RECT{300, 1, 366, 33});
    EXPECT_EQ(button->GetPlacement().right - button->GetPlacement().left, 66);
    auto hintTimerArmed = [&] {
        const bool armed = call.bar.KillTimer(WatchTogetherButton::kHintTimer);
        if (armed)
            call.bar.SetTimer(WatchTogetherButton::kHintTimer, WatchTogetherButton::kHintDelayMs);
        return armed;
    };

    // Leaving before the time: no hint.
    uitest::Move(call.bar, QPoint(320, 10));
    EXPECT_TRUE(button->IsHoverPending());
    EXPECT_TRUE(hintTimerArmed());
    uitest::Move(call.bar, QPoint(100, 10));
    EXPECT_FALSE(hintTimerArmed());
    EXPECT_FALSE(button->IsHoverPending());

    // Resting: the hint after the time, closed when the pointer moves elsewhere on the bar.
    uitest::Move(call.bar, QPoint(320, 10));
    uitest::Move(call.bar, QPoint(321, 10));
    call.bar.GetWnd()->SendMessage(WM_TIMER, WatchTogetherButton::kHintTimer);
    ASSERT_TRUE(button->Hint().IsOpen());
    EXPECT_EQ(button->Hint().Get()->GetContent().Text.Text, u"Watch videos with your friends.");
    EXPECT_EQ(button->Hint().Get()->GetContent().Text.PixelHeight, 14);
    EXPECT_EQ(button->Hint().Get()->GetWindowRect().left, 100 + 333 - 30) << "at the button's top centre";
    uitest::Move(call.bar, QPoint(100, 10));
    EXPECT_FALSE(button->Hint().IsOpen());
    EXPECT_TRUE(button->IsHoverArmed());

    // Checked: no hint.
    button->SetChecked(true);
    uitest::Move(call.bar, QPoint(320, 10));
    call.bar.GetWnd()->SendMessage(WM_TIMER, WatchTogetherButton::kHintTimer);
    EXPECT_FALSE(button->Hint().IsOpen());
    button->SetChecked(false);
    uitest::Move(call.bar, QPoint(100, 10));
    QCoreApplication::processEvents();
}

TEST_F(StatusItemWindow, TheReminderReportsItsLinkAndClosesTogetherWithTheHint)
{
    CallWindowBar call(loop.loop);
    auto button = call.bar.Add(std::make_shared<WatchTogetherButton>(nullptr, kWatchTogetherId, &sink), RECT{300, 1, 366, 33});
    button->ShowAloneBalloon(true);
    ASSERT_TRUE(button->Reminder().IsOpen());
    auto reminder = button->Reminder().Get();
    button->ShowAloneBalloon(true);
    EXPECT_EQ(button->Reminder().Get(), reminder) << "a second event changes nothing";
    EXPECT_EQ(reminder->GetLinkId(), WatchTogetherButton::kReminderLinkId);
    EXPECT_EQ(reminder->GetContent().Link.Colour, 0x0080FFu);
    uitest::Move(call.bar, QPoint(320, 10));
    EXPECT_FALSE(button->IsHoverPending()) << "no hint while the reminder is open";

    const RECT link = reminder->GetRoot()->FindChild(kBalloonLink)->GetPlacement();
    uitest::Click(*reminder, QPoint(link.left + 2, link.top + 2));
    reminder.reset();
    loop.loop.RunUntil([&] { return !sink.links.empty(); }, 5000);
    EXPECT_EQ(sink.links, std::vector<int>{16});
    EXPECT_FALSE(button->Reminder().IsOpen());

    // Both open: the reminder's close button closes the hint too.
    button->ShowHoverBalloon(true);
    button->ShowAloneBalloon(true);
    ASSERT_TRUE(button->Hint().IsOpen() && button->Reminder().IsOpen());
    EXPECT_EQ(button->GetChildren().size(), 2u);
    button->Reminder().Get()->GetWnd()->SendMessage(WM_CALLUI_BALLOON_CLOSE);
    EXPECT_FALSE(button->Hint().IsOpen());
    EXPECT_FALSE(button->Reminder().IsOpen());
    EXPECT_TRUE(button->GetChildren().empty());

    // Pop-ups closing: both go, and the children are not asked.
    button->ShowHoverBalloon(true);
    button->ShowAloneBalloon(true);
    MSG msg;
    msg.message = WM_CALLUI_CLOSE_POPUPS;
    EXPECT_FALSE(button->HandleMessage(&msg));
    EXPECT_FALSE(button->Hint().IsOpen());
    EXPECT_FALSE(button->Reminder().IsOpen());

    call.bar.HideWindow();
    button->ShowAloneBalloon(true);
    EXPECT_FALSE(button->Reminder().IsOpen()) << "a hidden bar opens nothing";
    QCoreApplication::processEvents();
}
