#include "platform/ui/TreeCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tree_ctrl_tests {

using namespace win::ui;

namespace {

// A tree that records every row it is told was deleted, as its owner class would free the row's data.
class RecordingTree : public TreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnReflectedNotify(WPARAM, LPARAM lParam)
    {
        const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        if (nm->hdr.code == TVN_DELETEITEM) {
            deleted.push_back(static_cast<int>(nm->itemOld.lParam));
            // The row is still in place while its owner hears of it.
            parentsAtDelete.push_back(GetParentItem(nm->itemOld.hItem) != nullptr);
        }
        return 0;
    }
    std::vector<int> deleted;
    std::vector<bool> parentsAtDelete;
};

BEGIN_MESSAGE_MAP(RecordingTree, TreeCtrl)
ON_MESSAGE(OCM_NOTIFY, &RecordingTree::OnReflectedNotify)
END_MESSAGE_MAP()

HTREEITEM Insert(TreeCtrl& tree, HTREEITEM parent, HTREEITEM after, int data, int integral = 1,
                 const std::u16string& text = {})
{
    TVINSERTSTRUCTW ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_PARAM | TVIF_INTEGRAL | (text.empty() ? 0 : TVIF_TEXT);
    ins.item.lParam = data;
    ins.item.iIntegral = integral;
    ins.item.text = text;
    return tree.InsertItem(ins);
}

std::vector<int> ChildData(const TreeCtrl& tree, HTREEITEM parent)
{
    std::vector<int> out;
    for (HTREEITEM h = tree.GetChildItem(parent); h; h = tree.GetNextSiblingItem(h))
        out.push_back(static_cast<int>(tree.GetItemData(h)));
    return out;
}

