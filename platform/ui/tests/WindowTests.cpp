#include "platform/ui/CheckBox.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowShape.h"
#include "platform/ui/gdi/tests/MemoryPicture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace window_tests {

using namespace win::ui;

namespace {

constexpr DWORD kLimit = 20000;
constexpr UINT WM_TEST_VALUE = WM_APP + 1;
constexpr UINT WM_TEST_PAYLOAD = WM_APP + 2;
constexpr int kChildId = 5;

// Windows need a widget application; the offscreen platform draws without a display (a test's child
// process on a display of its own names its platform in VELMO_TEST_QPA). Made before any test so that
// the loop tests' application helper finds it.
class WidgetEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* platform = std::getenv("VELMO_TEST_QPA");
        ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        static int argc = 1;
        static char name[] = "platform_ui_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new WidgetEnv);

class TestWnd : public Window {
    DECLARE_MESSAGE_MAP()
public:
    using Window::Window;
    LRESULT OnValue(WPARAM w, LPARAM l)
    {
        values.push_back(static_cast<int>(w));
        onGuiThread = onGuiThread && ProcessGuiLoop()->IsGuiThread();
        return static_cast<LRESULT>(w + l);
    }
    LRESULT OnPayload(WPARAM, LPARAM l)
    {
        auto p = win::CurrentPayloadAs<int>();
        payloadSeen = p && p.get() == reinterpret_cast<int*>(l) ? *p : -1;
        return 0;
    }
    void OnTimer(UINT_PTR id)
    {
        timers.push_back(id);
        if (timers.size() == 2)
            KillTimer(id);
    }
    BOOL OnEraseBkgnd(HDC dc)
    {
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        const RECT r = GetClientRect();
        FillRect(dc, &r, b);
        DeleteObject(b);
        return TRUE;
    }
    void OnPaint()
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
        const RECT r{0, 0, 4, 4};
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(GetSafeHwnd(), &ps);
    }
    LRESULT OnNcPaint(WPARAM w, LPARAM)
    {
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        const RECT r{0, 0, width(), height()};
        FillRect(reinterpret_cast<HDC>(w), &r, b);
        DeleteObject(b);
        return 0;
    }
    void OnChild() { ++childCommands; }
    void OnLButtonDown(UINT, POINT p) { clicks.push_back(p); }

    std::vector<int> values;
    std::vector<UINT_PTR> timers;
    std::vector<POINT> clicks;
    bool onGuiThread = true;
    int payloadSeen = 0;
    int childCommands = 0;
};

BEGIN_MESSAGE_MAP(TestWnd, Window)
ON_MESSAGE(WM_TEST_VALUE, &TestWnd::OnValue)
ON_MESSAGE(WM_TEST_PAYLOAD, &TestWnd::OnPayload)
ON_MESSAGE(WM_NCPAINT, &TestWnd::OnNcPaint)
ON_COMMAND(kChildId, &TestWnd::OnChild)
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class TestDlg : public Dialog {
public:
    using Dialog::Dialog;
    BOOL OnInitDialog() override
    {
        ++inits;
        if (endAtInit)
            EndDialog(9);
        return TRUE;
    }
    int inits = 0;
    bool endAtInit = false;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = std::make_unique<QtLoop>();
        SetProcessGuiLoop(loop.get());
    }
    void TearDown() override { loop.reset(); }
    std::unique_ptr<QtLoop> loop;
};

} // namespace

