#include "vcall/ui/AudioButtons.h"

#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "vcall/AVDevice.h"
#include "vcall/DeviceMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Menu.h"

#include <algorithm>
#include <cmath>

namespace VelmoUI {

namespace {

int ClampVolume(int v) { return std::clamp(v, 0, 100); }

// The device named by one of the device manager's events; empty for other events.
bool EventDevice(CEvtBase* event, std::u16string* name)
{
    switch (event->GetType()) {
    case EvtDeviceStateChanging::kType:
        *name = static_cast<EvtDeviceStateChanging*>(event)->Name;
        return true;
    case EvtDeviceStateChanged::kType:
        *name = static_cast<EvtDeviceStateChanged*>(event)->Name;
        return true;
    case EvtDeviceMgrConnected::kType:
        *name = static_cast<EvtDeviceMgrConnected*>(event)->Name;
        return true;
    case EvtVolumeChanged::kType:
        *name = static_cast<EvtVolumeChanged*>(event)->Name;
        return true;
    default:
        return false;
    }
}

} // namespace

int ReadSpkVolume(int fallback)
{
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.SpkVolume = fallback;
    if (!settings.Load())
        return fallback;
    // A hand-edited value outside the percent range never reaches the speaker.
    return ClampVolume(settings.SpkVolume);
}

void WriteSpkVolume(int volume)
{
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    if (!settings.Load())
        return; // no group: nothing is created
    settings.SpkVolume = ClampVolume(volume);
    settings.Save();
}

// ---- AudioVideoButton ---------------------------------------------------------------------------------

AudioVideoButton::AudioVideoButton(HWND host, const std::u16string& id, Item::IEvents* events, WORD onPicture,
                                   WORD offPicture, bool hasVolumeWindow)
    : Button(host, id, events, onPicture), m_hasVolumeWindow(hasVolumeWindow)
{
    EnsureSkinPictures();
    m_offPicture.LoadPngResource(nullptr, offPicture);
    if (!m_hasVolumeWindow)
        RequestTooltip(true);
}

AudioVideoButton::~AudioVideoButton()
{
    SaveVolume();
    if (!m_hasVolumeWindow)
        RequestTooltip(false);
    if (m_volumeWindow) {
        if (m_deviceMgr)
            m_deviceMgr->Detach(m_volumeWindow.get());
        m_volumeWindow->DestroyWindow();
    }
}

void AudioVideoButton::SetDevice(const std::u16string& name, std::shared_ptr<DeviceMgr> mgr)
{
    m_deviceName = name;
    m_deviceMgr = std::move(mgr);
}

void AudioVideoButton::LoadVolume()
{
    if (m_deviceName == kSpkDevice) {
        m_volume = ReadSpkVolume(m_volume);
    } else if (m_deviceName == kMicDevice && m_deviceMgr) {
        if (const auto device = m_deviceMgr->GetDevice(kMicDevice))
            m_volume = static_cast<int>(std::lround(static_cast<double>(device->GetVolume())));
    }
}

void AudioVideoButton::SaveVolume()
{
    if (m_deviceName == kSpkDevice)
        WriteSpkVolume(m_volume);
}

bool AudioVideoButton::IsAbsent() const
{
    const auto device = m_deviceMgr ? m_deviceMgr->GetDevice(m_deviceName) : nullptr;
    return device && !device->IsAvailable();
}

void AudioVideoButton::RefreshState()
{
    if (!m_deviceMgr)
        return;
    LoadVolume();
    if (const auto device = m_deviceMgr->GetDevice(m_deviceName)) {
        m_off = device->IsOff();
        if (!device->IsAvailable()) {
            SetState(kDisabled);
            RequestTooltip(true); // its text now says the device is missing
        }
    }
}

void AudioVideoButton::RequestTooltip(bool show)
{
    WPARAM kind = 0;
    if (m_id == u"MIC_BTN")
        kind = 10;
    else if (m_id == u"SPK_BTN")
        kind = 11;
    else if (m_deviceName == kCameraDevice || m_id == u"CAMERA_BTN")
        kind = 2;
    else if (!m_hasVolumeWindow && m_id == AudioController::kMicButtonId)
        kind = 13;
    else if (!m_hasVolumeWindow && m_id == AudioController::kSpkButtonId)
        kind = 14;
    if (kind && m_host && IsWindow(m_host))
        PostMessageW(m_host, WM_CALLUI_TOOLTIP, kind, show ? 1 : 0);
}

void AudioVideoButton::ShowVolumeWindow(bool show)
{
    if (!m_hasVolumeWindow)
        return;
    if (!show) {
        if (!m_volumeWindow)
            return;
        auto window = std::move(m_volumeWindow);
        m_volumeWindow.reset();
        if (m_deviceMgr)
            m_deviceMgr->Detach(window.get());
        m_volume = window->GetVolume();
        if (window->IsWindowAlive())
            window->DestroyWindow();
        RemoveChild(window->GetRoot());
        return;
    }
    if (m_host)
        SendMessageW(m_host, WM_CALLUI_MOUSE_LEFT, 0, 0);
    if (m_volumeWindow)
        return;
    int kind;
    if (m_deviceName == kMicDevice)
        kind = AudioController::kMic;
    else if (m_deviceName == kSpkDevice)
        kind = AudioController::kSpk;
    else
        return;
    auto window = std::make_shared<AudioController>(kind, this);
    window->SetDeviceMgr(m_deviceMgr);
    if (m_deviceMgr)
        m_deviceMgr->Attach(window.get());

    const int width = m_placement.right - m_placement.left;
    int hostLeft = 0;
    int hostTop = 0;
    if (win::ui::Window* host = m_host ? win::ui::Window::FromHandle(m_host) : nullptr) {
        const RECT r = host->GetWindowRect();
        hostLeft = r.left;
        hostTop = r.top;
    }
    int x = hostLeft + m_placement.left + width / 2 - kVolumeWidth / 2;
    int shift = 0;
    const int screenWidth = VirtualScreenWidth();
    if (x + kVolumeWidth + 5 > screenWidth) {
        shift = x - (screenWidth - kVolumeWidth - 15);
        x -= shift;
    }
    const RECT screen{x, hostTop - kVolumeHeight, x + kVolumeWidth, hostTop};

    m_volumeWindow = window;
    const auto root = window->GetRoot();
    AddChild(root);
    // Placed relative to the button, over the window's screen spot.
    const int left = width / 2 - kVolumeWidth / 2 - shift;
    root->SetPlacement(RECT{left, -kVolumeHeight, left + kVolumeWidth, 0});
    window->Create(&screen, nullptr);
    window->SetVolume(m_volume);
    if (m_host)
        SendMessageW(m_host, WM_CALLUI_POPUP_OPENED, 0, 0);
}

bool AudioVideoButton::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_CLOSE_POPUPS || msg->message == WM_CALLUI_MOUSE_LEFT) {
        ShowVolumeWindow(false);
        return false;
    }
    return Button::HandleMessage(msg);
}

