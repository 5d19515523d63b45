// The phone tiles: participants that get no full video tile (audio-only and telephone participants,
// the own small self view, the side bar's rows) are drawn as a small picture tile. The phone base
// paints that tile (picture or telephone icon, name, number type, "Left the call") with GDI+ into a
// 54 x 44 bitmap and handles its clicks; the Direct3D base uploads the bitmap into a texture and puts
// it on the device as a screen quad; the 2D base composes the bitmap and, for the own participant,
// the self video on a surface of the 2D device and blits it. Render manager's thread only.
#pragma once

#include "render/C3DObjs.h"
#include "render/DDevice.h"
#include "render/VideoObjBase.h"

#include <memory>

class ShRsrc;

namespace RenderEngine {

// The size of a phone tile's bitmap; the engines scale it to the tile's placement.
inline constexpr LONG kPhoneTileWidth = 54;
inline constexpr LONG kPhoneTileHeight = 44;

class CImplPhoneObjectBase : public CImplVideoObjBase, public virtual IPhoneObj {
public:
    CImplPhoneObjectBase(const std::u16string& name, CVCUser* user);

    void* FindInterface(REFIID iid) override;

    // IPhoneObj
    void SetSizeMode(int mode) override;
    int GetSizeMode() override { return m_sizeMode; }
    void DrawInto(Gdiplus::Graphics&) override {}

    // IVCRenderObj
    void LayoutButtons() override;

    // The tile base's operations.
    void LoadSkin() override;
    ShRsrcImage* GetFrameImage() override;

    // The phone tile's own operations.
    // Paints the tile image from the participant's state.
    virtual void DrawTile();
    // Puts the tile on the device at the placement; true when it was drawn.
    virtual bool PresentTile(IDevice* device, ObjPlacement placement) = 0;
    // Repaints the tile image and moves it to the device.
    virtual void UpdateTileImage(IDevice* device) = 0;
    // Brings the participant's video to the device.
    virtual void UpdateVideo(IDevice* device) = 0;
    // Combines the video and the tile image.
    virtual void ComposeTile(IDevice* device) = 0;

    // What an engine runs right after making a phone tile: the own participant's tile shows video.
    void InitPhoneTile();

    // IRenderObj
    bool Animate(IDevice* device, float elapsed) override;
    void UpdateLayout() override;
    bool OnLButtonDblClk(UINT flags, int x, int y) override;
    bool OnRButtonUp(UINT flags, int x, int y) override;

    ShRsrcImage& GetTileImage() { return m_tileImage; }
    SIZE GetTileImageSize() const { return SIZE{m_imageWidth, m_imageHeight}; }
    // Set by every DrawTile, cleared by SetSizeMode.
    bool IsDrawn() const { return m_drawn; }

protected:
    ~CImplPhoneObjectBase() override;

    // The participant is a telephone one.
    static bool IsTelephone(CVCUser& user);
    // Whether the placement's bounding rectangle holds (x, y), right and bottom edges outside.
    bool InPlacement(int x, int y);
    // Runs one draw for the participant: true without one, false without a device or when the draw
    // raises.
    template <class Draw>
    bool Guarded(IDevice* device, Draw&& draw)
    {
        CObjPtr<CVCUser> user = GetUser();
        if (!user)
            return true;
        if (!device)
            return false;
        try {
            return draw(*user);
        } catch (...) {
            return false;
        }
    }
    // The draw of the Direct3D phone tiles: the tile image when the participant changed or the tile
    // is dirty, the video on a new frame or a dirty tile (while ShowsVideo), then the tile put on the
    // device, which leaves the tile dirty when it answers false.
    bool RenderTile(IDevice* device);
    // Whether the tile brings the participant's video to the device.
    virtual bool ShowsVideo() { return true; }
    // For tiles that size and paint themselves: the size mode alone (the drawn flag cleared), and
    // the drawn flag set after their own paint.
    void StoreSizeMode(int mode)
    {
        m_sizeMode = mode;
        m_drawn = false;
    }
    void MarkDrawn() { m_drawn = true; }
    // A shared skin picture, alive as long as the tile.
    ShRsrcImage* Skin(UINT png);

private:
    void DrawTelephone(Gdiplus::Graphics& graphics, CVCUser& user);
    void DrawOther(Gdiplus::Graphics& graphics, CVCUser& user);

