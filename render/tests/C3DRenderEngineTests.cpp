// The 3D room engine: the flat grid's and the camera's fit arithmetic, the video quads' texture
// coordinates, and the scene's vertex buffer on llvmpipe (filled from the model, ranges re-transformed
// from the model's untransformed copy, coordinates mirrored into the model).
#include "render/C3DRenderEngine.h"

#include "model/BitmapCore.h"
#include "render/C3DImages.h"
#include "render/C3DMoveEffects.h"
#include "render/C3DPhoneObject.h"
#include "render/UIObjs.h"
#include "render/RenderMgrImpl.h"
#include "render/VCallRenderHost.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/CallWindowSupport.h"
#include "render/tests/FrameReference.h"
#include "vcall/CallHosts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace c3d_render_engine_tests {

namespace {

using namespace render_test;

TEST(RoomGrid, TheColumnCountWithTheLargestCellsWins)
{
    const struct {
        int32_t count, width, height, bottom;
        float scale;
        int32_t left, top, columns, rows, cellWidth, cellHeight;
    } cases[] = {
        // Five tiles in 1280 x 720: 3 x 2, the wide block centred.
        {5, 1280, 720, kGridBottom, 1.06507f, 64, 36, 3, 2, 379, 311},
        // The same with phones in the strip: the larger bottom margin.
        {5, 1280, 720, kGridBottomPhones, 1.02055f, 88, 36, 3, 2, 363, 298},
        // One tile in a tall window: the narrow block centred vertically.
        {1, 370, 600, kGridBottom, 1.0f, 7, 36 + (600 - 41 - 36 - 14 - 292) / 2, 1, 1, 356, 292},
        // One tile in 370 x 383: exactly the nominal tile.
        {1, 370, 383, kGridBottom, 1.0f, 7, 36, 1, 1, 356, 292},
        // Seven tiles: three rows of three, the last row incomplete.
        {7, 1000, 700, kGridBottom, 0.679224f, 130, 36, 3, 3, 242, 198},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.width) + " x " + std::to_string(c.height));
        GridFit grid;
        FitGrid(c.count, c.width, c.height, c.bottom, grid);
        EXPECT_NEAR(grid.scale, c.scale, 2e-5);
        EXPECT_EQ(grid.left, c.left);
        EXPECT_EQ(grid.top, c.top);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(GridCellSide(kRoomTileWidth, grid.scale), c.cellWidth);
        EXPECT_EQ(GridCellSide(kRoomTileHeight, grid.scale), c.cellHeight);
    }
}

TEST(RoomGrid, NothingFitsInATinyWindowOrWithoutTiles)
{
    for (const auto& [count, width, height] : {std::tuple{3, 40, 60}, std::tuple{1, 14, 500}, std::tuple{0, 1280, 720}}) {
        GridFit grid{0.5f, 11, 12, 3, 4};
        FitGrid(count, width, height, kGridBottom, grid);
        EXPECT_EQ(grid.scale, 0.0f);
        EXPECT_EQ(grid.columns, 0);
        EXPECT_EQ(grid.rows, 0);
        EXPECT_EQ(GridCellSide(kRoomTileWidth, grid.scale), 0);
        EXPECT_EQ(GridCellSide(kRoomTileHeight, grid.scale), 0);
        EXPECT_EQ(grid.left, 11) << "an unfitted grid keeps its position";
    }
}

TEST(RoomCamera, TheSceneFitsAboveThePhonesAndTheRecordingNote)
{
    const float zoomedAspect = 356.0f / (292.0f * 0.873367f);
    const struct {
        float A, B;
        int32_t width, height;
        float inset;
        bool note, zoomed;
        float aspect, wantInset, zoom;
    } cases[] = {
        // Wider scene than window: scaled to the width, room enough below.
        {1.5f, 1.0f, 640, 480, 0, false, false, 1.5f, 0, 0.888889f},
        // Phones: the band fits into twice the margin, the picture is centred above part of it.
        {1.5f, 0.9f, 640, 480, 106, false, false, 1.5f, 68.6f, 0.701250f},
        // A tall scene: shrunk so that scene and band fit together.
        {1.5f, 1.2f, 640, 480, 106, false, false, 1.5f, 106, 0.808940f},
        // The recording note alone fits into the margin: the camera keeps it free.
        {1.5f, 0.8f, 640, 480, 0, true, false, 1.5f, 35, 0.711111f},
        // A zoomed tile: the tile's aspect and height, zoomed to fill the width.
        {1.5f, 1.0f, 640, 480, 0, false, true, zoomedAspect, 0, 1.193929f},
        // Zoomed above the phones: zoomed to fill the height above the band.
        {1.0f, 1.0f, 640, 480, 106, false, true, zoomedAspect, 106, 0.973958f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.A << " B " << c.B << " inset " << c.inset << " note " << c.note
                                        << " zoomed " << c.zoomed);
        const CameraFit fit = FitCamera(c.A, c.B, c.width, c.height, c.inset, c.note, c.zoomed);
        ASSERT_TRUE(fit.fits);
        EXPECT_NEAR(fit.sceneAspect, c.aspect, 1e-5);
        EXPECT_NEAR(fit.inset, c.wantInset, 1e-3);
        EXPECT_NEAR(fit.zoom, c.zoom, 1e-5);
    }
    // No height left above the band: the camera keeps what it has.
    EXPECT_FALSE(FitCamera(1.5f, 1.0f, 640, 100, 106, false, false).fits);
    EXPECT_FALSE(FitCamera(1.5f, 1.0f, 640, 130, 106, true, false).fits);
    EXPECT_FALSE(FitCamera(1.5f, 1.0f, 640, 0, 0, false, false).fits);
}

QuadCoords Mapped(int32_t rotation, bool mirror, bool flip, float aspect, bool crop, float uExt = 1, float vExt = 1)
{
    QuadCoords coords{{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
    MapVideoQuad(coords, uExt, vExt, rotation, mirror, flip, aspect, crop);
    return coords;
}

void ExpectQuad(const QuadCoords& got, const QuadCoords& want)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-5) << "u of V" << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-5) << "v of V" << i;
    }
}

