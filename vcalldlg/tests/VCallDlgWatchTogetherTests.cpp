// The call window's watch-together tile on its own render manager and engine: when the window adds the
// "watchtogether" tile (watch together on, the use count, the forced form), what "shown" means, and
// when the microphone may be open while a video is shared.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "render/VCRenEng.h"
#include "render/VCRenderIfaces.h"
#include "vcall/WatchTogetherMgr.h"

#include <gtest/gtest.h>

using namespace vcalldlg_test;

namespace {

class WatchTileTest : public CallEventsTest {
protected:
    void SetUp() override
    {
        CallEventsTest::SetUp();
        if (HasFatalFailure())
            return;
        dlg->realPlayerTile = true;
        params = CGlobalParams::GetInstance();
        params->m_WatchTogether.m_bEnabled = 1;
    }
    void TearDown() override
    {
        if (params) {
            params->m_WatchTogether.m_bEnabled = 0;
            params->m_nWatchShowCounter = 0;
            params->m_nWatchCount = 5;
        }
        CallEventsTest::TearDown();
    }
    ComPtr<RenderEngine::IVCRenEng> Engine()
    {
        return RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(
            dlg->RenderWnd().RenderMgr()->GetRender(dlg->RenderWnd().GetSafeHwnd()).Get());
    }
    int WatchTiles() { return WatchTogetherTiles(dlg->RenderWnd()); }

    CGlobalParams* params = nullptr;
};

} // namespace

TEST_F(WatchTileTest, TheTileNeedsWatchTogetherAndTheUseCountUnlessForcedAndComesOnce)
{
    ASSERT_TRUE(dlg->RenderWnd().RenderMgr());
    ASSERT_TRUE(qt.RunUntil([&] { return Engine() != nullptr; }, 10000))
        << "the call window's engine: " << (dlg->RenderWnd().RenderMgr()->GetRender(dlg->RenderWnd().GetSafeHwnd()) != nullptr);
    struct Case {
        int enabled, shown, count;
        bool forced;
        int tiles;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 5, true, 0, "watch together off: not even forced"},
        {1, 6, 5, false, 0, "shown more often than the count allows"},
        {1, 5, 5, false, 1, "shown as often as the count allows"},
    };
    for (const Case& c : cases) {
        params->m_WatchTogether.m_bEnabled = c.enabled;
        params->m_nWatchShowCounter = c.shown;
        params->m_nWatchCount = c.count;
        dlg->ShowPlayerTile(c.forced);
        EXPECT_EQ(WatchTiles(), c.tiles) << c.why;
        EXPECT_EQ(dlg->HasPlayerTile(), c.tiles == 1) << c.why;
    }
    // Past the count the forced form still shows it; either way the one tile stays one.
    params->m_nWatchShowCounter = 9;
    dlg->ShowPlayerTile(true);
    dlg->ShowPlayerTile(false);
    EXPECT_EQ(WatchTiles(), 1);
    EXPECT_FALSE(dlg->GetRibbon()->FindButton(VelmoUI::kRibbonView)->IsItemEnabled(u"3D"));

    // "Shown" is the own watch-together bit with the tile.
    EXPECT_FALSE(dlg->IsPlayerTileShown());
    own->m_Status.SetWatchFlags(1);
    EXPECT_TRUE(dlg->IsPlayerTileShown());

    dlg->RemovePlayerTile();
    EXPECT_TRUE(dlg->GetRibbon()->FindButton(VelmoUI::kRibbonView)->IsItemEnabled(u"3D"));
    QCoreApplication::processEvents();
    // The engine lets a leaving tile go after its departure; the window counts it gone at once.
    EXPECT_TRUE(qt.RunUntil([&] { return WatchTiles() == 0; }, 10000));
    EXPECT_FALSE(dlg->IsPlayerTileShown());
    // Added again after its removal.
    dlg->ShowPlayerTile(true);
    EXPECT_EQ(WatchTiles(), 1);
}

TEST_F(WatchTileTest, TheMicrophoneMayBeOpenWhileTheVideoIsPausedOrEndedOrTalkIsLocked)
{
    const std::shared_ptr<VelmoUI::WatchTogetherMgr>& watch = dlg->GetWatchMgr();
    ASSERT_TRUE(watch);
    for (const auto& [kind, locked, open] : std::vector<std::tuple<int, bool, bool>>{
             {0, false, true}, {2, false, true}, {1, false, false}, {4, false, false}, {1, true, true}}) {
        watch->SetMessageKind(kind);
        watch->SetPushToTalkLocked(locked);
        EXPECT_EQ(dlg->MayMicBeOpenDuringWatch(), open) << kind << " locked " << locked;
    }
}
