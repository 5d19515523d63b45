#include "render/C3DVideoObject.h"

#include "platform/gfx/D3DX9.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace c3d_video_object_tests {

namespace {

using namespace render_test;

SolidFrameRender* FrameRenderOf(IRenderObj* tile)
{
    return dynamic_cast<SolidFrameRender*>(tile->FindChild(u"frame_render").Get());
}
FramedStatusRender* StatusRenderOf(IRenderObj* tile)
{
    return dynamic_cast<FramedStatusRender*>(tile->FindChild(u"status_render").Get());
}

class C3DTileTest : public C3DEngineTest {
protected:
    // Participants 1-4 with frames of these types come up in order.
    void FourParticipants()
    {
        const int types[] = {8, 7, 9, 5};
        for (DWORD rid = 1; rid <= 4; ++rid) {
            users.push_back(FrameParticipant(std::u16string(1, char16_t(u'a' + rid)).c_str(), rid, types[rid - 1]));
            engine->ClientUp(users.back().Get());
        }
        ASSERT_EQ(engine->GetVideoGroup()->GetChildCount(), 4);
    }
    ComPtr<IRenderObj> Tile(int i) { return engine->GetVideoGroup()->GetChild(i); }

    TestRenderMakers makers;
    std::vector<CObjPtr<CVCUser>> users;
};

TEST_F(C3DTileTest, FlatTilesDrawTheirParticipantsFramedInTheGrid)
{
    Start();
    FourParticipants();
    engine->SetDirty(true);
    Tick();
    ASSERT_EQ(engine->presents, 1);
    const QImage frame = Frame();
    for (int i = 0; i < 4; ++i) {
        const int x0 = (i % 2) * 160, y0 = (i / 2) * 120;
        const std::string name = "flat_tile_" + std::to_string(i);
        ExpectProbe(frame, x0 + 80, y0 + 60, RgbOf(ParticipantColor(users[i].Get())), name);
        ExpectProbe(frame, x0 + 80, y0 + 2, qRgb(0, 255, 0), name + "_band_on_top");
        ExpectProbe(frame, x0 + 2, y0 + 60, qRgb(0, 0, 0), name + "_beside_the_status");
        ExpectProbe(frame, x0 + 150, y0 + 116, RgbOf(ParticipantColor(users[i].Get())), name + "_inner_corner");
    }
    // 160 x 120: the status fits as (7, 0)-(153, 120), the video is pulled inside it by a pixel.
    SolidFrameRender* render = FrameRenderOf(Tile(0).Get());
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->lastPlacement, ObjPlacement::FromRect(8, 1, 144, 117));
    EXPECT_FALSE(render->lastFlag);
    FramedStatusRender* status = StatusRenderOf(Tile(3).Get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->lastPlacement, ObjPlacement::FromRect(160 + 7, 120, 146, 120));
    EXPECT_TRUE(status->lastFlag) << "the status is drawn upright";
    EXPECT_EQ(render->kind, FrameRenderKind::Rgb);
    EXPECT_EQ(FrameRenderOf(Tile(1).Get())->kind, FrameRenderKind::Yuv420);
    EXPECT_EQ(FrameRenderOf(Tile(3).Get())->kind, FrameRenderKind::Yuv422);
    EXPECT_EQ(Tile(0)->GetChild(0).Get(), static_cast<IRenderObj*>(render)) << "the frame render goes first";
}

TEST_F(C3DTileTest, ANewFrameTypeGetsANewFrameRenderAndTheSameTypeKeepsIt)
{
    Start();
    FourParticipants();
    engine->SetDirty(true);
    Tick();
    ASSERT_EQ(makers.framesMade, 4);
    ASSERT_EQ(makers.statusMade, 4);
    users[0]->SetFrame(FrameParticipant(u"x", 9, 9)->GetVideoFrame().Get()); // RGB32: still the RGB render
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(makers.framesMade, 4);
    users[0]->SetFrame(FrameParticipant(u"x", 9, 6)->GetVideoFrame().Get()); // NV12
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(makers.framesMade, 5);
    EXPECT_EQ(makers.statusMade, 4) << "the status render is made once";
    const ComPtr<IRenderObj> tile = Tile(0);
    ASSERT_EQ(tile->GetChildCount(), 2);
    EXPECT_EQ(tile->GetChild(0)->GetName(), u"frame_render");
    EXPECT_EQ(tile->GetChild(1)->GetName(), u"status_render");
    EXPECT_EQ(FrameRenderOf(tile.Get())->kind, FrameRenderKind::Yuv420);
}

