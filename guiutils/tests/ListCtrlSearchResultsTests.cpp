#include "guiutils/ListCtrlSearchResults.h"
#include "guiutils/SkinScrollbars.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace list_ctrl_search_results_tests {

using namespace win::ui;
using namespace skintest;

namespace {

// A window that records the list's posted messages (0xFDE, 0xFE0, 0x103B).
class PostRecorder : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 0xF00 && message < 0x2000)
            posted.push_back(message);
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> posted;
};

template <class List>
class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        top.resize(400, 300);
        pane.setParent(&top);
        pane.setGeometry(0, 0, 400, 300);
        list = std::make_unique<List>();
        list->setParent(&pane);
        list->setGeometry(0, 0, 300, 20 + 17 * 6);
        list->PreSubclassWindow();
        top.show();
    }
    void TearDown() override
    {
        if (list)
            list->DestroyWindow();
    }
    void AddRow(const std::u16string& first, const std::u16string& second)
    {
        const int row = list->InsertItem(list->GetItemCount(), first);
        list->SetItemText(row, 1, second);
    }
    std::u16string Column(int column) const
    {
        std::u16string out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out += list->GetItemText(i, column) + u" ";
        return out;
    }
    int Format(int column) const
    {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        list->GetHeaderCtrl()->GetItem(column, item);
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    void ClickTitle(int column)
    {
        RECT r{};
        list->GetHeaderCtrl()->GetItemRect(column, &r);
        Click(list->GetHeaderCtrl(), QPoint(r.left + 20, 5));
    }
    QPoint RowPoint(int row, int x = 100) const { return QPoint(x, list->GetHeaderHeight() + row * list->GetItemHeight() + 5); }

    GuiLoopScope loop;
    PostRecorder top;
    PostRecorder pane;
    std::unique_ptr<List> list;
};

using SearchResultsTest = ReportListTest<CListCtrlSearchResults>;
using InterestsTest = ReportListTest<CListCtrlIntrests>;
using InviteMailTest = ReportListTest<CListCtrlInviteMail>;

} // namespace

TEST(TipText, CutToItsBufferAtACharacterBoundary)
{
    struct Case {
        std::u16string text;
        size_t capacity;
        std::u16string expected;
    } cases[] = {
        {u"abc", 10, u"abc"},
        {u"abcdef", 4, u"abc"},
        {u"ab\U0001F600", 4, u"ab"},     // the pair would be split: it goes whole
        {u"ab\U0001F600", 5, u"ab\U0001F600"},
        {u"", 1, u""},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> buffer(c.capacity + 1, u'#');
        const size_t n = CopyTipText(c.text, buffer.data(), c.capacity);
        EXPECT_EQ(std::u16string(buffer.data()), c.expected) << c.capacity;
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(buffer[c.capacity], u'#'); // nothing written past the buffer
    }
    EXPECT_EQ(CopyTipText(u"x", nullptr, 5), 0u);
}

TEST_F(SearchResultsTest, TitleClicksSortAscendingThenDescendingSwappingTheArrowAndRenumberRows)
{
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
    list->InsertColumn(1, u"City", LVCFMT_LEFT, 120);
    AddRow(u"bob", u"Rome");
    AddRow(u"Alice", u"Oslo");
    AddRow(u"carl", u"Bern");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->GetItemData(i), i);

    struct Step {
        int column;
        std::u16string names;
        int arrow0, arrow1;
    } steps[] = {
        {0, u"Alice bob carl ", HDF_SORTUP, 0},
        {0, u"carl bob Alice ", HDF_SORTDOWN, 0},
        {1, u"carl Alice bob ", 0, HDF_SORTUP}, // Bern, Oslo, Rome
        {1, u"bob Alice carl ", 0, HDF_SORTDOWN},
        {0, u"Alice bob carl ", HDF_SORTUP, 0},
    };
    for (const Step& s : steps) {
        ClickTitle(s.column);
        EXPECT_EQ(Column(0), s.names) << s.column;
        EXPECT_EQ(Format(0), s.arrow0);
        EXPECT_EQ(Format(1), s.arrow1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list->GetItemData(i), i);
    }
    // The owner's resort keeps the column and direction.
    AddRow(u"Aaron", u"Zug");
    list->Resort();
    EXPECT_EQ(Column(0), u"Aaron Alice bob carl ");
    EXPECT_EQ(list->GetItemData(3), 3);

    // A double click on a row tells the parent of the parent.
    DoubleClick(list.get(), RowPoint(1));
    Deliver();
    EXPECT_EQ(top.posted, std::vector<UINT>{CListCtrlSearchResults::kRowDoubleClicked});
    // Columns keep their widths against a drag.
    Press(list->GetHeaderCtrl(), QPoint(120, 5));
    Move(list->GetHeaderCtrl(), QPoint(150, 5));
    Release(list->GetHeaderCtrl(), QPoint(150, 5));
    EXPECT_EQ(list->GetColumnWidth(0), 120);
}

