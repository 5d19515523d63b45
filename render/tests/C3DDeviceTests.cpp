#include "render/C3DObjs.h"

#include "platform/gfx/D3DX9.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace c3d_device_tests {

using namespace RenderEngine;

namespace {


class C3DDeviceTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        ASSERT_TRUE(IsLogActive());
        ComPtr<IUnknown> made = Create3DDevice();
        ASSERT_EQ(made->QueryInterface(I3DDevice::kIID, device.OutVoid()), S_OK);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
    }
    void TearDown() override
    {
        device.Reset();
        d3d.Reset();
        gfx::testing::GetSeam() = {};
        LogTest::TearDown();
    }

    SIZE BackBufferSize()
    {
        ComPtr<IDirect3DSurface9> target;
        EXPECT_EQ(device->GetD3DDevice()->GetRenderTarget(0, &target), S_OK);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        return SIZE{static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    }

    // The back buffer as top-down B, G, R, A bytes.
    std::vector<uint8_t> ReadBack(SIZE size)
    {
        IDirect3DDevice9* dev = device->GetD3DDevice();
        ComPtr<IDirect3DSurface9> target, copy;
        EXPECT_EQ(dev->GetRenderTarget(0, &target), S_OK);
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(size.cx, size.cy, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  S_OK);
        EXPECT_EQ(dev->GetRenderTargetData(target, copy), S_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, 0), S_OK);
        std::vector<uint8_t> bytes(static_cast<size_t>(size.cx) * size.cy * 4);
        for (LONG y = 0; y < size.cy; ++y)
            std::memcpy(&bytes[y * size.cx * 4], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, size.cx * 4);
        copy->UnlockRect();
        return bytes;
    }

    ComPtr<I3DDevice> device;
    ComPtr<IDirect3D9> d3d;
};

TEST_F(C3DDeviceTest, AnswersItsInterfaces)
{
    ComPtr<IDevice> base;
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(device->QueryInterface(IDevice::kIID, base.OutVoid()), S_OK);
    EXPECT_EQ(device->QueryInterface(IUnknown::kIID, unknown.OutVoid()), S_OK);
    EXPECT_EQ(static_cast<IDevice*>(device.Get()), base.Get());
    EXPECT_EQ(static_cast<IUnknown*>(base.Get()), unknown.Get());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->QueryInterface(IRenderEngine::kIID, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(device->GetD3DDevice(), nullptr);
    EXPECT_EQ(device->SetPixelShader(1), E_FAIL) << "no device yet";
}

TEST_F(C3DDeviceTest, CreateMakesResetsAndRemakesTheDevice)
{
    EXPECT_FALSE(device->Create(nullptr, 64, 32)) << "no Direct3D object";
    device->SetD3D(d3d);
    device->SetD3D(d3d);
    EXPECT_EQ(device->GetD3D(), d3d.Get());

    // No window: the back buffer is the asked size, shown on the desktop window.
    ASSERT_TRUE(device->Create(nullptr, 64, 32));
    EXPECT_EQ(device->GetLastResult(), S_OK);
    SIZE size = BackBufferSize();
    EXPECT_EQ(size.cx, 64);
    EXPECT_EQ(size.cy, 32);
    EXPECT_EQ(device->GetWindow(), nullptr);

    // A second Create of the windowed device resets it: the same device, the window's client size.
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    win::ui::SetRenderClientSize(window, SIZE{40, 20});
    IDirect3DDevice9* first = device->GetD3DDevice();
    ASSERT_TRUE(device->Create(window, 640, 480));
    EXPECT_EQ(device->GetD3DDevice(), first);
    EXPECT_EQ(device->GetWindow(), window);
    size = BackBufferSize();
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 20);

    // A failed reset makes the device anew in the same call.
    gfx::testing::GetSeam().reset = D3DERR_DEVICELOST;
    ASSERT_TRUE(device->Create(window, 640, 480));
    EXPECT_NE(device->GetD3DDevice(), nullptr);
    EXPECT_EQ(device->GetLastResult(), S_OK);

    // A failed creation is logged with its size and error and kept as the last result.
    gfx::testing::GetSeam().createDevice = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_FALSE(device->Create(nullptr, 300, 200));
    EXPECT_EQ(device->GetLastResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->GetD3DDevice(), nullptr);
    gfx::testing::GetSeam().createDevice = D3DERR_NOTAVAILABLE;
    EXPECT_FALSE(device->Create(nullptr, 20, 10));
    EXPECT_EQ(device->GetLastResult(), D3DERR_NOTAVAILABLE);
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
    EXPECT_EQ(LoggedBy(u"C3DObjs"), (std::vector<std::u16string>{
                                        u"3D: CreateDevice(300x200) is failed. Err=8876017c (Out of video memory)",
                                        u"3D: CreateDevice(20x10) is failed. Err=8876086a "}));
}

