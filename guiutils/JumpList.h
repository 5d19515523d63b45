// The taskbar button's task list and its presence overlay. This desktop's task bars offer neither a
// per-window task list that a running program fills nor an overlay picture on a window's button, so
// the list is never supported here: every operation answers false and changes nothing. The main window
// still hands it the sign-in status, which is remembered.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "platform/win/WinTypes.h"

class CJumpList : public CGuiNotifier {
public:
    enum Status { kSignedOut = 0, kSigningIn = 1, kSignedIn = 2 };
    static constexpr int kOverlayIcons = 18;

    CJumpList() = default;

    // Rebuilds the tasks for the sign-in status; false where the list is not supported.
    bool UpdateTasks(int status);
    // Empties the list; false where it is not supported.
    bool ClearTasks();
    // Shows presence picture `index` (0-17) over the button; false where that is not supported. The
    // index asked for last is kept either way (-1 before the first).
    bool SetOverlayIcon(int index);
    int GetOverlayIcon() const { return m_nOverlay; }
    // Shows the picture of a waiting chat message over the button (a chat window flashes); false where
    // that is not supported.
    bool SetChatOverlayIcon();
    // The tasks' texts are translated, so a supported list would be rebuilt here.
    void OnLangChanged() override;

    bool IsSupported() const { return m_bSupported; }
    int GetStatus() const { return m_nStatus; }

private:
    int m_nStatus = kSignedOut;
    bool m_bSupported = false;
    int m_nOverlay = -1;
};
