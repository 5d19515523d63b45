#include "render/BarUIObjs.h"

#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/C3DImages.h"
#include "render/C3DObjs.h"
#include "render/DDevice.h"
#include "render/VCRenEng.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

namespace RenderEngine {

namespace {

// The phone strip a telephone status covers.
constexpr int kBarUIObjsStripWidth = 158;
constexpr int kBarUIObjsStripHeight = 41;

using i18n::Tr;

bool IsTelephoneUser(CVCUser* user) { return user && user->m_Status.IsTelephone() != 0; }

ComPtr<IRenderObj> MakeCancel(UIStrip strip)
{
    return ComPtr<IRenderObj>(static_cast<IRenderObj*>(new CImpl2DButton(u"cancel", GetUIButtonStrip(strip))));
}

} // namespace

CImplBarUIObjBase::CImplBarUIObjBase(const UIRecord& record) : CImplUIObjBase(record)
{
    m_sizeMode = 2;
    CreateButtons();
}

CImplBarUIObjBase::~CImplBarUIObjBase() = default;

bool CImplBarUIObjBase::IsTelephoneStatus()
{
    return m_type == uiMyCallPhone ||
           ((m_type == uiCallCanceled || m_type == uiNoRespond || m_type == uiBusy) && IsTelephoneUser(m_second.Get()));
}

SIZE CImplBarUIObjBase::GetObjectSize()
{
    if (IsTelephoneStatus())
        return SIZE{kBarUIObjsStripWidth, kBarUIObjsStripHeight};
    switch (m_sizeMode) {
    case 0:
        return SIZE{74, 61};
    case 1:
        return SIZE{96, 79};
    case 2:
        return SIZE{146, 120};
    default:
        return SIZE{0, 0};
    }
}

ComPtr<IRenderObj> CImplBarUIObjBase::GetCancelButton()
{
    if (IsTelephoneStatus())
        return m_cancelSmall;
    return m_sizeMode == 2 ? m_cancelLarge : m_sizeMode == 1 ? m_cancelMedium : m_cancelSmall;
}

void CImplBarUIObjBase::CreateButtons()
{
    if (!m_cancelLarge)
        m_cancelLarge = MakeCancel(UIStrip::kBar1);
    if (!m_cancelMedium)
        m_cancelMedium = MakeCancel(UIStrip::kBar2);
    if (!m_cancelSmall)
        m_cancelSmall = MakeCancel(UIStrip::kBar3);
    for (IRenderObj* button : {m_cancelLarge.Get(), m_cancelMedium.Get(), m_cancelSmall.Get()})
        button->SetVisible(true);
    RemoveChild(u"cancel");
    AddChild(GetCancelButton().Get());
}

void CImplBarUIObjBase::SetTexts()
{
    const bool phone = IsTelephoneStatus();
    m_text1.color = 0xFFFFFFFF;
    const float pixels = phone || m_sizeMode == 0 ? 11.0f : 12.0f;
    m_text1.font = std::make_unique<Gdiplus::Font>(u"Arial", pixels, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    const std::u16string called = m_second ? m_second->GetDisplayName() : std::u16string();
    const bool small = m_sizeMode == 0;
    auto set = [&](std::u16string first, std::u16string second) {
        m_text1.text = std::move(first);
        m_text2.text = std::move(second);
    };
    switch (m_type) {
    case uiCallCanceled:
        set(Tr(small ? u"Canceled" : u"Canceled\ncalling"), called);
        break;
    case uiMyCall:
        set(Tr(small ? u"Calling" : u"%s\ncalling"), called);
        break;
    case uiNoRespond:
        if (phone)
            set(called, Tr(u"No response"));
        else
            set(Tr(small ? u"No\nresponse" : u"No response"), called);
        break;
    case uiBusy:
        if (phone)
            set(called, Tr(u"Busy"));
        else
            set(Tr(u"Busy"), called);
        break;
    case uiMyCallPhone:
        set(Tr(u"Calling"), called);
        break;
    default:
        break;
    }
}

void CImplBarUIObjBase::LayoutContent()
{
    const SIZE size = GetObjectSize();
    const int W = size.cx, H = size.cy;
    ComPtr<IButton> cancel = QueryRenderInterface<IButton>(FindChild(u"cancel").Get());
    const SIZE b = cancel ? cancel->GetImageSize() : SIZE{0, 0};
    const int bw = b.cx, bh = b.cy;
    auto set = [](UIText& t, int x, int y, int w, int h) {
        t.rect[0] = float(x), t.rect[1] = float(y), t.rect[2] = float(w), t.rect[3] = float(h);
    };
    auto place = [&](int x, int y) {
        if (cancel)
            cancel->SetRect(x, y, bw, bh);
    };
    const bool phone = IsTelephoneStatus();
    const bool large = m_sizeMode == 1 || m_sizeMode == 2;
    switch (m_type) {
    case uiMyCall:
        if (large) {
            const int y0 = (H - bh - 45) / 2;
            set(m_text1, 2, y0, W - 4, 28);
            set(m_text2, 2, y0 + 28, W - 4, 12);
            place((W - bw) / 2, y0 + 45);
        } else {
            const int y0 = (H - bh - 13) / 2;
            set(m_text1, 0, y0, W, 13);
            place((W - bw) / 2, y0 + 16);
        }
        break;
    case uiMyCallPhone: {
        const int y0 = (H - 26) / 2;
        set(m_text1, 2, y0, W - bw - 7, 12);
        set(m_text2, 2, y0 + 14, W - bw - 7, 12);
        place(W - bw - 5, (H - bh) / 2);
        break;
    }
    case uiCallCanceled:
        if (phone)
            break;
        if (large) {
            const int y0 = (H - 40) / 2;
            set(m_text1, 2, y0, W - 4, 26);
            set(m_text2, 2, y0 + 28, W - 4, 12);
        } else {
            set(m_text1, 0, (H - 11) / 2, W, 11);
        }
        break;
    case uiNoRespond:
    case uiBusy:
        if (phone) {
            const int y0 = (H - 26) / 2;
            set(m_text1, 2, y0, W, 12);
            set(m_text2, 2, y0 + 14, W, 12);
        } else if (large) {
            const int y0 = (H - 26) / 2;
            set(m_text1, 2, y0, W - 4, 14);
            set(m_text2, 2, y0 + 14, W - 4, 12);
        } else {
            const int t = m_type == uiNoRespond ? 22 : 11;
            set(m_text1, 0, (H - t) / 2, W, t);
        }
        break;
    default:
        break;
    }
}

void CImplBarUIObjBase::PaintContent()
{
    const RECT r = GetPlacement()->Bounds();
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (!engine)
        return;
    if (ComPtr<IRenderObj> cancel = FindChild(u"cancel")) {
        IUIAction* action = cancel->GetUIAction();
        ComPtr<IUIAction> shared(action);
        for (IRenderObj* button : {m_cancelLarge.Get(), m_cancelMedium.Get(), m_cancelSmall.Get()})
            button->SetUIAction(shared.Get());
    }
    if (const int32_t mode = engine->GetLayoutMode(); mode != m_sizeMode) {
        m_sizeMode = mode;
        ComPtr<IRenderObj> shown = FindChild(u"cancel");
        ComPtr<IRenderObj> wanted = GetCancelButton();
        if (shown && wanted && shown.Get() != wanted.Get())
            ReplaceChild(shown.Get(), wanted.Get());
    }
    LayoutContent();
    SetTexts();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (m_canvas && (int(m_canvas->GetWidth()) != w || int(m_canvas->GetHeight()) != h))
        m_canvas.reset();
    if (w <= 0 || h <= 0)
        return; // nothing to paint on before the object is placed
    if (!m_canvas)
        m_canvas = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
    Gdiplus::Graphics g(m_canvas.get());
    g.Clear(Gdiplus::Color(0x00000000));
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const bool phone = IsTelephoneStatus();
    Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000)};
    Gdiplus::Pen border(Gdiplus::Color(0xFFC0C0C0), 1.0f);
    if (phone) {
        g.FillRectangle(&black, 0, 0, w, h);
        g.DrawRectangle(&border, 0, 0, w - 1, h - 1);
    } else {
        const SIZE size = GetObjectSize();
        g.FillRectangle(&black, 0, 0, size.cx, size.cy);
        border.SetLineJoin(Gdiplus::LineJoinMiter);
        border.SetAlignment(Gdiplus::PenAlignmentInset);
        g.DrawRectangle(&border, 0, 0, size.cx - 1, size.cy - 1);
    }
    Gdiplus::SolidBrush firstBrush{Gdiplus::Color(m_text1.color)};
    Gdiplus::SolidBrush secondBrush{Gdiplus::Color(m_text2.color)};
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    auto draw = [&](const std::u16string& text, const UIText& line, const Gdiplus::Brush& brush) {
        if (!line.font || text.empty())
            return;
        g.DrawString(text.c_str(), static_cast<INT>(text.size()), line.font.get(),
                     Gdiplus::RectF(line.rect[0], line.rect[1], line.rect[2], line.rect[3]), &format, &brush);
    };
    const bool calledPhone = IsTelephoneUser(m_second.Get());
    const bool contact = (m_type == uiCallCanceled || m_type == uiMyCall || m_type == uiNoRespond || m_type == uiBusy);
    bool button = false;
    if ((m_type == uiCallCanceled || m_type == uiMyCall) && calledPhone) {
        // A call to a telephone number in a contact's place: the box alone.
    } else if ((m_type == uiNoRespond || m_type == uiBusy) && phone) {
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        draw(m_text1.text, m_text1, firstBrush);
        draw(m_text2.text, m_text2, secondBrush);
    } else if (contact && m_sizeMode != 0) {
        draw(SubstituteName(m_text1.text, m_callerName), m_text1, firstBrush);
        draw(m_text2.text, m_text2, secondBrush);
        button = m_type == uiMyCall;
    } else if (contact) {
        const bool gold = m_type == uiNoRespond || m_type == uiBusy;
        draw(m_text1.text, m_text1, gold ? static_cast<Gdiplus::Brush&>(secondBrush) : firstBrush);
        button = m_type == uiMyCall;
    } else if (m_type == uiMyCallPhone && m_text1.font) {
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        draw(FormatMainText(), m_text1, firstBrush);
        draw(m_text2.text, m_text2, secondBrush);
        button = true;
    }
    if (button)
        if (ComPtr<IButton> cancel = QueryRenderInterface<IButton>(FindChild(u"cancel").Get()))
            cancel->Draw(g);
}

