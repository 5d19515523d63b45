#include "render/DDevice.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/FrameSlot.h"
#include "runtime/SysUtils.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <QColor>

namespace d_device_tests {

using namespace RenderEngine;

namespace {

QRgb Pixel(const IDDevice::Surface& surface, int x, int y) { return surface.m_bitmap->Image().pixel(x, y); }

class DDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        ComPtr<IUnknown> made = Create2DDevice();
        ASSERT_EQ(made->QueryInterface(IDDevice::kIID, reinterpret_cast<void**>(&device)), S_OK);
    }
    void TearDown() override
    {
        if (device)
            device->Release();
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
        EXPECT_EQ(SysUtilsUninitialize(), 0) << "the device and its surfaces are gone";
    }

    HWND window = nullptr;
    IDDevice* device = nullptr;
};

} // namespace

TEST_F(DDeviceTest, AnswersItsInterfacesOnly)
{
    ComPtr<IDevice> base;
    EXPECT_EQ(device->QueryInterface(IDevice::kIID, reinterpret_cast<void**>(&base)), S_OK);
    EXPECT_EQ(static_cast<IDevice*>(device), base.Get());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->QueryInterface(IRenderEngine::kIID, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST_F(DDeviceTest, ClearIsOpaqueAndPresentHandsTheFrameToTheWindow)
{
    EXPECT_TRUE(device->IsEmpty());
    EXPECT_EQ(device->GetLastResult(), S_OK);
    device->Present(RECT{});
    EXPECT_TRUE(win::ui::LastPresentedFrame(window).isNull()) << "nothing before Create";

    ASSERT_TRUE(device->Create(window, 8, 4));
    EXPECT_FALSE(device->IsEmpty());
    EXPECT_EQ(device->GetWindow(), window);
    EXPECT_EQ(device->GetLastResult(), S_OK);
    EXPECT_EQ(device->GetBackBuffer()->m_bitmap->Image().format(), QImage::Format_ARGB32_Premultiplied);
    device->Clear(0, 10, 20, 30);
    EXPECT_EQ(Pixel(*device->GetBackBuffer(), 7, 3), qRgba(10, 20, 30, 255));
    device->Present(RECT{});
    const QImage shown = win::ui::LastPresentedFrame(window);
    ASSERT_EQ(shown.size(), QSize(8, 4));
    EXPECT_EQ(shown.pixel(0, 0), qRgba(10, 20, 30, 255));

    device->Clear(255, 1, 2, 3);
    EXPECT_EQ(win::ui::LastPresentedFrame(window).pixel(0, 0), qRgba(10, 20, 30, 255))
        << "the presented frame is not drawn over by the next one";

    HWND gone = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    device->SetWindow(gone);
    win::DestroyWindowId(gone);
    device->Present(RECT{});
    EXPECT_TRUE(win::ui::LastPresentedFrame(gone).isNull()) << "nothing into a destroyed window";
    win::ui::ForgetFrameSlot(gone);
}

TEST_F(DDeviceTest, SecondCreateReplacesTheBackBuffer)
{
    ASSERT_TRUE(device->Create(window, 8, 4));
    device->Clear(255, 9, 9, 9);
    ASSERT_TRUE(device->Create(window, 3, 5));
    EXPECT_EQ(device->GetBackBuffer()->GetSize().cx, 3);
    EXPECT_EQ(device->GetBackBuffer()->GetSize().cy, 5);
    EXPECT_EQ(Pixel(*device->GetBackBuffer(), 0, 0), qRgba(0, 0, 0, 0));
}

// Tiles replace their rectangle, alpha included; scaled surfaces and images blend over it.
TEST_F(DDeviceTest, CompositingOfEachDrawingOperation)
{
    IDDevice::Surface half(2, 2);
    half.m_bitmap->Image().fill(qRgba(0, 0, 100, 128)); // premultiplied: blue 100 at half alpha
    struct Case {
        const char* name;
        std::function<void()> draw;
        QRgb expected;
    } cases[] = {
        {"DrawSurfaceTo", [&] { device->DrawSurfaceTo(RECT{0, 0, 2, 2}, half); }, qRgba(0, 0, 100, 128)},
        {"DrawSurfaceRect", [&] { device->DrawSurfaceRect(RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, half); },
         qRgba(0, 0, 100, 128)},
        {"DrawSurface", [&] { device->DrawSurface(half, 0, 0, 2, 2); }, qRgba(100, 0, 100, 255)},
        {"DrawImage", [&] { device->DrawImage(half.m_bitmap.get(), 0, 0); }, qRgba(100, 0, 100, 255)},
    };
    ASSERT_TRUE(device->Create(window, 4, 4));
    for (const Case& c : cases) {
        device->Clear(255, 200, 0, 0);
        c.draw();
        const QRgb got = Pixel(*device->GetBackBuffer(), 1, 1);
        EXPECT_NEAR(qRed(got), qRed(c.expected), 1) << c.name;
        EXPECT_NEAR(qBlue(got), qBlue(c.expected), 1) << c.name;
        EXPECT_EQ(qAlpha(got), qAlpha(c.expected)) << c.name;
        EXPECT_EQ(Pixel(*device->GetBackBuffer(), 3, 3), qRgba(200, 0, 0, 255)) << c.name << " stays in its rectangle";
    }
}

TEST_F(DDeviceTest, DrawingWithoutBackBufferDoesNothing)
{
    IDDevice::Surface s(2, 2);
    device->Clear(255, 1, 2, 3);
    device->DrawSurface(s, 0, 0, 2, 2);
    device->DrawSurfaceTo(RECT{0, 0, 2, 2}, s);
    device->DrawSurfaceRect(RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, s);
    device->DrawImage(s.m_bitmap.get(), 0, 0);
    EXPECT_TRUE(device->IsEmpty());
    EXPECT_EQ(device->GetBackBuffer(), nullptr);
}

TEST_F(DDeviceTest, VideoSurfacesOnlyForRgbFrames)
{
    struct Case {
        int32_t type;
        LONG width;
    } cases[] = {{enVC_RGB24, 4}, {enVC_RGB32, 4}, {enVC_I420, 0}, {enVC_YUY2, 0}, {enVC_VP8, 0}};
    for (const Case& c : cases) {
        IDDevice::Surface s(9, 9);
        device->CreateVideoSurface(c.type, 4, 2, s);
        EXPECT_EQ(s.GetSize().cx, c.width) << c.type;
        EXPECT_EQ(s.GetSize().cy, c.width ? 2 : 0) << c.type;
    }
}

TEST_F(DDeviceTest, FramesAreCopiedBottomRowFirst)
{
    // 4 × 2 RGB24: first memory row all (1, 2, 3), second all (4, 5, 6), bytes in B, G, R order.
    uint8_t rgb24[24];
    for (int i = 0; i < 24; ++i)
        rgb24[i] = static_cast<uint8_t>(i < 12 ? 1 + i % 3 : 4 + i % 3);
    IDDevice::Surface s(4, 2);
    s.CopyFrame(enVC_RGB24, 4, 2, rgb24, sizeof rgb24);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(Pixel(s, x, 1), qRgba(3, 2, 1, 255)) << x;
        EXPECT_EQ(Pixel(s, x, 0), qRgba(6, 5, 4, 255)) << x;
    }

    uint8_t rgb32[4 * 2 * 4];
    for (int i = 0; i < 32; ++i)
        rgb32[i] = static_cast<uint8_t>(i < 16 ? 10 : 20);
    s.CopyFrame(enVC_RGB32, 4, 2, rgb32, sizeof rgb32);
    EXPECT_EQ(Pixel(s, 0, 1), qRgba(10, 10, 10, 10)) << "the fourth byte is copied as it stands";
    EXPECT_EQ(Pixel(s, 3, 0), qRgba(20, 20, 20, 20));

    // 5 × 2 RGB24: each row 15 bytes of pixels padded to 16.
    uint8_t odd[32] = {};
    for (int i = 0; i < 15; ++i) {
        odd[i] = static_cast<uint8_t>(1 + i % 3);
        odd[16 + i] = static_cast<uint8_t>(4 + i % 3);
    }
    IDDevice::Surface five(5, 2);
    five.CopyFrame(enVC_RGB24, 5, 2, odd, sizeof odd);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(Pixel(five, x, 1), qRgba(3, 2, 1, 255)) << x;
        EXPECT_EQ(Pixel(five, x, 0), qRgba(6, 5, 4, 255)) << x;
    }
}

