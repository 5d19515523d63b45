#include "render/FlatRenderEngBase.h"

#include "model/BitmapCore.h"
#include "platform/ui/FrameSlot.h"
#include "render/DDevice.h"
#include "render/FlatVideoObject.h"
#include "render/PhoneObjectBase.h"
#include "render/UIObjs.h"

#include <mutex>

namespace RenderEngine {

namespace {

std::mutex g_makerLock;
ComPtr<IVCRenderObj> MakeFlatTile(const std::u16string& name, CVCUser* user, COLORREF background)
{
    return ComPtr<IVCRenderObj>(new CImplFlatVideoObject(name, user, background));
}

FlatVideoObjectMaker& VideoObjectMaker()
{
    static FlatVideoObjectMaker maker = MakeFlatTile;
    return maker;
}

ComPtr<IDDevice> AsDDevice(IDevice* device) { return QueryRenderInterface<IDDevice>(device); }

// The render window's outer rectangle as the render thread knows it: a render window is a child
// without frame, so its outer size is the client size it last reported. A window that never
// reported a size has none to differ from the engine's and is answered at the engine's size.
RECT WindowRect(HWND window, SIZE engineSize)
{
    SIZE size = engineSize;
    win::ui::GetRenderClientSize(window, size);
    return RECT{0, 0, size.cx, size.cy};
}

} // namespace

void SetFlatVideoObjectMaker(FlatVideoObjectMaker maker)
{
    std::lock_guard g(g_makerLock);
    VideoObjectMaker() = maker ? std::move(maker) : FlatVideoObjectMaker(MakeFlatTile);
}

// ---- flat base ----------------------------------------------------------------------------------

bool CImplFlatRenderEngBase::Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag)
{
    if (!CreateLayers())
        return false;
    return CImplVCRenEngBase::Init(window, std::move(state), windowFlag);
}

void CImplFlatRenderEngBase::Shutdown()
{
    CImplVCRenEngBase::Shutdown();
    DeleteDeviceObjects(GetDevice());
    m_phoneGroup = nullptr;
    m_videoGroup = nullptr;
    m_uiLayer = nullptr;
    RemoveAllChildren();
}

bool CImplFlatRenderEngBase::Render(IDevice* device)
{
    if (!GetDevice())
        return false;
    if (ComPtr<IDDevice> dd = AsDDevice(GetDevice()); dd && dd->IsEmpty()) {
        SetDeviceLost(true);
        return true;
    }
    if (IsDirty())
        BeginFrame();
    return CImplVCRenEngBase::Render(device);
}

bool CImplFlatRenderEngBase::OnDeviceLost()
{
    if (!GetDevice() || !IsDeviceLost()) {
        SetDeviceLost(false);
        return true;
    }
    try {
        ReleaseEnvironment();
        if (!InitEnvironment())
            return false;
    } catch (...) {
        LogFailure(u"OnDeviceLost");
        return true;
    }
    SetDeviceLost(false);
    // The new back buffer holds nothing of the picture: the next frame draws the whole tree.
    SetDirty(true);
    return true;
}

// ---- 2D device base -----------------------------------------------------------------------------

void* CImplFlatDDRenderEngBase::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IRenderObj::kIID)
        return static_cast<IRenderObj*>(this);
    if (iid == IVCRenEng::kIID)
        return static_cast<IVCRenEng*>(this);
    if (iid == IRenderEngine::kIID)
        return static_cast<IRenderEngine*>(this);
    return nullptr;
}

void CImplFlatDDRenderEngBase::Shutdown()
{
    CImplFlatRenderEngBase::Shutdown();
    ReleaseEnvironment();
}

bool CImplFlatDDRenderEngBase::InitEnvironment()
{
    if (!GetDevice()) {
        ComPtr<IUnknown> made = Create2DDevice();
        SetDevice(QueryRenderInterface<IDevice>(made.Get()).Get());
    }
    if (!GetDevice() || !GetDevice()->Create(GetWindow(), m_width, m_height))
        return false;
    return CImplFlatRenderEngBase::InitEnvironment();
}

void CImplFlatDDRenderEngBase::ReleaseEnvironment()
{
    CImplFlatRenderEngBase::ReleaseEnvironment();
    SetDevice(nullptr);
}

void CImplFlatDDRenderEngBase::BeginFrame()
{
    const COLORREF color = GetBackgroundColor();
    if (ComPtr<IDDevice> dd = AsDDevice(GetDevice()))
        dd->Clear(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

void CImplFlatDDRenderEngBase::Present()
{
    ComPtr<IDDevice> dd = AsDDevice(GetDevice());
    if (!IsWindow(GetWindow()) || !dd || dd->IsEmpty())
        return;
    try {
        const RECT rect = WindowRect(GetWindow(), GetSize());
        if (rect.right - rect.left == m_width && rect.bottom - rect.top == m_height) {
            dd->Present(rect);
        } else {
            // The window was resized and the engine has not got its new size yet: the frame is
            // drawn again once it has.
            SetDirty(true);
        }
    } catch (...) {
        LogFailure(u"Present");
    }
}

void CImplFlatDDRenderEngBase::GetSnapShot(BitmapCore& out)
{
    ComPtr<IDDevice> dd = AsDDevice(GetDevice());
    if (!dd)
        return;
    SetDirty(true);
    if (!Render(GetDevice()))
        return;
    // A device without back buffer drew nothing (it is only marked lost): the holder keeps its picture.
    IDDevice::Surface* back = dd->GetBackBuffer();
    if (!back || !back->m_bitmap)
        return;
    out = BitmapCore();
    out.CreateFromImage(back->m_bitmap.get());
}

ComPtr<IUIObj> CImplFlatDDRenderEngBase::CreateUIObj(const UIRecord& record)
{
    if (record.type == IUIObj::uiRecordingNote || record.type == IUIObj::uiRecordingNoteOther)
        return {};
    return ComPtr<IUIObj>(new CImplFlatUIObj(record));
}

ComPtr<IVCRenderObj> CImplFlatDDRenderEngBase::CreateVideoObject(CVCUser* user)
{
    FlatVideoObjectMaker maker;
    {
        std::lock_guard g(g_makerLock);
        maker = VideoObjectMaker();
    }
    return maker ? maker(u"", user, GetBackgroundColor()) : ComPtr<IVCRenderObj>();
}

ComPtr<IVCRenderObj> CImplFlatDDRenderEngBase::CreatePhoneObject(CVCUser* user)
{
    ComPtr<CImplFlatPhoneObject> tile(new CImplFlatPhoneObject(u"", user, GetBackgroundColor()));
    tile->InitPhoneTile();
    return ComPtr<IVCRenderObj>(tile.Get());
}

} // namespace RenderEngine