TEST_F(C3DTileTest, InTheSceneTheOpacityBecomesTheTextureFactorsAlpha)
{
    Start();
    CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, 7);
    ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"", user.Get(), true));
    tile->SetVideoFlag(true);
    engine->GetVideoGroup()->AddChild(tile.Get());
    IDirect3DDevice9* dev = D3D();
    ASSERT_NE(dev, nullptr);
    const struct {
        float opacity;
        DWORD factor;
    } cases[] = {{0.5f, 0x7F000000}, {1.0f, 0xFF000000}, {0.0f, 0}, {0.25f, 0x3F000000}};
    for (const auto& c : cases) {
        TileTransform t;
        t.opacity = c.opacity;
        tile->SetTransform(t);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        EXPECT_TRUE(tile->Render(engine->GetDevice()));
        DWORD factor = 1, z = 1;
        dev->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        dev->GetRenderState(D3DRS_ZENABLE, &z);
        EXPECT_EQ(factor, c.factor) << c.opacity;
        EXPECT_EQ(z, DWORD(D3DZB_FALSE));
    }
    EXPECT_NE(FrameRenderOf(tile.Get()), nullptr);
    EXPECT_TRUE(tile->AreRectsDirty()) << "a new status render makes the rectangles dirty";
    TileTransform out;
    EXPECT_EQ(tile->GetTransform(&out), &out);
    EXPECT_EQ(out.opacity, 0.25f);
}

TEST(C3DTileFlat, TheVideoIsScaledIntoThePlacementAndPulledInsideTheStatus)
{
    const struct {
        RECT bounds;
        SIZE size;
        RECT fitted;
    } fits[] = {
        {{0, 0, 400, 300}, {356, 292}, {17, 0, 382, 300}},
        {{10, 20, 366, 312}, {356, 292}, {10, 20, 366, 312}},
        {{0, 0, 400, 100}, {100, 100}, {150, 0, 250, 100}},
        {{0, 0, 100, 400}, {100, 100}, {0, 150, 100, 250}},
    };
    for (const auto& f : fits) {
        const RECT r = CImpl3DVideoObjectBase::FitRect(f.bounds, f.size);
        EXPECT_EQ(r, f.fitted) << f.bounds.right << "x" << f.bounds.bottom;
    }

    SysUtilsInitialize();
    {
        CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, 8);
        ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"t", user.Get(), false));
        ComPtr<SolidFrameRender> frame(new SolidFrameRender(FrameRenderKind::Rgb, u"frame_render", user.Get(), 0));
        ComPtr<FramedStatusRender> status(new FramedStatusRender(u"status_render", user.Get(), -1, -1));
        tile->AddChild(frame.Get());
        tile->AddChild(status.Get());
        const ObjPlacement whole = ObjPlacement::FromRect(0, 0, 356, 292);
        EXPECT_TRUE(tile->RenderFlat(nullptr, whole, false));
        EXPECT_EQ(frame->lastPlacement, ObjPlacement::FromRect(4, 4, 348, 284));
        EXPECT_EQ(status->lastPlacement, whole);
        EXPECT_TRUE(status->lastFlag);
        // A quad under an effect is not upright: the frame render gets it as it is.
        ObjPlacement skewed = whole;
        skewed.pt[2] += 10;
        EXPECT_TRUE(tile->RenderFlat(nullptr, skewed, true));
        EXPECT_EQ(frame->lastPlacement, skewed);
        EXPECT_FALSE(status->lastFlag);
        // Without a status render the video is only scaled.
        tile->RemoveChild(u"status_render");
        EXPECT_TRUE(tile->RenderFlat(nullptr, ObjPlacement::FromRect(100, 50, 178, 146), false));
        EXPECT_EQ(frame->lastPlacement.Bounds(), (RECT{102, 52, 276, 194}));
    }
    SysUtilsUninitialize();
}

