// The render manager's sponsor operation on the real "RenderMgr" worker: the picture reaches the
// engine of its window, with its link, on the render thread; a window without an engine takes none.
#include "render/RenderMgrImpl.h"
#include "model/BitmapCore.h"
#include "render/tests/RenderTestSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

namespace render_mgr_sponsor_tests {

using namespace render_test;

TEST(RenderMgrSponsor, ThePictureReachesTheWindowsEngineWithItsLink)
{
    SysUtilsInitialize();
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    auto* impl = static_cast<CImplRenderMgr*>(mgr.Get());
    Journal mine, other;
    const HWND window = reinterpret_cast<HWND>(0x7101), elsewhere = reinterpret_cast<HWND>(0x7102);
    for (auto [w, j] : {std::pair{window, &mine}, std::pair{elsewhere, &other}}) {
        ComPtr<RecordingVCEngine> engine(new RecordingVCEngine(j));
        engine->CreateLayers();
        ASSERT_TRUE(mgr->SetRender(engine.Get(), w, true));
    }
    RunOnRenderThread(impl, [] {});
    mine.Take();
    other.Take();

    auto picture = std::make_shared<BitmapCore>();
    picture->Create(64, 32, 32);
    mgr->SetSponsor(window, picture, u"http://click.test/2");
    mgr->SetSponsor(reinterpret_cast<HWND>(0x7199), picture, u"http://nobody.test/");
    mgr->SetSponsor(window, nullptr, u"http://click.test/none");
    RunOnRenderThread(impl, [] {});
    EXPECT_EQ(mine.Take(), std::vector<std::string>{"SetBackgroundImage 64x32 http://click.test/2"});
    EXPECT_TRUE(other.Take().empty()) << "only the window's own engine";

    mgr->RemoveWindowRender(window);
    mgr->RemoveWindowRender(elsewhere);
    mgr = nullptr;
    ReleaseTestThreadContext();
}

} // namespace render_mgr_sponsor_tests
