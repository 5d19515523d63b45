// The participant tile base: every tile an engine shows for a call participant derives from it. It
// holds the participant, a back buffer of the tile size, the video flag and the hot rectangle; knows
// where the video lies in the tile, places the tile's "menu" and "minimize" buttons, paints the
// silver frame and the participant's status overlay (GDI+ and GDI), converts the participant's
// frames to 24-bit RGB for the 2D tiles, and turns double and right clicks into call requests.
#pragma once

#include "recording/stream/ShRsrcImage.h"
#include "render/DDevice.h"
#include "render/RenderButtons.h"
#include "render/VCRenderIfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVideoFrame;

namespace RenderEngine {

// The tile size every engine lays its tiles out by.
inline constexpr LONG kTileWidth = 356;
inline constexpr LONG kTileHeight = 292;
// The origins of the normal and the large video rectangle inside a tile.
inline constexpr POINT kVideoOrigin{2, 2};
inline constexpr POINT kLargeVideoOrigin{2, 2};

class CImplVideoObjBase : public CImplRenderObjBase, public virtual IVCRenderObj {
public:
    // The 3D tiles: no participant, no name.
    CImplVideoObjBase();
    CImplVideoObjBase(const std::u16string& name, CVCUser* user);

    void* FindInterface(REFIID iid) override;

    // IVCRenderObj
    void SetUser(CVCUser* user) override;
    CObjPtr<CVCUser> GetUser() override { return m_user; }
    void SetVideoFlag(bool flag) override { m_videoFlag = flag; }
    bool GetVideoFlag() override { return m_videoFlag; }
    SIZE GetSize() override { return SIZE{kTileWidth, kTileHeight}; }
    RECT GetVideoRect() override;
    ComPtr<IRenderObj> CreateButton(const std::u16string& name, CSystemButton* image) override;
    void LayoutButtons() override;

    // The tile's own operations.
    virtual void LoadSkin();
    // The frame picture of the tile (the shared silver frame).
    virtual ShRsrcImage* GetFrameImage();
    virtual void EmptyHook() {}
    virtual bool DrawFrame(Gdiplus::Graphics& graphics);
    // The status overlay over the video; false without a participant.
    virtual bool DrawStatusGdi(HDC dc);
    virtual bool DrawStatus(Gdiplus::Graphics& graphics);

    // The participant's own picture, else the shared default one (none when neither loads). The
    // caller holds the participant's state lock.
    static QImage ParticipantPicture(CVCUser& user);
    // The participant's own picture only (none when it has none). Under its state lock.
    static QImage OwnPicture(CVCUser& user);
    // Draws a shared skin picture stretched over a rectangle; nothing for an empty one.
    static void DrawSkinPicture(Gdiplus::Graphics& graphics, const ShRsrcImage* image, int x, int y, int w, int h);

    // IRenderObj
    void UpdateLayout() override;
    bool OnLButtonUp(UINT flags, int x, int y) override;
    bool OnLButtonDblClk(UINT flags, int x, int y) override;
    bool OnRButtonUp(UINT flags, int x, int y) override;

    // Draws a picture of the frame's size over the whole W x H area of `graphics` as the 2D tiles
    // show video: turned by the frame's rotation, mirrored by its flag bit 0x08 and scaled up along one
    // axis to cover the area, the excess cut off equally on both sides.
    static void DrawCovering(Gdiplus::Graphics& graphics, Gdiplus::Image* picture, const CVideoFrame& frame, int W,
                             int H);

    // Copies the participant's current frame into a 2D device's video surface (made when it is
    // empty), converted to RGB first when it is in another pixel type. Nothing without a participant or
    // a 2D device; device errors are thrown to the caller.
    void UpdateVideoSurface(IDevice* device, std::shared_ptr<IDDevice::Surface>& surface);
    // The participant's current frame in an RGB type (8 or 9): the frame itself, or a converted copy
    // of one in another type (the participant's frame is shared with the other engines and the
    // recorder). None without a participant or a frame.
    CObjPtr<CVideoFrame> RgbVideoFrame();

    // Whether a frame's bytes are exactly those of its size and pixel type (24-bit RGB rows tightly
    // packed or padded to four bytes).
    static bool FrameBytesFit(const CVideoFrame& frame);

    // Converts a participant frame in place into 24-bit RGB rows bottom-up (type 8), keeping its flag
    // bits. A frame whose size or length does not fit its type stays as it is.
    void ConvertFrameToRgb24(CVideoFrame* frame);

    RECT GetHotRect() const { return m_hot; }
    void SetHotRect(const RECT& rect) { m_hot = rect; }
    ShRsrcImage& GetBackBuffer() { return m_backBuffer; }
    // How often the conversion target was made for a new frame size.
    int GetConversionTargetInits() const { return m_targetInits; }

protected:
    ~CImplVideoObjBase() override;

    bool InHotRect(int x, int y) const;
    // The display name in bold white with a dark outline, centred in (45, 4, 274, 25).
    void DrawName(Gdiplus::Graphics& graphics, const std::u16string& name);

private:
    ShRsrcImage m_backBuffer;
    CObjPtr<CVCUser> m_user;
    bool m_videoFlag = false;
    RECT m_hot{-1, -1, -1, -1};
    // The converted picture, kept for frames of the same size.
    std::vector<BYTE> m_target;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    int m_targetInits = 0;
    // The outlined name as last drawn, where it goes, and for which text and pixel offset.
    std::unique_ptr<Gdiplus::Bitmap> m_nameLayer; // none for a name without outlines
    bool m_nameLayerMade = false;
    POINT m_nameLayerAt{};
    std::u16string m_nameLayerText;
    Gdiplus::PixelOffsetMode m_nameLayerOffset{};
};

} // namespace RenderEngine
