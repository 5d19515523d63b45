#include "render/C3DPhoneObject.h"

#include "render/C3DRenderEngBase.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#define PO_LOG(level) LOG_SITE_NAMED("vren", u"C3DPhoneObject", level)

namespace RenderEngine {

namespace {

// The tile quad's vertex colours: top-left, bottom-left, bottom-right, top-right.
constexpr D3DCOLOR kQuadColors[4] = {0xFFB23456, 0xFF823456, 0xFF423456, 0xFF123456};

} // namespace

CImpl3DPhoneObject::CImpl3DPhoneObject(const std::u16string& name, CVCUser* user) : CImplPhoneObjectBase(name, user) {}

CImpl3DPhoneObject::~CImpl3DPhoneObject()
{
    if (m_frameRender)
        m_frameRender->SetParent(nullptr);
    m_frameRender = nullptr;
    m_texture = Texture{};
}

RECT CImpl3DPhoneObject::GetVideoRect()
{
    const SIZE image = GetTileImageSize();
    return RECT{0, 0, image.cx, image.cy};
}

bool CImpl3DPhoneObject::ShowsVideo()
{
    CObjPtr<CVCUser> user = GetUser();
    return user && !IsTelephone(*user) && user->IsLocalUser() && user->IsVideoActive();
}

void CImpl3DPhoneObject::UpdateTileImage(IDevice* device)
{
    // The device stays held while the tile uploads.
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3 || !d3->GetD3DDevice())
        return;
    DrawTile();
    try {
        UploadTileImage(device, GetTileImage(), m_texture);
    } catch (const SYSUtils::SYSUtilsException&) {
        m_texture = Texture{}; // no texture: nothing copied, made again at the next repaint
    }
}

void CImpl3DPhoneObject::UpdateVideo(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine());
    if (!device || !engine || !user)
        return;
    // The frame render uploads the current frame even when it was taken already.
    user->SetNewFrameFlag(1);
    if (ComPtr<I3DVideoRender> kept = QueryRenderInterface<I3DVideoRender>(m_frameRender.Get());
        kept && kept->CanRender(user.Get()))
        return;
    if (m_frameRender)
        m_frameRender->SetParent(nullptr);
    m_frameRender = engine->CreateVideoRender(u"frame_render", user.Get(), 0);
    // Not a child: the parent link only lets it find the engine.
    if (m_frameRender)
        m_frameRender->SetParent(static_cast<IRenderObj*>(this));
}

bool CImpl3DPhoneObject::PresentTile(IDevice* device, ObjPlacement)
{
    ShRsrcImage& image = GetTileImage();
    if (image.IsEmpty() || !device)
        return false;
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    const ObjPlacement placement = *GetPlacement();
    bool result = false;
    if (m_frameRender && ShowsVideo()) {
        const RECT r = CImpl3DVideoObjectBase::ScaleVideoRect(GetVideoRect(), SIZE{image.GetWidth(), image.GetHeight()},
                                                              placement);
        result = m_frameRender->RenderFlat(
            device, ObjPlacement::FromRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    } else if (CObjPtr<CVCUser> user = GetUser()) {
        // Frames of a tile without self view cause no redraws.
        user->SetNewFrameFlag(0);
    }
    if (!dev)
        return false;
    try {
        D3DSURFACE_DESC level{};
        if (m_texture.m_texture && m_texture.m_texture->GetLevelDesc(0, &level) >= 0 &&
            level.Format == D3DFMT_A8R8G8B8)
            DrawTileQuad(dev, m_texture, placement, kQuadColors);
    } catch (const SYSUtils::SYSUtilsException& e) {
        LogWrite(PO_LOG(LOG_ERROR), u"CImpl3DPhoneObject::Render2D() failed, hr=0x%X",
                 static_cast<unsigned>(e.GetHResult()));
        return false;
    }
    return result;
}

bool CImpl3DPhoneObject::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    if (m_frameRender)
        m_frameRender->SetParent(nullptr);
    m_frameRender = nullptr;
    return CImplPhoneObjectBase::DeleteDeviceObjects(device);
}

} // namespace RenderEngine