TEST_F(C3DDeviceTest, YuvShaderIsCompiledOnceAndAgainAfterAFailedCreation)
{
    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, 8, 8));
    gfx::testing::GetSeam().createPixelShader = E_OUTOFMEMORY;
    EXPECT_EQ(device->SetPixelShader(1), E_FAIL);
    gfx::testing::GetSeam().createPixelShader = S_OK;
    EXPECT_EQ(device->SetPixelShader(1), S_OK);
    EXPECT_EQ(device->SetPixelShader(1), S_OK);
    EXPECT_EQ(gfx::testing::GetSeam().shaderCompiles, 2) << "once for the failed creation, once after";
    EXPECT_EQ(device->SetPixelShader(0), S_OK);
    EXPECT_EQ(device->SetPixelShader(2), S_OK);
    EXPECT_EQ(device->SetPixelShader(1), S_OK);
    EXPECT_EQ(gfx::testing::GetSeam().shaderCompiles, 2);
    EXPECT_EQ(LoggedBy(u"C3DObjs"), std::vector<std::u16string>{u"Set/Create pixel shader failed."});
}

TEST_F(C3DDeviceTest, TexturesArePowersOfTwoAndReportTheAskedSize)
{
    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, 8, 8));
    struct Case {
        UINT width, height;
        HRESULT result;
        UINT madeWidth, madeHeight;
    } cases[] = {
        {300, 200, S_OK, 512, 256}, {256, 256, S_OK, 256, 256},          {513, 1, S_OK, 1024, 1},
        {0, 16, D3DERR_INVALIDCALL, 0, 0}, {8193, 16, D3DERR_INVALIDCALL, 0, 0}, {16, 0xFFFFFFFF, D3DERR_INVALIDCALL, 0, 0},
    };
    for (const Case& c : cases) {
        Texture texture;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr),
                  c.result)
            << c.width << "x" << c.height;
        EXPECT_EQ(texture.m_width, static_cast<int32_t>(c.width));
        if (c.result < 0) {
            EXPECT_FALSE(texture.m_texture);
            continue;
        }
        D3DSURFACE_DESC made;
        ASSERT_EQ(texture.m_texture->GetLevelDesc(0, &made), S_OK);
        EXPECT_EQ(made.Width, c.madeWidth);
        EXPECT_EQ(made.Height, c.madeHeight);
        D3DSURFACE_DESC asked;
        texture.GetDesc(asked);
        EXPECT_EQ(asked.Width, c.width);
        EXPECT_EQ(asked.Height, c.height);
        EXPECT_EQ(asked.Format, D3DFMT_A8R8G8B8);
    }
    Texture none;
    EXPECT_THROW(none.GetDesc(*std::make_unique<D3DSURFACE_DESC>()), SYSUtils::SYSUtilsException);
}

