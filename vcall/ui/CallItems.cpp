#include "vcall/ui/CallItems.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Window.h"
#include "vcall/ui/StatusItems.h"

namespace VelmoUI {

// ---- Credits ---------------------------------------------------------------------------------------------

Credits::Credits(HWND host, const std::u16string& id, Item::IEvents* events) : Item(host, id, events), m_balloon(*this)
{
    m_placement.right = m_placement.left + kWidth;
    m_rect = m_placement;
    auto image = std::make_shared<ImageItem>(host, kCreditsImageId, this, kCoin);
    image->SetVisible(true);
    AddChild(image);
    auto button = std::make_shared<ClickableButton>(host, kCreditsButtonId, this, kWarning);
    AddChild(button);
}

Credits::~Credits() { m_balloon.Close(); }

std::shared_ptr<ClickableButton> Credits::WarningButton() const
{
    return std::dynamic_pointer_cast<ClickableButton>(FindChild(kCreditsButtonId));
}

void Credits::SetAmountText(const std::u16string& text)
{
    m_amount = text;
    InvalidatePlacement();
}

void Credits::Show(int kind, bool show)
{
    if (kind == m_kind) {
        if (show != m_visible) {
            m_visible = show;
            InvalidatePlacement();
        }
        return;
    }
    if (!show)
        return;
    m_kind = kind;
    const auto image = FindChild(kCreditsImageId);
    const auto button = WarningButton();
    if (image && button) {
        if (kind == kWarningKind) {
            ShowBalloon(true);
            image->SetVisible(false);
            button->SetVisible(true);
        } else {
            image->SetVisible(true);
            button->SetVisible(false);
            ShowBalloon(false);
        }
    }
    m_visible = true;
    InvalidatePlacement();
}

void Credits::SetCompact()
{
    Item::SetCompact();
    if (const auto image = std::dynamic_pointer_cast<ImageItem>(FindChild(kCreditsImageId)))
        image->SetImage(kCompactCoin);
    if (const auto button = WarningButton())
        button->SetImage(kCompactWarning);
    m_placement.right = m_placement.left + kCompactWidth;
}

void Credits::SetPlacement(const RECT& placement)
{
    m_placement = placement;
    UpdateLayout();
    auto place = [&](const std::shared_ptr<Item>& item, int dx, int dy) {
        if (!item)
            return;
        const RECT& p = item->GetPlacement();
        const int left = m_placement.left + dx, top = m_placement.top + dy;
        item->SetPlacement(RECT{left, top, left + (p.right - p.left), top + (p.bottom - p.top)});
    };
    place(FindChild(kCreditsImageId), m_compact ? 5 : 4, m_compact ? 1 : 5);
    place(FindChild(kCreditsButtonId), m_compact ? 3 : 0, m_compact ? 1 : 0);
}

RECT Credits::AmountRect() const
{
    return RECT{m_placement.left + (m_compact ? 28 : 33), m_placement.top + (m_compact ? 3 : 10), m_placement.right,
                m_placement.bottom};
}

void Credits::Paint(DCHolder& dc)
{
    Item::Paint(dc);
    GdiTFont font(u"Arial", 11, TextInfo::kBold);
    dc.DrawText(m_amount, font, AmountRect(), DT_END_ELLIPSIS, 0xFFFFFF, CLR_INVALID);
}

void Credits::OnMouseMove(UINT, int x, int y)
{
    const auto button = WarningButton();
    if (!button)
        return;
    const int state = button->GetState();
    if (RectContains(button->GetPlacement(), POINT{x, y})) {
        if (button->IsChecked())
            button->SetState(Button::kCheckedHover);
        else if (state != Button::kPressed && state != Button::kHover)
            button->SetState(Button::kHover);
    } else {
        if (button->IsChecked())
            button->SetState(Button::kPressed);
        else if (state != Button::kPressed && state != Button::kNormal)
            button->SetState(Button::kNormal);
    }
}

void Credits::OnLButtonDown(UINT, int x, int y)
{
    const auto button = WarningButton();
    if (!button)
        return;
    if (!RectContains(button->GetPlacement(), POINT{x, y})) {
        button->SetState(button->IsChecked() ? Button::kPressed : Button::kNormal);
        return;
    }
    const bool wasChecked = button->IsChecked();
    button->SetChecked(!wasChecked);
    if (wasChecked) {
        CloseBalloon();
        return;
    }
    button->SetState(Button::kPressed);
    if (m_kind == kWarningKind && !m_balloon.IsOpen())
        ShowBalloon(true);
}

void Credits::ShowBalloon(bool show)
{
    if (!show) {
        CloseBalloon();
        InvalidatePlacement();
        return;
    }
    if (!BarInForeground(m_host))
        return;
    if (const auto button = WarningButton())
        button->SetChecked(true); // pressed unless disabled
    auto content = std::make_shared<AlertInfo>();
    content->Icon = kAlertIconInfo;
    content->Text.Text = i18n::MsgCatalog::GetText(u"You are running out of credits.");
    const POINT anchor{m_placement.left + 15, m_placement.top};
    m_balloon.Open(std::make_shared<BalloonTimer>(this, kBalloonTimeout), std::move(content), &anchor);
    InvalidatePlacement();
}

void Credits::CloseBalloon()
{
    if (const auto button = WarningButton())
        CloseItemBalloon(m_balloon, *button);
    else
        m_balloon.Close();
}

bool Credits::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_BALLOON_LINK && m_balloon.IsOpen() && GetEvents()) {
        m_balloon.HandleMessage(*msg, GetEvents());
        CloseBalloon();
    } else if (msg->message == WM_CALLUI_CLOSE_POPUPS) {
        CloseBalloon();
    }
    return Item::HandleMessage(msg);
}

