#include "render/D3DProbes.h"

#include "platform/gfx/D3D9.h"

#include <gtest/gtest.h>

#include <optional>

namespace d3d_probes_tests {

using namespace RenderEngine;

TEST(D3DProbes, PixelShaderTwoOrHigher)
{
    struct Case {
        bool noContext;
        std::optional<DWORD> version;
        bool expected;
    } cases[] = {
        {false, std::nullopt, true}, // llvmpipe
        {true, std::nullopt, false}, // Direct3D missing
        {false, D3DPS_VERSION(1, 4), false},
        {false, D3DPS_VERSION(2, 0), true},
        {false, D3DPS_VERSION(3, 0), true},
        {false, 0x0000FFFFu, true}, // compared as the unsigned low word
        {false, 0xFFFF01FFu, false},
    };
    for (const Case& c : cases) {
        gfx::testing::GetSeam() = {c.noContext, c.version};
        EXPECT_EQ(CheckPixelShader2Support(), c.expected) << c.noContext << " " << c.version.value_or(0);
    }
    gfx::testing::GetSeam() = {};
}

TEST(D3DProbes, Direct3DDeviceOfTheWorkArea)
{
    struct Case {
        bool noContext;
        HRESULT createDevice;
        int expected;
    } cases[] = {
        {false, S_OK, kDirect3DWorks}, // llvmpipe
        {true, S_OK, kDirect3DMissing},
        {false, D3DERR_NOTAVAILABLE, kDirect3DMissing},
        {false, D3DERR_OUTOFVIDEOMEMORY, kDirect3DFails},
        {false, E_FAIL, kDirect3DFails},
    };
    for (const Case& c : cases) {
        gfx::testing::GetSeam() = {};
        gfx::testing::GetSeam().noContext = c.noContext;
        gfx::testing::GetSeam().createDevice = c.createDevice;
        EXPECT_EQ(Check3DSupport(), c.expected) << c.noContext << " " << std::hex << c.createDevice;
    }
    gfx::testing::GetSeam() = {};
}

} // namespace d3d_probes_tests
