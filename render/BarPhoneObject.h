// The side bar's phone row: a phone tile that does not draw itself in the render walk but paints one
// row of the bar's phone list when the list asks (number-type icon, name, and for a telephone leg
// with a known number type a "drop" button at the row's right end). Render manager's thread only.
#pragma once

#include "render/PhoneObjectBase.h"

class CSystemButton;

namespace RenderEngine {

class CImplBarPhoneObject final : public CImplFlatDDPhoneObjectBase {
public:
    CImplBarPhoneObject(const std::u16string& name, CVCUser* user);

    // IPhoneObj: paints the row into the list's picture at the tile's placement.
    void DrawInto(Gdiplus::Graphics& graphics) override;

    // IRenderObj: the list draws the rows; the tile itself never does.
    bool Render(IDevice*) override { return false; }
    void UpdateLayout() override;

    // The pictures every bar phone row shares, made by the first row and kept to the end.
    static CSystemButton* GetDropStrip();

private:
    ~CImplBarPhoneObject() override = default;
};

} // namespace RenderEngine
