// The Direct3D side of the pictures: each object puts its picture on a screen-space quad of its own
// (four pre-transformed vertices in a 112-byte buffer, drawn as a fan) from an A8R8G8B8 texture that
// holds the picture upside down. The image ("background") and the link image make texture and
// vertices when they draw, crop or fit the picture to the placement and put back the device's vertex
// format and stream; the logo ("LOGO") and the phones background ("PHONES_BG") make theirs when the
// device is set up and stretch the picture over the placement. Render manager's thread only.
#pragma once

#include "render/C3DObjs.h"
#include "render/ImageBases.h"

namespace RenderEngine {

// The quad vertex: position with 1/w, colour, one texture-coordinate set (28 bytes).
struct ScreenQuadVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(ScreenQuadVertex) == 28);
inline constexpr DWORD kScreenQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr UINT kScreenQuadBytes = 4 * sizeof(ScreenQuadVertex);

// How much larger than the placement a picture of aspect `picture` is scaled to fill a placement of
// aspect `placement`, in x and in y (one of them 1).
void CropFactors(float picture, float placement, float& sx, float& sy);

class CImpl3DImageBase : public CImplImageBase {
public:
    explicit CImpl3DImageBase(const std::u16string& name) : CImplImageBase(name) {}

    void PreRender(IDevice*) override {}
    bool Render(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;

    // Makes the texture at the picture's size when there is none or the size changed, and copies the
    // picture in; failures leave it for the next try. Under the picture lock.
    void UpdateTexture(IDevice* device);
    // Writes the quad for the placement; failures are swallowed. Under the picture lock.
    void FillVertices(IDevice* device);

    Texture& GetTexture() { return m_texture; }
    VB& GetVB() { return m_vb; }

protected:
    ~CImpl3DImageBase() override = default;

private:
    VB m_vb;
    Texture m_texture;
};

class CImpl3DImage final : public CImpl3DImageBase {
public:
    explicit CImpl3DImage(const std::u16string& name) : CImpl3DImageBase(name) {}

private:
    ~CImpl3DImage() override = default;
};

class CImpl3DLinkImage final : public CImpl3DImageBase, public ILinkObject {
public:
    CImpl3DLinkImage(const std::u16string& name, const std::u16string& link) : CImpl3DImageBase(name), m_link(link) {}
    RENDER_OBJ_UNKNOWN
    void* FindInterface(REFIID iid) override;

    void SetLink(const std::u16string& link) override { m_link = link; }
    std::u16string GetLink() override { return m_link; }

private:
    ~CImpl3DLinkImage() override = default;

    std::u16string m_link;
};

// A picture stretched over its placement, its texture and quad made when the device is set up.
// `Base` holds the picture (GetPictureLock, GetPicture).
template <class Base>
class C3DStretchedPicture : public Base {
public:
    using Base::Base;

    void PreRender(IDevice*) override {}
    bool Render(IDevice* device) override;
    // False without a device, when the buffer cannot be made or the texture is not A8R8G8B8.
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    void FillVertices(IDevice* device);

    Texture& GetTexture() { return m_texture; }
    VB& GetVB() { return m_vb; }

protected:
    ~C3DStretchedPicture() override = default;

private:
    VB m_vb;
    Texture m_texture;
};

class CImpl3DLogo final : public C3DStretchedPicture<CImplLogoBase> {
public:
    CImpl3DLogo() : C3DStretchedPicture(u"LOGO") {}

private:
    ~CImpl3DLogo() override = default;
};

class CImpl3DPhonesBg final : public C3DStretchedPicture<CImplPhonesBgBase> {
public:
    CImpl3DPhonesBg() : C3DStretchedPicture(u"PHONES_BG") {}

private:
    ~CImpl3DPhonesBg() override = default;
};

} // namespace RenderEngine
