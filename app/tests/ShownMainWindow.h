// Test support: the main window as the program's own host makes it over an XMPP context, shown, and
// the module windows it keeps open.
#pragma once

#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"

#include <QApplication>

#include <memory>

namespace apptest {

// Makes `host` over `jabber` and shows its main window; null when the window could not be made.
inline CVelmoDlg* MakeShownMainWindow(std::unique_ptr<CMainDlgHost>& host, CJabberCtxVelmo* jabber)
{
    host = std::make_unique<CMainDlgHost>(jabber, nullptr);
    if (!host->Create())
        return nullptr;
    CVelmoDlg* dlg = host->MainDlg();
    dlg->show();
    QApplication::processEvents();
    return dlg;
}

// The main window's open window of `module`, when it is a `W`.
template <class W>
W* OpenModuleWindow(CVelmoDlg& dlg, int module)
{
    auto it = dlg.Modules().windows.find(module);
    return it == dlg.Modules().windows.end() ? nullptr : dynamic_cast<W*>(it->second.window.data());
}

} // namespace apptest
