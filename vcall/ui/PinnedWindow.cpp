#include "vcall/ui/PinnedWindow.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

namespace VelmoUI {

// ---- PinButton -------------------------------------------------------------------------------------------

PinButton::PinButton(HWND host, const std::u16string& id, Item::IEvents* events)
    : Button(host, id, events, kPinnedPicture)
{
    EnsureSkinPictures();
    m_unpinnedPicture.LoadPngResource(nullptr, kUnpinnedPicture);
}

void PinButton::Paint(DCHolder& dc) { DrawFrame(dc, m_pinned ? m_picture : m_unpinnedPicture); }

void PinButton::OnLButtonDown(UINT flags, int x, int y)
{
    if (RectContains(m_rect, POINT{x, y})) {
        m_pinned = !m_pinned;
        InvalidatePlacement();
        return;
    }
    Item::OnLButtonDown(flags, x, y);
}

void PinButton::OnMouseMove(UINT flags, int x, int y)
{
    const POINT p{x, y};
    if (RectContains(m_rect, p) || HitTestChildren(p)) {
        if (m_state == kNormal)
            SetState(kHover);
    } else if (m_state == kHover) {
        SetState(kNormal);
    }
    Item::OnMouseMove(flags, x, y);
}

// ---- PinnedWindow ----------------------------------------------------------------------------------------

PinnedWindow::PinnedWindow(const std::u16string& rootId, bool pinnedAtStart)
    : WindowItem(rootId, nullptr), m_pinnedAtStart(pinnedAtStart), m_toolTip(std::make_shared<ToolTip>())
{
}

PinnedWindow::~PinnedWindow()
{
    KillTimer(kHideTimer);
    m_toolTip.reset();
}

std::u16string PinnedWindow::PinText(bool pinned)
{
    return i18n::MsgCatalog::GetText(pinned ? u"Unpin this toolbar" : u"Pin this toolbar");
}

std::shared_ptr<PinButton> PinnedWindow::FindPin() const
{
    return m_root ? std::dynamic_pointer_cast<PinButton>(m_root->FindChild(kPinButtonId)) : nullptr;
}

bool PinnedWindow::IsPinned() const
{
    const auto pin = FindPin();
    return pin && pin->IsPinned();
}

void PinnedWindow::OnCreate()
{
    WindowItem::OnCreate();
    auto pin = std::make_shared<PinButton>(m_hwnd, kPinButtonId, this);
    pin->SetVisible(true);
    m_root->AddChild(pin);
    if (m_pinnedAtStart)
        pin->SetPinned();
    if (m_toolTip)
        m_toolTip->Create(m_hwnd);
}

void PinnedWindow::Paint(HDC dc)
{
    RECT client{0, 0, 0, 0};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    CDCEx(dc).FillSolidRect(0, client);
    WindowItem::Paint(dc);
}

void PinnedWindow::OnSize(UINT, int width, int height)
{
    if (!m_root)
        return;
    m_root->SetPlacement(RECT{0, 0, width, height});
    if (const auto pin = m_root->FindChild(kPinButtonId)) {
        const RECT& p = pin->GetPlacement();
        pin->SetPlacement(RECT{width - 33, 3, width - 33 + (p.right - p.left), 27});
    }
    ShowTooltip(kPinTip, true);
}

void PinnedWindow::RefreshTexts()
{
    if (m_toolTip)
        m_toolTip->UpdateText(kPinTip, PinText(IsPinned()));
}

void PinnedWindow::OnMouseMove(UINT, int, int) {}

void PinnedWindow::ShowTooltip(UINT kind, bool show)
{
    if (kind != kPinTip || !m_toolTip)
        return;
    if (!show) {
        m_toolTip->RemoveTool(kPinTip);
        return;
    }
    const auto pin = FindPin();
    if (pin && pin->IsVisible())
        m_toolTip->AddTool(kPinTip, PinText(pin->IsPinned()), pin->GetRect());
}

void PinnedWindow::Reveal()
{
    if (!IsWindowAlive())
        return;
    KillTimer(kHideTimer);
    const POINT cursor = GetCursorPos();
    if (cursor.x == m_lastCursor.x && cursor.y == m_lastCursor.y)
        return; // it just hid under a resting pointer
    m_lastCursor = cursor;
    ShowNoActivate();
    // The window lies over its siblings (the call's render area) while it shows.
    if (win::ui::Window* w = GetWnd())
        w->raise();
    SetTimer(kHideTimer, kHideCheckMs);
}

void PinnedWindow::Hide()
{
    if (IsPinned())
        return;
    m_lastCursor = GetCursorPos();
    CloseMenu();
    HideWindow();
}

void PinnedWindow::CheckHide()
{
    const POINT cursor = GetCursorPos();
    POINT p = cursor;
    if (win::ui::Window* w = GetWnd())
        if (win::ui::Window* parent = w->GetParentWindow())
            p = parent->ScreenToClient(cursor);
    p.y -= m_hitOffset;
    if (HitTest(p) || IsMenuOpen())
        return;
    KillTimer(kHideTimer);
    if (!IsWindowAlive() || IsPinned())
        return;
    m_lastCursor = cursor;
    CloseMenu();
    HideWindow();
}

bool PinnedWindow::HandleMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_TIMER:
        if (msg->wParam == kHideTimer)
            CheckHide();
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(msg->wParam), GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        break;
    case WM_CALLUI_TOOLTIP:
        ShowTooltip(static_cast<UINT>(msg->wParam), msg->lParam != 0);
        break;
    default:
        break;
    }
    return WindowItem::HandleMessage(msg);
}

void PinnedWindow::OnItemClick(const std::u16string& id, POINT)
{
    if (!SameIdAscii(id, kPinButtonId))
        return;
    if (IsPinned())
        KillTimer(kHideTimer);
    else
        SetTimer(kHideTimer, kHideCheckMs);
    ShowTooltip(kPinTip, true);
}

} // namespace VelmoUI
