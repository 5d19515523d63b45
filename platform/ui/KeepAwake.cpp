#include "platform/ui/KeepAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace win::ui {

namespace {

constexpr int kCallTimeoutMs = 5000;

// A private connection to the bus at the address in force now, or an empty name when it cannot be
// reached. The session bus is only tried when its address is set, so that no bus gets launched for it.
QString Connect(bool session)
{
    const char* address = std::getenv(session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
    if (session && (!address || !*address))
        return {};
    const QString where = address && *address ? QString::fromLocal8Bit(address)
                                              : QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
    static std::atomic<int> serial{0};
    const QString name =
        QStringLiteral("velmo-keepawake-%1-%2").arg(session ? QStringLiteral("session") : QStringLiteral("system")).arg(++serial);
    QDBusConnection bus = QDBusConnection::connectToBus(where, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return {};
    }
    return name;
}

} // namespace

void KeepAwake::Take(const QString& application, const QString& reason)
{
    if (m_held)
        return;
    m_held = true;
    m_sessionName = Connect(true);
    if (!m_sessionName.isEmpty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << application << reason;
        const QDBusReply<uint> reply = QDBusConnection(m_sessionName).call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid())
            m_cookie = reply.value();
    }
    m_systemName = Connect(false);
    if (!m_systemName.isEmpty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << application << reason << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            QDBusConnection(m_systemName).call(call, QDBus::Block, kCallTimeoutMs);
        // The reply's descriptor is closed with it: keep a copy of our own.
        if (reply.isValid() && reply.value().isValid())
            m_fd = ::dup(reply.value().fileDescriptor());
    }
}

void KeepAwake::Release()
{
    if (!m_held)
        return;
    m_held = false;
    if (!m_sessionName.isEmpty()) {
        if (m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
            call << uint(m_cookie);
            QDBusConnection(m_sessionName).call(call, QDBus::Block, kCallTimeoutMs);
        }
        QDBusConnection::disconnectFromBus(m_sessionName);
        m_sessionName.clear();
    }
    m_cookie = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_systemName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_systemName);
        m_systemName.clear();
    }
}

} // namespace win::ui
