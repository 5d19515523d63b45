// The item groups the call toolbars share: the camera, microphone and speaker buttons with their
// device menus, the recording indicator and the alerts button, each bound to its call manager.
#pragma once

#include "vcall/ui/Item.h"

#include <memory>

class DeviceMgr;

namespace VelmoUI {
class AlertsMgr;
class RecordingMgr;
} // namespace VelmoUI

namespace VelmoUI::toolbar {

// Appends `item` to `root` with the visibility given.
std::shared_ptr<Item> Add(Item& root, std::shared_ptr<Item> item, bool visible);
// CAMERA_BTN, CAMERA_DEVICES_BTN, MIC_BTN, MIC_DEVICES_BTN, SPK_BTN, SPK_DEVICES_BTN: visible, disabled,
// observing the device manager.
void AddDeviceControls(Item& root, HWND host, Item::IEvents* events, const std::shared_ptr<DeviceMgr>& devices);
// RECORDING_INDICATOR (hidden), observing the recording manager.
std::shared_ptr<Item> AddRecordingIndicator(Item& root, HWND host, Item::IEvents* events,
                                            const std::shared_ptr<RecordingMgr>& recording);
// When a recording already runs (a bar made during the recording): the indicator shows it, without
// its balloon. False when none runs.
bool ShowRunningRecording(Item& root, const std::shared_ptr<RecordingMgr>& recording);
// ALERTS_BUTTON (hidden), observing and holding the alerts manager.
std::shared_ptr<Item> AddAlertsButton(Item& root, HWND host, Item::IEvents* events,
                                      const std::shared_ptr<AlertsMgr>& alerts);

} // namespace VelmoUI::toolbar
