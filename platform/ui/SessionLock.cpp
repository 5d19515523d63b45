#include "platform/ui/SessionLock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

namespace win::ui {
namespace {

std::vector<HWND>& Registered()
{
    static std::vector<HWND> windows; // GUI thread only
    return windows;
}

// Receives logind's signals for this session and hands them on.
class LogindWatch final : public QObject {
    Q_OBJECT
public:
    LogindWatch()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), bus);
        if (!manager.isValid())
            return;
        const QDBusReply<QDBusObjectPath> session =
            manager.call(QStringLiteral("GetSessionByPID"), static_cast<quint32>(::getpid()));
        if (!session.isValid())
            return;
        const QString path = session.value().path();
        const QString service = QStringLiteral("org.freedesktop.login1");
        const QString iface = QStringLiteral("org.freedesktop.login1.Session");
        bus.connect(service, path, iface, QStringLiteral("Lock"), this, SLOT(OnLock()));
        bus.connect(service, path, iface, QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
    }

public slots:
    void OnLock() { NotifySessionChange(WTS_SESSION_LOCK); }
    void OnUnlock() { NotifySessionChange(WTS_SESSION_UNLOCK); }
};

void WatchLogind()
{
    static std::unique_ptr<LogindWatch> watch = std::make_unique<LogindWatch>();
    (void)watch;
}

} // namespace

void NotifySessionChange(WPARAM code)
{
    const std::vector<HWND> windows = Registered(); // a window may unregister while it is told
    for (HWND w : windows)
        PostMessageW(w, WM_WTSSESSION_CHANGE, code, 0);
}

size_t SessionNotificationCount() { return Registered().size(); }

} // namespace win::ui

BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD)
{
    if (!IsWindow(hwnd))
        return FALSE;
    auto& windows = win::ui::Registered();
    if (std::find(windows.begin(), windows.end(), hwnd) == windows.end())
        windows.push_back(hwnd);
    win::ui::WatchLogind();
    return TRUE;
}

BOOL WTSUnRegisterSessionNotification(HWND hwnd)
{
    auto& windows = win::ui::Registered();
    auto it = std::find(windows.begin(), windows.end(), hwnd);
    if (it == windows.end())
        return FALSE;
    windows.erase(it);
    return TRUE;
}

#include "SessionLock.moc"
