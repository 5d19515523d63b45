#include "platform/ui/ListCtrl.h"
#include "platform/ui/ScrollBars.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace list_ctrl_tests {

using namespace win::ui;

namespace {

// A list that records the rows it is told were deleted and the state changes, as its owner class
// would release the rows' data; optionally deletes a further row from inside the notification.
class RecordingList : public ListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnReflectedNotify(WPARAM, LPARAM lParam)
    {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            deleted.push_back(static_cast<int>(nm->lParam));
            // The row is still in place while its owner hears of it.
            stillThere.push_back(GetItemData(nm->iItem) == nm->lParam);
            if (alsoDeleteData != 0 && nm->lParam != alsoDeleteData) {
                LVFINDINFOW f;
                f.flags = LVFI_PARAM;
                f.lParam = alsoDeleteData;
                alsoDeleteData = 0;
                DeleteItem(FindItem(f));
            }
        } else if (nm->hdr.code == LVN_ITEMCHANGED) {
            changed.push_back({nm->iItem, static_cast<int>(nm->uNewState)});
        } else if (nm->hdr.code == LVN_ITEMCHANGING) {
            // Asked with the state before and after; the refused row keeps its state.
            EXPECT_EQ(GetItemState(nm->iItem, ~0u), nm->uOldState);
            return nm->iItem == refuse ? 1 : 0;
        }
        return 0;
    }
    int refuse = -1;
    std::vector<int> deleted;
    std::vector<bool> stillThere;
    std::vector<std::pair<int, int>> changed;
    LPARAM alsoDeleteData = 0;
};

BEGIN_MESSAGE_MAP(RecordingList, ListCtrl)
ON_MESSAGE(OCM_NOTIFY, &RecordingList::OnReflectedNotify)
END_MESSAGE_MAP()

int Add(ListCtrl& list, int at, LPARAM data, const std::u16string& text = {})
{
    LVITEMW item;
    item.mask = LVIF_PARAM | (text.empty() ? 0 : LVIF_TEXT);
    item.iItem = at;
    item.lParam = data;
    item.text = text;
    return list.InsertItem(item);
}

std::vector<int> Data(const ListCtrl& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.GetItemCount(); ++i)
        out.push_back(static_cast<int>(list.GetItemData(i)));
    return out;
}

int FindData(const ListCtrl& list, LPARAM data, int start = -1, UINT extra = 0)
{
    LVFINDINFOW f;
    f.flags = LVFI_PARAM | extra;
    f.lParam = data;
    return list.FindItem(f, start);
}

int CompareData(LPARAM a, LPARAM b, LPARAM descending)
{
    const int r = a < b ? -1 : (a > b ? 1 : 0);
    return descending ? -r : r;
}

} // namespace

TEST(ListCtrl, InsertPlacesRowsAndFindByDataFollowsThemThroughInsertsDeletesAndSorts)
{
    RecordingList list;
    EXPECT_EQ(Add(list, 0, 10), 0);
    EXPECT_EQ(Add(list, 5, 30), 1); // beyond the end: appended
    EXPECT_EQ(Add(list, 1, 20), 1);
    EXPECT_EQ(Add(list, -4, 5), 0); // negative: first
    EXPECT_EQ(Data(list), (std::vector<int>{5, 10, 20, 30}));
    for (int i = 0; i < list.GetItemCount(); ++i)
        EXPECT_EQ(FindData(list, list.GetItemData(i)), i);
    EXPECT_EQ(FindData(list, 99), -1);

    ASSERT_TRUE(list.DeleteItem(1));
    EXPECT_EQ(FindData(list, 10), -1);
    EXPECT_EQ(FindData(list, 30), 2);
    ASSERT_TRUE(list.SortItems(&CompareData, 1));
    EXPECT_EQ(Data(list), (std::vector<int>{30, 20, 5}));
    EXPECT_EQ(FindData(list, 5), 2);
    EXPECT_EQ(FindData(list, 30), 0);
    ASSERT_TRUE(list.SetItemData(0, 31));
    EXPECT_EQ(FindData(list, 30), -1);
    EXPECT_EQ(FindData(list, 31), 0);

    // Two rows with the same data: the search starts after `start` and wraps only when asked.
    Add(list, 3, 5);
    EXPECT_EQ(FindData(list, 5, -1), 2);
    EXPECT_EQ(FindData(list, 5, 2), 3);
    EXPECT_EQ(FindData(list, 5, 3), -1);
    EXPECT_EQ(FindData(list, 5, 3, LVFI_WRAP), 2);

    // The message face answers the same.
    LVFINDINFOW f;
    f.flags = LVFI_PARAM;
    f.lParam = 20;
    EXPECT_EQ(list.SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&f)), 1);
    EXPECT_EQ(list.SendMessage(LVM_GETITEMCOUNT), 4);
    EXPECT_FALSE(list.DeleteItem(4));
    EXPECT_FALSE(list.DeleteItem(-1));
}

