// Owner-drawn menus on the offscreen platform: item sizes, painted items (selection, check-mark
// pictures, the check icon) and where a menu opens near the virtual screen's right edge.
#include "guiutils/MenuXP.h"

#include "SkinTestHelpers.h"
#include "model/BitmapCore.h"

#include <gtest/gtest.h>

namespace menu_xp_tests {

using namespace win::ui;
using skintest::FrameColour;
using skintest::Near;

namespace {

constexpr UINT kStrip = 2101;

class MenuXPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(strip.LoadPngResource(nullptr, kStrip));
        ASSERT_EQ(strip.GetHeight(), 20);
        MenuImageMap()[231] = CImgDescXP{&strip, 1};
        MenuImageMap()[255] = CImgDescXP{&strip, 2};
        MenuImageMap()[582] = CImgDescXP{&strip, 3};
        MenuImageMap()[500] = CImgDescXP{&strip, 6}; // a command with a picture of its own
        MenuImageMap()[181] = CImgDescXP{&strip, 7};
    }
    void TearDown() override
    {
        MenuImageMap().clear();
        SetMenuTracker(nullptr);
    }
    // The colour at the centre of an item's picture cell.
    static QRgb CellCentre(const QImage& item) { return item.pixel(4 + 10, item.height() / 2); }

    BitmapCore strip;
};

TEST_F(MenuXPTest, ItemSizesFollowTextTabsAndSubmenus)
{
    HMENU plain = LoadMenuFromTable({{MF_STRING, 10, u"Open", {}},
                                     {MF_SEPARATOR, 0, u"", {}},
                                     {MF_STRING, 11, u"Open\tCtrl+O", {}}});
    HMENU nested = LoadMenuFromTable({{MF_STRING, 10, u"Open", {}}, {MF_POPUP, 0, u"More", {{MF_STRING, 12, u"x", {}}}}});
    CMenuXP a, b;
    ASSERT_TRUE(a.AttachMenu(plain));
    ASSERT_TRUE(b.AttachMenu(nested));
    EXPECT_EQ(GetMenuState(plain, 0, MF_BYPOSITION) & MF_OWNERDRAW, MF_OWNERDRAW);
    const SIZE open = MeasureMenuItem(plain, 0);
    EXPECT_EQ(open.cy, 26);
    EXPECT_GT(open.cx, 38);
    EXPECT_EQ(MeasureMenuItem(plain, 1).cy, 5);
    EXPECT_EQ(MeasureMenuItem(plain, 2).cx, open.cx); // the accelerator hint after the tab is left out
    EXPECT_EQ(MeasureMenuItem(nested, 0).cx, open.cx + 16);
    EXPECT_EQ(a.GetWidestItem(), open.cx);

    // The submenu got a child menu object of its own that draws its items.
    ASSERT_EQ(b.Children().size(), 1u);
    HMENU sub = GetSubMenu(nested, 1);
    EXPECT_EQ(sub->ownerDraw, b.Children().front().get());
    EXPECT_EQ(MeasureMenuItem(sub, 0).cy, 26);

    a.SetFixedWidth(300);
    EXPECT_EQ(MeasureMenuItem(plain, 0).cx, 300);
}

