#include "runtime/SettingsReg.h"
#include "testing/EnvGuard.h"
#include "vcall/AVDevice.h"
#include "vcall/DeviceMgr.h"
#include "vcall/ui/Menu.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace VelmoUI;
using uitest::RecordingSink;
using uitest::SettingsScope;

namespace {

// A device menu button with entries as given.
class TestMenuButton : public MenuButton {
public:
    using MenuButton::MenuButton;
    std::shared_ptr<Menu> CreateMenu() override
    {
        ++created;
        return std::make_shared<Menu>(u"TEST_MENU");
    }
    void FillMenu() override
    {
        for (const MenuItemInfo& e : entries) {
            MenuItemInfo copy = e;
            copy.events = this;
            m_menu->AddItem(copy);
        }
    }
    std::vector<MenuItemInfo> entries;
    int created = 0;
};

} // namespace

class ToolkitMenu : public ::testing::Test {
protected:
    void SetUp() override { LoadMenuMarks(); }
    void TearDown() override { FreeMenuMarks(); }
    skintest::GuiLoopScope loop;
    RecordingSink sink;
};

TEST_F(ToolkitMenu, MenusAreTwentyFourPixelsARowAndAtLeastTheWidestEntry)
{
    Menu small(u"M");
    for (const char16_t* t : {u"One", u"Two", u"Three"})
        small.AddItem(MenuItemInfo{t, t, 0, &sink});
    EXPECT_EQ(small.GetHeight(), 72);
    EXPECT_EQ(small.GetWidth(), 240);

    // An entry 260 pixels wide in Tahoma 11 makes the menu 305 wide: a text measured, then widened.
    std::u16string text = u"W";
    MenuItem probe(nullptr, u"P", text, 0, nullptr);
    const int perLetter = probe.MeasureWidth() - 45;
    ASSERT_GT(perLetter, 0);
    while (MenuItem(nullptr, u"P", text, 0, nullptr).MeasureWidth() - 45 < 260)
        text += u"W";
    const int width = MenuItem(nullptr, u"P", text, 0, nullptr).MeasureWidth();
    Menu wide(u"M");
    wide.AddItem(MenuItemInfo{u"A", u"Short", 0, &sink});
    wide.AddItem(MenuItemInfo{u"B", text, 0, &sink});
    EXPECT_EQ(wide.GetWidth(), width);
    EXPECT_GE(width, 305);
}

TEST_F(ToolkitMenu, AMenuOpensAboveItsAnchorAndEndsShortOfTheScreenEdge)
{
    const int screen = VirtualScreenWidth();
    struct Case {
        int anchorLeft;
        int left;
        int rootLeft;
    } cases[] = {{200, 200, 0}, {screen - 100, screen - 240 - 15, -(240 + 15 - 100)}};
    for (const Case& c : cases) {
        Menu m(u"M");
        m.AddItem(MenuItemInfo{u"A", u"Camera", 0, &sink});
        m.AddItem(MenuItemInfo{u"B", u"Settings", 0, &sink});
        ASSERT_TRUE(m.Show(RECT{c.anchorLeft, 500, c.anchorLeft + 20, 500}, nullptr));
        const RECT r = m.GetWnd()->GetWindowRect();
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.bottom, 500);
        EXPECT_EQ(r.top, 500 - 48);
        EXPECT_EQ(m.GetRoot()->GetPlacement().left, c.rootLeft);
        EXPECT_EQ(m.GetRoot()->GetPlacement().top, -48);
        EXPECT_EQ(m.GetRoot()->GetChildren()[1]->GetPlacement().top, 24) << "rows of 24";
        EXPECT_TRUE(win::ui::FindWindowClass(kMenuClass).has_value());
    }
}

