#include "vcall/ui/ToolbarItems.h"

#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/DeviceMenuButtons.h"
#include "vcall/ui/StatusItems.h"

namespace VelmoUI::toolbar {

std::shared_ptr<Item> Add(Item& root, std::shared_ptr<Item> item, bool visible)
{
    item->SetVisible(visible);
    root.AddChild(item);
    return item;
}

void AddDeviceControls(Item& root, HWND host, Item::IEvents* events, const std::shared_ptr<DeviceMgr>& devices)
{
    auto avButton = [&](const char16_t* id, const char16_t* device, WORD on, WORD off) {
        auto b = std::make_shared<AudioVideoButton>(host, id, events, on, off, true);
        b->SetDevice(device, devices);
        if (devices)
            devices->Attach(b.get());
        b->SetEnabled(false);
        Add(root, b, true);
    };
    auto menuButton = [&](std::shared_ptr<DeviceMenuButton> b) {
        b->SetDeviceMgr(devices);
        if (devices)
            devices->Attach(b.get());
        b->SetEnabled(false);
        Add(root, b, true);
    };
    avButton(u"CAMERA_BTN", kCameraDevice, 11205, 11209);
    menuButton(std::make_shared<CameraDeviceButton>(host, u"CAMERA_DEVICES_BTN", events));
    avButton(u"MIC_BTN", kMicDevice, 11206, 11211);
    menuButton(std::make_shared<MicDeviceButton>(host, u"MIC_DEVICES_BTN", events));
    avButton(u"SPK_BTN", kSpkDevice, 11207, 11210);
    menuButton(std::make_shared<SpkDeviceButton>(host, u"SPK_DEVICES_BTN", events));
}

std::shared_ptr<Item> AddRecordingIndicator(Item& root, HWND host, Item::IEvents* events,
                                            const std::shared_ptr<RecordingMgr>& recording)
{
    auto indicator = std::make_shared<RecordingIndicator>(host, events);
    if (recording)
        recording->Attach(indicator.get());
    return Add(root, indicator, false);
}

bool ShowRunningRecording(Item& root, const std::shared_ptr<RecordingMgr>& recording)
{
    if (!recording || !recording->IsRecording())
        return false;
    if (const auto indicator = std::dynamic_pointer_cast<RecordingIndicator>(root.FindChild(kRecordingIndicatorId)))
        indicator->SetRecordingState(true, recording->IsOwnRecording(), false, false);
    return true;
}

std::shared_ptr<Item> AddAlertsButton(Item& root, HWND host, Item::IEvents* events,
                                      const std::shared_ptr<AlertsMgr>& alerts)
{
    auto button = std::make_shared<AlertsButton>(host, events);
    if (alerts)
        alerts->Attach(button.get());
    button->SetAlertsMgr(alerts);
    return Add(root, button, false);
}

} // namespace VelmoUI::toolbar
