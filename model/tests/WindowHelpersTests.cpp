// Window and drawing helpers: pixels of rounded rectangles and lines drawn into an image, the built-in
// flags strip, and real Qt windows on the offscreen platform (in a child process of its own, which
// may make the Qt application object the windows need).
#include "model/WindowHelpers.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

QImage Canvas()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

TEST(WindowHelpers, RoundedRectanglesAndLinesPaintTheirPixels)
{
    const QRectF rect(5, 5, 30, 20);
    const QSizeF corner(12, 12);
    {
        QImage image = Canvas();
        QPainter painter(&image);
        ASSERT_TRUE(FillRoundRect(painter, QBrush(Qt::red), rect, corner));
        painter.end();
        EXPECT_EQ(image.pixel(20, 15), qRgb(255, 0, 0)) << "inside";
        EXPECT_EQ(image.pixel(20, 6), qRgb(255, 0, 0)) << "below the top edge";
        EXPECT_EQ(image.pixel(6, 6), qRgb(255, 255, 255)) << "outside the top-left arc";
        EXPECT_EQ(image.pixel(33, 23), qRgb(255, 255, 255)) << "outside the bottom-right arc";
        EXPECT_EQ(image.pixel(2, 15), qRgb(255, 255, 255)) << "left of the rectangle";
    }
    {
        QImage image = Canvas();
        QPainter painter(&image);
        ASSERT_TRUE(DrawRoundRect(painter, QPen(Qt::blue, 1), rect, corner));
        painter.end();
        EXPECT_EQ(qBlue(image.pixel(20, 5)), 255);
        EXPECT_LT(qRed(image.pixel(20, 5)), 128) << "the top edge";
        EXPECT_LT(qRed(image.pixel(5, 15)), 128) << "the left edge";
        EXPECT_EQ(image.pixel(20, 15), qRgb(255, 255, 255)) << "the inside stays";
        EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255)) << "the corner is rounded off";
    }
    {
        QImage image = Canvas();
        QPainter painter(&image);
        ASSERT_TRUE(DrawLine(painter, QPen(Qt::black, 1), QPointF(0.5, 10.5), QPointF(39.5, 10.5)));
        painter.end();
        EXPECT_EQ(image.pixel(20, 10), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(20, 12), qRgb(255, 255, 255));
    }
    // The path runs edge, arc, edge, arc... clockwise from the top edge.
    const QPainterPath path = RoundRectPath(rect, corner);
    EXPECT_EQ(path.elementAt(0), QPointF(11, 5));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(29, 5));

    QPainter idle;
    EXPECT_FALSE(FillRoundRect(idle, QBrush(Qt::red), rect, corner));
    EXPECT_FALSE(DrawLine(idle, QPen(), QPointF(), QPointF(1, 1)));
}

TEST(WindowHelpers, TheCountryFlagsAreAStripOfSixteenPixelCells)
{
    BitmapCore& flags = GetCountryFlagsImage();
    ASSERT_FALSE(flags.IsEmpty());
    EXPECT_EQ(flags.GetImage().height(), kCountryFlagSize);
    EXPECT_EQ(flags.GetImage().width() % kCountryFlagSize, 0);
    EXPECT_GT(flags.GetImage().width(), kCountryFlagSize);
    EXPECT_EQ(&GetCountryFlagsImage(), &flags);
    flags.Destroy();
    EXPECT_FALSE(GetCountryFlagsImage().IsEmpty()) << "loaded again once gone";
}

// Records the windows shown while it is installed.
struct ShowRecorder : QObject {
    struct Shown {
        QRect geometry;
        Qt::WindowFlags flags;
    };
    std::vector<Shown> shown;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWindow*>(object))
                shown.push_back({window->geometry(), window->flags()});
        return false;
    }
};

TEST(WindowHelpers, QtWindowsAreRaisedRestoredAndRepaintedByPopups)
{
    if (!std::getenv("VELMO_QT_WINDOW_CHILD")) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        const testsupport::ToolRun child = testsupport::RunShell(
            "VELMO_QT_WINDOW_CHILD=1 QT_QPA_PLATFORM=offscreen timeout 120 /proc/" + std::to_string(::getpid()) +
            "/exe --gtest_filter=" + filter + " 2>&1");
        EXPECT_EQ(child.status, 0) << child.out;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
        return;
    }
    int argc = 1;
    char name[] = "model_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    QWindow window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);
    BringWindowToForeground(&window);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());

    // Asked for before it is on the screen (a window made and shown by the same handler), the window
    // takes the keyboard as soon as it is shown, and only then.
    {
        QWindow later;
        later.setGeometry(120, 120, 100, 80);
        BringWindowToForeground(&later);
        BringWindowToForeground(&later);
        QCoreApplication::processEvents();
        EXPECT_NE(QGuiApplication::focusWindow(), &later);
        later.show();
        for (int round = 0; round < 100 && QGuiApplication::focusWindow() != &later; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(QGuiApplication::focusWindow(), &later);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(later.findChildren<QObject*>().size(), 0) << "the waiting request is gone once served";
    }

    ShowRecorder recorder;
    app.installEventFilter(&recorder);
    QRegion region(QRect(10, 10, 30, 20));
    region += QRect(300, 200, 5, 5);
    EXPECT_EQ(RepaintScreenRegion(region), 2);
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_EQ(recorder.shown[0].geometry, QRect(10, 10, 30, 20));
    EXPECT_EQ(recorder.shown[1].geometry, QRect(300, 200, 5, 5));
    for (const auto& s : recorder.shown) {
        EXPECT_TRUE(s.flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(s.flags & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(s.flags & Qt::WindowStaysOnTopHint);
    }
    EXPECT_EQ(QGuiApplication::allWindows().size(), 1) << "the popups are gone";

    // A shaped window limits the area to its shape, in screen coordinates.
    recorder.shown.clear();
    window.setMask(QRegion(0, 0, 50, 40));
    EXPECT_EQ(RepaintWindowRegion(&window, QRegion(0, 0, 1000, 1000)), 1);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].geometry, QRect(window.mapToGlobal(QPoint(0, 0)), QSize(50, 40)));
    app.removeEventFilter(&recorder);
}

} // namespace
