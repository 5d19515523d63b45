#include "render/DVRenderEngines.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/Messages.h"
#include "render/C3DObjs.h"
#include "render/C3DVideoObject.h"
#include "render/UIObjs.h"
#include "render/UsersGroup.h"
#include "render/VideoObjBase.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#include <algorithm>

namespace RenderEngine {

namespace {

const LogSite kFrameSite{LogTag("vren"), u"DesktopView", 1, LOG_INFO};
const LogSite kNotifySite{LogTag("vren"), u"CImplFlatDVRenderEngine", 1, LOG_INFO};

constexpr HRESULT kDeviceLost = static_cast<HRESULT>(0x88760868);
constexpr HRESULT kDeviceNotReset = static_cast<HRESULT>(0x88760869);
constexpr UINT kVertexStride = 44;
constexpr DWORD kVertexFvf = 0x252;

// The parent of an engine's render window when it is a window, else none.
HWND ParentWindow(HWND window)
{
    const HWND parent = window ? win::ui::GetRenderParent(window) : nullptr;
    return parent && IsWindow(parent) ? parent : nullptr;
}

} // namespace

// ---- shared state -------------------------------------------------------------------------------

CDesktopViewState::CDesktopViewState() : m_user(new CVCUser(u"")) {}

bool CDesktopViewState::Take(CAObject* object, bool& resized)
{
    resized = false;
    auto* frame = dynamic_cast<CVideoFrame*>(object);
    if (!frame || !CImplVideoObjBase::FrameBytesFit(*frame))
        return false;
    m_user->SetFrame(frame);
    if (frame->m_nWidth != m_lastWidth || frame->m_nHeight != m_lastHeight) {
        m_lastWidth = frame->m_nWidth;
        m_lastHeight = frame->m_nHeight;
        resized = true;
    }
    return true;
}

RECT CDesktopViewState::ComputeFrameRect(int32_t W, int32_t H, int32_t Fw, int32_t Fh)
{
    RECT r{0, 0, W, H};
    if (Fw <= 0 || Fh <= 0 || W <= 0 || H <= 0) {
        m_frameRect = r;
        return r;
    }
    if (m_fit) {
        const float a = float(Fw) / float(Fh), b = float(W) / float(H);
        if (a > b) {
            const int32_t h = static_cast<int32_t>(float(W) / a);
            r.left = 0;
            r.right = W - 1;
            r.top = (H - h) / 2;
            r.bottom = r.top + h - 1;
        } else {
            const int32_t w = static_cast<int32_t>(float(H) * a);
            r.top = 0;
            r.bottom = H - 1;
            r.left = (W - w) / 2;
            r.right = W - r.left;
        }
    } else {
        if (Fw <= W) {
            r.left = (W - Fw) / 2;
            r.right = r.left + Fw;
        }
        if (Fh <= H) {
            r.top = (H - Fh) / 2;
            r.bottom = r.top + Fh;
        }
    }
    m_frameRect = r;
    return r;
}

LPARAM CDesktopViewState::ViewModeLParam() const
{
    // The positions are never negative and at most a frame's 16-bit size.
    const auto x = static_cast<uint32_t>(std::clamp(m_scrollX, 0, 0xFFFF));
    const auto y = static_cast<uint32_t>(std::clamp(m_scrollY, 0, 0xFFFF));
    return static_cast<LPARAM>((y << 16) | x);
}

void CDesktopViewState::Toggle()
{
    m_fit = !m_fit;
    if (!m_fit)
        m_scrollX = m_scrollY = 0;
}

CObjPtr<CVideoFrame> CDesktopViewState::Frame() const
{
    return m_lastWidth > 0 ? m_user->GetVideoFrame() : CObjPtr<CVideoFrame>();
}

bool IsSharingMessage(int type) { return type >= IUIObj::uiStartingSharing && type <= IUIObj::uiJoingSharing; }

void StackSharingMessages(IRenderObj* uiLayer, int32_t W, int32_t H)
{
    if (!uiLayer || W < 500 || H < 80)
        return;
    int32_t y = H / 3;
    const int count = uiLayer->GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IUIObj> ui = QueryRenderInterface<IUIObj>(uiLayer->GetChild(i).Get());
        if (!ui)
            continue;
        const SIZE s = ui->GetObjectSize();
        const int32_t left = (W - s.cx) / 2, top = y - s.cy / 2;
        ui->Place(ObjPlacement::FromRect(left, top, s.cx, s.cy));
        y = y + s.cy + 5;
    }
}

