#include "guiutils/ComboBoxPhoneNumbers.h"

#include "SkinTestHelpers.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTest>

#include <memory>
#include <string>

namespace combo_box_phone_numbers_tests {

using namespace win::ui;
using namespace skintest;

TEST(GetPhoneKindName, NamesTheThreeKindsAndNothingElse)
{
    const std::pair<int, std::u16string> cases[] = {
        {0, u"Mobile"}, {1, u"Home"}, {2, u"Office"}, {3, u""}, {-1, u""}, {1000, u""},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(GetPhoneKindName(kind), name) << kind;
}

namespace {

constexpr int kWidth = 160, kHeight = 22;
const std::u16string kNumbers[] = {u"+1 555 0100", u"+1 555 0101", u"+1 555 0102", u"+1 555 0103"};

// A chooser of each look over a parent, holding one number of each kind in kind order.
struct PhoneFixture : ::testing::Test {
    GuiLoopScope loop;
    CloseUpParent parent;
    CComboBoxPhoneNumbers* Make(int mode)
    {
        auto* box = new CComboBoxPhoneNumbers(mode);
        EXPECT_TRUE(box->Create(0, RECT{10, 10, 10 + kWidth, 10 + kHeight}, &parent, 7));
        for (int kind = 0; kind < 4; ++kind)
            box->SetItemData(box->AddString(kNumbers[kind]), kind);
        parent.show();
        return box;
    }
    static QImage Shot(CComboBoxPhoneNumbers* box) { return box->grab().toImage(); }
    static QPoint Arrow(CComboBoxPhoneNumbers* box)
    {
        COMBOBOXINFO info;
        EXPECT_TRUE(box->GetComboBoxInfo(&info));
        return QPoint(info.rcButton.left + 6, kHeight / 2);
    }
};

} // namespace

TEST_F(PhoneFixture, EmptyBoxesPaintOnlyTheirBackgroundFrameAndArrow)
{
    const struct {
        int mode;
        COLORREF back;
        std::vector<std::pair<QPoint, COLORREF>> lines;
        UINT arrow;
    } cases[] = {
        {0, CComboBoxPhoneNumbers::kBack0, {{{0, 11}, 0x797979}, {{60, 0}, 0x797979}, {{60, 21}, 0x797979}},
         CComboBoxPhoneNumbers::kArrowPicture},
        {1,
         CComboBoxPhoneNumbers::kBack1,
         {{{60, 0}, 0x333333}, {{60, 1}, 0x484848}, {{60, 2}, 0x999999}, {{60, 18}, 0x999999}, {{60, 19}, 0x484848},
          {{60, 20}, 0x333333}, {{60, 21}, 0x333333}, {{159, 11}, 0x333333}, {{158, 11}, 0x484848},
          {{157, 11}, 0x999999}, {{0, 11}, CComboBoxPhoneNumbers::kBack1}},
         CComboBoxPhoneNumbers::kArrowPicture},
        {2, CComboBoxPhoneNumbers::kBack2, {{{0, 11}, 0x4E4E4E}, {{159, 11}, 0x4E4E4E}},
         CComboBoxPhoneNumbers::kDialArrowPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CComboBoxPhoneNumbers* box = Make(c.mode);
        ASSERT_EQ(box->GetCurSel(), -1);
        const QImage shot = Shot(box);
        EXPECT_TRUE(Near(shot.pixel(60, 11), Rgb(c.back)));
        EXPECT_FALSE(AnyNear(shot, QRect(3, 3, 120, 16), QColor(Qt::white), 60)) << "no text";
        EXPECT_TRUE(Near(shot.pixel(12, 11), Rgb(c.back))) << "no kind picture";
        for (const auto& [at, colour] : c.lines)
            EXPECT_TRUE(Near(shot.pixel(at), Rgb(colour))) << at.x() << "," << at.y();
        EXPECT_TRUE(Near(shot.pixel(Arrow(box)), FrameColour(c.arrow, 0)));
        delete box;
    }
}

TEST_F(PhoneFixture, TheSelectionShowsItsKindPictureAndNameOrItsOwnText)
{
    const struct {
        int mode;
        int kind;
        UINT picture;
        QPoint cellCentre;
        QRect text;
        bool hasText;
    } cases[] = {
        {0, 1, CComboBoxPhoneNumbers::kKindPicture, {5 + 10, 4 + 7}, {28, 6, 40, 12}, true},
        {1, 2, CComboBoxPhoneNumbers::kKindPicture, {-1 + 10, 2 + 7}, {25, 5, 40, 12}, true},
        {2, 1, CComboBoxPhoneNumbers::kDialKindPicture, {2 + 10, 2 + 10}, {23, 5, 60, 12}, true},
        // Another kind: its cell and no name.
        {1, 3, CComboBoxPhoneNumbers::kKindPicture, {-1 + 10, 2 + 7}, {25, 5, 40, 12}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " kind " << c.kind);
        CComboBoxPhoneNumbers* box = Make(c.mode);
        box->SetCurSel(c.kind);
        const QImage shot = Shot(box);
        EXPECT_TRUE(Near(shot.pixel(c.cellCentre), FrameColour(c.picture, c.kind)));
        EXPECT_EQ(AnyNear(shot, c.text, QColor(Qt::white), 30), c.hasText);
        delete box;
    }
}

TEST_F(PhoneFixture, TheArrowShowsItsPressedCellWhileHeldAndEachCloseOrEnterIsReportedOnce)
{
    CComboBoxPhoneNumbers* box = Make(1);
    EXPECT_EQ(box->GetStyle() & 0x40010213u, 0x40010213u);
    EXPECT_TRUE(box->GetExStyle() & WS_EX_NOPARENTNOTIFY);
    EXPECT_EQ(box->GetItemHeight(), 7);
    EXPECT_EQ(box->SendMessage(CB_SETITEMHEIGHT, 0, 22), 0);
    EXPECT_EQ(box->GetItemHeight(), 22);

    const QPoint arrow = Arrow(box);
    Press(box->Box(), arrow);
    EXPECT_TRUE(Near(Shot(box).pixel(arrow), FrameColour(CComboBoxPhoneNumbers::kArrowPicture, 2)));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(box->mapToGlobal(arrow)));
    Deliver();
    EXPECT_TRUE(Near(Shot(box).pixel(arrow), FrameColour(CComboBoxPhoneNumbers::kArrowPicture, 0)));
    EXPECT_EQ(parent.closeUps, 0);

    // Closed with a choice (keys in the list), then without one, then Enter in the closed box.
    QAbstractItemView* view = box->Box()->view();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(box->GetDroppedState());
    EXPECT_GE(box->GetCurSel(), 0);
    EXPECT_EQ(parent.closeUps, 1);
    box->ShowDropDown(TRUE);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(box->GetDroppedState());
    Deliver(); // a list closed without a choice tells it from the event loop
    EXPECT_EQ(parent.closeUps, 2);
    QTest::keyClick(box->Box(), Qt::Key_Return);
    EXPECT_EQ(parent.closeUps, 3);
    EXPECT_FALSE(box->GetDroppedState());
}

TEST_F(PhoneFixture, PlaceMovesTheBoxOverTheCellAndTheChoosersOpenTheirList)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CComboBoxPhoneNumbers* box = Make(mode);
        const RECT cell{40, 50, 40 + 120, 50 + 24};
        box->Place(cell, 90);
        EXPECT_EQ(box->geometry(), QRect(40, 50, 120, 24));
        EXPECT_EQ(box->GetDroppedWidth(), mode == 0 ? 90 + 120 : 90 + 40);
        if (mode == 0) {
            Deliver();
            EXPECT_FALSE(box->GetDroppedState());
        } else {
            EXPECT_TRUE(loop.loop.RunUntil([&] { return box->GetDroppedState() != FALSE; }, testsupport::kWaitLimitMs));
            box->ShowDropDown(FALSE);
        }
        delete box;
    }
}

