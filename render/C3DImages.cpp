#include "render/C3DImages.h"

#include "render/C3DVideoObject.h"
#include "runtime/SysUtilsException.h"

#include <cstring>

namespace RenderEngine {

namespace {

void C3DImagesCheck(HRESULT hr)
{
    if (hr < 0)
        SYSUtils::RaiseHResult(hr);
}

IDirect3DDevice9* C3DImagesD3DOf(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    return d3 ? d3->GetD3DDevice() : nullptr;
}

// The real (power-of-two) size of level 0; false when it cannot be read.
bool LevelSize(Texture& texture, D3DSURFACE_DESC& desc)
{
    return texture.m_texture && texture.m_texture->GetLevelDesc(0, &desc) >= 0 && desc.Width > 0 && desc.Height > 0;
}

// Makes the quad's buffer when there is none; false when that fails.
bool EnsureQuadBuffer(IDirect3DDevice9* dev, VB& vb)
{
    if (vb.m_buffer)
        return true;
    return dev->CreateVertexBuffer(kScreenQuadBytes, 0, kScreenQuadFvf, D3DPOOL_MANAGED, &vb.m_buffer, nullptr) >= 0 &&
           vb.m_buffer;
}

// Makes the texture at the picture's size; false for a picture without a size or when the format
// is not A8R8G8B8. Raises when it cannot be made.
bool C3DImagesMakeTexture(IDevice* device, Texture& texture, SIZE size)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3)
        SYSUtils::RaiseHResult(E_FAIL);
    // A picture that did not load (no size) has nothing to show: no texture, and nothing drawn.
    if (size.cx <= 0 || size.cy <= 0)
        return false;
    C3DImagesCheck(d3->CreateTexture(static_cast<UINT>(size.cx), static_cast<UINT>(size.cy), 1, 0, D3DFMT_A8R8G8B8,
                            D3DPOOL_MANAGED, texture, nullptr));
    D3DSURFACE_DESC desc{};
    return LevelSize(texture, desc) && desc.Format == D3DFMT_A8R8G8B8;
}

// Puts the quad on the device with the texture's colour and alpha.
void C3DImagesDrawQuad(IDirect3DDevice9* dev, VB& vb, Texture& texture)
{
    C3DImagesCheck(dev->SetFVF(kScreenQuadFvf));
    C3DImagesCheck(dev->SetStreamSource(0, vb.m_buffer.Get(), 0, sizeof(ScreenQuadVertex)));
    C3DImagesCheck(dev->SetTexture(0, texture.m_texture.Get()));
    C3DImagesCheck(SelectTextureStages(dev));
    C3DImagesCheck(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2));
}

} // namespace

void CropFactors(float picture, float placement, float& sx, float& sy)
{
    sx = sy = 1.0f;
    if (placement > picture)
        sy = placement / picture;
    else
        sx = picture / placement;
}

// ---- image ------------------------------------------------------------------------------------

bool CImpl3DImageBase::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown() || !device)
        return true;
    IDirect3DDevice9* dev = C3DImagesD3DOf(device);
    if (!dev)
        return true;
    {
        CriticalSectionLock lock(m_lock);
        if (m_picture.IsEmpty())
            return true;
        if (m_changed || !m_texture.m_texture) {
            UpdateTexture(device);
            m_changed = false;
        }
        if (IsDirty())
            FillVertices(device);
    }
    if (!m_texture.m_texture || !m_vb.m_buffer)
        return true;

    DWORD fvf = 0;
    ComPtr<IDirect3DVertexBuffer9> stream;
    UINT offset = 0, stride = 0;
    C3DImagesCheck(dev->GetFVF(&fvf));
    C3DImagesCheck(dev->GetStreamSource(0, &stream, &offset, &stride));
    C3DImagesDrawQuad(dev, m_vb, m_texture);
    C3DImagesCheck(dev->SetTexture(0, nullptr));
    if (fvf)
        C3DImagesCheck(dev->SetFVF(fvf));
    C3DImagesCheck(dev->SetStreamSource(0, stream.Get(), offset, stride));
    SetDirty(false);
    return true;
}

bool CImpl3DImageBase::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    m_vb = VB{};
    return CImplImageBase::DeleteDeviceObjects(device);
}

void CImpl3DImageBase::UpdateTexture(IDevice* device)
{
    const SIZE size = m_picture.Size();
    if (!C3DImagesD3DOf(device))
        return;
    try {
        if (!m_texture.m_texture || m_texture.m_width != size.cx || m_texture.m_height != size.cy) {
            m_texture = Texture{};
            C3DImagesMakeTexture(device, m_texture, size);
        }
        D3DSURFACE_DESC desc{};
        if (LevelSize(m_texture, desc) && desc.Format == D3DFMT_A8R8G8B8)
            m_texture.CopyFromBitmap(m_picture.bitmap.get(), true);
    } catch (...) {
        // Tried again at the next picture or texture change.
    }
}

