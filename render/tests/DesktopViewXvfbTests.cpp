// The shared desktop end to end: the screen of an Xvfb server of the test's own captured by the real
// desktop capture, its chunks handed to the real render manager as the receive path hands them on,
// decoded and shown by the desktop views in the render window of a window that does what the
// desktop-view window does. The picture the window shows is checked: fitted first, at actual size
// after a double click.
#include "devices/DesktopCapMgr.h"
#include "devices/DskViewFrame.h"
#include "devices/MonitorList.h"
#include "devices/tests/DesktopCapTestSupport.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowClass.h"
#include "render/RenderEngine.h"
#include "render/RenderMgr.h"
#include "render/RenderModeSwitch.h"
#include "render/tests/DesktopPackets.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"
#include "testing/WaitLimit.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace desktop_view_xvfb_tests {

namespace {

using namespace render_test;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// Hands every captured chunk to the render manager as the media-session client hands a received
// desktop-view packet on, and confirms it at once as the relay connection does.
class ToRenderManager : public IDesktopShareHost {
public:
    void SendDesktopViewFrame(CDskViewFrame* f) override
    {
        CObjPtr<CDskViewFrame> chunk(f);
        CObjPtr<CVideoFrame> packet =
            desktop_tests::MakePacket(chunk->m_wFrameNum, chunk->m_wChunkNum, BYTE(chunk->m_wFlags),
                                      chunk->m_Data.GetData(), chunk->m_Data.GetLength(), chunk->m_wWidth,
                                      chunk->m_wHeight, int(chunk->m_dwCodecId));
        if (mgr)
            mgr->OnDskViewStream(1, packet.Get());
        if (capture)
            capture->SetDesktopCapState(0);
    }
    void RestartDesktopSharing(int) override {}
    void ShowSharingNotice(int) override {}

    IRenderMgr* mgr = nullptr;
    CDesktopCapMgr* capture = nullptr;
};

// The desktop-view window: a child render window of a class with double clicks (black background),
// the Direct3D desktop view registered for it and the flat one when that fails, started with
// Pause(false). The frame size it is posted resets its scroll position to 0 and tells the views; the
// view mode it is posted sets the mode and the scroll position.
class DesktopWindow {
public:
    static constexpr const char16_t* kRenderClass = u"VelmoTestDesktopRender";

    DesktopWindow(IRenderMgr* mgr, SIZE size, bool flatOnly) : m_mgr(mgr)
    {
        if (!win::ui::FindWindowClass(kRenderClass)) {
            win::ui::WindowClass cls;
            cls.name = kRenderClass;
            cls.style = win::ui::kClassStyleDoubleClicks;
            win::ui::RegisterWindowClass(cls);
        }
        parent = win::CreateWindowId([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_RENDER_DV_FRAME_SIZE) {
                frame = SIZE{LONG(wParam), LONG(lParam)};
                scroll = POINT{0, 0};
                m_mgr->DskViewModeChange(fit, 0, 0);
            } else if (message == WM_RENDER_DV_VIEW_MODE) {
                fit = wParam != 0;
                scroll = POINT{LONG(lParam & 0xFFFF), LONG(lParam >> 16 & 0xFFFF)};
                ++viewModes;
            }
            return LRESULT(0);
        });
        child = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderParent(child, parent);
        win::ui::SetRenderClientSize(child, size);
        win::ui::SetFramePresentedHandler(child, [this] {
            {
                std::lock_guard lock(m_lock);
                ++m_presents;
            }
            m_presented.notify_all();
        });
        ComPtr<IUnknown> made = flatOnly ? ComPtr<IUnknown>() : RenderEngine::CreateDesktopView3DEngine();
        ComPtr<IRenderEngine> engine = QueryRenderInterface<IRenderEngine>(made.Get());
        if (engine && mgr->SetRender(engine.Get(), child, false)) {
            direct3D = true;
        } else {
            engine = QueryRenderInterface<IRenderEngine>(RenderEngine::CreateDesktopView2DEngine().Get());
            registered = engine && mgr->SetRender(engine.Get(), child, false);
        }
        registered = registered || direct3D;
        mgr->Pause(child, false);
    }
    ~DesktopWindow()
    {
        m_mgr->RemoveWindowRender(child);
        win::ui::SetFramePresentedHandler(child, nullptr);
        win::ui::ForgetFrameSlot(child);
        win::DestroyWindowId(child);
        win::DestroyWindowId(parent);
    }

