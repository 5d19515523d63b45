#include "vcall/ui/ControllerSidebar.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "vcall/AlertsMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/Balloon.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/StatusItems.h"
#include "vcall/ui/ToolbarItems.h"

namespace VelmoUI {

ControllerSidebar::ControllerSidebar(const std::u16string& rootId, bool partnerLogo, std::shared_ptr<AlertsMgr> alerts,
                                     std::shared_ptr<RecordingMgr> recording, std::shared_ptr<DeviceMgr> devices,
                                     std::shared_ptr<WatchTogetherMgr> watch)
    : Controller(rootId, partnerLogo, std::move(alerts), std::move(recording), std::move(devices), std::move(watch))
{
    m_background2.LoadPngResource(nullptr, kBackground);
}

ControllerSidebar::~ControllerSidebar() { m_background2.Destroy(); }

void ControllerSidebar::OnCreate()
{
    if (m_root) {
        Item& root = *m_root;
        auto compact = [](const std::shared_ptr<Item>& item) { item->SetCompact(); };
        toolbar::AddDeviceControls(root, m_hwnd, this, m_deviceMgr);
        compact(toolbar::Add(root, std::make_shared<Credits>(m_hwnd, u"CREDITS", this), false));
        compact(toolbar::AddRecordingIndicator(root, m_hwnd, this, m_recordingMgr));
        compact(toolbar::Add(root, std::make_shared<TimeCounter>(m_hwnd, this), true));
        toolbar::Add(root, std::make_shared<QualityMeter>(m_hwnd, this), true);
        toolbar::Add(root, std::make_shared<ImageItem>(m_hwnd, u"SEPARATOR_QUALITY_METER", this,
                                                       ControllerNormal::kSeparator), true);
        toolbar::Add(root, std::make_shared<Button>(m_hwnd, u"END_CALL_BTN", this, kEndCall), true);
        toolbar::Add(root, std::make_shared<ImageItem>(m_hwnd, u"SEPARATOR_ENDCALL", this, ControllerNormal::kSeparator),
                     true);
        toolbar::AddAlertsButton(root, m_hwnd, this, m_alertsMgr);
        compact(toolbar::Add(
            root, std::make_shared<ImageItem>(m_hwnd, u"LOGO_PARTNER", this, ControllerNormal::kPartnerLogo), false));
        compact(toolbar::Add(root, std::make_shared<ImageItem>(m_hwnd, u"LOGO_VELMO", this, ControllerNormal::kLogo),
                             true));
    }
    Controller::OnCreate();
}

void ControllerSidebar::OnSize(UINT type, int width, int height)
{
    int x = 0;
    // Places the item (keeping its width) at `left` in the rows from `top` to `bottom`; a missing
    // item leaves the running position alone.
    auto at = [&](const char16_t* id, int left, int top, int bottom) {
        if (const auto item = Find(id)) {
            const int w = item->GetPlacement().right - item->GetPlacement().left;
            item->SetPlacement(RECT{left, top, left + w, bottom});
            x = left + w;
        }
    };
    at(u"CAMERA_BTN", 4, 0, 35);
    at(u"CAMERA_DEVICES_BTN", x + 1, 0, 35);
    at(u"MIC_BTN", x + 9, 0, 35);
    at(u"MIC_DEVICES_BTN", x + 1, 0, 35);
    at(u"SPK_BTN", x + 9, 0, 35);
    at(u"SPK_DEVICES_BTN", x + 1, 0, 35);
    at(u"CREDITS", 1, 36, 58);
    at(u"RECORDING_INDICATOR", x + 1, 37, 59);
    at(u"TIME_COUNTER", x + 1, 36, 58);
    at(u"QUALITY_METER", 3, 57, 92);
    at(u"SEPARATOR_QUALITY_METER", x + 2, 57, 92);
    at(u"END_CALL_BTN", x, 57, 92);
    at(u"SEPARATOR_ENDCALL", x, 57, 92);
    at(u"ALERTS_BUTTON", x + 1, 57, 92);
    at(u"LOGO_PARTNER", 5, 92, 127);
    at(u"LOGO_VELMO", width / 2 + 10, 92, 127);

    if (m_root)
        toolbar::ShowRunningRecording(*m_root, m_recordingMgr);
    if (m_alertsMgr && m_alertsMgr->GetCount() > 0)
        if (const auto alerts = Find(u"ALERTS_BUTTON"))
            alerts->SetVisible(true);
    if (m_hwnd && m_root) {
        m_root->SetPlacement(RECT{0, 0, width, kHeight});
        m_root->InvalidatePlacement();
    }
    Controller::OnSize(type, width, height);
}

void ControllerSidebar::Paint(HDC dc)
{
    RECT client{0, 0, 0, 0};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    if (!m_background.IsEmpty()) {
        auto tile = [&](const BitmapCore& picture, int top) {
            out.TilePattern(picture.GetHBitmap(),
                            RECT{client.left, top, client.right + client.left + 1, top + picture.GetHeight() + 1},
                            POINT{client.left, top});
        };
        tile(m_background, client.top);
        if (!m_background2.IsEmpty())
            tile(m_background2, client.top + 57);
    }
    // 1-pixel lines drawn as 1-pixel fills of the line colour.
    auto hline = [&](int y) { out.FillSolidRect(kLineColour, RECT{client.left, y, client.right, y + 1}); };
    auto vline = [&](int x, int y1, int y2) { out.FillSolidRect(kLineColour, RECT{x, y1, x + 1, y2}); };
    hline(client.top + 35);
    hline(client.top + 91);
    const auto recording = Find(u"RECORDING_INDICATOR");
    const auto credits = Find(u"CREDITS");
    if ((recording && recording->IsVisible()) || (credits && credits->IsVisible())) {
        vline(client.left + 63, client.top + 35, client.top + 58);
        vline(client.left + 88, client.top + 35, client.top + 58);
    }
    vline((client.right - client.left) / 2, client.top + 93, client.top + 120);
    if (m_root)
        m_root->Paint(out);
}

bool ControllerSidebar::PointerIntoBalloon(int y) const
{
    for (const char16_t* id : {u"ALERTS_BUTTON", u"RECORDING_INDICATOR", u"QUALITY_METER"}) {
        const auto item = Find(id);
        if (item && item->FindChild(kBalloonClass) && y < item->GetRect().top - 2)
            return true;
    }
    return false;
}

bool ControllerSidebar::HandleMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_MOUSEMOVE:
        if (PointerIntoBalloon(GET_Y_LPARAM(msg->lParam))) {
            win::ui::Window::ReleaseCapture();
            return true;
        }
        break;
    case WM_CALLUI_ALERTS_CHANGED: {
        const auto alerts = Find(u"ALERTS_BUTTON");
        if (!alerts)
            return true;
        const bool show = m_alertsMgr && m_alertsMgr->GetCount() > 0;
        alerts->SetVisible(show);
        ShowTooltip(8, show);
        alerts->InvalidatePlacement();
        return true;
    }
    case WM_CALLUI_RECORDING_CHANGED:
        if (win::ui::Window* w = GetWnd()) {
            const RECT client = w->GetClientRect();
            const RECT area{client.left + 60, client.top + 35, client.left + 85, client.top + 60};
            w->InvalidateRect(&area);
        }
        return true;
    default:
        break;
    }
    return Controller::HandleMessage(msg);
}

} // namespace VelmoUI
