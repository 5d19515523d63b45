#include "vcall/ui/StatusItems.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "guiutils/SkinPictures.h"
#include "platform/ui/Window.h"
#include "vcall/RecordingMgr.h"

#include <algorithm>

namespace VelmoUI {

namespace {

constexpr COLORREF kLinkColour = 0x35A5B7;

} // namespace

void CloseItemBalloon(BalloonOwner& balloon, ClickableButton& item)
{
    balloon.Close();
    item.SetChecked(false);
    if (item.GetState() != Button::kDisabled)
        item.SetState(Button::kNormal);
}

// ---- QualityMeter ---------------------------------------------------------------------------------------

QualityMeter::QualityMeter(HWND host, Item::IEvents* events)
    : ClickableButton(host, kQualityMeterId, events, kPicture), m_balloon(*this)
{
}

QualityMeter::~QualityMeter() { m_balloon.Close(); }

int QualityMeter::LitBars(int level, bool enabled)
{
    const int bars = (std::max(level, 0) * 6 / 10 + 5) / 10;
    return bars == 0 && level != -1 && enabled ? 1 : bars;
}

COLORREF QualityMeter::ClassColour(int level)
{
    const int bars = (std::max(level, 0) * 6 / 10 + 5) / 10;
    return bars > 4 ? kGood : bars >= 3 ? kFair : kPoor;
}

void QualityMeter::SetLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    InvalidatePlacement();
}

