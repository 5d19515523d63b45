#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "platform/ui/ToolTip.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/Controller.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using uitest::OwnerWnd;

namespace {

// Counts the bar's own messages as its items see them.
struct ProbeItem : Item {
    ProbeItem() : Item(nullptr, u"PROBE", nullptr) {}
    bool HandleMessage(MSG* m) override
    {
        if (m->message == WM_CALLUI_MOUSE_LEFT)
            ++mouseLeft;
        return false;
    }
    int mouseLeft = 0;
};

// A bar holding only the items under test, 20 pixels apart.
class TestBar : public Controller {
public:
    using Controller::Controller;
    void OnCreate() override
    {
        for (const char16_t* id : {u"QUALITY_METER", u"END_CALL_BTN", u"CAMERA_DEVICES_BTN", u"MIC_BTN"})
            Add(std::make_shared<Button>(m_hwnd, id, this, 11224));
        Add(std::make_shared<ClickableButton>(m_hwnd, u"WATCH_TOGETHER_BTN", this, 11224));
        auto logo = std::make_shared<ImageItem>(m_hwnd, u"LOGO_PARTNER", this, 0);
        m_root->AddChild(logo);
        probe = std::make_shared<ProbeItem>();
        m_root->AddChild(probe);
        Controller::OnCreate();
    }
    void OnSize(UINT type, int width, int height) override
    {
        WindowItem::OnSize(type, width, height);
        int x = 10;
        for (const auto& item : m_root->GetChildren())
            if (std::dynamic_pointer_cast<Button>(item)) {
                item->SetPlacement(RECT{x, 8, x + 16, 24});
                x += 20;
            }
        Controller::OnSize(type, width, height);
    }
    void Add(std::shared_ptr<Item> item)
    {
        item->SetVisible(true);
        m_root->AddChild(item);
    }
    std::shared_ptr<ProbeItem> probe;
};

} // namespace

class ToolbarController : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.show();
        watch->SetFeatureAvailable(true);
        devices->AddDevice(kCameraDevice, camera);
        devices->AddDevice(kMicDevice, mic);
        devices->AddDevice(kSpkDevice, spk);
        ASSERT_TRUE(bar.Create(RECT{0, 360, 800, 394}, WS_CHILD | WS_VISIBLE, owner.GetSafeHwnd(), nullptr));
        QCoreApplication::processEvents();
    }
    void TearDown() override { devices->RemoveAll(); }
    void Flush() { QCoreApplication::processEvents(); }
    QPoint Centre(const char16_t* id)
    {
        const RECT r = bar.GetRoot()->FindChild(id)->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    skintest::GuiLoopScope loop;
    OwnerWnd owner;
    std::shared_ptr<AlertsMgr> alerts = std::make_shared<AlertsMgr>();
    std::shared_ptr<RecordingMgr> recording = std::make_shared<RecordingMgr>();
    std::shared_ptr<DeviceMgr> devices = std::make_shared<DeviceMgr>();
    std::shared_ptr<WatchTogetherMgr> watch = std::make_shared<WatchTogetherMgr>();
    std::shared_ptr<uitest::FakeDevice> camera = std::make_shared<uitest::FakeDevice>();
    std::shared_ptr<uitest::FakeDevice> mic = std::make_shared<uitest::FakeDevice>();
    std::shared_ptr<uitest::FakeDevice> spk = std::make_shared<uitest::FakeDevice>();
    TestBar bar{u"CONTROLLER_NORMAL", false, alerts, recording, devices, watch};
};

TEST_F(ToolbarController, TheBarIsAChildOfItsOwnerWithATiledBackground)
{
    ASSERT_TRUE(bar.IsWindowAlive());
    EXPECT_EQ(bar.GetOwner(), owner.GetSafeHwnd());
    EXPECT_TRUE(win::ui::FindWindowClass(kControllerClass).has_value());
    const QImage p = bar.GetWnd()->grab().toImage();
    for (int y : {0, 17, 33})
        EXPECT_TRUE(uitest::Near(p.pixel(700, y), skintest::RowColour(11201, y))) << y;
    EXPECT_TRUE(uitest::Near(p.pixel(18, 16), FrameColour(11224, 0))) << "the items over it";
}