// ---- screen rectangles ----------------------------------------------------------------------

// Row vector times matrix, by hand.
std::array<double, 4> Times(const std::array<double, 4>& v, const double m[4][4])
{
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += v[r] * m[r][c];
    return out;
}

// The screen bounding box of a local rectangle at z = 0 under world = scale, Rx * Ry * Rz, translation;
// then view, projection and the viewport, computed from the formulas without D3DX.
RECT ProjectByHand(float x0, float y0, float x1, float y1, const TileTransform& t, const double view[4][4],
                   const double projection[4][4], const D3DVIEWPORT9& vp)
{
    const double k = 0.017453292;
    const double a = t.rx * k, b = t.ry * k, c = t.rz * k;
    const double rx[4][4] = {{1, 0, 0, 0}, {0, std::cos(a), std::sin(a), 0}, {0, -std::sin(a), std::cos(a), 0}, {0, 0, 0, 1}};
    const double ry[4][4] = {{std::cos(b), 0, -std::sin(b), 0}, {0, 1, 0, 0}, {std::sin(b), 0, std::cos(b), 0}, {0, 0, 0, 1}};
    const double rz[4][4] = {{std::cos(c), std::sin(c), 0, 0}, {-std::sin(c), std::cos(c), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    double l = 1e9, tp = 1e9, r = -1e9, bt = -1e9;
    for (const auto& p : corners) {
        std::array<double, 4> v{p[0] * t.sx, p[1] * t.sy, 0.0, 1.0};
        v = Times(Times(Times(v, rx), ry), rz);
        v[0] += t.x, v[1] += t.y, v[2] += t.z;
        v = Times(Times(v, view), projection);
        const double sx = vp.X + (1.0 + v[0] / v[3]) * vp.Width / 2.0;
        const double sy = vp.Y + (1.0 - v[1] / v[3]) * vp.Height / 2.0;
        l = std::min(l, sx), r = std::max(r, sx), tp = std::min(tp, sy), bt = std::max(bt, sy);
    }
    return RECT{static_cast<LONG>(l), static_cast<LONG>(tp), static_cast<LONG>(r), static_cast<LONG>(bt)};
}

TEST_F(C3DTileTest, InTheSceneTheRectanglesAreTheTilesCornersProjectedToTheScreen)
{
    Start(RGB(0, 0, 0), true);
    CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, 7);
    ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"", user.Get(), true));
    ComPtr<IRenderObj> menu = tile->CreateButton(u"menu", nullptr);
    ComPtr<IRenderObj> minimize = tile->CreateButton(u"minimize", nullptr);
    tile->AddChild(menu.Get());
    tile->AddChild(minimize.Get());
    engine->GetVideoGroup()->AddChild(tile.Get());
    IDirect3DDevice9* dev = D3D();
    ASSERT_NE(dev, nullptr);
    // A camera 40 units in front of the scene looking along +z, a 45 degree left-handed perspective.
    const double view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 40, 1}};
    const double yScale = 1.0 / std::tan(0.3926990817), xScale = yScale / (double(kWidth) / kHeight);
    const double zn = 1, zf = 100, q = zf / (zf - zn);
    const double projection[4][4] = {{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}};
    D3DMATRIX v, p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            v.m[r][c] = float(view[r][c]), p.m[r][c] = float(projection[r][c]);
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &v), S_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &p), S_OK);
    D3DVIEWPORT9 viewport;
    ASSERT_EQ(dev->GetViewport(&viewport), S_OK);
    ASSERT_EQ(viewport.Width, DWORD(kWidth));

    const TileTransform transforms[] = {
        {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0},
        {3.3f, -2.1f, 5.7f, 11.0f, 23.0f, 37.0f, 1.3f, 0.7f, 1.0f, 1, 0, 0},
        {-6.4f, 4.2f, -3.1f, -40.0f, 65.0f, -12.5f, 0.9f, 1.1f, 2.0f, 1, 0, 0},
    };
    for (const TileTransform& t : transforms) {
        tile->SetTransform(t);
        tile->SetRectsDirty(true);
        EXPECT_TRUE(engine->GetVideoGroup()->Render(engine->GetDevice()));
        EXPECT_FALSE(tile->AreRectsDirty());
        RECT hot;
        tile->GetHotRect(&hot);
        EXPECT_EQ(hot, ProjectByHand(-9.1f, -9.3f, 9.1f, 9.3f, t, view, projection, viewport)) << t.x;
        EXPECT_EQ(QueryRenderInterface<IButton>(menu.Get())->GetScreenRect(),
                  ProjectByHand(-8.7f, 9.14f, -7.0f, 7.29f, t, view, projection, viewport));
        EXPECT_EQ(QueryRenderInterface<IButton>(minimize.Get())->GetScreenRect(),
                  ProjectByHand(7.0f, 9.15f, 8.7f, 7.45f, t, view, projection, viewport));
    }

    // A layout change only marks the rectangles; without a device they stay marked.
    const RECT menuBefore = QueryRenderInterface<IButton>(menu.Get())->GetScreenRect();
    tile->UpdateLayout();
    EXPECT_TRUE(tile->AreRectsDirty());
    EXPECT_EQ(QueryRenderInterface<IButton>(menu.Get())->GetScreenRect(), menuBefore);
    tile->UpdateScreenRects(nullptr);
    EXPECT_TRUE(tile->AreRectsDirty());
}