// The bytes of level 0 of the texture, row by row of its full (power-of-two) width.
std::vector<uint32_t> Texels(Texture& texture)
{
    D3DSURFACE_DESC desc;
    texture.m_texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture.m_texture->LockRect(0, &locked, nullptr, 0), S_OK);
    std::vector<uint32_t> texels(desc.Width * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&texels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    texture.m_texture->UnlockRect(0);
    return texels;
}

TEST_F(C3DDeviceTest, TextureCopiesStayInsideTheAskedSize)
{
    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, 8, 8));
    Texture texture;
    ASSERT_EQ(device->CreateTexture(300, 200, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr), S_OK);
    std::vector<uint32_t> source(300 * 200, 0x11223344);
    texture.CopyFrom(reinterpret_cast<const uint8_t*>(source.data()), 300 * 4, nullptr);
    auto texels = Texels(texture);
    EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x11223344u), 300 * 200);
    EXPECT_EQ(texels[199 * 512 + 299], 0x11223344u);
    EXPECT_EQ(texels[199 * 512 + 300], 0u);
    // A rectangle past the asked size is cut to it (the source holds only what fits).
    const RECT past{290, 190, 400, 400};
    std::vector<uint32_t> small(10 * 10, 0x55667788);
    texture.CopyFrom(reinterpret_cast<const uint8_t*>(small.data()), 10 * 4, &past);
    texels = Texels(texture);
    EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x55667788u), 100);
    EXPECT_EQ(texels[200 * 512 + 295], 0u);

    // A 100 × 50 bitmap into a 128 × 128 texture: the top-left corner; upside down, last row first.
    Texture picture;
    ASSERT_EQ(device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, picture, nullptr), S_OK);
    Gdiplus::Bitmap bitmap(100, 50, Gdiplus::PixelFormat32bppARGB);
    QImage& image = bitmap.Image();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgba(x, y, 7, 255));
    picture.CopyFromBitmap(&bitmap, false);
    texels = Texels(picture);
    EXPECT_EQ(texels[0], 0xFF000007u);
    EXPECT_EQ(texels[49 * 128 + 99], 0xFF633107u);
    EXPECT_EQ(texels[49 * 128 + 100], 0u);
    EXPECT_EQ(texels[50 * 128], 0u);
    picture.CopyFromBitmap(&bitmap, true);
    texels = Texels(picture);
    EXPECT_EQ(texels[0], 0xFF003107u) << "the bitmap's last row first";
    EXPECT_EQ(texels[49 * 128 + 99], 0xFF630007u);
}

TEST_F(C3DDeviceTest, FailedLocksAreLoggedAndHandOutNothing)
{
    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, 8, 8));
    Texture texture;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, texture, nullptr), S_OK);
    {
        const RECT outside{8, 8, 32, 32};
        Texture::Lock lock(texture, &outside);
        EXPECT_EQ(lock.m_bits, nullptr);
        EXPECT_EQ(lock.m_pitch, 0);
    } // no unlock follows
    {
        Texture::Lock lock(texture, nullptr);
        ASSERT_NE(lock.m_bits, nullptr);
        EXPECT_EQ(lock.m_pitch, 16);
    }
    VB vb;
    ASSERT_EQ(device->GetD3DDevice()->CreateVertexBuffer(44 * 4, 0, 0x252, D3DPOOL_MANAGED, &vb.m_buffer, nullptr), S_OK);
    {
        VB::Lock lock(vb, 44 * 2, 44 * 3); // past the buffer
        EXPECT_EQ(lock.m_data, nullptr);
    }
    {
        VB::Lock lock(vb, 44, 44 * 3);
        EXPECT_NE(lock.m_data, nullptr);
        EXPECT_EQ(lock.m_size, 44u * 3);
    }
    VB empty;
    VB::Lock none(empty, 0, 4);
    EXPECT_EQ(none.m_data, nullptr);
    EXPECT_EQ(LoggedBy(u"C3DObjs"), (std::vector<std::u16string>{u"Texture::Lock failed. hRes=0x8876086C",
                                                                 u"VB::Lock failed. hRes=0x8876086C"}));
}