TEST_F(SearchResultsTest, PaintsZebraRowsThePaleSelectionAndTheBackgroundBelow)
{
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list->SetColours(RGB(0, 0, 255), 0xFFFFFF, 0xF5F5F5);
    // An empty list: the background under the header.
    Deliver();
    QImage shot = list->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(150, 40), QColor(0, 0, 255)));

    for (int i = 0; i < 3; ++i)
        AddRow(u"row", u"");
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Deliver();
    shot = list->grab().toImage();
    const int h = list->GetItemHeight(), top = list->GetHeaderHeight();
    // Rows reach the client's right edge, past the only column.
    EXPECT_TRUE(Near(shot.pixel(250, top + h / 2), QColor(0xFF, 0xFF, 0xFF)));
    EXPECT_TRUE(Near(shot.pixel(250, top + h + h / 2), QColor(0xF5, 0xF5, 0xF5)));
    EXPECT_TRUE(Near(shot.pixel(250, top + 2 * h + h / 2), QColor(0xE4, 0xF1, 0xF7)));
    EXPECT_TRUE(Near(shot.pixel(250, top + 2 * h), QColor(0xAA, 0xDA, 0xED))); // the outline
    EXPECT_TRUE(Near(shot.pixel(250, top + 3 * h + 3), QColor(0, 0, 255)));
}

TEST_F(SearchResultsTest, CellTipsShowTheWholeTextUpToItsBufferAndNothingForEmptyCells)
{
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list->InsertColumn(1, u"Note", LVCFMT_LEFT, 100);
    const std::u16string longText(400, u'w');
    AddRow(u"short", longText);
    AddRow(u"", u"x");
    TOOLINFOW info;
    EXPECT_EQ(list->OnToolHitTest(POINT{150, RowPoint(1).y()}, &info), 1 * 1024 + 1 + 1);
    EXPECT_EQ(info.rect.left, 100);
    EXPECT_EQ(info.rect.right, 200);
    EXPECT_EQ(list->OnToolHitTest(POINT{150, 5}, &info), -1); // the header band

    Move(list.get(), RowPoint(0, 150));
    EXPECT_TRUE(list->GetToolTip().IsShown());
    EXPECT_EQ(list->GetToolTip().ShownText(), longText.substr(0, CListCtrlSearchResults::kTipChars));
    EXPECT_EQ(list->GetToolTip().GetMaxTipWidth(), 256);
    Move(list.get(), RowPoint(0, 20));
    EXPECT_EQ(list->GetToolTip().ShownText(), u"short");
    Move(list.get(), RowPoint(1, 20)); // an empty cell
    EXPECT_FALSE(list->GetToolTip().IsShown());
    Move(list.get(), RowPoint(4, 20)); // below the rows
    EXPECT_FALSE(list->GetToolTip().IsShown());
}

TEST_F(InterestsTest, ClicksToggleAnyWhereOnTheRowAndTellTheParentTitlesDoNotSort)
{
    ASSERT_EQ(list->GetItemCount(), CListCtrlIntrests::kInterestCount);
    EXPECT_EQ(list->GetItemHeight(), CListCtrlIntrests::kItemHeight);
    EXPECT_EQ(list->GetColumnWidth(0), 32);
    EXPECT_EQ(list->GetColumnWidth(1), 230);
    EXPECT_EQ(list->GetItemText(2, 1), u"Book Clubs");
    EXPECT_EQ(list->GetItemData(24), 24);
    EXPECT_EQ(list->GetCheckedIds(), u"");

    Click(list.get(), RowPoint(2, 10));
    list->EnsureVisible(15, FALSE);
    const int row15 = 15 - list->GetTopIndex();
    Click(list.get(), RowPoint(row15, 200));
    EXPECT_EQ(list->GetCheckedIds(), u"2,15");
    Deliver();
    EXPECT_EQ(pane.posted, (std::vector<UINT>{CListCtrlIntrests::kInterestToggled, CListCtrlIntrests::kInterestToggled}));
    Click(list.get(), RowPoint(row15, 200));
    EXPECT_EQ(list->GetCheckedIds(), u"2");
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 15);

    // A title click changes neither order nor arrows; a double click reaches nobody.
    const std::u16string before = Column(1);
    ClickTitle(1);
    ClickTitle(0);
    EXPECT_EQ(Column(1), before);
    EXPECT_EQ(Format(0) | Format(1), 0);
    pane.posted.clear();
    DoubleClick(list.get(), RowPoint(0, 200));
    Deliver();
    EXPECT_TRUE(top.posted.empty());

    // The box cell by state: row 2 checked at the top of the view.
    list->EnsureVisible(0, FALSE);
    Deliver();
    const QImage shot = list->grab().toImage();
    const int y = list->GetHeaderHeight() + 2 * CListCtrlIntrests::kItemHeight + 2 + 6;
    EXPECT_TRUE(Near(shot.pixel(2 + 6, y), FrameColour(CListCtrlIntrests::kCheckPicture, 1)));
    EXPECT_TRUE(Near(shot.pixel(2 + 6, y + CListCtrlIntrests::kItemHeight), FrameColour(CListCtrlIntrests::kCheckPicture, 0)));

    list->Retranslate();
    EXPECT_EQ(list->GetItemCount(), CListCtrlIntrests::kInterestCount);
    EXPECT_EQ(list->GetCheckedIds(), u"");
}

