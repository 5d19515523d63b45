// The toolbar at the bottom of the call window: the quality meter and the camera, microphone and
// speaker controls on the left, the end-call button in the middle, the call time, alerts and
// watch-together controls on the right, ending in the product logo. GUI thread only.
#pragma once

#include "vcall/ui/Controller.h"

namespace VelmoUI {

class ControllerNormal : public Controller {
public:
    static constexpr char16_t kRootId[] = u"CONTROLLER_NORMAL";
    static constexpr WORD kSeparator = 11202;
    static constexpr WORD kLogo = 11203;
    static constexpr WORD kPartnerLogo = 11204;
    static constexpr WORD kEndCall = 11208;

    ControllerNormal(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                     std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                     std::shared_ptr<WatchTogetherMgr> watch);
    ~ControllerNormal() override;

    bool HandleMessage(MSG* msg) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;
    void OnNotify(CEvtBase* event) override;

protected:
    // The items of the bar, in order, each added to the root.
    void CreateItems();
    // The layout of the normal bar over a client area of `width` × `height`; false when the
    // end-call button or the camera controls are missing (nothing after them is placed).
    bool LayoutItems(int width, int height);
    std::shared_ptr<Item> Find(const char16_t* id) const { return m_root ? m_root->FindChild(id) : nullptr; }
    bool WatchTogetherAvailable() const;
};

} // namespace VelmoUI
