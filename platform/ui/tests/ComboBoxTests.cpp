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

using namespace win::ui;

namespace {

// Records the notification code of every command its children send (any code, which a message map
// entry of WM_COMMAND would not match).
class Parent : public Window {
public:
    Parent() { resize(300, 200); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            codes.push_back(HIWORD(wParam));
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<int> codes;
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
    EXPECT_EQ(box->states.back(), ODS_SELECTED);
}
