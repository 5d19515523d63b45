// Window and drawing helpers on Qt: bringing a window to the front, making the windows below an area
// repaint it, rounded rectangles and lines, and the shared strip of country flags.
#pragma once

#include "model/BitmapCore.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

class QWindow;

// The resource number of the country flags: a strip of 16 x 16 flags.
inline constexpr UINT kCountryFlagsResource = 2217;
inline constexpr int kCountryFlagSize = 16;

// Restores the window when minimised, raises it above the others and activates it: at once when it is
// on the screen, else as soon as it is (the keyboard then goes to it, with or without a window
// manager).
void BringWindowToForeground(QWindow* window);

// Shows, for each rectangle of the region (screen coordinates), a frameless popup of exactly that
// rectangle that takes no focus and paints nothing, on top of the others, and destroys it at once, so
// that the windows below repaint that area. Answers the number of popups shown.
int RepaintScreenRegion(const QRegion& region);
// The same, with the region first limited to the window's own shape (its mask) when it has one.
int RepaintWindowRegion(QWindow* window, const QRegion& region);

// The outline of a rectangle with elliptic corners of size `corner`: the top edge, the top-right arc,
// the right edge, the bottom-right arc, the bottom edge, the bottom-left arc, the left edge, the
// top-left arc.
QPainterPath RoundRectPath(const QRectF& rect, const QSizeF& corner);
// Draw the outline with the pen, fill it with the brush, or draw one line; false when the painter
// cannot paint.
bool DrawRoundRect(QPainter& painter, const QPen& pen, const QRectF& rect, const QSizeF& corner);
bool FillRoundRect(QPainter& painter, const QBrush& brush, const QRectF& rect, const QSizeF& corner);
bool DrawLine(QPainter& painter, const QPen& pen, const QPointF& from, const QPointF& to);

// The country flags (resource kCountryFlagsResource), loaded on first use and again whenever the
// picture is gone; kept for the process. GUI thread.
BitmapCore& GetCountryFlagsImage();
