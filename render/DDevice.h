// The 2D drawing device: the flat engines draw each frame into a 32-bit premultiplied back buffer
// through the GDI+ layer and present it, pixel for pixel, as their window's last frame. Surfaces are
// the pictures tiles and messages compose and hand to the device. Render manager's thread only.
#pragma once

#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/RenderEngine.h"
#include "runtime/ObjBase.h"
#include "runtime/ObjPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVCUser;
class CVideoFrame;

namespace RenderEngine {

// The covering of the 2D tiles on 32-bit pixels, for a turn of 0, 90, 180 or 270 degrees: the frame
// scaled up along one axis to cover a W x H area once turned, the excess cut off equally on both sides.
// The middle part of a pw x ph picture that covers the area, as (left, top, right, bottom) in picture
// rows from the top.
RECT CoverCrop(int pw, int ph, int rotation, int W, int H);
// Scales the crop (`top` its top row, rows `stride` bytes apart, negative for a bottom-up picture;
// cw x ch pixels) bilinearly to the area as it is before the turn (H x W when sideways, else W x H)
// into `scaled`, opaque (the fourth byte of a video pixel is not transparency), with the mirror folded
// in where the turn then needs it.
bool ScaleCover(const uint8_t* top, int stride, int cw, int ch, int rotation, bool mirrored, int W, int H,
                uint8_t* scaled, int scaledStride);
// Turns (and mirrors) what ScaleCover made into the W x H area `out`.
bool TurnCover(const uint8_t* scaled, int scaledStride, int rotation, bool mirrored, int W, int H, uint8_t* out,
               int outStride);

struct IDDevice : IDevice {
    static constexpr IID kIID = MakeGuid("3EDEA0D8-C7E4-4F14-A5EE-1C927B54E166");

    // A picture shared by reference: copying a surface shares its bitmap.
    struct Surface {
        Surface() = default;
        // A new 32-bit premultiplied bitmap of that size (empty when it cannot be made).
        Surface(int32_t width, int32_t height);

        // Copies the source's pixels converted to the surface's format; only the rows and bytes that
        // fit the surface are written.
        void CopyFrom(Gdiplus::Bitmap* source);
        // Copies a bottom-up video frame of type 8 (RGB 24 bits in rows padded to four bytes, alpha
        // made 255) or 9 (RGB 32 bits, byte for byte). Nothing unless `size` covers the rows of
        // width × height pixels of the type; only the rows and bytes that fit the surface are written.
        void CopyFrame(int32_t type, int32_t width, int32_t height, const uint8_t* data, size_t size);
        // Draws the image at (0, 0) at its own size, blended over the surface.
        void DrawFrom(Gdiplus::Image* image);
        // Draws the image scaled into the rectangle, blended over the surface.
        void DrawImageRect(const RECT& destination, Gdiplus::Image* image);
        // (0, 0) for an empty surface.
        SIZE GetSize() const;

        std::shared_ptr<Gdiplus::Bitmap> m_bitmap;
    };

    virtual void Clear(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void Present(RECT windowRect) = 0;
    virtual void DrawSurface(const Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void DrawImage(Gdiplus::Image* image, int32_t x, int32_t y) = 0;
    virtual bool IsEmpty() = 0;
    virtual void CreateSurface(int32_t width, int32_t height, Surface& surface) = 0;
    // Only the RGB frame types 8 and 9 get a bitmap; the surface stays empty for any other.
    virtual void CreateVideoSurface(int32_t type, int32_t width, int32_t height, Surface& surface) = 0;
    virtual void UpdateVideoSurface(CVCUser* user, CObjPtr<CVideoFrame> frame, Surface& surface) = 0;
    // The covering picture of a W x H tile (ScaleCover) from a bottom-up frame of type 8 or 9 into
    // `surface`, made again when its size differs: only the part of the frame that covers the tile is
    // read (and, for 24 bits, converted). False, with nothing drawn, unless the participant's video is
    // active and the frame holds the rows its size promises.
    virtual bool UpdateCoverSurface(CVCUser* user, const CVideoFrame& frame, int32_t width, int32_t height,
                                    Surface& surface) = 0;
    virtual void DrawSurfaceRect(const RECT& destination, const RECT& source, const Surface& surface) = 0;
    virtual void DrawSurfaceTo(const RECT& destination, const Surface& surface) = 0;
    // The device keeps it; none while the device is empty.
    virtual Surface* GetBackBuffer() = 0;

protected:
    ~IDDevice() = default;
};

class CImplDDevice final : public SYSUtils::CImplObj<IDDevice> {
public:
    CImplDDevice() = default;

    void* FindInterface(REFIID iid) override;

    // IDevice
    bool Create(HWND window, int32_t width, int32_t height) override;
    void SetWindow(HWND window) override { m_window = window; }
    HWND GetWindow() override { return m_window; }
    HRESULT GetLastResult() override { return S_OK; }

    // IDDevice
    void Clear(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) override;
    void Present(RECT windowRect) override;
    void DrawSurface(const Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void DrawImage(Gdiplus::Image* image, int32_t x, int32_t y) override;
    bool IsEmpty() override { return !m_backBuffer; }
    void CreateSurface(int32_t width, int32_t height, Surface& surface) override;
    void CreateVideoSurface(int32_t type, int32_t width, int32_t height, Surface& surface) override;
    void UpdateVideoSurface(CVCUser* user, CObjPtr<CVideoFrame> frame, Surface& surface) override;
    bool UpdateCoverSurface(CVCUser* user, const CVideoFrame& frame, int32_t width, int32_t height,
                            Surface& surface) override;
    void DrawSurfaceRect(const RECT& destination, const RECT& source, const Surface& surface) override;
    void DrawSurfaceTo(const RECT& destination, const Surface& surface) override;
    Surface* GetBackBuffer() override { return m_backBuffer.get(); }

private:
    ~CImplDDevice() override;
    void Drop();
    void SetDrawingContextForSurfaces();

    HWND m_window = nullptr;
    // The covering part of a 24-bit frame as 32-bit pixels, kept for the next frames.
    std::vector<uint8_t> m_crop;
    std::shared_ptr<Surface> m_backBuffer;
    std::shared_ptr<Gdiplus::Graphics> m_graphics;
};

// A new 2D device without window or back buffer.
ComPtr<IUnknown> Create2DDevice();

} // namespace RenderEngine