TEST(ListCtrl, FindByTextIsCaseBlindWholeOrPrefixAndWraps)
{
    ListCtrl list;
    for (const char16_t* t : {u"Anna", u"bob", u"Bobby", u"carl"})
        list.InsertItem(list.GetItemCount(), t);
    struct Case {
        UINT flags;
        std::u16string text;
        int start;
        int want;
    } cases[] = {
        {LVFI_STRING, u"BOB", -1, 1},
        {LVFI_STRING, u"bo", -1, -1},
        {LVFI_PARTIAL, u"bo", -1, 1},
        {LVFI_PARTIAL, u"bo", 1, 2},
        {LVFI_PARTIAL, u"bo", 2, -1},
        {LVFI_PARTIAL | LVFI_WRAP, u"an", 0, 0},
        {LVFI_PARTIAL, u"", -1, 0},
        {LVFI_PARTIAL, u"carlos", -1, -1},
    };
    for (const Case& c : cases) {
        LVFINDINFOW f;
        f.flags = c.flags;
        f.psz = c.text;
        EXPECT_EQ(list.FindItem(f, c.start), c.want) << std::string(c.text.begin(), c.text.end()) << " from " << c.start;
    }
}

TEST(ListCtrl, DeleteReportsEachRowWhileInPlaceAlsoOnDestroyAndToleratesDeletesFromTheNotice)
{
    RecordingList list;
    for (int d = 1; d <= 4; ++d)
        Add(list, d, d);
    list.alsoDeleteData = 3; // the owner deletes row 3 while it hears of row 1
    ASSERT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.deleted, (std::vector<int>{1, 3}));
    EXPECT_EQ(Data(list), (std::vector<int>{2, 4}));
    EXPECT_EQ(list.stillThere, (std::vector<bool>{true, true}));

    list.deleted.clear();
    list.DestroyWindow();
    EXPECT_EQ(list.deleted, (std::vector<int>{4, 2}));
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ListCtrl, SubItemsColumnsAndStates)
{
    RecordingList list;
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, u"Number", LVCFMT_RIGHT, 80);
    const int r = list.InsertItem(0, u"Anna");
    EXPECT_TRUE(list.SetItemText(r, 1, u"+44 20"));
    EXPECT_FALSE(list.SetItemText(r, 2, u"no column")); // no such column
    EXPECT_EQ(list.GetItemText(r, 1), u"+44 20");
    EXPECT_EQ(list.GetItemText(r, 0), u"Anna");
    EXPECT_EQ(list.GetItemText(r, 5), u"");

    LVCOLUMNW c;
    c.mask = LVCF_FMT;
    c.fmt = LVCFMT_RIGHT | HDF_SORTUP;
    EXPECT_TRUE(list.SetColumn(1, c));
    LVCOLUMNW back;
    back.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    ASSERT_TRUE(list.GetColumn(1, back));
    EXPECT_EQ(back.fmt, LVCFMT_RIGHT | HDF_SORTUP);
    EXPECT_EQ(back.text, u"Number");
    EXPECT_EQ(back.cx, 80);

    // A single-selection list keeps one selected row; the focus is on one row at most.
    list.ModifyStyle(0, LVS_SINGLESEL);
    list.InsertItem(1, u"Bob");
    list.InsertItem(2, u"Carl");
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED), 0u);
    // Every change was reported, the cleared row's before the newly selected one's.
    ASSERT_GE(list.changed.size(), 3u);
    EXPECT_EQ(list.changed[list.changed.size() - 2].first, 0);
    EXPECT_EQ(list.changed.back().first, 2);
    const size_t reports = list.changed.size();
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); // no change: no report
    EXPECT_EQ(list.changed.size(), reports);

    // Several selected rows in a multi-selection list, cleared all at once by index -1.
    list.ModifyStyle(LVS_SINGLESEL, 0);
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 2);
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 0u);

    // Check boxes: rows get the unchecked box, SetCheck toggles the state image only.
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    EXPECT_FALSE(list.GetCheck(1));
    EXPECT_TRUE(list.SetCheck(1, TRUE));
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), 0u);
    const int added = list.InsertItem(3, u"Dan");
    EXPECT_EQ(list.GetItemState(added, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
}

TEST(ListCtrl, AStateChangeIsAskedFirstAndARefusedRowKeepsItsState)
{
    RecordingList list;
    list.ModifyStyle(0, LVS_SINGLESEL);
    list.InsertItem(0, u"Anna");
    list.InsertItem(1, u"Bob");
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.refuse = 0; // the selected row will not let go
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
    list.refuse = 1;
    list.SetItemState(1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(list.changed, (std::vector<std::pair<int, int>>{{0, LVIS_SELECTED}, {1, LVIS_SELECTED}}));
}

TEST(ListCtrl, HitTestsAndRectsFollowHeaderColumnsAndScrolling)
{
    ListCtrl list;
    list.resize(200, 20 + 16 * 3); // header and three rows
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, u"Number", LVCFMT_LEFT, 60);
    for (int i = 0; i < 6; ++i)
        Add(list, i, i + 1, u"row");
    EXPECT_EQ(list.GetCountPerPage(), 3);

    struct Case {
        int x, y;
        int item, sub;
        UINT flags;
    } cases[] = {
        {5, 5, -1, -1, LVHT_NOWHERE},                 // the header
        {5, 20, 0, 0, LVHT_ONITEMLABEL},              // the first row's first pixel
        {120, 20 + 16 + 15, 1, 1, LVHT_ONITEMLABEL},  // the second row's last pixel, second column
        {170, 25, -1, -1, LVHT_NOWHERE},              // right of the columns
    };
    for (const Case& c : cases) {
        LVHITTESTINFO hit;
        hit.pt = POINT{c.x, c.y};
        EXPECT_EQ(list.SubItemHitTest(hit), c.item) << c.x << "," << c.y;
        EXPECT_EQ(hit.iSubItem, c.sub) << c.x << "," << c.y;
        EXPECT_EQ(hit.flags, c.flags) << c.x << "," << c.y;
    }

    // Scrolling the last row into view moves the top row, and the rectangles with it.
    ASSERT_TRUE(list.EnsureVisible(5, FALSE));
    EXPECT_EQ(list.GetTopIndex(), 3);
    RECT rc{};
    ASSERT_TRUE(list.GetItemRect(5, &rc, LVIR_BOUNDS));
    EXPECT_EQ(rc.top, 20 + 2 * 16);
    EXPECT_EQ(rc.right - rc.left, 160);
    ASSERT_TRUE(list.GetSubItemRect(5, 1, &rc));
    EXPECT_EQ(rc.left, 100);
    LVHITTESTINFO hit;
    hit.pt = POINT{5, 20};
    EXPECT_EQ(list.HitTest(hit), 3);
    EXPECT_EQ(list.GetScrollPos(SB_VERT), 3);
    // Deleting rows pulls the top back so the page stays full.
    list.DeleteItem(5);
    list.DeleteItem(4);
    EXPECT_EQ(list.GetTopIndex(), 1);
    // Below the last row.
    list.Scroll(0, -100);
    hit.pt = POINT{5, 20 + 16 * 2 + 1};
    list.DeleteItem(3);
    list.DeleteItem(2);
    EXPECT_EQ(list.HitTest(hit), -1);
    EXPECT_TRUE(hit.flags & LVHT_BELOW);

    // With check boxes the box leads the first column.
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    hit.pt = POINT{3, 21};
    EXPECT_EQ(list.HitTest(hit), 0);
    EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
    hit.pt = POINT{ListCtrl::kStateIconWidth, 21};
    EXPECT_EQ(list.HitTest(hit), 0);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
}

TEST(ListCtrl, SortIsStableAndSurvivesAnInconsistentCallback)
{
    ListCtrl list;
    const int data[] = {3, 1, 2, 1, 3};
    for (int i = 0; i < 5; ++i) {
        LVITEMW item;
        item.mask = LVIF_PARAM | LVIF_TEXT;
        item.iItem = i;
        item.lParam = data[i];
        item.text = std::u16string(1, static_cast<char16_t>(u'a' + i));
        list.InsertItem(item);
    }
    list.SortItems(&CompareData, 0);
    std::u16string order;
    for (int i = 0; i < 5; ++i)
        order += list.GetItemText(i, 0);
    EXPECT_EQ(order, u"bdcae"); // equal rows keep their order
    list.SortItems([](LPARAM, LPARAM, LPARAM) { return -1; }, 0);
    EXPECT_EQ(list.GetItemCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(FindData(list, list.GetItemData(i)) <= i, true);
}

namespace {

// The list's parent: records column clicks and may refuse divider drags.
class HeaderParent : public Window {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnNotify(WPARAM, LPARAM lParam)
    {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == LVN_COLUMNCLICK)
            clicked.push_back(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        if (hdr->code == HDN_BEGINTRACKW)
            return refuseTrack ? 1 : 0;
        return 0;
    }
    std::vector<int> clicked;
    bool refuseTrack = false;
};

BEGIN_MESSAGE_MAP(HeaderParent, Window)
ON_MESSAGE(WM_NOTIFY, &HeaderParent::OnNotify)
END_MESSAGE_MAP()

// A list whose header notifications not taken by the list go on to its parent, as a dialog's list
// passes what it does not handle.
class ForwardingList : public ListCtrl {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT r = ListCtrl::DefWindowProc(message, wParam, lParam);
        if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == HDN_BEGINTRACKW)
            return GetParentWindow()->SendMessage(WM_NOTIFY, wParam, lParam);
        return r;
    }
};

void Press(Window& w, UINT message, int x, int y)
{
    w.SendMessage(message, message == WM_MOUSEMOVE ? MK_LBUTTON : 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

struct ScrollCall {
    int bar;
    SCROLLINFO info;
};
std::vector<ScrollCall> g_scrollCalls;

} // namespace

TEST(ListCtrlHeader, ColumnsAreHeaderItemsTitleClicksReportTheColumnDividersResize)
{
    HeaderParent parent;
    parent.resize(300, 200);
    ForwardingList list;
    list.setParent(&parent);
    list.setGeometry(0, 0, 300, 200);
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, u"Number", LVCFMT_LEFT, 80);
    Add(list, 0, 1, u"a");
    HeaderCtrl* header = list.GetHeaderCtrl();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(list.SendMessage(LVM_GETHEADER), reinterpret_cast<LRESULT>(header->GetSafeHwnd()));
    EXPECT_EQ(header->GetDlgCtrlID(), 0);
    EXPECT_EQ(header->GetItemCount(), 2);
    EXPECT_EQ(header->height(), list.GetHeaderHeight());

    // The sort arrows are the header item's format, seen from either side.
    LVCOLUMNW col;
    col.mask = LVCF_FMT;
    col.fmt = LVCFMT_LEFT | HDF_SORTUP;
    list.SetColumn(1, col);
    HDITEMW item;
    item.mask = HDI_FORMAT | HDI_TEXT;
    ASSERT_TRUE(header->SendMessage(HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.fmt, HDF_SORTUP);
    EXPECT_EQ(item.text, u"Number");

    // Press and release on a title: the column click; released elsewhere or pressed on a divider: none.
    struct Click {
        int downX, upX;
        std::vector<int> expected;
    } clicks[] = {{30, 40, {0}}, {150, 150, {1}}, {30, 150, {}}, {100, 100, {}}, {250, 250, {}}};
    for (const Click& c : clicks) {
        parent.clicked.clear();
        Press(*header, WM_LBUTTONDOWN, c.downX, 5);
        Press(*header, WM_LBUTTONUP, c.upX, 5);
        EXPECT_EQ(parent.clicked, c.expected) << c.downX << "->" << c.upX;
    }

    // Dragging the first divider widens the first column and moves the second.
    Press(*header, WM_LBUTTONDOWN, 99, 5);
    Press(*header, WM_MOUSEMOVE, 129, 5);
    Press(*header, WM_LBUTTONUP, 129, 5);
    EXPECT_EQ(list.GetColumnWidth(0), 130);
    RECT cell{};
    ASSERT_TRUE(list.GetSubItemRect(0, 1, &cell));
    EXPECT_EQ(cell.left, 130);
    EXPECT_EQ(parent.clicked, std::vector<int>{});
    // A parent that refuses the drag keeps the widths.
    parent.refuseTrack = true;
    Press(*header, WM_LBUTTONDOWN, 129, 5);
    Press(*header, WM_MOUSEMOVE, 60, 5);
    Press(*header, WM_LBUTTONUP, 60, 5);
    EXPECT_EQ(list.GetColumnWidth(0), 130);

    // Without a header band the header hides and the rows start at the top.
    list.ModifyStyle(0, LVS_NOCOLUMNHEADER);
    list.LayoutHeader();
    EXPECT_FALSE(header->isVisible());
    RECT row{};
    list.GetItemRect(0, &row, LVIR_BOUNDS);
    EXPECT_EQ(row.top, 0);
}

TEST(ListCtrlHeader, PaintsTitlesAndTheSortArrowOfItsColumn)
{
    ListCtrl list;
    list.resize(200, 60);
    list.InsertColumn(0, u"A", LVCFMT_LEFT, 100);
    list.InsertColumn(1, u"B", LVCFMT_LEFT | HDF_SORTDOWN, 100);
    list.show();
    const QImage shot = list.grab().toImage();
    const int mid = list.GetHeaderHeight() / 2;
    // The arrow sits 12 pixels in from the right of its column, only there.
    EXPECT_EQ(shot.pixelColor(200 - 12, mid).rgb() & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(shot.pixelColor(100 - 12, mid).rgb() & 0xFFFFFF, 0xF0F0F0u);
    // The divider after the first column.
    EXPECT_EQ(shot.pixelColor(99, mid).rgb() & 0xFFFFFF, 0xD5D5D5u);
}

TEST(ListCtrlScroll, StateGoesThroughTheScrollBarTableAndScrollMessagesMoveTheRows)
{
    const ScrollBarFunctions saved = ScrollBarTable();
    g_scrollCalls.clear();
    ScrollBarTable().SetScrollInfo = [](HWND h, int bar, const SCROLLINFO* info, BOOL redraw) {
        g_scrollCalls.push_back({bar, *info});
        return SystemScrollBarFunctions().SetScrollInfo(h, bar, info, redraw);
    };
    ListCtrl list;
    list.resize(100, 20 + 16 * 4); // four rows in view
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    for (int i = 0; i < 10; ++i)
        Add(list, i, i, u"r");
    ScrollBarTable() = saved;
    ASSERT_FALSE(g_scrollCalls.empty());
    auto lastOf = [](int bar) {
        for (auto it = g_scrollCalls.rbegin(); it != g_scrollCalls.rend(); ++it)
            if (it->bar == bar)
                return it->info;
        return SCROLLINFO{};
    };
    EXPECT_EQ(lastOf(SB_VERT).nMax, 9);
    EXPECT_EQ(lastOf(SB_VERT).nPage, 4u);
    EXPECT_EQ(lastOf(SB_HORZ).nMax, 149);
    EXPECT_EQ(lastOf(SB_HORZ).nPage, 100u);

    struct Step {
        UINT message;
        WPARAM wParam;
        int top;
    } steps[] = {
        {WM_VSCROLL, SB_LINEDOWN, 1},
        {WM_VSCROLL, SB_PAGEDOWN, 5},
        {WM_VSCROLL, SB_PAGEDOWN, 6}, // the last page stays full
        {WM_VSCROLL, SB_LINEUP, 5},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 2},
        {WM_VSCROLL, SB_ENDSCROLL, 2},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 5},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0},
        {WM_VSCROLL, SB_BOTTOM, 6},
    };
    for (const Step& s : steps) {
        list.SendMessage(s.message, s.wParam, 0);
        EXPECT_EQ(list.GetTopIndex(), s.top) << s.message << " " << s.wParam;
        EXPECT_EQ(GetScrollPos(list.GetSafeHwnd(), SB_VERT), s.top);
    }
    // Sideways by pixels; the header's titles move with the cells.
    list.SendMessage(WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(list.GetScrollX(), ListCtrl::kLineScrollX);
    list.SendMessage(WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(list.GetScrollX(), 50);
    RECT title{};
    list.GetHeaderCtrl()->GetItemRect(0, &title);
    EXPECT_EQ(title.left, -50);
    EXPECT_EQ(GetScrollPos(list.GetSafeHwnd(), SB_HORZ), 50);
}

} // namespace list_ctrl_tests
