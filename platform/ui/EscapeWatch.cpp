#include "platform/ui/EscapeWatch.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWindow>

namespace win::ui {
namespace {

// Off X11 (a Wayland session) no client may read another's keys: the program's own windows are
// watched instead, each Esc as it reaches the window that has the keyboard, which still gets it.
class ProgramKeyFilter final : public QObject {
public:
    explicit ProgramKeyFilter(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        // A key reaches the window first and then its widgets: one press is heard at the window.
        if (event->type() == QEvent::KeyPress && target->isWindowType()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && m_onEscape) {
                const std::function<void()> onEscape = m_onEscape; // the callback may stop the watch
                onEscape();
            }
        }
        return false;
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace
} // namespace win::ui

// Xlib's names (KeyPress, ...) clash with Qt's event names: included after the Qt code above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace win::ui {
namespace {

Display* QtDisplay()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

struct EscapeWatch::Impl {
    std::unique_ptr<ProgramKeyFilter> filter;
    Display* display = nullptr;
    int opcode = 0;
    KeyCode escape = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // Cleared when the watch stops, so that a callback that stops it ends the reading loop.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl()
    {
        *alive = false;
        if (filter) {
            qGuiApp->removeEventFilter(filter.get());
            filter.release()->deleteLater(); // it may be the one whose callback runs now
        }
        // The notifier may be the one whose signal is running now (a callback that stops the watch).
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (display)
            XCloseDisplay(display);
    }
};

EscapeWatch::EscapeWatch(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {}

EscapeWatch::~EscapeWatch() = default;

bool EscapeWatch::Start()
{
    if (m_impl)
        return true;
    Display* qt = QtDisplay();
    if (!qt) {
        if (!qGuiApp)
            return false;
        auto impl = std::make_unique<Impl>();
        impl->filter = std::make_unique<ProgramKeyFilter>(m_onEscape);
        qGuiApp->installEventFilter(impl->filter.get());
        m_impl = std::move(impl);
        return true;
    }
    auto impl = std::make_unique<Impl>();
    // A connection of the watch's own: the toolkit's connection and its event handling stay as they are.
    impl->display = XOpenDisplay(DisplayString(qt));
    if (!impl->display)
        return false;
    int event = 0, error = 0;
    if (!XQueryExtension(impl->display, "XInputExtension", &impl->opcode, &event, &error))
        return false;
    // Raw events reach every client that selected them, grabbed or not, from XInput 2.1 on.
    int major = 2, minor = 1;
    if (XIQueryVersion(impl->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return false;
    impl->escape = XKeysymToKeycode(impl->display, XK_Escape);
    if (impl->escape == 0)
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(impl->display, DefaultRootWindow(impl->display), &mask, 1) != Success)
        return false;
    XSync(impl->display, False);

    impl->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(impl->display), QSocketNotifier::Read);
    Impl* watch = impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [this, watch] {
        const std::shared_ptr<bool> alive = watch->alive;
        bool pressed = false;
        while (XPending(watch->display)) {
            XEvent e;
            XNextEvent(watch->display, &e);
            XGenericEventCookie* cookie = &e.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != watch->opcode ||
                !XGetEventData(watch->display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress &&
                static_cast<const XIRawEvent*>(cookie->data)->detail == static_cast<int>(watch->escape))
                pressed = true;
            XFreeEventData(watch->display, cookie);
        }
        // One call for the presses read together; the callback may stop the watch.
        if (pressed && *alive && m_onEscape) {
            const std::function<void()> onEscape = m_onEscape;
            onEscape();
        }
    });
    m_impl = std::move(impl);
    return true;
}

void EscapeWatch::Stop() { m_impl.reset(); }

} // namespace win::ui
