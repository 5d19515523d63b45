#include "vcall/ui/ControllerFullScreen.h"

#include "model/MsgCatalog.h"
#include "platform/threads/Tick.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Menu.h"
#include "vcall/ui/ToolbarItems.h"

namespace VelmoUI {

namespace {

constexpr UINT kSwitchTip = 9;

} // namespace

ControllerFullScreen::ControllerFullScreen(const std::u16string& rootId, bool partnerLogo,
                                           std::shared_ptr<AlertsMgr> alerts, std::shared_ptr<RecordingMgr> recording,
                                           std::shared_ptr<DeviceMgr> devices, std::shared_ptr<WatchTogetherMgr> watch)
    : ControllerNormal(rootId, partnerLogo, std::move(alerts), std::move(recording), std::move(devices),
                       std::move(watch))
{
}

ControllerFullScreen::~ControllerFullScreen()
{
    KillTimer(kSlideTimer);
    KillTimer(kHideTimer);
}

void ControllerFullScreen::OnCreate()
{
    ControllerNormal::OnCreate();
    if (m_root) {
        toolbar::Add(*m_root, std::make_shared<ImageItem>(m_hwnd, kSwitchSeparatorId, this, kSeparator), true);
        toolbar::Add(*m_root, std::make_shared<Button>(m_hwnd, kSwitchId, this, kSwitchPicture, std::u16string()),
                     true);
    }
    // The owner copies the state of the call window's own bar into this one.
    PostToOwner(WM_CALLUI_TOOLBAR_READY, 0, 0);
}

void ControllerFullScreen::OnSize(UINT type, int width, int height)
{
    ControllerNormal::OnSize(type, width, height);
    auto place = [&](const std::shared_ptr<Item>& item, int left) {
        const int right = left + PlacedWidth(*item);
        item->SetPlacement(RECT{left, 0, right, height});
        return right;
    };
    if (WatchTogetherAvailable())
        if (const auto watch = Find(u"WATCH_TOGETHER_BTN"))
            place(watch, width - 290);
    const auto separator = Find(kSwitchSeparatorId);
    const auto button = Find(kSwitchId);
    if (separator) {
        const int right = place(separator, width - 217);
        if (button)
            place(button, right + 4);
    }
    if (m_root && toolbar::ShowRunningRecording(*m_root, m_recordingMgr))
        if (const auto recordingSeparator = Find(u"SEPARATOR_RECORDING_INDICATOR"))
            recordingSeparator->SetVisible(true);
    if (m_hwnd && m_root) {
        m_root->SetPlacement(RECT{0, 0, width, 33});
        m_root->InvalidatePlacement();
    }
    ShowTooltip(kSwitchTip, true);
}

void ControllerFullScreen::DisableAll()
{
    Controller::DisableAll();
    if (const auto button = std::dynamic_pointer_cast<Button>(Find(kSwitchId)))
        button->SetEnabled(false);
}

void ControllerFullScreen::UpdateTooltipTexts()
{
    Controller::UpdateTooltipTexts();
    if (m_toolTip)
        m_toolTip->UpdateText(kSwitchTip, i18n::MsgCatalog::GetText(u"Switch to standard view"));
}

void ControllerFullScreen::OnItemClicked(const std::u16string& id)
{
    Controller::OnItemClicked(id);
    if (SameIdAscii(id, kSwitchId))
        PostToOwner(WM_CALLUI_STANDARD_VIEW, 0, 0);
}

bool ControllerFullScreen::HandleMessage(MSG* msg)
{
    if (msg->message == WM_TIMER) {
        if (msg->wParam == kSlideTimer)
            SlideStep();
        else if (msg->wParam == kHideTimer)
            HideCheck();
    }
    return ControllerNormal::HandleMessage(msg);
}

RECT ControllerFullScreen::OwnerClient() const
{
    win::ui::Window* w = GetWnd();
    win::ui::Window* owner = w ? w->GetParentWindow() : nullptr;
    return owner ? owner->GetClientRect() : RECT{0, 0, 0, 0};
}

RECT ControllerFullScreen::CurrentRect() const
{
    win::ui::Window* w = GetWnd();
    if (!w)
        return RECT{0, 0, 0, 0};
    const RECT r = w->GetWindowRect();
    win::ui::Window* owner = w->GetParentWindow();
    const POINT tl = owner ? owner->ScreenToClient(POINT{r.left, r.top}) : POINT{r.left, r.top};
    return RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
}

void ControllerFullScreen::Place(const RECT& rect)
{
    MoveTo(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

bool ControllerFullScreen::IsPopupOpen() const
{
    if (!m_root)
        return false;
    for (const auto& item : m_root->GetChildren()) {
        if (const auto* button = dynamic_cast<const AudioVideoButton*>(item.get()); button && button->GetVolumeWindow())
            return true;
        if (const auto* button = dynamic_cast<const MenuButton*>(item.get()); button && button->IsMenuOpen())
            return true;
    }
    return false;
}

void ControllerFullScreen::SlideIn(bool immediate)
{
    if ((m_sliding && m_in) || !IsWindowAlive())
        return;
    KillTimer(kSlideTimer);
    KillTimer(kHideTimer);
    const RECT client = OwnerClient();
    m_start = CurrentRect();
    m_target = RECT{0, client.bottom - kShownHeight, client.right, client.bottom};
    m_in = true;
    m_startTime = timeGetTime();
    if (immediate) {
        PostMessageW(m_hwnd, WM_CALLUI_CLOSE_POPUPS, 0, 0);
        Place(m_target);
        ShowNoActivate();
        m_sliding = false;
        return;
    }
    m_sliding = true;
    SetTimer(kSlideTimer, kSlideInStepMs);
}

void ControllerFullScreen::SlideOut(bool immediate)
{
    if ((m_sliding && !m_in) || !IsWindowAlive() || IsPopupOpen())
        return;
    KillTimer(kSlideTimer);
    const RECT client = OwnerClient();
    m_start = CurrentRect();
    m_target = RECT{0, client.bottom + kShownHeight, client.right, client.bottom + 2 * kShownHeight};
    m_in = false;
    m_startTime = timeGetTime();
    PostMessageW(m_hwnd, WM_CALLUI_CLOSE_POPUPS, 0, 0);
    if (!immediate && IsShown()) {
        m_sliding = true;
        SetTimer(kSlideTimer, kSlideOutStepMs);
        return;
    }
    Place(m_target);
    HideWindow();
    m_sliding = false;
}

void ControllerFullScreen::SlideInAndAnnounceRecording(bool own)
{
    SlideIn(false);
    m_announceOwn = own;
    m_announcePending = true;
}

void ControllerFullScreen::SlideStep()
{
    // The 32-bit difference stays right across the counter's wrap.
    const DWORD elapsed = timeGetTime() - m_startTime;
    if (elapsed < kSlideMs) {
        const float factor = static_cast<float>(elapsed) * 0.0033333334f;
        auto edge = [&](LONG from, LONG to) {
            return static_cast<LONG>(static_cast<float>(from) + static_cast<float>(to - from) * factor);
        };
        Place(RECT{edge(m_start.left, m_target.left), edge(m_start.top, m_target.top),
                   edge(m_start.right, m_target.right), edge(m_start.bottom, m_target.bottom)});
        ShowNoActivate();
        return;
    }
    KillTimer(kSlideTimer);
    // Both ways end on the target, so the next slide starts from the edge the bar rests on.
    Place(m_target);
    if (m_in)
        ShowNoActivate();
    else
        HideWindow();
    m_sliding = false;
    if (!m_in)
        return;
    SetTimer(kHideTimer, kHideCheckMs);
    if (m_announcePending) {
        m_announcePending = false;
        if (m_recordingMgr)
            m_recordingMgr->SetRecording(true, m_announceOwn, true);
    }
}

void ControllerFullScreen::HideCheck()
{
    KillTimer(kHideTimer);
    win::ui::Window* w = GetWnd();
    win::ui::Window* owner = w ? w->GetParentWindow() : nullptr;
    const POINT screen = GetCursorPos();
    const POINT p = owner ? owner->ScreenToClient(screen) : screen;
    if (!RectContains(m_target, p))
        SlideOut(false);
}

} // namespace VelmoUI