TEST_F(WindowTest, PostedSentAndCommandMessagesReachTheMessageMap)
{
    TestWnd w;
    ASSERT_TRUE(IsWindow(w.GetSafeHwnd()));
    EXPECT_EQ(Window::FromHandle(w.GetSafeHwnd()), &w);
    EXPECT_EQ(w.SendMessage(WM_TEST_VALUE, 1, 10), 11);

    // From another thread: posting queues, sending blocks until the GUI thread has answered.
    std::atomic<LRESULT> sent{0};
    std::thread other([&, hwnd = w.GetSafeHwnd()] {
        PostMessageW(hwnd, WM_TEST_VALUE, 2, 0);
        sent = SendMessageW(hwnd, WM_TEST_VALUE, 3, 30);
    });
    EXPECT_TRUE(loop->RunUntil([&] { return w.values.size() == 3; }, kLimit));
    other.join(); // the sender wakes once its call has been handled
    EXPECT_EQ(sent.load(), 33);
    EXPECT_EQ(w.values, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(w.onGuiThread);

    // A child's notification routes to the parent's command entry by its id.
    TestWnd child(&w);
    child.SetDlgCtrlID(kChildId);
    EXPECT_EQ(w.GetDlgItem(kChildId), &child);
    child.NotifyParent(0);
    EXPECT_EQ(w.childCommands, 1);
}

TEST_F(WindowTest, PayloadsAreOwnedUntilDeliveredOrDropped)
{
    auto delivered = std::make_shared<int>(42);
    std::weak_ptr<int> watchDelivered = delivered;
    auto* dying = new TestWnd;
    auto dropped = std::make_shared<int>(7);
    std::weak_ptr<int> watchDropped = dropped;
    TestWnd w;
    ASSERT_TRUE(win::PostMessagePayload(w.GetSafeHwnd(), WM_TEST_PAYLOAD, 0, std::move(delivered)));
    ASSERT_TRUE(win::PostMessagePayload(dying->GetSafeHwnd(), WM_TEST_PAYLOAD, 0, std::move(dropped)));
    delete dying; // its message stays queued and is dropped at dispatch
    EXPECT_FALSE(watchDelivered.expired());
    EXPECT_TRUE(loop->RunUntil([&] { return watchDelivered.expired() && watchDropped.expired(); }, kLimit));
    EXPECT_EQ(w.payloadSeen, 42);
}

TEST_F(WindowTest, SendingToABusyOrMissingWindowTimesOut)
{
    TestWnd w;
    DWORD_PTR result = 1;
    std::thread other([&, hwnd = w.GetSafeHwnd()] {
        // The GUI thread does not pump: the call gives up at its time-out.
        EXPECT_FALSE(SendMessageTimeoutW(hwnd, WM_TEST_VALUE, 4, 0, 50, &result));
    });
    other.join();
    EXPECT_EQ(result, 0u);
    loop->RunUntil([] { return false; }, 20); // the abandoned call is not handled late
    EXPECT_TRUE(w.values.empty());
    EXPECT_FALSE(SendMessageTimeoutW(reinterpret_cast<HWND>(0x3), WM_TEST_VALUE, 0, 0, 50, &result));
}

TEST_F(WindowTest, TimersFireByIdUntilKilled)
{
    TestWnd w;
    EXPECT_EQ(w.SetTimer(7, 1), 7u);
    EXPECT_TRUE(loop->RunUntil([&] { return w.timers.size() >= 2; }, kLimit));
    loop->RunUntil([] { return false; }, 20);
    EXPECT_EQ(w.timers, (std::vector<UINT_PTR>{7, 7})) << "the handler killed it";
    EXPECT_FALSE(w.KillTimer(7));
}

TEST_F(WindowTest, PaintIsEraseThenPaintInsideTheNonClientFrame)
{
    TestWnd w;
    w.resize(60, 40);
    w.SetNonClientInsets(QMargins(5, 20, 5, 5));
    w.SetSizingBorder(3);
    const QImage shot = w.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(60, 40));
    EXPECT_EQ(shot.pixel(2, 2) | 0xFF000000, qRgb(0, 0, 255)) << "non-client frame";
    EXPECT_EQ(shot.pixel(30, 10) | 0xFF000000, qRgb(0, 0, 255)) << "caption";
    EXPECT_EQ(shot.pixel(5, 20) | 0xFF000000, qRgb(0, 255, 0)) << "paint at the client origin";
    EXPECT_EQ(shot.pixel(30, 30) | 0xFF000000, qRgb(255, 0, 0)) << "erased client";
    EXPECT_EQ(shot.pixel(56, 30) | 0xFF000000, qRgb(0, 0, 255)) << "right frame";

    w.show();
    const RECT wr = w.GetWindowRect();
    auto hit = [&](int x, int y) { return w.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.left + x, wr.top + y)); };
    EXPECT_EQ(hit(30, 10), HTCAPTION);
    EXPECT_EQ(hit(30, 30), HTCLIENT);
    EXPECT_EQ(hit(1, 30), HTLEFT);
    EXPECT_EQ(hit(58, 38), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(4, 30), HTNOWHERE) << "frame beyond the sizing border";
    EXPECT_EQ(w.GetClientRect(), (RECT{0, 0, 50, 15}));
}

