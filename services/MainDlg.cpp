#include "services/MainDlg.h"

#include <atomic>

namespace {
std::atomic<IMainDlgHost*> g_host{nullptr};
} // namespace

void SetMainDlgHost(IMainDlgHost* host) { g_host.store(host, std::memory_order_release); }

CVelmoDlg* GetMainDlg()
{
    IMainDlgHost* host = g_host.load(std::memory_order_acquire);
    return host ? host->MainDlg() : nullptr;
}

void MainDlgDisconnectAll(CVelmoDlg* dlg)
{
    IMainDlgHost* host = g_host.load(std::memory_order_acquire);
    if (host && dlg)
        host->DisconnectAll(dlg);
}

IMainDlgHost* GetMainDlgHost() { return g_host.load(std::memory_order_acquire); }
