// The side bar as the call window's app bar makes it: attached with the fall-back from Direct3D
// (llvmpipe) to the 2D device on the real render manager, its frames read from the window's
// last-frame slot.
#include "render/BarRenderEng.h"

#include "platform/gfx/D3D9.h"
#include "platform/ui/FrameSlot.h"
#include "render/tests/CallWindowSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace render_test;

constexpr int kBarWidth = 160;
constexpr int kTall = 300;

class AppBarTest : public testing::Test, protected CallWindowEnv {
protected:
    void SetUp() override
    {
        Open(SIZE{kBarWidth, kTall});
        presented = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        win::ui::SetFramePresentedHandler(window, [this] { SetEvent(presented); });
    }
    void TearDown() override
    {
        OnRenderThread([&] {
            if (ComPtr<IRenderEngine> engine = mgr->GetRender(window))
                engine->Shutdown();
        });
        mgr->RemoveWindowRender(window);
        OnRenderThread([&] { engine = nullptr; });
        win::ui::SetFramePresentedHandler(window, nullptr);
        CloseHandle(presented);
        gfx::testing::GetSeam() = {};
        Close();
    }
    void OnRenderThread(const std::function<void()>& fn = [] {}) { RunOnRenderThread(impl, fn); }

    // The app bar's attach; the engine it got.
    void Attach()
    {
        ASSERT_TRUE(AttachBarEngine(*mgr, window, false));
        OnRenderThread([&] { engine = QueryRenderInterface<IVCRenEng>(mgr->GetRender(window).Get()); });
        ASSERT_TRUE(engine);
    }
    // The scene laid out at once and the next frame drawn from it.
    QImage Frame()
    {
        OnRenderThread([&] {
            engine->LayoutScene(true);
            engine->SetDirtyEx(true, true);
            ResetEvent(presented);
        });
        EXPECT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0);
        OnRenderThread();
        return win::ui::LastPresentedFrame(window).convertToFormat(QImage::Format_RGB32);
    }

    HANDLE presented = nullptr;
    ComPtr<IVCRenEng> engine;
};

// The app bar gets the Direct3D bar where Direct3D works and the 2D bar where it does not; either is
// registered for the window, resumed and drawing (an empty bar: nothing but its ground).
TEST_F(AppBarTest, TheAppBarAttachesTheDirect3DBarAndFallsBackToThe2DBar)
{
    for (bool direct3D : {true, false}) {
        SCOPED_TRACE(direct3D ? "Direct3D" : "2D");
        gfx::testing::GetSeam().noContext = !direct3D;
        Attach();
        OnRenderThread([&] {
            EXPECT_EQ(dynamic_cast<CImplBar3DRenderEng*>(engine.Get()) != nullptr, direct3D);
            EXPECT_EQ(dynamic_cast<CImplBarRenderEng*>(engine.Get()) != nullptr, !direct3D);
            EXPECT_FALSE(engine->IsPaused()) << "resumed by the attach";
            EXPECT_EQ(engine->GetSize().cx, kBarWidth);
            EXPECT_EQ(engine->GetLayoutMode(), 2) << "nobody yet: large tiles";
        });
        const QImage frame = Frame();
        ASSERT_EQ(frame.size(), QSize(kBarWidth, kTall));
        EXPECT_EQ(frame.pixel(80, 150), qRgb(0, 0, 0));
        OnRenderThread([&] { engine->Shutdown(); });
        mgr->RemoveWindowRender(window);
        OnRenderThread([&] { engine = nullptr; });
    }
    gfx::testing::GetSeam() = {};
}

} // namespace