TEST_F(C3DTileTest, FlatTheHotRectangleIsThePlacementsBounds)
{
    Start();
    FourParticipants();
    engine->SetDirty(true);
    Tick(); // the new status renders mark the rectangles: the next frame recomputes them
    engine->SetDirty(true);
    Tick();
    for (int i = 0; i < 4; ++i) {
        ComPtr<I3DVideoObject> tile = QueryRenderInterface<I3DVideoObject>(Tile(i).Get());
        RECT hot;
        tile->GetHotRect(&hot);
        EXPECT_EQ(hot, Tile(i)->GetPlacement()->Bounds()) << i;
        EXPECT_FALSE(tile->AreRectsDirty());
    }
    // Without an engine a tile is flat too.
    ComPtr<CImpl3DVideoObject> loose(new CImpl3DVideoObject(u"", users[0].Get(), true));
    RECT hot;
    loose->GetHotRect(&hot);
    EXPECT_EQ(hot, (RECT{-1, -1, -1, -1}));
    loose->Place(ObjPlacement::FromRect(5, 6, 7, 8));
    loose->UpdateScreenRects(nullptr);
    loose->GetHotRect(&hot);
    EXPECT_EQ(hot, (RECT{5, 6, 12, 14}));
}

TEST_F(C3DTileTest, AFailureUnderATileIsLoggedAndTheWalkGoesOn)
{
    Start();
    makers.throwOnFrame = true;
    CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, 7);
    ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"ann's tile", user.Get(), true));
    tile->SetVideoFlag(true);
    engine->GetVideoGroup()->AddChild(tile.Get());
    tile->SetId(77);
    EXPECT_TRUE(tile->RenderObj(engine->GetDevice()));
    // A missing participant, video or engine draws nothing.
    makers.throwOnFrame = false;
    tile->SetVideoFlag(false);
    EXPECT_TRUE(tile->Render(engine->GetDevice()));
    EXPECT_EQ(tile->GetChildCount(), 0);
    EXPECT_EQ(LoggedBy(u"C3DVideoObject"), std::vector<std::u16string>{u"Unexpected error in videoobj::renderobj 77 ann's tile"});
}

