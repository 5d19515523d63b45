#include "guidlgs/ListGroupContacts.h"
#include "guidlgs/SendToListCtrl.h"

#include "guiutils/SkinScrollbars.h"
#include "guiutils/tests/SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace list_group_contacts_tests {

using namespace win::ui;
using namespace skintest;

namespace {

// The list's parent: counts the check reports.
class CheckParent : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHECKBOXMULTI_CLICK) {
            ++clicks;
            EXPECT_EQ(wParam, 0u);
            EXPECT_EQ(lParam, 0);
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    int clicks = 0;
};

CObjPtr<CGUIUser> Contact(const std::u16string& jid, const std::u16string& name)
{
    CObjPtr<CGUIUser> user = CGUIUser::Create(false, false, jid, -1, u"");
    user->m_sRosterName = name;
    return user;
}

// Paints counted through a subclass procedure: the list repainted when the count grows.
int g_erases = 0;
LRESULT CountErases(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        ++g_erases;
    return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

constexpr int kHeader = ListCtrl::kDefaultHeaderHeight;

template <class List>
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(400, 420);
        list = std::make_unique<List>();
        list->setParent(&parent);
        list->setGeometry(0, 0, 300, 400);
        list->PreSubclassWindow();
        list->InsertColumn(0, u"", LVCFMT_LEFT, 40);
        list->InsertColumn(1, u"Contact name", LVCFMT_LEFT, 200);
        users = {Contact(u"bob@velmo.example", u"bob"), Contact(u"alice@velmo.example", u"Alice"),
                 Contact(u"carl@velmo.example", u"carl")};
        for (auto& u : users)
            list->AddUser(u.Get());
        parent.show();
        Deliver();
        // The pointer starts away from the list: a move to where it already is would not be seen.
        Move(&parent, QPoint(390, 415));
    }
    void TearDown() override
    {
        if (list && !list->IsDestroyed())
            list->DestroyWindow();
    }
    int RowTop(int row) const { return kHeader + row * list->GetRowHeight(); }
    // A point on the row's name, and on its box.
    QPoint Name(int row) const { return QPoint(120, RowTop(row) + 15); }
    QPoint Box(int row) const { return QPoint(20, RowTop(row) + 18); }
    eCheckBoxState State(int user) const { return list->GetCheckState(users[static_cast<size_t>(user)]->GetJid()); }
    void SetState(int user, eCheckBoxState s) { list->SetCheckState(users[static_cast<size_t>(user)]->GetJid(), s); }
    std::u16string Names() const
    {
        std::u16string out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out += list->GetUser(i)->GetGuiName() + u" ";
        return out;
    }
    int Arrow(int column) const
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
        Click(list->GetHeaderCtrl(), QPoint(r.left + 15, 5));
    }
    QImage Shot() { return list->grab().toImage(); }

    CheckParent parent;
    std::unique_ptr<List> list;
    std::vector<CObjPtr<CGUIUser>> users;
};

using GroupContactsTest = PickerTest<CListGroupContacts>;
using FriendsTest = PickerTest<CListFriends>;

QColor Cell(int state) { return FrameColour(CListGroupContacts::kCheckStrip, state); }

} // namespace