double Psnr(const std::vector<uint8_t>& bgra, const std::string& bgr)
{
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0, j = 0; j + 2 < bgr.size() && i + 3 < bgra.size(); i += 4, j += 3)
        for (int c = 0; c < 3; ++c) {
            const double d = double(bgra[i + c]) - double(uint8_t(bgr[j + c]));
            squares += d * d;
            ++count;
        }
    return count ? 10 * std::log10(255.0 * 255.0 / (squares / double(count))) : 0;
}

// A testsrc2 frame drawn through the YUV shader (luminance as L8, chroma interleaved as A8L8, each
// chroma sample over its 2 × 2 pixels) matches ffmpeg's BT.601 limited-range conversion.
TEST_F(C3DDeviceTest, YuvShaderMatchesFfmpeg)
{
    constexpr int W = 320, H = 240;
    const auto yuv = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=1",
                                           "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    ASSERT_EQ(yuv.status, 0) << yuv.err;
    ASSERT_EQ(yuv.out.size(), size_t(W * H * 3 / 2));
    const auto bgr = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                           "320x240", "-i", "-", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
                                          yuv.out);
    ASSERT_EQ(bgr.status, 0) << bgr.err;
    ASSERT_EQ(bgr.out.size(), size_t(W * H * 3));

    device->SetD3D(d3d);
    ASSERT_TRUE(device->Create(nullptr, W, H));
    IDirect3DDevice9* dev = device->GetD3DDevice();
    Texture luma, chroma;
    ASSERT_EQ(device->CreateTexture(W, H, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, luma, nullptr), S_OK);
    ASSERT_EQ(device->CreateTexture(W / 2, H / 2, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, chroma, nullptr), S_OK);
    const auto* planes = reinterpret_cast<const uint8_t*>(yuv.out.data());
    {
        Texture::Lock lock(luma, nullptr);
        ASSERT_TRUE(lock.m_bits);
        for (int y = 0; y < H; ++y)
            std::memcpy(lock.m_bits + y * lock.m_pitch, planes + y * W, W);
    }
    {
        Texture::Lock lock(chroma, nullptr);
        ASSERT_TRUE(lock.m_bits);
        const uint8_t* u = planes + W * H;
        const uint8_t* v = u + W * H / 4;
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                lock.m_bits[y * lock.m_pitch + 2 * x] = u[y * W / 2 + x];
                lock.m_bits[y * lock.m_pitch + 2 * x + 1] = v[y * W / 2 + x];
            }
    }
    // A full-frame pre-transformed quad with the half-pixel correction; the texture coordinates
    // cover the asked part of each texture.
    struct Vertex {
        float x, y, z, rhw, u0, v0, u1, v1;
    };
    const float us = float(W) / 512, vs = float(H) / 256;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0, 0},
                            {W - 0.5f, -0.5f, 0, 1, us, 0, us, 0},
                            {W - 0.5f, H - 0.5f, 0, 1, us, vs, us, vs},
                            {-0.5f, H - 0.5f, 0, 1, 0, vs, 0, vs}};
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, luma.m_texture);
    dev->SetTexture(1, chroma.m_texture);
    for (DWORD s = 0; s < 2; ++s) {
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    ASSERT_EQ(dev->BeginScene(), S_OK);
    ASSERT_EQ(device->SetPixelShader(1), S_OK);
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2), S_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), S_OK);
    ASSERT_EQ(device->SetPixelShader(0), S_OK);
    ASSERT_EQ(dev->EndScene(), S_OK);
    const auto drawn = ReadBack(SIZE{W, H});
    const double psnr = Psnr(drawn, bgr.out);
    EXPECT_GE(psnr, 40.0);
    RecordProperty("psnr", std::to_string(psnr));
}

} // namespace

} // namespace c3d_device_tests
