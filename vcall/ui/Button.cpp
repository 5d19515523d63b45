#include "vcall/ui/Button.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/ToolTip.h"
#include "vcall/ui/Window.h"

namespace VelmoUI {

namespace {

constexpr int kFrames = 5;
constexpr COLORREF kCaptionColour = 0xFFFFFF;
constexpr char16_t kRibbonPrefix[] = u"RIBBON_ITEM_";

} // namespace

Button::Button(HWND host, const std::u16string& id, IEvents* events, WORD pictureId)
    : Button(host, id, events, pictureId, std::u16string())
{
}

Button::Button(HWND host, const std::u16string& id, IEvents* events, WORD pictureId, const std::u16string& caption)
    : ImageItem(host, id, events, pictureId), m_caption(caption)
{
    m_placement.right = m_placement.left + static_cast<int>(static_cast<unsigned>(m_picture.GetWidth()) / kFrames);
    m_rect = m_placement;
}

void Button::SetImage(WORD pictureId)
{
    ImageItem::SetImage(pictureId);
    m_placement.right = m_placement.left + static_cast<int>(static_cast<unsigned>(m_picture.GetWidth()) / kFrames);
}

void Button::SetCaption(const std::u16string& caption)
{
    m_caption = caption;
    InvalidatePlacement();
}

void Button::SetState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    InvalidatePlacement();
}

void Button::SetEnabled(bool enabled)
{
    if (enabled && m_state == kDisabled)
        SetState(kNormal);
    else if (!enabled && m_state != kDisabled)
        SetState(kDisabled);
}

void Button::DrawFrame(DCHolder& dc, const BitmapCore& strip) const
{
    if (strip.IsEmpty())
        return;
    const int frame = static_cast<int>(static_cast<unsigned>(strip.GetWidth()) / kFrames);
    strip.DrawPart(dc.GetSafeHdc(), m_placement.left, m_placement.top, frame, strip.GetHeight(), m_state * frame, 0,
                   frame, strip.GetHeight());
}

UINT Button::CaptionFormat(HDC dc, HFONT font, RECT& rect) const
{
    UINT format = 0;
    switch (m_textMode) {
    case 0:
        rect.left += m_textOffset;
        format = DT_VCENTER;
        break;
    case 1:
        rect.left += m_textOffset;
        format = DT_VCENTER | DT_CENTER;
        break;
    case 2:
        rect.top = rect.bottom - 15;
        format = DT_CENTER;
        break;
    case 3:
        format = DT_RIGHT;
        break;
    default:
        format = DT_CENTER;
        break;
    }
    CDCEx measure(dc);
    const SIZE size = measure.MeasureText(m_caption.c_str(), -1, font, 0);
    if (size.cx > rect.right - rect.left)
        format |= DT_WORDBREAK;
    return format;
}

void Button::DrawCaption(DCHolder& dc) const
{
    if (m_caption.empty())
        return;
    GdiTFont font(u"Arial", m_fontHeight, m_fontStyle);
    RECT rect = m_placement;
    const UINT format = CaptionFormat(dc.GetSafeHdc(), font, rect);
    dc.DrawText(m_caption, font, rect, format, m_state == kDisabled ? m_disabledColour : kCaptionColour, CLR_INVALID);
}

void Button::Paint(DCHolder& dc)
{
    DrawFrame(dc, m_picture);
    DrawCaption(dc);
}

void Button::OnMouseMove(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    Item::OnMouseMove(flags, x, y);
    if (RectContains(m_rect, POINT{x, y})) {
        if (!m_pressed)
            SetState((flags & MK_LBUTTON) ? kPressed : kHover);
    } else {
        SetState(kNormal);
    }
}

void Button::OnLButtonDown(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    Item::OnLButtonDown(flags, x, y);
    if (RectContains(m_rect, POINT{x, y})) {
        SetState(kPressed);
        m_pressed = true;
    }
}

void Button::OnLButtonUp(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    Item::OnLButtonUp(flags, x, y);
    const POINT p{x, y};
    if (RectContains(m_rect, p) || HitTestChildren(p)) {
        if (m_state == kPressed)
            SetState(kHover);
    } else {
        SetState(kNormal);
    }
    m_pressed = false;
}

