#include "platform/ui/ToolTip.h"
#include "vcall/ui/Button.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using uitest::RecordingSink;

namespace {

// 11224: five 16 x 16 cells.
constexpr WORD kStrip = 11224;

std::shared_ptr<Button> MakeButton(RecordingSink* sink, const std::u16string& id = u"BTN")
{
    auto b = std::make_shared<Button>(nullptr, id, sink, kStrip);
    b->SetVisible(true);
    b->SetPlacement(RECT{10, 10, 26, 26});
    return b;
}

} // namespace

TEST(ToolkitButton, StripButtonsAreOneFrameWide)
{
    auto b = std::make_shared<Button>(nullptr, u"B", nullptr, kStrip, u"Close");
    EXPECT_EQ(b->GetPlacement().right, 16);
    EXPECT_EQ(b->GetPlacement().bottom, 16);
    EXPECT_EQ(b->GetCaption(), u"Close");
    auto missing = std::make_shared<Button>(nullptr, u"M", nullptr, 4999);
    EXPECT_EQ(missing->GetPlacement().right, 0) << "no picture: zero width";
}

TEST(ToolkitButton, StatesFollowTheMouse)
{
    RecordingSink sink;
    struct Step {
        const char* what;
        int kind; // 0 move, 1 down, 2 up
        UINT flags;
        POINT p;
        int state;
        size_t clicks;
    } steps[] = {
        {"move in", 0, 0, {15, 15}, Button::kHover, 0},
        {"press inside", 1, MK_LBUTTON, {15, 15}, Button::kPressed, 0},
        {"move out while pressed", 0, MK_LBUTTON, {50, 15}, Button::kNormal, 0},
        {"release outside", 2, 0, {50, 15}, Button::kNormal, 0},
        {"move in with the button held", 0, MK_LBUTTON, {15, 15}, Button::kPressed, 0},
        {"release inside", 2, 0, {15, 15}, Button::kHover, 1},
        {"move out", 0, 0, {50, 50}, Button::kNormal, 1},
    };
    auto b = MakeButton(&sink);
    for (const Step& s : steps) {
        if (s.kind == 0)
            b->OnMouseMove(s.flags, s.p.x, s.p.y);
        else if (s.kind == 1)
            b->OnLButtonDown(s.flags, s.p.x, s.p.y);
        else
            b->OnLButtonUp(s.flags, s.p.x, s.p.y);
        EXPECT_EQ(b->GetState(), s.state) << s.what;
        EXPECT_EQ(sink.clicks.size(), s.clicks) << s.what;
    }
    EXPECT_FALSE(b->IsPressed());
}

TEST(ToolkitButton, ADisabledButtonIgnoresTheMouseAndSoDoItsChildren)
{
    RecordingSink sink;
    auto b = MakeButton(&sink);
    auto child = std::make_shared<Item>(nullptr, u"CHILD", &sink);
    child->SetVisible(true);
    b->AddChild(child);
    child->SetPlacement(RECT{0, 0, 16, 16});
    b->SetEnabled(false);
    EXPECT_EQ(b->GetState(), Button::kDisabled);
    EXPECT_FALSE(b->IsEnabled());
    b->OnMouseMove(0, 15, 15);
    b->OnLButtonDown(MK_LBUTTON, 15, 15);
    b->OnLButtonUp(0, 15, 15);
    EXPECT_EQ(b->GetState(), Button::kDisabled);
    EXPECT_TRUE(sink.clicks.empty());
    b->SetEnabled(true);
    EXPECT_EQ(b->GetState(), Button::kNormal);
    b->OnLButtonUp(0, 15, 15);
    EXPECT_EQ(sink.Ids(), (std::vector<std::u16string>{u"CHILD", u"BTN"})) << "children first";
}

TEST(ToolkitButton, ClickableButtonsReportOnPressAndOutsideTheRibbonAgainOnRelease)
{
    struct Case {
        const char16_t* id;
        size_t clicksPerClick;
    } cases[] = {{u"RIBBON_ITEM_SNAPSHOT", 1}, {u"WATCH_TOGETHER_BTN", 2}, {u"ribbon_item_lower", 2}};
    for (const Case& c : cases) {
        RecordingSink sink;
        std::vector<bool> checkedSeen;
        struct Sink : RecordingSink {
            ClickableButton* b = nullptr;
            std::vector<bool>* seen = nullptr;
            void OnItemClick(const std::u16string& id, POINT p) override
            {
                RecordingSink::OnItemClick(id, p);
                seen->push_back(b->IsChecked());
            }
        } probe;
        auto b = std::make_shared<ClickableButton>(nullptr, c.id, &probe, kStrip);
        probe.b = b.get();
        probe.seen = &checkedSeen;
        b->SetVisible(true);
        b->SetPlacement(RECT{0, 0, 16, 16});
        b->OnLButtonDown(MK_LBUTTON, 5, 5);
        EXPECT_EQ(probe.clicks.size(), 1u) << "on the press";
        b->OnLButtonUp(0, 5, 5);
        EXPECT_EQ(probe.clicks.size(), c.clicksPerClick);
        EXPECT_TRUE(b->IsChecked());
        for (bool seen : checkedSeen)
            EXPECT_TRUE(seen) << "the receiver reads the new value each time";
    }
}