TEST(VideoQuad, RotationCropFlipAndMirrorPlaceThePicture)
{
    const float cut16x9 = (1 - (356.0f / 292.0f) / (16.0f / 9.0f)) * 0.5f;
    const float cutSquare = (1 - 1 / (356.0f / 292.0f)) * 0.5f;
    const float u = 0.625f, v = 0.9375f;
    const struct {
        const char* what;
        int32_t rotation;
        bool mirror, flip;
        float aspect;
        bool crop;
        QuadCoords want;
    } cases[] = {
        {"upright, whole", 0, false, false, 4.0f / 3, false, {{{0, v}, {0, 0}, {u, 0}, {u, v}}}},
        {"quarter turn, whole", 90, false, false, 4.0f / 3, false, {{{u, v}, {0, v}, {0, 0}, {u, 0}}}},
        {"half turn", 180, false, false, 1, false, {{{u, 0}, {u, v}, {0, v}, {0, 0}}}},
        {"three quarters", 270, false, false, 1, false, {{{0, 0}, {u, 0}, {u, v}, {0, v}}}},
        {"flip", 0, false, true, 1, false, {{{0, 0}, {0, v}, {u, v}, {u, 0}}}},
        {"mirror", 0, true, false, 1, false, {{{u, v}, {u, 0}, {0, 0}, {0, v}}}},
        {"16:9 cut left and right",
         0,
         false,
         false,
         16.0f / 9,
         true,
         {{{cut16x9 * u, v}, {cut16x9 * u, 0}, {u - cut16x9 * u, 0}, {u - cut16x9 * u, v}}}},
        {"square cut top and bottom",
         0,
         false,
         false,
         1,
         true,
         {{{0, v - cutSquare * v}, {0, cutSquare * v}, {u, cutSquare * v}, {u, v - cutSquare * v}}}},
        // Turned, a 9:16 picture stands 16:9 on the screen: its v side is cut.
        {"9:16 turned cut in v",
         90,
         false,
         false,
         9.0f / 16,
         true,
         {{{u, v - cut16x9 * v}, {0, v - cut16x9 * v}, {0, cut16x9 * v}, {u, cut16x9 * v}}}},
        {"no aspect: not cut", 0, false, false, 0, true, {{{0, v}, {0, 0}, {u, 0}, {u, v}}}},
        {"negative aspect: not cut", 0, false, false, -2, true, {{{0, v}, {0, 0}, {u, 0}, {u, v}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectQuad(Mapped(c.rotation, c.mirror, c.flip, c.aspect, c.crop, u, v), c.want);
    }
    for (float aspect : {16.0f / 9, 1.0f, 0.75f})
        for (bool crop : {false, true})
            ExpectQuad(Mapped(180, true, true, aspect, crop), Mapped(0, false, false, aspect, crop));
    // A rotation the table does not know keeps the quad's coordinates, flipped as asked.
    ExpectQuad(Mapped(45, false, false, 1, false), {{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}});
    QuadCoords kept{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
    MapVideoQuad(kept, 1, 1, 45, false, true, 1, true);
    ExpectQuad(kept, {{{3, 4}, {1, 2}, {7, 8}, {5, 6}}});
}

// ---- the engine on llvmpipe ---------------------------------------------------------------------

class C3DRoomEngineTest : public C3DEngineFixture<CImplC3DRenderEng> {
protected:
    // The scene buffer's vertices as the device holds them.
    std::vector<SceneVertex> Buffer()
    {
        IDirect3DVertexBuffer9* buffer = engine->GetVertexBuffer();
        if (!buffer)
            return {};
        D3DVERTEXBUFFER_DESC desc;
        void* data = nullptr;
        if (buffer->GetDesc(&desc) < 0 || buffer->Lock(0, 0, &data, 0) < 0)
            return {};
        std::vector<SceneVertex> out(desc.Size / sizeof(SceneVertex));
        std::memcpy(out.data(), data, out.size() * sizeof(SceneVertex));
        buffer->Unlock();
        return out;
    }
    const SceneVertex* Model() { return engine->GetModel()->m_vertices.get(); }
    CObjPtr<C3DObj> Node(const char16_t* name) { return engine->GetModel()->FindObject(name); }
    std::vector<std::u16string> RoomLog() { return WithoutLines(LoggedBy(u"C3DRenderEngine")); }
    // A position moved by a placement.
    static D3DXVECTOR3 Moved(const SceneVertex& v, const TileTransform& t)
    {
        const D3DXMATRIX world = WorldMatrix(t);
        const D3DXVECTOR3 p(v.x, v.y, v.z);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &p, &world);
        return out;
    }
    static bool SamePosition(const SceneVertex& a, const D3DXVECTOR3& b)
    {
        return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f && std::abs(a.z - b.z) < 1e-4f;
    }
    static bool SameBytes(const SceneVertex& a, const SceneVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    // Normal, colour and both coordinate sets.
    static bool SameAttributes(const SceneVertex& a, const SceneVertex& b)
    {
        return std::memcmp(&a.nx, &b.nx, sizeof a - offsetof(SceneVertex, nx)) == 0;
    }
};

TEST_F(C3DRoomEngineTest, TheBufferStartsAsACopyOfTheModel)
{
    Start(RGB(0, 0, 0), true);
    EXPECT_EQ(engine->GetEngineType(), kEngine3DRoom);
    ASSERT_TRUE(engine->CreateVertexBuffer()); // made anew, before any placement
    const std::vector<SceneVertex> buffer = Buffer();
    ASSERT_EQ(buffer.size(), static_cast<size_t>(engine->GetModel()->m_vertexCount));
    EXPECT_EQ(std::memcmp(buffer.data(), Model(), buffer.size() * sizeof(SceneVertex)), 0);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(engine->GetVertexBuffer()->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.FVF, 0x252u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
}

TEST_F(C3DRoomEngineTest, ABufferThatCannotBeMadeIsLoggedAndFailsTheDeviceSetUp)
{
    {
        ComPtr<CImplC3DRenderEng> idle(new CImplC3DRenderEng);
        EXPECT_FALSE(idle->CreateVertexBuffer()) << "no device";
    }
    Start(RGB(0, 0, 0), true);
    engine->SetModel(new C3DRenderModel); // no vertices: a buffer of no bytes is refused
    engine->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(engine->InitDeviceObjects(engine->GetDevice()));
    EXPECT_FALSE(engine->GetVertexBuffer());
    EXPECT_EQ(RoomLog(), std::vector<std::u16string>{u"Can't create vertex buffer."});
}

TEST_F(C3DRoomEngineTest, ARangeIsRewrittenFromTheUntransformedModelEveryTime)
{
    Start(RGB(0, 0, 0), true);
    ASSERT_TRUE(engine->CreateVertexBuffer()); // made anew, before any placement
    const int32_t count = engine->GetModel()->m_vertexCount;
    const std::vector<SceneVertex> before(Model(), Model() + count);
    CObjPtr<C3DObj> table = Node(u"TABLE");
    const int32_t first = table->m_statusVertex, n = table->m_status2Vertex - first + 1;
    TileTransform t = table->m_placements[2];
    t.rz = 30;
    t.sx = 2;
    for (int pass = 0; pass < 2; ++pass) { // twice: no accumulation
        engine->TransformVertices(first, n, t);
        const std::vector<SceneVertex> buffer = Buffer();
        for (int32_t i = 0; i < count; ++i) {
            const bool inRange = i >= first && i < first + n;
            if (inRange) {
                ASSERT_TRUE(SamePosition(buffer[i], Moved(before[i], t))) << "vertex " << i;
                ASSERT_TRUE(SameAttributes(buffer[i], before[i])) << "vertex " << i;
            } else {
                ASSERT_TRUE(SameBytes(buffer[i], before[i])) << "vertex " << i << " outside the range";
            }
        }
    }
    EXPECT_EQ(std::memcmp(Model(), before.data(), before.size() * sizeof(SceneVertex)), 0)
        << "the model keeps its untransformed positions";

    // A negative first vertex writes nothing; a range past the model stops at its end.
    engine->TransformVertices(first, n, TileTransform{});
    engine->TransformVertices(-4, 8, t);
    engine->TransformVertices(count - 2, 100, t);
    engine->TransformVertices(count, 4, t);
    const std::vector<SceneVertex> buffer = Buffer();
    ASSERT_EQ(buffer.size(), static_cast<size_t>(count));
    for (int32_t i = 0; i < count - 2; ++i)
        ASSERT_TRUE(SameBytes(buffer[i], before[i])) << "vertex " << i;
    EXPECT_TRUE(SamePosition(buffer[count - 1], Moved(before[count - 1], t)));
}

TEST_F(C3DRoomEngineTest, TheVideoQuadFollowsItsScreenOnlyInTheRoom)
{
    Start(RGB(0, 0, 0), true);
    CObjPtr<C3DObj> node = Node(u"VIDEO1");
    ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"VIDEO1", nullptr, true));
    tile->SetVertices(node->m_statusVertex, node->m_status2Vertex, node->m_frameVertex);
    const TileTransform t = node->m_placements[2];
    tile->SetTransform(t);
    const int32_t status = node->m_statusVertex, frame = node->m_frameVertex;
    auto quadMoved = [&](int32_t from) {
        const std::vector<SceneVertex> buffer = Buffer();
        bool all = true, none = true;
        for (int32_t i = from; i < from + 4; ++i) {
            const bool moved = SamePosition(buffer[i], Moved(Model()[i], t));
            all = all && moved;
            none = none && SameBytes(buffer[i], Model()[i]);
        }
        return all ? 1 : none ? 0 : -1;
    };
    // Without the video flag, or with it in the flat layout, only the status range moves.
    engine->TransformObject(tile.Get());
    EXPECT_EQ(quadMoved(status), 1);
    EXPECT_EQ(quadMoved(frame), 0) << "no video flag";
    tile->SetVideoFlag(true);
    engine->SetFlatLayout(true);
    engine->TransformObject(tile.Get());
    EXPECT_EQ(quadMoved(frame), 0) << "flat tiles never move their frame quad";
    engine->SetFlatLayout(false);
    engine->TransformObject(tile.Get());
    EXPECT_EQ(quadMoved(frame), 1) << "in the room the picture follows its screen";
    engine->TransformObject(nullptr);
}

TEST_F(C3DRoomEngineTest, VideoCoordinatesReachBufferAndModelAndOutliveADeviceReset)
{
    Start(RGB(0, 0, 0), true);
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(engine->GetDevice());
    Texture texture;
    ASSERT_EQ(d3->CreateTexture(320, 240, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr), S_OK);
    const int32_t frame = Node(u"VIDEO1")->m_frameVertex;
    const std::vector<SceneVertex> before(Model(), Model() + engine->GetModel()->m_vertexCount);
    const float uvs[4][2] = {{0, 0.9375f}, {0, 0}, {0.625f, 0}, {0.625f, 0.9375f}};

    engine->SetVideoTexCoords(0, &texture, frame, 0, false, false, 4.0f / 3, false);
    engine->SetVideoTexCoords(7, &texture, frame, 180, true, true, 4.0f / 3, false); // any set but 0 is set 1
    std::vector<SceneVertex> buffer = Buffer();
    for (int i = 0; i < 4; ++i) {
        for (const SceneVertex* v : std::initializer_list<const SceneVertex*>{&buffer[frame + i], &Model()[frame + i]}) {
            EXPECT_FLOAT_EQ(v->u0, uvs[i][0]) << "V" << i;
            EXPECT_FLOAT_EQ(v->v0, uvs[i][1]) << "V" << i;
            EXPECT_FLOAT_EQ(v->u1, uvs[i][0]) << "V" << i << " of set 1";
            EXPECT_FLOAT_EQ(v->v1, uvs[i][1]) << "V" << i << " of set 1";
        }
        EXPECT_EQ(std::memcmp(&buffer[frame + i], &before[frame + i], 24), 0) << "position, normal and colour kept";
    }

    // Nothing is written for a missing texture, a negative vertex or a quad past the model.
    const std::vector<SceneVertex> mapped = Buffer();
    Texture empty;
    engine->SetVideoTexCoords(0, nullptr, frame, 90, false, false, 1, false);
    engine->SetVideoTexCoords(0, &empty, frame, 90, false, false, 1, false);
    engine->SetVideoTexCoords(0, &texture, -1, 90, false, false, 1, false);
    engine->SetVideoTexCoords(0, &texture, engine->GetModel()->m_vertexCount - 3, 90, false, false, 1, false);
    buffer = Buffer();
    EXPECT_EQ(std::memcmp(buffer.data(), mapped.data(), buffer.size() * sizeof(SceneVertex)), 0);

    // After a reset the buffer is the model again: untransformed positions, the coordinates last set.
    engine->TransformVertices(frame, 4, Node(u"VIDEO1")->m_placements[2]);
    engine->DeleteDeviceObjects(engine->GetDevice());
    ASSERT_TRUE(engine->InitDeviceObjects(engine->GetDevice()));
    buffer = Buffer();
    ASSERT_EQ(buffer.size(), before.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(SamePosition(buffer[frame + i], D3DXVECTOR3(before[frame + i].x, before[frame + i].y,
                                                                before[frame + i].z)));
        EXPECT_FLOAT_EQ(buffer[frame + i].u0, uvs[i][0]);
    }
}

TEST_F(C3DRoomEngineTest, CopiedCoordinatesReachTheBufferWithTheNextTransform)
{
    Start(RGB(0, 0, 0), true);
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(engine->GetDevice());
    Texture texture;
    ASSERT_EQ(d3->CreateTexture(320, 240, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr), S_OK);
    const int32_t from = Node(u"VIDEO1")->m_frameVertex, to = Node(u"VIDEO2")->m_frameVertex;
    engine->SetVideoTexCoords(0, &texture, from, 90, false, false, 1, false);
    engine->SetVideoTexCoords(1, &texture, from, 270, false, false, 1, false);
    const std::vector<SceneVertex> before = Buffer();

    engine->CopyTexCoords(to, from);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(&Model()[to + i].u0, &Model()[from + i].u0, 16), 0) << "both sets of V" << i;
        EXPECT_NE(Model()[to + i].x, 1e9f);
    }
    std::vector<SceneVertex> buffer = Buffer();
    EXPECT_EQ(std::memcmp(buffer.data(), before.data(), buffer.size() * sizeof(SceneVertex)), 0)
        << "the model only";
    engine->TransformVertices(to, 4, TileTransform{});
    buffer = Buffer();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&buffer[to + i].u0, &Model()[from + i].u0, 16), 0);

    // A quad onto itself, past the model or from a negative vertex changes nothing.
    const std::vector<SceneVertex> model(Model(), Model() + engine->GetModel()->m_vertexCount);
    engine->CopyTexCoords(from, from);
    engine->CopyTexCoords(engine->GetModel()->m_vertexCount - 2, from);
    engine->CopyTexCoords(to, -1);
    EXPECT_EQ(std::memcmp(Model(), model.data(), model.size() * sizeof(SceneVertex)), 0);
}

