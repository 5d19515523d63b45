// The screen-sharing notice and the maximize question: the four flag combinations as drawn, the
// answers of its buttons and keys.
#include "guidlgs/DesktopNotificationDlg.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <functional>

namespace desktop_notification_dlg_tests {

using namespace win::ui;

namespace {

struct Answer {
    int modal = 0;
    int result = -1;
};

// Runs the box; `act` is done once it is open.
Answer RunBox(CDesktopNotificationDlg& box, const std::function<void()>& act)
{
    QTimer::singleShot(0, [&] {
        QCoreApplication::processEvents();
        act();
    });
    Answer a;
    a.modal = box.DoModal();
    a.result = box.GetResult();
    return a;
}

void Click(CBtnEx& button)
{
    button.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
}

} // namespace

TEST(DesktopNotification, OnlyTheConfirmButtonConfirms)
{
    skintest::GuiLoopScope loop;
    struct Case {
        const char* name;
        std::function<void(CDesktopNotificationDlg&)> act;
        int modal, result;
    } cases[] = {
        {"OK", [](CDesktopNotificationDlg& d) { Click(d.GetButton(CDesktopNotificationDlg::kConfirmId)); }, win::ui::IDOK, 1},
        {"Cancel", [](CDesktopNotificationDlg& d) { Click(d.GetButton(CDesktopNotificationDlg::kCancelId)); }, win::ui::IDCANCEL, 0},
        {"close button", [](CDesktopNotificationDlg& d) { Click(d.GetButton(CDesktopNotificationDlg::kCloseId)); }, win::ui::IDCANCEL, 0},
        {"WM_CLOSE", [](CDesktopNotificationDlg& d) { d.SendMessage(WM_CLOSE, 0, 0); }, win::ui::IDCANCEL, 0},
        {"Escape", [](CDesktopNotificationDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, win::ui::IDCANCEL, 0},
        {"Enter", [](CDesktopNotificationDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, win::ui::IDCANCEL, 0},
        {"Enter on OK", [](CDesktopNotificationDlg& d) {
             d.GetButton(CDesktopNotificationDlg::kConfirmId).setFocus();
             QTest::keyClick(&d.GetButton(CDesktopNotificationDlg::kConfirmId), Qt::Key_Return);
         }, win::ui::IDOK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDesktopNotificationDlg box(nullptr, false, false, false);
        const Answer a = RunBox(box, [&] { c.act(box); });
        EXPECT_EQ(a.modal, c.modal);
        EXPECT_EQ(a.result, c.result);
    }
}

TEST(DesktopNotification, TheFourFlagCombinationsAsDrawn)
{
    skintest::GuiLoopScope loop;
    const int frame = GetSystemMetrics(SM_CXFRAME);
    struct Case {
        bool recording, watch;
        int height;
        const char16_t* body;
    } cases[] = {
        {false, false, 210, u"Please note that your screen will be\nviewed by all the video call participants."},
        {true, false, 210, u"Please note that your screen will be\nviewed by all the video call participants."},
        {false, true, 230,
         u"Please note that your screen will be\nviewed by all the video call participants, and the Watch Together "
         u"video will be closed."},
        {true, true, 230,
         u"Please note that your screen will be\nviewed by all the video call participants, and the Watch Together "
         u"video will be closed."},
    };
    const QColor picture = skintest::FrameColour(CDesktopNotificationDlg::kSharingPicture, 0);
    const QColor button = skintest::FrameColour(CDesktopNotificationDlg::kButtonStrip, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recording) + std::to_string(c.watch));
        CDesktopNotificationDlg box(nullptr, c.recording, c.watch, false);
        QImage shot;
        RECT client{};
        RECT confirm{}, cancel{}, close{};
        QSize size;
        RunBox(box, [&] {
            size = box.size();
            client = box.GetClientRect();
            confirm = box.GetButton(CDesktopNotificationDlg::kConfirmId).GetRect();
            cancel = box.GetButton(CDesktopNotificationDlg::kCancelId).GetRect();
            close = box.GetButton(CDesktopNotificationDlg::kCloseId).GetRect();
            box.Invalidate();
            shot = box.grab().toImage();
            box.SendMessage(WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(size, QSize(CDesktopNotificationDlg::kClientWidth + 2 * frame, c.height + frame));
        EXPECT_EQ(box.TitleText(), u"Share screen");
        EXPECT_EQ(box.BodyText(), c.body);
        EXPECT_EQ(box.BodyTop(), c.recording ? 65 : 90);
        EXPECT_EQ(box.BodyHeight(), c.recording ? 100 : 125);
        // The buttons: close in the top-right corner, OK and Cancel side by side, centred at the bottom.
        const int W = RectWidth(client);
        EXPECT_EQ(close.right - frame, client.right - 12);
        EXPECT_EQ(close.top - frame, 12);
        EXPECT_EQ(cancel.left, confirm.right + 5);
        EXPECT_EQ(confirm.top, cancel.top);
        EXPECT_EQ(cancel.bottom - frame, client.bottom - 10);
        EXPECT_EQ(confirm.left - frame, (W - RectWidth(confirm) - RectWidth(cancel) - 5) / 2);
        // In window coordinates: the picture higher up with the recording note, the note's box, the
        // separator lines and the black body.
        const int x0 = frame, y0 = frame, bottom = frame + client.bottom;
        EXPECT_TRUE(skintest::Near(shot.pixel(x0 + 30 + 10, y0 + (c.recording ? 58 : 83) + 10), picture, 3));
        EXPECT_EQ(skintest::Near(shot.pixel(x0 + 30 + 10, y0 + 83 + 46), picture, 3), !c.recording);
        EXPECT_EQ(skintest::Near(shot.pixel(x0 + 14, bottom - 60), QColor(0x34, 0x34, 0x34), 4), c.recording);
        EXPECT_TRUE(skintest::Near(shot.pixel(x0 + 200, y0 + 43), QColor(0x66, 0x66, 0x66), 4));
        EXPECT_TRUE(skintest::Near(shot.pixel(x0 + 200, bottom - 45), QColor(0x66, 0x66, 0x66), 4));
        EXPECT_TRUE(skintest::Near(shot.pixel(x0 + 5, y0 + 50), QColor(0, 0, 0), 2));
        EXPECT_TRUE(skintest::Near(shot.pixel(confirm.left + 8, confirm.top + 3), button, 3));
    }
}

TEST(DesktopNotification, TheMaximizeQuestionHasItsOwnTextsAndPicture)
{
    skintest::GuiLoopScope loop;
    CDesktopNotificationDlg box(nullptr, false, false, true);
    EXPECT_EQ(box.TitleText(), u"Maximize window");
    EXPECT_EQ(box.BodyText(), u"More space is needed to display the video.\nWould you like to maximize the window?");
    QImage shot;
    const Answer a = RunBox(box, [&] {
        shot = box.grab().toImage();
        Click(box.GetButton(CDesktopNotificationDlg::kConfirmId));
    });
    EXPECT_EQ(a.modal, win::ui::IDOK);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    EXPECT_TRUE(skintest::Near(shot.pixel(frame + 40, frame + 93),
                               skintest::FrameColour(CDesktopNotificationDlg::kMaximizePicture, 0), 3));
}

} // namespace desktop_notification_dlg_tests
