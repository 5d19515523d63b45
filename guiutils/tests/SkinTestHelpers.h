// What the skin tests share: the colours the picture generator gives each strip frame, a parent
// window that counts its commands, and picture probes.
#pragma once

#include "model/MsgCatalog.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/Window.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace skintest {

// Timers run on the GUI loop, which windows bind to when they are made: hold one before them.
struct GuiLoopScope {
    win::ui::QtLoop loop;
    GuiLoopScope() { win::ui::SetProcessGuiLoop(&loop); }
    ~GuiLoopScope() { win::ui::SetProcessGuiLoop(nullptr); }
};

// The UI language switched to a language number for a test, English again after it.
struct LanguageGuard {
    explicit LanguageGuard(int number) { i18n::Locale::Get().SetLanguage(number); }
    ~LanguageGuard() { i18n::Locale::Get().SetLanguage(2); }
};

// The colour of frame `frame` of picture `id` (testing/probe_skin/MakeSkinPictures.py FrameColour).
inline QColor FrameColour(unsigned id, int frame)
{
    return QColor((40 + 50 * frame) % 256, static_cast<int>((id * 37) % 200 + 40), static_cast<int>((id * 91) % 200 + 40));
}

// The row colour of a tiled caption strip (RowColour).
inline QColor RowColour(unsigned id, int y)
{
    const int base = id == 2209 ? 60 : 150;
    return QColor(base + y, base + y, base + 2 * y);
}

inline bool Near(QRgb a, const QColor& b, int tolerance = 2)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Whether any pixel of `area` is near `colour`.
inline bool AnyNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Near(image.pixel(x, y), colour, tolerance))
                return true;
    return false;
}

// A COLORREF as a colour.
inline QColor Rgb(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Input through the top-level window, so that it is routed as the window system routes it (to the
// widget under the pointer, or to the one holding the capture). Points are in `w`'s coordinates.
// Each call returns once its events were delivered.
inline QPoint At(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
inline void Deliver() { QCoreApplication::processEvents(); }
inline void Move(QWidget* w, QPoint p)
{
    QTest::mouseMove(w->window()->windowHandle(), At(w, p));
    Deliver();
}
inline void Press(QWidget* w, QPoint p)
{
    QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, At(w, p));
    Deliver();
}
inline void Release(QWidget* w, QPoint p)
{
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, At(w, p));
    Deliver();
}
inline void Click(QWidget* w, QPoint p)
{
    Press(w, p);
    Release(w, p);
}
inline void DoubleClick(QWidget* w, QPoint p)
{
    QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {}, At(w, p));
    Deliver();
}

// A parent window that counts the close-ups its combo boxes report.
class CloseUpParent : public win::ui::Window {
public:
    CloseUpParent() { resize(300, 200); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMBO_CLOSEUP)
            ++closeUps;
        return Window::WindowProc(message, wParam, lParam);
    }
    int closeUps = 0;
};

// A parent window that records the commands and check-box toggles of its children.
class ParentWnd : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    ParentWnd() { resize(300, 200); }
    LRESULT OnCommandMsg(WPARAM wParam, LPARAM)
    {
        commands.push_back(LOWORD(wParam));
        return 0;
    }
    LRESULT OnToggled(WPARAM wParam, LPARAM lParam)
    {
        toggles.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    }
    LRESULT OnErase(WPARAM wParam, LPARAM);
    std::vector<int> commands;
    std::vector<std::pair<int, int>> toggles;
};

} // namespace skintest
