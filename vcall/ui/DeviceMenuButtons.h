// The arrow buttons beside the camera, microphone and speaker buttons: each opens a menu of the
// devices of its kind with a mark on the one in use, plus the camera's settings entry or the
// microphone's automatic adjustment, and greys out while its device is being switched. GUI thread only.
#pragma once

#include "runtime/Observer.h"
#include "vcall/ui/Menu.h"

#include <memory>
#include <string>

class DeviceMgr;

namespace VelmoUI {

// What sets the three device menu buttons apart.
struct DeviceMenuKind {
    const char16_t* device;      // "CAMERA", "MIC", "SPK"
    const char16_t* menuId;      // the menu's root id
    const char16_t* entryPrefix; // a device entry's id is this prefix and the entry's Id
};

class DeviceMenuButton : public MenuButton, public CObserver {
public:
    DeviceMenuButton(HWND host, const std::u16string& id, Item::IEvents* events, const DeviceMenuKind& kind);
    ~DeviceMenuButton() override;

    void SetDeviceMgr(std::shared_ptr<DeviceMgr> mgr) { m_deviceMgr = std::move(mgr); }
    std::shared_ptr<Menu> CreateMenu() override;
    void FillMenu() override;
    void OnNotify(CEvtBase* event) override;

protected:
    // The entry after the devices; `flag` is what the device list reported.
    virtual void AddExtraEntry(bool flag) { (void)flag; }
    // What a 503 for this device does to the button.
    virtual void OnStateChanged();
    void AddEntry(const std::u16string& id, const std::u16string& text, int flags);

    std::shared_ptr<DeviceMgr> m_deviceMgr;
    DeviceMenuKind m_kind;
};

class CameraDeviceButton : public DeviceMenuButton {
public:
    static constexpr char16_t kSettingsId[] = u"CAMERA_DEVICE_ITEM_CAMERA_SETTINGS";
    CameraDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events);

protected:
    void AddExtraEntry(bool hasSettings) override;
    void OnStateChanged() override;
};

class MicDeviceButton : public DeviceMenuButton {
public:
    static constexpr char16_t kAutoAdjustId[] = u"MIC_DEVICE_ITEM_AUTO_ADJUST";
    MicDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events);

protected:
    void AddExtraEntry(bool autoAdjust) override;
};

class SpkDeviceButton : public DeviceMenuButton {
public:
    SpkDeviceButton(HWND host, const std::u16string& id, Item::IEvents* events);
};

} // namespace VelmoUI
