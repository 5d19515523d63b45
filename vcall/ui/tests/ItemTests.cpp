#include "vcall/ui/Button.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using uitest::RecordingSink;

namespace {

std::shared_ptr<Item> MakeItem(const std::u16string& id, RecordingSink* sink, RECT placement, bool visible = true)
{
    auto item = std::make_shared<Item>(nullptr, id, sink);
    item->SetVisible(visible);
    item->SetPlacement(placement);
    return item;
}

// Records what reaches it and answers HandleMessage as told.
class CountingItem : public Item {
public:
    CountingItem(const std::u16string& id, bool take) : Item(nullptr, id, nullptr), take(take) {}
    bool HandleMessage(MSG*) override
    {
        ++offered;
        return take;
    }
    void OnMouseMove(UINT f, int x, int y) override
    {
        ++moves;
        Item::OnMouseMove(f, x, y);
    }
    void OnLButtonDown(UINT f, int x, int y) override
    {
        ++presses;
        Item::OnLButtonDown(f, x, y);
    }
    void Paint(DCHolder&) override { ++paints; }
    bool take;
    int offered = 0, moves = 0, presses = 0, paints = 0;
};

} // namespace

TEST(ToolkitItem, ClicksAreReportedOnReleaseInsideVisibleItemsOnly)
{
    struct Case {
        const char* name;
        bool visible;
        POINT release;
        bool clicked;
    } cases[] = {
        {"release inside", true, {15, 15}, true},
        {"release outside", true, {35, 15}, false},
        {"release on the far edge (outside)", true, {30, 15}, false},
        {"invisible item", false, {15, 15}, false},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        auto root = MakeItem(u"ROOT", nullptr, RECT{0, 0, 100, 40});
        auto item = MakeItem(u"BTN", &sink, RECT{10, 10, 30, 30}, c.visible);
        root->AddChild(item);
        root->UpdateLayout();
        root->OnLButtonDown(MK_LBUTTON, 50, 15); // the press elsewhere does not matter
        root->OnLButtonUp(0, c.release.x, c.release.y);
        EXPECT_EQ(sink.clicks.size(), c.clicked ? 1u : 0u) << c.name;
        if (c.clicked) {
            EXPECT_EQ(sink.clicks[0].id, u"BTN");
            EXPECT_EQ(sink.clicks[0].point.x, c.release.x);
        }
    }
}

TEST(ToolkitItem, InvisibleItemsStillHearTheMouseAndCountForHitTests)
{
    auto root = MakeItem(u"ROOT", nullptr, RECT{0, 0, 100, 40});
    auto probe = std::make_shared<CountingItem>(u"HIDDEN", false);
    root->AddChild(probe);
    probe->SetPlacement(RECT{10, 10, 30, 30});
    root->OnMouseMove(0, 1, 1);
    root->OnLButtonDown(MK_LBUTTON, 1, 1);
    EXPECT_EQ(probe->moves, 1);
    EXPECT_EQ(probe->presses, 1);
    EXPECT_TRUE(root->HitTestChildren(POINT{20, 20}));
    EXPECT_FALSE(root->HitTestChildren(POINT{5, 5}));
    HDC screen = win::ui::GetDC(nullptr);
    CDCEx dc(screen);
    root->Paint(dc);
    win::ui::ReleaseDC(nullptr, screen);
    EXPECT_EQ(probe->paints, 0) << "not painted while invisible";
    probe->SetVisible(true);
    screen = win::ui::GetDC(nullptr);
    CDCEx dc2(screen);
    root->Paint(dc2);
    win::ui::ReleaseDC(nullptr, screen);
    EXPECT_EQ(probe->paints, 1);
}

TEST(ToolkitItem, FindChildIsCaseBlindAndLooksOnlyAtDirectChildren)
{
    auto root = MakeItem(u"ROOT", nullptr, RECT{0, 0, 100, 40});
    auto end = MakeItem(u"END_CALL_BTN", nullptr, RECT{0, 0, 10, 10});
    auto group = MakeItem(u"GROUP", nullptr, RECT{0, 0, 10, 10});
    group->AddChild(MakeItem(u"NESTED_BTN", nullptr, RECT{0, 0, 5, 5}));
    root->AddChild(end);
    root->AddChild(group);
    EXPECT_EQ(root->FindChild(u"end_call_btn"), end);
    EXPECT_EQ(root->FindChild(u"End_Call_Btn"), end);
    EXPECT_EQ(root->FindChild(u"NESTED_BTN"), nullptr) << "a grandchild is not found";
    EXPECT_EQ(root->FindChild(u"END_CALL"), nullptr);
    EXPECT_TRUE(SameIdAscii(u"abc_Z", u"ABC_z"));
    EXPECT_FALSE(SameIdAscii(u"\u00e9", u"\u00c9")) << "only ASCII letters fold";
}

