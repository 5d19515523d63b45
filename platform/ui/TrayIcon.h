// One icon in the desktop's notification area (QSystemTrayIcon). What it shows is also kept here, so
// that a desktop without a notification area (and the offscreen platform) still answers what the icon
// holds. Clicks on the icon are posted to the owning window as a message of the owner's choice with
// the icon's id as wParam and the mouse message as lParam (WM_LBUTTONUP, WM_LBUTTONDBLCLK,
// WM_RBUTTONUP, WM_MBUTTONUP). An icon may also carry a menu the desktop shows itself (a panel asks for
// it over the session bus): the owner makes it afresh each time the desktop asks, and a choice in it
// reaches the owner as WM_COMMAND with the item's id. GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace win::ui {

class Menu;

class TrayIcon {
public:
    enum class Click { Left, Double, Right, Middle };

    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon (replacing what it showed) for `owner`, whose clicks arrive as `message`.
    void Show(HWND owner, UINT id, UINT message, const QImage& icon, const std::u16string& tip);
    // Takes the icon away; its texts and picture are forgotten.
    void Hide();
    bool IsShown() const { return m_bShown; }

    void SetToolTip(const std::u16string& tip);
    void SetIcon(const QImage& icon);
    // A notification beside the icon for `timeoutMs`; an empty title and text take a shown one away.
    void ShowMessage(const std::u16string& title, const std::u16string& text, UINT timeoutMs);

    const std::u16string& ToolTip() const { return m_tip; }
    const QImage& Icon() const { return m_icon; }
    const std::u16string& MessageTitle() const { return m_messageTitle; }
    const std::u16string& MessageText() const { return m_messageText; }
    UINT MessageTimeout() const { return m_messageTimeout; }
    HWND Owner() const { return m_owner; }
    UINT Id() const { return m_id; }

    // What a click on the icon does: the owner's message is posted (the desktop's clicks come here).
    void Clicked(Click click);
    // Whether the desktop has a notification area at all.
    static bool IsAvailable();

    // Makes the icon's menu as it stands now (a new model, which the icon then owns); an empty maker
    // takes the menu away. Kept while the icon is hidden and shown again.
    using MenuMaker = std::function<Menu*()>;
    void SetMenu(MenuMaker make);
    // The model of the menu the desktop was given last, null while there is none.
    Menu* MenuModel() const { return m_model; }

private:
    // The desktop's menu given to the shown icon, and made again from the maker's model.
    void AttachMenu();
    void RefreshMenu();
    void DropModel();

    std::unique_ptr<QSystemTrayIcon> m_tray;  // only where a notification area exists
    std::unique_ptr<QMenu> m_menu;            // the desktop's menu, with a maker and a notification area
    MenuMaker m_makeMenu;
    Menu* m_model = nullptr;
    bool m_bShown = false;
    HWND m_owner = nullptr;
    UINT m_id = 0;
    UINT m_message = 0;
    QImage m_icon;
    std::u16string m_tip;
    std::u16string m_messageTitle;
    std::u16string m_messageText;
    UINT m_messageTimeout = 0;
};

} // namespace win::ui
