// The 3D camera and plane on a real (llvmpipe) device: the view and projection the camera sets are the
// hand-worked right-handed matrices, zoom and vertical shift move the drawn plane on screen as they
// should, nothing changes until the camera is marked dirty, and a plane draws its vertex range with
// its material (nothing without a range).
#include "render/C3DCamera.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

namespace c3d_camera_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

constexpr int W = 800, H = 600;
constexpr D3DCOLOR kBackground = 0xFF000000;

class C3DCameraTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        C3DEngineTest::SetUp();
        win::ui::SetRenderClientSize(window, SIZE{W, H});
        ASSERT_TRUE(engine->Init(window, nullptr, false));
        engine->SetBackgroundColor(RGB(0, 0, 0));
        engine->SetSize(W, H, false);
        engine->Pause(false);
        ASSERT_NE(D3D(), nullptr);
        // A square of side 2 standing in the x-z plane about the origin, as two triangles.
        const SceneVertex corners[4] = {{-1, 0, -1, 0, -1, 0, 0x7FFFFFFF, 0, 0, 0, 0},
                                        {-1, 0, 1, 0, -1, 0, 0x7FFFFFFF, 0, 0, 0, 0},
                                        {1, 0, 1, 0, -1, 0, 0x7FFFFFFF, 0, 0, 0, 0},
                                        {1, 0, -1, 0, -1, 0, 0x7FFFFFFF, 0, 0, 0, 0}};
        const SceneVertex quad[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
        ComPtr<IDirect3DVertexBuffer9> vb;
        ASSERT_GE(D3D()->CreateVertexBuffer(sizeof quad, 0, kSceneFvf, D3DPOOL_MANAGED, &vb, nullptr), 0);
        void* data = nullptr;
        ASSERT_GE(vb->Lock(0, 0, &data, 0), 0);
        std::memcpy(data, quad, sizeof quad);
        vb->Unlock();
        engine->m_vertexBuffer = vb;

        red->Emissive = D3DCOLORVALUE{1, 0, 0, 1};
        red->Diffuse = D3DCOLORVALUE{0, 0, 0, 1};
        camera->SetLeftHanded(false);
        camera->SetZUp(true);
        camera->SetFieldOfView(15.0f);
        camera->SetNearPlane(1.0f);
        camera->SetFarPlane(1200.0f);
        camera->SetZoom(1.0f);
        camera->SetPosition(TileTransform{0, -50, 0});
        camera->SetTarget(TileTransform{0, 0, 0});
        engine->AddChild(camera.Get());
        engine->AddChild(plane.Get());
    }
    D3DMATRIX Transform(D3DTRANSFORMSTATETYPE type)
    {
        D3DMATRIX m{};
        EXPECT_GE(D3D()->GetTransform(type, &m), 0);
        return m;
    }
    void Draw(bool cameraDirty = true)
    {
        if (cameraDirty)
            camera->SetDirty(true);
        else
            engine->SetDirtyEx(true, false);
        Tick();
    }
    bool RedAt(int x, int y) { return (Frame().pixel(x, y) & 0xFFFFFF) == 0xFF0000; }

    CObjPtr<CMaterial> red{new CMaterial};
    ComPtr<CImpl3DCamera> camera{new CImpl3DCamera};
    ComPtr<CImpl3DPlane> plane{new CImpl3DPlane(u"TABLE", red.Get())};
};

void ExpectMatrix(const D3DMATRIX& got, const float (&want)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want[r][c], 1e-5f) << "row " << r << " column " << c;
}

TEST_F(C3DCameraTest, AnswersItsInterfacesAndKeepsItsValues)
{
    ComPtr<IRenderObj> asObj = QueryRenderInterface<IRenderObj>(static_cast<I3DCamera*>(camera.Get()));
    EXPECT_TRUE(QueryRenderInterface<I3DCamera>(asObj.Get()));
    EXPECT_FALSE(QueryRenderInterface<I3DVideoObject>(asObj.Get()));
    EXPECT_EQ(camera->GetName(), u"camera1");
    ComPtr<CImpl3DCamera> fresh(new CImpl3DCamera);
    EXPECT_TRUE(fresh->IsLeftHanded());
    EXPECT_EQ(fresh->GetNearPlane(), 0.01f);
    EXPECT_EQ(fresh->GetFarPlane(), 100.0f);
    camera->SetBottomInset(12);
    camera->SetSceneAspect(2.15f);
    EXPECT_EQ(camera->GetBottomInset(), 12.0f);
    EXPECT_EQ(camera->GetSceneAspect(), 2.15f);
    TileTransform t;
    EXPECT_EQ(camera->GetPosition(&t)->y, -50.0f);
    EXPECT_EQ(&t, camera->GetPosition(&t));

    ComPtr<I3DVideoObject> asTile = QueryRenderInterface<I3DVideoObject>(static_cast<IRenderObj*>(plane.Get()));
    EXPECT_TRUE(asTile);
    EXPECT_TRUE(QueryRenderInterface<IVCRenderObj>(static_cast<IRenderObj*>(plane.Get())));
    EXPECT_EQ(asTile->GetStatusVertex(), -1);
    EXPECT_EQ(plane->GetMaterial(), red.Get());
}

