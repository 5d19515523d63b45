// The history list base, its row refill helper and the list of views, on real windows under the
// offscreen platform: rows over counted test entries, clicks and keys through QTest, pictures
// grabbed from the windows.
#include "history/HistoryBaseDlg.h"
#include "history/HistoryBaseListCtrl.h"
#include "history/ListCtrlSelector.h"
#include "history/ListRowSync.h"

#include "model/HistoryMgr.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/QtLoop.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace win::ui;

namespace {

// A counted entry with a name and a number to sort by.
struct TestEntry {
    std::u16string name;
    int number = 0;
    int refs = 0;
    void AddRef() { ++refs; }
    void Release() { --refs; }
};

// A list of test entries: column 0 sorts by name (default up), column 1 by number (default down),
// column 2 cannot be sorted. Fill refills from `shown` in place; rows give their reference back.
class ProbeHistoryList : public CHistoryBaseListCtrl {
public:
    std::vector<TestEntry*> shown;
    int fills = 0, detaches = 0;
    std::u16string tip;

    ProbeHistoryList()
    {
        m_pfnCompare = [](LPARAM a, LPARAM b, LPARAM list) {
            const auto* self = reinterpret_cast<ProbeHistoryList*>(list);
            const auto* x = reinterpret_cast<TestEntry*>(a);
            const auto* y = reinterpret_cast<TestEntry*>(b);
            const int order = self->GetSortColumn() == 0 ? x->name.compare(y->name)
                                                         : (x->number < y->number ? -1 : x->number > y->number);
            return order * self->GetSortDirection();
        };
    }
    ~ProbeHistoryList() override
    {
        if (!IsDestroyed())
            DeleteAllItems();
    }
    void SetDefaultSortDirection(int column) override { m_nSortDirection = column == 0 ? 1 : column == 1 ? -1 : 0; }
    void InsertColumns() override
    {
        InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        InsertColumn(1, u"Number", LVCFMT_LEFT, 60);
        InsertColumn(2, u"Note", LVCFMT_LEFT, 60);
    }
    void Fill() override
    {
        ++fills;
        SendMessage(WM_SETREDRAW, FALSE);
        CListRowSync sync(*this, false);
        for (TestEntry* e : shown)
            sync.Put(e);
    }
    void Detach() override
    {
        ++detaches;
        DeleteAllItems();
    }
    void ReleaseItem(LPARAM data) override { reinterpret_cast<TestEntry*>(data)->Release(); }
    std::u16string GetToolTipText(int row, int column) override { return tip.empty() ? CHistoryBaseListCtrl::GetToolTipText(row, column) : tip; }

    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < GetItemCount(); ++i)
            out.push_back(reinterpret_cast<TestEntry*>(GetItemData(i))->name);
        return out;
    }
    std::vector<int> Selected() const
    {
        std::vector<int> out;
        for (int i = 0; i < GetItemCount(); ++i)
            if (GetItemState(i, LVIS_SELECTED))
                out.push_back(i);
        return out;
    }
    int Arrow(int column) const
    {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        GetHeaderCtrl()->GetItem(column, item);
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
};

// The window above the lists: what they post and send to it.
class ParentWnd : public Window {
public:
    std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> heard;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_HISTORY_LIST_EVENT || message == WM_HISTORY_LIST_KEY || message == WM_SELECTOR_CLICKED ||
            (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_ITEMCHANGED))
            heard.push_back({message, {message == WM_NOTIFY ? reinterpret_cast<NMLISTVIEW*>(l)->iItem : w,
                                       message == WM_NOTIFY ? 0 : l}});
        return Window::WindowProc(message, w, l);
    }
    std::vector<std::pair<WPARAM, LPARAM>> Of(UINT message) const
    {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& h : heard)
            if (h.first == message)
                out.push_back(h.second);
        return out;
    }
};

class HistoryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        for (const char16_t* name : {u"carol", u"alice", u"dave", u"bob", u"erin"})
            entries.push_back(std::make_unique<TestEntry>(TestEntry{name, static_cast<int>(entries.size()) * 10 % 7}));
        parent.resize(400, 300);
        list = std::make_unique<ProbeHistoryList>();
        ASSERT_TRUE(list->Create(&parent, RECT{0, 0, 300, 250}, 9044));
        parent.show();
    }
    void TearDown() override
    {
        list.reset();
        for (const auto& e : entries)
            EXPECT_EQ(e->refs, 0) << "a row kept its reference";
        SetProcessGuiLoop(nullptr);
    }
    TestEntry* E(int i) { return entries[static_cast<size_t>(i)].get(); }
    void Show(std::initializer_list<int> which)
    {
        list->shown.clear();
        for (int i : which)
            list->shown.push_back(E(i));
    }
    void Deliver() { QCoreApplication::processEvents(); }
    QPoint RowPoint(int row)
    {
        RECT r{};
        list->GetItemRect(row, &r, LVIR_BOUNDS);
        return QPoint(20, (r.top + r.bottom) / 2);
    }

    QtLoop m_loop;
    std::vector<std::unique_ptr<TestEntry>> entries;
    ParentWnd parent;
    std::unique_ptr<ProbeHistoryList> list;
};

} // namespace

