#include "render/C3DFrameRenders.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "vcall/VCUser.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#define FR_LOG(level) LOG_SITE_NAMED("vren", u"C3DFrameRenders", level)

namespace RenderEngine {

namespace {

constexpr float kC3DFrameRendersDegrees = 0.017453292f;
constexpr const char16_t* kYuvRender2D = u"RenderEngine::CImplYUVVideoRenderBase::Render2D";

void C3DFrameRendersCheck(HRESULT hr)
{
    if (hr < 0)
        SYSUtils::RaiseHResult(hr);
}

// A 2D vertex of the YUV quad: two coordinate sets (32 bytes, FVF XYZRHW | TEX2).
struct YuvVertex {
    float x, y, z, rhw;
    float u0, v0, u1, v1;
};
static_assert(sizeof(YuvVertex) == 32);

// A 2D vertex of the RGB quad: opaque black diffuse, one coordinate set (28 bytes, FVF XYZRHW | DIFFUSE | TEX1).
struct RgbVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(RgbVertex) == 28);

IDirect3DDevice9* C3DFrameRendersD3DOf(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    return d3 ? d3->GetD3DDevice() : nullptr;
}

// The real (power-of-two) size of a texture's level 0.
SIZE RealSize(const Texture& texture)
{
    D3DSURFACE_DESC desc{};
    C3DFrameRendersCheck(texture.m_texture->GetLevelDesc(0, &desc));
    return SIZE{static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// The bytes a frame of its type and size must hold; 0 for types without a layout here.
uint64_t NeededBytes(const CVideoFrame& frame)
{
    const uint64_t w = static_cast<uint32_t>(frame.m_nWidth), h = static_cast<uint32_t>(frame.m_nHeight);
    switch (frame.m_nType) {
    case enVC_YUY2:
    case enVC_UYVY:
        return w * h * 2;
    case enVC_I420:
    case enVC_YV12:
        return w * h + 2 * (w / 2) * (h / 2);
    case enVC_NV12:
        return w * h + w * (h / 2);
    case enVC_RGB24:
        return ((w * 3 + 3) & ~uint64_t(3)) * h;
    case enVC_RGB32:
        return w * h * 4;
    default:
        return 0;
    }
}

// Whether the frame's bytes cover what its type and size need.
bool Complete(const CVideoFrame& frame)
{
    return frame.m_pData && frame.m_nWidth > 0 && frame.m_nHeight > 0 && frame.m_dwSize >= NeededBytes(frame);
}

} // namespace

// ---- geometry ---------------------------------------------------------------------------------

int LimitPan(int pan, int frame, int area)
{
    const int bound = frame - area;
    if (pan < 0)
        pan = 0;
    if (pan >= bound)
        pan = bound;
    return pan;
}

namespace {

// The aspect factors on the texture's axes (sx horizontal, sy vertical).
void AspectFactors(const FrameQuadInput& in, float& sx, float& sy)
{
    const bool rotated = in.rotation == 90 || in.rotation == 270;
    float a = in.frameW / in.frameH;
    if (rotated)
        a = 1.0f / a;
    const float w = static_cast<float>(in.rect.right - in.rect.left);
    const float h = static_cast<float>(in.rect.bottom - in.rect.top);
    const float b = w / h;
    sx = 1.0f;
    sy = 1.0f;
    if (a < b)
        sy = b / a;
    else
        sx = a / b;
    if (rotated)
        std::swap(sx, sy);
}

} // namespace

TexWindow FrameTexWindow(const FrameQuadInput& in, float uMax, float vMax)
{
    TexWindow t{};
    const float w = static_cast<float>(in.rect.right - in.rect.left);
    const float h = static_cast<float>(in.rect.bottom - in.rect.top);
    if (in.fit) {
        float sx = 1, sy = 1;
        AspectFactors(in, sx, sy);
        t.uLeft = (1.0f - 1.0f / sx) * uMax * 0.5f;
        t.uRight = uMax - t.uLeft;
        t.vTop = (1.0f - 1.0f / sy) * vMax * 0.5f;
        t.vBottom = vMax - t.vTop;
    } else {
        t.uLeft = std::max(0.0f, static_cast<float>(in.panX) / in.frameW * uMax);
        t.vTop = std::max(0.0f, static_cast<float>(in.panY) / in.frameH * vMax);
        t.uRight = std::min(1.0f, (w + static_cast<float>(in.panX)) / in.frameW * uMax);
        t.vBottom = std::min(1.0f, (h + static_cast<float>(in.panY)) / in.frameH * vMax);
    }
    return t;
}

QuadCorners FrameQuadCorners(const FrameQuadInput& in, float centreX, float centreY)
{
    const bool rotated = in.rotation == 90 || in.rotation == 270;
    const float w = static_cast<float>(in.rect.right - in.rect.left);
    const float h = static_cast<float>(in.rect.bottom - in.rect.top);
    const float scaleX = rotated ? h : w, scaleY = rotated ? w : h;
    const float angle = static_cast<float>(in.rotation) * kC3DFrameRendersDegrees;
    const float c = std::cos(angle), s = std::sin(angle);
    static constexpr float unitX[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    static constexpr float unitY[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    QuadCorners q{};
    for (int i = 0; i < 4; ++i) {
        const float x = unitX[i] * scaleX, y = unitY[i] * scaleY;
        // Row vector times the rotation about z: x' = x cos - y sin, y' = x sin + y cos.
        float rx = x * c - y * s;
        const float ry = x * s + y * c;
        if (in.mirror)
            rx = -rx;
        q.x[i] = rx + centreX;
        q.y[i] = ry + centreY;
    }
    return q;
}

// ---- base -------------------------------------------------------------------------------------

CImpl3DVideoRenderBase::CImpl3DVideoRenderBase(const std::u16string& name, CVCUser* user, int32_t index)
    : CImpl3DVideoObjectBase(index, -1, false)
{
    SetName(name);
    SetUser(user);
}

CImpl3DVideoRenderBase::~CImpl3DVideoRenderBase() = default;

void* CImpl3DVideoRenderBase::FindInterface(REFIID iid)
{
    if (iid == I3DVideoRender::kIID)
        return static_cast<I3DVideoRender*>(this);
    return CImpl3DVideoObjectBase::FindInterface(iid);
}

void CImpl3DVideoRenderBase::SetViewMode(bool fit, int panX, int panY)
{
    m_fit = fit;
    m_panX = panX;
    m_panY = panY;
    m_dragging = false;
    m_verticesDirty = true;
}

bool CImpl3DVideoRenderBase::InitDeviceObjects(IDevice* device)
{
    SetDirty(true);
    return CImpl3DVideoObjectBase::InitDeviceObjects(device);
}

bool CImpl3DVideoRenderBase::DeleteDeviceObjects(IDevice* device)
{
    ReleaseTextures();
    m_vb2d = VB{};
    m_lastPlacement = ObjPlacement{};
    return CImpl3DVideoObjectBase::DeleteDeviceObjects(device);
}

bool CImpl3DVideoRenderBase::OnLButtonDown(UINT flags, int x, int y)
{
    if (!m_fit) {
        m_dragging = true;
        m_lastX = x;
        m_lastY = y;
    }
    return CImpl3DVideoObjectBase::OnLButtonDown(flags, x, y);
}

bool CImpl3DVideoRenderBase::OnMouseMove(UINT flags, int x, int y)
{
    const bool base = CImpl3DVideoObjectBase::OnMouseMove(flags, x, y);
    if (!m_dragging || m_fit)
        return base;
    IRenderEngine* engine = GetEngine();
    if (engine)
        engine->SetCursor(win::ui::LoadSystemCursor(IDC_SIZEALL_ID));
    const RECT last = m_lastPlacement.Bounds();
    const int panX = std::clamp(m_panX + m_lastX - x, 0, std::max(0, static_cast<int>(last.right - last.left)));
    const int panY = std::clamp(m_panY + m_lastY - y, 0, std::max(0, static_cast<int>(last.bottom - last.top)));
    if (panX != m_panX || panY != m_panY) {
        m_panX = panX;
        m_panY = panY;
        m_verticesDirty = true;
        const HWND window = engine ? engine->GetWindow() : nullptr;
        if (const HWND parent = window ? win::ui::GetRenderParent(window) : nullptr) {
            const auto lParam = static_cast<LPARAM>((static_cast<uint32_t>(panY) << 16) | (panX & 0xFFFF));
            PostMessageW(parent, WM_RENDER_DV_VIEW_MODE, 0, lParam);
        }
        SetDirty(true);
    }
    m_lastX = x;
    m_lastY = y;
    return false;
}

bool CImpl3DVideoRenderBase::OnLButtonUp(UINT flags, int x, int y)
{
    m_dragging = false;
    const RECT hot = m_lastPlacement.Bounds();
    if (x >= hot.left && x < hot.right && y >= hot.top && y < hot.bottom)
        return false;
    return CImpl3DVideoObjectBase::OnLButtonUp(flags, x, y);
}

bool CImpl3DVideoRenderBase::TakeOrientation(const CVideoFrame& frame)
{
    const bool mirror = (frame.m_bFlags & 0x08) != 0;
    const int rotation = frame.GetRotation();
    if (mirror == m_mirror && rotation == m_rotation)
        return false;
    m_mirror = mirror;
    m_rotation = rotation;
    LogWrite(FR_LOG(LOG_INFO), u"Orientation changed to %d, %s", rotation, mirror ? u"mirror" : u"");
    if (ComPtr<IVCRenEng> owner = QueryRenderInterface<IVCRenEng>(GetEngine()))
        owner->ArrangeVideos(true);
    return true;
}

bool CImpl3DVideoRenderBase::BeginDraw(IDevice* device, IDirect3DDevice9*& dev, CObjPtr<CVCUser>& user)
{
    user = GetUser();
    dev = C3DFrameRendersD3DOf(device);
    if (!dev || !user)
        return false;
    SetDirtyEx(false, false);
    if (!user->IsVideoActive())
        user->SetNoFrame(1);
    return true;
}

bool CImpl3DVideoRenderBase::Render2D(IDevice* device, const ObjPlacement& placement)
{
    IDirect3DDevice9* dev = nullptr;
    CObjPtr<CVCUser> user;
    if (!BeginDraw(device, dev, user))
        return true;
    const bool updated = UpdateTexture(device);
    try {
        const bool dirty = m_verticesDirty;
        m_verticesDirty = false;
        bool refill = updated || dirty || !(placement == m_lastPlacement);
        if (!m_vb2d.m_buffer) {
            if (dev->CreateVertexBuffer(QuadBytes(), 0, QuadFvf(), D3DPOOL_MANAGED, &m_vb2d.m_buffer, nullptr) < 0 ||
                !m_vb2d.m_buffer) {
                m_vb2d = VB{};
                return OnBufferFailed();
            }
            refill = true;
        }
        m_lastPlacement = placement;
        if (const Texture* main = MainTexture()) {
            if (refill) {
                const FrameQuadInput in = QuadInput(placement, *main);
                VB::Lock lock(m_vb2d, 0, QuadBytes());
                if (lock.m_data)
                    FillQuad(lock.m_data, in);
            }
            DrawQuad(device, dev);
        }
    } catch (...) {
        LogWrite(FR_LOG(LOG_ERROR), u"3D: Unexpected error in %s::Render2D", ClassName());
    }
    RenderChildren(device);
    return true;
}

FrameQuadInput CImpl3DVideoRenderBase::QuadInput(const ObjPlacement& placement, const Texture& texture)
{
    FrameQuadInput in{};
    in.rect = placement.Bounds();
    in.frameW = static_cast<float>(texture.m_width);
    in.frameH = static_cast<float>(texture.m_height);
    const SIZE real = RealSize(texture);
    in.uMax = in.frameW / static_cast<float>(real.cx);
    in.vMax = in.frameH / static_cast<float>(real.cy);
    in.rotation = m_rotation;
    in.mirror = m_mirror;
    in.fit = m_fit;
    m_panX = LimitPan(m_panX, texture.m_width, in.rect.right - in.rect.left);
    m_panY = LimitPan(m_panY, texture.m_height, in.rect.bottom - in.rect.top);
    in.panX = m_panX;
    in.panY = m_panY;
    return in;
}

// ---- YUV --------------------------------------------------------------------------------------

CImplYUVVideoRenderBase::~CImplYUVVideoRenderBase() = default;

void CImplYUVVideoRenderBase::ReleaseTextures()
{
    m_chroma = Texture{};
    m_luma = Texture{};
}

void CImplYUVVideoRenderBase::OnTexturesChanged()
{
    ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine());
    if (!engine || !m_luma.m_height)
        return;
    const float aspect = static_cast<float>(m_luma.m_width) / static_cast<float>(m_luma.m_height);
    engine->SetVideoTexCoords(0, &m_luma, GetStatusVertex(), GetRotation(), IsMirrored(), false, aspect, true);
    engine->SetVideoTexCoords(1, &m_chroma, GetStatusVertex(), GetRotation(), IsMirrored(), false, aspect, true);
}

HRESULT CImplYUVVideoRenderBase::CreateTextures(I3DDevice* device, int width, int height)
{
    try {
        ReleaseTextures();
        C3DFrameRendersCheck(device->CreateTexture(width, height, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, m_luma, nullptr));
        C3DFrameRendersCheck(CreateChromaTexture(device, width, height));
        OnTexturesChanged();
        return S_OK;
    } catch (...) {
        LogWrite(FR_LOG(LOG_ERROR), u"CImplYUVVideoRenderBase::CreateTextures(%dx%d) failed", width, height);
        ReleaseTextures(); // the next frame tries again
        return E_UNEXPECTED;
    }
}

bool CImplYUVVideoRenderBase::UpdateTexture(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!frame || !d3 || frame->m_nWidth <= 0 || frame->m_nHeight <= 0)
        return false; // nothing to show: the textures stay as they are
    bool recreated = false, turned = false;
    try {
        if (!m_luma.m_texture || frame->m_nWidth != m_luma.m_width || frame->m_nHeight != m_luma.m_height) {
            C3DFrameRendersCheck(CreateTextures(d3.Get(), frame->m_nWidth, frame->m_nHeight));
            recreated = true;
        }
        if (user->TakeNewFrameFlag() != 0 || recreated)
            FillTextures(*frame, !user->HasFrame());
        turned = TakeOrientation(*frame);
    } catch (...) {
        LogWrite(FR_LOG(LOG_ERROR), u"CImplYUVVideoRenderBase::UpdateTexture failed");
    }
    return recreated || turned;
}

RECT CImplYUVVideoRenderBase::AskedArea(const Texture& texture)
{
    return RECT{0, 0, texture.m_width, texture.m_height};
}

void CImplYUVVideoRenderBase::FillBlank(Texture::Lock& luma, Texture::Lock& chroma)
{
    if (luma.m_bits)
        for (int y = 0; y < m_luma.m_height; ++y)
            std::memset(luma.m_bits + static_cast<ptrdiff_t>(y) * luma.m_pitch, 16, static_cast<size_t>(m_luma.m_width));
    if (chroma.m_bits)
        for (int y = 0; y < m_chroma.m_height; ++y)
            std::memset(chroma.m_bits + static_cast<ptrdiff_t>(y) * chroma.m_pitch, 128,
                        static_cast<size_t>(m_chroma.m_width) * 2);
}

bool CImplYUVVideoRenderBase::Render(IDevice* device)
{
    IDirect3DDevice9* dev = nullptr;
    CObjPtr<CVCUser> user;
    if (IRenderObj* parent = GetParent(); parent && !parent->IsVisible())
        return true;
    if (!BeginDraw(device, dev, user))
        return true;
    UpdateTexture(device);
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (m_luma.m_texture && m_chroma.m_texture && GetStatusVertex() >= 0) {
        C3DFrameRendersCheck(dev->SetTexture(0, m_luma.m_texture));
        C3DFrameRendersCheck(dev->SetTexture(1, m_chroma.m_texture));
        d3->SetPixelShader(1);
        const HRESULT hr = dev->DrawPrimitive(D3DPT_TRIANGLEFAN, static_cast<UINT>(GetStatusVertex()), 2);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        d3->SetPixelShader(0);
        C3DFrameRendersCheck(hr);
    }
    RenderChildren(device);
    return true;
}

bool CImplYUVVideoRenderBase::RenderFlat(IDevice* device, ObjPlacement placement, bool)
{
    return Render2D(device, placement);
}

bool CImplYUVVideoRenderBase::OnBufferFailed()
{
    LogWrite(FR_LOG(LOG_ERROR), u"RE: %s:%d CreateVertexBuffer failed!!!", kYuvRender2D, __LINE__);
    return false;
}

void CImplYUVVideoRenderBase::FillQuad(void* vertices, const FrameQuadInput& in)
{
    const TexWindow luma = FrameTexWindow(in, in.uMax, in.vMax);
    const SIZE chromaReal = RealSize(m_chroma);
    const TexWindow chroma =
        FrameTexWindow(in, static_cast<float>(m_chroma.m_width - 1) / static_cast<float>(chromaReal.cx),
                       static_cast<float>(m_chroma.m_height - 1) / static_cast<float>(chromaReal.cy));
    const QuadCorners q = FrameQuadCorners(in, static_cast<float>(in.rect.left + in.rect.right) * 0.5f,
                                           static_cast<float>(in.rect.top + in.rect.bottom) * 0.5f);
    auto* v = static_cast<YuvVertex*>(vertices);
    const float u0[4] = {luma.uLeft, luma.uLeft, luma.uRight, luma.uRight};
    const float v0[4] = {luma.vTop, luma.vBottom, luma.vBottom, luma.vTop};
    const float u1[4] = {chroma.uLeft, chroma.uLeft, chroma.uRight, chroma.uRight};
    const float v1[4] = {chroma.vTop, chroma.vBottom, chroma.vBottom, chroma.vTop};
    for (int i = 0; i < 4; ++i)
        v[i] = YuvVertex{q.x[i], q.y[i], 0.0f, 1.0f, u0[i], v0[i], u1[i], v1[i]};
}

void CImplYUVVideoRenderBase::DrawQuad(IDevice* device, IDirect3DDevice9* dev)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    C3DFrameRendersCheck(dev->SetTexture(0, m_luma.m_texture));
    C3DFrameRendersCheck(dev->SetTexture(1, m_chroma.m_texture));
    C3DFrameRendersCheck(d3->SetPixelShader(1));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE));
    C3DFrameRendersCheck(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
    C3DFrameRendersCheck(dev->SetStreamSource(0, m_vb2d.m_buffer, 0, sizeof(YuvVertex)));
    C3DFrameRendersCheck(dev->SetFVF(QuadFvf()));
    const HRESULT hr = dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    d3->SetPixelShader(0);
    C3DFrameRendersCheck(hr);
}

