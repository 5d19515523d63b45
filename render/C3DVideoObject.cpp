#include "render/C3DVideoObject.h"

#include "platform/gfx/D3DX9.h"
#include "render/C3DRenderEngBase.h"
#include "runtime/Log.h"
#include "vcall/VCUser.h"

#include <algorithm>
#include <cmath>

#define VO_LOG(level) LOG_SITE_NAMED("vren", u"C3DVideoObject", level)

namespace RenderEngine {

namespace {

constexpr float kC3DVideoObjectDegrees = 0.017453292f;

void C3DVideoObjectCheck(HRESULT hr)
{
    if (hr < 0)
        SYSUtils::RaiseHResult(hr);
}

ObjPlacement PlacementOf(const RECT& r) { return ObjPlacement::FromRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The screen bounding box of a local rectangle at z = 0, each coordinate truncated toward zero.
RECT Project(const CImpl3DVideoObjectBase::LocalRect& r, const D3DVIEWPORT9& viewport, const D3DXMATRIX& projection,
             const D3DXMATRIX& view, const D3DXMATRIX& world)
{
    const D3DXVECTOR3 corners[4] = {{r.x0, r.y0, 0}, {r.x1, r.y0, 0}, {r.x1, r.y1, 0}, {r.x0, r.y1, 0}};
    float left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 s;
        D3DXVec3Project(&s, &corners[i], &viewport, &projection, &view, &world);
        left = i ? std::min(left, s.x) : s.x;
        right = i ? std::max(right, s.x) : s.x;
        top = i ? std::min(top, s.y) : s.y;
        bottom = i ? std::max(bottom, s.y) : s.y;
    }
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

// A pre-transformed vertex with a colour and one texture-coordinate set (28 bytes).
struct QuadVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28);

} // namespace

D3DXMATRIX WorldMatrix(const TileTransform& t)
{
    D3DXMATRIX rx, ry, rz, rotation;
    D3DXMatrixRotationX(&rx, t.rx * kC3DVideoObjectDegrees);
    D3DXMatrixRotationY(&ry, t.ry * kC3DVideoObjectDegrees);
    D3DXMatrixRotationZ(&rz, t.rz * kC3DVideoObjectDegrees);
    D3DXMatrixMultiply(&rotation, &rx, &ry);
    D3DXMatrixMultiply(&rotation, &rotation, &rz);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &rotation);
    const D3DXVECTOR3 scale(t.sx, t.sy, t.sz), translation(t.x, t.y, t.z);
    D3DXMATRIX world;
    D3DXMatrixTransformation(&world, nullptr, nullptr, &scale, nullptr, &q, &translation);
    return world;
}

// ---- tile base --------------------------------------------------------------------------------

CImpl3DVideoObjectBase::CImpl3DVideoObjectBase() : CImpl3DVideoObjectBase(-1, -1, false) {}

CImpl3DVideoObjectBase::CImpl3DVideoObjectBase(int statusVertex, int status2Vertex, bool inScene)
    : m_statusVertex(statusVertex), m_status2Vertex(status2Vertex), m_inScene(inScene)
{
    CImplVideoObjBase::SetHotRect(RECT{-1, -1, -1, -1});
}

void* CImpl3DVideoObjectBase::FindInterface(REFIID iid)
{
    if (iid == I3DVideoObject::kIID)
        return static_cast<I3DVideoObject*>(this);
    return CImplVideoObjBase::FindInterface(iid);
}

TileTransform* CImpl3DVideoObjectBase::GetTransform(TileTransform* out)
{
    if (out)
        *out = m_transform;
    return out;
}

void CImpl3DVideoObjectBase::SetHotRect(int left, int top, int right, int bottom)
{
    CImplVideoObjBase::SetHotRect(RECT{left, top, right, bottom});
}

RECT* CImpl3DVideoObjectBase::GetHotRect(RECT* out)
{
    if (out)
        *out = CImplVideoObjBase::GetHotRect();
    return out;
}

void CImpl3DVideoObjectBase::SetVertices(int status, int status2, int frame)
{
    m_statusVertex = status;
    m_status2Vertex = status2;
    m_frameVertex = frame;
    if (ComPtr<I3DVideoObject> render = QueryRenderInterface<I3DVideoObject>(FindChild(u"frame_render").Get())) {
        render->SetStatusVertex(frame);
        render->UpdateVertices();
    }
    if (ComPtr<I3DVideoObject> status3 = QueryRenderInterface<I3DVideoObject>(FindChild(u"status_render").Get())) {
        status3->SetStatusVertex(status);
        status3->SetStatus2Vertex(status2);
        status3->UpdateVertices();
    }
}

