#include "platform/ui/KeyInput.h"

#include "platform/ui/KeyState.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace win::ui {
namespace {

constexpr LPARAM kRepeatOne = 1, kAltContext = 0x20000000, kPreviousDown = 0x40000000;

class KeyPressWatch final : public QObject {
public:
    explicit KeyPressWatch(std::function<bool(MSG&)> offer) : m_offer(std::move(offer))
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~KeyPressWatch() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // A key press comes to the top-level window first, then to its widgets: taken there once.
        // Only the user's key presses, from the window system: a web view sends key events of its own
        // to its scene window, also while that window is being torn down.
        if (event->type() != QEvent::KeyPress || !event->spontaneous() || !receiver->isWindowType() || !m_offer)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        Window* target = nullptr;
        for (QObject* o = static_cast<QWindow*>(receiver)->focusObject(); o && !target; o = o->parent())
            target = dynamic_cast<Window*>(o);
        const WPARAM vk = VirtualKey(key);
        if (!target || !vk)
            return false;
        NoteKeyModifiers(key->modifiers());
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
        const bool sys = mods == Qt::AltModifier;
        MSG msg;
        msg.hwnd = target->GetSafeHwnd();
        msg.message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
        msg.wParam = vk;
        msg.lParam = kRepeatOne | (sys ? kAltContext : 0) | (key->isAutoRepeat() ? kPreviousDown : 0);
        const std::function<bool(MSG&)> offer = m_offer; // it may end the watch
        return offer(msg);
    }

private:
    std::function<bool(MSG&)> m_offer;
};

} // namespace

std::unique_ptr<QObject> WatchKeyPresses(std::function<bool(MSG& msg)> offer)
{
    return std::make_unique<KeyPressWatch>(std::move(offer));
}

} // namespace win::ui
