#include "render/RenderButtons.h"

#include "guiutils/SystemButton.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/RenderEngine.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "vcall/VCUser.h"

#include <cmath>

namespace RenderEngine {

CImplButtonBase::CImplButtonBase(const std::u16string& name, CSystemButton* strip) : CImplRenderObjBase(name), m_strip(strip) {}

void* CImplButtonBase::FindInterface(REFIID iid)
{
    if (iid == IButton::kIID)
        return static_cast<IButton*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

bool CImplButtonBase::IsTwoState() const { return m_strip && m_strip->IsEightFrames(); }

void CImplButtonBase::SetScale(float scale)
{
    m_scale = scale;
    UpdateScreenRect();
}

void CImplButtonBase::SetAlpha(float alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    SetDirty(true);
}

SIZE CImplButtonBase::GetImageSize()
{
    if (!m_strip)
        return SIZE{0, 0};
    return SIZE{m_strip->GetWidth(), m_strip->GetHeight()};
}

void CImplButtonBase::UpdateScreenRect()
{
    const ObjPlacement kept = *GetPlacement();
    SetOrigin(static_cast<int>(std::trunc(static_cast<float>(kept.pt[0]) * m_scale)),
              static_cast<int>(std::trunc(static_cast<float>(kept.pt[1]) * m_scale)));
    const POINT p = ToAbsolute(0, 0);
    const SIZE frame = GetImageSize();
    m_screen = RECT{p.x, p.y, p.x + static_cast<LONG>(std::trunc(static_cast<float>(frame.cx) * m_scale)),
                    p.y + static_cast<LONG>(std::trunc(static_cast<float>(frame.cy) * m_scale))};
    SetPlacement(kept);
}

void CImplButtonBase::UpdateLayout()
{
    CImplRenderObjBase::UpdateLayout();
    UpdateScreenRect();
}

bool CImplButtonBase::Draw(Gdiplus::Graphics& graphics)
{
    if (IsVisible() && m_strip) {
        const ObjPlacement* at = GetPlacement();
        const float x = static_cast<float>(at->pt[0]), y = static_cast<float>(at->pt[1]);
        if (m_alpha == 1.0f) {
            m_strip->DrawFrameGdiPlus(graphics, m_state, x, y);
        } else {
            // The strip's own alpha times the button's opacity.
            Gdiplus::ColorMatrix fade{};
            for (int i = 0; i < 5; ++i)
                fade.m[i][i] = 1.0f;
            fade.m[3][3] = m_alpha;
            Gdiplus::ImageAttributes attributes;
            attributes.SetColorMatrix(&fade);
            m_strip->DrawFrameGdiPlus(graphics, m_state, x, y, &attributes);
        }
    }
    SetDirty(false);
    return true;
}

bool CImplButtonBase::DrawToDC(HDC dc)
{
    if (IsVisible() && m_strip) {
        const ObjPlacement* at = GetPlacement();
        m_strip->DrawFrame(dc, m_state, at->pt[0], at->pt[1]);
    }
    SetDirty(false);
    return true;
}

bool CImplButtonBase::HitTest(int x, int y)
{
    return x >= m_screen.left && x < m_screen.right && y >= m_screen.top && y < m_screen.bottom;
}

bool CImplButtonBase::IsInactive()
{
    const int16_t disabled = IsTwoState() ? kBtnTwoStateDisabled : kBtnDisabled;
    return m_state == disabled || !IsVisible() || !IsShown();
}

void CImplButtonBase::MarkOwnerDirty()
{
    if (IRenderObj* parent = GetParent())
        parent->SetDirty(true);
    else
        SetDirty(true);
}

bool CImplButtonBase::OnMouseMove(UINT, int x, int y)
{
    if (IsInactive()) {
        m_hover = false;
        return true;
    }
    const bool hit = HitTest(x, y);
    if (hit) {
        if (IRenderEngine* engine = GetEngine()) {
            engine->SetCursor(win::ui::LoadSystemCursor(IDC_HAND_ID));
            engine->SetTooltip(GetTooltip(), GetId());
        }
    }
    if (hit == m_hover)
        return true;
    SetDirty(true);
    m_hover = hit;
    if (!IsTwoState()) {
        m_state = hit ? kBtnHover : kBtnNormal;
        return true;
    }
    if (hit) {
        if (m_state == kBtnOff)
            m_state = kBtnOffHover;
        else if (m_state == kBtnOn)
            m_state = kBtnOnHover;
    } else {
        if (m_state == kBtnOffHover || m_state == kBtnPressedOff)
            m_state = kBtnOff;
        else if (m_state == kBtnOnHover || m_state == kBtnPressedOn)
            m_state = kBtnOn;
    }
    return true;
}

bool CImplButtonBase::OnLButtonDown(UINT, int x, int y)
{
    if (IsInactive() || !m_hover)
        return true;
    const bool twoState = IsTwoState();
    if (!HitTest(x, y)) {
        m_hover = false;
        if (!twoState)
            m_state = kBtnNormal;
        else if (m_state == kBtnOnHover)
            m_state = kBtnOn;
        else if (m_state == kBtnOffHover)
            m_state = kBtnOff;
        SetDirty(true);
        return true;
    }
    if (!twoState)
        m_state = kBtnPressed;
    else if (m_state == kBtnOff || m_state == kBtnOffHover)
        m_state = kBtnPressedOff;
    else if (m_state == kBtnOn || m_state == kBtnOnHover)
        m_state = kBtnPressedOn;
    MarkOwnerDirty();
    return true;
}

bool CImplButtonBase::OnLButtonUp(UINT, int x, int y)
{
    if (IsInactive() || !m_hover)
        return true;
    const bool twoState = IsTwoState();
    if (!HitTest(x, y)) {
        m_hover = false;
        if (!twoState || m_state == kBtnPressedOff)
            m_state = kBtnNormal;
        else if (m_state == kBtnPressedOn)
            m_state = kBtnOn;
        SetDirty(true);
        return true;
    }
    bool click = false;
    if (!twoState) {
        click = m_state == kBtnPressed;
        m_state = kBtnNormal;
    } else if (m_state == kBtnPressedOff) {
        click = true;
        m_state = kBtnOnHover;
    } else if (m_state == kBtnPressedOn) {
        click = true;
        m_state = kBtnOffHover;
    }
    MarkOwnerDirty();
    if (click)
        RunUIAction();
    return false;
}

HRESULT CImplUIActionBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIID && iid != IRenderObj::IUIAction::kIID)
        return E_NOINTERFACE;
    *out = static_cast<IRenderObj::IUIAction*>(this);
    AddRef();
    return S_OK;
}