TEST_F(InterestsTest, FocusSelectsTheFirstRowAndLosingItClearsTheSelection)
{
    list->SendMessage(WM_SETFOCUS);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_FOCUSED), 0);
    list->SendMessage(WM_KILLFOCUS);
    EXPECT_EQ(list->GetSelectedCount(), 0u);
    // Long interests are cut for the tip at 259 units.
    list->SetItemText(0, 1, std::u16string(300, u'i'));
    Move(list.get(), RowPoint(0, 190)); // from beside the point: a move to where the pointer is is no move
    Move(list.get(), RowPoint(0, 200));
    EXPECT_EQ(list->GetToolTip().ShownText().size(), static_cast<size_t>(CListCtrlIntrests::kCellChars));
}

TEST_F(InviteMailTest, SortsByTitleResizesColumnsAndReportsRightPresses)
{
    EXPECT_EQ(list->GetItemCount(), 0); // its dialog fills it
    list->SetExtendedStyle(LVS_EX_CHECKBOXES);
    list->InsertColumn(0, u"", LVCFMT_LEFT, 30);
    list->InsertColumn(1, u"Name", LVCFMT_LEFT, 100);
    AddRow(u"", u"zed");
    AddRow(u"", u"amy");
    Click(list.get(), RowPoint(0));
    EXPECT_TRUE(list->GetCheck(0));
    ClickTitle(1);
    EXPECT_EQ(Column(1), u"amy zed ");
    EXPECT_TRUE(list->GetCheck(1)); // the check moved with its row
    // With check-box sorting the first column orders by the boxes: checked rows first, then last.
    list->SetCheckBoxSorting(true);
    ClickTitle(0);
    EXPECT_EQ(Column(1), u"zed amy ");
    ClickTitle(0);
    EXPECT_EQ(Column(1), u"amy zed ");

    Press(list->GetHeaderCtrl(), QPoint(130, 5));
    Move(list->GetHeaderCtrl(), QPoint(160, 5));
    Release(list->GetHeaderCtrl(), QPoint(160, 5));
    EXPECT_EQ(list->GetColumnWidth(1), 130);

    Deliver();
    pane.posted.clear();
    QTest::mousePress(top.windowHandle(), Qt::RightButton, {}, At(list.get(), RowPoint(0)));
    QTest::mouseRelease(top.windowHandle(), Qt::RightButton, {}, At(list.get(), RowPoint(0)));
    Deliver();
    EXPECT_EQ(pane.posted, std::vector<UINT>{CListCtrlInviteMail::kRightPressed});
}

TEST(SkinnedListScroll, TheSkinnedBarShowsTheListsRowsAndItsArrowMovesThem)
{
    // No GUI loop: the bar's repeat timers are not armed, so a press scrolls exactly once.
    ASSERT_EQ(SkinScrollbars_InstallHooks(), 1);
    {
        Window top;
        top.resize(300, 200);
        CListCtrlSearchResults list;
        list.setParent(&top);
        list.setGeometry(0, 0, 200, 20 + 16 * 6);
        list.ModifyStyle(0, WS_VSCROLL);
        list.PreSubclassWindow();
        SkinScrollState state;
        ASSERT_EQ(SkinScrollbars_Install(&state, &list), 1);
        list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        for (int i = 0; i < 30; ++i)
            list.InsertItem(i, u"row");
        top.show();
        Deliver();
        EXPECT_EQ(state.vert.info.nMax, 29);
        EXPECT_EQ(static_cast<int>(state.vert.info.nPage), list.GetCountPerPage());
        EXPECT_EQ(state.vert.info.nPos, 0);

        const QPoint down(list.width() - 4, list.height() - 4);
        Press(&list, down);
        Release(&list, down);
        EXPECT_EQ(list.GetTopIndex(), 1);
        EXPECT_EQ(state.vert.info.nPos, 1);
        list.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
        EXPECT_EQ(state.vert.info.nPos, 30 - list.GetCountPerPage());
        SkinScrollbars_Uninstall(&list);
    }
    SkinScrollbars_RemoveHooks();
}

} // namespace list_ctrl_search_results_tests