TEST_F(HistoryListTest, RowSyncKeepsRowsThatStayAndHoldsOneReferenceARow)
{
    list->SetCurrentView(0);
    Show({0, 1, 2});
    list->RebuildForView();
    ASSERT_EQ(list->Names(), (std::vector<std::u16string>{u"carol", u"alice", u"dave"}));
    list->SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);

    struct Case {
        const char* what;
        bool deferred;
        std::vector<int> put;
        std::vector<std::u16string> rows;
        std::vector<int> selected;
    } cases[] = {
        // Deferred: the staying rows keep their order and selection, new ones come after, gone ones go.
        {"deferred", true, {3, 2, 0}, {u"carol", u"dave", u"bob"}, {1}},
        // In place: the rows follow the order of the puts; a row passed over goes (dave comes anew).
        {"in place", false, {3, 1, 2}, {u"bob", u"alice", u"dave"}, {}},
        {"in place, all gone", false, {}, {}, {}},
        {"deferred, from nothing", true, {4, 0}, {u"erin", u"carol"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->SendMessage(WM_SETREDRAW, FALSE);
        {
            CListRowSync sync(*list, c.deferred);
            for (int i : c.put)
                sync.Put(E(i));
            sync.End();
            sync.End(); // a second end changes nothing
        }
        EXPECT_EQ(list->Names(), c.rows);
        EXPECT_EQ(list->Selected(), c.selected);
        EXPECT_TRUE(list->IsRedrawOn());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(E(i)->refs, list->CountItemsWithData(reinterpret_cast<LPARAM>(E(i)))) << i;
    }
}

TEST_F(HistoryListTest, SortingByAColumnFlipsOnTheSameColumnAndStartsAnotherAtItsDefault)
{
    list->SetCurrentView(0);
    Show({0, 1, 2, 3, 4});
    list->RebuildForView();
    const auto names = [&] { return list->Names(); };
    struct Step {
        const char* what;
        int column;
        std::vector<std::u16string> rows;
        int sortColumn, direction, arrow0, arrow1;
    } steps[] = {
        {"name, its default up", 0, {u"alice", u"bob", u"carol", u"dave", u"erin"}, 0, 1, HDF_SORTDOWN, 0},
        {"name again: reversed", 0, {u"erin", u"dave", u"carol", u"bob", u"alice"}, 0, -1, HDF_SORTUP, 0},
        // numbers: carol 0, alice 3, dave 6, bob 2, erin 5; the default is descending.
        {"number, its default down", 1, {u"dave", u"erin", u"alice", u"bob", u"carol"}, 1, -1, 0, HDF_SORTUP},
        {"a column that does not sort", 2, {u"dave", u"erin", u"alice", u"bob", u"carol"}, 1, -1, 0, HDF_SORTUP},
        {"no such column", 7, {u"dave", u"erin", u"alice", u"bob", u"carol"}, 1, -1, 0, HDF_SORTUP},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        list->SortByColumn(s.column, false);
        EXPECT_EQ(names(), s.rows);
        EXPECT_EQ(list->GetSortColumn(), s.sortColumn);
        EXPECT_EQ(list->GetSortDirection(), s.direction);
        EXPECT_EQ(list->Arrow(0), s.arrow0);
        EXPECT_EQ(list->Arrow(1), s.arrow1);
    }
    // Restoring an order after a refill sorts in the direction given.
    list->SetSort(1, 1);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"carol", u"bob", u"alice", u"erin", u"dave"}));
    EXPECT_EQ(list->GetSortDirection(), 1);
    EXPECT_EQ(list->GetSortColumn(), 1);
}

