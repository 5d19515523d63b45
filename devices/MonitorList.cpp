#include "devices/MonitorList.h"

#include "platform/video/PortalScreenCast.h"

#include "runtime/Log.h"

#include <cstdlib>

#define CM_SITE LOG_SITE_NAMED("dskv", u"ChooseMonitorDlg", LOG_INFO)

void CMonitorList::EnumMonitors()
{
    std::vector<video::ScreenMonitor> found;
    std::u16string adapter;
    if (video::IsWaylandSession()) {
        // The portal asks the user for the monitor when the sharing starts; asking it here would show
        // its choice twice. Its stream is the one monitor.
        video::ScreenMonitor portal;
        portal.deviceName = video::kPortalMonitorName;
        portal.primary = true;
        found.push_back(portal);
        for (const char* p = std::getenv("WAYLAND_DISPLAY"); p && *p; ++p)
            adapter.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    } else if (std::unique_ptr<video::IScreenGrabber> grabber = video::OpenScreenGrabber()) {
        grabber->GetMonitors(found);
        const char* display = std::getenv("DISPLAY");
        for (const char* p = display; p && *p; ++p)
            adapter.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    }
    SetMonitors(found, adapter);
}

void CMonitorList::SetMonitors(const std::vector<video::ScreenMonitor>& found, const std::u16string& adapterName)
{
    mMonitorsArr.clear();
    choice = kPrimary;
    bool anyPrimary = false;
    for (const video::ScreenMonitor& m : found)
        anyPrimary |= m.primary;
    for (size_t i = 0; i < found.size(); ++i) {
        monitors record;
        record.id = static_cast<int32_t>(mMonitorsArr.size()) + 1;
        record.m_strDisplayName = found[i].deviceName;
        record.m_strMonitorId = found[i].deviceName;
        record.m_strMonitorName = found[i].deviceName;
        record.m_strAdapterName = adapterName;
        record.status = (anyPrimary ? found[i].primary : i == 0) ? kPrimary : kOther;
        mMonitorsArr.push_back(std::move(record));
    }
}

int CMonitorList::CountOf(int32_t status) const
{
    int n = 0;
    for (const monitors& m : mMonitorsArr)
        n += m.status == status;
    return n;
}

int32_t CMonitorList::GetActivMonitors() const
{
    const int primary = CountOf(kPrimary);
    for (size_t i = 0; i < mMonitorsArr.size(); ++i) {
        const monitors& m = mMonitorsArr[i];
        LogWrite(CM_SITE,
                 u"CChooseMonitorDlg::GetActivMonitors() - mMonitorsArr[%d] m_strAdapterName: = %s, m_strDisplayName = "
                 u"%s, m_strMonitorName = %s, status = %d",
                 static_cast<int>(i), m.m_strAdapterName.c_str(), m.m_strDisplayName.c_str(), m.m_strMonitorName.c_str(),
                 m.status);
    }
    const int32_t total = static_cast<int32_t>(mMonitorsArr.size()) - primary + (primary > 0 ? 1 : 0);
    LogWrite(CM_SITE, u"CChooseMonitorDlg::GetActivMonitors() =========================== total monitors = %d", total);
    return total;
}

int32_t CMonitorList::GetSelectedMonitorId() const
{
    if (mMonitorsArr.empty())
        return 0;
    if (mMonitorsArr.size() == 1)
        return mMonitorsArr.front().id;
    for (const monitors& m : mMonitorsArr)
        if (m.status == choice)
            return m.id;
    return 0;
}

std::u16string CMonitorList::GetMonitorNameById(int32_t id) const
{
    for (const monitors& m : mMonitorsArr)
        if (m.id == id)
            return m.m_strDisplayName;
    return u"ERROR_NUM";
}