TEST_F(ToolbarController, ClicksBecomeActionsOrOwnerMessages)
{
    struct Case {
        const char16_t* id;
        UINT posted; // 0: none
        WPARAM wParam;
        std::vector<std::u16string> cameraChanges, micChanges, spkChanges;
    } cases[] = {
        {u"END_CALL_BTN", WM_CALLUI_END_CALL, 1, {}, {}, {}},
        {u"end_call_btn", WM_CALLUI_END_CALL, 1, {}, {}, {}},
        {u"CAMERA_DEVICE_ITEM_CAMERA_SETTINGS", WM_CALLUI_CAMERA_SETTINGS, 0, {}, {}, {}},
        {u"CAMERA_DEVICE_ITEM_WebCam HD", 0, 0, {u"webcam hd"}, {}, {}},
        {u"MIC_DEVICE_ITEM_AUTO_ADJUST", WM_CALLUI_MIC_AUTO_ADJUST, 0, {}, {}, {}},
        {u"MIC_DEVICE_ITEM_{0A1B-CD}", 0, 0, {}, {u"{0a1b-cd}"}, {}},
        {u"SPK_DEVICE_ITEM_Speakers", 0, 0, {}, {}, {u"speakers"}},
        {u"X_CAMERA_DEVICE_ITEM_abc", 0, 0, {}, {}, {}},
        {u"CAMERA_DEVICE_ITEM_", 0, 0, {}, {}, {}},
        {u"OTHER_BTN", 0, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        owner.got.clear();
        camera->changes.clear();
        mic->changes.clear();
        spk->changes.clear();
        bar.OnItemClicked(c.id);
        Flush();
        const auto ids = std::u16string(c.id);
        if (c.posted) {
            ASSERT_EQ(owner.got.size(), 1u) << std::string(ids.begin(), ids.end());
            EXPECT_EQ(owner.got[0].message, c.posted);
            EXPECT_EQ(owner.got[0].wParam, c.wParam);
        } else {
            EXPECT_TRUE(owner.got.empty()) << std::string(ids.begin(), ids.end());
        }
        EXPECT_EQ(camera->changes, c.cameraChanges) << std::string(ids.begin(), ids.end());
        EXPECT_EQ(mic->changes, c.micChanges);
        EXPECT_EQ(spk->changes, c.spkChanges);
    }
    bar.OnLinkClick(5);
    Flush();
    ASSERT_EQ(owner.Of(WM_CALLUI_ITEM_EVENT).size(), 1u);
    EXPECT_EQ(owner.Of(WM_CALLUI_ITEM_EVENT)[0].wParam, 5u);
}

TEST_F(ToolbarController, AWatchTogetherClickPostsTheCheckedStateAfterTheClick)
{
    uitest::Click(bar, Centre(u"WATCH_TOGETHER_BTN"));
    Flush();
    const auto posts = owner.Of(WM_CALLUI_WATCH_TOGETHER);
    ASSERT_EQ(posts.size(), 2u) << "press and release";
    for (const auto& m : posts) {
        EXPECT_EQ(m.wParam, 1u);
        EXPECT_EQ(m.lParam, kWatchFromToolbar);
    }
    EXPECT_TRUE(watch->IsSearchWndShown());
    EXPECT_TRUE(bar.IsWatchTogetherChecked());
    bar.SetWatchTogetherChecked(false);
    EXPECT_FALSE(bar.IsWatchTogetherChecked());
}

TEST_F(ToolbarController, EnablingFollowsTheTipsOfTheTable)
{
    win::ui::ToolTipCtrl* tips = bar.GetToolTip()->Control();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->HasTool(1));
    EXPECT_TRUE(tips->HasTool(6));
    EXPECT_EQ(tips->GetToolText(10), u"Mute microphone");
    EXPECT_FALSE(tips->HasTool(8)) << "kind 8 registers no area";
    bar.EnableItem(u"QUALITY_METER", false);
    EXPECT_FALSE(bar.IsItemEnabled(u"QUALITY_METER"));
    EXPECT_FALSE(tips->HasTool(1));
    bar.EnableItem(u"END_CALL_BTN", false);
    EXPECT_FALSE(bar.IsItemEnabled(u"END_CALL_BTN"));
    EXPECT_TRUE(tips->HasTool(6)) << "the end-call tip stays";
    bar.EnableItem(u"quality_meter", true);
    EXPECT_TRUE(bar.IsItemEnabled(u"QUALITY_METER"));
    EXPECT_TRUE(tips->HasTool(1));
    EXPECT_FALSE(bar.IsItemEnabled(u"MISSING"));
    bar.EnableItem(u"MISSING", false); // nothing to do

    watch->SetFeatureAvailable(false);
    bar.EnableItem(u"WATCH_TOGETHER_BTN", false);
    bar.EnableItem(u"WATCH_TOGETHER_BTN", true);
    EXPECT_FALSE(bar.IsItemEnabled(u"WATCH_TOGETHER_BTN")) << "only with the feature";
    watch->SetFeatureAvailable(true);
    bar.EnableItem(u"WATCH_TOGETHER_BTN", true);
    EXPECT_TRUE(bar.IsItemEnabled(u"WATCH_TOGETHER_BTN"));

    bar.DisableAll();
    for (const char16_t* id : {u"QUALITY_METER", u"END_CALL_BTN", u"CAMERA_DEVICES_BTN", u"MIC_BTN", u"WATCH_TOGETHER_BTN"})
        EXPECT_FALSE(bar.IsItemEnabled(id));
}