TEST(RoomLogo, TheLogoStandsInTheMarginItsViewLeaves)
{
    const struct {
        bool flat, phones;
        int32_t shown;
        float inset;
        int32_t margin;
    } cases[] = {
        {true, false, 7, 0, 6},     // centred in the grid's 41-pixel bottom margin (logo 28 high)
        {true, true, 2, 0, 6},      // flat wins over phones
        {false, true, 1, 0, 85},    // above the phones strip
        {false, false, 0, 0, 7},    // under a lone screen
        {false, false, 1, 0, 7},
        {false, false, 2, 0, 53},   // under a room of screens
        {false, false, 4, 0, 53},
        {false, false, 5, 106, 106 + (480 - 28 - 106) / 2}, // centred in the camera's band
        {false, false, 5, 35.6f, 36 + (480 - 28 - 36) / 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogoBottomMargin(c.flat, c.phones, c.shown, 28, 480, c.inset), c.margin)
            << c.flat << c.phones << " " << c.shown;
}

// Whether an effect still runs anywhere in the tree.
bool Animating(IRenderObj* object)
{
    if (!object)
        return false;
    if (IRenderObj::IEffect* effect = object->GetEffect(); effect && !effect->IsFinished())
        return true;
    for (int i = 0; i < object->GetChildCount(); ++i)
        if (Animating(object->GetChild(i).Get()))
            return true;
    return false;
}

// The room engine for a window of its own size, participants joined while it is paused (laid out at
// once), then running.
class C3DRoomTest : public C3DRoomEngineTest {
protected:
    void Begin(bool room, int width = kWidth, int height = kHeight, std::initializer_list<DWORD> rids = {})
    {
        win::ui::SetRenderClientSize(window, SIZE{width, height});
        ASSERT_TRUE(engine->Init(window, nullptr, room));
        engine->SetBackgroundColor(RGB(200, 100, 50));
        engine->SetSize(width, height, false);
        for (DWORD rid : rids)
            Join(rid);
        engine->Pause(false);
        ASSERT_NE(engine->GetDevice(), nullptr);
    }
    // Participant `rid` arrives; rid 1 is the user's own preview.
    CObjPtr<CVCUser> Join(DWORD rid)
    {
        CObjPtr<CVCUser> user = FrameParticipant((u"user" + std::u16string(1, char16_t(u'0' + rid))).c_str(), rid,
                                                 enVC_I420);
        user->m_bSelf = rid == 1;
        engine->ClientUp(user.Get());
        return user;
    }
    IVCRenEng::IUsersGroup* Video() { return engine->GetVideoGroup(); }
    ComPtr<I3DVideoObject> Tile(int index) { return QueryRenderInterface<I3DVideoObject>(Video()->GetChild(index).Get()); }
    TileTransform TransformOf(I3DVideoObject* tile)
    {
        TileTransform t;
        tile->GetTransform(&t);
        return t;
    }
    static void ExpectPlacement(const TileTransform& got, const TileTransform& want, const std::string& what)
    {
        const float a[] = {got.x, got.y, got.z, got.rx, got.ry, got.rz, got.sx, got.sy, got.sz, got.opacity};
        const float b[] = {want.x, want.y, want.z, want.rx, want.ry, want.rz, want.sx, want.sy, want.sz, want.opacity};
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-4) << what << " value " << i;
    }
    ComPtr<I3DCamera> Camera() { return QueryRenderInterface<I3DCamera>(engine->FindChild(u"camera1").Get()); }
    static bool InScene(I3DVideoObject* tile) { return dynamic_cast<CImpl3DVideoObjectBase*>(tile)->IsInScene(); }
    static RECT Bounds(IRenderObj* object) { return object->GetPlacement()->Bounds(); }
};

