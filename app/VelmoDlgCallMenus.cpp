// The action menus of the screen-sharing side bar: the call menu (9320) and, while the user shares
// the own desktop, the sharing menu (9318). The side bar carries out the chosen commands.
#include "app/ModuleWindows.h"
#include "app/PopupMenus.h"
#include "app/VelmoDlg.h"

#include "model/MsgCatalog.h"
#include "platform/ui/Menu.h"
#include "render/RenderMgr.h"
#include "services/CallMgr.h"
#include "vcall/VideoCallMgr.h"

#include <map>

using namespace win::ui;
using namespace menuitems;

namespace {

// The resolution entry of the outgoing video's render mode: 0 standard, 1 high, 2 HD, 3 low.
void CheckResolution(HMENU menu, int mode)
{
    static const std::map<int, UINT> commands = {{0, 9412}, {1, 9413}, {2, 9414}, {3, 9411}};
    if (auto it = commands.find(mode); it != commands.end())
        Check(menu, it->second);
}

} // namespace

CModuleCallWindow* CVelmoDlg::CallMenuWindow()
{
    if (!m_pCallHosts || !m_pModules || !m_pModules->callWindow)
        return nullptr;
    CModuleCallWindow* call = m_pModules->callWindow.get();
    return call->HasWindow() && call->Window() ? call : nullptr;
}

void CVelmoDlg::SetCallMenuTexts(HMENU menu, bool dialpadVisible)
{
    CVideoCallMgr& mgr = CallMgr();
    SetSubmenuText(menu, 9398, u"Add to call");
    SetText(menu, 9398, u"Contacts");
    SetText(menu, 9399, u"Phone");
    SetText(menu, 9400, u"Call Me link");
    SetSubmenuText(menu, 9406, u"Actions");
    SetText(menu, 9406, u"Chat");
    SetText(menu, 9407, RenderEngine::IsRecordingActive() ? u"Stop recording" : u"Record");
    SetText(menu, 9408, u"Share screen");
    SetText(menu, 9409, u"Take snapshot");
    SetText(menu, 9410, dialpadVisible ? u"Close dialpad" : u"Dialpad");
    SetSubmenuText(menu, 9411, u"Video resolution");
    SetText(menu, 9411, u"Low resolution");
    SetText(menu, 9412, u"Standard resolution");
    SetText(menu, 9413, u"High resolution");
    SetText(menu, 9414, u"HD");
    CheckResolution(menu, mgr.m_nRenderMode);
    if (mgr.CountPhoneParticipants() == 0)
        Disable(menu, 9410);
    if (mgr.GetDesktopSharingUser())
        DisableSubmenu(menu, 9411);
}

void CVelmoDlg::BuildCallMenu(HMENU menu)
{
    CModuleCallWindow* call = CallMenuWindow();
    if (!call)
        return;
    const CModuleCallWindow::MenuStates states = call->GetMenuStates();
    CVideoCallMgr& mgr = CallMgr();
    SetCallMenuTexts(menu, states.dialpadVisible);
    SetSubmenuText(menu, 9404, u"View");
    SetText(menu, 9404, u"Full screen");
    SetText(menu, 9405, u"Sidebar");
    SetText(menu, 9420, u"Return to standard view");
    // The last submenu: buying credits, or the rights of the account.
    const bool moderator = m_bModeratorRight != FALSE, broadcaster = m_bBroadcastRight != FALSE;
    if (!moderator && !broadcaster) {
        SetSubmenuText(menu, 9415, u"Buy");
        SetText(menu, 9415, u"Buy credits");
    } else if (HMENU admin = FindSubmenu(menu, 9415)) {
        SetSubmenuText(menu, 9415, u"Admin");
        while (GetMenuItemCount(admin) > 0)
            DeleteMenu(admin, 0, MF_BYPOSITION);
        if (moderator)
            AppendMenuW(admin, MF_STRING, 9455, i18n::MsgCatalog::GetText(u"Moderator Panel"));
        if (broadcaster)
            AppendMenuW(admin, MF_STRING, 9454,
                        i18n::MsgCatalog::GetText(states.broadcasting ? u"Stop broadcast" : u"Broadcast"));
    }
    Check(menu, 9405);
    if (mgr.CountFlaggedParticipants() == 0)
        Disable(menu, 9408);
    if (mgr.GetDesktopSharingUser())
        DisableSubmenu(menu, 9404);
    int kind = 0;
    mgr.GetCallPeerName(kind);
    if (moderator && kind != kCallPeerRoom)
        Disable(menu, {9455, 9454});
}

void CVelmoDlg::BuildSharingCallMenu(HMENU menu, HWND owner)
{
    CModuleCallWindow* call = CallMenuWindow();
    if (!call)
        return;
    // The side bar hears that its sharing menu is about to be built.
    if (Window* bar = Window::FromHandle(owner))
        bar->SendMessage(kMsgSharingMenuOpening, 0, 0);
    const CModuleCallWindow::MenuStates states = call->GetMenuStates();
    SetCallMenuTexts(menu, states.dialpadVisible);
    SetSubmenuText(menu, 9418, u"Share");
    SetText(menu, 9418, states.fullDesktopSharing ? u"Return to standard sharing" : u"Share full screen");
    SetText(menu, 9419, u"Stop screen sharing");
    SetSubmenuText(menu, 9415, u"Buy");
    SetText(menu, 9415, u"Buy credits");
    if (!states.fullDesktopAvailable)
        Disable(menu, 9418);
    if (IsDisconnectedMode())
        Disable(menu, 9398);
}
