// The in-call toolbar: a toolkit window whose root holds the bar's items, found by id. The base does
// what no layout changes: it keeps the call's managers, paints the tiled background, shows the items'
// tool tips, turns item clicks into actions or messages to the owner window (the bar's parent), keeps
// the items held for a moment after a pop-up opened, captures the mouse while it is over the bar and
// forwards moves and presses to the owner, and offers the facade through which the owner drives the
// bar. The layouts place the items. GUI thread only.
#pragma once

#include "runtime/Observer.h"
#include "vcall/ui/Button.h"
#include "vcall/ui/Window.h"

#include <memory>
#include <string>

class DeviceMgr;

namespace VelmoUI {

class AlertsMgr;
class RecordingMgr;
class WatchTogetherMgr;

inline constexpr char16_t kControllerClass[] = u"VELMO_UI_CONTROLLER";

// What the bar asks of its audio/video buttons (camera, microphone, speaker): whether the device is
// off (which picks the other tool-tip text), to store the volume, and to read the device's state again.
class IDeviceSwitch {
public:
    virtual bool IsOff() const = 0;
    // The device is not there at all (no microphone or no speakers on this computer).
    virtual bool IsAbsent() const = 0;
    virtual void SaveVolume() = 0;
    virtual void RefreshState() = 0;

protected:
    ~IDeviceSwitch() = default;
};

class Controller : public WindowItem, public CObserver, public Item::IEvents {
public:
    static constexpr UINT_PTR kHoldTimer = 1;
    static constexpr UINT kHoldMs = 500;
    static constexpr WORD kBackground = 11201;
    static constexpr int kTipKinds = 12;

    Controller(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
               std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
               std::shared_ptr<WatchTogetherMgr> watch);
    ~Controller() override;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    virtual void DisableAll();
    virtual void UpdateTooltipTexts();
    virtual void OnMouseMove(UINT flags, int x, int y);
    virtual void OnLButtonDown(UINT flags, int x, int y);
    virtual void OnItemClicked(const std::u16string& id);

    // ---- The facade ----
    // The bar's window, a child of `parent` at `rect`.
    bool Create(const RECT& rect, DWORD style, HWND parent, HANDLE instance);
    void SetPartnerLogo(const BitmapCore& picture);
    void SaveButtonVolume(const std::u16string& id);
    void RefreshDeviceButton(const std::u16string& id);
    void EnableItem(const std::u16string& id, bool enabled);
    bool IsItemEnabled(const std::u16string& id) const;
    void SetQualityLevel(int level);
    void SetCallTime(const std::u16string& text);
    void SetRecordingBalloonText(const std::u16string& text);
    void ShowCredits(int kind, bool show);
    // Above 0 only: the credits item shows the amount with two decimals.
    void SetCredits(double amount);
    void SetWatchTogetherChecked(bool checked);
    bool IsWatchTogetherChecked() const;
    // Kind 1-7 and 9-11: the tool over its item (only when the item shows), or none.
    void ShowTooltip(UINT kind, bool show);

    // ---- Toolkit callbacks of the items ----
    void OnClose() override {}
    void OnItemClick(const std::u16string& id, POINT point) override;
    void OnLinkClick(int linkId) override;

    // The item id and the current text of a tool-tip kind (empty for none).
    static const char16_t* TipItem(UINT kind);
    std::u16string TipText(UINT kind) const;
    const std::shared_ptr<ToolTip>& GetToolTip() const { return m_toolTip; }
    HWND GetOwner() const;

protected:
    void PostToOwner(UINT message, WPARAM wParam, LPARAM lParam) const;
    LPARAM OwnerPoint(int x, int y) const;
    bool OnBar(POINT p) const;
    // Device entries: the id after `prefix` (only when it starts with it), lower-cased, to `device`.
    bool ChangeDevice(const std::u16string& id, const std::u16string& prefix, const char16_t* device);

    BitmapCore m_background;
    BitmapCore m_partnerLogo;
    std::shared_ptr<DeviceMgr> m_deviceMgr;
    std::shared_ptr<ToolTip> m_toolTip;
    std::shared_ptr<AlertsMgr> m_alertsMgr;
    std::shared_ptr<RecordingMgr> m_recordingMgr;
    std::shared_ptr<WatchTogetherMgr> m_watchMgr;
    bool m_partnerLogoFlag;
};

} // namespace VelmoUI