TEST_F(C3DRoomTest, TheRoomIsBuiltFromTheModelInDrawingOrder)
{
    Begin(true);
    std::vector<std::u16string> names;
    for (int i = 0; i < engine->GetChildCount(); ++i)
        names.push_back(engine->GetChild(i)->GetName());
    const std::u16string phones = engine->GetPhoneGroup()->GetName();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"camera1", u"TABLE", u"ROOF", u"Video", u"LOGO", u"PHONES_BG",
                                                   phones, u"UI"}));
    EXPECT_EQ(engine->GetChild(3).Get(), static_cast<IRenderObj*>(Video()));
    EXPECT_EQ(engine->GetChild(6).Get(), static_cast<IRenderObj*>(engine->GetPhoneGroup()));
    EXPECT_EQ(engine->GetChild(7).Get(), engine->GetUILayer());
    EXPECT_FALSE(engine->GetPhoneGroup()->GetSecondFlag());

    ComPtr<I3DCamera> camera = Camera();
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->IsLeftHanded());
    EXPECT_TRUE(camera->IsZUp());
    EXPECT_EQ(camera->GetFieldOfView(), 15.0f);
    EXPECT_EQ(camera->GetNearPlane(), 1.0f);
    EXPECT_EQ(camera->GetFarPlane(), 1200.0f);
    for (const char16_t* plane : {u"TABLE", u"ROOF"}) {
        auto* made = dynamic_cast<CImpl3DPlane*>(engine->FindChild(plane).Get());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetMaterial(), Node(plane)->m_material.Get());
    }

    // Interfaces of the engine.
    for (const IID& iid : {IUnknown::kIID, IRenderObj::kIID, IRenderEngine::kIID, IVCRenEng::kIID, I3DRenderEngine::kIID}) {
        void* out = nullptr;
        ASSERT_EQ(engine->QueryInterface(iid, &out), S_OK);
        static_cast<IUnknown*>(out)->Release();
    }
    void* none = nullptr;
    EXPECT_EQ(engine->QueryInterface(I3DCamera::kIID, &none), E_NOINTERFACE);

    // The recording notes have no overlay here; other overlays are the 3D ones.
    EXPECT_FALSE(engine->CreateUIObj(UIRecord{nullptr, nullptr, IUIObj::uiRecordingNote, 0}));
    EXPECT_FALSE(engine->CreateUIObj(UIRecord{nullptr, nullptr, IUIObj::uiRecordingNoteOther, 0}));
    ComPtr<IUIObj> connecting = engine->CreateUIObj(UIRecord{nullptr, nullptr, IUIObj::uiConnecting, 0});
    ASSERT_TRUE(connecting);
    EXPECT_TRUE(dynamic_cast<CImpl3DUIObj*>(connecting.Get()));
    EXPECT_EQ(connecting->GetType(), IUIObj::uiConnecting);
}

