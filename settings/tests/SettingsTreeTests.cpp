// The settings page tree in its window, driven by clicks, pointer moves and keys, and its grabbed
// picture: the accordion of groups, the page selection across groups, the spacer that is never hot or
// selected, and the colours of selected, hot and other rows.
#include "settings/tests/SettingsTestSupport.h"

#include <QTest>

using namespace settingstest;

namespace {

constexpr int kRow = CSettingsSelectorTreeCtrl::kItemHeight;

// The middle of row `row` (0 the first visible row), left of the texts.
QPoint RowPoint(int row) { return QPoint(20, row * kRow + kRow / 2); }

bool Expanded(CSettingsSelectorTreeCtrl& tree, int group)
{
    return tree.GetItemState(tree.FindItem(group), win::ui::TVIS_EXPANDED) != 0;
}

} // namespace

TEST_F(SettingsFixture, TreeClicksOpenOneGroupAtATime)
{
    Open();
    auto& tree = dlg->GetTree();
    EXPECT_TRUE(Expanded(tree, 4097));
    // The expanded group keeps its page.
    dlg->SelectPage(2);
    QTest::mouseClick(&tree, Qt::LeftButton, {}, RowPoint(0));
    EXPECT_EQ(dlg->GetCurrentPage(), 2);
    // Another group: its first page, the old group folded.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, RowPoint(6));
    EXPECT_EQ(dlg->GetCurrentPage(), 5);
    EXPECT_FALSE(Expanded(tree, 4097));
    EXPECT_TRUE(Expanded(tree, 4098));
    EXPECT_EQ(tree.GetSelectedItem(), tree.FindItem(5));
    EXPECT_EQ(tree.GetItemState(tree.FindItem(2), win::ui::TVIS_SELECTED), 0u);
    // A page of the open group by the right button; double clicks change nothing.
    QTest::mouseClick(&tree, Qt::RightButton, {}, RowPoint(3));
    EXPECT_EQ(dlg->GetCurrentPage(), 6);
    QTest::mouseDClick(&tree, Qt::LeftButton, {}, RowPoint(0));
    EXPECT_EQ(dlg->GetCurrentPage(), 6);
    EXPECT_TRUE(tree.hasFocus() || !dlg->isActiveWindow());
}

TEST_F(SettingsFixture, TreeKeysMoveAcrossGroupsButNotBeyondTheEnds)
{
    Open();
    auto& tree = dlg->GetTree();
    struct Step {
        int from;
        Qt::Key key;
        int to;
    };
    for (const Step& s : {Step{0, Qt::Key_Up, 0}, Step{0, Qt::Key_Down, 1}, Step{4, Qt::Key_Down, 5},
                          Step{5, Qt::Key_Up, 4}, Step{7, Qt::Key_Up, 6}, Step{13, Qt::Key_Down, 14},
                          Step{14, Qt::Key_Down, 14}, Step{14, Qt::Key_Up, 13}, Step{3, Qt::Key_Left, 3}}) {
        SCOPED_TRACE(std::to_string(s.from) + " -> " + std::to_string(s.to));
        dlg->SelectPage(s.from);
        QTest::keyClick(&tree, s.key);
        EXPECT_EQ(dlg->GetCurrentPage(), s.to);
        EXPECT_EQ(tree.GetSelectedItem(), tree.FindItem(s.to));
        EXPECT_EQ(tree.GetCurrentGroup(), tree.GetParentItem(tree.FindItem(s.to)));
    }
}

TEST_F(SettingsFixture, TreeSpacerIsNeverHotOrSelectedAndRowsAreDrawnInTheirColours)
{
    Open();
    auto& tree = dlg->GetTree();
    // The last group open: five groups, its two pages (13, 14), then the spacer.
    dlg->SelectPage(14);
    const int spacerTop = 7 * kRow;
    QTest::mouseMove(&tree, QPoint(20, spacerTop + 20));
    EXPECT_EQ(tree.GetHotItem(), nullptr);
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(20, spacerTop + 20));
    EXPECT_EQ(dlg->GetCurrentPage(), 14);
    EXPECT_EQ(tree.HitTest(POINT{20, spacerTop + 20}), nullptr);
    // Page 13 under the pointer.
    QTest::mouseMove(&tree, RowPoint(5));
    EXPECT_EQ(tree.GetHotItem(), tree.FindItem(13));

    const QImage shot = tree.grab().toImage();
    const int hotTop = 5 * kRow, selectedTop = 6 * kRow;
    EXPECT_EQ(Rgb(shot, 20, hotTop + 10), 0x6D7784u);
    EXPECT_EQ(Rgb(shot, 20, selectedTop + 10), 0x5C6876u);
    // A page with a page below it ends in two lines; the group's last page in the light line.
    EXPECT_EQ(Rgb(shot, 20, hotTop + kRow - 2), 0x5C6876u);
    EXPECT_EQ(Rgb(shot, 20, hotTop + kRow - 1), 0x8D969Fu);
    EXPECT_EQ(Rgb(shot, 20, selectedTop + kRow - 1), 0xFFF3D7u);
    // The selected page's text is orange, the hot page's light grey.
    const auto hasText = [&](int top, uint32_t colour) {
        for (int y = top; y < top + kRow - 2; ++y)
            for (int x = CSettingsSelectorTreeCtrl::kTextLeft; x < CSettingsSelectorTreeCtrl::kTextLeft + 110; ++x)
                if (Rgb(shot, x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasText(selectedTop, 0xFF9900u));
    EXPECT_FALSE(hasText(selectedTop, 0xCCD2D8u));
    EXPECT_TRUE(hasText(hotTop, 0xCCD2D8u));
    // The marker at the selected row's right end; the strip of 8 pixels at the right; the fill below
    // the spacer.
    EXPECT_NE(Rgb(shot, tree.width() - 8 - 4, selectedTop + kRow / 2), 0x5C6876u);
    EXPECT_EQ(Rgb(shot, tree.width() - 3, 100), 0xF7F8F9u);
    EXPECT_EQ(Rgb(shot, 20, spacerTop + CSettingsSelectorTreeCtrl::kSpacerHeight + 5), 0xFF9900u);

    // Leaving the rows gives the pointer back and nothing stays hot.
    QTest::mouseMove(&tree, QPoint(20, spacerTop + 20));
    EXPECT_EQ(tree.GetHotItem(), nullptr);
    EXPECT_NE(win::ui::Window::GetCapture(), &tree);
}