TEST_F(HistoryListTest, RowsArePaintedWithTheirBackgroundsAndTheSelectionFramed)
{
    list->SetCurrentView(0);
    Show({0, 1, 2});
    list->RebuildForView();
    list->SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    const QImage shot = list->grab().toImage();
    const auto at = [&](int row, int x, int dy) {
        RECT r{};
        list->GetItemRect(row, &r, LVIR_BOUNDS);
        return QColor(shot.pixel(x, r.top + dy)).rgb() & 0xFFFFFF;
    };
    const auto rgb = [](COLORREF c) { return static_cast<QRgb>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
    EXPECT_EQ(at(0, 150, 10), rgb(CHistoryBaseListCtrl::kEvenRow));
    EXPECT_EQ(at(1, 150, 10), rgb(CHistoryBaseListCtrl::kOddRow));
    EXPECT_EQ(at(2, 150, 10), rgb(CHistoryBaseListCtrl::kSelectedRow));
    EXPECT_EQ(at(2, 150, 0), rgb(CHistoryBaseListCtrl::kSelectedFrame)) << "the selected row's frame";
    EXPECT_EQ(at(2, 295, 10), rgb(CHistoryBaseListCtrl::kSelectedRow)) << "rows reach the right edge";
    EXPECT_EQ(QColor(shot.pixel(150, 240)).rgb() & 0xFFFFFF, rgb(CHistoryBaseListCtrl::kBackground)) << "below the rows";
    EXPECT_EQ(list->GetItemHeight(), 32);
}

TEST_F(HistoryListTest, ClicksAndKeysAreReportedToTheWindow)
{
    list->SetCurrentView(0);
    Show({0, 1, 2, 3});
    list->RebuildForView();
    list->SelectAll(true);
    Deliver();
    parent.heard.clear();
    // A right click on a selected row keeps the selection; on another row with Ctrl held too.
    QTest::mouseClick(list.get(), Qt::RightButton, {}, RowPoint(1));
    EXPECT_EQ(list->Selected(), (std::vector<int>{0, 1, 2, 3}));
    list->SetItemState(3, 0, LVIS_SELECTED);
    QTest::mouseClick(list.get(), Qt::RightButton, Qt::ControlModifier, RowPoint(3));
    EXPECT_EQ(list->Selected(), (std::vector<int>{0, 1, 2}));
    // Without Ctrl an unselected row becomes the selection alone.
    QTest::mouseClick(list.get(), Qt::RightButton, {}, RowPoint(3));
    EXPECT_EQ(list->Selected(), (std::vector<int>{3}));
    // A double click below the rows reports no row.
    QTest::mouseDClick(list.get(), Qt::LeftButton, {}, QPoint(20, 230));
    // Right click on empty space: nothing stays selected.
    QTest::mouseClick(list.get(), Qt::RightButton, {}, QPoint(20, 230));
    EXPECT_TRUE(list->Selected().empty());
    Deliver();
    const std::vector<std::pair<WPARAM, LPARAM>> events = parent.Of(WM_HISTORY_LIST_EVENT);
    const auto has = [&](int row, int kind) {
        return std::find(events.begin(), events.end(), std::pair<WPARAM, LPARAM>{WPARAM(intptr_t(row)), kind}) !=
               events.end();
    };
    EXPECT_TRUE(has(1, kHistRightDown));
    EXPECT_TRUE(has(3, kHistRightDown));
    EXPECT_TRUE(has(-1, kHistLeftDouble));
    EXPECT_TRUE(has(-1, kHistRightDown));

    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list.get(), Qt::Key_Return);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    Deliver();
    EXPECT_EQ(parent.Of(WM_HISTORY_LIST_KEY),
              (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(HistoryListTest, AStoreChangeRepaintsOrRefillsAndTellsTheWindow)
{
    list->SetCurrentView(0);
    Show({0, 1});
    list->RebuildForView();
    const int fills = list->fills;
    Deliver();
    parent.heard.clear();
    list->OnHistoryChanged(true);
    EXPECT_EQ(list->fills, fills);
    Show({0, 1, 4});
    list->OnHistoryChanged(false);
    EXPECT_EQ(list->fills, fills + 1);
    EXPECT_EQ(list->Names(), (std::vector<std::u16string>{u"carol", u"alice", u"erin"}));
    Deliver();
    EXPECT_EQ(parent.Of(WM_HISTORY_LIST_EVENT),
              (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(intptr_t(-1)), kHistRepaint},
                                                      {WPARAM(intptr_t(-1)), kHistRefilled}}));
    // Another view: detached, columns anew, filled, row 0 selected and focused.
    list->SetCurrentView(1);
    list->RebuildForView();
    EXPECT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->Selected(), (std::vector<int>{0}));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_FOCUSED), 0);
    EXPECT_GE(list->detaches, 2);
    list->SetCurrentView(-1);
    const int before = list->fills;
    list->RebuildForView();
    EXPECT_EQ(list->fills, before) << "no view, no rebuild";
}

