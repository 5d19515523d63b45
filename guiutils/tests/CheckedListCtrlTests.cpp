#include "guiutils/CheckedListCtrl.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace checked_list_ctrl_tests {

using namespace win::ui;
using namespace skintest;

namespace {

// A parent that records each check-count report, and a derived list that records released rows.
class CountParent : public Dialog {
    DECLARE_MESSAGE_MAP()
public:
    CountParent() { resize(300, 200); }
    LRESULT OnNotify(WPARAM, LPARAM lParam)
    {
        const auto* nm = reinterpret_cast<const CCheckedListCtrl::NMCHECKCOUNT*>(lParam);
        if (nm->hdr.code == CCheckedListCtrl::kCheckCountCode)
            counts.push_back(nm->count);
        return 0;
    }
    LRESULT OnCommandMsg(WPARAM wParam, LPARAM)
    {
        commands.push_back(LOWORD(wParam));
        return 0;
    }
    std::vector<int> counts;
    std::vector<int> commands;
};

BEGIN_MESSAGE_MAP(CountParent, Dialog)
ON_MESSAGE(WM_NOTIFY, &CountParent::OnNotify)
ON_MESSAGE(WM_COMMAND, &CountParent::OnCommandMsg)
END_MESSAGE_MAP()

class ReleasingList : public CCheckedListCtrl {
public:
    ~ReleasingList() override { DestroyWindow(); }
    void ReleaseRow(int row) override { released.push_back(static_cast<int>(GetItemData(row))); }
    std::vector<int> released;
};

class CheckedListTest : public ::testing::Test {
protected:
    void SetUp() override { Build(false); }
    void Build(bool single)
    {
        list = std::make_unique<ReleasingList>();
        list->setParent(&parent);
        list->setGeometry(0, 0, 200, 43 * 4);
        list->Setup(single);
        for (int i = 0; i < 3; ++i) {
            LVITEMW item;
            item.mask = LVIF_PARAM;
            item.iItem = i;
            item.lParam = 10 + i;
            list->InsertItem(item);
        }
        parent.show();
        list->show();
        Deliver();
        parent.counts.clear();
    }
    QPoint RowText(int row) { return QPoint(120, 43 * row + 20); }
    QPoint RowBox(int row)
    {
        const RECT box = list->GetCheckRect(row);
        return QPoint(box.left + 3, box.top + 3);
    }

    GuiLoopScope loop;
    CountParent parent;
    std::unique_ptr<ReleasingList> list;
};

} // namespace

TEST_F(CheckedListTest, ClickOnTheBoxTogglesAndSelectsOnTheTextOnlySelects)
{
    EXPECT_EQ(list->GetItemHeight(), 43);
    EXPECT_EQ(list->GetColumnWidth(0), 200);
    Click(list.get(), RowText(1));
    EXPECT_FALSE(list->GetCheck(1));
    EXPECT_EQ(list->GetFirstSelected(), 1);
    EXPECT_TRUE(parent.counts.empty());

    Click(list.get(), RowBox(2));
    EXPECT_TRUE(list->GetCheck(2));
    EXPECT_EQ(list->GetFirstSelected(), 2);
    EXPECT_EQ(list->GetItemState(1, LVIS_SELECTED), 0u);
    Click(list.get(), RowBox(0));
    Click(list.get(), RowBox(2));
    EXPECT_EQ(parent.counts, (std::vector<int>{1, 2, 1}));

    // The picture: the selected row (2) in its fill, the check cells by state, the separator line.
    Deliver();
    const QImage shot = list->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(150, 43 * 2 + 20), QColor(0xF2, 0xF3, 0xF5)));
    EXPECT_TRUE(Near(shot.pixel(150, 43 * 1 + 20), QColor(0xFF, 0xFF, 0xFF)));
    EXPECT_TRUE(Near(shot.pixel(150, 43 * 1 + 42), QColor(0xDF, 0xE3, 0xE8)));
    EXPECT_TRUE(Near(shot.pixel(RowBox(0)), FrameColour(CCheckedListCtrl::kCheckPicture, 1)));
    EXPECT_TRUE(Near(shot.pixel(RowBox(1)), FrameColour(CCheckedListCtrl::kCheckPicture, 0)));
}

TEST_F(CheckedListTest, SpaceSetsEverySelectedRowToTheInverseOfTheFirstWithOneReport)
{
    list->SetRowCheck(0, TRUE);
    list->SetRowCheck(2, TRUE);
    parent.counts.clear();
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->GetSelectedCount(), 3u);
    QTest::keyClick(list.get(), Qt::Key_Space);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(list->GetCheck(i)) << i;
    EXPECT_EQ(parent.counts, (std::vector<int>{0}));
    QTest::keyClick(list.get(), Qt::Key_Space);
    EXPECT_EQ(parent.counts, (std::vector<int>{0, 3}));

    // Enter and Escape stay in the list: the dialog gets no OK or Cancel.
    QTest::keyClick(list.get(), Qt::Key_Return);
    QTest::keyClick(list.get(), Qt::Key_Escape);
    EXPECT_TRUE(parent.commands.empty());
    EXPECT_FALSE(list->IsDestroyed());
}

TEST_F(CheckedListTest, SingleSelectionIgnoresCtrlAAndDeleteAndDestroyReleaseRows)
{
    Build(true);
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->GetSelectedCount(), 0u);

    list->SetRowCheck(1, TRUE);
    list->SetRowCheck(1, TRUE); // no change: no report
    EXPECT_EQ(parent.counts, (std::vector<int>{1}));
    EXPECT_TRUE(list->DeleteRow(1));
    EXPECT_EQ(list->released, (std::vector<int>{11}));
    EXPECT_EQ(parent.counts, (std::vector<int>{1, 0}));
    EXPECT_FALSE(list->DeleteRow(5));

    list->SetRowCheck(0, TRUE);
    list->DestroyWindow();
    EXPECT_EQ(list->released, (std::vector<int>{11, 10, 12}));
    EXPECT_EQ(parent.counts.back(), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
}

} // namespace checked_list_ctrl_tests
