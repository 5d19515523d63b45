#include "render/C3DRenderEngBase.h"

#include "model/BitmapCore.h"
#include "render/tests/C3DEngineSupport.h"
#include "runtime/ErrContext.h"

#include <gtest/gtest.h>

namespace c3d_render_eng_tests {

namespace {

using namespace render_test;

TEST(C3DEngineColours, TheClearColourIsTheBackgroundDarkenedInIntegerSteps)
{
    const struct {
        COLORREF background;
        D3DCOLOR clear;
    } cases[] = {
        {RGB(255, 255, 255), 0xFF282828}, {RGB(0, 0, 0), 0xFF000000},  {RGB(200, 128, 0), 0xFF180A00},
        {RGB(50, 0, 255), 0xFF010028},    {RGB(1, 16, 17), 0xFF000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DarkenedClearColor(c.background), c.clear) << std::hex << c.background;
}

TEST_F(C3DEngineTest, ADirtyTickClearsWithTheDarkenedBackgroundAndPresentsIntoTheWindow)
{
    Start(RGB(200, 128, 0));
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(engine->presents, 1);
    const QImage frame = Frame();
    ASSERT_EQ(frame.size(), QSize(kWidth, kHeight)) << "the back buffer has the window's client size";
    ExpectProbe(frame, 0, 0, qRgb(24, 10, 0), "clear_corner");
    ExpectProbe(frame, kWidth - 1, kHeight - 1, qRgb(24, 10, 0), "clear_corner");
    Tick();
    EXPECT_EQ(engine->presents, 1) << "an idle engine draws nothing";
    EXPECT_EQ(engine->vertexBuffers, 1);
    EXPECT_FALSE(engine->m_vertexBuffer) << "an engine without a scene buffer binds a null stream";
    std::vector<std::u16string> config{u"3D: Config Render", u"3D: Config Render done."};
    if (TwoSamples())
        config.insert(config.begin() + 1, u"Using hardware antialiasing.");
    EXPECT_EQ(Logged(), config);
}

TEST_F(C3DEngineTest, ANewDeviceGetsTheFixedStatesEveryFrameIsDrawnWith)
{
    Start();
    IDirect3DDevice9* dev = D3D();
    ASSERT_NE(dev, nullptr);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_MULTISAMPLEANTIALIAS, static_cast<DWORD>(TwoSamples() ? TRUE : FALSE)},
    };
    for (const auto& s : states) {
        DWORD value = 0xDEAD;
        ASSERT_EQ(dev->GetRenderState(s.state, &value), S_OK);
        EXPECT_EQ(value, s.value) << s.state;
    }
}

TEST_F(C3DEngineTest, WithoutADeviceNothingIsDrawnAndEachStepSaysWhy)
{
    EXPECT_TRUE(engine->InitDeviceObjects(nullptr));
    EXPECT_TRUE(engine->DeleteDeviceObjects(nullptr));
    EXPECT_FALSE(engine->Render(nullptr));
    engine->Present();
    EXPECT_FALSE(engine->OnDeviceLost());
    EXPECT_FALSE(engine->InitEnvironment()) << "no Direct3D object before Init";
    BitmapCore shot;
    engine->GetSnapShot(shot);
    EXPECT_EQ(shot.GetWidth(), 0);
    // Init without a window tests no device; Direct3D missing ends Init quietly.
    ComPtr<Test3DEngine> windowless(new Test3DEngine);
    EXPECT_TRUE(windowless->Init(nullptr, nullptr, true));
    EXPECT_NE(windowless->GetD3D(), nullptr);
    windowless->Shutdown();
    EXPECT_EQ(windowless->GetD3D(), nullptr);
    gfx::testing::GetSeam().noContext = true;
    ComPtr<Test3DEngine> missing(new Test3DEngine);
    EXPECT_FALSE(missing->Init(window, nullptr, true));
    gfx::testing::GetSeam() = {};
    // An adapter that cannot tell its capabilities is logged with the error.
    gfx::testing::GetSeam().deviceCaps = D3DERR_NOTAVAILABLE;
    ComPtr<Test3DEngine> noHal(new Test3DEngine);
    EXPECT_FALSE(noHal->Init(window, nullptr, true));
    gfx::testing::GetSeam() = {};
    // A device that cannot be made for the window fails the memory test.
    gfx::testing::GetSeam().createDevice = D3DERR_OUTOFVIDEOMEMORY;
    ComPtr<Test3DEngine> full(new Test3DEngine);
    EXPECT_FALSE(full->Init(window, nullptr, true));
    EXPECT_EQ(full->GetVideoGroup(), nullptr) << "no layers without a device";
    gfx::testing::GetSeam() = {};
    EXPECT_EQ(Logged(), (std::vector<std::u16string>{
                            u"RE: RenderEngine::CImplC3DRenderEngBase::Render:N: null pDevice",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::Present:N: DeviceLost!!!",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::OnDeviceLost:N !!!",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::InitEnvironment:N !!!",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::GetSnapShot:N !!!",
                            u"Failed initialize 3d! 0x8876086A",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::TestVideoMemCap:N !!!",
                        }));
}

TEST_F(C3DEngineTest, ALostDeviceWaitsIsResetWhenItCanBeAndDrawsAgain)
{
    Start(RGB(255, 255, 255));
    ComPtr<TestObj> camera = MakeObj(u"camera1");
    engine->GetUILayer()->AddChild(camera.Get());
    camera->SetDirtyEx(false, false);
    const int buffers = engine->vertexBuffers;
    engine->SetDirty(true);
    auto& seam = gfx::testing::GetSeam();
    seam.cooperativeLevel = D3DERR_DEVICELOST;
    Tick(); // the draw finds the device lost
    EXPECT_TRUE(engine->IsDeviceLost());
    Tick(); // still lost: waits
    Tick();
    EXPECT_EQ(engine->presents, 0);
    seam.cooperativeLevel = D3DERR_DEVICENOTRESET;
    Tick(); // reset, objects made anew, nothing drawn
    EXPECT_FALSE(engine->IsDeviceLost());
    EXPECT_EQ(engine->presents, 0);
    EXPECT_EQ(engine->vertexBuffers, buffers + 1);
    EXPECT_TRUE(camera->IsDirty()) << "the scene's camera redraws everything";
    Tick(); // the next dirty tick draws
    EXPECT_EQ(engine->presents, 1);
    ExpectProbe(Frame(), 10, 10, qRgb(40, 40, 40), "after_restore");
    EXPECT_EQ(LoggedBesidesConfig(), (std::vector<std::u16string>{
                                          u"RE: RenderEngine::CImplC3DRenderEngBase::Render:N !!!",
                                          u"RE: RenderEngine::CImplC3DRenderEngBase::OnDeviceLost:N !!!",
                                          u"RE: RenderEngine::CImplC3DRenderEngBase::OnDeviceLost:N !!!",
                                          u"RE: RenderEngine::CImplC3DRenderEngBase::OnDeviceLost:N onDeviceLost done",
                                      }));
}

TEST_F(C3DEngineTest, AFailedPresentSendsTheNextTickToTheLostDevice)
{
    Start();
    auto& seam = gfx::testing::GetSeam();
    seam.present = D3DERR_DEVICELOST;
    engine->SetDirty(true);
    Tick();
    EXPECT_TRUE(engine->IsDeviceLost());
    seam.present = E_FAIL;
    Tick(); // the device answers again: restored without a reset
    EXPECT_FALSE(engine->IsDeviceLost());
    engine->SetDirty(true);
    Tick();
    EXPECT_FALSE(engine->IsDeviceLost()) << "another failure is only logged";
    EXPECT_EQ(LoggedBesidesConfig(), (std::vector<std::u16string>{
                            u"RE: RenderEngine::CImplC3DRenderEngBase::Present:N: DeviceLost!!!",
                            u"RE: RenderEngine::CImplC3DRenderEngBase::OnDeviceLost:N onDeviceLost done",
                            u"RE: Present... rc=-2147467259",
                        }));
}

// A device that raises at every present keeps the engine ticking; the log tells of it once, with the
// engine, the step and the error, however many ticks fail.
TEST_F(C3DEngineTest, APresentThatRaisesIsLoggedOnceNotAtEveryTick)
{
    Start();
    engine->throwInPresent = true;
    for (int i = 0; i < 1000; ++i) {
        engine->SetDirty(true);
        Tick();
    }
    EXPECT_EQ(engine->presents, 1000);
    EXPECT_EQ(LoggedFailures(), (std::vector<std::u16string>{
                                    u"RE: render_test::Test3DEngine: Present failed: SYSUtilsException 0x8876086C"}));
}

TEST_F(C3DEngineTest, DeviceObjectsFailQuietlyWhenLostOrWithoutAVertexBuffer)
{
    Start();
    IDevice* device = engine->GetDevice();
    gfx::testing::GetSeam().cooperativeLevel = D3DERR_DEVICENOTRESET;
    EXPECT_FALSE(engine->InitDeviceObjects(device));
    EXPECT_TRUE(engine->IsDeviceLost());
    gfx::testing::GetSeam().cooperativeLevel = S_OK;
    engine->SetDeviceLost(false);
    engine->failVertexBuffer = true;
    EXPECT_FALSE(engine->InitDeviceObjects(device));
    gfx::testing::GetSeam().cooperativeLevel = E_FAIL;
    engine->SetDirty(true);
    EXPECT_FALSE(engine->Render(device));
    const std::vector<std::u16string> logged = Logged();
    EXPECT_EQ(std::vector<std::u16string>(logged.end() - 3, logged.end()),
              (std::vector<std::u16string>{
                  u"RE: RenderEngine::CImplC3DRenderEngBase::InitDeviceObjects:N Device Lost",
                  u"RE: RenderEngine::CImplC3DRenderEngBase::InitDeviceObjects:N CreateVertexBuffer failed",
                  u"RE: RenderEngine::CImplC3DRenderEngBase::Render:N: failed hr !!!",
              }));
}

TEST_F(C3DEngineTest, TheEngineDrawsOnItsTickStopsWhilePausedAndIsRemadeAtANewSize)
{
    Start(RGB(255, 255, 255));
    engine->SetDirty(true);
    Tick();
    ASSERT_EQ(engine->presents, 1);
    engine->Pause(true);
    EXPECT_EQ(engine->GetDevice(), nullptr) << "a paused engine holds no device";
    engine->SetDirty(true);
    Tick();
    Tick();
    EXPECT_EQ(engine->presents, 1);
    engine->Pause(false);
    Tick();
    EXPECT_EQ(engine->presents, 2);

    win::ui::SetRenderClientSize(window, SIZE{200, 100});
    engine->SetSize(200, 100, true);
    ASSERT_NE(engine->GetDevice(), nullptr);
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(engine->presents, 3);
    EXPECT_EQ(Frame().size(), QSize(200, 100));
    ExpectProbe(Frame(), 199, 99, qRgb(40, 40, 40), "resized");
}

TEST_F(C3DEngineTest, AFailingObjectLeavesTheFrameDrawnAndAFailedSceneIsLogged)
{
    Start();
    ComPtr<TestObj> bad = MakeObj(u"bad");
    engine->AddChild(bad.Get());
    bad->throwInRender = true;
    engine->SetDirty(true);
    EXPECT_TRUE(engine->Render(engine->GetDevice())) << "a child's failure is the object walk's own";
    // A scene that cannot begin draws nothing.
    IDirect3DDevice9* dev = D3D();
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_FALSE(engine->Render(engine->GetDevice()));
    ASSERT_EQ(dev->EndScene(), S_OK);
    bad->throwInRender = false;
    EXPECT_TRUE(engine->Render(engine->GetDevice()));
    EXPECT_EQ(LoggedBesidesConfig(), (std::vector<std::u16string>{
                                          u"C3DRenderEngBase exeption!!!!!!!",
                                          u"RE: RenderEngine::CImplC3DRenderEngBase::Render:N done with error!",
                                      }));
}

// ---- render factory -------------------------------------------------------------------------

TEST_F(C3DEngineTest, TheFactoryPicksTheRenderByTheTypeOfTheLatestFrame)
{
    TestRenderMakers makers;
    const struct {
        int type;
        FrameRenderKind kind;
        bool noFrame;
        const char16_t* text;
    } cases[] = {
        {7, FrameRenderKind::Yuv420, false, u"I420"}, {10, FrameRenderKind::Yuv422, false, u"UYVY"},
        {9, FrameRenderKind::Rgb, false, u"RGB32"},   {11, FrameRenderKind::Rgb, true, u"VP8"},
        {0, FrameRenderKind::Rgb, true, u"h263"},     {42, FrameRenderKind::Rgb, true, u"Other: 42"},
    };
    std::vector<std::u16string> want;
    for (const auto& c : cases) {
        CObjPtr<CVCUser> user = FrameParticipant(u"ann", 1, c.type);
        ComPtr<I3DVideoObject> made = engine->CreateVideoRender(u"frame_render", user.Get(), 12);
        auto* render = dynamic_cast<SolidFrameRender*>(made.Get());
        ASSERT_NE(render, nullptr) << c.type;
        EXPECT_EQ(render->kind, c.kind) << c.type;
        EXPECT_EQ(render->index, 12);
        EXPECT_EQ(render->GetName(), u"frame_render");
        EXPECT_EQ(render->GetUser().Get(), user.Get());
        EXPECT_EQ(user->HasFrame(), !c.noFrame) << c.type;
        const std::string number = std::to_string(c.type);
        want.push_back(u"RE: RenderEngine::CImplC3DRenderEngBase::CreateVideoRender:N CreateVideoRender for codec " +
                       std::u16string(number.begin(), number.end()) + u"  " + c.text + u" done");
    }
    EXPECT_EQ(engine->CreateVideoRender(u"frame_render", nullptr, 0), nullptr);
    want.push_back(u"RE: RenderEngine::CImplC3DRenderEngBase::CreateVideoRender:N !!!");
    ComPtr<I3DVideoObject> status = engine->CreateStatusRender(u"status_render", nullptr, 3, 4);
    auto* statusRender = dynamic_cast<FramedStatusRender*>(status.Get());
    ASSERT_NE(statusRender, nullptr);
    EXPECT_EQ(statusRender->index, 3);
    EXPECT_EQ(statusRender->value, 4);
    EXPECT_EQ(Logged(), want);
}

TEST(C3DEngineSnapshot, RenderTargetFormatsGiveTheirPictureFormats)
{
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_R8G8B8), Gdiplus::PixelFormat24bppRGB);
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_R5G6B5), Gdiplus::PixelFormat16bppRGB565);
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_X1R5G5B5), Gdiplus::PixelFormat16bppRGB555);
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_A1R5G5B5), Gdiplus::PixelFormat16bppRGB555);
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_X8R8G8B8), Gdiplus::PixelFormat32bppRGB);
    EXPECT_EQ(SnapshotMan::PixelFormatOf(D3DFMT_A8R8G8B8), Gdiplus::PixelFormat32bppRGB);
}

