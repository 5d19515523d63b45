#include "platform/video/PortalScreenCast.h"

#include "platform/video/PipeWireVideo.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace video {

bool IsWaylandSession()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return true;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::strcmp(type, "wayland") == 0;
}

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

constexpr uint kSourceMonitor = 1;
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;

void Log(const std::string& what) { ReportScreenCast(what); }

// What the portal gave: the stream's node and size, and the PipeWire connection it opened for us.
struct PortalGrant {
    bool ok = false;
    uint32_t node = 0;
    int width = 0;
    int height = 0;
    int fd = -1;
};

// The portal's answers come as Response signals on a request object, and its end of the session as a
// Closed signal; this object lives on the portal thread and wakes that thread's waits.
class PortalSignals final : public QObject {
    Q_OBJECT
public:
    QEventLoop* waiting = nullptr;
    bool answered = false;
    uint code = 2;
    QVariantMap results;
    std::function<void()> onClosed;

public slots:
    void OnResponse(uint response, const QVariantMap& values)
    {
        answered = true;
        code = response;
        results = values;
        if (waiting)
            waiting->quit();
    }

    void OnClosed(const QVariantMap&)
    {
        if (onClosed)
            onClosed();
    }
};

// One screen-cast session of the portal: its D-Bus conversation runs on a thread of its own, which
// keeps the private bus connection and waits for the portal's signals; the picture comes through a
// PipeWire stream.
class PortalSession final {
public:
    ~PortalSession()
    {
        m_stream.reset();
        {
            std::lock_guard hold(m_lock);
            m_ending = true;
            if (m_loop)
                QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    // Asks the portal for a monitor's stream and opens it; false (with one log line) when any step
    // fails or the user refuses.
    bool Open(int waitMs)
    {
        if (!QCoreApplication::instance()) {
            Log("no application object, the portal cannot be asked");
            return false;
        }
        std::promise<PortalGrant> granted;
        std::future<PortalGrant> answer = granted.get_future();
        m_thread = std::thread([this, waitMs, &granted] { Converse(waitMs, granted); });
        PortalGrant grant = answer.get();
        if (!grant.ok)
            return false;
        auto stream = std::make_unique<PipeWireVideoStream>();
        if (!stream->Connect(grant.fd, grant.node) || !stream->WaitForPicture(std::min(waitMs, 10000))) {
            Log("the portal's stream gave no picture");
            return false;
        }
        m_stream = std::move(stream);
        return true;
    }

    // False once the portal closed the session or the stream failed.
    bool Alive() const { return !m_closed.load() && m_stream && !m_stream->Failed(); }

    PipeWireVideoStream* Stream() const { return m_stream.get(); }

private:
    // Calls one portal method that answers through a request object, and waits for that answer.
    bool Ask(QDBusConnection& bus, PortalSignals& answers, const QString& method, const QList<QVariant>& args,
             const QString& token, int waitMs, const char* step)
    {
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // Subscribed before the call: the answer may come before the call's reply.
        bus.connect(kPortalService, request, kRequest, QStringLiteral("Response"), &answers,
                    SLOT(OnResponse(uint, QVariantMap)));
        answers.answered = false;
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast, method);
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, waitMs);
        bool ok = reply.type() == QDBusMessage::ReplyMessage;
        if (ok && !answers.answered) {
            QEventLoop wait;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
            answers.waiting = &wait;
            limit.start(waitMs);
            wait.exec();
            answers.waiting = nullptr;
        }
        bus.disconnect(kPortalService, request, kRequest, QStringLiteral("Response"), &answers,
                       SLOT(OnResponse(uint, QVariantMap)));
        if (!ok) {
            Log(std::string(step) + " refused: " + reply.errorMessage().toStdString());
            return false;
        }
        if (!answers.answered) {
            Log(std::string(step) + " got no answer");
            return false;
        }
        if (answers.code != 0) {
            Log(std::string(step) + " answered " + std::to_string(answers.code) +
                (answers.code == 1 ? " (the user cancelled)" : " (ended)"));
            return false;
        }
        return true;
    }