TEST_F(C3DRoomTest, TheRoomIsLitWithTheModelsLightAndADimmedBackground)
{
    Begin(true);
    IDirect3DDevice9* dev = D3D();
    DWORD lighting = 0, ambient = 0;
    ASSERT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &lighting), S_OK);
    ASSERT_EQ(dev->GetRenderState(D3DRS_AMBIENT, &ambient), S_OK);
    EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
    EXPECT_EQ(ambient, 0xFF502814u) << "0.4 of RGB(200, 100, 50), red in the high byte";
    const D3DLIGHT9& light = engine->GetModel()->m_light;
    EXPECT_EQ(light.Ambient.r, 0.6f);
    EXPECT_EQ(light.Ambient.a, 1.0f);
}

TEST_F(C3DRoomTest, TwoPartiesTakeLayoutTwoAndAHiddenThirdStandsSeeThrough)
{
    Begin(true, 640, 480, {1, 2, 3});
    ASSERT_EQ(Video()->GetChildCount(), 3);
    Video()->GetChild(2)->SetVisible(false);
    engine->ArrangeVideos(true);
    EXPECT_FALSE(engine->IsFlatLayout());
    const std::vector<SceneVertex> buffer = Buffer();
    for (int i = 0; i < 3; ++i) {
        ComPtr<I3DVideoObject> tile = Tile(i);
        ASSERT_TRUE(tile);
        const std::u16string name = u"VIDEO" + std::u16string(1, char16_t(u'0' + i));
        EXPECT_EQ(tile->GetName(), name);
        EXPECT_TRUE(tile->GetVideoFlag());
        EXPECT_TRUE(InScene(tile.Get()));
        CObjPtr<C3DObj> node = Node(name.c_str());
        EXPECT_EQ(tile->GetStatusVertex(), node->m_statusVertex);
        EXPECT_EQ(tile->GetFrameVertex(), node->m_frameVertex);
        const TileTransform want = node->m_placements[2];
        ExpectPlacement(TransformOf(tile.Get()), want, std::string(name.begin(), name.end()));
        // Screen and picture quads stand where the placement puts them.
        for (int32_t v : {node->m_statusVertex, node->m_frameVertex + 3})
            EXPECT_TRUE(SamePosition(buffer[v], Moved(Model()[v], want))) << "vertex " << v;
    }
    EXPECT_EQ(TransformOf(Tile(2).Get()).opacity, 0.0f) << "the third screen is not in layout 2";
    EXPECT_GT(TransformOf(Tile(1).Get()).opacity, 0.0f);

    // The camera fits layout 2; table and roof stand in their layout-2 places.
    ComPtr<I3DCamera> camera = Camera();
    const CameraFit fit = FitCamera(engine->GetModel()->m_sceneAspect[2], engine->GetModel()->m_sceneHeight[2], 640,
                                    480, 0, false, false);
    EXPECT_FLOAT_EQ(camera->GetZoom(), fit.zoom);
    EXPECT_FLOAT_EQ(camera->GetVerticalShift(), fit.inset);
    TileTransform eye;
    ExpectPlacement(*camera->GetPosition(&eye), Node(u"camera1")->m_placements[2], "camera");
    for (const char16_t* plane : {u"TABLE", u"ROOF"}) {
        ComPtr<I3DVideoObject> made = QueryRenderInterface<I3DVideoObject>(engine->FindChild(plane).Get());
        EXPECT_EQ(made->GetStatusVertex(), Node(plane)->m_statusVertex);
        ExpectPlacement(TransformOf(made.Get()), Node(plane)->m_placements[2], "plane");
    }
}

TEST_F(C3DRoomTest, FiveTilesGoFlatAndFourComeBackIntoTheRoomAsNewTiles)
{
    Begin(true, 1280, 720, {1, 2, 3, 4});
    EXPECT_FALSE(engine->IsFlatLayout());
    std::vector<ComPtr<I3DVideoObject>> roomTiles; // held, so that no new tile takes an old one's address
    for (int i = 0; i < 4; ++i)
        roomTiles.push_back(Tile(i));
    Join(5);
    ASSERT_TRUE(engine->IsFlatLayout());
    ASSERT_EQ(Video()->GetChildCount(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(Tile(i).Get(), roomTiles[i].Get()) << "tile " << i << " made anew";
        EXPECT_FALSE(InScene(Tile(i).Get()));
    }
    EXPECT_EQ(Tile(0)->GetUser()->GetRemoteId(), 1u) << "the own preview stays first";
    // The new flat tiles have no place yet: they grow into their cells.
    EXPECT_TRUE(dynamic_cast<CImpl2DShowEffect*>(Tile(0)->GetEffect()));
    for (int i = 0; i < 30 && Tile(0)->GetEffect(); ++i)
        Tick();
    const GridFit& grid = engine->GetGrid();
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 2);
    EXPECT_EQ(engine->GetTileWidth(), 379);
    EXPECT_EQ(engine->GetTileHeight(), 311);
    // The last tile takes the top-left cell; the preview the last, in the row shifted by 193.
    EXPECT_EQ(Bounds(Video()->GetChild(4).Get()), (RECT{64, 36, 64 + 379, 36 + 311}));
    EXPECT_EQ(Bounds(Video()->GetChild(1).Get()), (RECT{64 + 193, 36 + 318, 64 + 193 + 379, 36 + 318 + 311}));
    EXPECT_EQ(Bounds(Video()->GetChild(0).Get()), (RECT{64 + 386 + 193, 354, 64 + 386 + 193 + 379, 354 + 311}));
    Video()->RemoveChildAt(4);
    engine->ArrangeVideos(true);
    EXPECT_FALSE(engine->IsFlatLayout());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(InScene(Tile(i).Get()));
        ExpectPlacement(TransformOf(Tile(i).Get()), Node((u"VIDEO" + std::u16string(1, char16_t(u'0' + i))).c_str())->m_placements[4],
                        "back in layout 4");
    }
}

