#include "render/C3DObjs.h"

#include "platform/gfx/D3DX9.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "runtime/ErrContext.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#define D3_LOG(level) LOG_SITE_NAMED("vren", u"C3DObjs", level)

namespace RenderEngine {

// ---- Texture -------------------------------------------------------------------------------------

Texture::Lock::Lock(Texture& owner, const RECT* rect) : m_owner(owner)
{
    if (!owner.m_texture)
        return;
    D3DLOCKED_RECT locked;
    const HRESULT hr = owner.m_texture->LockRect(0, &locked, rect, 0);
    if (hr != S_OK) {
        LogWrite(D3_LOG(LOG_ERROR), u"Texture::Lock failed. hRes=0x%08X", static_cast<uint32_t>(hr));
        return;
    }
    m_pitch = locked.Pitch;
    m_bits = static_cast<uint8_t*>(locked.pBits);
}

Texture::Lock::~Lock()
{
    if (m_bits)
        m_owner.Unlock();
}

void Texture::Unlock()
{
    const HRESULT hr = m_texture ? m_texture->UnlockRect(0) : D3DERR_INVALIDCALL;
    if (hr < 0)
        LogWrite(D3_LOG(LOG_ERROR), u"Texture::Unlock failed. hRes=0x%08X", static_cast<uint32_t>(hr));
}

void Texture::GetDesc(D3DSURFACE_DESC& desc) const
{
    SYSUtils::ThrowIfFailed(m_texture ? m_texture->GetLevelDesc(0, &desc) : D3DERR_INVALIDCALL);
    desc.Width = static_cast<UINT>(m_width);
    desc.Height = static_cast<UINT>(m_height);
}

void Texture::CopyFrom(const uint8_t* source, int32_t sourcePitch, const RECT* rect)
{
    RECT area;
    if (rect) {
        area = *rect;
    } else {
        D3DSURFACE_DESC desc;
        GetDesc(desc);
        area = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    }
    // Only the asked size holds the caller's picture; nothing beyond it is written.
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, m_width);
    area.bottom = std::min<LONG>(area.bottom, m_height);
    if (!source || area.left >= area.right || area.top >= area.bottom)
        return;
    Lock lock(*this, &area);
    if (!lock.m_bits)
        return;
    const size_t rowBytes = static_cast<size_t>(area.right - area.left) * 4;
    uint8_t* target = lock.m_bits;
    for (LONG y = area.top; y < area.bottom; ++y) {
        std::memcpy(target, source, rowBytes);
        target += lock.m_pitch;
        source += sourcePitch;
    }
}

void Texture::CopyFromBitmap(Gdiplus::Bitmap* bitmap, bool upsideDown)
{
    if (!bitmap)
        return;
    const LONG bitmapWidth = static_cast<LONG>(bitmap->GetWidth());
    const LONG bitmapHeight = static_cast<LONG>(bitmap->GetHeight());
    RECT area{0, 0, std::min<LONG>(m_width, bitmapWidth), std::min<LONG>(m_height, bitmapHeight)};
    if (area.right <= 0 || area.bottom <= 0)
        return;
    const Gdiplus::Rect part(0, upsideDown ? bitmapHeight - area.bottom : 0, area.right, area.bottom);
    Gdiplus::BitmapData data;
    if (bitmap->LockBits(&part, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok ||
        !data.Scan0)
        return;
    const uint8_t* first = static_cast<const uint8_t*>(data.Scan0);
    int32_t stride = data.Stride;
    if (upsideDown) {
        first += static_cast<ptrdiff_t>(area.bottom - 1) * stride;
        stride = -stride;
    }
    CopyFrom(first, stride, &area);
    bitmap->UnlockBits(&data);
}

// ---- VB ------------------------------------------------------------------------------------------

VB::Lock::Lock(VB& owner, uint32_t offset, uint32_t size) : m_offset(offset), m_size(size), m_owner(owner)
{
    if (!owner.m_buffer)
        return;
    void* data = nullptr;
    const HRESULT hr = owner.m_buffer->Lock(offset, size, &data, 0);
    if (hr < 0) {
        LogWrite(D3_LOG(LOG_ERROR), u"VB::Lock failed. hRes=0x%08X", static_cast<uint32_t>(hr));
        return;
    }
    m_data = data;
}

VB::Lock::~Lock()
{
    if (m_data)
        m_owner.Unlock();
}

void VB::Unlock()
{
    const HRESULT hr = m_buffer ? m_buffer->Unlock() : D3DERR_INVALIDCALL;
    if (hr < 0)
        LogWrite(D3_LOG(LOG_ERROR), u"VB::Unlock failed. hRes=0x%08X", static_cast<uint32_t>(hr));
}

// ---- Device --------------------------------------------------------------------------------------

CImplC3DDevice::~CImplC3DDevice()
{
    m_yuvShader.Reset();
    m_d3d.Reset();
    m_device.Reset();
}

void* CImplC3DDevice::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IDevice::kIID)
        return static_cast<IDevice*>(this);
    if (iid == I3DDevice::kIID)
        return static_cast<I3DDevice*>(this);
    return nullptr;
}

