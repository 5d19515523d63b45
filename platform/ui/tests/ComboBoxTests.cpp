#include "platform/ui/ComboBox.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

namespace combo_box_tests {

using namespace win::ui;

namespace {

// Records the notification code of every command its children send (any code, which a message map
// entry of WM_COMMAND would not match).
class Parent : public Window {
public:
    Parent() { resize(300, 200); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) {
            codes.push_back(HIWORD(wParam));
            if (onCode)
                onCode(HIWORD(wParam));
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<int> codes;
    std::function<void(int)> onCode;
};

// An owner-drawn box that fills each item with the colour in its item data.
class ColourCombo : public ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    using ComboBox::ComboBox;
    LRESULT OnDraw(WPARAM, LPARAM lParam)
    {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        states.push_back(d->itemState);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(d->itemData));
        FillRect(d->hDC, &d->rcItem, brush);
        DeleteObject(brush);
        return TRUE;
    }
    std::vector<UINT> states;
};

BEGIN_MESSAGE_MAP(ColourCombo, ComboBox)
ON_MESSAGE(OCM_DRAWITEM, &ColourCombo::OnDraw)
END_MESSAGE_MAP()

} // namespace

TEST(ComboBox, ItemsDataFindAndSelection)
{
    ComboBox box;
    for (const char16_t* t : {u"France", u"Finland", u"germany", u"Fiji"})
        box.AddString(t);
    EXPECT_EQ(box.GetCurSel(), -1) << "adding selects nothing";
    EXPECT_EQ(box.InsertString(1, u"Austria"), 1);
    EXPECT_EQ(box.InsertString(9, u"x"), CB_ERR);
    EXPECT_EQ(box.GetCount(), 5);
    EXPECT_EQ(box.SetItemData(2, 0x1234), 0);
    EXPECT_EQ(box.GetItemData(2), 0x1234);
    EXPECT_EQ(box.GetItemData(7), CB_ERR);

    struct Case {
        bool exact;
        int start;
        std::u16string text;
        int want;
    } cases[] = {
        {false, -1, u"fi", 2},  {false, 2, u"fi", 4},     {false, 4, u"fi", 2}, // wraps round
        {false, -1, u"G", 3},   {false, -1, u"z", CB_ERR}, {true, -1, u"FRANCE", 0},
        {true, -1, u"Fra", CB_ERR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.exact ? box.FindStringExact(c.start, c.text) : box.FindString(c.start, c.text), c.want)
            << std::string(c.text.begin(), c.text.end()) << " from " << c.start;

    EXPECT_EQ(box.SetCurSel(3), 3);
    EXPECT_EQ(box.GetLBText(box.GetCurSel()), u"germany");
    EXPECT_EQ(box.SetCurSel(8), CB_ERR);
    EXPECT_EQ(box.GetCurSel(), -1);
    EXPECT_EQ(box.SelectString(-1, u"aus"), 1);
    EXPECT_EQ(box.DeleteString(1), 4);
    EXPECT_EQ(box.DeleteString(4), CB_ERR);
    std::u16string out;
    EXPECT_EQ(box.SendMessage(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(&out)), 6);
    EXPECT_EQ(out, u"France");
    EXPECT_EQ(box.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"fiji")), 3);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
}

TEST(ComboBox, ParentHearsDropDownCloseUpOnceAndTheUsersPicks)
{
    Parent parent;
    auto* box = new ComboBox(CBS_DROPDOWNLIST, &parent);
    box->SetDlgCtrlID(7);
    box->setGeometry(0, 0, 150, 24);
    box->AddString(u"one");
    box->AddString(u"two");
    parent.show();
    box->SetCurSel(0);
    EXPECT_TRUE(parent.codes.empty()); // the program's selection is not reported

    box->ShowDropDown(TRUE);
    EXPECT_TRUE(box->GetDroppedState());
    box->ShowDropDown(FALSE);
    box->ShowDropDown(FALSE); // closed already: no second close-up
    EXPECT_FALSE(box->GetDroppedState());
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));

    parent.codes.clear();
    box->Box()->setFocus();
    QTest::keyClick(box->Box(), Qt::Key_Down);
    EXPECT_EQ(box->GetCurSel(), 1);
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_SELCHANGE}));
}

