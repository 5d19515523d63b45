// The curtain notice and the ID suggestion list as real offscreen windows, their timers on a virtual
// clock: the curtain's box, its end after one second and its going; the list's size and place, its
// rows as painted, the hover, clicks on the header and on a suggestion, and losing the focus.
#include "guidlgs/CurtainWMDlg.h"
#include "guidlgs/VelmoIdSuggestDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace curtain_notice_tests {

namespace {

using skintest::AnyNear;
using skintest::Near;

class Windows : public ::testing::Test {
protected:
    void SetUp() override { win::ui::SetProcessGuiLoop(&loop); }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        win::ui::SetProcessGuiLoop(nullptr);
    }
    win::ui::QtLoop qtLoop;
    paneltest::VirtualTimerLoop loop{qtLoop};
};

TEST_F(Windows, TheCurtainShowsOneBoxAndEndsItselfAfterOneSecond)
{
    const RECT covered{40, 30, 40 + 316, 30 + 431};
    CCurtainWMDlg curtain(nullptr, covered, u"Your friend request was sent", u"CONGRATS!");
    bool openAt999 = false;
    QPointer<CCurtainMessageBoxDlg> box;
    QImage boxShot, curtainShot;
    std::function<void()> poll = [&] {
        if (!curtain.GetBox() || !curtain.GetBox()->isVisible()) {
            QTimer::singleShot(1, qApp, poll);
            return;
        }
        box = curtain.GetBox();
        // Another show-box message makes no second box.
        curtain.SendMessage(CCurtainWMDlg::WM_CURTAIN_SHOW_BOX);
        EXPECT_EQ(curtain.GetBox(), box.data());
        EXPECT_EQ(curtain.findChildren<CCurtainMessageBoxDlg*>().size(), 1);
        EXPECT_TRUE(loop.Armed(CCurtainWMDlg::kEndTimer));
        curtainShot = curtain.grab().toImage();
        boxShot = box->grab().toImage();
        loop.Advance(999);
        openAt999 = curtain.IsModalRunning();
        loop.Advance(1);
    };
    QTimer::singleShot(0, qApp, poll);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { curtain.EndDialog(-5); });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));

    EXPECT_EQ(curtain.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAt999);
    EXPECT_EQ(loop.fired[CCurtainWMDlg::kEndTimer], 1);
    EXPECT_FALSE(loop.Armed(CCurtainWMDlg::kEndTimer));
    EXPECT_EQ(curtain.geometry(), QRect(40, 30, 316, 431));
    ASSERT_FALSE(curtainShot.isNull());
    EXPECT_TRUE(Near(curtainShot.pixel(158, 420), QColor(255, 255, 255)));
    // The box: the dark title strip with the white title, the white body with the grey message.
    ASSERT_FALSE(boxShot.isNull());
    EXPECT_EQ(boxShot.size(), QSize(CCurtainMessageBoxDlg::kWidth, CCurtainMessageBoxDlg::kHeight));
    EXPECT_TRUE(Near(boxShot.pixel(5, 13), skintest::Rgb(CCurtainMessageBoxDlg::kDark)));
    EXPECT_TRUE(AnyNear(boxShot, QRect(60, 2, 135, 22), QColor(255, 255, 255), 10));
    EXPECT_TRUE(AnyNear(boxShot, QRect(20, 40, 215, 70), skintest::Rgb(CCurtainMessageBoxDlg::kMessageText), 30));

    // The box is still there after the end; the curtain's going takes it along.
    ASSERT_TRUE(box);
    curtain.DestroyWindow();
    EXPECT_EQ(curtain.GetBox(), nullptr);
    EXPECT_FALSE(box);
}

int TextWidth(const std::u16string& s)
{
    GdiTFont font(u"Arial", 13, 0);
    HDC screen = win::ui::GetDC(nullptr);
    const int w = CDCEx(screen).MeasureText(s.c_str(), static_cast<int>(s.size()), font).cx;
    win::ui::ReleaseDC(nullptr, screen);
    return w;
}

void Move(QWidget& w, QPoint at)
{
    QTest::mouseMove(w.windowHandle(), at);
    QCoreApplication::processEvents();
}