TEST(CheckBoxState, TransitionsOfEveryState)
{
    struct Row {
        eCheckBoxState state, click, toggle, withoutMark, withMark;
        int rank;
    } rows[] = {
        {CHECKBOX_UNCHECKED, CHECKBOX_CHECKED_HOT, CHECKBOX_CHECKED, CHECKBOX_UNCHECKED, CHECKBOX_UNCHECKED_HOT, 3},
        {CHECKBOX_UNCHECKED_HOT, CHECKBOX_CHECKED_HOT, CHECKBOX_CHECKED, CHECKBOX_UNCHECKED, CHECKBOX_UNCHECKED_HOT, 3},
        {CHECKBOX_CHECKED, CHECKBOX_UNCHECKED_HOT, CHECKBOX_UNCHECKED, CHECKBOX_CHECKED, CHECKBOX_CHECKED_HOT, 1},
        {CHECKBOX_CHECKED_HOT, CHECKBOX_UNCHECKED_HOT, CHECKBOX_UNCHECKED, CHECKBOX_CHECKED, CHECKBOX_CHECKED_HOT, 1},
        {CHECKBOX_LOCKED, CHECKBOX_LOCKED, CHECKBOX_LOCKED, CHECKBOX_LOCKED, CHECKBOX_LOCKED, 2},
        {CHECKBOX_LOCKED_CHECKED, CHECKBOX_LOCKED_CHECKED, CHECKBOX_LOCKED_CHECKED, CHECKBOX_LOCKED_CHECKED,
         CHECKBOX_LOCKED_CHECKED, 1},
        {CHECKBOX_OTHER_6, CHECKBOX_OTHER_6, CHECKBOX_OTHER_6, CHECKBOX_OTHER_6, CHECKBOX_OTHER_6, 1},
        {CHECKBOX_OTHER_7, CHECKBOX_OTHER_7, CHECKBOX_OTHER_7, CHECKBOX_OTHER_7, CHECKBOX_OTHER_7, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CheckStateAfterClick(r.state), r.click) << r.state;
        EXPECT_EQ(CheckStateAfterToggle(r.state), r.toggle) << r.state;
        EXPECT_EQ(CheckStateWithoutMark(r.state), r.withoutMark) << r.state;
        EXPECT_EQ(CheckStateWithMark(r.state), r.withMark) << r.state;
        EXPECT_EQ(CheckStateRank(r.state), r.rank) << r.state;
    }
}

TEST_F(GroupContactsTest, StatesKeepOnePointerMarkAndCountOnlyListedCheckedRows)
{
    EXPECT_EQ(State(0), CHECKBOX_UNCHECKED); // nothing stored
    SetState(0, CHECKBOX_UNCHECKED_HOT);
    SetState(1, CHECKBOX_CHECKED_HOT);
    EXPECT_EQ(State(0), CHECKBOX_UNCHECKED);
    EXPECT_EQ(State(1), CHECKBOX_CHECKED_HOT);
    SetState(2, CHECKBOX_CHECKED); // no mark: the others stay
    EXPECT_EQ(State(1), CHECKBOX_CHECKED_HOT);
    SetState(2, CHECKBOX_UNCHECKED_HOT);
    EXPECT_EQ(State(1), CHECKBOX_CHECKED);

    SetState(0, CHECKBOX_CHECKED);
    SetState(2, CHECKBOX_LOCKED);
    list->SetCheckState(u"zoe@velmo.example", CHECKBOX_CHECKED); // stored, not listed
    EXPECT_EQ(list->GetCheckedCount(), 2);
    // Item states go to the row's contact.
    list->SetItemCheckState(0, CHECKBOX_OTHER_6);
    EXPECT_EQ(State(0), CHECKBOX_OTHER_6);
    EXPECT_EQ(list->GetItemCheckState(1), CHECKBOX_CHECKED);
    EXPECT_EQ(list->GetCheckedCount(), 1);
}

TEST_F(GroupContactsTest, AClickAnywhereOnTheRowTogglesAndTellsTheParentUnlessLocked)
{
    struct Step {
        eCheckBoxState before;
        eCheckBoxState after;
        int reports;
    } steps[] = {
        {CHECKBOX_UNCHECKED, CHECKBOX_CHECKED_HOT, 1},   {CHECKBOX_CHECKED_HOT, CHECKBOX_UNCHECKED_HOT, 1},
        {CHECKBOX_CHECKED, CHECKBOX_UNCHECKED_HOT, 1},   {CHECKBOX_LOCKED, CHECKBOX_LOCKED, 0},
        {CHECKBOX_LOCKED_CHECKED, CHECKBOX_LOCKED_CHECKED, 0}, {CHECKBOX_OTHER_6, CHECKBOX_OTHER_6, 1},
    };
    for (const Step& s : steps) {
        SetState(1, s.before);
        const int before = parent.clicks;
        Click(list.get(), Name(1));
        EXPECT_EQ(State(1), s.after) << s.before;
        EXPECT_EQ(parent.clicks - before, s.reports) << s.before;
        EXPECT_TRUE(list->GetItemState(1, LVIS_SELECTED)) << s.before;
        Move(list.get(), QPoint(350, 410)); // away, out of the list
    }
    // The checked box shows its hot cell where it was clicked.
    SetState(1, CHECKBOX_UNCHECKED);
    Click(list.get(), Box(1));
    EXPECT_EQ(State(1), CHECKBOX_CHECKED_HOT);
    EXPECT_TRUE(Near(Shot().pixel(12 + 6, RowTop(1) + 12 + 6), Cell(3)));
}

