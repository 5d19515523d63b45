#include "render/PinControl.h"

#include "guiutils/SystemButton.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/PhoneObjectBase.h"
#include "model/MsgCatalog.h"
#include "render/RenderButtons.h"
#include "runtime/SysUtilsException.h"

namespace RenderEngine {

namespace {

constexpr UINT kPinStrip = 10088;
constexpr const char16_t* kPinControlPinButton = u"pin";

IDirect3DDevice9* D3DDeviceOf(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    return d3 ? d3->GetD3DDevice() : nullptr;
}

void PinControlCheck(HRESULT hr) { SYSUtils::ThrowIfFailed(hr); }

} // namespace

CImplPinControl::CImplPinControl(const std::u16string& name) : CImplRenderObjBase(name)
{
    m_panel.Create(kWidth, kHeight);
    CreatePinButton();
}

CImplPinControl::~CImplPinControl()
{
    // The button borrows the strip: it goes first.
    RemoveAllChildren();
    m_strip.reset();
    m_panel.Release();
}

int CImplPinControl::ButtonHeight() const { return m_strip ? m_strip->GetHeight() : 0; }

void CImplPinControl::CreatePinButton()
{
    auto strip = std::make_unique<CSystemButton>(nullptr, kPinStrip, true);
    if (FindChild(kPinControlPinButton))
        return; // the button keeps the strip it was made with
    m_strip = std::move(strip);
    ComPtr<CImpl2DButton> button(new CImpl2DButton(kPinControlPinButton, m_strip.get()));
    button->SetTooltip(i18n::Locale::Translate(u"Pin/UnPin Video panel"));
    AddChild(button.Get());
    button->SetUIAction(ComPtr<IRenderObj::IUIAction>(new CImplStdButtonAction(CImplStdButtonAction::kPin, nullptr, 0)).Get());
    button->SetVisible(true);
    button->MoveTo(130 - m_strip->GetWidth(), (kHeight - ButtonHeight()) / 2);
}

void CImplPinControl::UpdateLayout()
{
    if (ComPtr<IRenderObj> button = FindChild(kPinControlPinButton)) {
        const RECT r = GetPlacement()->Bounds();
        const int width = m_strip ? m_strip->GetWidth() : 0;
        button->MoveTo(static_cast<int>(r.right - r.left) - width, static_cast<int>(r.bottom - r.top - ButtonHeight()) / 2);
    }
    CImplRenderObjBase::UpdateLayout();
}

void CImplPinControl::PaintPanel()
{
    const RECT r = GetPlacement()->Bounds();
    const int w = static_cast<int>(r.right - r.left);
    const int h = static_cast<int>(r.bottom - r.top);
    if (w > 0 && h > 0 && (m_panel.GetWidth() != w || m_panel.GetHeight() != h))
        m_panel.Create(w, h);
    if (m_panel.IsEmpty())
        return;
    Gdiplus::Bitmap pixels = BitmapOver(m_panel);
    Gdiplus::Graphics g(&pixels);
    g.Clear(Gdiplus::Color(0xFF000000));
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    Gdiplus::Pen frame(Gdiplus::Color(0xFF666666), 1.0f);
    g.DrawRectangle(&frame, 0, 0, m_panel.GetWidth() - 1, m_panel.GetHeight() - 1);
    if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(kPinControlPinButton).Get()))
        button->Draw(g);
}

void CImplPinControl::Upload()
{
    if (!m_texture.m_texture || m_panel.IsEmpty())
        return;
    Gdiplus::Bitmap pixels = BitmapOver(m_panel);
    m_texture.CopyFromBitmap(&pixels, true);
}

bool CImplPinControl::MakeTexture(IDevice* device)
{
    m_texture = Texture{};
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3 || !d3->GetD3DDevice() || m_panel.IsEmpty())
        return false;
    if (FAILED(d3->CreateTexture(static_cast<UINT>(m_panel.GetWidth()), static_cast<UINT>(m_panel.GetHeight()), 1, 0,
                                 D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr)) ||
        !m_texture.m_texture)
        return false;
    D3DSURFACE_DESC level{};
    if (FAILED(m_texture.m_texture->GetLevelDesc(0, &level)) || level.Format != D3DFMT_A8R8G8B8) {
        m_texture = Texture{};
        return false;
    }
    Upload();
    return true;
}

bool CImplPinControl::InitDeviceObjects(IDevice* device)
{
    try {
        if (!MakeTexture(device))
            return false;
        SetDirty(true);
        return CImplRenderObjBase::InitDeviceObjects(device);
    } catch (...) {
        return false;
    }
}

bool CImplPinControl::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImplRenderObjBase::DeleteDeviceObjects(device);
}

bool CImplPinControl::BuildQuad(ScreenQuadVertex out[4])
{
    D3DSURFACE_DESC level{};
    if (!m_texture.m_texture || FAILED(m_texture.m_texture->GetLevelDesc(0, &level)) || !level.Width || !level.Height)
        return false;
    const float umax = static_cast<float>(m_panel.GetWidth()) / static_cast<float>(level.Width);
    const float vmax = static_cast<float>(m_panel.GetHeight()) / static_cast<float>(level.Height);
    const RECT r = GetPlacement()->Bounds();
    const float L = static_cast<float>(r.left) - 0.5f, T = static_cast<float>(r.top) - 0.5f;
    const float R = static_cast<float>(r.right) - 0.5f, B = static_cast<float>(r.bottom) - 0.5f;
    // Texture row 0 holds the panel's bottom row: v = 0 at the bottom edge shows it upright. The
    // colours are not seen (the stages take the texture's).
    out[0] = ScreenQuadVertex{L, B, 0.0f, 1.0f, 0xFFB23456, 0.0f, 0.0f};
    out[1] = ScreenQuadVertex{L, T, 0.0f, 1.0f, 0xFF823456, 0.0f, vmax};
    out[2] = ScreenQuadVertex{R, T, 0.0f, 1.0f, 0xFF423456, umax, vmax};
    out[3] = ScreenQuadVertex{R, B, 0.0f, 1.0f, 0xFF123456, umax, 0.0f};
    return true;
}

bool CImplPinControl::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown() || !device)
        return true;
    IDirect3DDevice9* dev = D3DDeviceOf(device);
    if (!dev)
        return true;
    if (IsDirty()) {
        PaintPanel();
        // A resized panel gets its texture anew instead of being cut to the old size.
        if (m_texture.m_width != m_panel.GetWidth() || m_texture.m_height != m_panel.GetHeight())
            MakeTexture(device);
        else
            Upload();
    }
    ScreenQuadVertex quad[4];
    if (BuildQuad(quad)) {
        PinControlCheck(dev->SetTexture(0, m_texture.m_texture.Get()));
        PinControlCheck(SelectTextureStages(dev));
        PinControlCheck(dev->SetFVF(kScreenQuadFvf));
        PinControlCheck(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenQuadVertex)));
        PinControlCheck(dev->SetTexture(0, nullptr));
    }
    SetDirty(false);
    return true;
}

} // namespace RenderEngine