TEST_F(C3DTileTest, NewVerticesReachTheRenders)
{
    Start(RGB(0, 0, 0), true);
    CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, 7);
    ComPtr<CImpl3DVideoObject> tile(new CImpl3DVideoObject(u"", user.Get(), true));
    tile->SetVideoFlag(true);
    engine->GetVideoGroup()->AddChild(tile.Get());
    tile->SetVertices(8, 9, 4);
    EXPECT_TRUE(tile->Render(engine->GetDevice()));
    SolidFrameRender* frame = FrameRenderOf(tile.Get());
    FramedStatusRender* status = StatusRenderOf(tile.Get());
    ASSERT_TRUE(frame && status);
    EXPECT_EQ(frame->index, 4) << "made for the video quad";
    EXPECT_EQ(status->index, 8);
    EXPECT_EQ(status->value, 9);
    tile->SetVertices(20, 21, 12);
    EXPECT_EQ(tile->GetFrameVertex(), 12);
    EXPECT_EQ(frame->GetStatusVertex(), 12) << "a frame render keeps its quad's first vertex there";
    EXPECT_EQ(status->GetStatusVertex(), 20);
    EXPECT_EQ(status->GetStatus2Vertex(), 21);
}

TEST_F(C3DTileTest, ARestoredDeviceMarksTheParticipantsFrameNew)
{
    Start();
    FourParticipants();
    users[1]->TakeNewFrameFlag();
    users[1]->TakeChangedFlag();
    engine->Pause(true);
    engine->Pause(false);
    EXPECT_EQ(users[1]->TakeNewFrameFlag(), 1u);
    EXPECT_EQ(users[1]->TakeChangedFlag(), 1u);
    EXPECT_TRUE(Tile(1)->IsDirty());
}

} // namespace

// ---- through the render manager ----------------------------------------------------------------

TEST(C3DEngineOnTheRenderThread, FourFlatTilesAreDrawnAndPresentedOnTheRenderTick)
{
    SysUtilsInitialize();
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    auto* impl = static_cast<CImplRenderMgr*>(mgr.Get());
    auto onRenderThread = [&](const std::function<void()>& fn) { RunOnRenderThread(impl, fn); };
    TestRenderMakers makers;
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    win::ui::SetRenderClientSize(window, SIZE{kWidth, kHeight});
    HANDLE presented = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    win::ui::SetFramePresentedHandler(window, [presented] { SetEvent(presented); });
    {
        ComPtr<Test3DEngine> engine(new Test3DEngine);
        ASSERT_TRUE(mgr->SetRender(engine.Get(), window, false));
        std::vector<CObjPtr<CVCUser>> users;
        for (DWORD rid = 1; rid <= 4; ++rid)
            users.push_back(FrameParticipant(std::u16string(1, char16_t(u'a' + rid)).c_str(), rid, 8));
        onRenderThread([&] {
            engine->SetBackgroundColor(RGB(255, 255, 255));
            for (const auto& user : users)
                engine->ClientUp(user.Get());
        });
        mgr->Pause(window, false);
        onRenderThread([&] { engine->SetDirty(true); });
        ASSERT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0) << "no frame on the render tick";
        const QImage frame = win::ui::LastPresentedFrame(window);
        ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
        for (int i = 0; i < 4; ++i) {
            const int x0 = (i % 2) * 160, y0 = (i / 2) * 120;
            ExpectProbe(frame, x0 + 80, y0 + 60, RgbOf(ParticipantColor(users[i].Get())), "manager_tile_" + std::to_string(i));
            ExpectProbe(frame, x0 + 2, y0 + 60, qRgb(40, 40, 40), "manager_clear_" + std::to_string(i));
        }
        onRenderThread([&] { engine->Shutdown(); });
        mgr->RemoveWindowRender(window);
    }
    win::ui::SetFramePresentedHandler(window, nullptr);
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
    CloseHandle(presented);
    mgr = nullptr;
    ReleaseTestThreadContext();
}

} // namespace c3d_video_object_tests
