// Keeps the screen on and the computer from sleeping while it is held: a screen-saver inhibition on
// the session bus (org.freedesktop.ScreenSaver Inhibit) and a logind "idle:sleep" block inhibitor on
// the system bus. Neither changes a setting of the user's: both end with their bus connection, so a
// crash leaves nothing switched off. Each Take makes connections of its own, read from the bus
// addresses in force at that moment. GUI thread.
#pragma once

#include "platform/win/WinTypes.h"

#include <QString>

namespace win::ui {

class KeepAwake {
public:
    KeepAwake() = default;
    ~KeepAwake() { Release(); }
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Takes both inhibitors for `application` and `reason`; a bus or service that is not there is
    // skipped. Nothing when already held.
    void Take(const QString& application, const QString& reason);
    // Gives back what is held: UnInhibit with the cookie, the inhibitor's descriptor closed, the
    // connections closed.
    void Release();

    // The screen saver's cookie (0: none) and the inhibitor's descriptor (-1: none).
    DWORD Cookie() const { return m_cookie; }
    int Descriptor() const { return m_fd; }
    bool IsHeld() const { return m_held; }

private:
    bool m_held = false;
    DWORD m_cookie = 0;
    int m_fd = -1;
    QString m_sessionName;
    QString m_systemName;
};

} // namespace win::ui