TEST_F(C3DCameraTest, ViewAndProjectionAreTheHandWorkedMatrices)
{
    Draw();
    EXPECT_FALSE(camera->IsDirty());
    // Right-handed, z up, eye (0, -50, 0) looking at the origin: x stays x, z becomes the view's y,
    // and the view looks down -z with the eye 50 away.
    ExpectMatrix(Transform(D3DTS_VIEW), {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, -50, 1}});
    const float y = 7.5957541f; // cot(7.5 degrees)
    const float x = y / (float(W) / H);
    const float q = 1200.0f / (1.0f - 1200.0f);
    ExpectMatrix(Transform(D3DTS_PROJECTION), {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, q, -1}, {0, 0, q, 0}});

    // Zoom scales x and y after projection; a shift of 106 in 600 adds 106 / 600 to y per unit of w.
    camera->SetZoom(2.0f);
    camera->SetVerticalShift(106.0f);
    Draw();
    ExpectMatrix(Transform(D3DTS_PROJECTION),
                 {{2 * x, 0, 0, 0}, {0, 2 * y, 0, 0}, {0, -106.0f / 600.0f, q, -1}, {0, 0, q, 0}});

    // Left-handed with y up.
    camera->SetLeftHanded(true);
    camera->SetZUp(false);
    camera->SetZoom(1.0f);
    camera->SetVerticalShift(0);
    camera->SetPosition(TileTransform{0, 0, -50});
    Draw();
    ExpectMatrix(Transform(D3DTS_VIEW), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 50, 1}});
    const float ql = 1200.0f / (1200.0f - 1.0f);
    ExpectMatrix(Transform(D3DTS_PROJECTION), {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, ql, 1}, {0, 0, -ql, 0}});
}

TEST_F(C3DCameraTest, ZoomAndShiftMoveThePictureOnlyOnceTheCameraIsDirty)
{
    plane->SetVertices(0, 5, -1);
    // The square is 2 * cot(7.5 degrees) / 50 * 300 = 91.1 pixels high about the centre (400, 300):
    // rows 254.4 to 345.6.
    Draw();
    EXPECT_TRUE(RedAt(400, 300));
    EXPECT_TRUE(RedAt(400, 256));
    EXPECT_FALSE(RedAt(400, 252));
    EXPECT_TRUE(RedAt(400, 343));
    EXPECT_FALSE(RedAt(400, 348));
    EXPECT_FALSE(RedAt(400, 220));

    // A 106-pixel band: the picture moves up by 53 pixels (rows 201.4 to 292.6), but only once the
    // camera is marked dirty.
    camera->SetVerticalShift(106.0f);
    Draw(false);
    EXPECT_TRUE(RedAt(400, 343)) << "not dirty: the old projection";
    Draw();
    EXPECT_TRUE(RedAt(400, 203));
    EXPECT_FALSE(RedAt(400, 199));
    EXPECT_TRUE(RedAt(400, 290));
    EXPECT_FALSE(RedAt(400, 295));

    // Zoom 2 about the window's centre: 182 pixels (rows 208.8 to 391.2).
    camera->SetVerticalShift(0);
    camera->SetZoom(2.0f);
    Draw();
    EXPECT_TRUE(RedAt(400, 211));
    EXPECT_FALSE(RedAt(400, 206));
    EXPECT_TRUE(RedAt(400, 389));
    EXPECT_FALSE(RedAt(400, 394));
    ExpectProbe(Frame(), 10, 10, RgbOf(kBackground), "camera_zoom_background");
}

TEST_F(C3DCameraTest, PlaneDrawsItsRangeOnlyWhenItHasOneAndIsShown)
{
    // No range yet: nothing drawn, nothing logged.
    Draw();
    EXPECT_FALSE(RedAt(400, 300));
    // Three vertices are one triangle: the lower right half of the square.
    plane->SetVertices(3, 5, -1);
    plane->SetDirty(true);
    Draw();
    EXPECT_TRUE(RedAt(430, 330));
    EXPECT_FALSE(RedAt(370, 270));
    plane->SetVertices(0, 5, -1);
    plane->SetShown(false);
    Draw();
    EXPECT_FALSE(RedAt(370, 270));
    plane->SetShown(true);
    Draw();
    EXPECT_TRUE(RedAt(370, 270));
    EXPECT_TRUE(LoggedBy(u"C3DVideoObject").empty());
}

} // namespace

} // namespace c3d_camera_tests
