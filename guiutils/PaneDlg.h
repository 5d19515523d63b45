// A dialog that lives inside its parent's client area as a pane (not a window of its own) and leaves
// Enter and Escape to its parent's window, which decides what they do.
#pragma once

#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

class CPaneDlg : public win::ui::Dialog {
public:
    explicit CPaneDlg(QWidget* parent) : win::ui::Dialog(parent)
    {
        setWindowFlags(Qt::Widget);
        ModifyStyle(0, WS_CHILD | WS_CLIPCHILDREN);
    }

protected:
    void OnOK() override {}
    void OnCancel() override {}
};