void CImpl3DVideoObjectBase::UpdateScreenRects(IDevice* device)
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    const bool flat = !GetEngine() || (engine && engine->IsFlatLayout());
    if (flat) {
        CImplVideoObjBase::SetHotRect(GetPlacement()->Bounds());
        SetRectsDirty(false);
        return;
    }
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return; // stays dirty: tried again at the next draw
    D3DXMATRIX view, projection;
    D3DVIEWPORT9 viewport;
    C3DVideoObjectCheck(dev->GetTransform(D3DTS_VIEW, &view));
    C3DVideoObjectCheck(dev->GetTransform(D3DTS_PROJECTION, &projection));
    C3DVideoObjectCheck(dev->GetViewport(&viewport));
    const D3DXMATRIX world = WorldMatrix(m_transform);

    LayoutButtons();
    const std::pair<const char16_t*, const LocalRect*> buttons[] = {{u"menu", &kMenuRect}, {u"minimize", &kMinimizeRect}};
    for (const auto& [name, local] : buttons) {
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(name).Get())) {
            const RECT r = Project(*local, viewport, projection, view, world);
            button->SetScreenRect(r.left, r.top, r.right, r.bottom);
        }
    }
    CImplVideoObjBase::SetHotRect(Project(kTileRect, viewport, projection, view, world));
    SetRectsDirty(false);
}

RECT CImpl3DVideoObjectBase::FitRect(const RECT& bounds, SIZE size)
{
    const double aspect = static_cast<double>(size.cx) / static_cast<double>(size.cy);
    const LONG bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    RECT out = bounds;
    if (aspect > static_cast<double>(bw) / static_cast<double>(bh)) {
        const LONG h = static_cast<LONG>(bw / aspect);
        out.top = bounds.top + (bh - h) / 2;
        out.bottom = out.top + h;
    } else {
        const LONG w = static_cast<LONG>(bh * aspect);
        out.left = bounds.left + (bw - w) / 2;
        out.right = out.left + w;
    }
    return out;
}

RECT CImpl3DVideoObjectBase::ScaleVideoRect(const RECT& video, SIZE image, const ObjPlacement& placement)
{
    const RECT b = placement.Bounds();
    const double kx = static_cast<double>(b.right - b.left) / image.cx;
    const double ky = static_cast<double>(b.bottom - b.top) / image.cy;
    RECT r;
    r.left = static_cast<LONG>(video.left * kx);
    r.right = r.left + static_cast<LONG>((video.right - video.left) * kx + 0.5);
    r.top = static_cast<LONG>(video.top * ky);
    r.bottom = r.top + static_cast<LONG>((video.bottom - video.top) * ky + 0.5);
    return RECT{r.left + placement.pt[0], r.top + placement.pt[1], r.right + placement.pt[0], r.bottom + placement.pt[1]};
}

bool CImpl3DVideoObjectBase::RenderFlat(IDevice* device, ObjPlacement placement, bool flag)
{
    ComPtr<I3DVideoObject> frame = QueryRenderInterface<I3DVideoObject>(FindChild(u"frame_render").Get());
    ComPtr<I3DVideoObject> status = QueryRenderInterface<I3DVideoObject>(FindChild(u"status_render").Get());
    ShRsrcImage& image = GetBackBuffer();
    RECT video = ScaleVideoRect(GetVideoRect(), SIZE{image.GetWidth(), image.GetHeight()}, placement);
    const RECT bounds = placement.Bounds();
    RECT statusRect{};
    if (status) {
        statusRect = FitRect(bounds, status->GetSize());
        video.left = std::max(video.left, statusRect.left + 1);
        video.top = std::max(video.top, statusRect.top + 1);
        video.right = std::min(video.right, statusRect.right - 1);
        video.bottom = std::min(video.bottom, statusRect.bottom - 1);
    }
    if (frame) {
        // A distorted quad (an effect under way) gets the whole placement.
        const bool upright = placement == PlacementOf(bounds);
        frame->RenderFlat(device, upright ? PlacementOf(video) : placement, false);
    }
    if (status)
        status->RenderFlat(device, PlacementOf(statusRect), !flag);
    return true;
}