TEST(ToolkitItem, LayoutRunsThroughTheWholeChain)
{
    auto root = MakeItem(u"ROOT", nullptr, RECT{0, 0, 300, 40});
    auto group = MakeItem(u"GROUP", nullptr, RECT{50, 5, 150, 35});
    auto leaf = MakeItem(u"LEAF", nullptr, RECT{10, 2, 30, 12});
    root->AddChild(group);
    group->AddChild(leaf);
    root->UpdateLayout();
    EXPECT_EQ(leaf->GetRect().left, 60);
    EXPECT_EQ(leaf->GetRect().top, 7);
    group->SetPlacement(RECT{100, 10, 200, 40});
    EXPECT_EQ(leaf->GetRect().left, 110);
    EXPECT_EQ(leaf->GetRect().top, 12);
    EXPECT_EQ(leaf->GetRect().right, 130);
    EXPECT_EQ(leaf->LocalToRoot(POINT{1, 1}).x, 1 + 10 + 100);
    EXPECT_EQ(leaf->ToItem(POINT{115, 13}).x, 5);
    root->SetHold(true);
    EXPECT_TRUE(leaf->GetHold());
}

TEST(ToolkitItem, TheFirstChildThatTakesAMessageEndsTheWalk)
{
    auto root = MakeItem(u"ROOT", nullptr, RECT{0, 0, 10, 10});
    auto a = std::make_shared<CountingItem>(u"A", false);
    auto b = std::make_shared<CountingItem>(u"B", true);
    auto c = std::make_shared<CountingItem>(u"C", true);
    root->AddChild(a);
    root->AddChild(b);
    root->AddChild(c);
    MSG msg;
    msg.message = WM_USER;
    EXPECT_TRUE(root->HandleMessage(&msg));
    EXPECT_EQ(a->offered, 1);
    EXPECT_EQ(b->offered, 1);
    EXPECT_EQ(c->offered, 0);
}

TEST(ToolkitItem, AChildKeptElsewhereForgetsItsFreedParent)
{
    std::shared_ptr<Item> child = MakeItem(u"CHILD", nullptr, RECT{1, 1, 2, 2});
    {
        auto parent = MakeItem(u"PARENT", nullptr, RECT{5, 5, 10, 10});
        parent->AddChild(child);
        EXPECT_EQ(child->GetParent(), parent.get());
    }
    EXPECT_EQ(child->GetParent(), nullptr);
    child->UpdateLayout(); // reaches no freed item
    EXPECT_EQ(child->GetRect().left, 1);
}

// ---- Windows -----------------------------------------------------------------------------------------

class ToolkitWindow : public ::testing::Test {
protected:
    skintest::GuiLoopScope loop;
    RecordingSink sink;
};

TEST_F(ToolkitWindow, CreationRegistersTheClassAndMakesATopmostToolWindow)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open());
    ASSERT_NE(w.GetHwnd(), nullptr);
    EXPECT_TRUE(win::ui::FindWindowClass(u"VELMO_UI_TEST").has_value());
    EXPECT_EQ(win::ui::FindWindowClass(u"VELMO_UI_TEST")->style, win::ui::kClassStyleDoubleClicks);
    EXPECT_EQ(w.GetWnd()->GetExStyle() & WS_EX_TOPMOST, WS_EX_TOPMOST);
    EXPECT_TRUE(w.GetWnd()->windowFlags().testFlag(Qt::Tool)) << "a tool window: no task-bar button";
    EXPECT_EQ(win::ui::GetPropW(w.GetHwnd(), kCreatorProp), static_cast<Window*>(&w));
    EXPECT_EQ(w.GetRoot()->GetHost(), w.GetHwnd()) << "the root hosted at creation";
    EXPECT_EQ(w.GetRoot()->GetPlacement().right, 300) << "and sized by WM_SIZE";
    EXPECT_EQ(w.GetRoot()->GetPlacement().bottom, 60);
    uitest::TestWindow second;
    ASSERT_TRUE(second.Open()) << "the class is registered once and reused";
    // A message of a window that has no toolkit object behind it answers -1.
    EXPECT_EQ(Window::WndProc(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFFFF01)), WM_USER, 0, 0), -1);
}

TEST_F(ToolkitWindow, AWindowDestroyedFromOutsideLeavesItsObjectSafe)
{
    auto w = std::make_unique<uitest::TestWindow>();
    ASSERT_TRUE(w->Open());
    w->GetWnd()->DestroyWindow();
    EXPECT_FALSE(w->IsWindowAlive());
    w.reset(); // skips destroying again
}

