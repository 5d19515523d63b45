// The program's icon in the desktop's notification area: added with its tip, its tip and picture
// changed, notifications shown beside it, taken away when the object goes. Clicks on it reach the
// owning window as WM_TRAYICON_NOTIFY (wParam the icon id, lParam the mouse message). Texts longer
// than their fields are cut at a character boundary: 127 units of tip, 63 of title, 255 of text.
// GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/Window.h"
#include "platform/win/WinTypes.h"

#include <string>

// The process-wide message of the icons' clicks, registered once as "WM_TRAYICON_NOTIFY".
UINT GetTrayIconNotifyMessage();
#define WM_TRAYICON_NOTIFY (GetTrayIconNotifyMessage())

class CTrayIcon {
public:
    static constexpr size_t kTipField = 128, kTitleField = 64, kTextField = 256;  // with the terminator

    CTrayIcon() = default;
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Shows icon `id` for `owner` (a shown icon is taken away first); no tip when `tip` is null.
    void Add(win::ui::Window* owner, UINT id, const BitmapCore* icon, const WCHAR* tip);
    // Nothing for a null text or before Add.
    void SetTooltipText(const WCHAR* text);
    // False before Add.
    bool SetIcon(const BitmapCore* icon);
    // A notification for `timeoutMs`; false before Add. An empty title and text with a short time-out
    // take a shown notification away.
    bool ShowBalloon(const WCHAR* title, const WCHAR* text, UINT timeoutMs);

    bool IsShown() const { return m_Tray.IsShown(); }
    const win::ui::TrayIcon& Tray() const { return m_Tray; }
    win::ui::TrayIcon& Tray() { return m_Tray; }

private:
    static QImage ImageOf(const BitmapCore* icon);

    win::ui::TrayIcon m_Tray;
};
