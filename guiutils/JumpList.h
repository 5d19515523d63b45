// The program's tasks offered where the desktop launches it, and its presence overlay. The tasks are
// the launcher actions of the program's own desktop entry in the user's folder: the one it wrote when
// it registered as the handler of its links, or else its copy of the installed entry, made at the
// first change: change status, settings, log in or out, exit, each starting the program again with the
// command-line arguments the running instance turns into that command. They stay when the program
// ends. Without either entry, or with a user's own entry of that name, every task operation answers
// false. This desktop's task bars draw no overlay of their own on a window's button: the presence
// picture is drawn over the lower right of the main window's own icon, which the task bar shows.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/WinTypes.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class CJumpList : public CGuiNotifier {
public:
    enum Status { kSignedOut = 0, kSigningIn = 1, kSignedIn = 2 };
    static constexpr int kOverlayIcons = 18;

    CJumpList() = default;

    // The desktop entry whose actions are the tasks (an id such as "velmo.desktop") and the program
    // they start. Without it the list is not supported.
    void UseDesktopEntry(std::string entryId, std::string programPath);

    // Rebuilds the tasks for the sign-in status, with the texts translated now; false where the list
    // is not supported or the entry could not be rewritten. The status is remembered either way.
    bool UpdateTasks(int status);
    // Empties the list; false where it is not supported.
    bool ClearTasks();
    // The window whose icon carries the overlay (the main window); its icon now is the plain one.
    void UseWindow(QWidget* window);
    // Draws presence picture `index` (0-17) over the lower right of the window's plain icon, or shows
    // the plain icon again for -1. False without a window or when the index's picture does not load;
    // an index outside -1 to 17 changes nothing. The index asked for last is kept (-1 before the first).
    bool SetOverlayIcon(int index);
    int GetOverlayIcon() const { return m_nOverlay; }
    // Shows the picture of a waiting chat message over the button (a chat window flashes); false here.
    bool SetChatOverlayIcon();
    // The tasks' texts are translated: a language change rebuilds them for the same status.
    void OnLangChanged() override;

    // The tasks of a status, their names translated now: signed in, the four presences, the settings,
    // log out and exit; otherwise the settings, log in (cancel while signing in) and exit. The installed
    // desktop entry carries the signed-out ones.
    static std::vector<win::DesktopAction> TasksFor(int status);

    bool IsSupported() const { return !m_entryId.empty(); }
    int GetStatus() const { return m_nStatus; }

private:
    int m_nStatus = kSignedOut;
    int m_nOverlay = -1;
    std::string m_entryId;
    std::string m_programPath;
    QPointer<QWidget> m_window;
    QIcon m_plainIcon;
};
