#include "vcall/ui/Controller.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/StatusItems.h"

#include <cstdio>

#include <QString>
#include <QWidget>

namespace VelmoUI {

namespace {

constexpr char16_t kWatchTogetherBtn[] = u"WATCH_TOGETHER_BTN";
constexpr char16_t kCameraDevicePrefix[] = u"CAMERA_DEVICE_ITEM_";
constexpr char16_t kMicDevicePrefix[] = u"MIC_DEVICE_ITEM_";
constexpr char16_t kSpkDevicePrefix[] = u"SPK_DEVICE_ITEM_";

// The items whose tips follow their enabled state, with their kinds.
constexpr struct {
    const char16_t* id;
    UINT kind;
} kEnableTips[] = {{u"MIC_DEVICES_BTN", 4}, {u"SPK_DEVICES_BTN", 5}, {u"CAMERA_DEVICES_BTN", 3},
                   {u"CAMERA_BTN", 2},      {u"MIC_BTN", 10},        {u"SPK_BTN", 11},
                   {u"QUALITY_METER", 1},   {kWatchTogetherBtn, 12}};

// What DisableAll disables after the quality meter.
constexpr const char16_t* kDisabledAtEnd[] = {u"CAMERA_BTN",      u"MIC_BTN",         u"SPK_BTN",
                                              u"CAMERA_DEVICES_BTN", u"MIC_DEVICES_BTN", u"SPK_DEVICES_BTN",
                                              u"END_CALL_BTN",    u"RECORDING_INDICATOR", u"ALERTS_BUTTON"};

} // namespace

Controller::Controller(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                       std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                       std::shared_ptr<WatchTogetherMgr> watch)
    : WindowItem(rootId, nullptr), m_deviceMgr(std::move(devices)), m_toolTip(std::make_shared<ToolTip>()),
      m_alertsMgr(std::move(alerts)), m_recordingMgr(std::move(recording)), m_watchMgr(std::move(watch)),
      m_partnerLogoFlag(partnerLogo)
{
    EnsureSkinPictures();
    m_background.LoadPngResource(nullptr, kBackground);
    if (m_watchMgr)
        m_watchMgr->Attach(this);
}

Controller::~Controller()
{
    if (m_toolTip)
        m_toolTip->Close();
    m_toolTip.reset();
    DetachAll();
    m_partnerLogo.Destroy();
    m_background.Destroy();
}

HWND Controller::GetOwner() const
{
    win::ui::Window* w = GetWnd();
    win::ui::Window* owner = w ? w->GetParentWindow() : nullptr;
    return owner ? owner->GetSafeHwnd() : nullptr;
}

void Controller::PostToOwner(UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (HWND owner = GetOwner())
        PostMessageW(owner, message, wParam, lParam);
}

LPARAM Controller::OwnerPoint(int x, int y) const
{
    win::ui::Window* w = GetWnd();
    win::ui::Window* owner = w ? w->GetParentWindow() : nullptr;
    POINT p{x, y};
    if (w && owner)
        p = owner->ScreenToClient(w->ClientToScreen(p));
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

bool Controller::OnBar(POINT p) const { return m_root && (m_root->Contains(p) || m_root->HitTestChildren(p)); }

bool Controller::Create(const RECT& rect, DWORD style, HWND parent, HANDLE instance)
{
    if (m_root)
        m_root->SetPlacement(RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top});
    return Window::Create(kControllerClass, rect, style, parent, instance) && IsWindowAlive();
}

void Controller::OnCreate()
{
    WindowItem::OnCreate();
    if (m_deviceMgr)
        m_deviceMgr->Attach(this);
    if (m_toolTip)
        m_toolTip->Create(m_hwnd);
}

void Controller::Paint(HDC dc)
{
    RECT client{0, 0, 0, 0};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    if (!m_background.IsEmpty())
        out.TilePattern(m_background.GetHBitmap(),
                        RECT{client.left, client.top, client.right + client.left + 1,
                             client.top + m_background.GetHeight() + 1},
                        POINT{client.left, client.top});
    if (m_root)
        m_root->Paint(out);
}

void Controller::OnSize(UINT, int, int)
{
    for (UINT kind = 1; kind <= kTipKinds; ++kind)
        ShowTooltip(kind, true);
    UpdateTooltipTexts();
}

const char16_t* Controller::TipItem(UINT kind)
{
    static constexpr const char16_t* kItems[] = {nullptr,
                                                 u"QUALITY_METER",
                                                 u"CAMERA_BTN",
                                                 u"CAMERA_DEVICES_BTN",
                                                 u"MIC_DEVICES_BTN",
                                                 u"SPK_DEVICES_BTN",
                                                 u"END_CALL_BTN",
                                                 u"RECORDING_INDICATOR",
                                                 u"ALERTS_BUTTON",
                                                 u"CONTROLLER_FULL_BTN_SWITCH_TO_NORMAL",
                                                 u"MIC_BTN",
                                                 u"SPK_BTN",
                                                 kWatchTogetherBtn};
    return kind >= 1 && kind <= kTipKinds ? kItems[kind] : nullptr;
}

std::u16string Controller::TipText(UINT kind) const
{
    const auto item = m_root ? m_root->FindChild(TipItem(kind)) : nullptr;
    const auto* state = dynamic_cast<const IDeviceSwitch*>(item.get());
    auto isOff = [&]() { return state && state->IsOff(); };
    // Without the device the button can do nothing, and its tip says why.
    auto isAbsent = [&]() { return state && state->IsAbsent(); };
    const char16_t* english = nullptr;
    switch (kind) {
    case 1:
        english = u"Bandwidth information\nClick for more details.";
        break;
    case 2:
        english = isOff() ? u"Start camera" : u"Stop camera";
        break;
    case 3:
        english = u"Change camera device";
        break;
    case 4:
        english = u"Change microphone device";
        break;
    case 5:
        english = u"Change speaker device";
        break;
    case 6:
        english = u"End call";
        break;
    case 7:
        english = u"Recording...\nClick for more details.";
        break;
    case 8:
        english = u"Video call notifications";
        break;
    case 9:
        english = u"Switch to standard view";
        break;
    case 10:
        english = isAbsent() ? u"No microphone" : isOff() ? u"Unmute microphone" : u"Mute microphone";
        break;
    case 11:
        english = isAbsent() ? u"No speakers" : isOff() ? u"Unmute speakers" : u"Mute speakers";
        break;
    default:
        return {};
    }
    return i18n::MsgCatalog::GetText(english);
}

void Controller::ShowTooltip(UINT kind, bool show)
{
    if (!m_toolTip || kind < 1 || kind > 11 || kind == 8)
        return;
    const auto item = m_root ? m_root->FindChild(TipItem(kind)) : nullptr;
    // The greyed button of a missing device keeps its tip: it tells the user there is none.
    const auto* device = dynamic_cast<const IDeviceSwitch*>(item.get());
    if (!show && !(device && device->IsAbsent())) {
        m_toolTip->RemoveTool(kind);
        return;
    }
    if (item && item->IsVisible())
        m_toolTip->AddTool(kind, TipText(kind), item->GetRect());
}

void Controller::UpdateTooltipTexts()
{
    if (m_alertsMgr)
        m_alertsMgr->BuildTable();
    if (!m_toolTip || !m_root)
        return;
    auto update = [&](UINT kind) { m_toolTip->UpdateText(kind, TipText(kind)); };
    if (m_root->FindChild(TipItem(2)))
        update(2);
    for (UINT kind : {3u, 4u, 5u, 6u, 1u, 7u, 8u})
        update(kind);
    for (UINT kind : {10u, 11u})
        if (m_root->FindChild(TipItem(kind)))
            update(kind);
}

void Controller::EnableItem(const std::u16string& id, bool enabled)
{
    const auto button = m_root ? std::dynamic_pointer_cast<Button>(m_root->FindChild(id)) : nullptr;
    if (!button)
        return;
    if (SameIdAscii(id, kWatchTogetherBtn))
        enabled = enabled && m_watchMgr && m_watchMgr->IsFeatureAvailable();
    button->SetEnabled(enabled);
    for (const auto& tip : kEnableTips)
        if (SameIdAscii(id, tip.id)) {
            ShowTooltip(tip.kind, enabled);
            break;
        }
}

bool Controller::IsItemEnabled(const std::u16string& id) const
{
    const auto button = m_root ? std::dynamic_pointer_cast<Button>(m_root->FindChild(id)) : nullptr;
    return button && button->IsEnabled();
}

void Controller::SetQualityLevel(int level)
{
    if (const auto meter = m_root ? std::dynamic_pointer_cast<QualityMeter>(m_root->FindChild(kQualityMeterId)) : nullptr)
        meter->SetLevel(level);
}

void Controller::SetCallTime(const std::u16string& text)
{
    if (const auto counter = m_root ? std::dynamic_pointer_cast<TimeCounter>(m_root->FindChild(kTimeCounterId)) : nullptr)
        counter->SetText(text);
}

void Controller::SetRecordingBalloonText(const std::u16string& text)
{
    if (const auto item =
            m_root ? std::dynamic_pointer_cast<RecordingIndicator>(m_root->FindChild(kRecordingIndicatorId)) : nullptr)
        item->SetBalloonText(text);
}

void Controller::ShowCredits(int kind, bool show)
{
    if (const auto credits = m_root ? std::dynamic_pointer_cast<Credits>(m_root->FindChild(kCreditsId)) : nullptr)
        credits->Show(kind, show);
}

void Controller::SetCredits(double amount)
{
    const auto credits = m_root ? std::dynamic_pointer_cast<Credits>(m_root->FindChild(kCreditsId)) : nullptr;
    if (!credits || !(amount > 0))
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", amount);
    credits->SetVisible(true);
    credits->SetAmountText(std::u16string(text, text + std::char_traits<char>::length(text)));
}

void Controller::SetWatchTogetherChecked(bool checked)
{
    if (const auto b = m_root ? std::dynamic_pointer_cast<ClickableButton>(m_root->FindChild(kWatchTogetherBtn)) : nullptr)
        b->SetChecked(checked);
}

bool Controller::IsWatchTogetherChecked() const
{
    const auto b = m_root ? std::dynamic_pointer_cast<ClickableButton>(m_root->FindChild(kWatchTogetherBtn)) : nullptr;
    return b && b->IsChecked();
}

void Controller::SetPartnerLogo(const BitmapCore& picture)
{
    picture.CopyTo(m_partnerLogo);
    if (m_partnerLogo.IsEmpty())
        return;
    const auto logo = m_root ? std::dynamic_pointer_cast<ImageItem>(m_root->FindChild(u"LOGO_PARTNER")) : nullptr;
    if (!logo)
        return;
    logo->TakePicture(m_partnerLogo);
    logo->UpdateLayout();
    logo->SetVisible(true);
    if (win::ui::Window* w = GetWnd()) {
        const RECT c = w->GetClientRect();
        PostMessageW(m_hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
    }
}

void Controller::SaveButtonVolume(const std::u16string& id)
{
    if (auto* button = m_root ? dynamic_cast<IDeviceSwitch*>(m_root->FindChild(id).get()) : nullptr)
        button->SaveVolume();
}

void Controller::RefreshDeviceButton(const std::u16string& id)
{
    if (auto* button = m_root ? dynamic_cast<IDeviceSwitch*>(m_root->FindChild(id).get()) : nullptr)
        button->RefreshState();
}

void Controller::DisableAll()
{
    EnableItem(u"QUALITY_METER", false);
    SetQualityLevel(0);
    for (const char16_t* id : kDisabledAtEnd)
        if (const auto b = m_root ? std::dynamic_pointer_cast<Button>(m_root->FindChild(id)) : nullptr)
            b->SetEnabled(false);
    if (m_watchMgr && m_watchMgr->IsFeatureAvailable())
        if (const auto b = m_root ? std::dynamic_pointer_cast<Button>(m_root->FindChild(kWatchTogetherBtn)) : nullptr)
            b->SetEnabled(false);
}

bool Controller::ChangeDevice(const std::u16string& id, const std::u16string& prefix, const char16_t* device)
{
    // Only ids that begin with the prefix name a device; an id merely holding it selects nothing.
    if (id.find(prefix) == std::u16string::npos)
        return false;
    if (id.rfind(prefix, 0) != 0 || id.size() <= prefix.size() || !m_deviceMgr)
        return true;
    if (const auto d = m_deviceMgr->GetDevice(device)) {
        const std::u16string rest = id.substr(prefix.size());
        const QString lower = QString::fromUtf16(rest.data(), static_cast<qsizetype>(rest.size())).toLower();
        d->DeviceChanged(lower.toStdU16String());
    }
    return true;
}

void Controller::OnItemClicked(const std::u16string& id)
{
    if (SameIdAscii(id, u"END_CALL_BTN")) {
        PostToOwner(WM_CALLUI_END_CALL, 1, 0);
    } else if (SameIdAscii(id, u"CAMERA_DEVICE_ITEM_CAMERA_SETTINGS")) {
        PostToOwner(WM_CALLUI_CAMERA_SETTINGS, 0, 0);
    } else if (ChangeDevice(id, kCameraDevicePrefix, kCameraDevice)) {
    } else if (SameIdAscii(id, u"MIC_DEVICE_ITEM_AUTO_ADJUST")) {
        PostToOwner(WM_CALLUI_MIC_AUTO_ADJUST, 0, 0);
    } else if (ChangeDevice(id, kMicDevicePrefix, kMicDevice)) {
    } else if (ChangeDevice(id, kSpkDevicePrefix, kSpkDevice)) {
    } else if (id.find(kWatchTogetherBtn) != std::u16string::npos) {
        const bool checked = IsWatchTogetherChecked();
        if (m_watchMgr)
            m_watchMgr->SetSearchWndShown(checked);
        PostToOwner(WM_CALLUI_WATCH_TOGETHER, checked ? 1 : 0, kWatchFromToolbar);
    }
}

void Controller::OnItemClick(const std::u16string& id, POINT) { OnItemClicked(id); }

void Controller::OnLinkClick(int linkId) { PostToOwner(WM_CALLUI_ITEM_EVENT, static_cast<WPARAM>(linkId), 0); }

void Controller::OnMouseMove(UINT, int x, int y)
{
    win::ui::Window* w = GetWnd();
    if (!w)
        return;
    if (OnBar(POINT{x, y})) {
        if (win::ui::Window::GetCapture() != w)
            w->SetCapture();
    } else if (win::ui::Window::GetCapture() == w) {
        win::ui::Window::ReleaseCapture();
        w->SendMessage(WM_CALLUI_MOUSE_LEFT, 0, 0);
    }
    PostToOwner(WM_MOUSEMOVE, 0, OwnerPoint(x, y));
}

void Controller::OnLButtonDown(UINT, int x, int y)
{
    win::ui::Window* w = GetWnd();
    if (!w)
        return;
    if (OnBar(POINT{x, y})) {
        QWidget* owner = w->window();
        if (owner && !owner->isActiveWindow() && owner->windowHandle())
            BringWindowToForeground(owner->windowHandle());
    } else if (win::ui::Window::GetCapture() == w) {
        w->SendMessage(WM_CALLUI_MOUSE_LEFT, 0, 0);
        win::ui::Window::ReleaseCapture();
    }
    PostToOwner(WM_LBUTTONDOWN, 0, OwnerPoint(x, y));
}

bool Controller::HandleMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_TIMER:
        KillTimer(kHoldTimer);
        if (m_root)
            m_root->SetHold(false);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(msg->wParam), GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(msg->wParam), GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        break;
    case WM_CALLUI_POPUP_OPENED:
        if (m_root)
            m_root->SetHold(true);
        SetTimer(kHoldTimer, kHoldMs);
        break;
    case WM_CALLUI_REFRESH_AUDIO_DEVICE:
        if (m_deviceMgr)
            if (const auto d = m_deviceMgr->GetDevice(msg->wParam ? kMicDevice : kSpkDevice))
                d->Refresh();
        break;
    case WM_CALLUI_TOOLTIP:
        ShowTooltip(static_cast<UINT>(msg->wParam), msg->lParam != 0);
        break;
    default:
        break;
    }
    return WindowItem::HandleMessage(msg);
}

} // namespace VelmoUI