TEST_F(HistoryListTest, TipTextsAreCutToTheirBufferAtACharacterBoundary)
{
    list->SetCurrentView(0);
    Show({0});
    list->RebuildForView();
    EXPECT_EQ(list->ToolText(ListCellToolId(0, 1)), u"Item : 0 , SubItem : 1 ");
    // 2999 letters and then a character outside the basic plane: the pair does not fit and is left out.
    list->tip = std::u16string(2999, u'x') + u"\U0001F600" + u"tail";
    const std::u16string cut = list->ToolText(ListCellToolId(0, 0));
    EXPECT_EQ(cut, std::u16string(2999, u'x'));
    list->tip = std::u16string(5000, u'y');
    EXPECT_EQ(list->ToolText(ListCellToolId(0, 0)).size(), CHistoryBaseListCtrl::kTipChars);
    EXPECT_EQ(list->ToolText(0), u"") << "no cell";
    // The tip asks with TTN_NEEDTEXTW and shows the list's buffer.
    NMTTDISPINFOW need;
    need.hdr.code = static_cast<UINT>(TTN_NEEDTEXTW);
    need.hdr.idFrom = ListCellToolId(0, 2);
    list->tip = u"two";
    EXPECT_EQ(list->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&need)), TRUE);
    EXPECT_EQ(std::u16string(need.lpszText), u"two");
    need.hdr.idFrom = 0;
    need.lpszText = nullptr;
    EXPECT_EQ(list->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&need)), FALSE);
    EXPECT_EQ(need.lpszText, nullptr);
}

TEST_F(HistoryListTest, TheViewListShowsCountsAndPassesOnlyAChangeOfView)
{
    CListCtrlSelector views;
    ASSERT_TRUE(views.Create(&parent, RECT{0, 0, 157, 200}, 9003));
    views.InsertColumn(0, u"", LVCFMT_LEFT, 155);
    views.AddItem(u"Received", true, 3);
    views.AddItem(u"Sent", true, 0);
    views.AddItem(u"Saved", false, 7);
    EXPECT_EQ(views.GetRowText(0), u"Received (3)");
    EXPECT_EQ(views.GetRowText(1), u"Sent");
    EXPECT_EQ(views.GetRowText(2), u"Saved");
    views.SetItemCount(1, 12);
    views.SetItemCount(9, 1); // no such row
    EXPECT_EQ(views.GetRowText(1), u"Sent (12)");
    EXPECT_EQ(views.GetItemHeight(), 28);

    parent.heard.clear();
    views.Select(0);
    views.Select(0); // the current view again: the parent hears nothing more
    views.Select(2);
    EXPECT_EQ(parent.Of(WM_NOTIFY), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(views.m_nCurrentRow, 2);
    EXPECT_EQ(views.GetNextItem(-1, LVNI_SELECTED), 2);
    QTest::mouseClick(&views, Qt::LeftButton, {}, QPoint(40, 28 + 14));
    EXPECT_EQ(parent.Of(WM_SELECTOR_CLICKED).size(), 1u);
    EXPECT_EQ(views.m_nCurrentRow, 1);
}

TEST_F(HistoryListTest, AViewWhoseTextIsCutShowsItWholeInATipUnderThePointer)
{
    struct Case {
        const char* what;
        int width;
        bool tip;
    } cases[] = {{"narrow: texts cut", 60, true}, {"wide: every text whole", 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CListCtrlSelector views;
        ASSERT_TRUE(views.Create(&parent, RECT{0, 0, c.width, 120}, 9003));
        views.InsertColumn(0, u"", LVCFMT_LEFT, c.width - 2);
        views.AddItem(u"Received recordings", true, 4);
        views.AddItem(u"Sent recordings", false, 0);
        views.show();
        views.grab(); // the rows are drawn, and measured
        EXPECT_EQ(views.m_bTextCut, c.tip);
        QTest::mouseMove(&views, QPoint(20, 28 + 14));
        QCoreApplication::processEvents();
        EXPECT_EQ(views.GetHoveredRow(), 1);
        EXPECT_EQ(views.GetToolTip().HasTool(1), c.tip);
        if (c.tip) {
            EXPECT_EQ(views.GetToolTip().GetToolText(1), u"Sent recordings");
        }
        QTest::mouseMove(&views, QPoint(20, 14));
        QCoreApplication::processEvents();
        EXPECT_EQ(views.GetHoveredRow(), 0);
        if (c.tip) {
            EXPECT_EQ(views.GetToolTip().GetToolText(1), u"Received recordings (4)");
        }
        QTest::mouseMove(&views, QPoint(20, 100)); // below the rows: no tip
        QCoreApplication::processEvents();
        EXPECT_EQ(views.GetHoveredRow(), -1);
        EXPECT_FALSE(views.GetToolTip().HasTool(1));
    }
}

// ---- over a real store ------------------------------------------------------------------------------

namespace {

class TestStore;

// An entry of the test store; counts the entries that went.
class TestStoreEntry final : public hist::DynObj<TestStore> {
public:
    explicit TestStoreEntry(std::u16string name) : m_name(std::move(name)) {}
    ~TestStoreEntry() override { ++s_gone; }
    const std::u16string& Key() const override { return m_name; }
    static inline int s_gone = 0;

private:
    std::u16string m_name;
};

// A store of its own kind, never saved (no one is signed in, so it has no file).
class TestStore final : public hist::CHistoryMgr<TestStore> {
public:
    using EntryType = TestStoreEntry;
    TestStore() : CHistoryMgr(77) {}
    void AddEntry(TestStoreEntry* e) { LinkEntry(e); }
    void RemoveEntry(TestStoreEntry* e) { UnlinkEntry(e); }
    bool CanAutoSave() override { return false; }
};

// A history list that shows every entry of the store, refilled in deferred mode when it changes.
class StoreList final : public CHistoryBaseListCtrl, public hist::CHistoryMgr<TestStore>::Events {
public:
    int fills = 0;
    ~StoreList() override
    {
        Detach();
        if (!IsDestroyed())
            DeleteAllItems();
    }
    void InsertColumns() override { InsertColumn(0, u"Name", LVCFMT_LEFT, 100); }
    void Fill() override
    {
        ++fills;
        Attach();
        SendMessage(WM_SETREDRAW, FALSE);
        CListRowSync sync(*this, true);
        TestStore::GetInstance()->ForEach([&](TestStoreEntry* e) { sync.Put(e); });
    }
    void Detach() override
    {
        DeleteAllItems();
        hist::CHistoryMgr<TestStore>::Events::Detach();
    }
    void ReleaseItem(LPARAM data) override { reinterpret_cast<TestStoreEntry*>(data)->Release(); }
    void OnHistoryChanged(int flag) override { CHistoryBaseListCtrl::OnHistoryChanged(flag == 1); }

    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < GetItemCount(); ++i)
            out.push_back(reinterpret_cast<TestStoreEntry*>(GetItemData(i))->Key());
        return out;
    }
};

class HistoryStoreListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        TestStoreEntry::s_gone = 0;
        store = TestStore::GetInstance();
        for (const char16_t* name : {u"carol", u"alice", u"dave"})
            Add(name);
        parent.resize(400, 300);
        list = std::make_unique<StoreList>();
        ASSERT_TRUE(list->Create(&parent, RECT{0, 0, 300, 250}, 9044));
        parent.show();
        list->SetCurrentView(0);
        list->RebuildForView();
    }
    void TearDown() override
    {
        list.reset();
        TestStore::ReleaseHistoryMgr();
        EXPECT_FALSE(TestStore::HasInstance());
        EXPECT_EQ(TestStoreEntry::s_gone, m_made) << "an entry outlived its store and its rows";
        SetProcessGuiLoop(nullptr);
    }
    TestStoreEntry* Add(const char16_t* name)
    {
        auto* e = new TestStoreEntry(name);
        ++m_made;
        store->AddEntry(e);
        return e;
    }

    QtLoop m_loop;
    TestStore* store = nullptr;
    int m_made = 0;
    ParentWnd parent;
    std::unique_ptr<StoreList> list;
};

} // namespace

