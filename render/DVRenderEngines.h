// The desktop views: the engines of the window that shows a desktop a call partner shares, on
// Direct3D (tried first) and on the 2D device (its fallback). Both keep the latest desktop frame in a
// participant of their own, draw it on a tick in which something changed, fitted into the window with
// its aspect kept or at its actual size from a scroll position, show the sharing messages stacked over
// it, and post the frame size and view mode to the render window's parent, so that its scroll bars keep
// in step. Render manager's thread only.
#pragma once

#include "render/C3DRenderEngBase.h"
#include "render/DDevice.h"
#include "render/FlatRenderEngBase.h"

#include <memory>

class CVCUser;
class CVideoFrame;

namespace RenderEngine {

// What both desktop views keep of the shared desktop.
class CDesktopViewState {
public:
    CDesktopViewState();

    // Takes a desktop frame into the participant; false for a frame that is none or whose bytes do
    // not match its size and pixel type (it is dropped). `resized` tells of a size other than the
    // last one, which is then kept.
    bool Take(CAObject* frame, bool& resized);
    // Where a frame of Fw x Fh is drawn in a W x H window in the current view; kept as the frame
    // rectangle.
    RECT ComputeFrameRect(int32_t W, int32_t H, int32_t Fw, int32_t Fh);
    // The view message's lParam: scroll y in the high 16 bits, scroll x in the low 16 bits.
    LPARAM ViewModeLParam() const;
    // Switches between fit and actual size; actual size starts at scroll (0, 0).
    void Toggle();
    // The desktop frame taken last; none before the first (the participant's own stand-in picture
    // is not the desktop).
    CObjPtr<CVideoFrame> Frame() const;

    CObjPtr<CVCUser> m_user;
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    bool m_fit = true;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
    RECT m_frameRect{};
};

// The sharing messages (types 20 to 24) are the only UI of the desktop views.
bool IsSharingMessage(int type);
// Stacks the UI layer's messages in the middle of a W x H window, the first centred at H / 3, each
// next one 5 pixels below; nothing in a window below 500 x 80.
void StackSharingMessages(IRenderObj* uiLayer, int32_t W, int32_t H);

// What both desktop views share: their kind, the groups (never drawn), the sharing messages as their
// only UI, stacked in the middle, no call-participant frames and no menu.
template <class Base, bool kDirect3D>
class CImplDesktopViewBase : public Base {
public:
    int32_t GetEngineType() override { return kDirect3D ? kEngine3DDesktopView : kEngine2DDesktopView; }

    bool OnRButtonUp(UINT, int, int) override { return false; }

    // IVCRenEng
    bool CreateLayers() override;
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override;
    void ArrangeUIObjects(bool instant) override;
    void ClientFrame(CVCUser*) override {}

    const CDesktopViewState& View() const { return m_view; }

protected:
    ~CImplDesktopViewBase() override = default;

    CDesktopViewState m_view;
};

// The Direct3D desktop view (kind 6).
class CImplC3DDVRenderEngine final : public CImplDesktopViewBase<CImplC3DRenderEngBase, true> {
public:
    CImplC3DDVRenderEngine() = default;

    // IRenderObj
    // Clears to black and draws the frame through its frame render, then the UI layer; nothing while
    // unchanged. A lost device sets the device-lost flag and answers false.
    bool Render(IDevice* device) override;
    // Switches the view and tells the parent.
    bool OnLButtonDblClk(UINT flags, int x, int y) override;

    // IVCRenEng
    void DskViewFrame(CAObject* frame) override;
    void DskViewModeChange(bool fit, int32_t scrollX, int32_t scrollY) override;

    // I3DRenderEngine: no status renders in the desktop view.
    ComPtr<I3DVideoObject> CreateStatusRender(const std::u16string&, CVCUser*, int32_t, int32_t) override
    {
        return {};
    }

private:
    ~CImplC3DDVRenderEngine() override = default;
    void Post(UINT message, WPARAM wParam, LPARAM lParam);
};

// The 2D desktop view (kind 7); it scrolls the picture itself while the user drags it.
class CImplFlatDVRenderEngine final : public CImplDesktopViewBase<CImplFlatDDRenderEngBase, false> {
public:
    CImplFlatDVRenderEngine() = default;

    // IRenderObj
    // Clears with the background colour and draws the frame and the UI layer; nothing while
    // unchanged; a device without back buffer sets the device-lost flag.
    bool Render(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonDown(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;
    bool OnLButtonDblClk(UINT flags, int x, int y) override;

    // IVCRenEng
    void DskViewFrame(CAObject* frame) override;
    void DskViewModeChange(bool fit, int32_t scrollX, int32_t scrollY) override;

    // Posts a message to the render window's parent when that is a window, and logs it.
    void NotifyParentWindow(UINT message, WPARAM wParam, LPARAM lParam);

    bool IsDragging() const { return m_dragging; }
    // The part of the frame last drawn in actual size.
    const RECT& GetSourceRect() const { return m_source; }

private:
    ~CImplFlatDVRenderEngine() override = default;

    std::shared_ptr<IDDevice::Surface> m_surface;
    RECT m_source{};
    bool m_dragging = false;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
};

} // namespace RenderEngine
