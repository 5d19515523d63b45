#include "vcall/ui/DeviceMenuButtons.h"

#include "model/MsgCatalog.h"
#include "vcall/DeviceMgr.h"

#include <vector>

namespace VelmoUI {

namespace {
constexpr DeviceMenuKind kCameraKind{u"CAMERA", u"CAMERA_DEVICE_BTN_MENU", u"CAMERA_DEVICE_ITEM_"};
constexpr DeviceMenuKind kMicKind{u"MIC", u"MIC_DEVICE_BTN_MENU", u"MIC_DEVICE_ITEM_"};
constexpr DeviceMenuKind kSpkKind{u"SPK", u"SPK_DEVICE_BTN_MENU", u"SPK_DEVICE_ITEM_"};
} // namespace

DeviceMenuButton::DeviceMenuButton(HWND host, const std::u16string& id, Item::IEvents* events,
                                   const DeviceMenuKind& kind)
    : MenuButton(host, id, events), m_kind(kind)
{
}

DeviceMenuButton::~DeviceMenuButton() { m_deviceMgr.reset(); }

std::shared_ptr<Menu> DeviceMenuButton::CreateMenu() { return std::make_shared<Menu>(m_kind.menuId); }

void DeviceMenuButton::AddEntry(const std::u16string& id, const std::u16string& text, int flags)
{
    MenuItemInfo info;
    info.id = id;
    info.text = text;
    info.flags = flags;
    info.events = this;
    m_menu->AddItem(std::move(info));
}

void DeviceMenuButton::FillMenu()
{
    if (!m_menu || !m_deviceMgr)
        return;
    const auto device = m_deviceMgr->GetDevice(m_kind.device);
    if (!device)
        return;
    std::vector<AVDeviceEntry> entries;
    bool flag = false;
    device->GetDevices(&entries, &flag);
    for (const AVDeviceEntry& e : entries)
        AddEntry(m_kind.entryPrefix + e.Id, e.Name, e.Selected ? MenuItem::kMarkZero : 0);
    AddExtraEntry(flag);
}

void DeviceMenuButton::OnStateChanged()
{
    const auto device = m_deviceMgr ? m_deviceMgr->GetDevice(m_kind.device) : nullptr;
    if (!device)
        return;
    if (device->IsAvailable()) {
        if (m_state == kDisabled)
            SetState(kNormal);
        RequestTooltip(m_kind.device, true);
    } else {
        SetState(kDisabled);
        RequestTooltip(m_kind.device, false);
    }
}

void DeviceMenuButton::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtDeviceStateChanging::kType) {
        const auto* changing = static_cast<EvtDeviceStateChanging*>(event);
        if (changing->Name == m_kind.device && changing->State != 0) {
            SetState(kDisabled);
            RequestTooltip(m_kind.device, false);
        }
    } else if (event && event->GetType() == EvtDeviceStateChanged::kType) {
        if (static_cast<EvtDeviceStateChanged*>(event)->Name == m_kind.device)
            OnStateChanged();
    }
    CObserver::OnNotify(event);
}

CameraDeviceButton::CameraDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events)
    : DeviceMenuButton(host, id, events, kCameraKind)
{
}

void CameraDeviceButton::AddExtraEntry(bool hasSettings)
{
    AddEntry(kSettingsId, i18n::MsgCatalog::GetText(u"Camera settings"), hasSettings ? 0 : MenuItem::kDisabled);
}

void CameraDeviceButton::OnStateChanged()
{
    // The camera's button comes back whether or not a camera is there: its menu still offers the default.
    if (m_state == kDisabled)
        SetState(kNormal);
    RequestTooltip(m_kind.device, true);
}

MicDeviceButton::MicDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events)
    : DeviceMenuButton(host, id, events, kMicKind)
{
}

void MicDeviceButton::AddExtraEntry(bool autoAdjust)
{
    AddEntry(kAutoAdjustId, i18n::MsgCatalog::GetText(u"Automatically adjust my microphone"),
             autoAdjust ? MenuItem::kMarkOne : 0);
}

SpkDeviceButton::SpkDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events)
    : DeviceMenuButton(host, id, events, kSpkKind)
{
}

} // namespace VelmoUI