TEST_F(HistoryStoreListTest, TheListFollowsItsStoreAndItsRowsKeepTheirEntries)
{
    ASSERT_EQ(list->Names(), (std::vector<std::u16string>{u"carol", u"alice", u"dave"}));
    EXPECT_EQ(store->GetRefs(), 2) << "the slot and the list hold the store";
    list->SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    QCoreApplication::processEvents();
    parent.heard.clear();

    // A new entry and a gone one: the list refills, keeping the selected row.
    store->RemoveEntry(store->Find(u"alice"));
    EXPECT_EQ(TestStoreEntry::s_gone, 0) << "its row still holds the entry";
    Add(u"bob");
    store->OnChanged(0);
    EXPECT_EQ(list->Names(), (std::vector<std::u16string>{u"carol", u"dave", u"bob"}));
    EXPECT_EQ(TestStoreEntry::s_gone, 1) << "the entry went with its row";
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list->GetSelectedCount(), 1u);

    // A change of presentation only: no refill.
    const int fills = list->fills;
    store->OnChanged(1);
    EXPECT_EQ(list->fills, fills);
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.Of(WM_HISTORY_LIST_EVENT),
              (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(intptr_t(-1)), kHistRefilled},
                                                      {WPARAM(intptr_t(-1)), kHistRepaint}}));

    // Emptying the store empties the list; the entries go once their rows do.
    store->RemoveAll();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(TestStoreEntry::s_gone, m_made);
}

TEST_F(HistoryStoreListTest, ALeavingListLetsGoOfTheStoreAndTheEntries)
{
    TestStoreEntry* carol = store->Find(u"carol");
    ASSERT_NE(carol, nullptr);
    hist::DynObjPtr<TestStoreEntry> kept(carol);
    store->RemoveEntry(carol);
    list.reset();
    EXPECT_EQ(store->GetRefs(), 1) << "only the slot holds the store";
    EXPECT_EQ(TestStoreEntry::s_gone, 0) << "one is still held here, two by the store";
    kept = hist::DynObjPtr<TestStoreEntry>();
    EXPECT_EQ(TestStoreEntry::s_gone, 1);
    // A store change with no list attached reaches no one.
    Add(u"erin");
    store->OnChanged(0);
}