    // Waits (bounded) until the picture the window shows passes `shows`, running the window's
    // messages between frames; false when it never does.
    template <class Pred>
    bool WaitForPicture(Pred shows)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
        for (;;) {
            int seen;
            {
                std::lock_guard lock(m_lock);
                seen = m_presents;
            }
            Dispatch();
            const QImage picture = win::ui::LastPresentedFrame(child);
            if (!picture.isNull() && shows(picture.convertToFormat(QImage::Format_RGB32)))
                return true;
            std::unique_lock lock(m_lock);
            if (!m_presented.wait_until(lock, end, [&] { return m_presents != seen; }))
                return false;
        }
    }
    void Dispatch()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    HWND parent = nullptr;
    HWND child = nullptr;
    bool direct3D = false;
    bool registered = false;
    SIZE frame{};
    bool fit = true;
    POINT scroll{-1, -1};
    int viewModes = 0;

private:
    IRenderMgr* m_mgr;
    std::mutex m_lock;
    std::condition_variable m_presented;
    int m_presents = 0;
};

bool Near(QRgb pixel, uint32_t rgb)
{
    return std::abs(qRed(pixel) - int(rgb >> 16 & 0xFF)) <= 48 && std::abs(qGreen(pixel) - int(rgb >> 8 & 0xFF)) <= 48 &&
           std::abs(qBlue(pixel) - int(rgb & 0xFF)) <= 48;
}

// A 640 x 480 desktop, red with a blue 320 x 240 box in its middle, shared whole and watched in a
// 320 x 240 window.
class DesktopViewXvfb : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        std::string why;
        ASSERT_TRUE(xvfb.Start("640x480x24", &why)) << why;
        ASSERT_TRUE(picture.Paint(xvfb.Display(), {{0, 0, 640, 480, kRed}, {160, 120, 320, 240, kBlue}}));
        picture.MovePointer(630, 470); // the drawn-in pointer away from every pixel looked at
        ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
        CDesktopCapMgr::Options o;
        o.readGeneral = [] {
            CSettingsReg::CGeneral g;
            g.Reset();
            g.VCFrameRate = 3;
            return g;
        };
        o.postGui = gui.Poster();
        capture = new CDesktopCapMgr(o);
        host.mgr = mgr.Get();
        host.capture = capture.Get();
        SetDesktopShareHost(&host);
    }
    void TearDown() override
    {
        if (capture)
            capture->UnInitialize();
        SetDesktopShareHost(nullptr);
        host.capture = nullptr;
        capture = nullptr;
        if (mgr)
            mgr->CleanFrameMgr();
        host.mgr = nullptr;
        mgr = nullptr;
        ReleaseTestThreadContext();
    }
    void StartSharing()
    {
        monitors.EnumMonitors();
        const int id = monitors.GetSelectedMonitorId();
        capture->Initialize(id, monitors.GetActivMonitors(), monitors.GetMonitorNameById(id));
        capture->SetMode(11, 1, 0);
        capture->Run();
    }

    testsupport::XvfbServer xvfb;
    testsupport::XRootPicture picture;
    desktop_tests::GuiTasks gui;
    ToRenderManager host;
    CMonitorList monitors;
    ComPtr<IRenderMgr> mgr;
    CObjPtr<CDesktopCapMgr> capture;
};

TEST_P(DesktopViewXvfb, TheSharedScreenIsShownFittedAndAtActualSizeAfterADoubleClick)
{
    DesktopWindow window(mgr.Get(), SIZE{320, 240}, GetParam());
    ASSERT_TRUE(window.registered);
    EXPECT_EQ(window.direct3D, !GetParam());
    StartSharing();

    // Fitted: the whole desktop at about half its size, the box in the middle of the window.
    ASSERT_TRUE(window.WaitForPicture([](const QImage& p) {
        return Near(p.pixel(160, 120), kBlue) && Near(p.pixel(100, 80), kBlue) && Near(p.pixel(20, 20), kRed) &&
               Near(p.pixel(300, 200), kRed) && Near(p.pixel(160, 30), kRed);
    })) << "the fitted desktop never showed";
    EXPECT_GT(window.frame.cx, 600) << "the posted frame size is the captured screen's";
    EXPECT_LE(window.frame.cx, 640);
    EXPECT_GT(window.frame.cy, 440);
    EXPECT_EQ(window.scroll.x, 0);

    // A double click: the desktop's own pixels from the top-left corner, the box's corner at about
    // (160, 120) of the window, and the parent told actual size at scroll position 0.
    mgr->OnLButtonDblClk(window.child, 0, 160, 120);
    ASSERT_TRUE(window.WaitForPicture([](const QImage& p) {
        return Near(p.pixel(100, 100), kRed) && Near(p.pixel(300, 200), kBlue) && Near(p.pixel(10, 10), kRed) &&
               Near(p.pixel(140, 200), kRed) && Near(p.pixel(200, 140), kBlue);
    })) << "the actual-size view never showed";
    window.Dispatch();
    EXPECT_GE(window.viewModes, 1);
    EXPECT_FALSE(window.fit);
    EXPECT_EQ(window.scroll.x, 0);
    EXPECT_EQ(window.scroll.y, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DesktopViewXvfb, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Flat" : "Direct3DFirst";
                         });

} // namespace

} // namespace desktop_view_xvfb_tests