// A frame shorter than its size promises is not read; a larger frame writes only what fits.
TEST_F(DDeviceTest, CopyFrameStaysWithinDataAndSurface)
{
    std::vector<uint8_t> data(8 * 4 * 4, 7);
    IDDevice::Surface s(4, 2);
    s.CopyFrame(enVC_RGB24, 4, 2, data.data(), 4 * 2 * 3 - 1);
    EXPECT_EQ(Pixel(s, 0, 0), qRgba(0, 0, 0, 0)) << "short data is refused";
    s.CopyFrame(enVC_RGB32, 4, 2, data.data(), 4 * 2 * 4 - 1);
    EXPECT_EQ(Pixel(s, 0, 0), qRgba(0, 0, 0, 0));
    s.CopyFrame(enVC_RGB32, 8, 4, data.data(), data.size()); // under ASan: nothing written past the bitmap
    EXPECT_EQ(Pixel(s, 3, 1), qRgba(7, 7, 7, 7));
    s.CopyFrame(enVC_RGB24, 8, 4, data.data(), data.size());
    EXPECT_EQ(Pixel(s, 3, 1), qRgba(7, 7, 7, 255));
    s.CopyFrame(enVC_RGB24, 4, 2, nullptr, 24);
    s.CopyFrame(enVC_I420, 4, 2, data.data(), data.size());
    EXPECT_EQ(Pixel(s, 3, 1), qRgba(7, 7, 7, 255));
}