// ---- 4:2:0 ------------------------------------------------------------------------------------

CImplYUV420FrameRender::CImplYUV420FrameRender(const std::u16string& name, CVCUser* user, int32_t index)
    : CImplYUVVideoRenderBase(name, user, index)
{
}

bool CImplYUV420FrameRender::CanRender(CVCUser* user)
{
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    return frame && (frame->m_nType == enVC_YV12 || frame->m_nType == enVC_NV12 || frame->m_nType == enVC_I420);
}

HRESULT CImplYUV420FrameRender::CreateChromaTexture(I3DDevice* device, int width, int height)
{
    return device->CreateTexture(width / 2, height / 2, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, m_chroma, nullptr);
}

void CImplYUV420FrameRender::FillTextures(const CVideoFrame& frame, bool blank)
{
    if (blank || !Complete(frame)) {
        Texture::Lock luma(m_luma, nullptr);
        Texture::Lock chroma(m_chroma, nullptr);
        return FillBlank(luma, chroma);
    }
    const RECT lumaArea = AskedArea(m_luma), chromaArea = AskedArea(m_chroma);
    Texture::Lock luma(m_luma, &lumaArea);
    Texture::Lock chroma(m_chroma, &chromaArea);
    const int w = frame.m_nWidth, h = frame.m_nHeight, w2 = w / 2, h2 = h / 2;
    const uint8_t* yPlane = frame.m_pData;
    if (luma.m_bits)
        for (int y = 0; y < h; ++y)
            std::memcpy(luma.m_bits + static_cast<ptrdiff_t>(y) * luma.m_pitch, yPlane + static_cast<size_t>(y) * w,
                        static_cast<size_t>(w));
    if (!chroma.m_bits)
        return;
    const uint8_t* after = yPlane + static_cast<size_t>(w) * h;
    if (frame.m_nType == enVC_NV12) {
        // Already interleaved U, V: as much of each row as the texture holds.
        for (int y = 0; y < h2; ++y)
            std::memcpy(chroma.m_bits + static_cast<ptrdiff_t>(y) * chroma.m_pitch, after + static_cast<size_t>(y) * w,
                        static_cast<size_t>(w2) * 2);
        return;
    }
    const size_t plane = static_cast<size_t>(w2) * h2;
    const uint8_t* u = frame.m_nType == enVC_I420 ? after : after + plane;
    const uint8_t* v = frame.m_nType == enVC_I420 ? after + plane : after;
    for (int y = 0; y < h2; ++y) {
        uint8_t* row = chroma.m_bits + static_cast<ptrdiff_t>(y) * chroma.m_pitch;
        const uint8_t* ur = u + static_cast<size_t>(y) * w2;
        const uint8_t* vr = v + static_cast<size_t>(y) * w2;
        for (int x = 0; x < w2; ++x) {
            row[2 * x] = ur[x];
            row[2 * x + 1] = vr[x];
        }
    }
}