ULONG CImplUIActionBase::Release()
{
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

CImplStdButtonAction::CImplStdButtonAction(int32_t kind, CVCUser* user, int16_t menuCode)
    : m_user(user), m_kind(kind), m_menuCode(menuCode)
{
}

CImplStdButtonAction::~CImplStdButtonAction() = default;

void CImplStdButtonAction::Execute()
{
    if (!m_owner)
        return;
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(m_owner->GetEngine());
    if (!engine)
        return;
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (!mgr)
        return;
    switch (m_kind) {
    case kDrop:
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(m_owner))
            button->SetState(kBtnDisabled);
        mgr->DropCall(m_user.Get());
        break;
    case kMenu:
        engine->ShowUserMenu(m_user.Get(), m_menuCode);
        break;
    case kMinimize:
        mgr->MinimizeUser(m_user.Get());
        break;
    case kRestore:
        mgr->RestoreUser(m_user.Get());
        break;
    case kPin: {
        // Only the full-screen engine answers its controls, when asked for the manager's IID.
        IFullScreenControl* controls = nullptr;
        if (SUCCEEDED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) && controls) {
            ComPtr<IFullScreenControl> keep;
            keep.Attach(controls);
            keep->SetPinned(!keep->IsPinned());
        }
        break;
    }
    default:
        break;
    }
}

void CImplUpDownAction::Execute()
{
    if (!m_target)
        return;
    ComPtr<IPhoneList> hold(m_target);
    hold->Scroll(m_direction == 1);
}

} // namespace RenderEngine
