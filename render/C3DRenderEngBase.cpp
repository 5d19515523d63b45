#include "render/C3DRenderEngBase.h"

#include "render/C3DFrameRenders.h"
#include "render/C3DStatusRenders.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "model/BitmapCore.h"
#include "runtime/ErrContext.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#include <mutex>

#define E3_LOG(level) LOG_SITE_NAMED("vren", u"C3DRenderEngBase", level)

namespace RenderEngine {

namespace {

constexpr DWORD kSceneStride = sizeof(SceneVertex);

// Method names of the log lines.
constexpr const char16_t* kTestVideoMemCap = u"RenderEngine::CImplC3DRenderEngBase::TestVideoMemCap";
constexpr const char16_t* kInitEnvironment = u"RenderEngine::CImplC3DRenderEngBase::InitEnvironment";
constexpr const char16_t* kInitDeviceObjects = u"RenderEngine::CImplC3DRenderEngBase::InitDeviceObjects";
constexpr const char16_t* kRender = u"RenderEngine::CImplC3DRenderEngBase::Render";
constexpr const char16_t* kPresent = u"RenderEngine::CImplC3DRenderEngBase::Present";
constexpr const char16_t* kOnDeviceLost = u"RenderEngine::CImplC3DRenderEngBase::OnDeviceLost";
constexpr const char16_t* kCreateVideoRender = u"RenderEngine::CImplC3DRenderEngBase::CreateVideoRender";
constexpr const char16_t* kGetSnapShot = u"RenderEngine::CImplC3DRenderEngBase::GetSnapShot";

void C3DRenderEngBaseCheck(HRESULT hr)
{
    if (hr < 0)
        throw ComError{hr};
}

bool C3DRenderEngBaseIsLost(HRESULT hr) { return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET; }

std::mutex g_c3DRenderEngBaseMakersLock;
FrameRenderMaker& FrameMaker()
{
    static FrameRenderMaker maker = MakeFrameRender;
    return maker;
}
StatusRenderMaker& StatusMaker()
{
    static StatusRenderMaker maker = MakeStatusRender;
    return maker;
}

} // namespace

// ---- process-wide pieces ----------------------------------------------------------------------

void SetFrameRenderMaker(FrameRenderMaker maker)
{
    std::lock_guard g(g_c3DRenderEngBaseMakersLock);
    FrameMaker() = maker ? std::move(maker) : FrameRenderMaker(MakeFrameRender);
}

void SetStatusRenderMaker(StatusRenderMaker maker)
{
    std::lock_guard g(g_c3DRenderEngBaseMakersLock);
    StatusMaker() = maker ? std::move(maker) : StatusRenderMaker(MakeStatusRender);
}

FrameRenderKind FrameRenderKindOf(int type, bool* drawable)
{
    bool own = true;
    FrameRenderKind kind = FrameRenderKind::Rgb;
    switch (type) {
    case enVC_YV12:
    case enVC_NV12:
    case enVC_I420:
        kind = FrameRenderKind::Yuv420;
        break;
    case enVC_YUY2:
    case enVC_UYVY:
        kind = FrameRenderKind::Yuv422;
        break;
    case enVC_RGB24:
    case enVC_RGB32:
        break;
    default:
        own = false;
    }
    if (drawable)
        *drawable = own;
    return kind;
}

D3DCOLOR DarkenedClearColor(COLORREF background)
{
    auto darken = [](DWORD c) {
        const DWORD squared = c * c / 255;
        const DWORD dimmed = squared * 4 / 10;
        return dimmed * 4 / 10;
    };
    return 0xFF000000u | darken(GetRValue(background)) << 16 | darken(GetGValue(background)) << 8 |
           darken(GetBValue(background));
}

// ---- snapshot ---------------------------------------------------------------------------------

void SnapshotMan::Init()
{
    SYSUtils::CErrContextGuard context(u"SnapshotMan::Init ");
    if (!m_device)
        return;
    context.SetStep(u"Getting render target and its parameters");
    SYSUtils::ThrowIfFailed(m_device->GetRenderTarget(0, &m_renderTarget));
    D3DSURFACE_DESC desc;
    SYSUtils::ThrowIfFailed(m_renderTarget->GetDesc(&desc));
    m_width = static_cast<int32_t>(desc.Width);
    m_height = static_cast<int32_t>(desc.Height);
    context.SetStep(u"Creating offscreen surface");
    SYSUtils::ThrowIfFailed(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                  D3DPOOL_SYSTEMMEM, &m_offscreen, nullptr));
}