void Release(QWidget& w, QPoint at)
{
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

TEST_F(Windows, TheSuggestionListSizesItselfPaintsItsRowsAndTellsItsParent)
{
    paneltest::RecordingParent parent;
    parent.watched = {WM_ID_SUGGESTION_CHOSEN};
    // Waits (bounded) for the parent to have been posted `n` announcements.
    auto chosenPosts = [&](size_t n) {
        EXPECT_TRUE(qtLoop.RunUntil([&] { return parent.got.size() >= n; }, testsupport::kWaitLimitMs));
        return parent.got.size();
    };
    QPointer<CVelmoIdSuggestDlg> list = new CVelmoIdSuggestDlg(&parent);
    ASSERT_TRUE(list->CreateModeless());
    list->m_aSuggestions = {u"alice1", u"alice_in_wonderland", u"alice.b"};
    list->ShowAt(POINT{500, 200});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.data()));
    const int w = TextWidth(u"alice_in_wonderland") + 20;
    EXPECT_EQ(list->geometry(), QRect(500 - w, 200, w, 23 * 3 + 13));
    EXPECT_FALSE(list->GetExStyle() & WS_EX_TOPMOST);

    // Rows of 82 / 4 = 20 pixels: the blue header with black text, white suggestions from x 10.
    QImage shot = list->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(1, 10), QColor(0, 158, 248)));
    EXPECT_TRUE(AnyNear(shot, QRect(0, 0, w, 20), QColor(0, 0, 0), 30));
    EXPECT_TRUE(Near(shot.pixel(1, 30), QColor(52, 52, 53)));
    EXPECT_TRUE(Near(shot.pixel(w - 2, 79), QColor(52, 52, 53)));
    EXPECT_TRUE(AnyNear(shot, QRect(10, 20, w - 10, 20), QColor(255, 255, 255), 30));
    EXPECT_FALSE(AnyNear(shot, QRect(0, 20, 9, 60), QColor(255, 255, 255), 30)) << "the text starts at x 10";

    // The hovered row is lighter.
    Move(*list, QPoint(w / 2, 50));
    EXPECT_EQ(list->GetHoverRow(), 2);
    shot = list->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(1, 50), QColor(77, 79, 79)));
    EXPECT_TRUE(Near(shot.pixel(1, 30), QColor(52, 52, 53)));

    // A click on the header tells the parent and chooses nothing; one on a suggestion chooses it.
    Move(*list, QPoint(w / 2, 5));
    Release(*list, QPoint(w / 2, 5));
    EXPECT_EQ(chosenPosts(1), 1u);
    EXPECT_EQ(list->GetChosenId(), u"");
    Move(*list, QPoint(w / 2, 50));
    Release(*list, QPoint(w / 2, 50));
    EXPECT_EQ(chosenPosts(2), 2u);
    EXPECT_EQ(list->GetChosenId(), u"alice_in_wonderland");
    EXPECT_EQ(list->GetHoverRow(), -1);
    for (const auto& got : parent.got) {
        EXPECT_EQ(got.wParam, 0u);
        EXPECT_EQ(got.lParam, 0);
    }

    // Following the owner keeps the size; losing the focus hides the list.
    list->MoveTo(POINT{640, 310});
    EXPECT_EQ(list->geometry(), QRect(640 - w, 310, w, 82));
    list->SendMessage(WM_KILLFOCUS);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->GetHoverRow(), -1);

    // Without suggestions: the header alone, 13 pixels high.
    QPointer<CVelmoIdSuggestDlg> empty = new CVelmoIdSuggestDlg(&parent);
    ASSERT_TRUE(empty->CreateModeless());
    empty->ShowAt(POINT{300, 100});
    EXPECT_EQ(empty->geometry(), QRect(280, 100, 20, 13));
    shot = empty->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(1, 12), QColor(0, 158, 248)));

    // Destroyed, each deletes itself.
    list->DestroyWindow();
    empty->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list);
    EXPECT_FALSE(empty);
}

} // namespace

} // namespace curtain_notice_tests
