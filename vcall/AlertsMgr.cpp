#include "vcall/AlertsMgr.h"

#include "model/MsgCatalog.h"
#include "runtime/Log.h"

#include <algorithm>

#define VLUI_LOG(level) LOG_SITE("vlui", level)

namespace VelmoUI {

namespace {

// The link colour of every alert (COLORREF of red 0xB7, green 0xA5, blue 0x35).
constexpr DWORD kLinkColour = 0x35A5B7;

struct AlertRow {
    int id;
    DWORD icon;
    int32_t linkId;
    const char16_t* link;
    const char16_t* text;
    const char16_t* extra;
    bool autoHide;
    bool translateLink;
};

const char16_t kGetHelp[] = u"Get help";
const char16_t kNoCamera[] = u"No camera detected. Click the camera arrow to select another source or";

const AlertRow kRows[] = {
    {1, kAlertIconWarning, 1, kGetHelp, u"Your speaker could not be activated.", u"", true, true},
    {2, kAlertIconWarning, 2, kGetHelp,
     u"Your voice was not detected. Click the mic. arrow to select another source or", u"", true, true},
    {3, kAlertIconWarning, 3, kGetHelp,
     u"No microphone detected. Click the mic. arrow to select another source or", u"", true, true},
    {4, kAlertIconWarning, 4, kGetHelp, kNoCamera, u"", true, true},
    {5, kAlertIconWarning, 4, kGetHelp, kNoCamera, u"", true, true},
    {6, kAlertIconInfo, 6, kGetHelp, u"A weak CPU was detected. Stopping the camera may increase performance.", u"",
     true, true},
    {7, kAlertIconInfo, 6, kGetHelp, u"Your computer shows high CPU usage which could affect video quality.", u"",
     true, true},
    {8, kAlertIconInfo, 10, u"Find out more", u"Your camera does not support high resolution video. Find out more.",
     u"", true, true},
    {9, kAlertIconInfo, 9, u"Find out more",
     u"Your camera is not HD compatible. The highest available resolution will be used.", u"", true, true},
    {10, kAlertIconInfo, 5, kGetHelp,
     u"Your internet connection isn't optimal. This affects video call quality. Learn more.", u"", true, true},
    {11, kAlertIconWarning, 0, kGetHelp, u"Velmo wasn't able to switch to full screen view.", u"", true, true},
    {12, kAlertIconInfo, -1, u"",
     u"Velmo could not switch to 3D mode. Please try again later or check your display card.", u"", true, true},
    {13, kAlertIconWarning, -1, u"", u"You are running out of your monthly phone minutes.", u"", true, true},
    {14, kAlertIconWarning, -1, u"", u"You are out of your monthly phone minutes.\nYour credits will be charged.",
     u"", true, true},
    {15, kAlertIconInfo, -1, u"",
     u"For a better experience double-click on the video sent in HD to see it in full screen.", u"", true, true},
    {16, kAlertIconInfo, 11, u"Click to call a friend not on Velmo", u"You're in a video call.",
     u"Your friend does not need to download Velmo to see you!", false, true},
    {17, kAlertIconInfo, 12, u"Click here to add a friend to the call",
     u"You're in a video call.\nYou have online friends.", u"", false, true},
    {18, kAlertIconWarning, 14, u"Learn more",
     u"You have low video memory, video call experience might be affected.", u"", true, false},
    {19, kAlertIconWarning, 15, u"Learn more",
     u"Your 3D acceleration is not enabled or supported on your computer, video call experience might be "
     u"affected.",
     u"", true, false},
};

std::u16string Text(const char16_t* english)
{
    return *english ? i18n::Locale::Translate(english) : std::u16string();
}

} // namespace

AlertsMgr::AlertsMgr() { BuildTable(); }

void AlertsMgr::Clear() { m_active.clear(); }

void AlertsMgr::BuildTable()
{
    for (const AlertRow& row : kRows) {
        AlertInfo& info = m_table[size_t(row.id)];
        info = AlertInfo();
        info.Icon = row.icon;
        info.LinkId = row.linkId;
        info.Link.Style = TextInfo::kUnderline;
        info.Link.Colour = kLinkColour;
        info.Link.Text = row.translateLink ? Text(row.link) : std::u16string(row.link);
        info.Text.Text = Text(row.text);
        info.TextExtra.Text = Text(row.extra);
        info.AutoHide = row.autoHide;
    }
}

void AlertsMgr::HideAlerts(bool firstAutoHidingOnly)
{
    if (!firstAutoHidingOnly) {
        Clear();
    } else {
        auto it = std::find_if(m_active.begin(), m_active.end(), [&](int id) { return m_table[size_t(id)].AutoHide; });
        if (it != m_active.end())
            m_active.erase(it);
    }
    Notify(true);
}

void AlertsMgr::SetAlert(int id, bool on)
{
    // Ids come from call control and the main window; one outside the table would index past it.
    if (id < 0 || id >= kAlertCount) {
        LogWrite(VLUI_LOG(LOG_WARNING), u"AlertsMgr::SetAlert() - unknown alert id %d ignored", id);
        return;
    }
    auto it = std::find(m_active.begin(), m_active.end(), id);
    if (on) {
        if (it != m_active.end()) {
            m_current = int(it - m_active.begin());
        } else {
            m_active.push_back(id);
            m_current = int(m_active.size()) - 1;
        }
    } else {
        if (!m_active.empty() && m_current >= 0 && m_current < int(m_active.size()) && m_active[size_t(m_current)] == id)
            m_current = 0;
        if (it != m_active.end())
            m_active.erase(it);
    }
    Notify(on);
}

bool AlertsMgr::HasAlert(int id) { return std::find(m_active.begin(), m_active.end(), id) != m_active.end(); }

void AlertsMgr::Attach(CObserver* observer) { m_subject.Attach(observer); }

void AlertsMgr::Detach(CObserver* observer) { m_subject.Detach(observer); }

int AlertsMgr::GetCount() { return int(m_active.size()); }

int AlertsMgr::GetCurrentIndex() { return m_current; }

int AlertsMgr::ValidIndex() const { return m_current >= 0 && m_current < int(m_active.size()) ? m_current : 0; }

std::shared_ptr<AlertInfo> AlertsMgr::GetAlert(bool advance)
{
    if (m_active.empty())
        return nullptr;
    m_current = ValidIndex();
    if (advance && ++m_current >= int(m_active.size()))
        m_current = 0;
    return std::make_shared<AlertInfo>(m_table[size_t(m_active[size_t(m_current)])]);
}

std::shared_ptr<AlertInfo> AlertsMgr::GetPrevAlert()
{
    if (m_active.empty())
        return nullptr;
    m_current = ValidIndex();
    m_current = m_current == 0 ? int(m_active.size()) - 1 : m_current - 1;
    return std::make_shared<AlertInfo>(m_table[size_t(m_active[size_t(m_current)])]);
}

void AlertsMgr::Notify(bool show) { m_subject.Send(new EvtAlertChanged(show)); }

} // namespace VelmoUI
