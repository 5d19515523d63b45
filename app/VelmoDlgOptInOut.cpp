// The group call's opt-in and opt-out pages on the service's site, the own video room's message, and
// two small helpers of the main window: closing the dialogs that concern a contact or a group, and
// handing a chat setting to every open chat window.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/ChatWnd.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/win/Format.h"
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/RenameGroupDlg.h"
#include "rosterui/RenameUserDlg.h"
#include "services/AppShell.h"
#include "vcall/VideoCallMgr.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The usage statistics that the own room's message counts: its two entries' (the web-call entry's
// "Start a call" sends 223).
constexpr WPARAM kOwnRoomStatistics[] = {220, 223};
// The room list's own room, and where the request came from.
constexpr int kOwnRoomIndex = 0, kRoomOriginOwnRoom = 1;

// A group-call page with the signed-in user's name; empty when the service gave no page.
std::u16string GroupCallPage(const std::u16string& page)
{
    if (page.empty())
        return {};
    return win::FormatW(u"%s?UserId=%s", page.c_str(), GetSignedInUser()->GetUserName().c_str());
}

// Sends WM_CLOSE to each window still there; each leaves the registry as it goes.
void CloseAll(const std::vector<QPointer<win::ui::Window>>& windows)
{
    for (const QPointer<win::ui::Window>& window : windows)
        if (window && !window->IsDestroyed())
            window->SendMessage(WM_CLOSE, 0, 0);
}

// The group a groups, rename-group or delete-group window is for; null for other windows.
const std::u16string* GroupOf(win::ui::Window* window)
{
    if (const auto* groups = dynamic_cast<CGroupsDlg*>(window))
        return &groups->GetGroupName();
    if (const auto* rename = dynamic_cast<CRenameGroupDlg*>(window))
        return &rename->GetGroupName();
    if (const auto* remove = dynamic_cast<CDeleteGroupDlg*>(window))
        return &remove->GetGroupName();
    return nullptr;
}

} // namespace

// ---- Chat windows and contact dialogs ----

void CVelmoDlg::PassToChatWindows(bool showEmoticons)
{
    Modules().Prune();
    for (const auto& entry : Modules().chats)
        entry.object->SetShowEmoticons(showEmoticons);
}

void CVelmoDlg::CloseContactDialogsFor(CGUIUser* contact)
{
    if (!contact)
        return;
    CModuleRegistry& reg = Modules();
    reg.Prune();
    std::vector<QPointer<win::ui::Window>> closing;
    if (auto it = reg.dialogs.find(MODULE_RENAME_CONTACT); it != reg.dialogs.end())
        if (const auto* rename = dynamic_cast<CRenameUserDlg*>(it->second.object);
            rename && rename->GetUser() && rename->GetUser()->GetUserName() == contact->GetUserName())
            closing.push_back(it->second.window);
    CloseAll(closing);
}

void CVelmoDlg::CloseContactDialogsFor(const std::u16string& group)
{
    if (group.empty())
        return;
    CModuleRegistry& reg = Modules();
    reg.Prune();
    std::vector<QPointer<win::ui::Window>> closing;
    for (const auto& [module, open] : reg.dialogs)
        if (const std::u16string* name = GroupOf(open.object); name && *name == group)
            closing.push_back(open.window);
    CloseAll(closing);
}

// ---- The group call's pages ----

void CVelmoDlg::OnCommandVideoOptInOut(const std::u16string& text)
{
    if (!RunSignedInOrKeep(kPendingVideoOptInOut, text))
        return;
    const CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return;
    const PreCallLinks& pages = params->m_PreCall;
    const std::u16string address = GroupCallPage(text == u"1" ? pages.m_sGet12Way : pages.m_sCancel12Way);
    if (!address.empty())
        ShowPreRollDialog(address, this);
}

void CVelmoDlg::RunDeferredVideoOptInOut()
{
    // A reply that comes in after the sign-out leaves the command for the next sign-in.
    if (!m_bSignedIn)
        return;
    auto it = m_pendingCommands.find(kPendingVideoOptInOut);
    if (it == m_pendingCommands.end())
        return;
    const std::u16string text = it->second;
    m_pendingCommands.erase(it);
    OnCommandVideoOptInOut(text);
}

LRESULT CVelmoDlg::OnShowGroupCallOptOut(WPARAM, LPARAM)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    CModuleCallWindow* call = m_pModules ? m_pModules->callWindow.get() : nullptr;
    win::ui::Window* window = call && call->HasWindow() ? call->Window() : nullptr;
    if (!params || !window || !::IsWindow(window->GetSafeHwnd()))
        return -1;
    const std::u16string address = GroupCallPage(params->m_PreCall.m_sCancel12Way);
    if (address.empty())
        return -1;
    ShowPreRollDialog(address, window);
    return 0;
}

// ---- The own video room ----

LRESULT CVelmoDlg::OnOpenOwnParlor(WPARAM statistic, LPARAM)
{
    const bool inCall = m_pCallHosts && (IsCallActive() || CallMgr().m_bRoomCall);
    if (!inCall && std::find(std::begin(kOwnRoomStatistics), std::end(kOwnRoomStatistics), statistic) !=
                       std::end(kOwnRoomStatistics))
        PostStatistic(static_cast<DWORD>(statistic), 0);
    const CGlobalParams* params = CGlobalParams::GetInstance();
    if (params && params->m_bParlorEnabled) {
        if (m_pMainDlg)
            m_pMainDlg->OnBtnParlor();
    } else {
        EnterRoomByIndex(kOwnRoomIndex, kRoomOriginOwnRoom);
    }
    return 0;
}