void AudioVideoButton::Paint(DCHolder& dc)
{
    DrawFrame(dc, m_off ? m_offPicture : m_picture);
}

void AudioVideoButton::OnKillFocus(HWND focus)
{
    ShowVolumeWindow(false);
    Button::OnKillFocus(focus);
}

void AudioVideoButton::OnMouseMove(UINT flags, int x, int y)
{
    const POINT p{x, y};
    if (Contains(p) || HitTestChildren(p)) {
        if (m_state == kPressed)
            return;
        if (m_state == kNormal) {
            SetState(kHover);
            ShowVolumeWindow(true);
        }
    } else {
        if (m_state == kHover)
            SetState(kNormal);
        if (!GetHold())
            ShowVolumeWindow(false);
    }
    Item::OnMouseMove(flags, x, y);
}

void AudioVideoButton::OnLButtonDown(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    if (!Contains(POINT{x, y})) {
        Item::OnLButtonDown(flags, x, y);
        return;
    }
    if (const auto device = m_deviceMgr ? m_deviceMgr->GetDevice(m_deviceName) : nullptr) {
        if (device->IsOff())
            device->TurnOn();
        else
            device->TurnOff();
        SetState(kHover);
    }
}

void AudioVideoButton::ShowOff(bool off)
{
    if (off == m_off)
        return;
    m_off = off;
    InvalidatePlacement();
}

void AudioVideoButton::OnNotify(CEvtBase* event)
{
    std::u16string name;
    if (event && EventDevice(event, &name) && name == m_deviceName) {
        switch (event->GetType()) {
        case EvtDeviceStateChanging::kType:
            SetState(kDisabled);
            RequestTooltip(false);
            InvalidatePlacement();
            break;
        case EvtDeviceStateChanged::kType:
            if (const auto device = m_deviceMgr ? m_deviceMgr->GetDevice(m_deviceName) : nullptr) {
                const bool off = device->IsOff();
                if (!device->IsAvailable()) {
                    m_off = off;
                    SetState(kDisabled);
                    // Registered again with the text that says the device is missing.
                    RequestTooltip(true);
                } else {
                    const bool changed = off != m_off;
                    m_off = off;
                    if (m_state == kDisabled)
                        SetState(changed ? kHover : kNormal);
                    RequestTooltip(true);
                }
                InvalidatePlacement();
            }
            break;
        case EvtDeviceMgrConnected::kType:
            LoadVolume();
            // Call control's devices come after the bar was made: a missing one greys the button and
            // gives its tip the text that says so.
            if (IsAbsent()) {
                SetState(kDisabled);
                RequestTooltip(true);
                InvalidatePlacement();
            }
            break;
        case EvtVolumeChanged::kType:
            m_volume = static_cast<int16_t>(static_cast<EvtVolumeChanged*>(event)->Volume);
            break;
        default:
            break;
        }
    }
    CObserver::OnNotify(event);
}