void QualityMeter::Paint(DCHolder& dc)
{
    Button::Paint(dc);
    const int lit = LitBars(m_level, IsEnabled());
    const COLORREF colour = ClassColour(m_level);
    GdiTPen outline(0, 1);
    for (int bar = 6; bar >= 1; --bar) {
        const int step = 6 - bar;
        const RECT r{m_placement.right - 7 - 4 * step, m_placement.top + 8 + 3 * step, m_placement.right - 2 - 4 * step,
                     m_placement.top + 28};
        dc.FrameRect(outline, r);
        dc.FillSolidRect(lit >= bar ? colour : kUnlit, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
    }
}

void QualityMeter::OnLButtonDown(UINT flags, int x, int y)
{
    ClickableButton::OnLButtonDown(flags, x, y);
    if (!IsEnabled() || !RectContains(m_rect, POINT{x, y}))
        return;
    if (!IsChecked() && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    else if (m_host)
        PostMessageW(m_host, WM_CALLUI_QUALITY_BALLOON, 0, 0);
}

void QualityMeter::OpenBalloon()
{
    const int bars = (std::max(m_level, 0) * 6 / 10 + 5) / 10;
    const char16_t* text =
        bars > 4 ? u"Your current network conditions are good. How does your network affect video call quality?"
        : bars >= 3
            ? u"Your current network conditions are fair. How does your network affect video call quality?"
            : u"Your current network conditions are poor. How does your network affect video call quality?";
    auto content = std::make_shared<AlertInfo>();
    content->Icon = kAlertIconInfo;
    content->LinkId = kLinkId;
    content->Link.Text = i18n::MsgCatalog::GetText(u"Learn more");
    content->Link.Colour = kLinkColour;
    content->Link.Style = TextInfo::kUnderline;
    content->Text.Text = i18n::MsgCatalog::GetText(text);
    m_balloon.Open(std::make_shared<BalloonTimer>(this, kBalloonTimeout), std::move(content));
}

bool QualityMeter::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_QUALITY_BALLOON)
        OpenBalloon();
    else if (msg->message == WM_CALLUI_BALLOON_LINK && m_balloon.IsOpen() && GetEvents()) {
        m_balloon.HandleMessage(*msg, GetEvents());
        CloseItemBalloon(m_balloon, *this);
    } else if (msg->message == WM_CALLUI_CLOSE_POPUPS && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    return ClickableButton::HandleMessage(msg);
}

void QualityMeter::OnClose() { CloseItemBalloon(m_balloon, *this); }

void QualityMeter::OnItemClick(const std::u16string& id, POINT) { m_balloon.OnItemClick(id); }

bool BarInForeground(HWND host)
{
    win::ui::Window* w = host ? win::ui::Window::FromHandle(host) : nullptr;
    if (!w || !w->isVisible() || w->window()->isMinimized())
        return false;
    return w->window()->isActiveWindow();
}

// ---- AlertsButton ---------------------------------------------------------------------------------------

AlertsButton::AlertsButton(HWND host, Item::IEvents* events)
    : ClickableButton(host, kAlertsButtonId, events, kPicture), m_balloon(*this)
{
}

AlertsButton::~AlertsButton()
{
    DetachAll();
    m_balloon.Close();
    m_alertsMgr.reset();
}

void AlertsButton::Post(UINT message, WPARAM wParam) const
{
    if (m_host)
        PostMessageW(m_host, message, wParam, 0);
}

void AlertsButton::Show(const std::shared_ptr<AlertInfo>& alert)
{
    if (!alert)
        return;
    if (IsEnabled())
        SetChecked(true);
    if (!m_balloon.IsOpen()) {
        if (!m_balloon.Open(std::make_shared<BalloonAlertWindow>(this), alert))
            return;
    } else {
        m_balloon.Get()->SetContent(alert, true);
    }
    auto* balloon = static_cast<BalloonAlertWindow*>(m_balloon.Get().get());
    balloon->SetPage(m_alertsMgr->GetCurrentIndex() + 1, m_alertsMgr->GetCount());
}

void AlertsButton::ShowAlert(bool advance)
{
    if (!m_alertsMgr || !BarInForeground(m_host))
        return;
    Show(m_alertsMgr->GetAlert(advance));
}

void AlertsButton::ShowPreviousAlert()
{
    if (!m_alertsMgr || !BarInForeground(m_host))
        return;
    Show(m_alertsMgr->GetPrevAlert());
}

void AlertsButton::OnLButtonDown(UINT flags, int x, int y)
{
    ClickableButton::OnLButtonDown(flags, x, y);
    if (!IsEnabled() || !IsVisible() || !RectContains(m_rect, POINT{x, y}))
        return;
    if (!IsChecked() && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    else
        Post(WM_CALLUI_ALERT_NEXT, 0);
}

bool AlertsButton::HandleMessage(MSG* msg)
{
    const bool any = m_alertsMgr && m_alertsMgr->GetCount() > 0;
    if (msg->message == WM_CALLUI_ALERT_NEXT && any)
        ShowAlert(msg->wParam == 1);
    else if (msg->message == WM_CALLUI_ALERT_PREV && any)
        ShowPreviousAlert();
    else if (msg->message == WM_CALLUI_BALLOON_LINK && m_balloon.IsOpen() && GetEvents()) {
        m_balloon.HandleMessage(*msg, GetEvents());
        CloseItemBalloon(m_balloon, *this);
    } else if (msg->message == WM_CALLUI_CLOSE_POPUPS && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    return ClickableButton::HandleMessage(msg);
}

void AlertsButton::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtAlertChanged::kType && m_alertsMgr) {
        if (m_alertsMgr->GetCount() == 0) {
            CloseItemBalloon(m_balloon, *this);
            Post(WM_CALLUI_ALERTS_CHANGED, 0);
        } else if (static_cast<EvtAlertChanged*>(event)->Show || m_balloon.IsOpen()) {
            Post(WM_CALLUI_ALERT_NEXT, 0);
            Post(WM_CALLUI_ALERTS_CHANGED, 0);
        }
    }
    CObserver::OnNotify(event);
}

void AlertsButton::OnClose() { CloseItemBalloon(m_balloon, *this); }

void AlertsButton::OnItemClick(const std::u16string& id, POINT)
{
    if (SameIdAscii(id, kAlertNextBtn))
        Post(WM_CALLUI_ALERT_NEXT, 1);
    else if (SameIdAscii(id, kAlertPrevBtn))
        Post(WM_CALLUI_ALERT_PREV, 0);
    else
        m_balloon.OnItemClick(id);
}

// ---- RecordingIndicator ---------------------------------------------------------------------------------

RecordingIndicator::RecordingIndicator(HWND host, Item::IEvents* events)
    : ClickableButton(host, kRecordingIndicatorId, events, kPicture), m_balloon(*this)
{
    m_placement.right = m_placement.left + kWidth;
    m_rect = m_placement;
    EnsureSkinPictures();
    m_animation.LoadResource(nullptr, kAnimation, "GIF");
    m_animation.m_bPlaying = true;
}

RecordingIndicator::~RecordingIndicator()
{
    DetachAll();
    m_balloon.Close();
    HostTimer(false);
}

bool RecordingIndicator::HostTimer(bool start)
{
    win::ui::Window* w = m_host ? win::ui::Window::FromHandle(m_host) : nullptr;
    if (!w)
        return false;
    if (!start) {
        m_timerId = 0;
        return w->KillTimer(kRepaintTimer);
    }
    m_timerId = kRepaintTimer;
    return w->SetTimer(kRepaintTimer, kRepaintMs) != 0;
}

void RecordingIndicator::SetCompact()
{
    Item::SetCompact();
    SetImage(kCompactPicture);
    m_placement.right = m_placement.left + kCompactWidth;
}

void RecordingIndicator::Paint(DCHolder& dc)
{
    Button::Paint(dc);
    if (m_state != kNormal && m_state != kDisabled)
        return;
    m_animation.m_x = m_placement.left + (m_compact ? 0 : -1);
    m_animation.m_y = m_placement.top + (m_compact ? 1 : 2);
    m_animation.DrawNextFrame(dc.GetSafeHdc());
}

bool RecordingIndicator::SetRecordingState(bool on, bool own, bool showBalloon, bool force)
{
    m_own = own;
    SetVisible(on);
    HostTimer(false);
    if (on) {
        HostTimer(true);
        win::ui::Window* bar = m_host ? win::ui::Window::FromHandle(m_host) : nullptr;
        if (!bar || !bar->isVisible() || bar->window()->isMinimized())
            return false;
        if (!bar->window()->isActiveWindow() && !force && !m_compact)
            return false;
        if (showBalloon) {
            auto content = std::make_shared<AlertInfo>();
            content->Icon = kAlertIconInfo;
            if (own) {
                content->Text.Text = i18n::MsgCatalog::GetText(u"This call is being recorded.");
                content->Link.Text = i18n::MsgCatalog::GetText(u"Click here to stop recording.");
                content->Link.Colour = kLinkColour;
                content->Link.Style = TextInfo::kUnderline;
                content->LinkId = kStopLinkId;
            } else {
                content->Text.Text = i18n::MsgCatalog::GetText(
                    u"This call is being recorded.\nPlease disconnect if you don't want to be recorded.");
            }
            m_balloon.Open(std::make_shared<BalloonTimer>(this, kBalloonTimeout), std::move(content));
        }
    } else {
        CloseItemBalloon(m_balloon, *this);
    }
    InvalidatePlacement();
    return true;
}

void RecordingIndicator::SetBalloonText(const std::u16string& text)
{
    const auto& balloon = m_balloon.Get();
    if (!balloon || !balloon->IsWindowAlive())
        return;
    auto content = std::make_shared<AlertInfo>();
    content->TextExtra.Style = TextInfo::kBold;
    content->TextExtra.Colour = 0xFFFFFF;
    content->TextExtra.Text = text;
    balloon->SetContent(std::move(content), false);
}

void RecordingIndicator::OnLButtonDown(UINT flags, int x, int y)
{
    ClickableButton::OnLButtonDown(flags, x, y);
    if (!IsEnabled() || !IsVisible() || !RectContains(m_rect, POINT{x, y}))
        return;
    if (!IsChecked() && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    else if (!m_balloon.IsOpen())
        SetRecordingState(true, m_own, true, false);
}

bool RecordingIndicator::HandleMessage(MSG* msg)
{
    if (msg->message == WM_TIMER && m_timerId && msg->wParam == m_timerId)
        InvalidatePlacement();
    else if (msg->message == WM_CALLUI_BALLOON_LINK && m_balloon.IsOpen() && GetEvents()) {
        m_balloon.HandleMessage(*msg, GetEvents());
        CloseItemBalloon(m_balloon, *this);
    } else if (msg->message == WM_CALLUI_CLOSE_POPUPS && m_balloon.IsOpen())
        CloseItemBalloon(m_balloon, *this);
    return ClickableButton::HandleMessage(msg);
}

void RecordingIndicator::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtRecordingChanged::kType) {
        const auto* e = static_cast<const EvtRecordingChanged*>(event);
        const bool ignored = (!e->Recording && !IsVisible()) || (e->Recording && IsVisible() && m_own == e->Own);
        if (!ignored) {
            if (SetRecordingState(e->Recording, e->Own, true, e->Force) && e->Recording && IsEnabled())
                SetChecked(true);
            if (m_host)
                PostMessageW(m_host, WM_CALLUI_RECORDING_CHANGED, e->Recording ? 1 : 0, 0);
        }
    } else if (event && event->GetType() == EvtRecordingViewChanged::kType &&
               static_cast<const EvtRecordingViewChanged*>(event)->Closed) {
        CloseItemBalloon(m_balloon, *this);
    }
    CObserver::OnNotify(event);
}

void RecordingIndicator::OnClose() { CloseItemBalloon(m_balloon, *this); }

void RecordingIndicator::OnItemClick(const std::u16string& id, POINT) { m_balloon.OnItemClick(id); }

// ---- TimeCounter ----------------------------------------------------------------------------------------

TimeCounter::TimeCounter(HWND host, Item::IEvents* events) : Item(host, kTimeCounterId, events)
{
    m_placement.right = m_placement.left + kWidth;
    m_rect = m_placement;
}

void TimeCounter::SetText(const std::u16string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    InvalidatePlacement();
}

void TimeCounter::Paint(DCHolder& dc)
{
    GdiTFont font(u"Arial", 11, 0);
    RECT r = m_placement;
    r.top += m_compact ? 4 : 10;
    dc.DrawText(m_text, font, r, DT_CENTER, 0xFFFFFF, CLR_INVALID);
}

} // namespace VelmoUI