void SnapshotMan::Release()
{
    m_offscreen.Reset();
    m_renderTarget.Reset();
}

SnapshotMan::Lock::Lock(SnapshotMan& owner) : m_owner(owner)
{
    SYSUtils::CErrContextGuard context(u"SnapshotMan::Lock ");
    if (!owner.m_renderTarget || !owner.m_offscreen)
        SYSUtils::RaiseHResult(D3DERR_INVALIDCALL);
    context.SetStep(u"Calling CopyRects to offscreen");
    SYSUtils::ThrowIfFailed(owner.m_device->GetRenderTargetData(owner.m_renderTarget, owner.m_offscreen));
    context.SetStep(u"Calling LockRect");
    const RECT whole{0, 0, owner.m_width, owner.m_height};
    D3DLOCKED_RECT locked;
    SYSUtils::ThrowIfFailed(owner.m_offscreen->LockRect(&locked, &whole, D3DLOCK_READONLY));
    m_pitch = locked.Pitch;
    m_bits = static_cast<const uint8_t*>(locked.pBits);
}

SnapshotMan::Lock::~Lock()
{
    if (!m_bits)
        return;
    const HRESULT hr = m_owner.m_offscreen->UnlockRect();
    if (hr < 0)
        LogWrite(E3_LOG(LOG_ERROR), u"UnlockRect (restoring) failed. hRes=0x%08X", static_cast<uint32_t>(hr));
}

Gdiplus::PixelFormat SnapshotMan::PixelFormatOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
        return Gdiplus::PixelFormat24bppRGB;
    case D3DFMT_R5G6B5:
        return Gdiplus::PixelFormat16bppRGB565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return Gdiplus::PixelFormat16bppRGB555;
    default:
        return Gdiplus::PixelFormat32bppRGB;
    }
}

void CImplC3DRenderEngBase::GetSnapShot(BitmapCore& out)
{
    IDevice* device = GetDevice();
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!device || !d3) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kGetSnapShot, __LINE__);
        return;
    }
    IDirect3DDevice9* dev = d3->GetD3DDevice();
    if (!dev)
        return;
    SnapshotMan snapshot(dev);
    snapshot.Init();
    SetDirty(true);
    Render(device);
    SnapshotMan::Lock lock(snapshot);
    D3DSURFACE_DESC desc;
    SYSUtils::ThrowIfFailed(snapshot.GetRenderTarget()->GetDesc(&desc));
    // The locked rows are drawn straight into the new picture: the only copy.
    Gdiplus::Bitmap picture(snapshot.GetWidth(), snapshot.GetHeight(), lock.m_pitch,
                            SnapshotMan::PixelFormatOf(desc.Format), const_cast<BYTE*>(lock.m_bits));
    out = BitmapCore();
    out.CreateFromImage(&picture);
}

// ---- engine -----------------------------------------------------------------------------------

CImplC3DRenderEngBase::~CImplC3DRenderEngBase()
{
    m_vertexBuffer.Reset();
    m_d3d.Reset();
}

void* CImplC3DRenderEngBase::FindInterface(REFIID iid)
{
    if (iid == I3DRenderEngine::kIID)
        return static_cast<I3DRenderEngine*>(this);
    return CImplVCRenEngBase::FindInterface(iid);
}

IDirect3DDevice9* CImplC3DRenderEngBase::D3DDevice()
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(GetDevice());
    return d3 ? d3->GetD3DDevice() : nullptr;
}

bool CImplC3DRenderEngBase::Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag)
{
    try {
        const Direct3DCreate9Fn create = LoadDirect3D9();
        SYSUtils::RaiseLastErrorIf(!create);
        m_d3d.Reset();
        m_d3d.Attach(create(D3D_SDK_VERSION));
        SYSUtils::RaiseLastErrorIf(!m_d3d);
        D3DCAPS9 caps;
        C3DRenderEngBaseCheck(m_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps));
        if (!TestVideoMemCap(window))
            return false;
        if (!CreateLayers())
            return false;
        return CImplVCRenEngBase::Init(window, std::move(state), windowFlag);
    } catch (const ComError& e) {
        LogWrite(E3_LOG(LOG_ERROR), u"Failed initialize 3d! 0x%X", static_cast<uint32_t>(e.hr));
        return false;
    } catch (...) {
        LogFailure(u"Init");
        return false;
    }
}

bool CImplC3DRenderEngBase::TestVideoMemCap(HWND window)
{
    if (!window)
        return true;
    ComPtr<I3DDevice> test = QueryRenderInterface<I3DDevice>(Create3DDevice().Get());
    if (test) {
        test->SetD3D(m_d3d);
        if (test->Create(window, 512, 512))
            return true;
    }
    LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kTestVideoMemCap, __LINE__);
    return false;
}

