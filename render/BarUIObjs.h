// The side bar's call-status objects: while the user calls from the bar, each outgoing call shows as
// a black box with a grey border ("calling" with a hang-up button, then "Busy", "No response" or
// "Canceled"). A call to a contact takes a tile of the bar's current size in the participant grid; a
// call to a telephone number covers the 158 x 41 phone strip. The object follows the bar's layout
// mode at each paint (texts, layout and one of three cancel buttons) and reaches the screen through a
// texture on Direct3D or an image on the 2D device. Render manager's thread only.
#pragma once

#include "render/UIObjs.h"

namespace RenderEngine {

class CImplBarUIObjBase : public CImplUIObjBase {
public:
    explicit CImplBarUIObjBase(const UIRecord& record);

    // IUIObj
    // Places a telephone status over the phone strip; other objects are placed by the engine.
    void Arrange(int areaWidth, int areaHeight, int index) override;
    // 158 x 41 for a telephone status, else the tile size of the prepared size mode.
    SIZE GetObjectSize() override;

    // The UI-object base's operations.
    void PaintContent() override;
    void SetTexts() override;
    void LayoutContent() override;
    void CreateButtons() override;

    // The cancel button for the current mode (the small one for a telephone status).
    ComPtr<IRenderObj> GetCancelButton();
    // A call to a telephone number: type 10, or 0, 5, 9 to a telephone participant.
    bool IsTelephoneStatus();
    int32_t GetSizeMode() const { return m_sizeMode; }

protected:
    ~CImplBarUIObjBase() override;

    // Paints when the phones bar is shown or the object is not about a telephone call.
    void PaintGated();

    int32_t m_sizeMode = 2;
    ComPtr<IRenderObj> m_cancelLarge;
    ComPtr<IRenderObj> m_cancelMedium;
    ComPtr<IRenderObj> m_cancelSmall;
};

// The status object of the Direct3D side bar: its picture goes into a texture, drawn upright.
class CImpl3DBarUIObj final : public CImplBarUIObjBase {
public:
    explicit CImpl3DBarUIObj(const UIRecord& record) : CImplBarUIObjBase(record) {}

    bool Render(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;

    const Texture& GetTexture() const { return m_texture; }

private:
    ~CImpl3DBarUIObj() override = default;

    Texture m_texture;
};

// The status object of the 2D side bar: its picture is drawn by the 2D device.
class CImplBarUIObj final : public CImplBarUIObjBase {
public:
    explicit CImplBarUIObj(const UIRecord& record) : CImplBarUIObjBase(record) {}

    bool Render(IDevice* device) override;

private:
    ~CImplBarUIObj() override = default;
};

} // namespace RenderEngine
