#include "guiutils/ComboBoxExt.h"
#include "guiutils/ComboBoxLogin.h"

#include "SkinTestHelpers.h"
#include "model/Languages.h"
#include "platform/ui/CheckBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace combo_box_login_tests {

using namespace win::ui;
using namespace skintest;

namespace {

struct LoginFixture : ::testing::Test {
    CloseUpParent parent;
    CComboBoxLogin* box = new CComboBoxLogin;
    const QRect textArea{4, 3, 60, 14};

    void SetUp() override
    {
        ASSERT_TRUE(box->Create(0, RECT{10, 10, 170, 30}, &parent, 4));
        box->AddString(u"alice");
        box->AddString(u"bob");
        parent.show();
    }
    QImage Shot() { return box->grab().toImage(); }
    QPoint ButtonCentre()
    {
        COMBOBOXINFO info;
        EXPECT_TRUE(box->GetComboBoxInfo(&info));
        return QPoint(info.rcButton.left + 7, 10);
    }
};

} // namespace

TEST_F(LoginFixture, ClosedBoxShowsCueSelectionAndDisabledTextInTheirColours)
{
    EXPECT_EQ(box->GetStyle() & 0x213u, 0x213u);
    EXPECT_EQ(box->GetItemHeight(), 7) << "measured by the box until the owner sets heights";
    box->SetCueText(u"Pick a number");
    QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(100, 18), Rgb(CComboBoxLogin::kBack)));
    EXPECT_TRUE(AnyNear(shot, textArea, Rgb(CComboBoxLogin::kCueText), 6));
    EXPECT_FALSE(AnyNear(shot, textArea, QColor(Qt::white), 40));
    // The button's normal cell, centred.
    EXPECT_TRUE(Near(shot.pixel(ButtonCentre().x(), 10), FrameColour(CComboBoxLogin::kButtonPicture, 0)));

    box->SetCurSel(1);
    shot = Shot();
    EXPECT_TRUE(AnyNear(shot, textArea, QColor(Qt::white), 6));

    box->ModifyStyle(0, WS_DISABLED);
    shot = Shot();
    EXPECT_TRUE(AnyNear(shot, textArea, Rgb(CComboBoxLogin::kDisabledText), 4));
    EXPECT_FALSE(AnyNear(shot, textArea, QColor(Qt::white), 40));
    box->SetCurSel(-1);
    EXPECT_TRUE(AnyNear(Shot(), textArea, Rgb(CComboBoxLogin::kDisabledText), 4)) << "the cue too";
}

TEST_F(LoginFixture, FocusLightensTheBoxAndTheButtonShowsItsPressedCellWhileHeld)
{
    parent.activateWindow();
    box->setFocus();
    Deliver();
    ASSERT_TRUE(box->HasFocus());
    EXPECT_TRUE(Near(Shot().pixel(100, 10), Rgb(CComboBoxLogin::kFocusBack)));

    const QPoint button = ButtonCentre();
    Press(box->Box(), button);
    EXPECT_TRUE(Near(Shot().pixel(button.x(), 10), FrameColour(CComboBoxLogin::kButtonPicture, 2)));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(box->mapToGlobal(button)));
    Deliver();
    EXPECT_TRUE(Near(Shot().pixel(button.x(), 10), FrameColour(CComboBoxLogin::kButtonPicture, 0)));
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, 1);
    EXPECT_FALSE(box->GetDroppedState());

    // Enter in the closed box: one close-up, the key taken.
    QTest::keyClick(box->Box(), Qt::Key_Return);
    EXPECT_EQ(parent.closeUps, 2);
    EXPECT_FALSE(box->GetDroppedState());
}

TEST_F(LoginFixture, ListItemsAreDarkTheHighlightedOneOnTheLightGradientAndTheFirstEraseFills)
{
    QImage item(150, 18, QImage::Format_ARGB32);
    for (UINT state : {0u, static_cast<UINT>(ODS_SELECTED)}) {
        item.fill(Qt::red);
        {
            QPainter painter(&item);
            box->DrawOwnerItem(&painter, QRect(0, 0, 150, 18), 0, state);
        }
        if (state == 0) {
            EXPECT_TRUE(Near(item.pixel(120, 9), Rgb(CComboBoxLogin::kBack)));
            EXPECT_TRUE(AnyNear(item, QRect(4, 1, 40, 15), Rgb(CComboBoxLogin::kItemText), 20));
            EXPECT_FALSE(AnyNear(item, QRect(4, 1, 40, 15), QColor(Qt::white), 60));
        } else {
            EXPECT_TRUE(Near(item.pixel(0, 0), Rgb(CComboBoxLogin::kBack))) << "outside the rounded corner";
            EXPECT_GT(qGray(item.pixel(120, 9)), 200);
            EXPECT_TRUE(AnyNear(item, QRect(4, 1, 40, 15), QColor(Qt::black), 40));
        }
    }

    QImage back(160, 20, QImage::Format_ARGB32);
    back.fill(Qt::red);
    QPainter painter(&back);
    HDC dc = win::gdi::CreatePainterDC(&painter, 160, 20);
    EXPECT_EQ(box->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), TRUE);
    EXPECT_TRUE(Near(back.pixel(80, 10), Rgb(CComboBoxLogin::kBack)));
    back.fill(Qt::red);
    EXPECT_EQ(box->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), TRUE);
    EXPECT_TRUE(Near(back.pixel(80, 10), QColor(Qt::red))) << "later erases leave it to the paint";
    DeleteDC(dc);
}

TEST(ComboBoxExt, TakesTheTahomaFontReadsRightToLeftUnderAnArabicUiAndGivesItsFontToTheButton)
{
    CloseUpParent parent;
    auto* box = new CComboBoxExt;
    ASSERT_TRUE(box->Create(CBS_DROPDOWNLIST, RECT{0, 0, 120, 22}, &parent, 1));
    EXPECT_EQ(box->SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(box->GetBoxFont()));
    EXPECT_EQ(box->Box()->font().pixelSize(), 11);
    LOGFONTW lf{};
    GetObjectW(box->GetBoxFont(), sizeof lf, &lf);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(box->GetExStyle() & WS_EX_RTLREADING, 0u);
    {
        LanguageGuard hebrew(97);
        auto* rtl = new CComboBoxExt;
        ASSERT_TRUE(rtl->CreateSubclassed(CBS_DROPDOWN, RECT{0, 30, 120, 52}, &parent, 2));
        EXPECT_TRUE(rtl->GetExStyle() & WS_EX_RTLREADING);
        EXPECT_EQ(rtl->Box()->lineEdit()->layoutDirection(), Qt::RightToLeft);
    }

    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    HDC dc = win::gdi::CreatePainterDC(&painter, 10, 10);
    EXPECT_NE(box->SendMessage(WM_CTLCOLOR_REFLECT, reinterpret_cast<WPARAM>(dc), CTLCOLOR_BTN), 0);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), box->GetBoxFont());
    DeleteDC(dc);
}

} // namespace combo_box_login_tests