// ---- 4:2:2 ------------------------------------------------------------------------------------

CImplYUV422FrameRender::CImplYUV422FrameRender(const std::u16string& name, CVCUser* user, int32_t index)
    : CImplYUVVideoRenderBase(name, user, index)
{
}

bool CImplYUV422FrameRender::CanRender(CVCUser* user)
{
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    return frame && (frame->m_nType == enVC_YUY2 || frame->m_nType == enVC_UYVY);
}

HRESULT CImplYUV422FrameRender::CreateChromaTexture(I3DDevice* device, int width, int height)
{
    return device->CreateTexture(width / 2, height, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, m_chroma, nullptr);
}

void CImplYUV422FrameRender::FillTextures(const CVideoFrame& frame, bool blank)
{
    if (blank || !Complete(frame)) {
        Texture::Lock luma(m_luma, nullptr);
        Texture::Lock chroma(m_chroma, nullptr);
        return FillBlank(luma, chroma);
    }
    const RECT lumaArea = AskedArea(m_luma), chromaArea = AskedArea(m_chroma);
    Texture::Lock luma(m_luma, &lumaArea);
    Texture::Lock chroma(m_chroma, &chromaArea);
    const int w = frame.m_nWidth, h = frame.m_nHeight;
    if (w <= 0 || h <= 0)
        return;
    // Each pixel is a byte pair whose luma byte comes first in YUY2 (Y0 U Y1 V) and second in UYVY
    // (U Y0 V Y1): splitting the pairs gives the luma row and the chroma texels (U, V interleaved).
    const bool yuy2 = frame.m_nType == enVC_YUY2;
    const int even = w & ~1; // the last pixel of an odd row has no pair and no chroma texel
    const int srcPitch = w * 2;
    // A plane without bits is split into a scratch row that is written over for every row.
    std::vector<uint8_t> scratch;
    if ((!luma.m_bits || !chroma.m_bits) && even > 0)
        scratch.resize(static_cast<size_t>(even));
    uint8_t* l = luma.m_bits ? luma.m_bits : scratch.data();
    uint8_t* c = chroma.m_bits ? chroma.m_bits : scratch.data();
    const int lPitch = luma.m_bits ? luma.m_pitch : 0;
    const int cPitch = chroma.m_bits ? chroma.m_pitch : 0;
    if (even > 0) {
        if (yuy2)
            libyuv::SplitUVPlane(frame.m_pData, srcPitch, l, lPitch, c, cPitch, even, h);
        else
            libyuv::SplitUVPlane(frame.m_pData, srcPitch, c, cPitch, l, lPitch, even, h);
    }
    if ((w & 1) && luma.m_bits) {
        const int lastLuma = (w - 1) * 2 + (yuy2 ? 0 : 1);
        for (int y = 0; y < h; ++y)
            luma.m_bits[static_cast<ptrdiff_t>(y) * luma.m_pitch + w - 1] =
                frame.m_pData[static_cast<size_t>(y) * static_cast<size_t>(srcPitch) + static_cast<size_t>(lastLuma)];
    }
}

