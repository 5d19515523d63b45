// The group call's opt-in and opt-out pages on the service's site, the own video room's message, and
// two small helpers of the main window: closing the dialogs that concern a contact or a group, and
// handing a chat setting to every open chat window.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/ChatWnd.h"
#include "model/GUIUsers.h"
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/RenameGroupDlg.h"
#include "rosterui/RenameUserDlg.h"

#include <vector>

namespace {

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