TEST_F(ToolbarController, LeavingTheBarReleasesTheCaptureOnceAndTheOwnerSeesTheMoves)
{
    uitest::Move(bar, QPoint(100, 10));
    EXPECT_EQ(win::ui::Window::GetCapture(), bar.GetWnd());
    uitest::Move(bar, QPoint(200, 20));
    EXPECT_EQ(bar.probe->mouseLeft, 0);
    bar.GetWnd()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(200, static_cast<WORD>(-40)));
    EXPECT_EQ(win::ui::Window::GetCapture(), nullptr);
    EXPECT_EQ(bar.probe->mouseLeft, 1);
    bar.GetWnd()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(200, static_cast<WORD>(-50)));
    EXPECT_EQ(bar.probe->mouseLeft, 1) << "once";
    Flush();
    const auto moves = owner.Of(WM_MOUSEMOVE);
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 360 + 10) << "in the owner's coordinates";
    bar.GetWnd()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 12));
    Flush();
    ASSERT_EQ(owner.Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(GET_Y_LPARAM(owner.Of(WM_LBUTTONDOWN)[0].lParam), 372);
}

TEST_F(ToolbarController, APopupHoldsTheItemsUntilTheHoldTimer)
{
    auto item = bar.GetRoot()->FindChild(u"MIC_BTN");
    bar.GetWnd()->SendMessage(WM_CALLUI_POPUP_OPENED);
    EXPECT_TRUE(item->GetHold());
    bar.GetWnd()->SendMessage(WM_CALLUI_POPUP_OPENED); // a second menu: the timer starts again
    EXPECT_TRUE(item->GetHold());
    EXPECT_TRUE(bar.KillTimer(Controller::kHoldTimer)) << "armed";
    bar.SetTimer(Controller::kHoldTimer, Controller::kHoldMs);
    bar.GetWnd()->SendMessage(WM_TIMER, Controller::kHoldTimer);
    EXPECT_FALSE(item->GetHold());
    EXPECT_FALSE(bar.KillTimer(Controller::kHoldTimer)) << "stopped";

    bar.GetWnd()->SendMessage(WM_CALLUI_REFRESH_AUDIO_DEVICE, 1);
    bar.GetWnd()->SendMessage(WM_CALLUI_REFRESH_AUDIO_DEVICE, 0);
    EXPECT_EQ(mic->refreshes, 1);
    EXPECT_EQ(spk->refreshes, 1);
}

TEST_F(ToolbarController, APartnerLogoTakesItsPlaceAndTheBarIsLaidOutAgain)
{
    BitmapCore logo;
    logo.Create(120, 40, 32);
    bar.SetPartnerLogo(logo);
    auto item = bar.GetRoot()->FindChild(u"LOGO_PARTNER");
    EXPECT_TRUE(item->IsVisible());
    EXPECT_EQ(item->GetPlacement().right - item->GetPlacement().left, 80);
    EXPECT_EQ(item->GetPlacement().bottom - item->GetPlacement().top, 30);
    BitmapCore none;
    bar.SetPartnerLogo(none); // an empty picture changes nothing
    EXPECT_TRUE(item->IsVisible());
}