int CompareData(LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

TEST(TreeCtrl, InsertPlacesRowsFirstLastAfterASiblingAndByText)
{
    RecordingTree tree;
    HTREEITEM g = Insert(tree, TVI_ROOT, TVI_LAST, 100);
    Insert(tree, g, TVI_FIRST, 1);
    HTREEITEM two = Insert(tree, g, TVI_LAST, 2);
    Insert(tree, g, TVI_FIRST, 0);
    Insert(tree, g, two, 3);
    EXPECT_EQ(ChildData(tree, g), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(tree.GetChildCount(g), 4u);
    EXPECT_EQ(tree.GetCount(), 5u);
    EXPECT_EQ(tree.GetParentItem(two), g);
    EXPECT_EQ(tree.GetParentItem(g), nullptr);

    HTREEITEM s = Insert(tree, TVI_ROOT, TVI_LAST, 200);
    Insert(tree, s, TVI_SORT, 2, 1, u"beta");
    Insert(tree, s, TVI_SORT, 1, 1, u"Alpha");
    Insert(tree, s, TVI_SORT, 3, 1, u"gamma");
    EXPECT_EQ(ChildData(tree, s), (std::vector<int>{1, 2, 3}));

    // A sibling that is not a child of the parent, or a stale handle, inserts nothing.
    EXPECT_EQ(Insert(tree, s, two, 9), nullptr);
    EXPECT_EQ(tree.GetCount(), 9u);
}

TEST(TreeCtrl, DeletionNotifiesEveryRowChildrenFirstAlsoForTheRoot)
{
    RecordingTree tree;
    HTREEITEM g = Insert(tree, TVI_ROOT, TVI_LAST, 10);
    Insert(tree, g, TVI_LAST, 11);
    Insert(tree, g, TVI_LAST, 12);
    HTREEITEM h = Insert(tree, TVI_ROOT, TVI_LAST, 20);
    Insert(tree, h, TVI_LAST, 21);

    EXPECT_TRUE(tree.DeleteItem(g));
    EXPECT_EQ(tree.deleted, (std::vector<int>{11, 12, 10}));
    EXPECT_EQ(tree.parentsAtDelete, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(tree.DeleteItem(g)); // gone

    tree.deleted.clear();
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.deleted, (std::vector<int>{21, 20}));
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRootItem(), nullptr);

    // Destroying the window deletes the rows with their notifications.
    HTREEITEM k = Insert(tree, TVI_ROOT, TVI_LAST, 30);
    Insert(tree, k, TVI_LAST, 31);
    tree.deleted.clear();
    tree.DestroyWindow();
    EXPECT_EQ(tree.deleted, (std::vector<int>{31, 30}));
}

TEST(TreeCtrl, ExpandNeedsChildrenAndDecidesWhatIsVisible)
{
    RecordingTree tree;
    tree.resize(120, 300);
    tree.SetItemHeight(3);
    HTREEITEM g = Insert(tree, TVI_ROOT, TVI_LAST, 1, 6);
    EXPECT_FALSE(tree.Expand(g, TVE_EXPAND)); // no children yet
    EXPECT_EQ(tree.GetItemState(g, TVIS_EXPANDED), 0u);
    HTREEITEM c = Insert(tree, g, TVI_LAST, 2, 5);
    HTREEITEM h = Insert(tree, TVI_ROOT, TVI_LAST, 3, 6);
    EXPECT_EQ(tree.GetContentHeight(), 36);
    RECT r{};
    EXPECT_FALSE(tree.GetItemRect(c, &r));

    EXPECT_TRUE(tree.Expand(g, TVE_EXPAND));
    EXPECT_EQ(tree.GetContentHeight(), 51);
    ASSERT_TRUE(tree.GetItemRect(c, &r));
    EXPECT_EQ(r.top, 18);
    EXPECT_EQ(r.bottom, 33);
    ASSERT_TRUE(tree.GetItemRect(h, &r));
    EXPECT_EQ(r.top, 33);
    EXPECT_EQ(tree.GetNextVisibleItem(g), c);
    EXPECT_EQ(tree.GetNextVisibleItem(c), h);
    EXPECT_EQ(tree.GetPrevVisibleItem(h), c);
    EXPECT_EQ(tree.SendMessage(TVM_GETITEMHEIGHT), 3);

    // The last child going takes the expanded state with it.
    tree.DeleteItem(c);
    EXPECT_EQ(tree.GetItemState(g, TVIS_EXPANDED), 0u);
    EXPECT_EQ(tree.GetContentHeight(), 36);
}

TEST(TreeCtrl, SortIsStableAndStaysInBoundsWithAnInconsistentCallback)
{
    RecordingTree tree;
    for (int v : {5, 3, 9, 1, 3, 7, 2, 8, 3})
        Insert(tree, TVI_ROOT, TVI_LAST, v);
    TVSORTCB sort{TVI_ROOT, &CompareData, 0};
    ASSERT_TRUE(tree.SortChildrenCB(sort));
    EXPECT_EQ(ChildData(tree, TVI_ROOT), (std::vector<int>{1, 2, 3, 3, 3, 5, 7, 8, 9}));

    // Equal rows keep their insertion order.
    RecordingTree stable;
    HTREEITEM g = Insert(stable, TVI_ROOT, TVI_LAST, 0);
    for (int v : {21, 10, 22, 11, 23})
        Insert(stable, g, TVI_LAST, v);
    TVSORTCB byTens{g, [](LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a / 10 - b / 10); }, 0};
    ASSERT_TRUE(stable.SortChildrenCB(byTens));
    EXPECT_EQ(ChildData(stable, g), (std::vector<int>{10, 11, 21, 22, 23}));

    // A callback that is no order at all (answers by a counter) still yields every row once.
    RecordingTree chaos;
    for (int v = 0; v < 100; ++v)
        Insert(chaos, TVI_ROOT, TVI_LAST, v);
    static int calls;
    calls = 0;
    TVSORTCB noOrder{TVI_ROOT, [](LPARAM, LPARAM, LPARAM) { return (++calls % 3) - 1; }, 0};
    ASSERT_TRUE(chaos.SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&noOrder)));
    std::vector<int> rows = ChildData(chaos, TVI_ROOT);
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 100u);
    for (int v = 0; v < 100; ++v)
        EXPECT_EQ(rows[v], v);
    // The chain stays linked both ways.
    int count = 0;
    for (HTREEITEM h = chaos.GetChildItem(TVI_ROOT); h; h = chaos.GetNextSiblingItem(h)) {
        if (HTREEITEM n = chaos.GetNextSiblingItem(h)) {
            EXPECT_EQ(chaos.GetPrevSiblingItem(n), h);
        }
        ++count;
    }
    EXPECT_EQ(count, 100);
}

