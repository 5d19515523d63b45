// The flat engines' side of the scene pictures: the panel behind the audio-only participants painted
// straight into the 2D device's back buffer. Render manager's thread only (the picture itself may be
// replaced from another thread, under its lock).
#pragma once

#include "render/ImageBases.h"

namespace RenderEngine {

class CImplFlatPhonesBg final : public CImplPhonesBgBase {
public:
    explicit CImplFlatPhonesBg(const std::u16string& name = u"PHONES_BG") : CImplPhonesBgBase(name) {}

    // While shown: fills the placement with the panel picture, repeated across and downwards from the
    // placement's top edge, blended over what is drawn. Nothing without a picture or a 2D device.
    bool Render(IDevice* device) override;

private:
    ~CImplFlatPhonesBg() override = default;
};

} // namespace RenderEngine