TEST_F(ToolkitWindow, MouseInputReachesTheTreeAndClicksTheSink)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open());
    auto item = w.Add(std::make_shared<Item>(nullptr, u"ITEM", &sink), RECT{20, 10, 60, 40});
    uitest::Press(w, QPoint(30, 20));
    uitest::Release(w, QPoint(100, 20));
    EXPECT_TRUE(sink.clicks.empty()) << "press inside, release outside";
    uitest::Press(w, QPoint(100, 20));
    uitest::Release(w, QPoint(30, 20));
    ASSERT_EQ(sink.Ids(), std::vector<std::u16string>{u"ITEM"}) << "release inside after a press elsewhere";
    EXPECT_EQ(sink.clicks[0].point.x, 30);
    EXPECT_EQ(sink.clicks[0].point.y, 20);
}

TEST_F(ToolkitWindow, PicturesAreCentredOrDrawnFromTheLeftWhenWider)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open(RECT{0, 0, 600, 100}));
    // 11225: a plain 24 x 24 picture; 10044 is 440 x 62.
    auto centred = w.Add(std::make_shared<ImageItem>(nullptr, u"ICON", nullptr, 11225), RECT{0, 0, 60, 30});
    EXPECT_EQ(std::make_shared<ImageItem>(nullptr, u"X", nullptr, 11225)->GetPlacement().right, 24)
        << "the placement takes the picture's size";
    auto wide = w.Add(std::make_shared<ImageItem>(nullptr, u"WIDE", nullptr, 10044), RECT{100, 30, 140, 92});
    auto compact = w.Add(std::make_shared<ImageItem>(nullptr, u"COMPACT", nullptr, 11226), RECT{200, 0, 224, 24});
    compact->SetCompact();
    w.GetWnd()->Invalidate();
    const QImage p = w.Grab();
    const QColor icon = FrameColour(11225, 0);
    EXPECT_TRUE(uitest::Near(p.pixel(18 + 2, 10), icon)) << "x = (60 - 24) / 2";
    EXPECT_FALSE(uitest::Near(p.pixel(16, 10), icon));
    EXPECT_TRUE(uitest::Near(p.pixel(42 - 2, 10), icon));
    EXPECT_TRUE(uitest::Near(p.pixel(102, 50), FrameColour(10044, 0))) << "from the item's left edge";
    EXPECT_TRUE(uitest::Near(p.pixel(160, 50), FrameColour(10044, 0))) << "and whole, past the placement";
    EXPECT_TRUE(uitest::Near(p.pixel(210, 0), uitest::Rgb(0))) << "compact: one pixel lower";
    EXPECT_TRUE(uitest::Near(p.pixel(210, 2), FrameColour(11226, 0)));
}

TEST_F(ToolkitWindow, LinkTextsShowTheHandOverThemselves)
{
    uitest::TestWindow w;
    ASSERT_TRUE(w.Open());
    auto link = w.Add(std::make_shared<TextItem>(nullptr, u"LINK", nullptr), RECT{10, 10, 10, 10});
    auto plain = w.Add(std::make_shared<TextItem>(nullptr, u"TEXT", nullptr), RECT{150, 10, 150, 10});
    StyledText style;
    style.Text = u"Learn more";
    link->SetText(true, 0, style);
    link->UpdateLayout();
    plain->SetText(true, -1, style);
    plain->UpdateLayout();
    EXPECT_GT(link->GetPlacement().right, 40) << "auto-sized";
    EXPECT_LT(link->GetPlacement().bottom - link->GetPlacement().top, 20) << "one line";
    StyledText longText = style;
    longText.Text = u"A rather long notice that cannot possibly fit on one line of the balloon column";
    auto wrapped = std::make_shared<TextItem>(nullptr, u"LONG", nullptr);
    wrapped->SetText(true, -1, longText);
    EXPECT_LE(wrapped->GetPlacement().right, TextItem::kMaxWidth);
    EXPECT_GT(wrapped->GetPlacement().bottom, 20) << "wrapped at 185 pixels";

    uitest::Move(w, QPoint(15, 15));
    EXPECT_EQ(w.GetWnd()->cursor().shape(), Qt::PointingHandCursor);
    uitest::Move(w, QPoint(100, 50));
    EXPECT_EQ(w.GetWnd()->cursor().shape(), Qt::ArrowCursor);
    w.GetWnd()->unsetCursor();
    uitest::Move(w, QPoint(155, 15));
    EXPECT_EQ(w.GetWnd()->cursor().shape(), Qt::ArrowCursor) << "no hand over a plain text";
}