// ---- shared engine part -------------------------------------------------------------------------

template <class Base, bool kDirect3D>
bool CImplDesktopViewBase<Base, kDirect3D>::CreateLayers()
{
    this->RemoveAllChildren();
    if constexpr (kDirect3D)
        this->m_videoGroup = new CImpl3DVideoGroup;
    else
        this->m_videoGroup = new CImplGeneralVideoGroup;
    this->AddChild(this->m_videoGroup.Get());
    this->m_phoneGroup = new CImplGeneralPhoneGroup;
    this->AddChild(this->m_phoneGroup.Get());
    return CImplVCRenEngBase::CreateLayers();
}

template <class Base, bool kDirect3D>
ComPtr<IUIObj> CImplDesktopViewBase<Base, kDirect3D>::CreateUIObj(const UIRecord& record)
{
    if (!IsSharingMessage(record.type))
        return {};
    if constexpr (kDirect3D)
        return ComPtr<IUIObj>(new CImpl3DUIObj(record));
    else
        return ComPtr<IUIObj>(new CImplFlatUIObj(record));
}

template <class Base, bool kDirect3D>
void CImplDesktopViewBase<Base, kDirect3D>::ArrangeUIObjects(bool)
{
    const SIZE size = this->GetSize();
    StackSharingMessages(this->m_uiLayer.Get(), size.cx, size.cy);
}

template class CImplDesktopViewBase<CImplC3DRenderEngBase, true>;
template class CImplDesktopViewBase<CImplFlatDDRenderEngBase, false>;

// ---- Direct3D desktop view ----------------------------------------------------------------------

void CImplC3DDVRenderEngine::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const HWND parent = ParentWindow(GetWindow()))
        PostMessageW(parent, message, wParam, lParam);
}

void CImplC3DDVRenderEngine::DskViewFrame(CAObject* object)
{
    auto* frame = dynamic_cast<CVideoFrame*>(object);
    if (!frame)
        return;
    LogWrite(&kFrameSite, u"DV: New frame %dx%d", frame->m_nWidth, frame->m_nHeight);
    bool resized = false;
    if (!m_view.Take(frame, resized))
        return;
    if (resized)
        Post(WM_RENDER_DV_FRAME_SIZE, static_cast<WPARAM>(m_view.m_lastWidth), static_cast<LPARAM>(m_view.m_lastHeight));
    SetDirty(true);
}

void CImplC3DDVRenderEngine::DskViewModeChange(bool fit, int32_t scrollX, int32_t scrollY)
{
    m_view.m_fit = fit;
    m_view.m_scrollX = scrollX;
    m_view.m_scrollY = scrollY;
    if (ComPtr<I3DVideoRender> render = QueryRenderInterface<I3DVideoRender>(FindChild(u"frame_render").Get()))
        render->SetViewMode(fit, scrollX, scrollY);
    SetDirty(true);
}

bool CImplC3DDVRenderEngine::OnLButtonDblClk(UINT flags, int x, int y)
{
    CImplRenderObjBase::OnLButtonDblClk(flags, x, y);
    m_view.Toggle();
    if (ComPtr<I3DVideoRender> render = QueryRenderInterface<I3DVideoRender>(FindChild(u"frame_render").Get()))
        render->SetViewMode(m_view.m_fit, m_view.m_scrollX, m_view.m_scrollY);
    Post(WM_RENDER_DV_VIEW_MODE, m_view.m_fit ? 1 : 0, m_view.ViewModeLParam());
    SetDirty(true);
    return true;
}