void CImpl3DImageBase::FillVertices(IDevice* device)
{
    try {
        IDirect3DDevice9* dev = C3DImagesD3DOf(device);
        D3DSURFACE_DESC desc{};
        if (!dev || m_picture.IsEmpty() || !LevelSize(m_texture, desc) || !EnsureQuadBuffer(dev, m_vb))
            return;
        VB::Lock lock(m_vb, 0, kScreenQuadBytes);
        if (!lock.m_data)
            return;
        const SIZE size = m_picture.Size();
        const float w = static_cast<float>(size.cx), h = static_cast<float>(size.cy);
        const float umax = w / static_cast<float>(desc.Width), vmax = h / static_cast<float>(desc.Height);
        RECT r = GetPlacement()->Bounds();
        float umin = 0, vmin = 0, uright = umax, vbottom = vmax;
        if (m_cropToFill) {
            float sx = 1, sy = 1;
            const float height = static_cast<float>(r.bottom - r.top);
            if (height > 0 && h > 0)
                CropFactors(w / h, static_cast<float>(r.right - r.left) / height, sx, sy);
            umin = (1.0f - 1.0f / sx) * umax * 0.5f;
            uright = umax - umin;
            vmin = (1.0f - 1.0f / sy) * vmax * 0.5f;
            vbottom = vmax - vmin;
        } else {
            r = CImpl3DVideoObjectBase::FitRect(r, size);
        }
        const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
        const float rr = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
        const ScreenQuadVertex quad[4] = {{l - 0.5f, b - 0.5f, 0, 1.0f, 0xFF000000, umin, vmin},
                                          {l - 0.5f, t + 0.5f, 0, 1.0f, 0xFF000000, umin, vbottom},
                                          {rr + 0.5f, t + 0.5f, 0, 1.0f, 0xFF000000, uright, vbottom},
                                          {rr + 0.5f, b - 0.5f, 0, 1.0f, 0xFF000000, uright, vmin}};
        std::memcpy(lock.m_data, quad, sizeof quad);
    } catch (...) {
        // Tried again when the object is next dirty.
    }
}

void* CImpl3DLinkImage::FindInterface(REFIID iid)
{
    if (iid == ILinkObject::kIID)
        return static_cast<ILinkObject*>(this);
    return CImpl3DImageBase::FindInterface(iid);
}

// ---- logo and phones background ---------------------------------------------------------------

template <class Base>
bool C3DStretchedPicture<Base>::InitDeviceObjects(IDevice* device)
{
    IDirect3DDevice9* dev = C3DImagesD3DOf(device);
    if (!dev)
        return false;
    m_vb = VB{};
    if (!EnsureQuadBuffer(dev, m_vb))
        return false;
    {
        CriticalSectionLock lock(this->GetPictureLock());
        m_texture = Texture{};
        if (!C3DImagesMakeTexture(device, m_texture, this->GetPicture().Size()))
            return false;
        FillVertices(device);
        m_texture.CopyFromBitmap(this->GetPicture().bitmap.get(), true);
    }
    this->SetDirty(true);
    return Base::InitDeviceObjects(device);
}

template <class Base>
bool C3DStretchedPicture<Base>::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    m_vb = VB{};
    return Base::DeleteDeviceObjects(device);
}

template <class Base>
void C3DStretchedPicture<Base>::FillVertices(IDevice* device)
{
    try {
        D3DSURFACE_DESC desc{};
        if (!C3DImagesD3DOf(device) || !m_vb.m_buffer || !LevelSize(m_texture, desc))
            return;
        const SIZE size = this->GetPicture().Size();
        VB::Lock lock(m_vb, 0, kScreenQuadBytes);
        if (!lock.m_data)
            return;
        const float umax = static_cast<float>(size.cx) / static_cast<float>(desc.Width);
        const float vmax = static_cast<float>(size.cy) / static_cast<float>(desc.Height);
        const RECT r = this->GetPlacement()->Bounds();
        const float l = static_cast<float>(r.left) - 0.5f, t = static_cast<float>(r.top) - 0.5f;
        const float rr = static_cast<float>(r.right) - 0.5f, b = static_cast<float>(r.bottom) - 0.5f;
        const ScreenQuadVertex quad[4] = {{l, b, 0, 1.0f, 0xFFB23456, 0, 0},
                                          {l, t, 0, 1.0f, 0xFF823456, 0, vmax},
                                          {rr, t, 0, 1.0f, 0xFF423456, umax, vmax},
                                          {rr, b, 0, 1.0f, 0xFF123456, umax, 0}};
        std::memcpy(lock.m_data, quad, sizeof quad);
    } catch (...) {
        // Tried again when the object is next dirty.
    }
}

template <class Base>
bool C3DStretchedPicture<Base>::Render(IDevice* device)
{
    if (!this->IsVisible() || !this->IsShown() || !device)
        return true;
    IDirect3DDevice9* dev = C3DImagesD3DOf(device);
    if (!dev || !m_vb.m_buffer || !m_texture.m_texture)
        return true;
    if (this->IsDirty()) {
        CriticalSectionLock lock(this->GetPictureLock());
        FillVertices(device);
    }
    C3DImagesDrawQuad(dev, m_vb, m_texture);
    this->SetDirty(false);
    return true;
}

template class C3DStretchedPicture<CImplLogoBase>;
template class C3DStretchedPicture<CImplPhonesBgBase>;

} // namespace RenderEngine
