// Menus: the model edited by command and by position, owner-drawn items measured and painted through
// the object attached to their menu or the owner's messages, and the real popup on the offscreen
// platform chosen by a click.
#include "platform/ui/Menu.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <cstdlib>
#include <string>

namespace menu_tests {

using namespace win::ui;

namespace {

// Measures items as 10 + id wide and 20 high (5 for separators) and paints them red, blue when
// selected; records the states it was asked to draw.
class StubDraw : public MenuOwnerDraw {
public:
    void MeasureItem(MEASUREITEMSTRUCT* m) override
    {
        m->itemWidth = 10 + m->itemID;
        m->itemHeight = m->itemID == 0 ? 5 : 20;
    }
    void DrawItem(DRAWITEMSTRUCT* d) override
    {
        states.push_back(d->itemState);
        HBRUSH b = CreateSolidBrush(d->itemState & ODS_SELECTED ? RGB(0, 0, 255) : RGB(255, 0, 0));
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
    }
    std::vector<UINT> states;
};

class OwnerWnd : public Window {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnMeasure(WPARAM, LPARAM l)
    {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        m->itemWidth = 77;
        m->itemHeight = 33;
        return TRUE;
    }
    LRESULT OnCommandMsg(WPARAM w, LPARAM)
    {
        commands.push_back(LOWORD(w));
        return 0;
    }
    std::vector<UINT> commands;
};

BEGIN_MESSAGE_MAP(OwnerWnd, Window)
ON_MESSAGE(WM_MEASUREITEM, &OwnerWnd::OnMeasure)
ON_MESSAGE(WM_COMMAND, &OwnerWnd::OnCommandMsg)
END_MESSAGE_MAP()

HMENU SampleMenu()
{
    return LoadMenuFromTable({
        {MF_STRING, 100, u"&Open\tCtrl+O", {}},
        {MF_SEPARATOR, 0, u"", {}},
        {MF_POPUP, 0, u"More", {{MF_STRING, 201, u"Two", {}}, {MF_GRAYED, 202, u"Gray", {}}}},
        {MF_STRING, 300, u"Three", {}},
    });
}

TEST(MenuModel, TableEditsByCommandAndPositionAndItemInfo)
{
    HMENU m = SampleMenu();
    ASSERT_EQ(GetMenuItemCount(m), 4);
    HMENU sub = GetSubMenu(m, 2);
    ASSERT_TRUE(IsMenu(sub));
    EXPECT_EQ(GetMenuItemID(m, 2), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemID(sub, 0), 201u);
    EXPECT_EQ(GetMenuStringW(m, 100, MF_BYCOMMAND, 3), u"&Op");

    EXPECT_TRUE(InsertMenuW(m, 300, MF_STRING, 250, u"Before three"));
    EXPECT_TRUE(InsertMenuW(m, 0, MF_BYPOSITION | MF_CHECKED, 50, u"First"));
    EXPECT_TRUE(InsertMenuW(m, 99, MF_BYPOSITION, 900, u"Last"));
    EXPECT_FALSE(InsertMenuW(m, 12345, MF_STRING, 1, u"no such command"));
    EXPECT_EQ(GetMenuItemID(m, 0), 50u);
    EXPECT_EQ(GetMenuItemID(m, 4), 250u);
    EXPECT_EQ(GetMenuItemID(m, 6), 900u);

    EXPECT_EQ(CheckMenuItem(m, 50, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(m, 1, MF_BYPOSITION | MF_CHECKED), 0u);
    EXPECT_TRUE(SetMenuDefaultItem(m, 300, FALSE));
    EXPECT_TRUE(SetMenuDefaultItem(m, 100, FALSE)); // only one default
    EXPECT_FALSE(GetMenuState(m, 300, MF_BYCOMMAND) & MF_DEFAULT);
    EnableMenuItem(m, 100, MF_GRAYED);

    MENUITEMINFOW info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE | MIIM_SUBMENU | MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(m, 100, FALSE, &info));
    EXPECT_EQ(info.fState, MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
    EXPECT_EQ(info.text, u"&Open\tCtrl+O");
    EXPECT_EQ(info.wID, 100u);
    ASSERT_TRUE(GetMenuItemInfoW(m, 3, TRUE, &info));
    EXPECT_EQ(info.hSubMenu, sub);
    EXPECT_EQ(info.wID, reinterpret_cast<UINT_PTR>(sub)); // a popup item's id is its submenu
    ASSERT_TRUE(GetMenuItemInfoW(m, 2, TRUE, &info));
    EXPECT_EQ(info.fType, MFT_SEPARATOR);
    EXPECT_TRUE(info.text.empty());

    MENUITEMINFOW set;
    set.fMask = MIIM_TYPE | MIIM_DATA;
    set.fType = MFT_OWNERDRAW;
    set.dwItemData = 42;
    set.text = u"Drawn";
    ASSERT_TRUE(SetMenuItemInfoW(m, 300, FALSE, &set));
    EXPECT_EQ(GetMenuState(m, 300, MF_BYCOMMAND) & MF_OWNERDRAW, MF_OWNERDRAW);
    EXPECT_EQ(m->items[5].data, 42u);

    EXPECT_TRUE(ModifyMenuW(m, 5, MF_BYPOSITION | MF_STRING, 301, u"Renamed"));
    EXPECT_EQ(m->items[5].data, 42u); // item data survives a modification
    EXPECT_TRUE(RemoveMenu(m, 6, MF_BYPOSITION));
    EXPECT_TRUE(DeleteMenu(m, 3, MF_BYPOSITION)); // the popup: its submenu goes with it
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_EQ(GetMenuItemCount(m), 5);
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(IsMenu(m));
}

TEST(MenuModel, DestroyTakesSubmenusAlong)
{
    HMENU m = SampleMenu();
    HMENU sub = GetSubMenu(m, 2);
    DestroyMenu(m);
    EXPECT_FALSE(IsMenu(sub));
}

TEST(MenuOwnerDrawing, AttachedObjectMeasuresAndPaintsOwnerWindowOtherwise)
{
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_OWNERDRAW, 30, u"a");
    AppendMenuW(m, MF_OWNERDRAW | MF_GRAYED | MF_CHECKED, 40, u"b");
    AppendMenuW(m, MF_OWNERDRAW | MF_SEPARATOR, 0, u"");
    OwnerWnd owner;
    // Without an attached object the owner's WM_MEASUREITEM answers.
    EXPECT_EQ(MeasureMenuItem(m, 0, &owner).cx, 77);

    StubDraw draw;
    m->ownerDraw = &draw;
    EXPECT_EQ(MeasureMenuItem(m, 0, &owner).cx, 40);
    EXPECT_EQ(MeasureMenuItem(m, 0, &owner).cy, 20);
    EXPECT_EQ(MeasureMenuItem(m, 2, &owner).cy, 5);

    const QImage plain = PaintMenuItem(m, 0, 0, 50);
    ASSERT_EQ(plain.size(), QSize(50, 20));
    EXPECT_EQ(plain.pixel(25, 10), 0xFFFF0000u);
    const QImage selected = PaintMenuItem(m, 1, ODS_SELECTED, 50);
    EXPECT_EQ(selected.pixel(49, 19), 0xFF0000FFu);
    ASSERT_EQ(draw.states.size(), 2u);
    EXPECT_EQ(draw.states[1], ODS_SELECTED | ODS_GRAYED | ODS_CHECKED);
    DestroyMenu(m);
}

// Ends the menu that a tracking test's timer drives when the timer's checks stop early: a failed
// assertion there would otherwise leave the menu open and the test waiting on it until its time-out.
class EndMenuUnlessDone {
public:
    ~EndMenuUnlessDone()
    {
        for (int open = 0; !m_done && open < 3 && EndMenu(); ++open) {
        }
    }
    void Done() { m_done = true; }

private:
    bool m_done = false;
};

TEST(MenuTracking, TrackerSeesPlacementAndOnlyEnabledChoicesCount)
{
    HMENU m = SampleMenu();
    OwnerWnd owner;
    MenuTrack seen;
    UINT_PTR pick = 202; // grayed, in the submenu
    SetMenuTracker([&](const Menu&, POINT) {
        seen = CurrentMenuTrack();
        return pick;
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTALIGN, 300, 40, &owner), 0u);
    EXPECT_EQ(seen.flags, TPM_RETURNCMD | TPM_RIGHTALIGN);
    EXPECT_EQ(seen.point.x, 300);
    EXPECT_EQ(seen.owner, &owner);
    pick = 201;
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, &owner), 201u);
    EXPECT_EQ(TrackPopupMenu(m, 0, 0, 0, &owner), 1u); // posts WM_COMMAND
    SetMenuTracker(nullptr);
    EXPECT_EQ(CurrentMenuTrack().menu, nullptr);
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    DestroyMenu(m);
}

