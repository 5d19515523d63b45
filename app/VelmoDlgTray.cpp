// The main window's icon in the notification area: its picture and tip for the own state, pending
// notifications and a running connection attempt, its clicks and its menu.
#include "app/PopupMenus.h"
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Menu.h"
#include "runtime/Log.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

using namespace win::ui;

namespace {

constexpr UINT kTrayMenu = 235;
constexpr UINT_PTR kTimerConnecting = 6;
constexpr UINT kConnectingFrameMs = 250, kTrayRefreshMs = 10000;
// The icon resources of the states.
constexpr int kIconInvisible = 258, kIconAway = 259, kIconBusy = 260, kIconOffline = 261, kIconOnline = 274,
              kIconDisconnected = 275, kIconSignInFailed = 287, kIconPending = 880;
// The jump list's overlays: the offline or connecting one, and the first of the notification counts.
constexpr int kOverlayOffline = 1, kOverlayCountBase = 5, kOverlayManyCount = 15;
// The tip's lines are made in buffers of this many characters.
constexpr size_t kTipBuffer = 200;

using i18n::Tr;

// The plural form of a counter's line, formatted with the counter.
std::u16string CountLine(const char16_t* singular, const char16_t* plural, int count)
{
    const std::u16string format = i18n::Locale::Get().Translate(singular, plural, count);
    WCHAR line[kTipBuffer]{};
    i18n::FormatPositional(line, std::size(line), format.c_str(), count);
    return line;
}

} // namespace

LRESULT CVelmoDlg::OnTrayIconNotify(WPARAM id, LPARAM mouse)
{
    if (id != kTrayIconId)
        return 0;
    switch (LOWORD(mouse)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        ShowMainWindow(true);
        break;
    case WM_RBUTTONUP: {
        EndMenu();
        activateWindow();
        const POINT p = Window::GetCursorPos();
        ShowPopupMenu(kTrayMenu, p.x, p.y, p.x, p.y, nullptr, -1, nullptr, 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

void CVelmoDlg::SetMenuTrayIcon(HMENU menu)
{
    using namespace menuitems;
    SetSubmenuText(menu, 198, u"Change my status");
    SetText(menu, 198, u"Online");
    SetText(menu, 200, u"Busy");
    SetText(menu, 201, u"Away");
    SetText(menu, 203, u"Invisible");
    SetText(menu, 243, u"Open Velmo");
    MakeDefault(menu, 243);
    SetText(menu, 165, m_bSignedIn ? u"Log out" : m_pLoginDlg && m_pLoginDlg->m_bSigningIn ? u"Cancel" : u"Log in");
    SetText(menu, 166, u"Exit");
    if (IsDisconnectedMode())
        DisableSubmenu(menu, 198);
    if (IsModalDialogRunning())
        Disable(menu, 165);
    if (IsCloseAllConfirmationRunning()) {
        Disable(menu, 165);
        Disable(menu, 166);
    }
    const int presence = MenuPresence();
    if (presence == 0)
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SetMenuTrayIcon() - status is offline!!!!!");
    else
        CheckPresence(menu, presence);
}

HMENU CVelmoDlg::MakeTrayMenu()
{
    const std::vector<MenuTemplateItem>* resource = FindMenuResource(kTrayMenu);
    if (!resource)
        return nullptr;
    HMENU root = LoadMenuFromTable(*resource);
    HMENU menu = GetSubMenu(root, 0);
    // The menu leaves its resource's root, which goes.
    if (menu)
        RemoveMenu(root, 0, MF_BYPOSITION);
    DestroyMenu(root);
    if (menu)
        SetMenuTrayIcon(menu);
    return menu;
}

void CVelmoDlg::UpdateTrayIcon(int kind)
{
    // 1. The state kept for the periodic refresh, and the tip of the own status.
    m_nTrayState = kind;
    const int presence = GetSignedInUser()->m_nPresence;
    std::u16string tip = Tr(u"Velmo ") + GetStatusText(presence, true);
    int icon = 0;
    if (!m_bSignedIn) {
        if (kind == 0 || kind == 1) {
            // 2. Signed out.
            icon = kIconOffline;
            tip = Tr(u"Velmo ") + GetStatusText(0, true);
            m_jumpList.SetOverlayIcon(kOverlayOffline);
        } else if (kind == 2) {
            // 3. The last sign-in was refused (the taskbar here has no overlay to show it on).
            icon = kIconSignInFailed;
            tip += Tr(u"\nIncorrect Velmo ID or password");
        }
        // 4. Any other kind: the tip only.
    } else {
        // 5. Pending notifications make the tip a list of them.
        const int total = m_nMissedCalls + m_nNewMessages + m_nNewFiles;
        int countOverlay = -1;
        if (total > 0) {
            WCHAR head[kTipBuffer]{};
            i18n::FormatPositional(head, std::size(head), Tr(u"Velmo %s, you have:").c_str(),
                                   GetStatusText(presence, true).c_str());
            tip = head;
            if (m_nMissedCalls > 0)
                tip += u"\r\n" + CountLine(u"%d missed call", u"%d missed calls", m_nMissedCalls);
            if (m_nNewMessages > 0)
                tip += u"\r\n" + CountLine(u"%d new message", u"%d new messages", m_nNewMessages);
            if (m_nNewFiles > 0)
                tip += u"\r\n" + CountLine(u"%d new file", u"%d new files", m_nNewFiles);
            countOverlay = total <= 9 ? kOverlayCountBase + total : kOverlayManyCount;
        }
        // 6. The picture of the own state.
        static const struct {
            int presence, icon, overlay;
        } kStates[] = {{PRESENCE_ONLINE, kIconOnline, 0}, {PRESENCE_BUSY, kIconBusy, 3},
                       {PRESENCE_INVISIBLE, kIconInvisible, 2}, {PRESENCE_AWAY, kIconAway, 4}};
        if (IsDisconnectedMode()) {
            icon = kIconDisconnected;
        } else {
            icon = kIconOffline;
            for (const auto& s : kStates) {
                if (s.presence != presence)
                    continue;
                icon = countOverlay >= 0 ? kIconPending : s.icon;
                m_jumpList.SetOverlayIcon(countOverlay >= 0 ? countOverlay : s.overlay);
            }
        }
    }
    // 7. The icon changed in place, or shown again when the shell lost it.
    if (icon) {
        std::unique_ptr<BitmapCore> picture = LoadSkinIcon(static_cast<UINT>(icon));
        m_nTrayIconId = icon;
        if (picture)
            m_pTrayIconPicture = std::move(picture);
        if (!m_trayIcon.IsShown() || !m_trayIcon.SetIcon(m_pTrayIconPicture.get()))
            m_trayIcon.Add(this, kTrayIconId, m_pTrayIconPicture.get(), tip.c_str());
    }
    if (!tip.empty())
        m_trayIcon.SetTooltipText(tip.c_str());
}

void CVelmoDlg::ShowChatOverlayIcon() { m_jumpList.SetChatOverlayIcon(); }

void CVelmoDlg::ShowConnecting(bool on)
{
    if (on) {
        KillTimer(kTimerTray);
        const std::u16string tip = Tr(u"Connecting...");
        m_trayIcon.SetTooltipText(tip.c_str());
        m_jumpList.SetOverlayIcon(kOverlayOffline);
        SetTimer(kTimerConnecting, kConnectingFrameMs);
        return;
    }
    KillTimer(kTimerConnecting);
    SetTimer(kTimerTray, kTrayRefreshMs);
    UpdateTrayIcon(0);
}
