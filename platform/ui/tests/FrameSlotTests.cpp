#include "platform/ui/FrameSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace frame_slot_tests {

namespace {

HWND Window(uintptr_t n) { return reinterpret_cast<HWND>(n); }

TEST(FrameSlot, AFramePresentedOnAnotherThreadIsReadBackAndAnnounced)
{
    const HWND w = Window(0x7001);
    std::atomic<int> announced{0};
    win::ui::SetFramePresentedHandler(w, [&] { ++announced; });
    EXPECT_TRUE(win::ui::LastPresentedFrame(w).isNull());
    std::thread render([&] {
        for (int i = 1; i <= 3; ++i) {
            QImage frame(4 * i, 3, QImage::Format_RGB32);
            frame.fill(QColor(10 * i, 0, 0));
            win::ui::PresentFrame(w, frame);
        }
    });
    render.join();
    const QImage last = win::ui::LastPresentedFrame(w);
    EXPECT_EQ(last.size(), QSize(12, 3)) << "each frame replaces the previous one";
    EXPECT_EQ(QColor(last.pixel(0, 0)).red(), 30);
    EXPECT_EQ(announced.load(), 3);
    EXPECT_TRUE(win::ui::LastPresentedFrame(Window(0x7002)).isNull());

    SIZE size;
    EXPECT_FALSE(win::ui::GetRenderClientSize(w, size));
    win::ui::SetRenderClientSize(w, SIZE{320, 240});
    ASSERT_TRUE(win::ui::GetRenderClientSize(w, size));
    EXPECT_EQ(size, (SIZE{320, 240}));

    win::ui::ForgetFrameSlot(w);
    EXPECT_TRUE(win::ui::LastPresentedFrame(w).isNull());
    EXPECT_FALSE(win::ui::GetRenderClientSize(w, size));
    win::ui::PresentFrame(nullptr, last); // no window: nothing kept
    EXPECT_TRUE(win::ui::LastPresentedFrame(nullptr).isNull());
}

} // namespace

} // namespace frame_slot_tests