TEST(ToolkitButton, ClickableStatesAndCheckingADisabledButton)
{
    auto b = std::make_shared<ClickableButton>(nullptr, u"CAM", nullptr, kStrip);
    b->SetVisible(true);
    b->SetPlacement(RECT{0, 0, 16, 16});
    b->SetChecked(true);
    EXPECT_EQ(b->GetState(), Button::kPressed);
    b->OnMouseMove(0, 5, 5);
    EXPECT_EQ(b->GetState(), Button::kCheckedHover);
    b->OnMouseMove(0, 50, 5);
    EXPECT_EQ(b->GetState(), Button::kPressed) << "checked and away";
    b->SetChecked(false);
    EXPECT_EQ(b->GetState(), Button::kNormal);
    b->SetEnabled(false);
    b->SetChecked(true);
    EXPECT_TRUE(b->IsChecked());
    EXPECT_EQ(b->GetState(), Button::kDisabled) << "the state stays disabled";
}

TEST(ToolkitButton, CaptionsWrapOnlyWhenTooWide)
{
    auto b = std::make_shared<Button>(nullptr, u"B", nullptr, kStrip, u"OK");
    b->SetPlacement(RECT{0, 0, 60, 40});
    HDC screen = win::ui::GetDC(nullptr);
    GdiTFont font(u"Arial", 11, 0);
    struct Case {
        int mode;
        const char16_t* caption;
        UINT format;
        LONG top, left;
    } cases[] = {
        {0, u"OK", DT_VCENTER, 0, 7},
        {1, u"OK", DT_VCENTER | DT_CENTER, 0, 7},
        {2, u"OK", DT_CENTER, 25, 0},
        {3, u"OK", DT_RIGHT, 0, 0},
        {9, u"OK", DT_CENTER, 0, 0},
        {2, u"A caption far wider than sixty pixels", DT_CENTER | DT_WORDBREAK, 25, 0},
    };
    for (const Case& c : cases) {
        b->SetTextMode(c.mode);
        b->SetTextOffset(7);
        b->SetCaption(c.caption);
        RECT r = b->GetPlacement();
        EXPECT_EQ(b->CaptionFormat(screen, font, r), c.format) << c.mode;
        EXPECT_EQ(r.top, c.top) << c.mode;
        EXPECT_EQ(r.left, c.left) << c.mode;
    }
    win::ui::ReleaseDC(nullptr, screen);
}

class ToolkitButtonWindow : public ::testing::Test {
protected:
    skintest::GuiLoopScope loop;
    RecordingSink sink;
};

TEST_F(ToolkitButtonWindow, TheFrameOfTheStateIsDrawnAndADisabledCaptionIsGrey)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open(RECT{0, 0, 200, 60}));
    auto b = w.Add(std::make_shared<Button>(nullptr, u"B", &sink, 11212), RECT{10, 10, 30, 34});
    auto captioned = w.Add(std::make_shared<Button>(nullptr, u"C", &sink, 4999, u"MMMM"), RECT{50, 10, 150, 50});
    captioned->SetTextMode(1);
    captioned->SetFont(20, 1);
    w.GetWnd()->Invalidate();
    QImage p = w.Grab();
    EXPECT_TRUE(uitest::Near(p.pixel(20, 20), FrameColour(11212, 0)));
    auto whiteIn = [](const QImage& img, QRect r, QColor want) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (uitest::Near(img.pixel(x, y), want, 10))
                    return true;
        return false;
    };
    EXPECT_TRUE(whiteIn(p, QRect(50, 10, 100, 40), QColor(255, 255, 255)));
    uitest::Hover(w, QPoint(20, 20));
    EXPECT_TRUE(uitest::Near(w.Grab().pixel(20, 20), FrameColour(11212, 1))) << "hover";
    uitest::Press(w, QPoint(20, 20));
    EXPECT_TRUE(uitest::Near(w.Grab().pixel(20, 20), FrameColour(11212, 2))) << "pressed";
    uitest::Release(w, QPoint(20, 20));
    EXPECT_EQ(sink.Ids(), std::vector<std::u16string>{u"B"});
    b->SetEnabled(false);
    captioned->SetEnabled(false);
    p = w.Grab();
    EXPECT_TRUE(uitest::Near(p.pixel(20, 20), FrameColour(11212, 3))) << "disabled";
    EXPECT_FALSE(whiteIn(p, QRect(50, 10, 100, 40), QColor(255, 255, 255)));
    EXPECT_TRUE(whiteIn(p, QRect(50, 10, 100, 40), uitest::Rgb(Button::kDisabledColour)));
}

TEST_F(ToolkitButtonWindow, ToolsAreReAddedUnderTheSameId)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open());
    ToolTip tip;
    EXPECT_FALSE(tip.Create(nullptr));
    ASSERT_TRUE(tip.Create(w.GetHwnd()));
    tip.AddTool(12, u"Pin this toolbar", RECT{0, 0, 20, 20});
    tip.AddTool(12, u"Unpin this toolbar", RECT{30, 0, 50, 20});
    win::ui::ToolTipCtrl* ctrl = tip.Control();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_TRUE(ctrl->IsActive());
    EXPECT_EQ(ctrl->GetToolText(12), u"Unpin this toolbar");
    EXPECT_EQ(ctrl->GetToolRect(12).left, 30);
    uitest::Hover(w, QPoint(40, 10));
    EXPECT_TRUE(ctrl->IsShown()) << "the tip watches the window's mouse itself";
    EXPECT_EQ(ctrl->ShownText(), u"Unpin this toolbar");
    tip.UpdateText(12, u"Pin this toolbar");
    EXPECT_EQ(ctrl->GetToolText(12), u"Pin this toolbar");
    tip.RemoveTool(12);
    EXPECT_FALSE(ctrl->HasTool(12));
}