// ---- RGB --------------------------------------------------------------------------------------

CImplRGBFrameRender::CImplRGBFrameRender(const std::u16string& name, CVCUser* user, int32_t index)
    : CImpl3DVideoRenderBase(name, user, index)
{
}

CImplRGBFrameRender::~CImplRGBFrameRender() = default;

void CImplRGBFrameRender::ReleaseTextures() { m_texture = Texture{}; }

void CImplRGBFrameRender::OnTexturesChanged()
{
    ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine());
    if (!engine || !m_texture.m_height)
        return;
    const float aspect = static_cast<float>(m_texture.m_width) / static_cast<float>(m_texture.m_height);
    engine->SetVideoTexCoords(0, &m_texture, GetStatusVertex(), GetRotation(), IsMirrored(), false, aspect, true);
}

bool CImplRGBFrameRender::CanRender(CVCUser* user)
{
    if (!user)
        return false;
    if (!user->HasFrame())
        return true;
    CObjPtr<CVideoFrame> frame = user->GetVideoFrame();
    return frame && (frame->m_nType == enVC_RGB24 || frame->m_nType == enVC_RGB32);
}

void CImplRGBFrameRender::FillTexture(Texture::Lock& lock, const CVideoFrame& frame, bool blank)
{
    const int w = m_texture.m_width, h = m_texture.m_height;
    const bool known = frame.m_nType == enVC_RGB24 || frame.m_nType == enVC_RGB32;
    if (blank || (known && !Complete(frame))) {
        for (int y = 0; y < h; ++y)
            std::memset(lock.m_bits + static_cast<ptrdiff_t>(y) * lock.m_pitch, 0, static_cast<size_t>(w) * 4);
        return;
    }
    if (!known) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(lock.m_bits + static_cast<ptrdiff_t>(y) * lock.m_pitch);
            std::fill(row, row + w, 0xFF000000u);
        }
        return;
    }
    // Bottom-up frames: source row 0 is the picture's last row.
    const size_t pitch = frame.m_nType == enVC_RGB24 ? ((static_cast<size_t>(w) * 3 + 3) & ~size_t(3))
                                                     : static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = frame.m_pData + static_cast<size_t>(y) * pitch;
        uint8_t* dst = lock.m_bits + static_cast<ptrdiff_t>(h - 1 - y) * lock.m_pitch;
        if (frame.m_nType == enVC_RGB32) {
            std::memcpy(dst, src, static_cast<size_t>(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = 0xFF;
        }
    }
}