// ---- the frame -------------------------------------------------------------------------------------

namespace {

// A history window of two views over the test list: what its buttons ran.
class TestFrame : public CHistoryBaseDlg<ProbeHistoryList> {
public:
    std::vector<std::string> ran;
    TestFrame(bool actionOnSeveral, bool showAction, UINT headerStrip = 0)
        : CHistoryBaseDlg(9000), m_showAction(showAction)
    {
        m_nKind = 13;
        m_nHeaderStrip = headerStrip;
        m_strTitle = u"Test history";
        m_strNoItems = u"Nothing here";
        m_bActionOnSeveral = actionOnSeveral;
    }
    void InitOwnControls() override
    {
        GetButton(IDC_NEW).show();
        GetButton(IDC_EDIT).show();
        if (m_showAction)
            GetButton(IDC_ACTION).show();
    }
    void FillViews() override
    {
        GetSelector().AddItem(u"All", true, 0);
        GetSelector().AddItem(u"Empty", false, 0);
    }
    std::u16string GetViewHeading(int view) override { return view == 0 ? u"Everything" : u"Nothing"; }
    std::u16string GetViewTitle(int view) override { return view == 0 ? u"All entries" : u"No entries"; }
    void OnBtnAction() override { ran.push_back("action"); }
    void OnItemRightClick() override { ran.push_back("menu"); }
    void OnBtnEdit() override { ran.push_back("edit"); }
    void OnBtnRemove() override { ran.push_back("remove"); }

private:
    bool m_showAction;
};

class HistoryFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        for (const char16_t* name : {u"carol", u"alice"})
            entries.push_back(std::make_unique<TestEntry>(TestEntry{name, 0}));
    }
    void TearDown() override
    {
        if (frame)
            frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& e : entries)
            EXPECT_EQ(e->refs, 0);
        SetProcessGuiLoop(nullptr);
    }
    // A frame whose first view shows both entries (or none).
    void Open(bool actionOnSeveral = true, bool showAction = true, bool withRows = true)
    {
        frame = new TestFrame(actionOnSeveral, showAction);
        if (withRows)
            for (const auto& e : entries)
                frame->GetList().shown.push_back(e.get());
        ASSERT_TRUE(frame->CreateModeless());
        frame->show();
        QCoreApplication::processEvents();
    }
    bool Enabled(UINT id) { return frame->GetButton(id).isEnabled(); }
    // Exactly these rows selected, and the window told.
    void SelectOnly(const std::vector<int>& rows)
    {
        ProbeHistoryList& list = frame->GetList();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, LVIS_SELECTED);
        for (int i : rows)
            list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        QCoreApplication::processEvents();
    }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost main;
    std::vector<std::unique_ptr<TestEntry>> entries;
    QPointer<TestFrame> frame;
};

} // namespace

TEST_F(HistoryFrameTest, OpensCentredWithTheFirstViewAndLaysTheButtonsOutFromTheRight)
{
    Open();
    EXPECT_EQ(frame->width(), 644);
    EXPECT_EQ(frame->height(), 468);
    EXPECT_EQ(frame->GetCurrentView(), 0);
    EXPECT_EQ(frame->GetListTitle().GetWindowText(), u"All entries:");
    EXPECT_EQ(frame->GetSelector().GetRowText(0), u"All (2)");
    EXPECT_TRUE(frame->GetList().isVisible());
    EXPECT_FALSE(frame->GetNoItemsLabel().isVisible());
    const RECT body = frame->GetBodyInWindow();
    const RECT remove = frame->GetButton(HistoryFrame::IDC_REMOVE).GetRect();
    const RECT action = frame->GetButton(HistoryFrame::IDC_ACTION).GetRect();
    const RECT edit = frame->GetButton(HistoryFrame::IDC_EDIT).GetRect();
    EXPECT_EQ(remove.right, body.left + 632 - 5);
    EXPECT_EQ(action.right, remove.left - 5);
    EXPECT_EQ(edit.right, action.left - 5);
    EXPECT_EQ(remove.top, body.top + 334);
    EXPECT_FALSE(frame->GetButton(HistoryFrame::IDC_SETTINGS).isVisible());
}

