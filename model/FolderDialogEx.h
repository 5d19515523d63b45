// The folder picker the settings pages and the helpers open. The window system's own picker is not
// reachable from here: the GUI layer registers one at start-up, and tests register a scripted one.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// What the GUI layer offers: a modal folder choice. True with the chosen folder, false when cancelled.
// `owner` is the owning window's handle (an HWND), or null.
struct IFolderPicker {
    virtual bool PickFolder(void* owner, const std::u16string& title, const std::u16string& initialFolder,
                            std::u16string& chosen) = 0;

protected:
    ~IFolderPicker() = default;
};

// Registers (null: removes) the picker. Not owned.
void SetFolderPicker(IFolderPicker* picker);
bool HasFolderPicker();

// A modal folder choice starting in a given folder. The start folder is handed to the picker; the
// process's current directory is never changed. A chosen symbolic link answers its target.
class CFolderDialogEx {
public:
    static constexpr INT_PTR kIdOk = 1;
    static constexpr INT_PTR kIdCancel = 2;

    CFolderDialogEx(void* owner, std::u16string title, std::u16string initialFolder);
    // kIdOk and the chosen path when the user picks a folder; kIdCancel and an empty path otherwise
    // (also without a picker).
    INT_PTR DoModal();
    const std::u16string& GetFolderPath() const { return m_sPath; }
    const std::u16string& GetInitialFolder() const { return m_sInitial; }

    // What the picker may offer besides folders; kept for the owners that set them, the desktop's
    // picker shows folders only.
    bool m_bEditBox = false;
    bool m_bComputers = false;
    bool m_bPrinters = false;
    bool m_bNewFolderButton = true;
    std::u16string m_sRoot;  // empty: the whole file system

private:
    void* m_pOwner;
    std::u16string m_sTitle;
    std::u16string m_sInitial;
    std::u16string m_sPath;
};
