#include "vcall/ui/ControllerNormal.h"

#include "vcall/AlertsMgr.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Menu.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/ToolbarItems.h"

namespace VelmoUI {

namespace {

// Places `item` (keeping its width) with its left edge at `left`, from `top` to `bottom`; returns its right edge.
int PlaceAt(Item& item, int left, int top, int bottom)
{
    const int right = left + PlacedWidth(item);
    item.SetPlacement(RECT{left, top, right, bottom});
    return right;
}

} // namespace

ControllerNormal::ControllerNormal(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                                   std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                                   std::shared_ptr<WatchTogetherMgr> watch)
    : Controller(rootId, partnerLogo, std::move(alerts), std::move(recording), std::move(devices), std::move(watch))
{
    LoadMenuMarks();
}

ControllerNormal::~ControllerNormal()
{
    // The menu marks are the normal bar's to hold; the full-screen bar leaves them to it.
    if (m_root && m_root->GetId() == kRootId)
        FreeMenuMarks();
}

bool ControllerNormal::WatchTogetherAvailable() const { return m_watchMgr && m_watchMgr->IsFeatureAvailable(); }

void ControllerNormal::CreateItems()
{
    Item& root = *m_root;
    auto image = [&](const char16_t* id, WORD picture, bool visible) {
        toolbar::Add(root, std::make_shared<ImageItem>(m_hwnd, id, this, picture), visible);
    };
    image(u"LOGO_PARTNER", kPartnerLogo, false);
    image(u"SEPARATOR_LOGO", kSeparator, true);
    toolbar::Add(root, std::make_shared<QualityMeter>(m_hwnd, this), true);
    image(u"SEPARATOR_QUALITY_METER", kSeparator, true);
    toolbar::AddDeviceControls(root, m_hwnd, this, m_deviceMgr);
    image(u"SEPARATOR_SPK_DEVICE", kSeparator, m_partnerLogoFlag);
    toolbar::Add(root, std::make_shared<Button>(m_hwnd, u"END_CALL_BTN", this, kEndCall), true);
    image(u"SEPARATOR_ENDCALL", kSeparator, m_partnerLogoFlag);
    toolbar::AddRecordingIndicator(root, m_hwnd, this, m_recordingMgr);
    image(u"SEPARATOR_RECORDING_INDICATOR", kSeparator, false);
    toolbar::Add(root, std::make_shared<Credits>(m_hwnd, u"CREDITS", this), false);
    image(u"SEPARATOR_CREDITS", kSeparator, false);
    image(u"SEPARATOR_ALERTS", kSeparator, false);
    toolbar::AddAlertsButton(root, m_hwnd, this, m_alertsMgr);
    image(u"SEPARATOR_TIME_COUNTER", kSeparator, true);
    toolbar::Add(root, std::make_shared<TimeCounter>(m_hwnd, this), true);
    image(u"LOGO_VELMO", kLogo, true);
    if (WatchTogetherAvailable()) {
        auto watch = std::make_shared<WatchTogetherButton>(m_hwnd, u"WATCH_TOGETHER_BTN", this);
        watch->SetEnabled(false);
        toolbar::Add(root, watch, true);
    }
}

void ControllerNormal::OnCreate()
{
    if (m_root)
        CreateItems();
    Controller::OnCreate();
}

bool ControllerNormal::LayoutItems(int W, int H)
{
    auto at = [&](const char16_t* id, int left, int top = 0, int extra = 0) -> int {
        const auto item = Find(id);
        return item ? PlaceAt(*item, left, top, H + extra) : left;
    };
    int x1 = 2;
    if (m_partnerLogoFlag)
        x1 = at(u"LOGO_PARTNER", 2, 4, 4);
    x1 = at(u"SEPARATOR_LOGO", x1 + 9);
    x1 = at(u"QUALITY_METER", x1 + 4);
    x1 = at(u"SEPARATOR_QUALITY_METER", x1 + 4);

    const auto endCall = Find(u"END_CALL_BTN");
    if (!endCall)
        return false;
    int x2 = (W - PlacedWidth(*endCall)) / 2;
    x2 = at(u"SEPARATOR_SPK_DEVICE", x2 - 1);
    const int E = x2;
    x2 = at(u"END_CALL_BTN", x2, 2, 2);
    x2 = at(u"SEPARATOR_ENDCALL", x2);
    x2 = at(u"CREDITS", x2 + 1);
    at(u"SEPARATOR_CREDITS", x2 + 1);

    if (!Find(u"CAMERA_BTN") || !Find(u"CAMERA_DEVICES_BTN"))
        return false;
    x1 = at(u"CAMERA_BTN", x1 + 4);
    x1 = at(u"CAMERA_DEVICES_BTN", x1 + 1);
    x1 = at(u"MIC_BTN", x1 + 9);
    x1 = at(u"MIC_DEVICES_BTN", x1 + 1);
    x1 = at(u"SPK_BTN", x1 + 9);
    at(u"SPK_DEVICES_BTN", x1 + 1);

    at(u"RECORDING_INDICATOR", at(u"SEPARATOR_RECORDING_INDICATOR", E - 40) + 4);

    const auto logo = Find(u"LOGO_VELMO");
    const auto counter = Find(u"TIME_COUNTER");
    const auto alerts = Find(u"ALERTS_BUTTON");
    const int logoLeft = W - 68;
    if (logo)
        at(u"LOGO_VELMO", logoLeft, 5, 5);
    int x3 = logoLeft - (counter ? PlacedWidth(*counter) : 0) - 5;
    x3 = at(u"SEPARATOR_TIME_COUNTER", x3);
    at(u"TIME_COUNTER", x3 + 1);
    x3 = (counter ? counter->GetPlacement().left : x3) - (alerts ? PlacedWidth(*alerts) : 0) - 12;
    x3 = at(u"SEPARATOR_ALERTS", x3 + 1);
    at(u"ALERTS_BUTTON", x3 + 4);

    if (WatchTogetherAvailable()) {
        const auto watch = Find(u"WATCH_TOGETHER_BTN");
        x3 = (alerts ? alerts->GetPlacement().left : x3) - (watch ? PlacedWidth(*watch) : 0) - 6;
        at(u"WATCH_TOGETHER_BTN", x3 + 1);
    }
    return true;
}

void ControllerNormal::OnSize(UINT type, int width, int height)
{
    if (!LayoutItems(width, height))
        return;
    if (m_hwnd && m_root) {
        m_root->SetPlacement(RECT{0, 0, width, 33});
        m_root->InvalidatePlacement();
    }
    Controller::OnSize(type, width, height);
}

bool ControllerNormal::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_ALERTS_CHANGED) {
        const auto alerts = Find(u"ALERTS_BUTTON");
        if (!alerts)
            return true;
        const bool show = m_alertsMgr && m_alertsMgr->GetCount() > 0;
        const auto separator = Find(u"SEPARATOR_ALERTS");
        alerts->SetVisible(show);
        if (separator)
            separator->SetVisible(show);
        ShowTooltip(8, show);
        alerts->InvalidatePlacement();
        if (separator)
            separator->InvalidatePlacement();
        return true;
    }
    if (msg->message == WM_CALLUI_RECORDING_CHANGED) {
        const bool on = msg->wParam != 0;
        if (const auto separator = Find(u"SEPARATOR_RECORDING_INDICATOR")) {
            separator->SetVisible(on);
            separator->InvalidatePlacement();
        }
        ShowTooltip(7, on);
        return true;
    }
    return Controller::HandleMessage(msg);
}

void ControllerNormal::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == EvtWatchTogetherSearchWndChanged::kType) {
        if (const auto watch = std::dynamic_pointer_cast<WatchTogetherButton>(Find(u"WATCH_TOGETHER_BTN")))
            watch->SetChecked(static_cast<EvtWatchTogetherSearchWndChanged*>(event)->Shown);
    } else if (event && event->GetType() == EvtWatchTogetherShowAloneMsg::kType) {
        if (const auto watch = std::dynamic_pointer_cast<WatchTogetherButton>(Find(u"WATCH_TOGETHER_BTN")))
            watch->ShowAloneBalloon(true);
    }
    Controller::OnNotify(event);
}

} // namespace VelmoUI
