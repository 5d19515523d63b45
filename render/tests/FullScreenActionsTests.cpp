#include "render/FullScreenActions.h"

#include "render/C3DFullVideoObject.h"
#include "render/RenderMgr.h"
#include "render/tests/RenderTestSupport.h"
#include "render/tests/TileEngineSupport.h"

#include <gtest/gtest.h>

namespace full_screen_actions_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

using ControlsObj = WithFullScreenControls<TestObj>;

} // namespace

// The delay's action hides the overlay of the object it runs on; on any other object it does nothing.
TEST(FullScreenActions, HidingTheControlsReachesTheEnginesControlsOnly)
{
    ComPtr<ControlsObj> engine(new ControlsObj(u"engine"));
    engine->controls = true;
    ComPtr<CImplHideControlsAction> hide(new CImplHideControlsAction);
    hide->Execute();
    EXPECT_TRUE(engine->controls) << "no owner yet";
    ComPtr<TestObj> other = MakeObj(u"other");
    hide->SetOwner(other.Get());
    hide->Execute();
    EXPECT_TRUE(engine->controls);
    hide->SetOwner(static_cast<IRenderObj*>(engine.Get()));
    hide->Execute();
    EXPECT_FALSE(engine->controls);
}

// The end of a move gives its tile the display mode; an object that is no tile is left alone.
TEST(FullScreenActions, TheBigDisplayActionSetsItsTilesMode)
{
    CObjPtr<CVCUser> user = Participant(u"a", 2);
    ComPtr<CImpl3DFullVideoObject> tile(new CImpl3DFullVideoObject(u"a", user.Get()));
    tile->SetSizeMode(0);
    ComPtr<CImplSetBigDisplayAction> big(new CImplSetBigDisplayAction(tile.Get(), 2));
    big->Execute();
    EXPECT_EQ(tile->GetSizeMode(), 2);
    ComPtr<TestObj> plain = MakeObj(u"x");
    ComPtr<CImplSetBigDisplayAction> none(new CImplSetBigDisplayAction(plain.Get(), 0));
    none->Execute();
    ReleaseTestThreadContext();
}

} // namespace full_screen_actions_tests