    CObjPtr<ShRsrc> m_skin;
    ShRsrcImage m_tileImage;
    int m_sizeMode = 2;
    bool m_drawn = false;
    LONG m_imageWidth = 0;
    LONG m_imageHeight = 0;
};

// Uploads a tile image into the texture, made anew (A8R8G8B8, managed) when it is missing or of
// another size; the image's first row becomes the texture's first. Nothing without an image or a
// Direct3D device. A texture that cannot be made raises and stays empty.
void UploadTileImage(IDevice* device, ShRsrcImage& image, Texture& texture);

// Draws a texture over the four corners of a placement as a fan (top-left, bottom-left, bottom-right,
// top-right, each moved by half a pixel) with the given vertex colours: the texture's colour and
// alpha, under the device's current blending and depth states. Only the texture's asked part is
// shown; the texture is unset afterwards. Direct3D failures raise.
void DrawTextureFan(IDirect3DDevice9* device, Texture& texture, const ObjPlacement& placement, const D3DCOLOR colors[4]);
// The same, blended over what is there and without depth test.
void DrawTileQuad(IDirect3DDevice9* device, Texture& texture, const ObjPlacement& placement, const D3DCOLOR colors[4]);

// A GDI+ bitmap over the slot's own ARGB pixels: drawing into it draws into the slot.
Gdiplus::Bitmap BitmapOver(ShRsrcImage& image);

// The phone tile of the Direct3D engines: the tile image goes into a texture, the video into the
// engine-made "frame_render" child.
class CImpl3DFlatPhoneObjectBase : public CImplPhoneObjectBase {
public:
    CImpl3DFlatPhoneObjectBase(const std::u16string& name, CVCUser* user);

    RECT GetVideoRect() override { return RECT{6, 16, 61, 62}; }

    void UpdateTileImage(IDevice* device) override;
    void UpdateVideo(IDevice* device) override;
    void ComposeTile(IDevice*) override {}

    // IRenderObj
    bool Render(IDevice* device) override { return RenderTile(device); }
    bool RenderObj(IDevice* device) override { return Render(device); }
    bool DeleteDeviceObjects(IDevice* device) override;

    // Draws the texture over the placement's corners; always true (failures are swallowed).
    bool DrawTexturedQuad(IDevice* device, Texture& texture, ObjPlacement placement);

    Texture& GetTileTexture() { return m_texture; }

protected:
    ~CImpl3DFlatPhoneObjectBase() override = default;

private:
    Texture m_texture;
};

// The phone tile of the 2D engines: the tile image and the self video composed on one surface of
// the 2D device, drawn into the placement.
class CImplFlatDDPhoneObjectBase : public CImplPhoneObjectBase {
public:
    // `background` is the engine's background colour, used as an ARGB value as it stands.
    CImplFlatDDPhoneObjectBase(const std::u16string& name, CVCUser* user, DWORD background);

    RECT GetVideoRect() override { return RECT{6, 16, 61, 62}; }

    bool PresentTile(IDevice* device, ObjPlacement placement) override;
    void UpdateTileImage(IDevice* device) override;
    void UpdateVideo(IDevice* device) override;
    void ComposeTile(IDevice* device) override;

    // IRenderObj
    void PreRender(IDevice*) override {}
    bool Render(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;

    const std::shared_ptr<IDDevice::Surface>& GetComposedSurface() const { return m_composed; }
    const std::shared_ptr<IDDevice::Surface>& GetVideoSurface() const { return m_video; }

protected:
    ~CImplFlatDDPhoneObjectBase() override;

private:
    std::shared_ptr<IDDevice::Surface> m_composed;
    std::shared_ptr<IDDevice::Surface> m_video;
    DWORD m_background;
};

// The phone tile of the flat (2D) engines.
class CImplFlatPhoneObject final : public CImplFlatDDPhoneObjectBase {
public:
    CImplFlatPhoneObject(const std::u16string& name, CVCUser* user, DWORD background)
        : CImplFlatDDPhoneObjectBase(name, user, background)
    {
    }

private:
    ~CImplFlatPhoneObject() override = default;
};

} // namespace RenderEngine
