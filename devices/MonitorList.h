// The monitors a user can share, in the chooser's listing order, with their ids and kinds: the
// primary display's monitor (status 1) and the other displays' monitors (status 2). The chooser
// window lists them; call control turns the chosen id into the device name that desktop capture
// looks the monitor up by.
#pragma once

#include "platform/video/ScreenCapture.h"

#include <cstdint>
#include <string>
#include <vector>

struct monitors {
    std::u16string m_strDisplayName; // the device name desktop capture searches the monitors for
    int32_t id = 0;                  // 1 + the monitors listed before it
    std::u16string m_strMonitorId;
    std::u16string m_strMonitorName;
    std::u16string m_strAdapterName;
    int32_t status = 0;              // 1 primary, 2 other
};

class CMonitorList {
public:
    static constexpr int32_t kPrimary = 1;
    static constexpr int32_t kOther = 2;

    // Builds the list anew from the session's monitors ($DISPLAY); an empty list without a server.
    void EnumMonitors();
    // Builds the list anew from `found` of the display `adapterName`: every monitor in the server's
    // order, the primary one (or, when the server marks none, the first) with status 1.
    void SetMonitors(const std::vector<video::ScreenMonitor>& found, const std::u16string& adapterName);

    // The number of active monitors: the others plus 1 when a primary is listed; logs the list.
    int32_t GetActivMonitors() const;
    // 0 for an empty list, the only monitor's id for one, else the first listed monitor of the chosen
    // kind (0 when none is of that kind).
    int32_t GetSelectedMonitorId() const;
    // The display name of the listed monitor with that id; "ERROR_NUM" for any other id.
    std::u16string GetMonitorNameById(int32_t id) const;

    // The kind chosen: 1 (primary, after every enumeration) or 2 (other).
    int32_t choice = kPrimary;
    const std::vector<monitors>& Monitors() const { return mMonitorsArr; }
    // How many listed monitors are of `status`.
    int CountOf(int32_t status) const;

private:
    std::vector<monitors> mMonitorsArr;
};