TEST_F(C3DRoomTest, WithoutTheRoomTheEngineStaysFlatAndStillPlacesTableAndRoof)
{
    Begin(false, 370, 383, {1});
    EXPECT_EQ(engine->GetEngineType(), kEngine2DRoom);
    EXPECT_TRUE(engine->IsFlatLayout());
    EXPECT_FALSE(InScene(Tile(0).Get()));
    EXPECT_EQ(engine->GetGrid().scale, 1.0f);
    EXPECT_EQ(Bounds(Video()->GetChild(0).Get()), (RECT{7, 36, 7 + 356, 36 + 292}));
    Join(2);
    EXPECT_TRUE(engine->IsFlatLayout());
    for (const char16_t* plane : {u"TABLE", u"ROOF"}) {
        ComPtr<I3DVideoObject> made = QueryRenderInterface<I3DVideoObject>(engine->FindChild(plane).Get());
        EXPECT_EQ(made->GetStatusVertex(), Node(plane)->m_statusVertex);
        ExpectPlacement(TransformOf(made.Get()), Node(plane)->m_placements[2], "placed for two");
    }
    // The logo sits centred in the grid's bottom margin.
    ComPtr<IRenderObj> logo = engine->FindChild(u"LOGO");
    const RECT logoAt = Bounds(logo.Get());
    const LONG w = logoAt.right - logoAt.left, h = logoAt.bottom - logoAt.top;
    EXPECT_EQ(logoAt.left, (370 - w) / 2);
    EXPECT_EQ(logoAt.bottom, 383 - (41 - h) / 2);
    EXPECT_TRUE(logo->IsVisible());
}

TEST_F(C3DRoomTest, PhonesInTheStripLiftTheRoomTheGridAndTheLogo)
{
    Begin(true, 640, 480, {1, 2});
    CObjPtr<CVCUser> phone = FrameParticipant(u"+15550100", 3, enVC_I420);
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    CObjPtr<CVCUser> own = FrameParticipant(u"me", 9, enVC_I420);
    own->m_bSelf = 1;
    for (CVCUser* user : {phone.Get(), own.Get()}) {
        ComPtr<IVCRenderObj> made = engine->CreatePhoneObject(user);
        auto* tile = dynamic_cast<CImpl3DPhoneObject*>(made.Get());
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->GetName().empty());
        EXPECT_EQ(tile->GetUser().Get(), user);
        EXPECT_EQ(tile->GetVideoFlag(), user == own.Get()) << "only the own participant's phone tile shows video";
    }

    engine->ClientUp(phone.Get());
    for (int i = 0; i < 40 && Animating(engine.Get()); ++i)
        Tick();
    ASSERT_EQ(engine->GetPhoneGroup()->CountUsers(), 1);
    EXPECT_TRUE(dynamic_cast<CImpl3DPhoneObject*>(engine->GetPhoneGroup()->GetChild(0).Get()));
    EXPECT_EQ(Video()->CountUsers(), 2);
    const CameraFit fit = FitCamera(engine->GetModel()->m_sceneAspect[2], engine->GetModel()->m_sceneHeight[2], 640,
                                    480, 106, false, false);
    EXPECT_FLOAT_EQ(Camera()->GetVerticalShift(), fit.inset) << "the room is fitted above the phones strip";
    EXPECT_FLOAT_EQ(Camera()->GetZoom(), fit.zoom);
    const RECT logo = Bounds(engine->FindChild(u"LOGO").Get());
    EXPECT_EQ(logo.bottom, 480 - 85);

    // Flat, the grid keeps the phones' larger bottom margin.
    for (DWORD rid = 4; rid <= 6; ++rid)
        Join(rid);
    for (int i = 0; i < 40 && Animating(engine.Get()); ++i)
        Tick();
    ASSERT_TRUE(engine->IsFlatLayout());
    GridFit want;
    FitGrid(5, 640, 480, kGridBottomPhones, want);
    EXPECT_EQ(engine->GetGrid().scale, want.scale);
    EXPECT_EQ(engine->GetGrid().top, want.top);
    EXPECT_EQ(Bounds(engine->FindChild(u"LOGO").Get()).bottom, 480 - (41 - (logo.bottom - logo.top)) / 2);
}

TEST_F(C3DRoomTest, AZoomedTileTakesTheLoneScreenWhileTheOthersFadeWhereTheyStand)
{
    Begin(true, 640, 480, {1, 2, 3});
    const TileTransform own = TransformOf(Tile(0).Get()), third = TransformOf(Tile(2).Get());
    engine->Zoom(Tile(1)->GetUser().Get());
    ASSERT_TRUE(engine->IsZoomed());
    EXPECT_FALSE(engine->IsFlatLayout());
    ExpectPlacement(TransformOf(Tile(1).Get()), Node(u"VIDEO0")->m_placements[1], "the zoomed tile on the first screen");
    TileTransform faded = own;
    faded.opacity = 0;
    ExpectPlacement(TransformOf(Tile(0).Get()), faded, "own preview faded in place");
    faded = third;
    faded.opacity = 0;
    ExpectPlacement(TransformOf(Tile(2).Get()), faded, "third faded in place");
    // The camera frames one tile of the nominal proportions.
    const CameraFit fit = FitCamera(engine->GetModel()->m_sceneAspect[1], engine->GetModel()->m_sceneHeight[1], 640,
                                    480, 0, false, true);
    EXPECT_FLOAT_EQ(Camera()->GetSceneAspect(), 356.0f / (292.0f * 0.873367f));
    EXPECT_FLOAT_EQ(Camera()->GetZoom(), fit.zoom);
}