// ---- AudioController ------------------------------------------------------------------------------------

AudioController::AudioController(int kind, Item::IEvents* events)
    : WindowItem(kRootId, events), m_kind(kind), m_toolTip(std::make_shared<ToolTip>())
{
}

AudioController::~AudioController()
{
    m_toolTip->Close();
    if (m_deviceMgr)
        m_deviceMgr->Detach(this);
    DestroyWindow();
}

bool AudioController::Create(const RECT* rect, HANDLE instance)
{
    if (!rect || !Window::Create(kClassName, *rect, WS_POPUP, nullptr, instance))
        return false;
    ShowNoActivate();
    return true;
}

void AudioController::OnCreate()
{
    WindowItem::OnCreate();
    if (m_root && m_deviceMgr) {
        auto slider = std::make_shared<Slider>(m_hwnd, kRootId, m_root->GetEvents(), m_kind == kMic);
        slider->SetDeviceManager(m_deviceMgr);
        slider->SetVisible(true);
        m_root->AddChild(slider);
        const bool mic = m_kind == kMic;
        auto button = std::make_shared<AudioVideoButton>(m_hwnd, mic ? kMicButtonId : kSpkButtonId,
                                                         m_root->GetEvents(), mic ? 11219 : 11221,
                                                         mic ? 11220 : 11222, false);
        button->SetVisible(true);
        m_root->AddChild(button);
        m_deviceMgr->Attach(button.get());
        button->SetDevice(mic ? kMicDevice : kSpkDevice, m_deviceMgr);
        button->RefreshState();
    }
    m_toolTip->Create(m_hwnd);
}

void AudioController::SetVolume(int value)
{
    if (const auto slider = m_root ? std::dynamic_pointer_cast<Slider>(m_root->FindChild(kRootId)) : nullptr)
        slider->SetValue(value);
}

int AudioController::GetVolume() const
{
    const auto slider = m_root ? std::dynamic_pointer_cast<Slider>(m_root->FindChild(kRootId)) : nullptr;
    return slider ? slider->GetValue() : 0;
}

// The root keeps the placement its button gave it (over the button, for the button's hit test);
// only the slider and the mute button are laid out in the window.
void AudioController::OnSize(UINT, int width, int height)
{
    const auto slider = m_root ? m_root->FindChild(kRootId) : nullptr;
    if (!slider)
        return;
    const RECT client{0, 0, width, height};
    slider->SetPlacement(RECT{client.left + 11, client.top + 13, client.right - 41, client.top + 29});
    if (const auto button = m_root->FindChild(m_kind == kMic ? kMicButtonId : kSpkButtonId)) {
        const RECT& old = button->GetPlacement();
        const int w = old.right - old.left;
        const int h = old.bottom - old.top;
        const int left = client.right - 33;
        const int top = (height - h) / 2;
        button->SetPlacement(RECT{left, top, left + w, top + h});
    }
    ShowTip(13, true);
    ShowTip(14, true);
}

void AudioController::ShowTip(WPARAM kind, bool show)
{
    if (kind != 13 && kind != 14)
        return;
    const auto item = m_root ? m_root->FindChild(kind == 13 ? kMicButtonId : kSpkButtonId) : nullptr;
    if (!item)
        return;
    if (!show) {
        m_toolTip->RemoveTool(static_cast<UINT>(kind));
        return;
    }
    if (!item->IsVisible())
        return;
    const auto* button = dynamic_cast<const AudioVideoButton*>(item.get());
    const bool off = button && button->IsOff();
    const char16_t* text = kind == 13 ? (off ? u"Unmute microphone" : u"Mute microphone")
                                      : (off ? u"Unmute speakers" : u"Mute speakers");
    m_toolTip->AddTool(static_cast<UINT>(kind), i18n::MsgCatalog::GetText(text), item->GetRect());
}

bool AudioController::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_TOOLTIP)
        ShowTip(msg->wParam, msg->lParam != 0);
    return WindowItem::HandleMessage(msg);
}

void AudioController::Paint(HDC dc)
{
    RECT client{0, 0, AudioVideoButton::kVolumeWidth, AudioVideoButton::kVolumeHeight};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    PaintFramedPopup(dc, client, m_root.get());
}

void AudioController::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtVolumeChanged::kType && m_kind == kMic) {
        const auto* changed = static_cast<EvtVolumeChanged*>(event);
        if (changed->Name == kMicDevice)
            SetVolume(static_cast<int16_t>(changed->Volume));
    }
    CObserver::OnNotify(event);
}

} // namespace VelmoUI
