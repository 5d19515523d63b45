// Shared pieces of the 2D engine tests: an engine on the 2D device bases with the real users groups
// (the 2D room the render-mode switch falls back to until the grid engine fills its maker slot), and
// a placed tile that paints its placement in one colour on the 2D device.
#pragma once

#include "render/DDevice.h"
#include "render/FlatRenderEngBase.h"
#include "render/UsersGroup.h"
#include "render/tests/RenderTestSupport.h"

#include <QColor>

#include <atomic>
#include <stdexcept>

namespace render_test {

class FlatTestEngine : public CImplFlatDDRenderEngBase {
public:
    FlatTestEngine() { m_record = false; }
    int32_t GetEngineType() override { return kEngine2DRoom; }
    bool CreateLayers() override
    {
        ++layersMade;
        if (failLayers)
            return false;
        RemoveAllChildren();
        m_videoGroup = new CImplGeneralVideoGroup;
        m_phoneGroup = new CImplGeneralPhoneGroup;
        AddChild(m_videoGroup.Get());
        AddChild(m_phoneGroup.Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    bool Render(IDevice* device) override
    {
        ++renders;
        return failRender ? false : CImplFlatDDRenderEngBase::Render(device);
    }
    // With `throwInEnvironment`, raises once the device is made, as a failing device would.
    bool InitEnvironment() override
    {
        const bool made = CImplFlatDDRenderEngBase::InitEnvironment();
        if (throwInEnvironment)
            throw std::runtime_error("the back buffer cannot be made");
        return made;
    }
    using CImplRenderEngineBase::m_height;
    using CImplRenderEngineBase::m_width;

    std::atomic<int> layersMade{0};
    int renders = 0;
    bool failLayers = false, failRender = false, throwInEnvironment = false;

private:
    ~FlatTestEngine() override = default;
};

// Fills its placement with `color` through a surface drawn onto the back buffer.
class PaintedTile final : public CImplRenderObjBase {
public:
    PaintedTile(const std::u16string& name, QRgb color) : CImplRenderObjBase(name), color(color) {}
    bool Render(IDevice* device) override
    {
        ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
        const ObjPlacement* placement = GetPlacement();
        if (!dd || !placement)
            return true;
        const RECT r = placement->Bounds();
        IDDevice::Surface surface;
        dd->CreateSurface(r.right - r.left, r.bottom - r.top, surface);
        if (!surface.m_bitmap)
            return true;
        surface.m_bitmap->Image().fill(QColor::fromRgb(color));
        dd->DrawSurface(surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
        ++draws;
        return true;
    }
    bool DeleteDeviceObjects(IDevice* device) override
    {
        ++deletes;
        return CImplRenderObjBase::DeleteDeviceObjects(device);
    }

    QRgb color;
    int draws = 0, deletes = 0;

private:
    ~PaintedTile() override = default;
};

} // namespace render_test