bool CImplC3DRenderEngBase::InitEnvironment()
{
    if (!m_d3d) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kInitEnvironment, __LINE__);
        return false;
    }
    if (!GetDevice()) {
        ComPtr<IUnknown> made = Create3DDevice();
        SetDevice(QueryRenderInterface<IDevice>(made.Get()).Get());
        if (ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(GetDevice()))
            d3->SetD3D(m_d3d);
    }
    if (!GetDevice() || !GetDevice()->Create(GetWindow(), m_width, m_height)) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kInitEnvironment, __LINE__);
        return false;
    }
    return CImplVCRenEngBase::InitEnvironment();
}

void CImplC3DRenderEngBase::ReleaseEnvironment()
{
    CImplVCRenEngBase::ReleaseEnvironment();
    SetDevice(nullptr);
}

bool CImplC3DRenderEngBase::InitDeviceObjects(IDevice* device)
{
    if (!device)
        return true;
    try {
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
        IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
        if (!dev)
            return false;
        if (C3DRenderEngBaseIsLost(dev->TestCooperativeLevel())) {
            SetDeviceLost(true);
            LogWrite(E3_LOG(LOG_INFO), u"RE: %s:%d Device Lost", kInitDeviceObjects, __LINE__);
            return false;
        }
        if (!CreateVertexBuffer()) {
            m_vertexBuffer.Reset();
            LogWrite(E3_LOG(LOG_INFO), u"RE: %s:%d CreateVertexBuffer failed", kInitDeviceObjects, __LINE__);
            return false;
        }
        ConfigRender();
        if (ComPtr<IRenderObj> camera = FindChild(u"camera1"))
            camera->SetDirty(true);
        LayoutScene(true);
        return CImplRenderObjBase::InitDeviceObjects(device);
    } catch (...) {
        return CImplRenderObjBase::InitDeviceObjects(device);
    }
}

void CImplC3DRenderEngBase::ConfigRender()
{
    LogWrite(E3_LOG(LOG_INFO), u"3D: Config Render");
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(GetDevice());
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    IDirect3D9* d3d = d3 ? d3->GetD3D() : nullptr;
    if (!dev || !d3d)
        return;
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE));
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD));
    if (d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                        D3DMULTISAMPLE_2_SAMPLES, nullptr) >= 0) {
        C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE));
        LogWrite(E3_LOG(LOG_INFO), u"Using hardware antialiasing.");
    }
    C3DRenderEngBaseCheck(dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE));
    D3DCAPS9 caps;
    C3DRenderEngBaseCheck(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps));
    const DWORD mag =
        (caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    const DWORD min =
        (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    for (DWORD stage = 0; stage < 2; ++stage) {
        C3DRenderEngBaseCheck(dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, mag));
        C3DRenderEngBaseCheck(dev->SetSamplerState(stage, D3DSAMP_MINFILTER, min));
    }
    for (DWORD stage = 0; stage < 2; ++stage) {
        C3DRenderEngBaseCheck(dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage));
        C3DRenderEngBaseCheck(dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
        C3DRenderEngBaseCheck(dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP));
    }
    D3DMATERIAL9 material;
    material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    material.Specular = D3DCOLORVALUE{0, 0, 0, 0};
    material.Emissive = D3DCOLORVALUE{0, 0, 0, 0};
    material.Power = 3.0f;
    C3DRenderEngBaseCheck(dev->SetMaterial(&material));
    LogWrite(E3_LOG(LOG_INFO), u"3D: Config Render done.");
}

void CImplC3DRenderEngBase::BeginFrame()
{
    IDirect3DDevice9* dev = D3DDevice();
    if (!dev)
        return;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, DarkenedClearColor(GetBackgroundColor()), 1.0f, 0);
}

bool CImplC3DRenderEngBase::Render(IDevice* device)
{
    if (!device) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d: null pDevice", kRender, __LINE__);
        return false;
    }
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d: no device", kRender, __LINE__);
        return false;
    }
    const HRESULT level = dev->TestCooperativeLevel();
    if (C3DRenderEngBaseIsLost(level)) {
        SetDeviceLost(true);
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kRender, __LINE__);
        return false;
    }
    if (IsDirty())
        BeginFrame();
    if (level < 0) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d: failed hr !!!", kRender, __LINE__);
        return false;
    }
    C3DRenderEngBaseCheck(dev->SetStreamSource(0, m_vertexBuffer, 0, kSceneStride));
    C3DRenderEngBaseCheck(dev->SetFVF(kSceneFvf));
    bool drawn = false;
    try {
        C3DRenderEngBaseCheck(dev->BeginScene());
        drawn = CImplVCRenEngBase::Render(device);
        C3DRenderEngBaseCheck(dev->EndScene());
    } catch (...) {
        LogWrite(E3_LOG(LOG_EXCEPTION), u"C3DRenderEngBase exeption!!!!!!!");
    }
    if (!drawn)
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d done with error!", kRender, __LINE__);
    return drawn;
}