TEST_F(PhoneFixture, ListItemsAreWhiteWithTheKindCellTheFocusedOneOnTheRoundedGradient)
{
    const struct {
        int mode;
        UINT picture;
        QPoint cellCentre;
    } cases[] = {
        {0, CComboBoxPhoneNumbers::kKindPicture, {4 + 10, 3 + 7}},
        {1, CComboBoxPhoneNumbers::kKindPicture, {4 + 10, 3 + 7}},
        {2, CComboBoxPhoneNumbers::kDialListKindPicture, {4 + 10, 1 + 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CComboBoxPhoneNumbers* box = Make(c.mode);
        for (UINT state : {0u, static_cast<UINT>(ODS_FOCUS)}) {
            QImage item(150, 22, QImage::Format_ARGB32);
            item.fill(Qt::red);
            {
                QPainter painter(&item);
                box->DrawOwnerItem(&painter, QRect(0, 0, 150, 22), 2, state);
            }
            EXPECT_TRUE(Near(item.pixel(0, 0), QColor(Qt::white)));
            EXPECT_TRUE(Near(item.pixel(c.cellCentre), FrameColour(c.picture, 2)));
            EXPECT_TRUE(AnyNear(item, QRect(27, 4, 60, 14), QColor(Qt::black), 60)) << "the text";
            const QRgb beside = item.pixel(130, 11);
            if (state)
                EXPECT_FALSE(Near(beside, QColor(Qt::white), 3)) << "the gradient";
            else
                EXPECT_TRUE(Near(beside, QColor(Qt::white)));
        }
        delete box;
    }
}

TEST_F(PhoneFixture, NewNumberListsKindNamesAndLeavesItsClosedBoxEmpty)
{
    auto* box = new CComboBoxNewNumber;
    ASSERT_TRUE(box->Create(0, RECT{10, 40, 170, 62}, &parent, 8));
    for (int kind = 0; kind < 3; ++kind)
        box->SetItemData(box->AddString(u"unused"), kind);
    parent.show();
    QImage item(150, 18, QImage::Format_ARGB32);
    item.fill(Qt::red);
    {
        QPainter painter(&item);
        box->DrawOwnerItem(&painter, QRect(0, 0, 150, 18), 1, ODS_COMBOBOXEDIT);
    }
    EXPECT_FALSE(AnyNear(item, item.rect(), QColor(Qt::white), 60)) << "nothing drawn for the closed box";
    {
        QPainter painter(&item);
        box->DrawOwnerItem(&painter, QRect(0, 0, 150, 18), 1, 0);
    }
    EXPECT_TRUE(Near(item.pixel(4 + 10, 7), FrameColour(CComboBoxPhoneNumbers::kKindPicture, 1)));
    EXPECT_TRUE(AnyNear(item, QRect(27, 2, 40, 14), QColor(Qt::black), 60));
    EXPECT_TRUE(Near(item.pixel(120, 9), QColor(Qt::white)));

    QTest::keyClick(box->Box(), Qt::Key_Return);
    box->ShowDropDown(TRUE);
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, 2);
}

} // namespace combo_box_phone_numbers_tests