TEST(MenuTracking, RealPopupPaintsOwnerDrawnItemsAndAClickChooses)
{
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_OWNERDRAW, 30, u"a");
    AppendMenuW(m, MF_OWNERDRAW, 60, u"b");
    StubDraw draw;
    m->ownerDraw = &draw;
    QImage grabbed;
    QTimer::singleShot(0, [&] {
        EndMenuUnlessDone guard;
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        auto* item = qobject_cast<QWidgetAction*>(popup->actions().at(1))->defaultWidget();
        ASSERT_EQ(item->size(), QSize(85, 20)) << "as wide as it measured (10 + 60) and a check mark";
        grabbed = item->grab().toImage();
        guard.Done();
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(5, 5));
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, nullptr), 60u);
    ASSERT_FALSE(grabbed.isNull());
    EXPECT_EQ(grabbed.pixel(35, 10) & 0xFFFFFF, 0xFF0000u);
    DestroyMenu(m);
}

// Every owner-drawn item spans the menu's width, as its item rectangle does on Windows: a short item
// is painted out to the menu's right edge, where the longest one ends, not as wide as it measured. The
// menu is as wide as its longest item measured and a check mark (15), as the desktop widens them.
TEST(MenuTracking, OwnerDrawnItemsSpanTheWholeMenu)
{
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_OWNERDRAW, 30, u"short");
    AppendMenuW(m, MF_OWNERDRAW, 90, u"long");
    AppendMenuW(m, MF_OWNERDRAW, 50, u"middle");
    StubDraw draw;
    m->ownerDraw = &draw;
    std::vector<QSize> sizes;
    QImage shortItem;
    QTimer::singleShot(0, [&] {
        EndMenuUnlessDone guard;
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* a : popup->actions())
            sizes.push_back(qobject_cast<QWidgetAction*>(a)->defaultWidget()->size());
        shortItem = qobject_cast<QWidgetAction*>(popup->actions().at(0))->defaultWidget()->grab().toImage();
        popup->close();
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, nullptr), 0u);
    ASSERT_EQ(sizes.size(), 3u);
    for (const QSize& s : sizes)
        EXPECT_EQ(s, QSize(115, 20)) << "an item as wide as the longest (10 + 90) and a check mark";
    ASSERT_EQ(shortItem.width(), 115);
    EXPECT_EQ(shortItem.pixel(113, 10) & 0xFFFFFF, 0xFF0000u) << "the short item is drawn to the menu's edge";
    DestroyMenu(m);
}

