// Showing a message box through the GUI's dialog host in a test, and driving its window.
#pragma once

#include "guidlgs/MessageBoxWnd.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace msgboxtest {

inline CMessageBoxWnd* OpenWindow(const CMessageBoxDlg& box)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wnd = dynamic_cast<CMessageBoxWnd*>(w); wnd && wnd->isVisible() && &wnd->Box() == &box)
            return wnd;
    return nullptr;
}

// Shows `box` through the GUI's dialog host; `during` runs once its window is on screen. A box still
// open after the wait limit ends with -5.
inline int Show(CMessageBoxDlg& box, const std::function<void(CMessageBoxWnd&)>& during)
{
    CDialogHost::Install();
    bool done = false;
    std::function<void()> poll = [&] {
        CMessageBoxWnd* wnd = OpenWindow(box);
        if (!wnd) {
            QTimer::singleShot(1, qApp, poll);
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(wnd));
        QCoreApplication::processEvents();
        done = true;
        during(*wnd);
    };
    QTimer::singleShot(0, qApp, poll);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { box.EndDialog(-5); });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    const int result = box.DoModal();
    SetDialogHost(nullptr);
    EXPECT_TRUE(done) << "the window was never seen";
    return result;
}

inline void Key(CMessageBoxWnd& wnd, Qt::Key key)
{
    QTest::keyClick(wnd.windowHandle(), key);
    QCoreApplication::processEvents();
}

// A left click at a point of `w` (its own coordinates), routed through the top-level window.
inline void Click(QWidget* w, QPoint p)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), p);
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

} // namespace msgboxtest