TEST_F(ToolkitMenu, ChoosingAnEntryClosesTheMenuAndReportsItToTheButtonsSink)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{100, 400, 500, 440}));
    auto button = bar.Add(std::make_shared<TestMenuButton>(nullptr, u"MIC_DEVICES_BTN", &sink), RECT{50, 8, 70, 32});
    button->entries = {{u"MIC_ITEM_1", u"Built-in microphone", MenuItem::kMarkZero, nullptr},
                       {u"MIC_ITEM_2", u"Headset", 0, nullptr},
                       {u"MIC_ITEM_OFF", u"Unavailable", MenuItem::kDisabled, nullptr}};
    uitest::Click(bar, QPoint(60, 20));
    ASSERT_TRUE(button->IsMenuOpen());
    EXPECT_EQ(button->GetState(), Button::kPressed);
    Menu& menu = *button->GetMenu();
    const RECT mr = menu.GetWnd()->GetWindowRect();
    EXPECT_EQ(mr.left, 150) << "left-aligned with its button";
    EXPECT_EQ(mr.bottom, 400) << "right above the bar";
    EXPECT_EQ(button->GetChildren().back(), menu.GetRoot()) << "the menu hangs under its button";
    EXPECT_EQ(sink.Ids(), std::vector<std::u16string>{u"MIC_DEVICES_BTN"}) << "the button's own click";

    // The marked entry, and the highlight under the pointer.
    uitest::Move(menu, QPoint(100, 24 + 12));
    QImage p = menu.GetWnd()->grab().toImage();
    EXPECT_TRUE(uitest::Near(p.pixel(3 + 10, 2 + 10), FrameColour(11223, 0))) << "mark frame 0";
    EXPECT_TRUE(uitest::Near(p.pixel(1, 24 + 12), uitest::Rgb(MenuItem::kHighlightFrame)));
    EXPECT_TRUE(uitest::Near(p.pixel(200, 24 + 12), uitest::Rgb(MenuItem::kHighlightFill)));
    EXPECT_TRUE(uitest::Near(p.pixel(0, 0), uitest::Rgb(Menu::kFrameColour)));

    // The disabled entry: no highlight, no click.
    uitest::Move(menu, QPoint(200, 48 + 12));
    p = menu.GetWnd()->grab().toImage();
    EXPECT_FALSE(uitest::Near(p.pixel(200, 48 + 12), uitest::Rgb(MenuItem::kHighlightFill)));
    uitest::Click(menu, QPoint(200, 48 + 12));
    EXPECT_TRUE(button->IsMenuOpen());
    EXPECT_EQ(sink.clicks.size(), 1u);

    uitest::Move(menu, QPoint(100, 24 + 12));
    uitest::Click(menu, QPoint(100, 24 + 12));
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(button->GetState(), Button::kNormal);
    EXPECT_EQ(sink.Ids(), (std::vector<std::u16string>{u"MIC_DEVICES_BTN", u"MIC_ITEM_2"}));
    EXPECT_EQ(button->GetChildren().size(), 0u);
    QCoreApplication::processEvents(); // the closed menu's window goes once its message is done
}

TEST_F(ToolkitMenu, ADisabledMenuButtonStaysDisabledWhenItsMenuCloses)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{100, 400, 500, 440}));
    auto button = bar.Add(std::make_shared<TestMenuButton>(nullptr, u"CAM", &sink), RECT{50, 8, 70, 32});
    button->entries = {{u"CAM_1", u"Camera", 0, nullptr}};
    button->ShowMenu(true);
    ASSERT_TRUE(button->IsMenuOpen());
    button->SetEnabled(false);
    button->OnKillFocus(nullptr);
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(button->GetState(), Button::kDisabled);
    button->SetEnabled(true);
    button->ShowMenu(true);
    button->SetEnabled(false);
    button->OnItemClick(u"CAM_1", POINT{0, 0});
    EXPECT_EQ(button->GetState(), Button::kDisabled);
    EXPECT_EQ(sink.Ids(), std::vector<std::u16string>{u"CAM_1"});
}

TEST_F(ToolkitMenu, TheBarsMessagesAndLeavingWithoutHoldCloseTheMenu)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{100, 400, 500, 440}));
    auto button = bar.Add(std::make_shared<TestMenuButton>(nullptr, u"SPK", &sink), RECT{50, 8, 70, 32});
    auto other = bar.Add(std::make_shared<TestMenuButton>(nullptr, u"CAM", &sink), RECT{80, 8, 100, 32});
    button->entries = other->entries = {{u"E", u"Entry", 0, nullptr}};
    button->ShowMenu(true);
    other->ShowMenu(true);
    EXPECT_FALSE(button->IsMenuOpen()) << "opening one closes the others (WM_CALLUI_MOUSE_LEFT)";
    EXPECT_TRUE(other->IsMenuOpen());
    bar.GetWnd()->SendMessage(WM_CALLUI_CLOSE_POPUPS);
    EXPECT_FALSE(other->IsMenuOpen());

    button->ShowMenu(true);
    bar.GetRoot()->SetHold(true);
    button->OnMouseMove(0, 300, 30);
    EXPECT_TRUE(button->IsMenuOpen()) << "held: the pointer may leave";
    bar.GetRoot()->SetHold(false);
    button->OnMouseMove(0, 300, 30);
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(button->GetState(), Button::kNormal);
}