namespace {

// The visible rows in tree order with their rectangles' tops and bottoms, walked row by row: what the
// layout index must answer after any change.
std::vector<std::tuple<HTREEITEM, int, int>> WalkedRows(const TreeCtrl& tree)
{
    std::vector<std::tuple<HTREEITEM, int, int>> rows;
    int y = 0;
    for (HTREEITEM h = tree.GetFirstVisibleItem(); h; h = tree.GetNextVisibleItem(h)) {
        const int height = tree.GetItemIntegral(h) * tree.GetItemHeight();
        rows.emplace_back(h, y, y + height);
        y += height;
    }
    return rows;
}

// Every visible row's rectangle, the content height, the row at each position and the first child
// reaching each position agree with the row-by-row walk.
void ExpectLayoutAsWalked(const TreeCtrl& tree, const char* step)
{
    SCOPED_TRACE(step);
    const auto rows = WalkedRows(tree);
    for (const auto& [item, top, bottom] : rows) {
        RECT r{};
        ASSERT_TRUE(tree.GetItemRect(item, &r));
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(r.bottom, bottom);
    }
    EXPECT_EQ(tree.GetContentHeight(), rows.empty() ? 0 : std::get<2>(rows.back()));
    // The row at each position, its top and bottom among them, and none beyond the rows.
    const int contentEnd = tree.GetContentHeight();
    for (int y = -2; y <= contentEnd + 2; ++y) {
        HTREEITEM expected = nullptr;
        for (const auto& [item, top, bottom] : rows)
            if (y >= top && y < bottom)
                expected = item;
        EXPECT_EQ(tree.GetRowAt(y), expected) << "row at y " << y;
    }
    // For each parent that shows its children: the first child whose rows (its own and its visible
    // children's) end at or below y, found by walking the children.
    std::vector<HTREEITEM> parents{TVI_ROOT};
    for (const auto& row : rows)
        if (tree.GetChildItem(std::get<0>(row)) && (tree.GetItemState(std::get<0>(row), TVIS_EXPANDED) != 0))
            parents.push_back(std::get<0>(row));
    const int end = tree.GetContentHeight();
    for (HTREEITEM parent : parents)
        for (int y = -1; y <= end + 1; y += 3) {
            HTREEITEM expected = nullptr;
            for (HTREEITEM c = tree.GetChildItem(parent); c && !expected; c = tree.GetNextSiblingItem(c)) {
                // The child's block ends where its next visible row outside it starts.
                int blockEnd = 0;
                bool inside = false;
                for (const auto& [item, top, bottom] : rows) {
                    HTREEITEM up = item;
                    while (up && up != c)
                        up = tree.GetParentItem(up);
                    if (up == c) {
                        inside = true;
                        blockEnd = bottom;
                    } else if (inside) {
                        break;
                    }
                }
                if (blockEnd >= y)
                    expected = c;
            }
            EXPECT_EQ(tree.GetFirstChildReaching(parent, y), expected) << "y " << y;
        }
}

} // namespace

// The row positions follow every change the tree takes: rows inserted anywhere, taller rows,
// expanding and collapsing, a sort, deletions and a new item height.
TEST(TreeCtrl, RowPositionsFollowEveryChange)
{
    TreeCtrl tree;
    tree.SetItemHeight(10);
    std::vector<HTREEITEM> groups;
    for (int g = 0; g < 3; ++g) {
        groups.push_back(Insert(tree, TVI_ROOT, TVI_LAST, 100 + g, g == 1 ? 2 : 1));
        for (int c = 0; c < 4; ++c)
            Insert(tree, groups.back(), TVI_LAST, 10 * g + c, 1 + (c % 2));
    }
    ExpectLayoutAsWalked(tree, "collapsed");
    for (HTREEITEM g : groups)
        tree.Expand(g, TVE_EXPAND);
    ExpectLayoutAsWalked(tree, "expanded");
    HTREEITEM grandChild = Insert(tree, tree.GetChildItem(groups[1]), TVI_FIRST, 999, 3);
    tree.Expand(tree.GetChildItem(groups[1]), TVE_EXPAND);
    ExpectLayoutAsWalked(tree, "a third level");
    Insert(tree, groups[0], TVI_FIRST, 50);
    tree.SetItemIntegral(tree.GetChildItem(groups[2]), 4);
    ExpectLayoutAsWalked(tree, "inserted first and made taller");
    tree.Expand(groups[0], TVE_COLLAPSE);
    ExpectLayoutAsWalked(tree, "first group collapsed");
    TVSORTCB sort;
    sort.hParent = groups[2];
    sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); };
    tree.SortChildrenCB(sort);
    ExpectLayoutAsWalked(tree, "sorted backwards");
    tree.DeleteItem(grandChild);
    tree.DeleteItem(tree.GetChildItem(groups[2]));
    ExpectLayoutAsWalked(tree, "rows deleted");
    tree.SetItemHeight(7);
    ExpectLayoutAsWalked(tree, "another item height");
    tree.DeleteAllItems();
    ExpectLayoutAsWalked(tree, "empty");
    EXPECT_EQ(tree.GetFirstChildReaching(TVI_ROOT, 0), nullptr);
}

} // namespace tree_ctrl_tests
