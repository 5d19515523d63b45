#include "platform/gfx/D3D9.h"
#include "platform/gfx/D3DX9.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/FrameSlot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Releaser {
    void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using Ptr = std::unique_ptr<T, Releaser>;

struct PretransformedVertex { // FVF XYZRHW | DIFFUSE | TEX1 (0x144)
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

class Device : public ::testing::Test {
protected:
    void SetUp() override { MakeDevice(8, 4); }
    void TearDown() override
    {
        device.reset();
        d3d.reset();
        gfx::testing::GetSeam() = {};
    }

    void MakeDevice(UINT width, UINT height, HWND window = nullptr)
    {
        device.reset();
        d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        params = {};
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_COPY;
        params.hDeviceWindow = window;
        params.Windowed = 1;
        IDirect3DDevice9* made = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                    &params, &made),
                  S_OK);
        device.reset(made);
    }

    // The back buffer, top-down, as 0xAARRGGBB values.
    std::vector<uint32_t> ReadBack()
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &target), S_OK);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr),
                  S_OK);
        EXPECT_EQ(device->GetRenderTargetData(target, copy), S_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, 0), S_OK);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        target->Release();
        return pixels;
    }

    Ptr<IDirect3DTexture9> MakeTexture(UINT width, UINT height, D3DFORMAT format, const std::vector<uint32_t>& texels)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * width], width * 4);
        EXPECT_EQ(texture->UnlockRect(0), S_OK);
        return Ptr<IDirect3DTexture9>(texture);
    }

    // A quad over the rectangle with the Direct3D half-pixel correction, texture (0,0)-(1,1).
    void DrawQuad(float left, float top, float right, float bottom, D3DCOLOR diffuse = 0xFFFFFFFF)
    {
        const PretransformedVertex quad[4] = {{left - 0.5f, top - 0.5f, 0, 1, diffuse, 0, 0},
                                              {right - 0.5f, top - 0.5f, 0, 1, diffuse, 1, 0},
                                              {right - 0.5f, bottom - 0.5f, 0, 1, diffuse, 1, 1},
                                              {left - 0.5f, bottom - 0.5f, 0, 1, diffuse, 0, 1}};
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(PretransformedVertex)), S_OK);
    }

    Ptr<IDirect3D9> d3d;
    Ptr<IDirect3DDevice9> device;
    D3DPRESENT_PARAMETERS params;
};

TEST_F(Device, ClearFillsTheBackBufferOpaqueAndOnlyTheGivenRectangles)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 10, 20, 30), 1, 0), S_OK);
    for (uint32_t p : ReadBack())
        ASSERT_EQ(p, 0xFF0A141Eu);
    const D3DRECT r{2, 1, 4, 3};
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), S_OK);
    const auto pixels = ReadBack();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixels[y * 8 + x], (x >= 2 && x < 4 && y >= 1 && y < 3) ? 0xFFFF0000u : 0xFF0A141Eu) << x << "," << y;
}

// A pre-transformed quad with the usual -0.5 correction puts texel (x, y) on pixel (x, y), with the
// default culling (counter-clockwise) keeping the clockwise quad.
TEST_F(Device, TexelLandsOnItsPixel)
{
    std::vector<uint32_t> texels(8 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x070B0D);
    auto texture = MakeTexture(8, 4, D3DFMT_X8R8G8B8, texels);
    ASSERT_EQ(device->SetTexture(0, texture.get()), S_OK);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    ASSERT_EQ(device->BeginScene(), S_OK);
    DrawQuad(0, 0, 8, 4);
    ASSERT_EQ(device->EndScene(), S_OK);
    EXPECT_EQ(ReadBack(), texels);
}

// Transformed geometry moved half a pixel up and left, as Direct3D programs do, also maps texel on
// pixel: the device's half-pixel shift matches Direct3D's pixel centres.
TEST_F(Device, TransformedTexelLandsOnItsPixel)
{
    std::vector<uint32_t> texels(8 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0D0B07);
    auto texture = MakeTexture(8, 4, D3DFMT_X8R8G8B8, texels);
    device->SetTexture(0, texture.get());
    device->SetRenderState(D3DRS_LIGHTING, 0);
    D3DMATRIX scale{}; // world: x and y halved, projection: back to full size, view: identity
    scale.m[0][0] = scale.m[1][1] = 0.5f;
    scale.m[2][2] = scale.m[3][3] = 1;
    D3DMATRIX grow = scale;
    grow.m[0][0] = grow.m[1][1] = 2;
    device->SetTransform(D3DTS_WORLD, &scale);
    device->SetTransform(D3DTS_PROJECTION, &grow);
    struct Vertex {
        float x, y, z, u, v;
    };
    const float dx = 1.0f / 8, dy = 1.0f / 4; // half a pixel in clip space
    const Vertex quad[4] = {{-1 - dx, 1 + dy, 0.5f, 0, 0},
                            {1 - dx, 1 + dy, 0.5f, 1, 0},
                            {1 - dx, -1 + dy, 0.5f, 1, 1},
                            {-1 - dx, -1 + dy, 0.5f, 0, 1}};
    device->BeginScene();
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), S_OK);
    device->EndScene();
    EXPECT_EQ(ReadBack(), texels);
}