void CImplC3DDevice::SetD3D(IDirect3D9* d3d)
{
    if (d3d != m_d3d.Get())
        m_d3d = d3d;
}

bool CImplC3DDevice::Create(HWND window, int32_t width, int32_t height)
{
    SYSUtils::CErrContextGuard context(u"3DDevice::CreateDevice");
    if (!m_d3d)
        return false;
    try {
        D3DDISPLAYMODE mode;
        SYSUtils::ThrowIfFailed(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode));
        D3DPRESENT_PARAMETERS parameters{};
        // With a window the back buffer follows its client area.
        parameters.BackBufferWidth = window ? 0 : static_cast<UINT>(width);
        parameters.BackBufferHeight = window ? 0 : static_cast<UINT>(height);
        parameters.BackBufferFormat = mode.Format;
        parameters.BackBufferCount = 1;
        parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        parameters.SwapEffect = D3DSWAPEFFECT_COPY;
        parameters.hDeviceWindow = window ? window : GetDesktopWindow();
        parameters.Windowed = 1;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

        bool made = false;
        if (m_device && m_parameters.Windowed) {
            m_lastResult = m_device->Reset(&parameters);
            made = m_lastResult >= 0;
        }
        if (!made) {
            m_device.Reset();
            m_lastResult = m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                               D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                               &parameters, &m_device);
            if (m_lastResult < 0) {
                LogWrite(D3_LOG(LOG_ERROR), u"3D: CreateDevice(%dx%d) is failed. Err=%x %s", width, height,
                         static_cast<uint32_t>(m_lastResult),
                         m_lastResult == D3DERR_OUTOFVIDEOMEMORY ? u"(Out of video memory)" : u"");
                return false;
            }
        }
        m_parameters = parameters;
        m_window = window;
        return true;
    } catch (const SYSUtils::SYSUtilsException&) {
        return false;
    }
}

HRESULT CImplC3DDevice::SetPixelShader(int kind)
{
    HRESULT hr = D3DERR_INVALIDCALL;
    if (m_device && kind != 1) {
        hr = m_device->SetPixelShader(nullptr);
    } else if (m_device) {
        hr = S_OK;
        if (!m_yuvShader) {
            ComPtr<ID3DXBuffer> code, errors;
            const std::string& source = gfx::kYuvShaderSource;
            hr = D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, "main", "ps_2_0",
                                   0, &code, &errors, nullptr);
            if (hr < 0) {
                LogWrite(D3_LOG(LOG_ERROR), u"Error compile shader: %S",
                         errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            } else {
                hr = m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_yuvShader);
            }
        }
        if (hr >= 0)
            hr = m_device->SetPixelShader(m_yuvShader);
    }
    if (hr < 0) {
        LogWrite(D3_LOG(LOG_ERROR), u"Set/Create pixel shader failed.");
        return E_FAIL;
    }
    return S_OK;
}

UINT CImplC3DDevice::RoundUpToPowerOfTwo(UINT side)
{
    if (side == 0 || (side & (side - 1)) == 0)
        return side;
    UINT power = 1;
    while (power < side && power < 0x80000000u)
        power <<= 1;
    return power < side ? side : power;
}

HRESULT CImplC3DDevice::CreateTexture(UINT width, UINT height, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool,
                                      Texture& texture, HANDLE* shared)
{
    texture.m_width = static_cast<int32_t>(width);
    texture.m_height = static_cast<int32_t>(height);
    texture.m_texture.Reset();
    if (!m_device || width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    return m_device->CreateTexture(RoundUpToPowerOfTwo(width), RoundUpToPowerOfTwo(height), levels, usage, format, pool,
                                   &texture.m_texture, shared);
}

Direct3DCreate9Fn LoadDirect3D9()
{
    static std::once_flag once;
    static Direct3DCreate9Fn entry = nullptr;
    std::call_once(once, [] { entry = &::Direct3DCreate9; });
    return entry;
}

HRESULT SelectTextureStages(IDirect3DDevice9* device)
{
    const struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    } states[] = {
        {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    for (const auto& s : states)
        if (const HRESULT hr = device->SetTextureStageState(s.stage, s.type, s.value); hr < 0)
            return hr;
    return S_OK;
}

ComPtr<IUnknown> Create3DDevice() { return ComPtr<IUnknown>(static_cast<IDevice*>(new CImplC3DDevice())); }

} // namespace RenderEngine