// A control given a new text draws it: the text is its picture, as a static's or a button's is.
TEST_F(WindowTest, AChildGivenANewTextIsDrawnAgain)
{
    struct Counting : public Window {
        using Window::Window;
        int paints = 0;
        void paintEvent(QPaintEvent* e) override
        {
            ++paints;
            Window::paintEvent(e);
        }
    };
    Window top;
    top.resize(120, 60);
    Counting label(&top);
    label.setGeometry(10, 10, 80, 20);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::processEvents();
    const int before = label.paints;
    label.SetWindowText(u"1 file 293 KB");
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.paints > before; }, 5000)) << "the new text is drawn";
    EXPECT_EQ(label.GetWindowText(), u"1 file 293 KB");
}

TEST_F(WindowTest, ModalDialogsRunANestedLoopUntilEnded)
{
    TestDlg dlg;
    const HWND hwnd = dlg.GetSafeHwnd();
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.isVisible());
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    dlg.endAtInit = true;
    EXPECT_EQ(dlg.DoModal(), 9) << "ended before it was shown";
    EXPECT_EQ(dlg.inits, 3);
}

namespace {

// A dialog that notes its OK and Cancel in place of ending.
class NotingDlg : public Dialog {
public:
    using Dialog::Dialog;
    void OnOK() override { heard += "ok "; }
    void OnCancel() override { heard += "cancel "; }
    std::string heard;
};

// A control that takes every key itself, as one with its own Enter does.
class KeyTaker : public Window {
public:
    using Window::Window;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN)
            keys.push_back(static_cast<int>(wParam));
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<int> keys;
};

} // namespace