TEST_F(ToolbarController, TextsTravelAsOwnedPayloads)
{
    ASSERT_TRUE(PostCallUiText(owner.GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, u"RIBBON_ITEM_SNAPSHOT"));
    ASSERT_TRUE(PostCallUiText(owner.GetSafeHwnd(), WM_CALLUI_PLAYER_TEXT, u"pause"));
    PostMessageW(owner.GetSafeHwnd(), WM_CALLUI_PLAYER_TEXT, 0, 0); // none: ignored
    loop.loop.RunUntil([&] { return owner.Of(WM_CALLUI_PLAYER_TEXT).size() == 2; }, 5000);
    EXPECT_EQ(owner.texts, (std::vector<std::u16string>{u"RIBBON_ITEM_SNAPSHOT", u"pause"}));
    std::weak_ptr<std::u16string> dropped;
    {
        win::ui::Window gone;
        const HWND hwnd = gone.GetSafeHwnd();
        auto text = std::make_shared<std::u16string>(u"never delivered");
        dropped = text;
        ASSERT_TRUE(win::PostMessagePayload(hwnd, WM_CALLUI_PLAYER_TEXT, 0, std::move(text)));
        gone.DestroyWindow();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(dropped.expired()) << "freed although never handled";
}

TEST_F(ToolbarController, TheFacadeFeedsTheStatusItems)
{
    auto credits = std::make_shared<Credits>(bar.GetHwnd(), kCreditsId, &bar);
    auto meter = std::make_shared<QualityMeter>(bar.GetHwnd(), &bar);
    auto time = std::make_shared<TimeCounter>(bar.GetHwnd(), &bar);
    bar.GetRoot()->ClearChildren();
    for (const std::shared_ptr<Item>& item : {std::shared_ptr<Item>(credits), std::shared_ptr<Item>(meter), std::shared_ptr<Item>(time)})
        bar.GetRoot()->AddChild(item);
    bar.SetCredits(0);
    EXPECT_FALSE(credits->IsVisible()) << "no amount: stays hidden";
    bar.SetCredits(3.5);
    EXPECT_TRUE(credits->IsVisible());
    EXPECT_EQ(credits->GetAmountText(), u"3.50");
    bar.ShowCredits(Credits::kAmount, false);
    EXPECT_FALSE(credits->IsVisible());
    bar.SetQualityLevel(80);
    EXPECT_EQ(meter->GetLevel(), 80);
    bar.SetCallTime(u"00:00:07");
    EXPECT_EQ(time->GetText(), u"00:00:07");
    bar.DisableAll();
    EXPECT_EQ(meter->GetLevel(), 0);
    EXPECT_FALSE(meter->IsEnabled());
}

namespace {

// An audio/video button as the bar sees it.
struct SwitchButton : Button, IDeviceSwitch {
    SwitchButton(const char16_t* id) : Button(nullptr, id, nullptr, 11224) {}
    bool IsOff() const override { return off; }
    bool IsAbsent() const override { return absent; }
    void SaveVolume() override { ++saves; }
    void RefreshState() override { ++refreshes; }
    bool off = false, absent = false;
    int saves = 0, refreshes = 0;
};

} // namespace

TEST_F(ToolbarController, DeviceButtonsAreDrivenByIdAndTheirTipsFollowTheirState)
{
    auto mic = std::make_shared<SwitchButton>(u"MIC_BTN");
    bar.GetRoot()->RemoveChild(bar.GetRoot()->FindChild(u"MIC_BTN"));
    mic->SetVisible(true);
    bar.GetRoot()->AddChild(mic);
    mic->SetPlacement(RECT{200, 8, 216, 24});
    bar.SaveButtonVolume(u"MIC_BTN");
    bar.RefreshDeviceButton(u"mic_btn");
    bar.SaveButtonVolume(u"END_CALL_BTN"); // not a device button: nothing
    EXPECT_EQ(mic->saves, 1);
    EXPECT_EQ(mic->refreshes, 1);
    bar.ShowTooltip(10, true);
    EXPECT_EQ(bar.GetToolTip()->Control()->GetToolText(10), u"Mute microphone");
    mic->off = true;
    bar.UpdateTooltipTexts();
    EXPECT_EQ(bar.GetToolTip()->Control()->GetToolText(10), u"Unmute microphone");
}

// Without a microphone or speakers the device button's tip says so, also once the button is greyed,
// where a present device's tip goes; the device coming back gives the usual tip again.
TEST_F(ToolbarController, TheTipOfAMissingDeviceSaysThereIsNone)
{
    const struct {
        const char16_t* id;
        UINT kind;
        const char16_t* none;
        const char16_t* present;
    } cases[] = {{u"MIC_BTN", 10, u"No microphone", u"Mute microphone"},
                 {u"SPK_BTN", 11, u"No speakers", u"Mute speakers"}};
    int x = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id)));
        auto button = std::make_shared<SwitchButton>(c.id);
        bar.GetRoot()->RemoveChild(bar.GetRoot()->FindChild(c.id));
        button->SetVisible(true);
        bar.GetRoot()->AddChild(button);
        button->SetPlacement(RECT{x, 8, x + 16, 24});
        x += 30;
        const auto text = [&] { return bar.GetToolTip()->Control()->GetToolText(c.kind); };

        button->absent = true;
        bar.ShowTooltip(c.kind, true);
        EXPECT_EQ(text(), c.none);
        bar.EnableItem(c.id, false);
        EXPECT_EQ(text(), c.none) << "the greyed button of a missing device keeps its tip";

        button->absent = false;
        bar.EnableItem(c.id, true);
        EXPECT_EQ(text(), c.present);
        bar.EnableItem(c.id, false);
        EXPECT_EQ(text(), u"") << "a present device's greyed button has no tip";
    }
}