bool CImplRGBFrameRender::UpdateTexture(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!frame || !d3 || frame->m_nWidth <= 0 || frame->m_nHeight <= 0)
        return false;
    bool recreated = false, turned = false;
    try {
        if (!m_texture.m_texture || frame->m_nWidth != m_texture.m_width || frame->m_nHeight != m_texture.m_height) {
            m_texture = Texture{};
            C3DFrameRendersCheck(d3->CreateTexture(frame->m_nWidth, frame->m_nHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                    m_texture, nullptr));
            recreated = true;
            OnTexturesChanged();
        }
        if (user->TakeNewFrameFlag() != 0 || recreated) {
            Texture::Lock lock(m_texture, nullptr);
            if (lock.m_bits)
                FillTexture(lock, *frame, !user->HasFrame());
        }
        turned = TakeOrientation(*frame);
    } catch (...) {
        if (!recreated)
            m_texture = Texture{};
        LogWrite(FR_LOG(LOG_ERROR), u"CImplRGBFrameRender::UpdateTexture failed");
    }
    return recreated || turned;
}

bool CImplRGBFrameRender::Render(IDevice* device)
{
    IDirect3DDevice9* dev = nullptr;
    CObjPtr<CVCUser> user;
    if (IRenderObj* parent = GetParent(); parent && !parent->IsVisible())
        return true;
    if (!BeginDraw(device, dev, user))
        return true;
    UpdateTexture(device);
    if (m_texture.m_texture && GetStatusVertex() >= 0) {
        dev->SetTexture(0, nullptr);
        C3DFrameRendersCheck(dev->SetTexture(0, m_texture.m_texture));
        C3DFrameRendersCheck(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, static_cast<UINT>(GetStatusVertex()), 2));
    }
    RenderChildren(device);
    return true;
}