// A page is a dialog inside its window's dialog: Enter and Escape pressed in it or in one of its
// controls are the window's OK and Cancel, not the page's. A control that takes every key keeps them,
// and a message box, a window of its own over the page, has its own OK and Cancel.
TEST_F(WindowTest, EnterAndEscapeInAPageAreItsWindowsOkAndCancel)
{
    NotingDlg top;
    top.resize(300, 200);
    NotingDlg page(&top);
    page.setWindowFlags(Qt::Widget);
    page.setGeometry(0, 0, 300, 200);
    CheckBox option;
    ASSERT_TRUE(option.Create(u"Option", 0, RECT{4, 4, 120, 24}, &page, 7));
    KeyTaker taker(&page);
    taker.setGeometry(4, 40, 100, 20);
    NotingDlg box(&page);
    box.resize(160, 80);
    CheckBox boxOption;
    ASSERT_TRUE(boxOption.Create(u"Don't ask again", 0, RECT{4, 4, 150, 24}, &box, 8));
    top.show();
    box.show();
    const struct {
        const char* name;
        QWidget* at;
        Qt::Key key;
        std::string top, page, box;
    } cases[] = {
        {"Escape in a page's control", &option, Qt::Key_Escape, "cancel ", "", ""},
        {"Enter in a page's control", &option, Qt::Key_Return, "ok ", "", ""},
        {"Escape in the page", &page, Qt::Key_Escape, "cancel ", "", ""},
        {"Enter in the page", &page, Qt::Key_Enter, "ok ", "", ""},
        {"Escape in a control that takes it", &taker, Qt::Key_Escape, "", "", ""},
        {"Escape in the message box's control", &boxOption, Qt::Key_Escape, "", "", "cancel "},
        {"Enter in the message box", &box, Qt::Key_Return, "", "", "ok "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        top.heard.clear();
        page.heard.clear();
        box.heard.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(c.at, &press);
        EXPECT_EQ(top.heard, c.top);
        EXPECT_EQ(page.heard, c.page);
        EXPECT_EQ(box.heard, c.box);
    }
    EXPECT_EQ(taker.keys, (std::vector<int>{static_cast<int>(VK_ESCAPE)}));
}

// A window that holds the capture as the dialog starts (a hovered button, whose click opened it)
// loses it, so that the pointer reaches the dialog; a visible tip goes too.
TEST_F(WindowTest, AModalDialogTakesTheCaptureAndTheTipsAway)
{
    TestWnd owner;
    owner.resize(40, 40);
    owner.show();
    owner.SetCapture();
    ASSERT_EQ(Window::GetCapture(), &owner);
    QLabel tip(nullptr, Qt::ToolTip);
    tip.setText("tip");
    tip.show();
    TestDlg dlg;
    bool capturedDuring = true, grabbedDuring = true, tipDuring = true;
    QTimer::singleShot(0, [&] {
        capturedDuring = Window::GetCapture() != nullptr;
        grabbedDuring = QWidget::mouseGrabber() != nullptr;
        tipDuring = tip.isVisible();
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(capturedDuring);
    EXPECT_FALSE(grabbedDuring);
    EXPECT_FALSE(tipDuring);
}

// The owner relays only its mouse moves to its tip, and none comes once the pointer is elsewhere: a tip
// shown over a tool goes when the pointer leaves the owner or the owner hides, and shows again on the
// next move over the tool.
TEST_F(WindowTest, AShownTipGoesWhenThePointerLeavesItsOwnerOrTheOwnerHides)
{
    TestWnd owner;
    owner.resize(100, 40);
    owner.show();
    ToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner, TTS_ALWAYSTIP));
    tip.AddTool(3, RECT{0, 0, 50, 40}, u"Mute microphone");
    tip.Activate(true);
    const struct {
        const char* name;
        std::function<void()> away;
    } cases[] = {
        {"the pointer leaves",
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(&owner, &leave);
         }},
        {"the owner hides", [&] { owner.hide(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.show();
        tip.RelayEvent(WM_MOUSEMOVE, POINT{10, 10});
        ASSERT_TRUE(tip.IsShown());
        c.away();
        EXPECT_FALSE(tip.IsShown());
        EXPECT_TRUE(tip.HasTool(3)) << "the tool stays";
    }
    owner.show();
    tip.RelayEvent(WM_MOUSEMOVE, POINT{10, 10});
    EXPECT_EQ(tip.ShownText(), u"Mute microphone");
}

// No move reaches the owner while the pointer stands still: a tip shown over a control goes when the
// control is pressed (its Maximize button, say) and when the control's window moves, changes its size
// or is maximised, and shows again on the next move over the tool.
TEST_F(WindowTest, AShownTipGoesOnAPressAndWhenItsWindowMovesResizesOrIsMaximised)
{
    TestWnd frame;
    frame.setGeometry(40, 40, 300, 200);
    TestWnd button(&frame);
    button.setGeometry(250, 4, 30, 20);
    frame.show();
    ToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&button, TTS_ALWAYSTIP));
    tip.AddTool(1, RECT{0, 0, 30, 20}, u"Maximize");
    tip.Activate(true);
    // Runs the GUI thread until `done`; false after the wait limit.
    auto until = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > kLimit)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QApplication::processEvents();
        return true;
    };
    const struct {
        const char* name;
        std::function<bool()> change; // false when the window never got there
    } cases[] = {
        {"a press on the control",
         [&] {
             QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
             return true;
         }},
        {"the window moves",
         [&] {
             const QPoint to = frame.pos() + QPoint(30, 20);
             frame.move(to);
             return until([&] { return frame.pos() == to; });
         }},
        {"the window changes its size",
         [&] {
             const QSize to = frame.size() + QSize(20, 10);
             frame.resize(to);
             return until([&] { return frame.size() == to; });
         }},
        {"the window is maximised",
         [&] {
             frame.showMaximized();
             return until([&] { return frame.isMaximized(); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
        frame.showNormal();
        ASSERT_TRUE(until([&] { return !frame.isMaximized(); }));
        tip.RelayEvent(WM_MOUSEMOVE, POINT{10, 10});
        ASSERT_TRUE(tip.IsShown());
        ASSERT_TRUE(c.change());
        EXPECT_FALSE(tip.IsShown());
        EXPECT_TRUE(tip.HasTool(1)) << "the tool stays";
    }
    tip.RelayEvent(WM_MOUSEMOVE, POINT{10, 10});
    EXPECT_EQ(tip.ShownText(), u"Maximize");
}

// A window tells its shown state only when it is shown or hidden itself: minimising and restoring its
// top-level window leaves a child's state as it was, so a child that hides a part of itself when it is
// hidden keeps showing it after the restore. Hiding and showing the child still tell it.
TEST_F(WindowTest, MinimisingTheTopLevelWindowTellsAChildNothingOfItsShownState)
{
    class ShownStateWnd : public Window {
    public:
        using Window::Window;
        std::vector<WPARAM> told;

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_SHOWWINDOW)
                told.push_back(wParam);
            return Window::WindowProc(message, wParam, lParam);
        }
    };
    TestWnd top;
    top.resize(200, 100);
    ShownStateWnd child(&top);
    child.resize(50, 50);
    child.show();
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    child.told.clear();
    top.showMinimized();
    loop->RunUntil([&] { return top.isMinimized(); }, kLimit);
    top.showNormal();
    loop->RunUntil([&] { return !top.isMinimized(); }, kLimit);
    loop->RunUntil([] { return false; }, 50);
    EXPECT_EQ(child.told, std::vector<WPARAM>{}) << "a window-system state change told the child it was hidden";
    EXPECT_TRUE(child.isVisible());
    child.hide();
    child.show();
    EXPECT_EQ(child.told, (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(WindowTest, DestroyingForgetsTheIdAndFurtherPostsFail)
{
    TestWnd w;
    const HWND hwnd = w.GetSafeHwnd();
    w.SetTimer(1, 1);
    w.SendMessage(WM_CLOSE);
    EXPECT_TRUE(w.IsDestroyed());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_TEST_VALUE, 0, 0));
    loop->RunUntil([] { return false; }, 20);
    EXPECT_TRUE(w.timers.empty());
}

// A polygon region holds the pixels inside its outline; a region's frame is its edge pixels only,
// also round a union of a rectangle and a triangle below it, as a shaped window's outline.
TEST(WindowShape, PolygonRegionsAndTheirFrames)
{
    EXPECT_EQ(CreatePolygonRgn(nullptr, 0, ALTERNATE), nullptr);
    const POINT two[] = {{0, 0}, {4, 4}};
    EXPECT_EQ(CreatePolygonRgn(two, 2, ALTERNATE), nullptr);
    const POINT tail[] = {{2, 6}, {8, 6}, {5, 9}};
    HRGN triangle = CreatePolygonRgn(tail, 3, WINDING);
    ASSERT_NE(triangle, nullptr);
    EXPECT_TRUE(PtInRegion(triangle, 5, 7));
    EXPECT_TRUE(PtInRegion(triangle, 2, 6));
    EXPECT_FALSE(PtInRegion(triangle, 2, 8)) << "outside the slanted side";
    EXPECT_FALSE(PtInRegion(triangle, 5, 10));

    HRGN shape = CreateRectRgn(0, 0, 10, 7);
    ASSERT_EQ(CombineRgn(shape, shape, triangle, RGN_OR), COMPLEXREGION);
    gdi_test::MemoryPicture picture(12, 12);
    HDC dc = picture.dc;
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HBRUSH fill = CreateSolidBrush(RGB(200, 200, 200));
    HBRUSH edge = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, 12, 12};
    FillRect(dc, &all, black);
    ASSERT_TRUE(FillRgn(dc, shape, fill));
    ASSERT_TRUE(FrameRgn(dc, shape, edge, 1, 1));
    EXPECT_FALSE(FrameRgn(dc, shape, edge, 0, 1));
    EXPECT_FALSE(FrameRgn(dc, nullptr, edge, 1, 1));
    const QImage& shot = picture.Image();
    const struct {
        int x, y;
        QRgb colour;
    } probes[] = {
        {0, 0, qRgb(255, 0, 0)},     {9, 3, qRgb(255, 0, 0)},     {3, 0, qRgb(255, 0, 0)},
        {1, 1, qRgb(200, 200, 200)}, {8, 5, qRgb(200, 200, 200)}, {5, 7, qRgb(200, 200, 200)},
        {1, 6, qRgb(255, 0, 0)},     {10, 3, qRgb(0, 0, 0)},      {0, 8, qRgb(0, 0, 0)},
    };
    for (const auto& p : probes)
        EXPECT_EQ(shot.pixel(p.x, p.y) | 0xFF000000, p.colour) << p.x << "," << p.y;
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{black, fill, edge, shape, triangle})
        DeleteObject(o);
}

} // namespace window_tests
