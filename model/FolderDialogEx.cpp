#include "model/FolderDialogEx.h"

#include <atomic>

namespace {
std::atomic<IFolderPicker*> g_picker{nullptr};
}

void SetFolderPicker(IFolderPicker* picker) { g_picker.store(picker, std::memory_order_release); }

CFolderDialogEx::CFolderDialogEx(void* owner, std::u16string title, std::u16string initialFolder)
    : m_pOwner(owner), m_sTitle(std::move(title)), m_sPath(std::move(initialFolder))
{
}

INT_PTR CFolderDialogEx::DoModal()
{
    IFolderPicker* picker = g_picker.load(std::memory_order_acquire);
    std::u16string chosen;
    if (!picker || !picker->PickFolder(m_pOwner, m_sTitle, m_sPath, chosen) || chosen.empty())
        return kIdCancel;
    m_sPath = std::move(chosen);
    return kIdOk;
}
