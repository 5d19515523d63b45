// Test support: a rectangle's middle, and its text in GoogleTest's messages.
#pragma once

#include "platform/win/Rect.h"

#include <QPoint>

#include <ostream>

inline QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

inline void PrintTo(const RECT& r, std::ostream* out)
{
    *out << '(' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ')';
}
