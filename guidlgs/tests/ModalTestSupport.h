// Test support for the dialogs' tests: a click on an image button as its window hears it, and a hook
// that acts on a modal window as soon as its loop runs.
#pragma once

#include "guiutils/BtnEx.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace dialog_tests {

// A click on a button: the command it gives its window while it is enabled.
inline void Press(CBtnEx& button)
{
    if (button.isEnabled())
        static_cast<win::ui::Window*>(button.parentWidget())
            ->SendMessage(WM_COMMAND, static_cast<WPARAM>(button.GetDlgCtrlID()), 0);
}

// Runs `check` on the first modal window of class W as soon as it runs.
template <class W>
class WhenModal {
public:
    explicit WhenModal(std::function<void(W&)> check) : m_check(std::move(check))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = dynamic_cast<W*>(w); found && found->IsModalRunning()) {
                    m_poll.stop();
                    seen = true;
                    m_check(*found);
                    return;
                }
        });
        m_poll.start(10);
    }
    bool seen = false;

private:
    std::function<void(W&)> m_check;
    QTimer m_poll;
};

} // namespace dialog_tests