TEST_F(GroupContactsTest, ThePointerMarksTheBoxUnderItAndLeavesWithIt)
{
    SetState(0, CHECKBOX_CHECKED);
    Move(list.get(), Box(0));
    EXPECT_EQ(State(0), CHECKBOX_CHECKED_HOT);
    EXPECT_EQ(list->GetHotItem(), 0);
    EXPECT_TRUE(Near(Shot().pixel(18, RowTop(0) + 18), Cell(3)));
    Move(list.get(), Name(0)); // off the box, still on the row
    EXPECT_EQ(State(0), CHECKBOX_CHECKED);
    EXPECT_EQ(list->GetHotItem(), -1);
    EXPECT_TRUE(Near(Shot().pixel(18, RowTop(0) + 18), Cell(2)));

    Move(list.get(), Box(1)); // unchecked
    EXPECT_EQ(State(1), CHECKBOX_UNCHECKED_HOT);
    Move(list.get(), Box(2)); // straight to the next box: the mark moves
    EXPECT_EQ(State(1), CHECKBOX_UNCHECKED);
    EXPECT_EQ(State(2), CHECKBOX_UNCHECKED_HOT);
    Move(list.get(), QPoint(350, 410)); // out of the list
    EXPECT_EQ(State(2), CHECKBOX_UNCHECKED);
    EXPECT_EQ(Window::GetCapture(), nullptr);
    // A locked box never takes the mark.
    SetState(2, CHECKBOX_LOCKED);
    Move(list.get(), Box(2));
    EXPECT_EQ(State(2), CHECKBOX_LOCKED);
}

TEST_F(GroupContactsTest, TitleClicksSortByNameOrCheckWithTheArrow)
{
    SetState(0, CHECKBOX_CHECKED);    // bob
    SetState(2, CHECKBOX_LOCKED);     // carl
    struct Step {
        int column;
        std::u16string names;
        int arrow0, arrow1;
    } steps[] = {
        {1, u"Alice bob carl ", 0, HDF_SORTUP},
        {1, u"carl bob Alice ", 0, HDF_SORTDOWN},
        {0, u"Alice carl bob ", HDF_SORTUP, 0}, // unchecked, locked, checked
        {0, u"bob carl Alice ", HDF_SORTDOWN, 0},
        {1, u"Alice bob carl ", 0, HDF_SORTUP},
    };
    for (const Step& s : steps) {
        ClickTitle(s.column);
        EXPECT_EQ(Names(), s.names) << s.column;
        EXPECT_EQ(Arrow(0), s.arrow0);
        EXPECT_EQ(Arrow(1), s.arrow1);
    }
    // The owner's resort keeps the direction; a column beyond the header does nothing.
    list->AddUser(Contact(u"aaron@velmo.example", u"aaron").Get());
    list->SortByColumn(1, TRUE);
    EXPECT_EQ(Names(), u"aaron Alice bob carl ");
    list->SortByColumn(2, FALSE);
    EXPECT_EQ(list->GetSortColumn(), 1);
    EXPECT_EQ(list->GetSortDirection(), -1);
}