TEST_F(HistoryFrameTest, ButtonsAndTheSelectAllBoxFollowTheSelection)
{
    struct Case {
        const char* what;
        bool actionOnSeveral;
        std::vector<int> select;
        int box;
        bool action, edit, remove;
    } cases[] = {
        {"none", true, {}, 0, false, false, false},
        {"one of two", true, {1}, 4, true, true, true},
        {"both", true, {0, 1}, 2, true, false, true},
        {"both, action on one row only", false, {0, 1}, 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.actionOnSeveral);
        SelectOnly(c.select);
        EXPECT_EQ(frame->GetSelectAll().GetState(), c.box);
        EXPECT_EQ(Enabled(HistoryFrame::IDC_ACTION), c.action);
        EXPECT_EQ(Enabled(HistoryFrame::IDC_EDIT), c.edit);
        EXPECT_EQ(Enabled(HistoryFrame::IDC_REMOVE), c.remove);
        EXPECT_TRUE(Enabled(HistoryFrame::IDC_NEW));
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A click on the partly checked box clears the selection (row 0 of two is selected on opening).
    Open();
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->GetSelectAll().GetState(), 4);
    QTest::mouseClick(&frame->GetSelectAll(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->GetList().GetSelectedCount(), 0u);
    EXPECT_EQ(frame->GetSelectAll().GetState() & ~1, 0);
}

TEST_F(HistoryFrameTest, AnEmptyViewShowsItsTextAndOnlyNewIsEnabled)
{
    Open(true, true, false);
    EXPECT_FALSE(frame->GetList().isVisible());
    EXPECT_FALSE(frame->GetSelectAll().isVisible());
    EXPECT_TRUE(frame->GetNoItemsLabel().isVisible());
    EXPECT_EQ(frame->GetNoItemsLabel().GetWindowText(), u"Nothing here");
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_ACTION));
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_EDIT));
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_REMOVE));
    EXPECT_TRUE(Enabled(HistoryFrame::IDC_NEW));
}

TEST_F(HistoryFrameTest, EnterAndDeleteRunTheButtonsThatCanRun)
{
    struct Case {
        const char* what;
        bool showAction;
        std::vector<int> select;
        std::vector<std::string> ran;
    } cases[] = {
        {"action shown and enabled", true, {0}, {"action", "remove"}},
        {"action shown, disabled: Enter does nothing", true, {}, {}},
        {"action hidden: Edit with one row", false, {1}, {"edit", "remove"}},
        {"action hidden, edit disabled", false, {0, 1}, {"remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(true, c.showAction);
        ProbeHistoryList& list = frame->GetList();
        SelectOnly(c.select);
        QTest::keyClick(&list, Qt::Key_Return);
        QTest::keyClick(&list, Qt::Key_Delete);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->ran, c.ran);
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(HistoryFrameTest, ClosingTellsTheMainWindowItsKindAndTheObjectGoes)
{
    Open();
    QPointer<TestFrame> first = frame;
    QTest::mouseClick(&frame->GetButton(HistoryFrame::IDC_CLOSE), Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the object deletes itself";
    EXPECT_EQ(main.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{13, 0}}));
    Open();
    EXPECT_NE(frame.data(), nullptr);
    EXPECT_EQ(frame->GetCurrentView(), 0) << "a fresh window";
}

TEST_F(HistoryFrameTest, ALanguageChangeKeepsTheViewAndItsRows)
{
    Open();
    frame->GetSelector().Select(1);
    ASSERT_EQ(frame->GetCurrentView(), 1);
    const int fills = frame->GetList().fills;
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(frame->GetCurrentView(), 1);
    EXPECT_EQ(frame->GetSelector().GetItemCount(), 2);
    EXPECT_EQ(frame->GetSelector().GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(frame->GetList().fills, fills) << "no view switch";
    EXPECT_EQ(frame->GetListTitle().GetWindowText(), u"No entries:");
    EXPECT_EQ(frame->GetButton(HistoryFrame::IDC_CLOSE).GetWindowText(), u"Close");
}

TEST_F(HistoryFrameTest, TheBodyShowsTheLeftPanelTheListFrameAndTheSelectedRow)
{
    Open();
    const RECT body = frame->GetBodyInWindow();
    const QImage shot = frame->grab().toImage();
    const auto at = [&](int x, int y) { return QColor(shot.pixel(body.left + x, body.top + y)).rgb() & 0xFFFFFF; };
    EXPECT_EQ(at(100, 300), 0xD7D7D7u) << "the left panel below the views";
    EXPECT_EQ(at(170, 200), 0xA9C2D3u) << "the list's frame (0xD3C2A9 as COLORREF)";
    EXPECT_EQ(at(300, 395), 0xF0F0F0u) << "the body";
    // Row 0 is selected on opening: its fill inside the list.
    EXPECT_EQ(at(171 + 200, 77 + 20 + 16), 0xEDF2F6u);
    // An empty view: no list, the label in its place.
    frame->GetList().shown.clear();
    frame->GetSelector().Select(1);
    frame->repaint();
    const QImage empty = frame->grab().toImage();
    EXPECT_FALSE(frame->GetList().isVisible());
    EXPECT_EQ(QColor(empty.pixel(body.left + 171 + 200, body.top + 77 + 150)).rgb() & 0xFFFFFF, 0xF0F0F0u)
        << "the body shows where the list was";
}

TEST_F(HistoryFrameTest, ADoubleClickOnARowRunsTheActionAndBelowTheRowsOnlyTheButtons)
{
    Open();
    ProbeHistoryList& list = frame->GetList();
    RECT row{};
    list.GetItemRect(1, &row, LVIR_BOUNDS);
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(20, (row.top + row.bottom) / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->ran, (std::vector<std::string>{"action"}));
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(20, 230));
    QTest::mouseClick(&list, Qt::RightButton, {}, QPoint(20, 230));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->ran, (std::vector<std::string>{"action"})) << "no row: nothing runs";
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_REMOVE)) << "the buttons follow the emptied selection";
    QTest::mouseClick(&list, Qt::RightButton, {}, QPoint(20, (row.top + row.bottom) / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->ran, (std::vector<std::string>{"action", "menu"}));
    EXPECT_TRUE(Enabled(HistoryFrame::IDC_EDIT));
}

