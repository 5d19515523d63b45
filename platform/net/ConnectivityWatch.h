// The computer's connectivity as the system's network manager reports it: which address families have
// a local address on an interface that is up, and which have a default route. A watcher thread listens
// to the kernel's route notifications (links, addresses, routes) and reports each change of the flags.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace win::net {

// Connectivity flags, in the bit values of the network manager's connectivity word.
enum ConnectivityFlags : DWORD {
    kConnectivityDisconnected = 0,
    kConnectivityNoTraffic = 0x1,
    kConnectivityIPv4Local = 0x20,
    kConnectivityIPv4Internet = 0x40,
    kConnectivityIPv6Local = 0x200,
    kConnectivityIPv6Internet = 0x400,
};

// The current flags of this network namespace: 0x20/0x200 when an up, non-loopback interface holds an
// IPv4/IPv6 address (IPv6 link-local ones do not count), 0x40/0x400 when a default route of that family exists in the main table. Never sets
// "no traffic".
DWORD CurrentConnectivity();

// Listens to the kernel's route notifications on a thread of its own and calls `onChange` there with
// the new flags whenever they differ from those last reported.
class ConnectivityWatcher {
public:
    using ChangeHandler = std::function<void(DWORD flags)>;

    ConnectivityWatcher() = default;
    ~ConnectivityWatcher();
    ConnectivityWatcher(const ConnectivityWatcher&) = delete;
    ConnectivityWatcher& operator=(const ConnectivityWatcher&) = delete;

    // Opens the notification socket and starts the thread; `initial` is the state the caller already
    // knows (the first change is reported against it). False when the socket cannot be opened or
    // bound (nothing is started) or the watcher runs already.
    bool Start(DWORD initial, ChangeHandler onChange);
    // Ends the thread and closes the socket; the handler is not called after Stop returns.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();

    ChangeHandler m_onChange;
    int m_socket = -1;
    int m_stop = -1; // eventfd that wakes the thread to end
    DWORD m_last = 0;
    std::thread m_thread;
};

} // namespace win::net
