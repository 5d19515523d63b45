// The toolbar block at the bottom of the screen-sharing side bar: the device controls on top, credits,
// recording indicator and call time below, then the quality meter, end-call and alerts buttons, and
// the two logos at the bottom. GUI thread only.
#pragma once

#include "vcall/ui/Controller.h"

namespace VelmoUI {

class ControllerSidebar : public Controller {
public:
    static constexpr char16_t kRootId[] = u"CONTROLLER_SIDE_BAR";
    static constexpr int kHeight = 116;
    static constexpr WORD kEndCall = 11236;
    static constexpr COLORREF kLineColour = 0x404040;

    ControllerSidebar(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                      std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                      std::shared_ptr<WatchTogetherMgr> watch);
    ~ControllerSidebar() override;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;

private:
    std::shared_ptr<Item> Find(const char16_t* id) const { return m_root ? m_root->FindChild(id) : nullptr; }
    // True when the pointer at `y` is on its way from an item into that item's open balloon.
    bool PointerIntoBalloon(int y) const;

    BitmapCore m_background2;
};

} // namespace VelmoUI
