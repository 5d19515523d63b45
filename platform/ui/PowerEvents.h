// The machine's sleep and shut-down as the main window hears of them: logind's PrepareForSleep and
// PrepareForShutdown signals on the system bus, and a logind "sleep" inhibitor of mode "block" that keeps
// the machine awake while it is held. The bus is the one at DBUS_SYSTEM_BUS_ADDRESS (the system bus's own
// socket when unset), read when the watch starts, so that tests give their own bus. Where there is no bus
// or no logind nothing arrives and nothing is held. GUI thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace win::ui {

// The power broadcast of the window system and the values the main window's handler takes and answers.
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0, PBT_APMSUSPEND = 4, PBT_APMRESUMESUSPEND = 7;
inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;
// The session is about to end (the machine shuts down).
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;

class PowerEvents {
public:
    // `onSleep(true)` before the machine sleeps, `onSleep(false)` after it woke; `onShutdown(true)`
    // before the machine shuts down or the user's session ends.
    PowerEvents(std::function<void(bool)> onSleep, std::function<void(bool)> onShutdown);
    ~PowerEvents();
    PowerEvents(const PowerEvents&) = delete;
    PowerEvents& operator=(const PowerEvents&) = delete;

    // Connects to the bus and listens; false when there is no bus.
    bool Start();
    // Holds (true) or gives back (false) the sleep inhibitor; nothing when it is already so.
    void HoldSleepBlock(bool hold, const QString& why);
    bool IsSleepBlocked() const { return m_fd >= 0; }

private:
    class Receiver;
    std::unique_ptr<Receiver> m_receiver;
    std::function<void(bool)> m_onSleep;
    std::function<void(bool)> m_onShutdown;
    QString m_busName;
    int m_fd = -1;
};

} // namespace win::ui