TEST_F(DDeviceTest, CopyFromClipsToTheSurface)
{
    Gdiplus::Bitmap big(6, 6, Gdiplus::PixelFormat32bppARGB);
    big.Image().fill(qRgba(40, 50, 60, 255));
    IDDevice::Surface s(3, 2);
    s.CopyFrom(&big);
    EXPECT_EQ(Pixel(s, 2, 1), qRgba(40, 50, 60, 255));
    Gdiplus::Bitmap small(1, 1, Gdiplus::PixelFormat32bppARGB);
    small.Image().fill(qRgba(1, 1, 1, 255));
    s.CopyFrom(&small);
    EXPECT_EQ(Pixel(s, 0, 0), qRgba(1, 1, 1, 255));
    EXPECT_EQ(Pixel(s, 1, 0), qRgba(40, 50, 60, 255));
}

TEST_F(DDeviceTest, UpdateVideoSurfaceFollowsTheFrameSize)
{
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    CObjPtr<CVideoFrame> frame(new CVideoFrame());
    frame->m_nType = enVC_RGB32;
    frame->m_nWidth = 2;
    frame->m_nHeight = 3;
    std::vector<uint8_t> pixels(2 * 3 * 4, 0x55);
    frame->m_dwSize = 0;
    ASSERT_TRUE(frame->Append(pixels.data(), static_cast<DWORD>(pixels.size())));

    IDDevice::Surface s(5, 5);
    user->m_bVideoPaused = 1;
    device->UpdateVideoSurface(user.Get(), frame, s);
    EXPECT_EQ(s.GetSize().cx, 5) << "video off: unchanged";

    user->m_bVideoPaused = 0;
    device->UpdateVideoSurface(user.Get(), frame, s);
    EXPECT_EQ(s.GetSize().cx, 2);
    EXPECT_EQ(s.GetSize().cy, 3);
    EXPECT_EQ(Pixel(s, 1, 2), qRgba(0x55, 0x55, 0x55, 0x55));
    const Gdiplus::Bitmap* kept = s.m_bitmap.get();
    device->UpdateVideoSurface(user.Get(), frame, s);
    EXPECT_EQ(s.m_bitmap.get(), kept) << "same size: copied into the same bitmap";
}

} // namespace d_device_tests