// A pick from the open list, by the keyboard or the pointer, is the selection the parent reads at the
// close-up (the box takes the picked item only after its list has closed); a list closed without a
// pick tells its close-up too, once.
TEST(ComboBox, TheCloseUpComesWithThePickedItemSelected)
{
    Parent parent;
    auto* box = new ComboBox(CBS_DROPDOWN, &parent);
    box->setGeometry(0, 0, 150, 24);
    for (const char16_t* text : {u"one", u"two", u"three"})
        box->AddString(text);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    std::vector<int> selectedAtClose;
    parent.onCode = [&](int code) {
        if (code == CBN_CLOSEUP)
            selectedAtClose.push_back(box->GetCurSel());
    };

    box->ShowDropDown(TRUE);
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    QAbstractItemView* view = box->Box()->view();
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
    EXPECT_EQ(selectedAtClose, (std::vector<int>{2}));

    parent.codes.clear();
    box->ShowDropDown(TRUE);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(box->Box()->view(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));
    EXPECT_EQ(selectedAtClose, (std::vector<int>{2, 2}));
}

TEST(ComboBox, EditableFieldReportsTypingAndSelectsText)
{
    Parent parent;
    auto* box = new ComboBox(CBS_DROPDOWN, &parent);
    box->setGeometry(0, 0, 150, 24);
    parent.show();
    box->Box()->setFocus();
    QTest::keyClicks(box->Box(), u"ab"_qs);
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_EDITCHANGE, CBN_EDITCHANGE}));
    EXPECT_TRUE(box->SetEditSel(0, -1));
    EXPECT_EQ(box->Box()->lineEdit()->selectedText(), u"ab"_qs);
    ComboBox list(CBS_DROPDOWNLIST);
    EXPECT_FALSE(list.SetEditSel(0, -1));
}

TEST(ComboBox, OwnerDrawnClosedBoxAndListItemsAreDrawnByTheControl)
{
    Parent parent;
    auto* box = new ColourCombo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, &parent);
    box->setGeometry(0, 0, 150, 24);
    box->AddString(u"red");
    box->SetItemData(0, RGB(255, 0, 0));
    box->AddString(u"blue");
    box->SetItemData(1, RGB(0, 0, 255));
    box->SetCurSel(1);
    parent.show();
    QImage shot = box->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(75, 12)), QColor(0, 0, 255));
    ASSERT_FALSE(box->states.empty());
    EXPECT_TRUE(box->states.back() & ODS_COMBOBOXEDIT);

    // The list's items through the same handler, at the box's item height.
    EXPECT_EQ(box->SetItemHeight(30), 0);
    QAbstractItemView* view = box->Box()->view();
    const QSize hint = view->itemDelegate()->sizeHint(QStyleOptionViewItem(), box->Box()->model()->index(0, 0));
    EXPECT_EQ(hint.height(), 30);
    QImage item(100, 30, QImage::Format_ARGB32);
    item.fill(Qt::white);
    {
        QPainter painter(&item);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 30);
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        view->itemDelegate()->paint(&painter, option, box->Box()->model()->index(0, 0));
    }
    EXPECT_EQ(QColor(item.pixel(50, 15)), QColor(255, 0, 0));
    EXPECT_EQ(box->states.back(), ODS_SELECTED | ODS_FOCUS);
}

