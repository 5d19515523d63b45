#include "render/C3DStatusRenders.h"

#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "runtime/SysUtilsException.h"
#include "runtime/Log.h"
#include "vcall/VCUser.h"

#define SR_LOG(level) LOG_SITE_NAMED("vren", u"C3DStatusRenders", level)

namespace RenderEngine {

CImplStatusRenderBase::CImplStatusRenderBase(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
    : CImpl3DVideoObjectBase(index, value, false)
{
    SetName(name);
    SetUser(user);
}

CImplStatusRenderBase::~CImplStatusRenderBase() = default;

void CImplStatusRenderBase::CreateBitmap()
{
    const SIZE size = GetSize();
    m_bitmap = std::make_unique<Gdiplus::Bitmap>(size.cx, size.cy, Gdiplus::PixelFormat32bppARGB);
    EmptyHook();
}

void CImplStatusRenderBase::OnTexturesChanged()
{
    if (ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine()))
        engine->SetVideoTexCoords(0, &m_texture, GetStatusVertex(), 0, false, false, 1.0f, false);
}

bool CImplStatusRenderBase::UpdateStatusTexture(IDevice* device)
{
    bool created = false;
    if (!m_bitmap)
        return false;
    try {
        Gdiplus::Graphics graphics(m_bitmap.get());
        graphics.Clear(Gdiplus::Color(0));
        if (!GetUser())
            return false;
        // Both layers paint; either one drawing is enough to upload.
        const bool picture = DrawPictureLayer(graphics);
        const bool overlay = DrawOverlayLayer(graphics);
        if (!picture && !overlay)
            return false;
        if (!m_texture.m_texture) {
            ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
            const SIZE size = GetSize();
            if (!d3)
                return false;
            SYSUtils::ThrowIfFailed(
                d3->CreateTexture(size.cx, size.cy, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr));
            created = true;
            OnTexturesChanged();
        }
        m_texture.CopyFromBitmap(m_bitmap.get(), false);
    } catch (...) {
        if (!created)
            m_texture = Texture{};
        LogWrite(SR_LOG(LOG_ERROR), u"CImplStatusRenderBase::UpdateStatusTexture failed");
    }
    return created;
}

bool CImplStatusRenderBase::Refresh(IDevice* device, bool takeParticipantFlag)
{
    CObjPtr<CVCUser> user = GetUser();
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3 || !d3->GetD3DDevice() || !user)
        return false;
    if (IRenderObj* parent = GetParent(); parent && !parent->IsVisible())
        return false;
    // The participant's flag is taken every time, so one change is painted once.
    const bool participantChanged = takeParticipantFlag && user->TakeChangedFlag() != 0;
    const bool update = IsDirty() || participantChanged;
    SetDirtyEx(false, false);
    if (update)
        UpdateStatusTexture(device);
    return true;
}

bool CImplStatusRenderBase::Render(IDevice* device)
{
    if (!Refresh(device, true))
        return true;
    IDirect3DDevice9* dev = QueryRenderInterface<I3DDevice>(device)->GetD3DDevice();
    if (m_texture.m_texture && GetStatusVertex() >= 0) {
        dev->SetTexture(0, m_texture.m_texture);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->DrawPrimitive(D3DPT_TRIANGLEFAN, static_cast<UINT>(GetStatusVertex()), 2);
    }
    RenderChildren(device);
    return true;
}

bool CImplStatusRenderBase::RenderFlat(IDevice* device, ObjPlacement placement, bool flag)
{
    if (!Refresh(device, true))
        return true;
    return DrawTexturedQuad(device, &m_texture, flag, placement);
}

bool CImplStatusRenderBase::InitDeviceObjects(IDevice* device)
{
    SetDirty(true);
    return CImpl3DVideoObjectBase::InitDeviceObjects(device);
}

bool CImplStatusRenderBase::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImpl3DVideoObjectBase::DeleteDeviceObjects(device);
}

CImplNormalStatusRender::CImplNormalStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                 int32_t value)
    : CImplStatusRenderBase(name, user, index, value)
{
}

ComPtr<I3DVideoObject> MakeStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
{
    ComPtr<CImplNormalStatusRender> render(new CImplNormalStatusRender(name, user, index, value));
    render->CreateBitmap();
    return ComPtr<I3DVideoObject>(render.Get());
}

} // namespace RenderEngine