bool CImpl3DVideoObjectBase::Render(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    CObjPtr<CVCUser> user = GetUser();
    if (!d3 || !user || !GetVideoFlag() || !IsShown() || !IsVisible())
        return true;
    ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine());
    if (!engine)
        return true;

    ComPtr<I3DVideoRender> frame = QueryRenderInterface<I3DVideoRender>(FindChild(u"frame_render").Get());
    if (!frame || !frame->CanRender(user.Get())) {
        RemoveChild(u"frame_render");
        if (ComPtr<I3DVideoObject> made = engine->CreateVideoRender(u"frame_render", user.Get(), m_frameVertex)) {
            made->SetVisible(true);
            made->SetDirty(true);
            InsertChild(made.Get(), 0);
        }
    }
    if (!FindChild(u"status_render")) {
        if (ComPtr<I3DVideoObject> made =
                engine->CreateStatusRender(u"status_render", user.Get(), m_statusVertex, m_status2Vertex)) {
            made->SetVisible(true);
            made->SetDirty(true);
            AddChild(made.Get());
            SetRectsDirty(true);
        }
    }

    if (!m_inScene)
        return RenderFlat(device, *GetPlacement(), false);
    IDirect3DDevice9* dev = d3->GetD3DDevice();
    if (!dev)
        return true;
    C3DVideoObjectCheck(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    C3DVideoObjectCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE));
    C3DVideoObjectCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
    C3DVideoObjectCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    C3DVideoObjectCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE));
    C3DVideoObjectCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT));
    C3DVideoObjectCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR));
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    const auto alpha = static_cast<DWORD>(static_cast<int32_t>(m_transform.opacity * 255.0)) & 0xFF;
    C3DVideoObjectCheck(dev->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24));
    C3DVideoObjectCheck(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE));
    return true;
}

bool CImpl3DVideoObjectBase::RenderObj(IDevice* device)
{
    try {
        if (!m_inScene)
            return Render(device), true;
        PreRender(device);
        Render(device);
        RenderChildren(device);
    } catch (...) {
        const std::u16string name = GetName();
        LogWrite(VO_LOG(LOG_ERROR), u"Unexpected error in videoobj::renderobj %ld %s", static_cast<long>(GetId()),
                 name.c_str());
    }
    return true;
}

bool CImpl3DVideoObjectBase::InitDeviceObjects(IDevice* device)
{
    if (CObjPtr<CVCUser> user = GetUser()) {
        user->SetNewFrameFlag(1);
        user->SetChangedFlag(1);
    }
    SetDirty(true);
    return CImplVideoObjBase::InitDeviceObjects(device);
}

bool CImpl3DVideoObjectBase::DrawTexturedQuad(IDevice* device, Texture* texture, bool upright, ObjPlacement placement)
{
    if (!device || !GetUser() || !texture || !texture->m_texture)
        return true;
    SetDirty(false);
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return true;
    D3DSURFACE_DESC level{};
    if (texture->m_texture->GetLevelDesc(0, &level) < 0 || level.Width == 0 || level.Height == 0)
        return true;
    const float uMax = static_cast<float>(texture->m_width) / static_cast<float>(level.Width);
    const float vMax = static_cast<float>(texture->m_height) / static_cast<float>(level.Height);
    const LONG* p = placement.pt;
    auto at = [](LONG x, LONG y, float u, float v) {
        return QuadVertex{static_cast<float>(x) - 0.5f, static_cast<float>(y) - 0.5f, 0.0f, 1.0f, 0xFF000000u, u, v};
    };
    // Bottom-left, top-left, top-right, bottom-right.
    const QuadVertex quad[4] = {
        at(p[4], p[5], 0, upright ? vMax : 0),
        at(p[0], p[1], 0, upright ? 0 : vMax),
        at(p[2], p[3], uMax, upright ? 0 : vMax),
        at(p[6], p[7], uMax, upright ? vMax : 0),
    };
    SelectTextureStages(dev);
    dev->SetTexture(0, texture->m_texture);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
    dev->SetTexture(0, nullptr);
    return true;
}

// ---- tile -------------------------------------------------------------------------------------

CImpl3DVideoObject::CImpl3DVideoObject(const std::u16string& name, CVCUser* user, bool inScene)
    : CImpl3DVideoObjectBase(-1, -1, inScene)
{
    SetName(name);
    SetUser(user);
}

// ---- group ------------------------------------------------------------------------------------

bool CImpl3DVideoGroup::Render(IDevice* device)
{
    if (!device)
        return true;
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<I3DVideoObject> tile = QueryRenderInterface<I3DVideoObject>(GetChild(i).Get());
        if (tile && tile->AreRectsDirty())
            tile->UpdateScreenRects(device);
    }
    return true;
}

} // namespace RenderEngine