TEST_F(GroupContactsTest, DividersDoNotDragAndADoubleClickSetsTheNameColumn)
{
    RECT r0{}, r1{};
    HeaderCtrl* header = list->GetHeaderCtrl();
    header->GetItemRect(0, &r0);
    header->GetItemRect(1, &r1);
    Press(header, QPoint(r1.right - 1, 5));
    Move(header, QPoint(r1.right + 40, 5));
    Release(header, QPoint(r1.right + 40, 5));
    EXPECT_EQ(list->GetColumnWidth(1), 200);
    DoubleClick(header, QPoint(r0.right - 1, 5));
    EXPECT_EQ(list->GetColumnWidth(0), 40);
    DoubleClick(header, QPoint(r1.right - 1, 5));
    EXPECT_EQ(list->GetColumnWidth(1), CListGroupContacts::kNameColumnWidth);
}

TEST_F(GroupContactsTest, RowsShowZebraSelectionPictureAndTheLockedLook)
{
    SetState(2, CHECKBOX_LOCKED);
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // A row whose contact went away (or never had one) is background only.
    const int bare = list->InsertItem(list->GetItemCount(), u"");
    const QImage shot = Shot();
    const int cell = 40; // the name column's left
    EXPECT_TRUE(Near(shot.pixel(cell + 150, RowTop(0) + 3), Rgb(CListGroupContacts::kSelectedFill)));
    EXPECT_TRUE(Near(shot.pixel(cell + 150, RowTop(0)), Rgb(CListGroupContacts::kSelectedOutline)));
    EXPECT_TRUE(Near(shot.pixel(cell + 150, RowTop(1) + 3), Rgb(0xF5F5F5))); // odd row
    EXPECT_TRUE(Near(shot.pixel(cell + 150, RowTop(2) + 3), Rgb(0xFFFFFF)));
    EXPECT_TRUE(Near(shot.pixel(18, RowTop(0) + 18), Cell(0)));
    // The framed default picture; the locked row's picture under its overlay, its name in grey.
    EXPECT_TRUE(Near(shot.pixel(cell + 2, RowTop(0) + 15), Rgb(0x666666)));
    EXPECT_TRUE(Near(shot.pixel(cell + 19, RowTop(0) + 15), FrameColour(CListGroupContacts::kDefaultPicture, 0)));
    EXPECT_TRUE(Near(shot.pixel(cell + 19, RowTop(2) + 15), FrameColour(CListGroupContacts::kLockedOverlay, 0)));
    const QRect name0(cell + 44, RowTop(0) + 8, 100, 15), name2(cell + 44, RowTop(2) + 8, 100, 15);
    EXPECT_TRUE(AnyNear(shot, name0, Rgb(0x000000), 60));
    EXPECT_TRUE(AnyNear(shot, name2, Rgb(0x666666), 20));
    EXPECT_FALSE(AnyNear(shot, name2, Rgb(0x000000), 30));
    const QRect bareRow(0, RowTop(bare) + 1, 290, list->GetRowHeight() - 2);
    EXPECT_FALSE(AnyNear(shot, bareRow, Cell(0), 2));
    EXPECT_FALSE(AnyNear(shot, bareRow, Rgb(0x000000), 60));
    // Below the last row: the background.
    EXPECT_TRUE(Near(shot.pixel(150, RowTop(4) + 20), Rgb(0xFFFFFF)));
}

TEST_F(GroupContactsTest, AContactChangeRepaintsUntilTheListIsDestroyed)
{
    list->SetSubclassProc(&CountErases);
    Deliver();
    g_erases = 0;
    users[1]->m_sRosterName = u"Alicia";
    users[1]->NotifyChanged(USER_CHANGE_NAME);
    Deliver();
    EXPECT_GT(g_erases, 0);
    for (auto& u : users)
        EXPECT_EQ(u->GetObserverCount(), 1u);
    list->SetSubclassProc(nullptr);
    list->DestroyWindow();
    for (auto& u : users)
        EXPECT_EQ(u->GetObserverCount(), 0u);
}

