// The phone object of the full-screen view: telephone participants have no tile there, but the
// engine's participant bookkeeping treats every participant alike, so each gets this placeholder. It
// carries the participant and its place in the tree, draws nothing and shows no video.
#pragma once

#include "render/PhoneObjectBase.h"

namespace RenderEngine {

class CImplDummyPhoneObject final : public CImplPhoneObjectBase {
public:
    CImplDummyPhoneObject(const std::u16string& name, CVCUser* user) : CImplPhoneObjectBase(name, user) {}

    // Nothing is painted, uploaded or drawn; every draw answers true.
    void DrawTile() override {}
    bool PresentTile(IDevice*, ObjPlacement) override { return true; }
    void UpdateTileImage(IDevice*) override {}
    void UpdateVideo(IDevice*) override {}
    void ComposeTile(IDevice*) override {}
    bool Render(IDevice*) override { return true; }
    bool RenderObj(IDevice*) override { return true; }

    // IVCRenderObj: no video area, whatever the placement.
    RECT GetVideoRect() override { return RECT{0, 0, 0, 0}; }

private:
    ~CImplDummyPhoneObject() override = default;
};

} // namespace RenderEngine