void CImplC3DRenderEngBase::Present()
{
    IDirect3DDevice9* dev = D3DDevice();
    if (!dev) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d: DeviceLost!!!", kPresent, __LINE__);
        return;
    }
    const HRESULT hr = dev->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST) {
        SetDeviceLost(true);
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d: DeviceLost!!!", kPresent, __LINE__);
    } else if (hr != S_OK) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: Present... rc=%d", static_cast<int>(hr));
    }
}

bool CImplC3DRenderEngBase::OnDeviceLost()
{
    IDirect3DDevice9* dev = D3DDevice();
    if (!dev) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kOnDeviceLost, __LINE__);
        return false;
    }
    const HRESULT level = dev->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kOnDeviceLost, __LINE__);
        return true;
    }
    if (level == D3DERR_DEVICENOTRESET) {
        IDevice* device = GetDevice();
        DeleteDeviceObjects(device);
        device->Create(GetWindow(), m_width, m_height);
        if (!InitDeviceObjects(device)) {
            LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kOnDeviceLost, __LINE__);
            return false;
        }
    }
    SetDeviceLost(false);
    LogWrite(E3_LOG(LOG_INFO), u"RE: %s:%d onDeviceLost done", kOnDeviceLost, __LINE__);
    return true;
}

bool CImplC3DRenderEngBase::DeleteDeviceObjects(IDevice* device)
{
    if (!device)
        return true;
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr) {
        C3DRenderEngBaseCheck(dev->SetTexture(0, nullptr));
        C3DRenderEngBaseCheck(dev->SetTexture(1, nullptr));
        C3DRenderEngBaseCheck(dev->SetStreamSource(0, nullptr, 0, 0));
        m_vertexBuffer.Reset();
    }
    return CImplRenderObjBase::DeleteDeviceObjects(device);
}

void CImplC3DRenderEngBase::Shutdown()
{
    CImplVCRenEngBase::Shutdown();
    try {
        DeleteDeviceObjects(GetDevice());
    } catch (...) {
        LogFailure(u"Shutdown");
    }
    m_phoneGroup = nullptr;
    m_videoGroup = nullptr;
    m_uiLayer = nullptr;
    RemoveAllChildren();
    SetDevice(nullptr);
    m_d3d.Reset();
}

// ---- render factory ---------------------------------------------------------------------------

ComPtr<I3DVideoObject> CImplC3DRenderEngBase::CreateVideoRender(const std::u16string& name, CVCUser* user,
                                                                int32_t index)
{
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    if (!frame) {
        LogWrite(E3_LOG(LOG_ERROR), u"RE: %s:%d !!!", kCreateVideoRender, __LINE__);
        return {};
    }
    const int type = frame->m_nType;
    frame = nullptr;
    bool drawable = true;
    const FrameRenderKind kind = FrameRenderKindOf(type, &drawable);
    if (!drawable)
        user->SetNoFrame(1);
    FrameRenderMaker maker;
    {
        std::lock_guard g(g_c3DRenderEngBaseMakersLock);
        maker = FrameMaker();
    }
    ComPtr<I3DVideoObject> render = maker ? maker(kind, name, user, index) : ComPtr<I3DVideoObject>();
    if (!render)
        return {};
    const std::u16string text = VideoTypeToString(type);
    LogWrite(E3_LOG(LOG_INFO), u"RE: %s:%d CreateVideoRender for codec %d  %s done", kCreateVideoRender, __LINE__,
             type, text.c_str());
    return render;
}

ComPtr<I3DVideoObject> CImplC3DRenderEngBase::CreateStatusRender(const std::u16string& name, CVCUser* user,
                                                                 int32_t index, int32_t value)
{
    StatusRenderMaker maker;
    {
        std::lock_guard g(g_c3DRenderEngBaseMakersLock);
        maker = StatusMaker();
    }
    return maker ? maker(name, user, index, value) : ComPtr<I3DVideoObject>();
}

} // namespace RenderEngine
