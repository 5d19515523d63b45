// Test support: where a docked bar sits on a real X11 desktop (an Xvfb screen of 1600 x 1000 with
// openbox, which keeps docks' struts free), read back from the X server as a user's other windows
// see it: the bar's strut and the work area the window manager leaves.
#pragma once

#include "testing/WaitLimit.h"
#include "testing/XProperty.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace apptest {

inline constexpr long kDeskWidth = 1600;
inline constexpr long kDeskHeight = 1000;
inline constexpr long kSideBarWidth = 174;

inline std::vector<long> BarStrut(QWidget* bar)
{
    return testsupport::XpropCardinals(std::to_string(bar->winId()), "_NET_WM_STRUT_PARTIAL");
}

// The work area's left edge and width, once the window manager has it so.
inline bool WorkAreaIs(long left, long width)
{
    return QTest::qWaitFor(
        [&] {
            const std::vector<long> area = testsupport::XpropCardinals("root", "_NET_WORKAREA");
            return area.size() >= 4 && area[0] == left && area[2] == width;
        },
        testsupport::kWaitLimitMs);
}

// The bar docked and mapped at the right (2) or left (0) edge, the side bar's width, the whole height.
inline void ExpectDockedAt(QWidget* bar, int edge)
{
    ASSERT_TRUE(bar);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, testsupport::kWaitLimitMs));
    const std::vector<long> right{0, kSideBarWidth, 0, 0, 0, 0, 0, kDeskHeight - 1, 0, 0, 0, 0};
    const std::vector<long> left{kSideBarWidth, 0, 0, 0, 0, kDeskHeight - 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BarStrut(bar), edge == 2 ? right : left);
    EXPECT_TRUE(WorkAreaIs(edge == 2 ? 0 : kSideBarWidth, kDeskWidth - kSideBarWidth))
        << "the window manager keeps the strip free";
}

// The whole width is the work area again: no bar keeps a strip.
inline bool StripGivenBack() { return WorkAreaIs(0, kDeskWidth); }

} // namespace apptest