bool CImplC3DDVRenderEngine::Render(IDevice* device)
{
    if (!device)
        return false;
    if (!IsDirty())
        return true;
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return false;
    const HRESULT level = dev->TestCooperativeLevel();
    if (level == kDeviceLost || level == kDeviceNotReset) {
        SetDeviceLost(true);
        return false;
    }
    SYSUtils::ThrowIfFailed(level);
    SYSUtils::ThrowIfFailed(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0));
    SetDirtyEx(false, false);
    // The frame render binds its own quad; the scene's buffer is bound as the engines bind it.
    if (m_vertexBuffer) {
        SYSUtils::ThrowIfFailed(dev->SetStreamSource(0, m_vertexBuffer.Get(), 0, kVertexStride));
        SYSUtils::ThrowIfFailed(dev->SetFVF(kVertexFvf));
    }
    SYSUtils::ThrowIfFailed(dev->BeginScene());
    CVCUser* user = m_view.m_user.Get();
    ComPtr<I3DVideoRender> render = QueryRenderInterface<I3DVideoRender>(FindChild(u"frame_render").Get());
    if (!render || !render->CanRender(user)) {
        RemoveChild(u"frame_render");
        render = nullptr;
        if (ComPtr<I3DVideoObject> made = CreateVideoRender(u"frame_render", user, 0)) {
            render = QueryRenderInterface<I3DVideoRender>(made.Get());
            if (render)
                render->SetViewMode(m_view.m_fit, m_view.m_scrollX, m_view.m_scrollY);
            made->SetVisible(true);
            AddChild(made.Get());
        }
    }
    const SIZE size = GetSize();
    CObjPtr<CVideoFrame> frame = m_view.Frame();
    if (!frame) {
        SYSUtils::ThrowIfFailed(dev->EndScene());
        return true;
    }
    const RECT r = m_view.ComputeFrameRect(size.cx, size.cy, frame->m_nWidth, frame->m_nHeight);
    if (ComPtr<I3DVideoObject> object = QueryRenderInterface<I3DVideoObject>(render.Get()))
        object->RenderFlat(device, ObjPlacement::FromRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    LogWrite(&kFrameSite, u"DV: Render frame %dx%d->(%d,%d)-(%dx%d)", frame->m_nWidth, frame->m_nHeight,
             static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
             static_cast<int>(r.bottom - r.top));
    if (m_uiLayer)
        m_uiLayer->RenderObj(device);
    SYSUtils::ThrowIfFailed(dev->EndScene());
    SetDirtyEx(false, true);
    return true;
}

// ---- 2D desktop view ----------------------------------------------------------------------------

void CImplFlatDVRenderEngine::NotifyParentWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND parent = ParentWindow(GetWindow());
    const BOOL ok = parent ? PostMessageW(parent, message, wParam, lParam) : FALSE;
    LogWrite(&kNotifySite,
             u"CImplFlatDVRenderEngine::NotifyParentWindow bOk : %d, hDlg : %I32u, msg : %I32u, wParam : %I32u, "
             u"lParam : %I32u",
             static_cast<int>(ok), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent)),
             static_cast<uint32_t>(message), static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
}

void CImplFlatDVRenderEngine::DskViewFrame(CAObject* frame)
{
    bool resized = false;
    if (!m_view.Take(frame, resized))
        return;
    if (resized)
        NotifyParentWindow(WM_RENDER_DV_FRAME_SIZE, static_cast<WPARAM>(m_view.m_lastWidth),
                           static_cast<LPARAM>(m_view.m_lastHeight));
    SetDirty(true);
}

void CImplFlatDVRenderEngine::DskViewModeChange(bool fit, int32_t scrollX, int32_t scrollY)
{
    m_view.m_fit = fit;
    m_view.m_scrollX = std::max(scrollX, 0);
    m_view.m_scrollY = std::max(scrollY, 0);
    m_dragging = false;
    SetDirty(true);
}

