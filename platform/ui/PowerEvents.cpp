#include "platform/ui/PowerEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace win::ui {

namespace {
constexpr int kCallTimeoutMs = 5000;
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

// Receives logind's signals and hands them on.
class PowerEvents::Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(PowerEvents& owner) : m_owner(owner) {}

public slots:
    void OnPrepareForSleep(bool start)
    {
        if (m_owner.m_onSleep)
            m_owner.m_onSleep(start);
    }
    void OnPrepareForShutdown(bool start)
    {
        if (m_owner.m_onShutdown)
            m_owner.m_onShutdown(start);
    }

private:
    PowerEvents& m_owner;
};

PowerEvents::PowerEvents(std::function<void(bool)> onSleep, std::function<void(bool)> onShutdown)
    : m_receiver(std::make_unique<Receiver>(*this)), m_onSleep(std::move(onSleep)), m_onShutdown(std::move(onShutdown))
{
}

PowerEvents::~PowerEvents()
{
    HoldSleepBlock(false, QString());
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
}

bool PowerEvents::Start()
{
    if (!m_busName.isEmpty())
        return true;
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const QString where = address && *address ? QString::fromLocal8Bit(address)
                                              : QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("velmo-power-%1").arg(++serial);
    QDBusConnection bus = QDBusConnection::connectToBus(where, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    m_busName = name;
    bus.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), m_receiver.get(),
                SLOT(OnPrepareForSleep(bool)));
    bus.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForShutdown"), m_receiver.get(),
                SLOT(OnPrepareForShutdown(bool)));
    return true;
}

void PowerEvents::HoldSleepBlock(bool hold, const QString& why)
{
    if (!hold) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    if (m_fd >= 0 || m_busName.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Velmo") << why << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection(m_busName).call(call, QDBus::Block, kCallTimeoutMs);
    // The reply's descriptor is closed with it: keep a copy of our own, whose closing ends the block.
    if (reply.isValid() && reply.value().isValid())
        m_fd = ::dup(reply.value().fileDescriptor());
}

} // namespace win::ui

#include "PowerEvents.moc"