void CImplBarUIObjBase::PaintGated()
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (!engine)
        return;
    const bool aboutPhone = m_type == uiMyCallPhone || IsTelephoneUser(m_second.Get());
    if (engine->IsPhonesBarEnabled() || !aboutPhone)
        PaintContent();
}

void CImplBarUIObjBase::Arrange(int, int, int)
{
    const bool phoneType = m_type == uiCallCanceled || m_type == uiNoRespond || m_type == uiBusy || m_type == uiMyCallPhone;
    if (!phoneType || !IsTelephoneUser(m_second.Get()))
        return;
    IRenderEngine* engine = GetEngine();
    ComPtr<IRenderObj> list = engine ? engine->FindChild(u"Phone List") : ComPtr<IRenderObj>();
    if (!list)
        return;
    const ObjPlacement* at = list->GetPlacement();
    const ObjPlacement target = ObjPlacement::FromRect(at->pt[0], at->pt[1], kBarUIObjsStripWidth, kBarUIObjsStripHeight);
    if (target != *GetPlacement())
        Place(target);
}

// ---- Direct3D ----------------------------------------------------------------------------------

bool CImpl3DBarUIObj::Render(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return false;
    PaintGated();
    Gdiplus::Bitmap* canvas = GetCanvas();
    if (!canvas)
        return false;
    const int W = static_cast<int>(canvas->GetWidth()), H = static_cast<int>(canvas->GetHeight());
    if (m_texture.m_texture) {
        D3DSURFACE_DESC desc{};
        if (m_texture.m_texture->GetLevelDesc(0, &desc) < 0 || desc.Format != D3DFMT_A8R8G8B8) {
            m_texture = Texture{};
            return false;
        }
    }
    if (!m_texture.m_texture || m_texture.m_width != W || m_texture.m_height != H) {
        m_texture = Texture{};
        SYSUtils::ThrowIfFailed(d3->CreateTexture(static_cast<UINT>(W), static_cast<UINT>(H), 1, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_MANAGED, m_texture, nullptr));
        SetDirtyEx(true, false);
    }
    if (IsDirty())
        m_texture.CopyFromBitmap(canvas, true);
    D3DSURFACE_DESC level{};
    SYSUtils::ThrowIfFailed(m_texture.m_texture->GetLevelDesc(0, &level));
    SYSUtils::ThrowIfFailed(dev->SetTexture(0, m_texture.m_texture.Get()));
    SYSUtils::ThrowIfFailed(SelectTextureStages(dev));
    const float u = level.Width ? float(W) / float(level.Width) : 0.0f;
    const float v = level.Height ? float(H) / float(level.Height) : 0.0f;
    const RECT r = GetPlacement()->Bounds();
    auto at = [](LONG x, LONG y, float tu, float tv) {
        return ScreenQuadVertex{float(x) - 0.5f, float(y) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, tu, tv};
    };
    // The texture holds the picture's bottom row first: bottom-left takes (0, 0).
    const ScreenQuadVertex quad[4] = {at(r.left, r.bottom, 0, 0), at(r.left, r.top, 0, v), at(r.right, r.top, u, v),
                                at(r.right, r.bottom, u, 0)};
    SYSUtils::ThrowIfFailed(dev->SetFVF(kScreenQuadFvf));
    SYSUtils::ThrowIfFailed(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenQuadVertex)));
    SetDirtyEx(false, true);
    return true;
}

bool CImpl3DBarUIObj::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImplBarUIObjBase::DeleteDeviceObjects(device);
}

// ---- 2D ------------------------------------------------------------------------------------------

bool CImplBarUIObj::Render(IDevice* device)
{
    PaintGated();
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    Gdiplus::Bitmap* canvas = GetCanvas();
    if (dd && canvas) {
        const RECT r = GetPlacement()->Bounds();
        IDDevice::Surface picture;
        picture.m_bitmap = std::shared_ptr<Gdiplus::Bitmap>(canvas, [](Gdiplus::Bitmap*) {});
        dd->DrawSurface(picture, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    return true;
}

} // namespace RenderEngine