TEST_F(MenuXPTest, SelectionIsDrawnOnlyForEnabledItems)
{
    HMENU m = LoadMenuFromTable({{MF_STRING, 10, u"Enabled", {}}, {MF_GRAYED, 11, u"Grayed", {}}});
    CMenuXP menu;
    menu.AttachMenu(m);
    const QImage normal = PaintMenuItem(m, 0, 0, 200);
    const QImage selected = PaintMenuItem(m, 0, ODS_SELECTED, 200);
    const QImage grayedSelected = PaintMenuItem(m, 1, ODS_SELECTED, 200);
    ASSERT_EQ(selected.height(), 26);
    EXPECT_TRUE(Near(normal.pixel(5, 13), QColor(0xE6, 0xE6, 0xE6)));           // icon column
    EXPECT_TRUE(Near(normal.pixel(190, 3), QColor(0xE6, 0xE6, 0xE6)));          // background
    EXPECT_TRUE(Near(selected.pixel(190, 3), QColor(0xCC, 0xCC, 0xCC)));        // selection fill
    EXPECT_TRUE(Near(selected.pixel(100, 1), QColor(0xBD, 0xBD, 0xBD), 12));    // selection border
    EXPECT_TRUE(Near(grayedSelected.pixel(190, 3), QColor(0xE6, 0xE6, 0xE6)));  // no highlight
    // Text starts at 38 pixels.
    bool inkBefore = false, inkAfter = false;
    for (int y = 0; y < 26; ++y)
        for (int x = 31; x < 60; ++x)
            (x < 38 ? inkBefore : inkAfter) |= qGray(normal.pixel(x, y)) < 128;
    EXPECT_FALSE(inkBefore);
    EXPECT_TRUE(inkAfter);
}

TEST_F(MenuXPTest, CheckMarksUseTheRegisteredPictures)
{
    struct Case {
        UINT id;
        int cell;            // the cell drawn at the item's picture place
        bool icon;           // the check icon drawn beside its own picture
    };
    const Case cases[] = {
        {2109, 2, false}, // no picture of its own: key 255
        {9412, 3, false}, // key 582
        {777, 1, false},  // any other: key 231
        {181, 1, false},  // its own picture gives way to key 231
        {500, 6, true},   // its own picture, with the check icon under it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HMENU m = CreatePopupMenu();
        AppendMenuW(m, MF_CHECKED, c.id, u"Item");
        AppendMenuW(m, MF_STRING, c.id + 1, u"Unchecked");
        CMenuXP menu;
        menu.AttachMenu(m);
        const QImage item = PaintMenuItem(m, 0, 0, 150);
        EXPECT_TRUE(Near(CellCentre(item), FrameColour(kStrip, c.cell)));
        EXPECT_EQ(Near(item.pixel(3, 12), QColor(0xBD, 0xBD, 0xBD), 3), c.icon);
        // An unchecked command without a picture draws none.
        if (c.id != 500 && !MenuImageMap().count(static_cast<int>(c.id + 1))) {
            EXPECT_TRUE(Near(CellCentre(PaintMenuItem(m, 1, 0, 150)), QColor(0xE6, 0xE6, 0xE6)));
        }
    }
}

TEST_F(MenuXPTest, OpensRightAlignedNearTheVirtualScreensRightEdge)
{
    HMENU m = LoadMenuFromTable({{MF_STRING, 10, u"Open", {}}});
    CMenuXP menu;
    menu.AttachMenu(m);
    MenuTrack seen;
    SetMenuTracker([&](const Menu&, POINT) {
        seen = CurrentMenuTrack();
        return UINT_PTR{0};
    });
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    ASSERT_GT(width, 100);
    menu.TrackPopup(nullptr, 20, 30, 20, 40);
    EXPECT_EQ(seen.flags, TPM_LEFTALIGN);
    EXPECT_EQ(seen.point.x, 20);
    EXPECT_EQ(seen.point.y, 30);
    menu.TrackPopup(nullptr, width - menu.GetWidestItem() - 10, 30, 0, 40);
    EXPECT_EQ(seen.flags, TPM_RIGHTALIGN);
    EXPECT_EQ(seen.point.x, width);
    EXPECT_EQ(seen.point.y, 40);
    menu.TrackPopup(nullptr, -50, 30, 0, 40); // one monitor: a negative x counts as 0
    EXPECT_EQ(seen.point.x, 0);
    menu.TrackPopup(nullptr, 1, 2, 5, 6, TPM_RETURNCMD);
    EXPECT_EQ(seen.flags, TPM_RETURNCMD);
    EXPECT_EQ(seen.point.x, 5);
}

} // namespace

} // namespace menu_xp_tests