bool CImplRGBFrameRender::RenderFlat(IDevice* device, ObjPlacement placement, bool)
{
    return Render2D(device, placement);
}

void CImplRGBFrameRender::FillQuad(void* vertices, const FrameQuadInput& in)
{
    const TexWindow t = FrameTexWindow(in, in.uMax, in.vMax);
    const QuadCorners q = FrameQuadCorners(in, static_cast<float>(in.rect.left + in.rect.right + 1) * 0.5f,
                                           static_cast<float>(in.rect.top + in.rect.bottom + 1) * 0.5f);
    auto* v = static_cast<RgbVertex*>(vertices);
    const float u[4] = {t.uLeft, t.uLeft, t.uRight, t.uRight};
    const float vv[4] = {t.vTop, t.vBottom, t.vBottom, t.vTop};
    for (int i = 0; i < 4; ++i)
        v[i] = RgbVertex{q.x[i], q.y[i], 0.0f, 1.0f, 0xFF000000u, u[i], vv[i]};
}

void CImplRGBFrameRender::DrawQuad(IDevice*, IDirect3DDevice9* dev)
{
    C3DFrameRendersCheck(dev->SetTexture(0, m_texture.m_texture));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    C3DFrameRendersCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    C3DFrameRendersCheck(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
    C3DFrameRendersCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    C3DFrameRendersCheck(dev->SetStreamSource(0, m_vb2d.m_buffer, 0, sizeof(RgbVertex)));
    C3DFrameRendersCheck(dev->SetFVF(QuadFvf()));
    const HRESULT hr = dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    dev->SetTexture(0, nullptr);
    C3DFrameRendersCheck(hr);
}

// ---- factory ----------------------------------------------------------------------------------

ComPtr<I3DVideoObject> MakeFrameRender(FrameRenderKind kind, const std::u16string& name, CVCUser* user, int32_t index)
{
    switch (kind) {
    case FrameRenderKind::Yuv420:
        return ComPtr<I3DVideoObject>(new CImplYUV420FrameRender(name, user, index));
    case FrameRenderKind::Yuv422:
        return ComPtr<I3DVideoObject>(new CImplYUV422FrameRender(name, user, index));
    case FrameRenderKind::Rgb:
        break;
    }
    return ComPtr<I3DVideoObject>(new CImplRGBFrameRender(name, user, index));
}

} // namespace RenderEngine
