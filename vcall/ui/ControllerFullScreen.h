// The toolbar of the full-screen render window: the normal bar with a "Switch to standard view"
// button at the right. It is not shown all the time: it slides in from the bottom edge of its owner
// when the pointer moves over the owner, and slides out again 3 seconds after it came in unless the
// pointer is over it or one of its menus or volume windows is open. GUI thread only.
#pragma once

#include "vcall/ui/ControllerNormal.h"

namespace VelmoUI {

class ControllerFullScreen : public ControllerNormal {
public:
    static constexpr char16_t kRootId[] = u"CONTROLLER_FULL_SCREEN";
    static constexpr char16_t kSwitchId[] = u"CONTROLLER_FULL_BTN_SWITCH_TO_NORMAL";
    static constexpr char16_t kSwitchSeparatorId[] = u"CONTROLLER_FULL_SEPARATOR_SWITCH_TO_NORMAL";
    static constexpr WORD kSwitchPicture = 11234;
    static constexpr UINT_PTR kSlideTimer = 2;
    static constexpr UINT_PTR kHideTimer = 3;
    static constexpr UINT kSlideInStepMs = 50;
    static constexpr UINT kSlideOutStepMs = 200;
    static constexpr DWORD kSlideMs = 300;
    static constexpr UINT kHideCheckMs = 3000;
    // The height the bar takes on its owner's bottom edge.
    static constexpr int kShownHeight = 34;

    ControllerFullScreen(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                         std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                         std::shared_ptr<WatchTogetherMgr> watch);
    ~ControllerFullScreen() override;

    bool HandleMessage(MSG* msg) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    void DisableAll() override;
    void UpdateTooltipTexts() override;
    void OnItemClicked(const std::u16string& id) override;

    // Brings the bar onto the owner's bottom edge: at once, or over 300 ms from where it stands. A
    // slide in already under way goes on unchanged.
    void SlideIn(bool immediate);
    // Takes the bar below the owner's bottom edge: at once (or when hidden anyway), or over 300 ms.
    // Nothing while a volume window or device menu of the bar is open.
    void SlideOut(bool immediate);
    // Slides in, then tells the recording manager that a recording runs (`own`: the local user's) so
    // that the indicator shows its balloon again.
    void SlideInAndAnnounceRecording(bool own);

    bool IsSliding() const { return m_sliding; }
    // True while sliding in or shown, false while sliding out or hidden.
    bool IsIn() const { return m_in; }
    // Where the current or last slide ends, in the owner's client coordinates.
    const RECT& GetTarget() const { return m_target; }
    // Whether a volume window or a device menu of the bar is open.
    bool IsPopupOpen() const;

private:
    void SlideStep();
    void HideCheck();
    // The bar's rectangle and the owner's client area, in the owner's client coordinates.
    RECT CurrentRect() const;
    RECT OwnerClient() const;
    void Place(const RECT& rect);

    bool m_announceOwn = false;
    bool m_announcePending = false;
    RECT m_start{};
    RECT m_target{};
    bool m_in = false;
    bool m_sliding = false;
    DWORD m_startTime = 0;
};

} // namespace VelmoUI