    static uint CursorMode(QDBusConnection& bus)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({kScreenCast, QStringLiteral("AvailableCursorModes")});
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return kCursorHidden;
        const uint modes = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
        return (modes & kCursorEmbedded) ? kCursorEmbedded : kCursorHidden;
    }

    // The first stream of Start's "streams" (a(ua{sv})), with its "size" (ii) where given.
    static bool FirstStream(const QVariant& streams, PortalGrant& grant)
    {
        if (!streams.canConvert<QDBusArgument>())
            return false;
        const QDBusArgument list = streams.value<QDBusArgument>();
        if (list.currentType() != QDBusArgument::ArrayType)
            return false;
        bool found = false;
        list.beginArray();
        while (!list.atEnd()) {
            uint node = 0;
            QVariantMap props;
            list.beginStructure();
            list >> node >> props;
            list.endStructure();
            if (found)
                continue;
            found = true;
            grant.node = node;
            const QVariant size = props.value(QStringLiteral("size"));
            if (size.canConvert<QDBusArgument>()) {
                const QDBusArgument pair = size.value<QDBusArgument>();
                if (pair.currentType() == QDBusArgument::StructureType) {
                    int w = 0, h = 0;
                    pair.beginStructure();
                    pair >> w >> h;
                    pair.endStructure();
                    grant.width = w;
                    grant.height = h;
                }
            }
        }
        list.endArray();
        return found;
    }

    void Converse(int waitMs, std::promise<PortalGrant>& granted)
    {
        PortalGrant grant;
        const QString name = QStringLiteral("velmo-screencast-%1").arg(reinterpret_cast<quintptr>(this));
        {
            // The address as the environment gives it now: libdbus reads it only once a process.
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            QDBusConnection bus = address && *address
                                      ? QDBusConnection::connectToBus(QString::fromUtf8(address), name)
                                      : QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            PortalSignals answers;
            QString session;
            answers.onClosed = [this] {
                if (!m_closed.exchange(true))
                    Log("the portal closed the session");
            };
            const bool asked = [&] {
                if (!bus.isConnected()) {
                    Log("no session bus");
                    return false;
                }
                const QString tag = QString::number(::getpid());
                const QVariantMap create{{QStringLiteral("handle_token"), QStringLiteral("velmo_create_%1").arg(tag)},
                                         {QStringLiteral("session_handle_token"), QStringLiteral("velmo_%1").arg(tag)}};
                if (!Ask(bus, answers, QStringLiteral("CreateSession"), {create}, create.value("handle_token").toString(),
                         waitMs, "CreateSession"))
                    return false;
                session = answers.results.value(QStringLiteral("session_handle")).toString();
                if (session.isEmpty()) {
                    Log("CreateSession named no session");
                    return false;
                }
                bus.connect(kPortalService, session, kSession, QStringLiteral("Closed"), &answers,
                            SLOT(OnClosed(QVariantMap)));
                const QVariantMap select{{QStringLiteral("handle_token"), QStringLiteral("velmo_select_%1").arg(tag)},
                                         {QStringLiteral("types"), QVariant::fromValue<uint>(kSourceMonitor)},
                                         {QStringLiteral("multiple"), false},
                                         {QStringLiteral("cursor_mode"), QVariant::fromValue<uint>(CursorMode(bus))}};
                const QDBusObjectPath handle(session);
                if (!Ask(bus, answers, QStringLiteral("SelectSources"), {QVariant::fromValue(handle), select},
                         select.value("handle_token").toString(), waitMs, "SelectSources"))
                    return false;
                const QVariantMap start{{QStringLiteral("handle_token"), QStringLiteral("velmo_start_%1").arg(tag)}};
                if (!Ask(bus, answers, QStringLiteral("Start"), {QVariant::fromValue(handle), QString(), start},
                         start.value("handle_token").toString(), waitMs, "Start"))
                    return false;
                if (!FirstStream(answers.results.value(QStringLiteral("streams")), grant)) {
                    Log("Start gave no stream");
                    return false;
                }
                QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast,
                                                                   QStringLiteral("OpenPipeWireRemote"));
                open.setArguments({QVariant::fromValue(handle), QVariantMap()});
                const QDBusMessage reply = bus.call(open, QDBus::Block, waitMs);
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    Log("OpenPipeWireRemote refused: " + reply.errorMessage().toStdString());
                    return false;
                }
                const QDBusUnixFileDescriptor fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
                grant.fd = fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
                if (grant.fd < 0) {
                    Log("OpenPipeWireRemote gave no connection");
                    return false;
                }
                return true;
            }();
            grant.ok = asked;
            if (asked) {
                QEventLoop life;
                {
                    std::lock_guard hold(m_lock);
                    m_loop = &life;
                }
                granted.set_value(grant);
                bool ending = false;
                {
                    std::lock_guard hold(m_lock);
                    ending = m_ending;
                }
                if (!ending)
                    life.exec(); // until the session object goes
                std::lock_guard hold(m_lock);
                m_loop = nullptr;
            } else {
                granted.set_value(grant);
            }
            if (!session.isEmpty() && !m_closed.load()) {
                QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, session, kSession,
                                                                    QStringLiteral("Close"));
                bus.call(close, QDBus::Block, 2000);
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    std::thread m_thread;
    std::mutex m_lock;
    QEventLoop* m_loop = nullptr;
    bool m_ending = false;
    std::atomic<bool> m_closed{false};
    std::unique_ptr<PipeWireVideoStream> m_stream;
};

