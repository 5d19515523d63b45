#include "model/FolderDialogEx.h"

#include "platform/win/ShellFolders.h"

#include <atomic>

namespace {
std::atomic<IFolderPicker*> g_picker{nullptr};
} // namespace

void SetFolderPicker(IFolderPicker* picker) { g_picker.store(picker, std::memory_order_release); }

bool HasFolderPicker() { return g_picker.load(std::memory_order_acquire) != nullptr; }

CFolderDialogEx::CFolderDialogEx(void* owner, std::u16string title, std::u16string initialFolder)
    : m_pOwner(owner), m_sTitle(std::move(title)), m_sInitial(std::move(initialFolder))
{
}

INT_PTR CFolderDialogEx::DoModal()
{
    m_sPath.clear();
    IFolderPicker* picker = g_picker.load(std::memory_order_acquire);
    std::u16string chosen;
    if (!picker || !picker->PickFolder(m_pOwner, m_sTitle, m_sInitial, chosen) || chosen.empty())
        return kIdCancel;
    if (!win::ResolveSymbolicLink(chosen, m_sPath))
        m_sPath = std::move(chosen);
    return kIdOk;
}
