// Watches the Esc key on the whole desktop without taking it from anyone: whichever window has the
// keyboard keeps receiving Esc, and the watcher hears each press as well. On X11 this is a watch of
// the X server's raw key presses (XInput 2.1 or later) on a connection of its own; an X server without
// XInput 2 makes Start answer false. Off X11 (Wayland), where no client may hear another's keys, the
// watch hears each Esc that reaches one of the program's own windows. GUI thread only: the callback
// runs on the GUI loop.
#pragma once

#include <functional>
#include <memory>

namespace win::ui {

class EscapeWatch {
public:
    explicit EscapeWatch(std::function<void()> onEscape);
    ~EscapeWatch();
    EscapeWatch(const EscapeWatch&) = delete;
    EscapeWatch& operator=(const EscapeWatch&) = delete;

    // Starts watching (true when it already runs).
    bool Start();
    void Stop();
    bool IsRunning() const { return m_impl != nullptr; }

private:
    struct Impl;
    std::function<void()> m_onEscape;
    std::unique_ptr<Impl> m_impl;
};

} // namespace win::ui