TEST_F(C3DEngineTest, SnapshotsDrawAFreshFrameWithoutPresentingIt)
{
    Start(RGB(255, 255, 255));
    BitmapCore shot;
    engine->GetSnapShot(shot);
    ASSERT_EQ(shot.GetWidth(), kWidth);
    ASSERT_EQ(shot.GetHeight(), kHeight);
    EXPECT_EQ(shot.GetBitCount(), 32);
    EXPECT_EQ(QColor(shot.GetImage().pixel(5, 5)), QColor(40, 40, 40));
    EXPECT_EQ(engine->presents, 0) << "drawn, not presented";
    EXPECT_TRUE(engine->IsDirty()) << "the next tick draws and presents as usual";

    engine->SetBackgroundColor(RGB(200, 128, 0));
    engine->GetSnapShot(shot);
    ASSERT_EQ(shot.GetWidth(), kWidth);
    EXPECT_EQ(QColor(shot.GetImage().pixel(kWidth - 1, kHeight - 1)), QColor(24, 10, 0));
    Tick();
    EXPECT_EQ(engine->presents, 1);
}

TEST(C3DEngineSnapshot, EachStepNamesItselfInTheCallContextAndFailuresRaise)
{
    SysUtilsInitialize();
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    ComPtr<I3DDevice> device = QueryRenderInterface<I3DDevice>(Create3DDevice().Get());
    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, 8, 4));
    SnapshotMan none(nullptr);
    none.Init();
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_THROW(SnapshotMan::Lock failed(none), SYSUtils::SYSUtilsException) << "nothing to copy";
    SnapshotMan snapshot(device->GetD3DDevice());
    snapshot.Init();
    EXPECT_EQ(snapshot.GetWidth(), 8);
    EXPECT_EQ(snapshot.GetHeight(), 4);
    {
        SnapshotMan::Lock lock(snapshot);
        ASSERT_NE(lock.m_bits, nullptr);
        EXPECT_EQ(lock.m_pitch, 32);
        EXPECT_EQ(SYSUtils::CErrContextGuard::Current(), nullptr) << "the previous context is back";
    }
    snapshot.Release();
    EXPECT_EQ(snapshot.GetRenderTarget(), nullptr);
    device.Reset();
    d3d.Reset();
    SysUtilsUninitialize();
}

} // namespace

} // namespace c3d_render_eng_tests
