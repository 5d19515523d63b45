#include "render/C3DCamera.h"

#include "platform/gfx/D3DX9.h"
#include "runtime/SysUtilsException.h"

namespace RenderEngine {

namespace {

constexpr float kC3DCameraDegrees = 0.017453292f;

void C3DCameraCheck(HRESULT hr)
{
    if (hr < 0)
        SYSUtils::RaiseHResult(hr);
}

} // namespace

void* CImpl3DCamera::FindInterface(REFIID iid)
{
    if (iid == I3DCamera::kIID)
        return static_cast<I3DCamera*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

bool CImpl3DCamera::Render(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev || !IsDirty())
        return true;
    IRenderEngine* engine = GetEngine();
    const SIZE size = engine ? engine->GetSize() : SIZE{1, 1};
    const float width = static_cast<float>(size.cx);
    const float height = static_cast<float>(size.cy > 0 ? size.cy : 1);

    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, m_zoom, m_zoom, 1.0f);
    const D3DXVECTOR3 up = m_zUp ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
    const D3DXVECTOR3 eye(m_position.x, m_position.y, m_position.z);
    const D3DXVECTOR3 at(m_target.x, m_target.y, m_target.z);
    D3DXMATRIX view;
    if (m_leftHanded)
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    else
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    dev->SetTransform(D3DTS_VIEW, &view);

    D3DXMATRIX projection;
    if (m_leftHanded)
        D3DXMatrixPerspectiveFovLH(&projection, m_fieldOfView * kC3DCameraDegrees, width / height, m_nearPlane, m_farPlane);
    else
        D3DXMatrixPerspectiveFovRH(&projection, m_fieldOfView * kC3DCameraDegrees, width / height, m_nearPlane, m_farPlane);
    D3DXMatrixMultiply(&projection, &projection, &scaling);
    if (m_verticalShift != 0) {
        D3DXMATRIX shift;
        D3DXMatrixTranslation(&shift, 0, m_verticalShift / height, 0);
        D3DXMatrixMultiply(&projection, &projection, &shift);
    }
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    SetDirty(false);
    return true;
}

CImpl3DPlane::CImpl3DPlane(const std::u16string& name, CMaterial* material)
    : CImpl3DVideoObjectBase(-1, -1, true), m_material(material)
{
    SetName(name);
}

bool CImpl3DPlane::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown() || !device)
        return true;
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return true;
    const int first = GetStatusVertex(), last = GetStatus2Vertex();
    // A plane the engine has not placed yet has no range to draw.
    if (first < 0 || last < first)
        return true;
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE));
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT));
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE));
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE));
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT));
    C3DCameraCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE));
    C3DCameraCheck(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
    C3DCameraCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    // The device refuses an empty material: without one the plane keeps the current material.
    if (m_material)
        C3DCameraCheck(dev->SetMaterial(m_material.Get()));
    C3DCameraCheck(dev->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(first), static_cast<UINT>((last - first + 1) / 3)));
    return CImpl3DVideoObjectBase::Render(device);
}

} // namespace RenderEngine