TEST_F(C3DRoomTest, MissingModelNodesAndCameraLeaveThingsAsTheyAre)
{
    Begin(true, 640, 480, {1, 2, 3, 4, 5});
    // Five tiles in the room (only reachable without a room arrangement): the logo centres in the
    // camera's band; without a camera it stays where it is.
    engine->SetFlatLayout(false);
    ComPtr<IRenderObj> logo = engine->FindChild(u"LOGO");
    const RECT before = Bounds(logo.Get());
    engine->RemoveChild(u"camera1");
    engine->ArrangeLogo(true);
    EXPECT_EQ(Bounds(logo.Get()), before);
    engine->ArrangeVideos(true); // flat: no camera needed
    EXPECT_TRUE(engine->IsFlatLayout());

    // A model without table and roof gives planes without material.
    engine->SetModel(new C3DRenderModel);
    ASSERT_TRUE(engine->CreateLayers());
    for (const char16_t* plane : {u"TABLE", u"ROOF"}) {
        auto* made = dynamic_cast<CImpl3DPlane*>(engine->FindChild(plane).Get());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetMaterial(), nullptr);
    }
    // Objects without a node of their name keep their vertices and place.
    ComPtr<I3DVideoObject> tile(new CImpl3DVideoObject(u"VIDEO1", nullptr, true));
    engine->PlaceObject(2, tile.Get(), true, u"VIDEO1");
    engine->PlaceObject(2, nullptr, true, u"VIDEO1");
    EXPECT_EQ(tile->GetStatusVertex(), -1);
}

TEST_F(C3DRoomTest, ANewTileGrowsInFromLayoutZeroOverHalfASecond)
{
    Begin(true, 640, 480, {1});
    Join(2); // the engine runs: an animated arrangement
    ComPtr<I3DVideoObject> arrived = Tile(1);
    ASSERT_TRUE(arrived);
    auto* move = dynamic_cast<CImpl3DMoveEffect*>(arrived->GetEffect());
    ASSERT_TRUE(move) << "a 3D move to the new place";
    TileTransform start = Node(u"VIDEO1")->m_placements[0];
    start.opacity = 0.4f;
    ExpectPlacement(move->GetStart(), start, "grows from layout 0 at 0.4");
    for (int i = 0; i < 25 && arrived->GetEffect(); ++i)
        Tick();
    EXPECT_FALSE(arrived->GetEffect());
    ExpectPlacement(TransformOf(arrived.Get()), Node(u"VIDEO1")->m_placements[2], "arrived");
    const CObjPtr<C3DObj> node = Node(u"VIDEO1");
    EXPECT_TRUE(SamePosition(Buffer()[node->m_statusVertex], Moved(Model()[node->m_statusVertex], node->m_placements[2])));
}

TEST_F(C3DRoomTest, ABackgroundPictureReplacesTableAndRoofUntilRemoved)
{
    Begin(true);
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(qRgb(10, 200, 30));
    BitmapCore picture;
    ASSERT_TRUE(picture.CreateFromImage(image));
    EXPECT_FALSE(engine->HasBackground());
    engine->ShowBackground(&picture);
    engine->SetBackgroundImage(&picture, u"https://example.org/a");
    EXPECT_TRUE(engine->HasBackground());
    int backgrounds = 0;
    for (int i = 0; i < engine->GetChildCount(); ++i)
        backgrounds += engine->GetChild(i)->GetName() == u"background";
    EXPECT_EQ(backgrounds, 1) << "replaced, not added";
    ComPtr<IRenderObj> shown = engine->GetChild(0);
    EXPECT_EQ(shown->GetName(), u"background");
    EXPECT_TRUE(dynamic_cast<CImpl3DLinkImage*>(shown.Get())) << "the second picture has a link";
    EXPECT_TRUE(dynamic_cast<IImage*>(shown.Get())->IsCropToFill());
    EXPECT_TRUE(shown->GetEffect()) << "it grows in while the engine runs";
    EXPECT_FALSE(engine->FindChild(u"TABLE")->IsShown());
    EXPECT_FALSE(engine->FindChild(u"ROOF")->IsShown());

    engine->ShowBackground(nullptr);
    EXPECT_FALSE(engine->HasBackground());
    EXPECT_EQ(engine->GetChild(0)->GetName(), u"camera1");
    EXPECT_TRUE(engine->FindChild(u"TABLE")->IsShown());
    EXPECT_TRUE(engine->FindChild(u"ROOF")->IsShown());

    // While paused the picture is simply put over the window.
    engine->Pause(true);
    engine->ShowBackground(&picture);
    EXPECT_EQ(Bounds(engine->GetChild(0).Get()), (RECT{0, 0, kWidth, kHeight}));
}

// ---- the main road: through the render manager with real frames ------------------------------------

// One testsrc2 picture as a frame of `type` (ffmpeg's pixel format `pixFmt`).
CObjPtr<CVideoFrame> TestPicture(int type, const char* pixFmt, int width, int height, int pattern)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A different second of the pattern for each participant, so that the tiles tell apart.
    const auto raw = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1",
                                           "-ss", std::to_string(pattern), "-frames:v", "1", "-pix_fmt", pixFmt, "-f",
                                           "rawvideo", "-"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    frame->Append(reinterpret_cast<const BYTE*>(raw.out.data()), static_cast<DWORD>(raw.out.size()));
    return frame;
}

// Without the room, one participant's 348 x 284 picture fills the video region of a nominal tile in a
// 370 x 383 window, drawn one to one: it matches ffmpeg's conversion.
TEST_F(C3DRoomTest, AFlatTileOfScaleOneShowsThePictureAsFfmpegConvertsIt)
{
    Begin(false, 370, 383);
    CObjPtr<CVCUser> user(new CVCUser(u"peer"));
    user->SetRemoteId(2);
    const auto raw = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=348x284:rate=1",
                                           "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_I420;
    frame->m_nWidth = 348;
    frame->m_nHeight = 284;
    frame->Append(reinterpret_cast<const BYTE*>(raw.out.data()), static_cast<DWORD>(raw.out.size()));
    user->SetFrame(frame.Get());
    engine->ClientUp(user.Get());
    engine->ClientFrame(user.Get());
    for (int i = 0; i < 40 && Animating(engine.Get()); ++i)
        Tick();
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(engine->GetGrid().scale, 1.0f);
    EXPECT_EQ(Bounds(Video()->GetChild(0).Get()), (RECT{7, 36, 7 + 356, 36 + 292}));
    const QImage drawn = Frame();
    const std::string reference = SampledReference("yuv420p", true, 348, 284, raw.out);
    // The video region, four pixels inside the tile, below the band where the status picture writes
    // the participant's name over the video.
    constexpr int kNameBand = 40;
    const double psnr = Psnr(drawn, reference.substr(size_t(kNameBand) * 348 * 3), 348, 284 - kNameBand, 11,
                             40 + kNameBand);
    EXPECT_GE(psnr, 40.0);
    RecordProperty("psnr", std::to_string(psnr));
}