// Lit scene vertices: a directional light straight onto the quad gives the vertex colour, none gives
// the (black) material ambient and emissive; untextured stages pass the lit colour on.
TEST_F(Device, OneLightOnSceneVertices)
{
    struct SceneVertex { // FVF 0x252
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse;
        float u0, v0, u1, v1;
    };
    auto quad = [](float left, float right) {
        std::array<SceneVertex, 4> q{};
        const float xs[4] = {left, right, right, left}, ys[4] = {1, 1, -1, -1};
        for (int i = 0; i < 4; ++i)
            q[i] = SceneVertex{xs[i], ys[i], 0.5f, 0, 0, -1, 0xFF804020, 0, 0, 0, 0};
        return q;
    };
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    ASSERT_EQ(device->SetLight(0, &light), S_OK);
    D3DMATERIAL9 material;
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(0x252);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    device->BeginScene();
    device->LightEnable(0, TRUE);
    const auto lit = quad(-1, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, lit.data(), sizeof(SceneVertex)), S_OK);
    device->LightEnable(0, FALSE);
    const auto dark = quad(0, 1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, dark.data(), sizeof(SceneVertex)), S_OK);
    device->EndScene();
    const auto pixels = ReadBack();
    EXPECT_EQ(pixels[8 + 1], 0xFF804020u);
    EXPECT_EQ(pixels[8 + 6], 0xFF000000u);
}

TEST_F(Device, StageOperationsAndBlending)
{
    auto texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0x80FF8040});
    device->SetTexture(0, texture.get());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->BeginScene();
    // Default stage 0: texture × diffuse.
    DrawQuad(0, 0, 2, 4, 0xFF808080);
    // Select the texture, blended with its alpha over black.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawQuad(2, 0, 4, 4);
    // The texture factor through stage 0, opaque.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    DrawQuad(4, 0, 6, 4);
    // Culling clockwise drops the clockwise quad.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    DrawQuad(6, 0, 8, 4);
    device->EndScene();
    const auto pixels = ReadBack();
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    EXPECT_PRED2(near, pixels[8 + 1], 0xFF804020u);
    EXPECT_PRED2(near, pixels[8 + 3], 0xFF804020u);
    EXPECT_EQ(pixels[8 + 5], 0xFF102030u);
    EXPECT_EQ(pixels[8 + 7], 0xFF000000u);
}

// The X8R8G8B8 back buffer has no alpha of its own: a draw of alpha 0 leaves it opaque, and blending
// reads a destination alpha of 1 there, however often it is drawn and cleared.
TEST_F(Device, TheOpaqueBackBufferKeepsAnAlphaOfOne)
{
    auto texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0x00204080});
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (int round = 0; round < 2; ++round) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        DrawQuad(0, 0, 4, 4);
        // Source times the destination's alpha, plus nothing of the destination.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        DrawQuad(4, 0, 8, 4);
        device->EndScene();
        const auto pixels = ReadBack();
        EXPECT_EQ(pixels[8 + 1], 0xFF204080u) << round;
        EXPECT_EQ(pixels[8 + 5], 0xFF204080u) << round;
        EXPECT_EQ(pixels[0], 0xFF204080u) << round;
    }
}

// A stage whose operation reads a texture it does not have passes the colour and alpha of the stage
// before it on, as Direct3D does: the video tiles' states blend a second texture that only some of
// their children set.
TEST_F(Device, AStageWithoutItsTexturePassesTheCurrentColourOn)
{
    auto texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0x80FF8040});
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Stage 1 has no texture: the half-transparent texel of stage 0 is blended over black.
    DrawQuad(0, 0, 2, 4);
    // Stage 0 without its texture passes the diffuse colour on.
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    DrawQuad(2, 0, 4, 4, 0xFF306090);
    // With its texture, stage 1 takes it by the texture's alpha.
    device->SetTexture(0, texture.get());
    device->SetTexture(1, texture.get());
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    DrawQuad(4, 0, 6, 4);
    device->SetTexture(1, nullptr);
    device->EndScene();
    const auto pixels = ReadBack();
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    EXPECT_PRED2(near, pixels[8 + 1], 0xFF804020u) << "not white: the texel at its own alpha";
    EXPECT_PRED2(near, pixels[8 + 3], 0xFF306090u);
    EXPECT_PRED2(near, pixels[8 + 5], 0xFFFF8040u);
}