void Credits::OnItemClick(const std::u16string& id, POINT) { m_balloon.OnItemClick(id); }

// ---- WatchTogetherButton -------------------------------------------------------------------------------

WatchTogetherButton::WatchTogetherButton(HWND host, const std::u16string& id, Item::IEvents* events)
    : ClickableButton(host, id, events, kPicture), m_aloneBalloon(*this), m_hoverBalloon(*this)
{
}

WatchTogetherButton::~WatchTogetherButton()
{
    CloseHoverBalloon();
    m_aloneBalloon.Close();
}

bool WatchTogetherButton::HostVisible() const
{
    win::ui::Window* w = m_host ? win::ui::Window::FromHandle(m_host) : nullptr;
    return w && w->isVisible();
}

bool WatchTogetherButton::HostTimer(bool start)
{
    win::ui::Window* w = m_host ? win::ui::Window::FromHandle(m_host) : nullptr;
    if (!w)
        return false;
    return start ? w->SetTimer(kHintTimer, kHintDelayMs) != 0 : w->KillTimer(kHintTimer) != FALSE;
}

void WatchTogetherButton::CloseHoverBalloon()
{
    m_hoverBalloon.Close();
    m_hoverArmed = true;
}

void WatchTogetherButton::CloseAloneBalloon() { m_aloneBalloon.Close(); }

void WatchTogetherButton::ShowHoverBalloon(bool show)
{
    if (!HostVisible())
        return;
    if (!show) {
        if (m_hoverBalloon.Get())
            CloseHoverBalloon();
        return;
    }
    if (m_hoverBalloon.Get() || GetState() == kDisabled)
        return;
    auto content = std::make_shared<AlertInfo>();
    content->Text.Text = i18n::MsgCatalog::GetText(u"Watch videos with your friends.");
    content->Text.PixelHeight = 14;
    m_hoverBalloon.Open(std::make_shared<BalloonTimer>(this, kHintTimeout), std::move(content));
}

void WatchTogetherButton::ShowAloneBalloon(bool show)
{
    if (!HostVisible())
        return;
    if (!show) {
        if (m_aloneBalloon.Get())
            CloseAloneBalloon();
        return;
    }
    if (m_aloneBalloon.Get())
        return;
    auto content = std::make_shared<AlertInfo>();
    content->Text.Text = i18n::MsgCatalog::GetText(u"You are watching videos alone. Invite friends to watch with you.");
    content->Text.PixelHeight = 12;
    content->Text.Colour = 0xFFFFFF;
    content->Link.Text = i18n::MsgCatalog::GetText(u"Click here to add to the call.");
    content->Link.PixelHeight = 12;
    content->Link.Style = TextInfo::kUnderline;
    content->Link.Colour = 0x0080FF;
    content->LinkId = kReminderLinkId;
    m_aloneBalloon.Open(std::make_shared<BalloonTimer>(this, kReminderTimeout), std::move(content));
}

void WatchTogetherButton::OnMouseMove(UINT flags, int x, int y)
{
    ClickableButton::OnMouseMove(flags, x, y);
    if (HitTest(POINT{x, y})) {
        if (!IsChecked() && !m_hoverPending && m_hoverArmed && !m_aloneBalloon.Get()) {
            m_hoverPending = true;
            m_hoverArmed = false;
            HostTimer(true);
        }
        return;
    }
    m_hoverArmed = true;
    HostTimer(false);
    m_hoverPending = false;
    if (HostVisible() && m_hoverBalloon.Get())
        CloseHoverBalloon();
}

bool WatchTogetherButton::HandleMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_TIMER:
        if (msg->wParam == kHintTimer) {
            HostTimer(false);
            if (!IsChecked()) {
                ShowHoverBalloon(true);
                m_hoverPending = false;
            }
        }
        break;
    case WM_MOUSEMOVE:
        for (const BalloonOwner* owner : {&m_hoverBalloon, &m_aloneBalloon})
            if (const auto& b = owner->Get(); b && b->IsWindowAlive())
                b->GetWnd()->SendMessage(WM_MOUSEMOVE, msg->wParam, msg->lParam);
        break;
    case WM_CALLUI_BALLOON_LINK:
        if (const auto& reminder = m_aloneBalloon.Get()) {
            const int link = reminder->GetLinkId();
            if (GetEvents())
                GetEvents()->OnLinkClick(link);
            if (HostVisible() && m_aloneBalloon.Get())
                CloseAloneBalloon();
        }
        break;
    case WM_CALLUI_CLOSE_POPUPS:
        CloseHoverBalloon();
        CloseAloneBalloon();
        return false;
    default:
        break;
    }
    return ClickableButton::HandleMessage(msg);
}

void WatchTogetherButton::OnClose()
{
    CloseHoverBalloon();
    CloseAloneBalloon();
}

void WatchTogetherButton::OnItemClick(const std::u16string& id, POINT)
{
    if (SameIdAscii(id, kBalloonLink) && m_host)
        PostMessageW(m_host, WM_CALLUI_BALLOON_LINK, 0, 0);
}

} // namespace VelmoUI