TEST_F(GroupContactsTest, TheSelectionToggleFlipsTheCheckWithoutTheMark)
{
    SetState(1, CHECKBOX_UNCHECKED_HOT);
    NMLISTVIEW nm;
    nm.hdr.hwndFrom = list->GetSafeHwnd();
    nm.hdr.code = LVN_ITEMCHANGING;
    nm.iItem = 1;
    nm.uOldState = nm.uNewState = LVIS_SELECTED;
    nm.uChanged = LVIF_STATE;
    EXPECT_EQ(list->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm)), 0); // allowed
    EXPECT_EQ(State(1), CHECKBOX_CHECKED);
    EXPECT_EQ(parent.clicks, 1);
    list->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(State(1), CHECKBOX_UNCHECKED);
    // Any other change of the selection leaves the check alone.
    nm.uNewState = 0;
    list->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(State(1), CHECKBOX_UNCHECKED);
    EXPECT_EQ(parent.clicks, 2);
}

TEST_F(FriendsTest, TallFlatRowsWithSkinnedBarsFromTheSecondRow)
{
    EXPECT_EQ(list->GetRowHeight(), 57);
    EXPECT_EQ(list->GetItemHeight(), 57);
    ASSERT_TRUE(list->HasSkinnedBars());
    SkinScrollState* bars = SkinScrollbars_StateOf(list->GetSafeHwnd());
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->vert.style, 2);

    SetState(0, CHECKBOX_CHECKED);
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const QImage shot = Shot();
    const int cell = 40;
    // No selection look; the box ten pixels lower, the hot rectangle where it was.
    EXPECT_TRUE(Near(shot.pixel(cell + 150, RowTop(1) + 30), Rgb(0xF5F5F5)));
    EXPECT_TRUE(Near(shot.pixel(18, RowTop(0) + 28), Cell(2)));
    EXPECT_TRUE(Near(shot.pixel(cell + 22, RowTop(0) + 30), FrameColour(CListGroupContacts::kDefaultPicture, 0)));
    // The picture's side margins in the row parity's colour.
    EXPECT_TRUE(Near(shot.pixel(cell + 1, RowTop(0) + 30), Rgb(0xF5F5F5)));
    EXPECT_TRUE(Near(shot.pixel(cell + 1, RowTop(1) + 30), Rgb(0xF1F1F1)));
    EXPECT_TRUE(AnyNear(shot, QRect(cell + 53, RowTop(0) + 12, 100, 17), Rgb(0x000000), 60));
    Move(list.get(), QPoint(20, RowTop(0) + 18));
    EXPECT_EQ(State(0), CHECKBOX_CHECKED_HOT);

    const HWND hwnd = list->GetSafeHwnd();
    list->DestroyWindow();
    EXPECT_EQ(SkinScrollbars_StateOf(hwnd), nullptr);
}

TEST(SendToListCtrl, ShowsTheRecipientUnderItsCaption)
{
    CheckParent parent;
    parent.resize(300, 100);
    CSendToListCtrl list;
    list.setParent(&parent);
    list.setGeometry(0, 0, 280, 80);
    list.PreSubclassWindow();
    list.InsertColumn(0, u"", LVCFMT_LEFT, 280);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.example", u"Bob Builder");
    EXPECT_EQ(list.AddUser(bob.Get()), 0);
    list.InsertItem(1, u""); // no contact: white
    parent.show();
    Deliver();
    EXPECT_EQ(list.GetItemHeight(), CSendToListCtrl::kRowHeight);
    EXPECT_EQ(list.GetHeaderHeight(), 0);
    const QImage shot = list.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(7, 20), Rgb(0x000000)));
    EXPECT_TRUE(Near(shot.pixel(25, 20), FrameColour(17011, 0)));
    EXPECT_TRUE(AnyNear(shot, QRect(51, 7, 150, 17), Rgb(CSendToListCtrl::kCaptionText), 25));
    EXPECT_TRUE(AnyNear(shot, QRect(51, 18, 150, 17), Rgb(0x000000), 40));
    EXPECT_FALSE(AnyNear(shot, QRect(0, 36, 280, 33), Rgb(0x000000), 60));
    list.DestroyWindow();
}

} // namespace list_group_contacts_tests