TEST_F(Device, PresentReadsTheFrameTopDownIntoTheWindowSlot)
{
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    win::ui::SetRenderClientSize(window, SIZE{6, 3});
    MakeDevice(0, 0, window); // the back buffer follows the client area
    EXPECT_EQ(params.BackBufferWidth, 6u);
    EXPECT_EQ(params.BackBufferHeight, 3u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    const D3DRECT top{0, 0, 6, 1};
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    const QImage frame = win::ui::LastPresentedFrame(window);
    ASSERT_EQ(frame.size(), QSize(6, 3));
    EXPECT_EQ(frame.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(frame.pixel(5, 2), 0xFF0000FFu);

    // Reset to a new size keeps textures and makes the new back buffer.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DPRESENT_PARAMETERS bigger = params;
    bigger.BackBufferWidth = 10;
    bigger.BackBufferHeight = 5;
    ASSERT_EQ(device->Reset(&bigger), S_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Width, 4u);
    texture->Release();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(win::ui::LastPresentedFrame(window).size(), QSize(10, 5));
    win::DestroyWindowId(window);
    win::ui::ForgetFrameSlot(window);
}

// The thread that makes the device does not keep its context; after a Present another thread draws.
TEST_F(Device, FramesMayComeFromAnotherThreadAfterAPresent)
{
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    MakeDevice(4, 4, window);
    auto frame = [this](D3DCOLOR color) {
        return device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1, 0) == S_OK &&
               device->Present(nullptr, nullptr, nullptr, nullptr) == S_OK;
    };
    bool drawn = false;
    std::thread other([&] { drawn = frame(0xFF112233); });
    other.join();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(win::ui::LastPresentedFrame(window).pixel(1, 1), 0xFF112233u);
    EXPECT_TRUE(frame(0xFF445566));
    EXPECT_EQ(win::ui::LastPresentedFrame(window).pixel(1, 1), 0xFF445566u);
    win::DestroyWindowId(window);
    win::ui::ForgetFrameSlot(window);
}

TEST_F(Device, SeamGivesTheDriverErrors)
{
    for (HRESULT error : {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}) {
        gfx::testing::GetSeam().cooperativeLevel = error;
        EXPECT_EQ(device->TestCooperativeLevel(), error);
        gfx::testing::GetSeam().present = error;
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), error);
        gfx::testing::GetSeam().reset = error;
        EXPECT_EQ(device->Reset(&params), error);
    }
    gfx::testing::GetSeam() = {};
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    for (HRESULT error : {D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY}) {
        gfx::testing::GetSeam().createDevice = error;
        IDirect3DDevice9* made = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &params, &made), error);
        EXPECT_EQ(made, nullptr);
    }
}

TEST_F(Device, ResourcesRefuseWhatTheyCannotHold)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(1u << 20, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    const RECT outside{2, 0, 5, 2};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    const RECT inside{1, 1, 3, 2};
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, 0), S_OK);
    EXPECT_EQ(locked.Pitch, 8);
    EXPECT_EQ(texture->LockRect(0, &locked, &inside, 0), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(texture->UnlockRect(0), S_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    texture->Release();

    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(44 * 3, 0, 0x252, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(44, 44 * 3, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer->Lock(0xFFFFFFF0u, 0x20, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(44, 0, &data, 0), S_OK); // 0: to the end
    std::memset(data, 0, 88);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    device->SetStreamSource(0, buffer, 0, 44);
    device->SetFVF(0x252);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL); // past the buffer
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556), D3DERR_INVALIDCALL); // count wraps
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556, &data, 44), D3DERR_INVALIDCALL);
    device->EndScene();
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

TEST(D3DX, CompilesOnlyTheYuvShader)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const std::string& source = gfx::kYuvShaderSource;
    ASSERT_EQ(source.size(), 532u);
    ASSERT_EQ(D3DXCompileShader(source.c_str(), 532, nullptr, nullptr, "main", "ps_2_0", 0, &code, &errors, nullptr),
              S_OK);
    ASSERT_TRUE(code);
    EXPECT_EQ(errors, nullptr);
    std::string changed = source;
    changed[100] = ' ';
    for (const auto& [text, function] : {std::pair{changed, "main"}, std::pair{source, "other"}}) {
        ID3DXBuffer* failed = nullptr;
        EXPECT_LT(D3DXCompileShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, function, "ps_2_0", 0,
                                    &failed, &errors, nullptr),
                  0);
        EXPECT_EQ(failed, nullptr);
        ASSERT_TRUE(errors);
        EXPECT_GT(std::strlen(static_cast<const char*>(errors->GetBufferPointer())), 0u);
        errors->Release();
        errors = nullptr;
    }

    Ptr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = params.BackBufferHeight = 2;
    params.Windowed = 1;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &params, &device), S_OK);
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), S_OK);
    const DWORD garbage[4] = {1, 2, 3, 4};
    IDirect3DPixelShader9* none = nullptr;
    EXPECT_EQ(device->CreatePixelShader(garbage, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShader(shader), S_OK);
    shader->Release();
    device->Release();
    code->Release();
}

} // namespace