TEST_F(ToolkitMenu, DeviceTipsArePostedByName)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open());
    struct Recorder : uitest::RecordingSink {};
    auto button = bar.Add(std::make_shared<TestMenuButton>(nullptr, u"CAM", &sink), RECT{0, 0, 20, 24});
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    struct Probe : Item {
        Probe(std::vector<std::pair<WPARAM, LPARAM>>* s) : Item(nullptr, u"PROBE", nullptr), s(s) {}
        bool HandleMessage(MSG* m) override
        {
            if (m->message == WM_CALLUI_TOOLTIP)
                s->push_back({m->wParam, m->lParam});
            return false;
        }
        std::vector<std::pair<WPARAM, LPARAM>>* s;
    };
    bar.GetRoot()->AddChild(std::make_shared<Probe>(&seen));
    button->RequestTooltip(u"CAMERA", true);
    button->RequestTooltip(u"MIC", false);
    button->RequestTooltip(u"SPK", true);
    button->RequestTooltip(u"spk", true);
    button->RequestTooltip(u"PHONE", true);
    loop.loop.RunUntil([&] { return seen.size() >= 3; }, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 1}, {4, 0}, {5, 1}}));
}

class ToolkitSlider : public ::testing::Test {
protected:
    skintest::GuiLoopScope loop;
    SettingsScope settings;
};

TEST_F(ToolkitSlider, ValuesAreClampedAndDraggingStopsShortOfTheEnd)
{
    auto parent = std::make_shared<Item>(nullptr, u"AUDIO", nullptr);
    parent->SetPlacement(RECT{40, 10, 200, 40});
    auto slider = std::make_shared<Slider>(nullptr, u"SLIDER", nullptr, false);
    parent->AddChild(slider);
    slider->SetPlacement(RECT{0, 0, 128, 20});
    slider->SetValue(150);
    EXPECT_EQ(slider->GetValue(), 100);
    slider->SetValue(-5);
    EXPECT_EQ(slider->GetValue(), 0);
    slider->SetValue(50);
    EXPECT_EQ(slider->Thumb()->GetPlacement().left, 64);
    EXPECT_EQ(slider->Thumb()->GetPlacement().right, 67) << "3 pixels wide";

    std::vector<int> volumes;
    auto mgr = std::make_shared<DeviceMgr>();
    mgr->AddDevice(kSpkDevice, std::make_shared<uitest::FakeDevice>(&volumes));
    slider->SetDeviceManager(mgr);
    slider->OnLButtonDown(MK_LBUTTON, 40 + 500, 15);
    EXPECT_FALSE(slider->IsDragging()) << "a press outside starts nothing";
    slider->OnLButtonDown(MK_LBUTTON, 40 + 10, 15);
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(slider->GetValue(), 10 * 100 / 128);
    slider->OnMouseMove(MK_LBUTTON, 40 + 1000, 15);
    EXPECT_EQ(slider->GetValue(), 96) << "the far right of 128 pixels";
    EXPECT_EQ(slider->Thumb()->GetPlacement().left, 123);
    slider->OnMouseMove(MK_LBUTTON, 0, 15);
    EXPECT_EQ(slider->GetValue(), 0);
    slider->OnLButtonUp(0, 40 + 1000, 15);
    EXPECT_FALSE(slider->IsDragging());
    slider->OnMouseMove(0, 40 + 64, 15);
    EXPECT_EQ(slider->GetValue(), 0) << "moves after the release do not drag";
    EXPECT_EQ(volumes, (std::vector<int>{7, 96, 0})) << "the speaker follows the drag";
}

TEST_F(ToolkitSlider, AnAutomaticallyAdjustedMicrophoneShowsNoThumb)
{
    struct Case {
        int setting; // -1: no settings at all
        bool mic;
        bool thumb;
    } cases[] = {{-1, true, false}, {1, true, false}, {0, true, true}, {1, false, true}};
    for (const Case& c : cases) {
        SettingsScope fresh;
        if (c.setting >= 0)
            SettingsScope::SetAutoConfig(c.setting != 0);
        EXPECT_EQ(ReadMicAutoConfig(), c.setting != 0) << c.setting;
        Slider slider(nullptr, u"S", nullptr, c.mic);
        slider.SetPlacement(RECT{0, 0, 128, 20});
        EXPECT_EQ(slider.IsThumbVisible(), c.thumb) << c.setting << c.mic;
        slider.OnLButtonDown(MK_LBUTTON, 50, 10);
        EXPECT_EQ(slider.IsDragging(), c.thumb);
    }
}

TEST_F(ToolkitSlider, TheTrackIsFilledUpToTheThumb)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open(RECT{0, 0, 200, 40}));
    auto slider = w.Add(std::make_shared<Slider>(nullptr, u"S", nullptr, false), RECT{20, 10, 148, 22});
    slider->SetValue(50);
    w.GetWnd()->Invalidate();
    const QImage p = w.Grab();
    const int y = 10 + (12 - 6) / 2 + 1 + 2;
    EXPECT_TRUE(uitest::Near(p.pixel(30, y), FrameColour(11217, 0))) << "filled left of the thumb";
    EXPECT_TRUE(uitest::Near(p.pixel(121, y), FrameColour(11218, 0))) << "the bare track right of it";
    EXPECT_TRUE(uitest::Near(p.pixel(20 + 64 + 1, 12), FrameColour(11216, 0))) << "the thumb";
}
