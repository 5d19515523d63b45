// The 2D call grid: its children, the grid chosen for the largest common tile scale, the tiles'
// placement (last row centred, hidden and foreign children), their effects, the creators' defaults
// and the picture a running engine presents with testsrc2 participants.
#include "render/FlatRenderEng.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/FlatImages.h"
#include "render/FlatVideoObject.h"
#include "render/RenderEffects.h"
#include "render/RenderModeSwitch.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

namespace flat_render_eng_tests {

namespace {

using namespace render_test;

std::string Rect(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// The grid engine without its render timer: the tests step the tree themselves.
class GridEngine final : public CImplFlatRenderEng {
public:
    GridEngine() { SetContinuous(false); }

private:
    ~GridEngine() override = default;
};

class FlatGridTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine = new GridEngine;
        ASSERT_TRUE(engine->CreateLayers());
    }
    void TearDown() override
    {
        engine->RemoveAllChildren();
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // n flat tiles in the video group, each placed at (0, 0) at its full size.
    std::vector<ComPtr<CImplFlatVideoObject>> AddTiles(int n)
    {
        std::vector<ComPtr<CImplFlatVideoObject>> tiles;
        for (int i = 0; i < n; ++i) {
            const std::u16string id = u"u" + std::u16string(1, char16_t(u'0' + i));
            ComPtr<CImplFlatVideoObject> tile(new CImplFlatVideoObject(u"", Participant(id.c_str(), 10 + i).Get(), 0));
            tile->Place(ObjPlacement::FromRect(0, 0, 356, 292));
            engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
            tiles.push_back(tile);
        }
        return tiles;
    }
    std::string Placed(IRenderObj* object) { return Rect(object->GetPlacement()->Bounds()); }

    ComPtr<CImplFlatRenderEng> engine;
};

TEST_F(FlatGridTest, ChildrenAreTheVideoGroupThePhoneStripThePhoneGroupAndTheUILayer)
{
    ComPtr<IRenderObj> stale(new CImplRenderObj(u"stale"));
    engine->AddChild(stale.Get());
    engine->GetPhoneGroup()->SetSecondFlag(true);
    ASSERT_TRUE(engine->CreateLayers());
    ASSERT_EQ(engine->GetChildCount(), 4);
    EXPECT_EQ(engine->GetChild(0).Get(), static_cast<IRenderObj*>(engine->GetVideoGroup()));
    EXPECT_NE(dynamic_cast<CImplFlatPhonesBg*>(engine->GetChild(1).Get()), nullptr);
    EXPECT_EQ(engine->GetChild(1)->GetName(), u"PHONES_BG");
    EXPECT_EQ(engine->GetChild(2).Get(), static_cast<IRenderObj*>(engine->GetPhoneGroup()));
    EXPECT_FALSE(engine->GetPhoneGroup()->GetSecondFlag());
    EXPECT_EQ(engine->GetChild(3)->GetName(), u"UI");
    EXPECT_FALSE(engine->FindChild(u"stale"));
    EXPECT_EQ(engine->GetEngineType(), kEngine2DRoom);
}

// Grid choices worked out by hand from the tile and gap sizes.
TEST_F(FlatGridTest, TheGridWithTheLargestCommonScaleWins)
{
    const struct {
        int tiles, width, height, phones;
        int columns, rows;
        RECT first; // left, top, tile width, tile height
    } cases[] = {
        // One tile in 800 x 600: sx = 786 / 356, sy = 509 / 292; the height limits.
        {1, 800, 600, 0, 1, 1, {89, 36, 621, 509}},
        // A telephone participant takes the 26 pixels back.
        {1, 800, 600, 1, 1, 1, {105, 36, 589, 483}},
        // Two tiles side by side: the width limits and the grid is centred vertically.
        {2, 800, 600, 0, 2, 1, {7, 130, 389, 319}},
        {3, 800, 600, 0, 2, 2, {90, 36, 306, 251}},
        {5, 1280, 720, 0, 3, 2, {64, 36, 379, 311}},
        {5, 1600, 600, 0, 5, 1, {7, 162, 312, 256}},
        {5, 1000, 1000, 0, 2, 3, {132, 36, 364, 298}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tiles) + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(engine->CreateLayers());
        engine->SetSize(c.width, c.height, false);
        auto tiles = AddTiles(c.tiles);
        std::vector<ComPtr<CImplFlatVideoObject>> phones;
        for (int i = 0; i < c.phones; ++i) {
            CObjPtr<CVCUser> phone = Participant(u"p", 90 + i, false, true);
            phone->m_nHasNumberType = 1;
            ComPtr<CImplFlatVideoObject> tile(new CImplFlatVideoObject(u"", phone.Get(), 0));
            engine->GetPhoneGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
            phones.push_back(tile);
        }
        engine->ArrangeVideos(true);
        EXPECT_EQ(engine->GetColumns(), c.columns);
        EXPECT_EQ(engine->GetRows(), c.rows);
        EXPECT_EQ(Placed(tiles.back().Get()), Rect(RECT{c.first.left, c.first.top, c.first.left + c.first.right,
                                                        c.first.top + c.first.bottom}))
            << "the last child takes the first cell";
        EXPECT_TRUE(tiles.back()->GetVideoFlag());
    }
}

TEST_F(FlatGridTest, FiveTilesFillRowsFromTheLastChildAndCentreTheLastRow)
{
    engine->SetSize(1280, 720, false);
    auto tiles = AddTiles(5);
    engine->ArrangeVideos(true);
    // 3 x 2 cells of 379 x 311, 7 apart, from (64, 36); the row of two shifted by (379 + 7) / 2.
    const std::vector<std::string> expected = {"643,354 379x311", "257,354 379x311", "836,36 379x311",
                                               "450,36 379x311", "64,36 379x311"};
    for (size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(Placed(tiles[i].Get()), expected[i]) << i;
}

TEST_F(FlatGridTest, HiddenTilesCollapseAndForeignChildrenAreLeftAlone)
{
    engine->SetSize(800, 600, false);
    auto tiles = AddTiles(3);
    ComPtr<IRenderObj> foreign(new CImplRenderObj(u"foreign"));
    foreign->Place(ObjPlacement::FromRect(5, 6, 70, 80));
    engine->GetVideoGroup()->AddChild(foreign.Get());
    ComPtr<CImplFlatVideoObject> nobody(new CImplFlatVideoObject(u"", nullptr, 0));
    nobody->Place(ObjPlacement::FromRect(1, 2, 30, 40));
    engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(nobody.Get()));
    tiles[1]->SetVisible(false);
    tiles[2]->SetShown(false);
    engine->ArrangeVideos(true);
    // One tile left for the grid: it alone takes 800 x 600.
    EXPECT_EQ(engine->GetColumns(), 1);
    EXPECT_EQ(Placed(tiles[0].Get()), "89,36 621x509");
    EXPECT_EQ(Placed(tiles[1].Get()), "0,0 1x1");
    EXPECT_EQ(Placed(tiles[2].Get()), "0,0 1x1");
    EXPECT_EQ(Placed(foreign.Get()), "5,6 70x80");
    EXPECT_EQ(Placed(nobody.Get()), "1,2 30x40");

    // An empty group changes nothing, not even the grid.
    engine->GetVideoGroup()->RemoveAllChildren();
    engine->ArrangeVideos(true);
    EXPECT_EQ(engine->GetColumns(), 1);
}

TEST_F(FlatGridTest, ACollapsedTileIsShownInAPlacedOneMovesAndAnInstantLayoutDropsTheEffect)
{
    engine->SetSize(800, 600, false);
    engine->Pause(false); // a paused engine ends every effect at once
    auto tiles = AddTiles(2);
    tiles[0]->Place(ObjPlacement::FromRect(0, 0, 1, 1));
    engine->ArrangeVideos(false);
    EXPECT_NE(dynamic_cast<CImpl2DShowEffect*>(tiles[0]->GetEffect()), nullptr);
    EXPECT_NE(dynamic_cast<CImpl2DMoveEffect*>(tiles[1]->GetEffect()), nullptr);
    EXPECT_EQ(Placed(tiles[1].Get()), "0,0 356x292") << "advanced by 0 seconds only";
    engine->Animate(nullptr, 1.0f);
    EXPECT_EQ(Placed(tiles[0].Get()), "403,130 389x319");
    EXPECT_EQ(Placed(tiles[1].Get()), "7,130 389x319");

    tiles[0]->Place(ObjPlacement::FromRect(0, 0, 356, 292));
    engine->ArrangeVideos(false);
    ASSERT_TRUE(tiles[0]->GetEffect());
    engine->ArrangeVideos(true);
    EXPECT_EQ(tiles[0]->GetEffect(), nullptr);
    EXPECT_EQ(Placed(tiles[0].Get()), "403,130 389x319");
}

TEST(FlatCreators, TheFlatSlotsMakeTheGridAndItsTilesUnlessOthersAreSet)
{
    SysUtilsInitialize();
    ComPtr<IUnknown> made = CreateFlatEngine();
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(made.Get());
    ASSERT_TRUE(engine);
    EXPECT_NE(dynamic_cast<CImplFlatRenderEng*>(engine.Get()), nullptr);
    engine->SetBackgroundColor(RGB(1, 2, 3));
    CObjPtr<CVCUser> user = Participant(u"a", 1);
    ComPtr<IVCRenderObj> tile = engine->CreateVideoObject(user.Get());
    auto* flat = dynamic_cast<CImplFlatVideoObject*>(tile.Get());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->GetBackground(), RGB(1, 2, 3));
    // Another maker wins until an empty one brings the grid back.
    SetEngineMaker(EngineKind::Flat, [] { return ComPtr<CImplRenderEngineBase>(); });
    EXPECT_FALSE(CreateFlatEngine());
    SetEngineMaker(EngineKind::Flat, nullptr);
    EXPECT_TRUE(CreateFlatEngineVC());
    tile = nullptr;
    engine = nullptr;
    made = nullptr;
    ReleaseTestThreadContext();
}

// A running grid engine on the 2D device shows its participants' testsrc2 frames in their cells.
using FlatGridFrames = C3DEngineFixture<CImplFlatRenderEng>;

TEST_F(FlatGridFrames, ParticipantsShowInTheirCellsWithTheirBorders)
{
    Start(RGB(20, 40, 60));
    for (int i = 0; i < 2; ++i) {
        const testsupport::ToolRun run = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=1", "-frames:v", "1", "-vf",
             "vflip", "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
        ASSERT_EQ(run.status, 0) << run.err;
        CObjPtr<CVCUser> user = Participant(i ? u"b" : u"a", 1 + i);
        user->m_DisplayName = u"";
        CObjPtr<CVideoFrame> frame(new CVideoFrame);
        frame->m_nType = enVC_RGB32;
        frame->m_nWidth = 640;
        frame->m_nHeight = 360;
        frame->m_dwSize = 0;
        frame->Append(reinterpret_cast<const BYTE*>(run.out.data()), static_cast<DWORD>(run.out.size()));
        user->SetFrame(frame.Get());
        user->SetNewFrameFlag(1);
        ComPtr<IVCRenderObj> tile = engine->CreateVideoObject(user.Get());
        engine->GetVideoGroup()->AddChild(tile.Get());
    }
    engine->LayoutScene(true);
    engine->SetDirty(true);
    Tick();
    const QImage frame = Frame().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
    // Two cells of 150 x 123 at (7, 49) and (164, 49) in 320 x 240.
    EXPECT_EQ(frame.pixel(3, 100), qRgb(20, 40, 60));
    EXPECT_EQ(frame.pixel(160, 100), qRgb(20, 40, 60));
    EXPECT_EQ(frame.pixel(100, 30), qRgb(20, 40, 60));
    for (int left : {7, 164}) {
        SCOPED_TRACE(left);
        EXPECT_EQ(qGray(frame.pixel(left, 110)), qGray(qRgb(0xC0, 0xC0, 0xC0))) << "the tile's border";
        int picture = 0;
        for (int x = left + 4; x < left + 146; ++x)
            picture += frame.pixel(x, 110) != qRgb(20, 40, 60) ? 1 : 0;
        EXPECT_EQ(picture, 142) << "the frame covers the tile";
    }
}

} // namespace

} // namespace flat_render_eng_tests
