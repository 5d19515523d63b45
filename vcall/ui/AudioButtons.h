// The camera, microphone and speaker buttons of the in-call toolbars and the small volume window
// that opens above the microphone and speaker buttons. The buttons switch their device through the
// call's device manager and follow its events; the speaker button keeps its volume in the settings
// ("SpkVolume"). GUI thread only.
#pragma once

#include "runtime/Observer.h"
#include "vcall/ui/Button.h"
#include "vcall/ui/Controller.h"
#include "vcall/ui/Window.h"

#include <memory>
#include <string>

class DeviceMgr;

namespace VelmoUI {

class AudioController;

// The stored speaker volume, clamped to 0-100; `fallback` when the group or value is missing.
int ReadSpkVolume(int fallback);
// Writes the speaker volume (clamped to 0-100) when the settings group exists; it is never created here.
void WriteSpkVolume(int volume);

class AudioVideoButton : public Button, public Item::IEvents, public CObserver, public IDeviceSwitch {
public:
    static constexpr int kVolumeWidth = 180;
    static constexpr int kVolumeHeight = 40;

    AudioVideoButton(HWND host, const std::u16string& id, Item::IEvents* events, WORD onPicture, WORD offPicture,
                     bool hasVolumeWindow);
    ~AudioVideoButton() override;

    void SetDevice(const std::u16string& name, std::shared_ptr<DeviceMgr> mgr);
    void LoadVolume();
    void SaveVolume() override;
    void RefreshState() override;
    bool IsOff() const override { return m_off; }
    // Shows the device on or off without asking it (call control's own word on its state).
    void ShowOff(bool off);
    bool IsAbsent() const override;
    void ShowVolumeWindow(bool show);
    void RequestTooltip(bool show);

    bool HandleMessage(MSG* msg) override;
    void Paint(DCHolder& dc) override;
    void OnKillFocus(HWND focus) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;

    void OnClose() override { ShowVolumeWindow(false); }
    void OnItemClick(const std::u16string&, POINT) override {}

    void OnNotify(CEvtBase* event) override;

    int GetVolume() const { return m_volume; }
    void SetVolume(int volume) { m_volume = volume; }
    const std::u16string& GetDeviceName() const { return m_deviceName; }
    const std::shared_ptr<AudioController>& GetVolumeWindow() const { return m_volumeWindow; }

private:
    int m_volume = 0;
    bool m_off = false;
    bool m_hasVolumeWindow;
    std::u16string m_deviceName;
    BitmapCore m_offPicture;
    std::shared_ptr<DeviceMgr> m_deviceMgr;
    std::shared_ptr<AudioController> m_volumeWindow;
};

// The volume window of the microphone (kind 0) or the speakers (kind 1): a slider and the mute
// button of the same device.
class AudioController : public WindowItem, public CObserver {
public:
    static constexpr char16_t kClassName[] = u"VELMO_UI_AUDIO_CONTROLLER";
    static constexpr char16_t kRootId[] = u"AUDIO_CONTROLLER_SLIDER";
    static constexpr char16_t kMicButtonId[] = u"AUDIO_CONTROLLER_MIC_BTN";
    static constexpr char16_t kSpkButtonId[] = u"AUDIO_CONTROLLER_SPK_BTN";
    static constexpr COLORREF kFrameColour = 0x989898;
    enum Kind { kMic = 0, kSpk = 1 };

    AudioController(int kind, Item::IEvents* events);
    ~AudioController() override;

    void SetDeviceMgr(std::shared_ptr<DeviceMgr> mgr) { m_deviceMgr = std::move(mgr); }
    // Creates the pop-up at `rect` (screen) and shows it without activation; false when none is given
    // or the window cannot be made.
    bool Create(const RECT* rect, HANDLE instance);
    void SetVolume(int value);
    int GetVolume() const;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    bool NoActivate() override { return true; }

    void OnNotify(CEvtBase* event) override;

    int GetKind() const { return m_kind; }
    ToolTip& GetToolTip() { return *m_toolTip; }

private:
    void ShowTip(WPARAM kind, bool show);

    int m_kind;
    std::shared_ptr<DeviceMgr> m_deviceMgr;
    std::shared_ptr<ToolTip> m_toolTip;
};

} // namespace VelmoUI