class C3DRoomOnTheRenderThread : public testing::Test, protected CallWindowEnv {
protected:
    void SetUp() override
    {
        Open(SIZE{640, 480});
        presented = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        win::ui::SetFramePresentedHandler(window, [this] { SetEvent(presented); });
    }
    void TearDown() override
    {
        if (engine) {
            OnRenderThread([&] { engine->Shutdown(); });
            mgr->RemoveWindowRender(window);
        }
        engine = nullptr;
        win::ui::SetFramePresentedHandler(window, nullptr);
        CloseHandle(presented);
        Close();
    }
    void OnRenderThread(const std::function<void()>& fn) { RunOnRenderThread(impl, fn); }
    // A participant with a picture, announced as call control does.
    CObjPtr<CVCUser> Arrive(DWORD rid)
    {
        CObjPtr<CVCUser> user(new CVCUser((u"user" + std::u16string(1, char16_t(u'0' + rid))).c_str()));
        user->SetRemoteId(rid);
        user->m_bSelf = rid == 1;
        // The own preview comes from the camera as I420, the others decoded as NV12.
        user->SetFrame(rid == 1 ? TestPicture(enVC_I420, "yuv420p", 320, 240, 0).Get()
                                : TestPicture(enVC_NV12, "nv12", 320, 240, static_cast<int>(rid)).Get());
        CallRender().ClientUp(user.Get());
        CallRender().ClientFrame(user.Get());
        users.push_back(user);
        return user;
    }
    // Waits out every running move, then draws one more frame and hands it out.
    QImage Settled()
    {
        bool moving = true;
        for (int frames = 0; moving && frames < 400; ++frames) {
            ResetEvent(presented);
            OnRenderThread([&] { moving = Animating(engine.Get()); });
            if (moving) {
                EXPECT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0) << "no frame while moving";
            }
        }
        EXPECT_FALSE(moving);
        ResetEvent(presented);
        OnRenderThread([&] { engine->SetDirty(true); });
        EXPECT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0) << "no frame on the render tick";
        return win::ui::LastPresentedFrame(window);
    }
    bool HasMessage(int type)
    {
        bool found = false;
        OnRenderThread([&] {
            found = static_cast<bool>(engine->GetUILayer()->FindChild(GetUIObjTypeName(type).c_str()));
        });
        return found;
    }

    HANDLE presented = nullptr;
    ComPtr<CImplC3DRenderEng> engine;
    std::vector<CObjPtr<CVCUser>> users;
};

TEST_F(C3DRoomOnTheRenderThread, ACallFillsTheRoomAndAFifthParticipantTurnsItFlat)
{
    engine = new CImplC3DRenderEng;
    ASSERT_TRUE(mgr->SetRender(engine.Get(), window, true));
    OnRenderThread([&] { engine->SetBackgroundColor(RGB(90, 110, 140)); });
    CallRender().StartConnect();
    Arrive(1);
    mgr->Pause(window, false);
    EXPECT_TRUE(HasMessage(IUIObj::uiConnecting)) << "alone, the call is still connecting";
    ExpectLikeKeptPicture(Settled(), "room_layout1");

    Arrive(2);
    EXPECT_FALSE(HasMessage(IUIObj::uiConnecting)) << "the second participant ends the connecting message";
    ExpectLikeKeptPicture(Settled(), "room_layout2");
    Arrive(3);
    ExpectLikeKeptPicture(Settled(), "room_layout3");
    Arrive(4);
    ExpectLikeKeptPicture(Settled(), "room_layout4");
    // A telephone participant joins the strip below: the room moves up above it.
    CObjPtr<CVCUser> phone(new CVCUser(u"+15550100"));
    phone->SetRemoteId(20);
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    CallRender().ClientUp(phone.Get());
    ExpectLikeKeptPicture(Settled(), "room_layout4_phone");
    bool flat = true;
    OnRenderThread([&] { flat = engine->IsFlatLayout(); });
    EXPECT_FALSE(flat);
    Arrive(5);
    OnRenderThread([&] { flat = engine->IsFlatLayout(); });
    EXPECT_TRUE(flat);
    ExpectLikeKeptPicture(Settled(), "room_flat5");
}

// Participants without a frame yet show their picture (here the silhouette) and their name in the
// room, the one whose camera is off also its icon; once their video comes the room shows it.
TEST_F(C3DRoomOnTheRenderThread, ParticipantsWithoutAFrameShowTheirPictureUntilTheirVideoComes)
{
    engine = new CImplC3DRenderEng;
    ASSERT_TRUE(mgr->SetRender(engine.Get(), window, true));
    OnRenderThread([&] { engine->SetBackgroundColor(RGB(90, 110, 140)); });
    CallRender().StartConnect();
    std::vector<CObjPtr<CVCUser>> waiting;
    for (DWORD rid : {1u, 2u}) {
        CObjPtr<CVCUser> user(new CVCUser((u"user" + std::u16string(1, char16_t(u'0' + rid))).c_str()));
        user->SetRemoteId(rid);
        user->m_bSelf = rid == 1;
        user->m_Status.SetCameraPresent(1);
        // The own camera is off; the other one is on, its first frame not here yet.
        user->m_Status.SetCameraState(rid == 1 ? 0 : 1);
        CallRender().ClientUp(user.Get());
        waiting.push_back(user);
    }
    mgr->Pause(window, false);
    ExpectLikeKeptPicture(Settled(), "room_no_frame");

    // The frames of the full room come: the pictures give way to them.
    for (const CObjPtr<CVCUser>& user : waiting) {
        user->m_Status.SetCameraState(1);
        const DWORD rid = user->GetRemoteId();
        user->SetFrame(rid == 1 ? TestPicture(enVC_I420, "yuv420p", 320, 240, 0).Get()
                                : TestPicture(enVC_NV12, "nv12", 320, 240, static_cast<int>(rid)).Get());
        CallRender().ParticipantStatus(user.Get());
        CallRender().ClientFrame(user.Get());
    }
    ExpectLikeKeptPicture(Settled(), "room_layout2");
}

} // namespace

} // namespace c3d_render_engine_tests