TEST(MenuTracking, OwnerDrawnSubmenuOpensOnHoverAndItsChoiceEndsTheMenu)
{
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_OWNERDRAW, 70, u"inner");
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    StubDraw draw, subDraw;
    m->ownerDraw = &draw;
    sub->ownerDraw = &subDraw;
    QTimer::singleShot(0, [&] {
        EndMenuUnlessDone guard;
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        QWidget* more = qobject_cast<QWidgetAction*>(popup->actions().at(0))->defaultWidget();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), more->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(more, &enter);
        auto* inner = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(inner, popup);
        QWidget* item = qobject_cast<QWidgetAction*>(inner->actions().at(0))->defaultWidget();
        guard.Done();
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(5, 5));
    });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, nullptr), 70u);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    DestroyMenu(m);
}

// Runs only as the child of the test below, on the X11 platform of the test's own display: a window
// that holds the mouse (its capture, and the pointer as a capture taken during a press holds it) opens
// a menu; the menu takes the mouse, and the real pointer moved onto an owner-drawn submenu item opens
// the submenu.
TEST(MenuTrackingOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Window holder;
    holder.resize(300, 300);
    holder.move(0, 0);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder, testsupport::kWaitLimitMs));
    holder.SetCapture();
    holder.grabMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), &holder) << "the X server refused the grab the fault needs";

    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_OWNERDRAW, 70, u"inner");
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_OWNERDRAW, 30, u"plain");
    AppendMenuW(m, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    StubDraw draw, subDraw;
    m->ownerDraw = &draw;
    sub->ownerDraw = &subDraw;
    QWidget* grabberInMenu = &holder;
    Window* captureInMenu = &holder;
    bool submenuOpened = false;
    auto xdotool = [](const QPoint& at, bool click) {
        std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())};
        if (click) {
            argv.push_back("click");
            argv.push_back("1");
        }
        return testsupport::RunTool(argv, {}, {}, testsupport::kWaitLimitMs).status;
    };
    QTimer::singleShot(0, [&] {
        EndMenuUnlessDone guard;
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        grabberInMenu = QWidget::mouseGrabber();
        captureInMenu = Window::GetCapture();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, testsupport::kWaitLimitMs));
        QWidget* more = qobject_cast<QWidgetAction*>(popup->actions().at(1))->defaultWidget();
        // The pointer comes from the first item to the second, as a hand moves it.
        QWidget* plain = qobject_cast<QWidgetAction*>(popup->actions().at(0))->defaultWidget();
        ASSERT_EQ(xdotool(plain->mapToGlobal(plain->rect().center()), false), 0);
        ASSERT_EQ(xdotool(more->mapToGlobal(more->rect().center()), false), 0);
        QMenu* inner = nullptr;
        submenuOpened = QTest::qWaitFor(
            [&] {
                inner = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return inner && inner != popup;
            },
            testsupport::kWaitLimitMs);
        if (!submenuOpened) {
            EndMenu();
            return;
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inner, testsupport::kWaitLimitMs));
        QWidget* item = qobject_cast<QWidgetAction*>(inner->actions().at(0))->defaultWidget();
        ASSERT_EQ(xdotool(item->mapToGlobal(item->rect().center()), true), 0);
        guard.Done();
    });
    const UINT_PTR chosen = TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, &holder);
    EXPECT_EQ(grabberInMenu, nullptr);
    EXPECT_EQ(captureInMenu, nullptr);
    EXPECT_TRUE(submenuOpened);
    EXPECT_EQ(chosen, 70u);
    DestroyMenu(m);
}