// The frame under a language whose catalogue, made by msgfmt, translates its texts.
class HistoryFrameLanguageTest : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        SetProcessGuiLoop(&m_loop);
        m_savedBase = Locale().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"Close\"\nmsgstr \"Close\"\n");
        MakeMo("de_DE", "velmo",
               "msgid \"Close\"\nmsgstr \"Schliessen\"\n\nmsgid \"Select all\"\nmsgstr \"Alle\"\n\n"
               "msgid \"Remove\"\nmsgstr \"Entfernen\"\n\nmsgid \"Nothing here\"\nmsgstr \"Nichts da\"\n\n"
               "msgid \"Test history\"\nmsgstr \"Testverlauf\"\n");
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(Base());
        Locale().AddCatalog(u"velmo");
        ASSERT_TRUE(Locale().SetLanguage(2));
    }
    void TearDown() override
    {
        if (frame)
            frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ChangeUiLanguage(2);
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
        SetProcessGuiLoop(nullptr);
        CatalogFixture::TearDown();
    }
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost main;
    std::u16string m_savedBase;
    QPointer<TestFrame> frame;
};

TEST_F(HistoryFrameLanguageTest, TextsAreTranslatedAgainAndTheViewStays)
{
    frame = new TestFrame(true, true);
    ASSERT_TRUE(frame->CreateModeless());
    frame->GetSelector().Select(1);
    ASSERT_EQ(frame->GetCurrentView(), 1);
    ASSERT_TRUE(ChangeUiLanguage(86));
    EXPECT_EQ(frame->GetCurrentView(), 1);
    EXPECT_EQ(frame->GetButton(HistoryFrame::IDC_CLOSE).GetWindowText(), u"Schliessen");
    EXPECT_EQ(frame->GetButton(HistoryFrame::IDC_REMOVE).GetWindowText(), u"Entfernen");
    EXPECT_EQ(frame->GetSelectAll().GetWindowText(), u"Alle");
    EXPECT_EQ(frame->GetNoItemsLabel().GetWindowText(), u"Nichts da");
    EXPECT_EQ(frame->GetWindowText(), u"Testverlauf");
    ASSERT_TRUE(ChangeUiLanguage(2));
    EXPECT_EQ(frame->GetButton(HistoryFrame::IDC_CLOSE).GetWindowText(), u"Close");
    EXPECT_EQ(frame->GetCurrentView(), 1);
}

TEST_F(HistoryFrameTest, TheHeaderShowsTheCurrentViewsFrameOfItsStrip)
{
    frame = new TestFrame(true, true, 9801);
    for (const auto& e : entries)
        frame->GetList().shown.push_back(e.get());
    ASSERT_TRUE(frame->CreateModeless());
    frame->show();
    QCoreApplication::processEvents();
    const RECT body = frame->GetBodyInWindow();
    // The strip holds one 120-pixel frame per view: green for the first, purple for the second,
    // drawn at 168, 15 of the body; its heading text starts further right.
    const auto header = [&](int x, int y) {
        frame->repaint();
        return QColor(frame->grab().toImage().pixel(body.left + 168 + x, body.top + 15 + y)).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(header(5, 3), 0x208040u);
    EXPECT_EQ(header(20, 36), 0x208040u);
    frame->GetSelector().Select(1);
    EXPECT_EQ(header(5, 3), 0x903070u);
    EXPECT_EQ(header(20, 36), 0x903070u);
    frame->GetSelector().Select(0);
    EXPECT_EQ(header(5, 3), 0x208040u);
}