namespace {

// A box that paints its own closed box: green while its button is held, grey otherwise, and counts
// its focus messages.
class SelfPaintedCombo : public ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    SelfPaintedCombo() : ComboBox(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS) { SetPaintsBox(true); }
    LRESULT OnPaintMsg(WPARAM, LPARAM)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        COMBOBOXINFO info;
        const bool down = GetComboBoxInfo(&info) && (info.stateButton & STATE_SYSTEM_PRESSED);
        HBRUSH brush = CreateSolidBrush(down ? RGB(0, 200, 0) : RGB(90, 90, 90));
        const RECT client = GetClientRect();
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    LRESULT OnMeasure(WPARAM, LPARAM lParam)
    {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        m->itemHeight = static_cast<int>(m->itemID) < 0 ? 21 : 7;
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SETFOCUS || message == WM_KILLFOCUS)
            focus.push_back(message);
        return ComboBox::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> focus;
};

BEGIN_MESSAGE_MAP(SelfPaintedCombo, ComboBox)
ON_MESSAGE(WM_PAINT, &SelfPaintedCombo::OnPaintMsg)
ON_MESSAGE(OCM_MEASUREITEM, &SelfPaintedCombo::OnMeasure)
END_MESSAGE_MAP()

QPoint Global(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }

} // namespace

TEST(ComboBox, SelfPaintedBoxShowsItsButtonHeldUntilReleasedAndHearsItsFocus)
{
    Parent parent;
    auto* box = new SelfPaintedCombo;
    ASSERT_TRUE(box->Create(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, RECT{10, 10, 160, 31}, &parent, 5));
    // The fixed item heights come from the control's own measuring.
    EXPECT_EQ(box->GetItemHeight(), 7);
    EXPECT_EQ(box->GetItemHeight(-1), 21);
    box->AddString(u"one");
    box->AddString(u"two");
    parent.show();
    COMBOBOXINFO info;
    ASSERT_TRUE(box->GetComboBoxInfo(&info));
    EXPECT_EQ(info.rcButton.right, 149);
    EXPECT_EQ(info.rcButton.left, 149 - ComboBox::kButtonWidth);
    EXPECT_EQ(info.stateButton, 0u);
    EXPECT_EQ(QColor(box->grab().toImage().pixel(40, 10)), QColor(90, 90, 90));

    const QPoint button(140, 10);
    QWindow* top = parent.windowHandle();
    QTest::mousePress(top, Qt::LeftButton, {}, Global(box, button));
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->GetDroppedState());
    ASSERT_TRUE(box->GetComboBoxInfo(&info));
    EXPECT_EQ(info.stateButton, STATE_SYSTEM_PRESSED);
    EXPECT_EQ(QColor(box->grab().toImage().pixel(40, 10)), QColor(0, 200, 0));
    // The button is let go off the list after a long hold (as a busy machine makes any press): nothing
    // is picked, whether the list then stays open or closes.
    QTest::qWait(2 * QApplication::doubleClickInterval());
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_TRUE(list);
    const QPoint off = list->geometry().bottomRight() + QPoint(40, 40);
    QTest::mouseRelease(list->windowHandle(), Qt::LeftButton, {}, list->mapFromGlobal(off));
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->GetComboBoxInfo(&info));
    EXPECT_EQ(info.stateButton, 0u);
    EXPECT_EQ(QColor(box->grab().toImage().pixel(40, 10)), QColor(90, 90, 90));
    box->ShowDropDown(FALSE);

    // A press sent to the window opens the list as a press on the box does.
    box->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(140, 2));
    EXPECT_TRUE(box->GetDroppedState());
    box->ShowDropDown(FALSE);
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_DROPDOWN, CBN_CLOSEUP}));
    EXPECT_EQ(box->GetCurSel(), CB_ERR);

    // A press held on the button, dragged onto an item and let go there picks that item, as a user's
    // does: the pick comes before the close-up, and the button is up again.
    parent.codes.clear();
    QTest::mousePress(top, Qt::LeftButton, {}, Global(box, button));
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->GetDroppedState());
    list = QApplication::activePopupWidget();
    ASSERT_TRUE(list);
    // Held past the double-click time, so the release counts as the end of a drag, not of a click.
    QTest::qWait(2 * QApplication::doubleClickInterval());
    QAbstractItemView* view = box->Box()->view();
    const QRect second = view->visualRect(box->Box()->model()->index(1, 0));
    const QPoint item = list->mapFromGlobal(view->viewport()->mapToGlobal(second.center()));
    QTest::mouseMove(list->windowHandle(), item);
    QTest::mouseRelease(list->windowHandle(), Qt::LeftButton, {}, item);
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->GetDroppedState());
    EXPECT_EQ(box->GetCurSel(), 1);
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
    ASSERT_TRUE(box->GetComboBoxInfo(&info));
    EXPECT_EQ(info.stateButton, 0u);

    auto* other = new ComboBox(CBS_DROPDOWNLIST, &parent);
    other->setGeometry(0, 100, 50, 20);
    other->show();
    parent.activateWindow();
    box->focus.clear();
    box->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->HasFocus());
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->focus, (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS}));
}