bool CImplFlatDVRenderEngine::Render(IDevice*)
{
    if (!IsDirty())
        return true;
    try {
        ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(GetDevice());
        if (!dd)
            return true;
        if (dd->IsEmpty()) {
            SetDeviceLost(true);
            return true;
        }
        BeginFrame();
        const SIZE size = GetSize();
        CVCUser* user = m_view.m_user.Get();
        if (CObjPtr<CVideoFrame> frame = m_view.Frame()) {
            const int32_t Fw = frame->m_nWidth, Fh = frame->m_nHeight;
            const RECT dest = m_view.ComputeFrameRect(size.cx, size.cy, Fw, Fh);
            if (!m_view.m_fit) {
                const int32_t sx = m_view.m_scrollX, sy = m_view.m_scrollY;
                m_source = RECT{sx, sy, sx + std::min<int32_t>(Fw - sx, dest.right - dest.left),
                                sy + std::min<int32_t>(Fh - sy, dest.bottom - dest.top)};
            }
            if (!m_surface)
                m_surface = std::make_shared<IDDevice::Surface>();
            dd->UpdateVideoSurface(user, frame, *m_surface);
            if (m_surface->m_bitmap) {
                if (m_view.m_fit)
                    dd->DrawSurfaceTo(dest, *m_surface);
                else
                    dd->DrawSurfaceRect(dest, m_source, *m_surface);
            }
        }
        if (m_uiLayer)
            m_uiLayer->RenderObj(GetDevice());
        SetDirtyEx(false, true);
        return true;
    } catch (...) {
        return false;
    }
}

bool CImplFlatDVRenderEngine::DeleteDeviceObjects(IDevice* device)
{
    m_surface.reset();
    CImplFlatDDRenderEngBase::DeleteDeviceObjects(device);
    return true;
}

bool CImplFlatDVRenderEngine::OnLButtonDown(UINT flags, int x, int y)
{
    if (!m_view.m_fit) {
        m_dragging = true;
        m_lastX = x;
        m_lastY = y;
    }
    return CImplRenderObjBase::OnLButtonDown(flags, x, y);
}

bool CImplFlatDVRenderEngine::OnMouseMove(UINT flags, int x, int y)
{
    const bool dragging = m_dragging && !m_view.m_fit;
    if (dragging) {
        const RECT& r = m_view.m_frameRect;
        // The limits are never negative, so a frame smaller than the window does not move.
        const int32_t maxX = std::max<int32_t>(0, m_view.m_lastWidth - (r.right - r.left));
        const int32_t maxY = std::max<int32_t>(0, m_view.m_lastHeight - (r.bottom - r.top));
        const int32_t nx = std::min(std::max(m_view.m_scrollX + m_lastX - x, 0), maxX);
        const int32_t ny = std::min(std::max(m_view.m_scrollY + m_lastY - y, 0), maxY);
        if (nx != m_view.m_scrollX || ny != m_view.m_scrollY) {
            m_view.m_scrollX = nx;
            m_view.m_scrollY = ny;
            NotifyParentWindow(WM_RENDER_DV_VIEW_MODE, 0, m_view.ViewModeLParam());
            SetDirty(true);
        }
        m_lastX = x;
        m_lastY = y;
    }
    const bool result = CImplFlatDDRenderEngBase::OnMouseMove(flags, x, y);
    // The move handling starts every move without a cursor, so the drag asks for its own after it.
    if (dragging) {
        const HCURSOR move = win::ui::LoadSystemCursor(IDC_SIZEALL_ID);
        if (GetCursor() != move) {
            SetCursor(move);
            if (IsWindow(GetWindow()))
                PostMessageW(GetWindow(), WM_RENDER_CURSOR, reinterpret_cast<WPARAM>(move), 0);
        }
    }
    return result;
}

bool CImplFlatDVRenderEngine::OnLButtonUp(UINT flags, int x, int y)
{
    m_dragging = false;
    return CImplVCRenEngBase::OnLButtonUp(flags, x, y);
}

bool CImplFlatDVRenderEngine::OnLButtonDblClk(UINT flags, int x, int y)
{
    CImplRenderObjBase::OnLButtonDblClk(flags, x, y);
    m_view.Toggle();
    m_dragging = false;
    NotifyParentWindow(WM_RENDER_DV_VIEW_MODE, m_view.m_fit ? 1 : 0, m_view.ViewModeLParam());
    SetDirty(true);
    return false;
}

} // namespace RenderEngine