TEST(MenuTrackingOnX11, AMenuTakesTheMouseFromTheWindowThatHeldIt)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    testsupport::EnvGuard env;
    env.Set("VELMO_TEST_QPA", "xcb");
    // The X11 platform's plug-ins keep a few blocks to the end of the process; they are not ours.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    const testsupport::ToolRun child = testsupport::RunTool(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=MenuTrackingOnX11.DISABLED_Child"});
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

// Runs only as the child of the test below, on the X11 platform of its Xvfb with openbox.
TEST(MenuOnAPanelOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // A panel that keeps the right 200 pixels of the 800-pixel screen for itself.
    QWidget panel;
    panel.setGeometry(600, 0, 200, 600);
    const std::string id = std::to_string(panel.winId());
    testsupport::RunTool({"xprop", "-id", id, "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE",
                          "_NET_WM_WINDOW_TYPE_DOCK"});
    testsupport::RunTool({"xprop", "-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                          "0,200,0,0,0,0,0,599,0,0,0,0"});
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::primaryScreen()->availableGeometry().width() == 600; },
                                testsupport::kWaitLimitMs))
        << "the window manager keeps the panel's strip";

    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, 30, u"Align to left");
    AppendMenuW(m, MF_STRING, 31, u"Close");
    // Where the menu opens: on the panel it stays where it was asked; in the work area the toolkit
    // places it as ever; a point too near the screen's edge keeps the menu on the screen.
    const struct {
        QPoint asked;
        bool rightAligned;
    } cases[] = {{{620, 40}, false}, {{100, 100}, false}, {{790, 40}, false}, {{700, 40}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.x() << "," << c.asked.y());
        QRect shown;
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(popup, testsupport::kWaitLimitMs));
                shown = popup->geometry();
            }
            EndMenu();
        });
        TrackPopupMenu(m, TPM_RETURNCMD | (c.rightAligned ? TPM_RIGHTALIGN : 0), c.asked.x(), c.asked.y(), nullptr);
        ASSERT_FALSE(shown.isNull());
        const int left = c.rightAligned ? c.asked.x() - shown.width() : std::min(c.asked.x(), 800 - shown.width());
        EXPECT_EQ(shown.topLeft(), QPoint(left, c.asked.y()));
    }
    DestroyMenu(m);
}

TEST(MenuOnAPanelOnX11, OpensWhereItWasAskedOnAPanelThatKeepsAStrip)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    testsupport::TempFolder home("velmo-menu");
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) << error;
    testsupport::XClientWindow root;
    ASSERT_TRUE(root.Open(xvfb.Display()) && root.WaitForWindowManager(testsupport::kWaitLimitMs));
    const testsupport::ToolRun child = testsupport::RunTestOnX11("MenuOnAPanelOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace

} // namespace menu_tests