// ---- ClickableButton -----------------------------------------------------------------------------------

ClickableButton::ClickableButton(HWND host, const std::u16string& id, IEvents* events, WORD pictureId,
                                 const std::u16string& caption)
    : Button(host, id, events, pictureId, caption)
{
}

bool ClickableButton::IsRibbonItem() const { return m_id.rfind(kRibbonPrefix, 0) == 0; }

void ClickableButton::SetChecked(bool checked)
{
    m_checked = checked;
    if (m_state != kDisabled)
        SetState(checked ? kPressed : kNormal);
}

void ClickableButton::OnLButtonDown(UINT flags, int x, int y)
{
    Button::OnLButtonDown(flags, x, y);
    if (m_state == kDisabled)
        return;
    const POINT p{x, y};
    if (RectContains(m_rect, p)) {
        m_pressed = true;
        m_checked = !m_checked;
        SetState(kPressed);
        if (m_events)
            m_events->OnItemClick(m_id, p);
    } else {
        SetState(m_checked ? kPressed : kNormal);
    }
}

void ClickableButton::OnMouseMove(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    if (!IsRibbonItem())
        Button::OnMouseMove(flags, x, y);
    if (RectContains(m_rect, POINT{x, y})) {
        if (m_checked)
            SetState(kCheckedHover);
        else if (m_state != kHover && m_state != kPressed)
            SetState(kHover);
    } else {
        if (m_checked)
            SetState(kPressed);
        else if (m_state != kNormal && m_state != kPressed)
            SetState(kNormal);
    }
}

void ClickableButton::OnLButtonUp(UINT flags, int x, int y)
{
    m_pressed = false;
    if (IsRibbonItem())
        return;
    if (m_checked)
        Item::OnLButtonUp(flags, x, y);
    else
        Button::OnLButtonUp(flags, x, y);
}

// ---- ToolTip -------------------------------------------------------------------------------------------

ToolTip::ToolTip() = default;

ToolTip::~ToolTip()
{
    // The window may outlive this helper: it must not relay to a freed control.
    if (m_owner && IsWindow(m_owner))
        if (auto* owner = static_cast<Window*>(win::ui::GetPropW(m_owner, kCreatorProp)))
            owner->SetToolTipCtrl(nullptr);
}

bool ToolTip::Create(HWND owner)
{
    win::ui::Window* wnd = owner ? win::ui::Window::FromHandle(owner) : nullptr;
    auto* toolkit = owner ? static_cast<Window*>(win::ui::GetPropW(owner, kCreatorProp)) : nullptr;
    if (!wnd || !toolkit)
        return false;
    Close();
    m_ctrl = std::make_unique<win::ui::ToolTipCtrl>();
    if (!m_ctrl->Create(wnd, win::ui::TTS_NOPREFIX | win::ui::TTS_ALWAYSTIP)) {
        m_ctrl.reset();
        return false;
    }
    m_ctrl->SetTopmost();
    m_owner = owner;
    toolkit->SetToolTipCtrl(m_ctrl.get());
    return true;
}

void ToolTip::AddTool(UINT id, const std::u16string& text, const RECT& rect)
{
    if (!m_ctrl)
        return;
    m_ctrl->DelTool(id);
    m_ctrl->AddTool(id, rect, text);
    m_ctrl->Activate(true);
}

void ToolTip::RemoveTool(UINT id)
{
    if (m_ctrl)
        m_ctrl->DelTool(id);
}

void ToolTip::UpdateText(UINT id, const std::u16string& text)
{
    if (m_ctrl && m_ctrl->HasTool(id))
        m_ctrl->AddTool(id, m_ctrl->GetToolRect(id), text);
}

void ToolTip::Close()
{
    if (!m_ctrl)
        return;
    m_ctrl->Activate(false);
    if (m_owner && IsWindow(m_owner))
        if (auto* owner = static_cast<Window*>(win::ui::GetPropW(m_owner, kCreatorProp)))
            owner->SetToolTipCtrl(nullptr);
    m_ctrl.reset();
    m_owner = nullptr;
}

} // namespace VelmoUI