std::mutex g_sessionLock;
std::weak_ptr<PortalSession> g_session;

std::shared_ptr<PortalSession> AcquireSession(int waitMs)
{
    std::lock_guard hold(g_sessionLock); // one user choice at a time, shared by every grabber
    if (std::shared_ptr<PortalSession> live = g_session.lock(); live && live->Alive())
        return live;
    auto session = std::make_shared<PortalSession>();
    if (!session->Open(waitMs))
        return nullptr;
    g_session = session;
    return session;
}

class CPortalScreenGrabber final : public IScreenGrabber {
public:
    explicit CPortalScreenGrabber(std::shared_ptr<PortalSession> session) : m_session(std::move(session)) {}

    bool GetMonitors(std::vector<ScreenMonitor>& out) override
    {
        out.clear();
        ScreenRect rect;
        if (!GetDesktopRect(rect))
            return false;
        ScreenMonitor m;
        m.deviceName = kPortalMonitorName;
        m.rect = m.work = rect;
        m.primary = true;
        out.push_back(std::move(m));
        return true;
    }

    bool GetDesktopRect(ScreenRect& out) override
    {
        int w = 0, h = 0;
        if (!m_session->Alive() || !m_session->Stream()->Size(w, h))
            return false;
        out = {0, 0, w, h};
        return true;
    }

    bool CreateSurface(LONG width, LONG height) override
    {
        ReleaseSurface();
        if (width < 16 || height < 16 || !m_session->Alive())
            return false;
        m_width = width;
        m_height = height;
        return true;
    }

    void ReleaseSurface() override { m_width = m_height = 0; }

    bool GrabRaw(LONG x, LONG y) override
    {
        return m_width > 0 && m_session->Alive() && m_session->Stream()->Copy(x, y, m_width, m_height, nullptr);
    }

    bool Grab(LONG x, LONG y, BYTE* dst) override
    {
        return m_width > 0 && m_session->Alive() && m_session->Stream()->Copy(x, y, m_width, m_height, dst);
    }

private:
    std::shared_ptr<PortalSession> m_session;
    LONG m_width = 0;
    LONG m_height = 0;
};

} // namespace

std::unique_ptr<IScreenGrabber> OpenPortalScreenGrabber(int waitMs)
{
    std::shared_ptr<PortalSession> session = AcquireSession(waitMs);
    if (!session)
        return nullptr;
    return std::make_unique<CPortalScreenGrabber>(std::move(session));
}

} // namespace video

#include "PortalScreenCast.moc"
