// The friend finder's message box as a real offscreen window: one and two buttons at their places and
// their results, an over-long message wrapped and clipped to its inset rectangle, an empty caption.
#include "AddInviteDlgs/AddMessageBoxDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <string>

namespace {

using skintest::AnyNear;
using skintest::Rgb;

// Runs the box modally; `during` runs once it is up (its picture may be grabbed there).
int RunBox(CAddMessageBoxDlg& box, const std::function<void()>& during)
{
    QTimer::singleShot(0, &box, during);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { box.EndDialog(-5); });
    guard.start(20000);
    return box.DoModal();
}

QPoint Client(int x, int y) { return QPoint(x + CVelmoRoundBaseDlg::kFrame, y + CVelmoRoundBaseDlg::kHeader); }

} // namespace

TEST(AddMessageBox, OneButtonIsCentredAndTwoKeepToTheRight)
{
    skintest::GuiLoopScope scope;
    CAddMessageBoxDlg single(nullptr, u"Please enter an e-mail address.", u"Invite", 1);
    QImage shot;
    EXPECT_EQ(RunBox(single,
                  [&] {
                      shot = single.grab().toImage();
                      single.GetOkBtn().SendMessage(WM_KEYDOWN, VK_RETURN, 0);
                  }),
              win::ui::IDOK);
    EXPECT_EQ(single.size(), QSize(CAddMessageBoxDlg::kWidth, CAddMessageBoxDlg::kHeight));
    EXPECT_EQ(single.GetWindowText(), u"Invite");
    const RECT c = single.GetClientRect();
    const QRect ok = single.GetOkBtn().geometry().translated(-Client(0, 0));
    EXPECT_EQ(ok.left(), (RectWidth(c) - ok.width()) / 2);
    EXPECT_EQ(ok.bottom() + 1, c.bottom - 10);
    EXPECT_FALSE(single.GetCancelBtn().isVisible());
    EXPECT_FALSE(single.GetCloseBtn().isVisible());
    EXPECT_EQ(single.GetOkBtn().GetWindowText(), u"OK");
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(AnyNear(shot, QRect(Client(20, 10), QSize(RectWidth(c) - 40, RectHeight(c) - 50)), Rgb(CAddMessageBoxDlg::kText), 60))
        << "the message";
    EXPECT_TRUE(skintest::Near(shot.pixel(Client(3, 3)), QColor(255, 255, 255))) << "white body";

    CAddMessageBoxDlg two(nullptr, u"Add all?", u"", 0);
    EXPECT_EQ(RunBox(two, [&] { two.SendMessage(WM_COMMAND, CAddMessageBoxDlg::IDC_MSG_CANCEL, 0); }), win::ui::IDCANCEL);
    EXPECT_TRUE(two.GetWindowText().empty()) << "an empty caption";
    const QRect cancel = two.GetCancelBtn().geometry().translated(-Client(0, 0));
    const QRect ok2 = two.GetOkBtn().geometry().translated(-Client(0, 0));
    const RECT c2 = two.GetClientRect();
    EXPECT_TRUE(two.GetCancelBtn().isVisibleTo(&two));
    EXPECT_EQ(cancel.right() + 1, c2.right - 7);
    EXPECT_EQ(cancel.bottom() + 1, c2.bottom - 9);
    EXPECT_EQ(ok2.right() + 1, cancel.left() - 5);
    EXPECT_EQ(ok2.top(), cancel.top());
    EXPECT_EQ(two.GetCancelBtn().GetWindowText(), u"Cancel");
    CAddMessageBoxDlg again(nullptr, u"Add all?", u"", 0);
    EXPECT_EQ(RunBox(again, [&] { again.SendMessage(WM_COMMAND, CAddMessageBoxDlg::IDC_MSG_OK, 0); }), win::ui::IDOK);
}

TEST(AddMessageBox, ALongMessageIsClippedToItsRectangle)
{
    skintest::GuiLoopScope scope;
    std::u16string text;
    for (int i = 0; i < 80; ++i)
        text += u"Words that wrap again and again ";
    CAddMessageBoxDlg box(nullptr, text, u"Long", 1);
    QImage shot;
    RunBox(box, [&] {
        shot = box.grab().toImage();
        box.EndDialog(win::ui::IDOK);
    });
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(box.size(), QSize(CAddMessageBoxDlg::kWidth, CAddMessageBoxDlg::kHeight)) << "the box does not grow";
    const RECT r = box.GetMessageRect();
    const QColor text_(Rgb(CAddMessageBoxDlg::kText));
    EXPECT_TRUE(AnyNear(shot, QRect(Client(r.left, r.top), Client(r.right - 1, r.top + 5)), text_, 60)) << "filled to the top";
    EXPECT_FALSE(AnyNear(shot, QRect(Client(r.left, 0), Client(r.right - 1, r.top - 1)), text_, 60)) << "nothing above";
    const QRect okArea = box.GetOkBtn().geometry();
    EXPECT_FALSE(AnyNear(shot, QRect(Client(0, r.bottom), QPoint(shot.width() - 8, okArea.top() - 1)), text_, 60))
        << "nothing below the rectangle";
    EXPECT_FALSE(AnyNear(shot, QRect(Client(0, r.top), Client(r.left - 1, r.bottom - 1)), text_, 60)) << "nor left of it";
}
