// The 3D room engine: the flat grid's and the camera's fit arithmetic, the video quads' texture
// coordinates, and the scene's vertex buffer on llvmpipe (filled from the model, ranges re-transformed
// from the model's untransformed copy, coordinates mirrored into the model).
#include "render/C3DRenderEngine.h"

#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
