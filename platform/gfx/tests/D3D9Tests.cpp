#include "platform/gfx/D3D9.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Releaser {
    void operator()(IUnknown* p) const { p->Release(); }
};
using D3DPtr = std::unique_ptr<IDirect3D9, Releaser>;

class Direct3D : public ::testing::Test {
protected:
    void TearDown() override { gfx::testing::GetSeam() = {}; }
};

} // namespace

TEST_F(Direct3D, MesaGivesTheAdapterAndItsCaps)
{
    D3DPtr d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d) << "llvmpipe through EGL surfaceless";
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), S_OK);
    EXPECT_GE(caps.PixelShaderVersion & 0xFFFF, 0x0200u);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_GE(caps.MaxAnisotropy, 1u);
    EXPECT_EQ(!!(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC), caps.MaxAnisotropy > 1);

    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Direct3D, SeamAndWrongVersionGiveNone)
{
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    gfx::testing::GetSeam().noContext = true;
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    gfx::testing::GetSeam() = {};
    gfx::testing::GetSeam().pixelShaderVersion = D3DPS_VERSION(1, 4);
    D3DPtr d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0104u);
}

TEST_F(Direct3D, DisplayModeAndMultiSampling)
{
    D3DPtr d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), S_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);

    DWORD levels = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONE, &levels),
              S_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              static_cast<D3DMULTISAMPLE_TYPE>(64), nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_L8, FALSE, D3DMULTISAMPLE_2_SAMPLES, nullptr),
              D3DERR_INVALIDCALL);
}
