// The side bar's phone list: a strip 41 pixels high at the bottom of the bar that shows the
// participants of the bar's phone group two rows at a time, with an up and a down arrow to page
// through a longer list. The list paints its background, its rows (each drawn by its bar phone tile)
// and its arrows into one offscreen picture and puts that picture on the screen whole: as a textured
// quad on Direct3D or as an image on the 2D device. While the bar shows a call to a telephone number,
// the strip shows only its background and the call's status is placed over it. Render manager's
// thread only.
#pragma once

#include "guiutils/SystemButton.h"
#include "model/BitmapCore.h"
#include "recording/stream/ShRsrcImage.h"
#include "render/C3DObjs.h"
#include "render/RenderButtons.h"
#include "render/UsersGroup.h"

namespace RenderEngine {

class CImplBarPhoneListBase : public CImplRenderObjBase, public virtual IPhoneList {
public:
    CImplBarPhoneListBase();

    void* FindInterface(REFIID iid) override;

    // Makes the arrows "list_up" and "list_down" and the phone group, in that child order. The bar
    // engine calls it once, before it adds the list to itself.
    void InitControls();
    // The group that holds the rows' tiles (empty before InitControls).
    ComPtr<CImplGeneralPhoneGroup> GetPhoneGroup() { return m_phoneGroup; }
    // The index, among the phone group's children, of the first child the strip shows.
    int32_t GetFirstVisible() const { return m_firstVisible; }
    // The strip's picture (empty until the first paint).
    ShRsrcImage& GetStripImage() { return m_stripImage; }

    // IPhoneList
    // Places the list at the bottom of the engine, shows or hides it and its arrows, and keeps the
    // first shown row within the list.
    void Arrange(bool instant) override;
    // Moves the shown rows by one.
    void Scroll(bool up) override;

    // Paints the strip's picture: background, rows, separator, arrows.
    virtual bool PaintStrip(IDevice* device);
    // Puts the strip's picture on the device at the placement.
    virtual bool DrawStrip(IDevice* device, ObjPlacement placement) = 0;

    // IRenderObj: the list is drawn only as its strip; the rows and arrows exist on the screen only
    // as part of it, so the children are never walked.
    bool Render(IDevice*) override { return false; }
    bool RenderObj(IDevice* device) override;
    // Offers the click to the two shown rows, then to the arrows.
    bool OnLButtonUp(UINT flags, int x, int y) override;

protected:
    ~CImplBarPhoneListBase() override;

private:
    // The visible arrow button of that name, or null.
    ComPtr<IButton> Arrow(const WCHAR* name);

    BitmapCore m_background;
    CSystemButton m_upStrip;
    CSystemButton m_downStrip;
    ComPtr<CImplGeneralPhoneGroup> m_phoneGroup;
    int32_t m_firstVisible = 0;
    ShRsrcImage m_stripImage;
};

// The phone list of the Direct3D side bar: the strip's picture goes into a texture after each paint.
class CImplBar3DPhoneList final : public CImplBarPhoneListBase {
public:
    CImplBar3DPhoneList() = default;

    bool PaintStrip(IDevice* device) override;
    bool DrawStrip(IDevice* device, ObjPlacement placement) override;
    bool DeleteDeviceObjects(IDevice* device) override;

    Texture& GetTexture() { return m_texture; }

private:
    ~CImplBar3DPhoneList() override = default;

    Texture m_texture;
};

// The phone list of the 2D side bar: the strip's picture is drawn by the 2D device.
class CImplBarPhoneList final : public CImplBarPhoneListBase {
public:
    CImplBarPhoneList() = default;

    bool DrawStrip(IDevice* device, ObjPlacement placement) override;

private:
    ~CImplBarPhoneList() override = default;
};

} // namespace RenderEngine
