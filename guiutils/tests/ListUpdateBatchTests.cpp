#include "guiutils/ListUpdateBatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace list_update_batch_tests {

using namespace win::ui;

namespace {

struct Item : CAObject {
    explicit Item(int n, int* freed) : id(n), freedCount(freed) {}
    ~Item() override { ++*freedCount; }
    int id;
    int* freedCount;
};

// The owning list: each row holds one reference of its item and gives it back when the row goes; it
// also counts the inserts and deletes a refresh caused.
class ItemList : public ListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    ~ItemList() override { DestroyWindow(); }
    LRESULT OnReflectedNotify(WPARAM, LPARAM lParam)
    {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            ++deletes;
            reinterpret_cast<CAObject*>(nm->lParam)->ReleaseObj();
        } else if (nm->hdr.code == LVN_INSERTITEM) {
            ++inserts;
            redrawOffAtInsert.push_back(!IsRedrawOn());
        }
        return 0;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> out;
        for (int i = 0; i < GetItemCount(); ++i)
            out.push_back(reinterpret_cast<Item*>(GetItemData(i))->id);
        return out;
    }
    int inserts = 0;
    int deletes = 0;
    std::vector<bool> redrawOffAtInsert;
};

BEGIN_MESSAGE_MAP(ItemList, ListCtrl)
ON_MESSAGE(OCM_NOTIFY, &ItemList::OnReflectedNotify)
END_MESSAGE_MAP()

class ListUpdateBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            items.push_back(CObjPtr<Item>(new Item(i, &freed)));
        }
    }
    Item* I(int i) { return items[static_cast<size_t>(i)].Get(); }
    void Fill(std::initializer_list<int> ids)
    {
        CListUpdateBatch batch(&list, false);
        for (int id : ids)
            batch.AddOrMark(I(id), -1);
    }

    int freed = 0;
    std::vector<CObjPtr<Item>> items;
    ItemList list; // after the items: it goes first and gives their references back
};

} // namespace

TEST_F(ListUpdateBatchTest, PlainModeInsertsAtThePositionOnceWithOneReference)
{
    {
        CListUpdateBatch batch(&list, false);
        batch.AddOrMark(I(0), -1);
        batch.AddOrMark(I(1), 0);  // in range: first
        batch.AddOrMark(I(2), 7);  // beyond the count: at the end
        batch.AddOrMark(I(3), 2);
        batch.AddOrMark(I(0), 0);  // present: nothing
        EXPECT_FALSE(list.IsRedrawOn());
    }
    EXPECT_TRUE(list.IsRedrawOn());
    EXPECT_EQ(list.Ids(), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(I(0)->RefCountObj(), 2); // the test's and the row's
    EXPECT_EQ(list.redrawOffAtInsert, (std::vector<bool>(4, true)));
    {
        CListUpdateBatch batch(&list, false);
        batch.Remove(I(3));
        batch.Remove(I(5)); // not in the list
    }
    EXPECT_EQ(list.Ids(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(I(3)->RefCountObj(), 1);
}

TEST_F(ListUpdateBatchTest, MarkModeKeepsNamedRowsInPlaceAndDeletesTheRest)
{
    Fill({0, 1, 2, 3, 4});
    list.inserts = list.deletes = 0;
    {
        CListUpdateBatch batch(&list, true);
        batch.AddOrMark(I(3), -1);
        batch.AddOrMark(I(5), 0); // new: at the end in mark mode, whatever the position
        batch.AddOrMark(I(5), 0); // inserted during the batch, above the starting count: stays
        batch.AddOrMark(I(1), 3);
    }
    EXPECT_EQ(list.Ids(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(list.inserts, 1); // the unchanged rows were neither deleted nor inserted again
    EXPECT_EQ(list.deletes, 3);
    EXPECT_EQ(I(0)->RefCountObj(), 1);
    EXPECT_EQ(I(5)->RefCountObj(), 2);

    // An empty refresh of a non-empty list empties it; of an empty list it deletes nothing.
    { CListUpdateBatch batch(&list, true); }
    EXPECT_EQ(list.GetItemCount(), 0);
    list.deletes = 0;
    {
        CListUpdateBatch batch(&list, true);
        batch.AddOrMark(I(2), -1);
    }
    EXPECT_EQ(list.Ids(), (std::vector<int>{2}));
    EXPECT_EQ(list.deletes, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(I(i)->RefCountObj(), i == 2 ? 2 : 1) << i;
}

TEST_F(ListUpdateBatchTest, RemoveDuringAMarkRefreshKeepsTheOtherRowsFlags)
{
    Fill({0, 1, 2, 3, 4});
    {
        CListUpdateBatch batch(&list, true);
        batch.AddOrMark(I(3), -1);
        batch.Remove(I(1)); // the rows below move up; row 3 must stay marked, row 4 must still go
        batch.AddOrMark(I(0), -1);
    }
    EXPECT_EQ(list.Ids(), (std::vector<int>{0, 3}));
}

TEST_F(ListUpdateBatchTest, ANullListOrItemDoesNothing)
{
    {
        CListUpdateBatch batch(nullptr, true);
        batch.AddOrMark(I(0), 0);
        batch.Remove(I(0));
    }
    {
        CListUpdateBatch batch(&list, false);
        batch.AddOrMark(nullptr, 0);
    }
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(I(0)->RefCountObj(), 1);
}

} // namespace list_update_batch_tests