TEST(ComboBox, VariableItemsKeepTheirOwnHeightsAndTheFontReachesTheBox)
{
    ComboBox box(CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE);
    box.AddString(u"a");
    box.AddString(u"b");
    EXPECT_EQ(box.SendMessage(CB_SETITEMHEIGHT, 1, 15), 0);
    EXPECT_EQ(box.SendMessage(CB_SETITEMHEIGHT, 5, 15), CB_ERR);
    EXPECT_EQ(box.GetItemHeight(1), 15);
    EXPECT_EQ(box.GetItemHeight(0), ComboBox::kDefaultItemHeight);
    const QSize hint =
        box.Box()->view()->itemDelegate()->sizeHint(QStyleOptionViewItem(), box.Box()->model()->index(1, 0));
    EXPECT_EQ(hint.height(), 15);

    LOGFONTW lf{};
    lf.lfHeight = -11;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    box.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(box.SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(font));
    EXPECT_EQ(box.Box()->font().pixelSize(), 11);
    box.SendMessage(WM_SETFONT, 0, FALSE);
    DeleteObject(font);
}

namespace {

// A box that takes its own close-up and counts the drop-downs it lets through.
class TakingCombo : public ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    TakingCombo() : ComboBox(CBS_DROPDOWN | CBS_SORT) {}
    LRESULT OnReflected(WPARAM wParam, LPARAM) { return HIWORD(wParam) == CBN_CLOSEUP ? TRUE : 0; }
};

BEGIN_MESSAGE_MAP(TakingCombo, ComboBox)
ON_MESSAGE(OCM_COMMAND, &TakingCombo::OnReflected)
END_MESSAGE_MAP()

} // namespace

TEST(ComboBox, CreateKeepsTheBoxsOwnStylesAndATakenNotificationStaysWithTheBox)
{
    Parent parent;
    auto* box = new TakingCombo;
    ASSERT_TRUE(box->Create(WS_TABSTOP, RECT{0, 0, 150, 24}, &parent, 3));
    EXPECT_EQ(box->GetStyle() & 0x3u, CBS_DROPDOWN) << "no kind given: the box's own";
    EXPECT_TRUE(box->GetStyle() & CBS_SORT);
    EXPECT_TRUE(box->GetStyle() & WS_TABSTOP);
    ASSERT_NE(box->Box()->lineEdit(), nullptr);
    box->SetWindowText(u"typed");
    EXPECT_EQ(box->GetWindowText(), u"typed");
    EXPECT_TRUE(parent.codes.empty()) << "setting the text is no edit";
    box->ShowDropDown(TRUE);
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.codes, (std::vector<int>{CBN_DROPDOWN}));

    auto* list = new ComboBox(CBS_DROPDOWN);
    ASSERT_TRUE(list->Create(CBS_DROPDOWNLIST, RECT{0, 30, 150, 54}, &parent, 4));
    EXPECT_EQ(list->GetStyle() & 0x3u, CBS_DROPDOWNLIST) << "a kind given replaces it";
    EXPECT_EQ(list->Box()->lineEdit(), nullptr);
    list->AddString(u"one");
    list->SetCurSel(0);
    EXPECT_EQ(list->GetWindowText(), u"one");
}

} // namespace combo_box_tests
