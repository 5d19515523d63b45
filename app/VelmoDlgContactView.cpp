// How the contact trees show their contacts (grouping, item view, the "Most frequently called" group,
// the action buttons), the commands that put a contact into groups or take it out, and the main
// tree's group rows.
#include "app/VelmoDlg.h"

#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "platform/ui/Messages.h"
#include "rosterui/GroupTree.h"

#include <algorithm>

namespace {

constexpr UINT kFirstCopyCommand = 2600, kFirstMoveCommand = 2800, kResendRequestCommand = 2618;

// The panel that shows the tree leaves its quick-find state before the tree is filed anew.
void LeaveQuickFind(CGroupTree* tree)
{
    if (win::ui::Window* panel = tree ? tree->ReportWindow() : nullptr)
        panel->SendMessage(WM_GROUPTREE_RESET_FIND, 0, 0);
}

} // namespace

CGroupTree* CVelmoDlg::MainTree() const { return m_pMainDlg ? m_pMainDlg->m_pTree : nullptr; }

CGroupTree* CVelmoDlg::CommandTree() const
{
    if (m_hLastUsedTree)
        if (auto* tree = dynamic_cast<CGroupTree*>(win::ui::Window::FromHandle(m_hLastUsedTree)))
            return tree;
    return MainTree();
}

void CVelmoDlg::OnCommandGroupBy(int mode)
{
    CGroupTree* tree = CommandTree();
    LeaveQuickFind(tree);
    if (tree) {
        tree->SetGroupBy(mode, FALSE, TRUE);
        if (tree != MainTree())
            m_nOtherListsGroupBy = mode;
    }
    m_hLastUsedTree = nullptr;
    if (m_pMainDlg)
        m_pMainDlg->UpdateControls();
}

void CVelmoDlg::OnCommandMostFrequent()
{
    CGroupTree* tree = CommandTree();
    LeaveQuickFind(tree);
    if (tree) {
        tree->m_bShowMostFrequent = !tree->m_bShowMostFrequent;
        tree->SetGroupBy(tree->m_nGroupBy, TRUE, TRUE);
        if (tree != MainTree())
            m_bOtherListsMostFrequent = !m_bOtherListsMostFrequent;
    }
    m_hLastUsedTree = nullptr;
}

void CVelmoDlg::OnCommandViewMode(int view)
{
    if (CGroupTree* tree = CommandTree()) {
        tree->SetViewMode(view);
        if (tree != MainTree())
            m_nOtherListsViewMode = view;
    }
    m_hLastUsedTree = nullptr;
    // Refiling dropped the main list's find: its text (the box's) applies again.
    if (CGroupTree* main = MainTree())
        main->QuickFind(main->m_strFind, nullptr);
}

void CVelmoDlg::OnCommandActionButtons()
{
    CGroupTree* main = MainTree();
    if (!main)
        return;
    LeaveQuickFind(main);
    main->m_bShowActionButtons = !main->m_bShowActionButtons;
    main->SetGroupBy(main->m_nGroupBy, TRUE, TRUE);
}

void CVelmoDlg::OnCommandEditGroup()
{
    const CGroupTree* main = MainTree();
    if (!main)
        return;
    for (HTREEITEM item : main->m_selection) {
        const CGroupTreeItem* record = main->GetRecord(item);
        if (record && !record->m_spUser) {
            ShowModule(MODULE_GROUPS, nullptr, record->m_strGroup, nullptr, 0, u"", 0);
            return;
        }
    }
}

void CVelmoDlg::OnCommandRenameGroup()
{
    const CGroupTree* main = MainTree();
    if (!main || main->m_nGroupBy != 1)
        return;
    if (const CGroupTreeItem* group = main->GetSelectedGroup())
        ShowModule(MODULE_RENAME_GROUP, nullptr, group->m_strGroup, nullptr, 0, u"", 0);
}

void CVelmoDlg::OnCommandCopyToGroup(UINT id)
{
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    const size_t index = id - kFirstCopyCommand;
    if (!contact || index >= m_menuGroups.size())
        return;
    std::vector<std::u16string> groups = contact->GetGroups();
    // A roster item names each group once: the server refuses an item that repeats one.
    if (std::find(groups.begin(), groups.end(), m_menuGroups[index]) == groups.end()) {
        groups.push_back(m_menuGroups[index]);
        contact->SetGroups(std::move(groups));
    }
    if (IJabberCtx* jabber = MainJabberCtx())
        jabber->SetUser(contact.Get(), true);
    contact->NotifyChanged(USER_CHANGE_GROUP);
}

void CVelmoDlg::OnCommandMoveToGroup(UINT id)
{
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    if (!contact || id - kFirstMoveCommand >= m_menuGroups.size())
        return;
    OnCommandCopyToGroup(id - kFirstMoveCommand + kFirstCopyCommand);
    // The copy may have dropped the stored names: keep the group to leave first.
    const std::u16string current = m_strMenuCurrentGroup;
    RemoveUserFromGroup(contact.Get(), current);
    contact->NotifyChanged(USER_CHANGE_GROUP);
    RedrawContactTree();
}

void CVelmoDlg::OnCommandResendOrCopyToGroup()
{
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    if (!contact)
        return;
    if (contact->m_nPresence == PRESENCE_UNKNOWN)
        ResendContactRequest(contact.Get());
    else
        OnCommandCopyToGroup(kResendRequestCommand);
}

void CVelmoDlg::OnCommandRemoveFromGroup()
{
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    if (!contact)
        return;
    const std::u16string current = m_strMenuCurrentGroup;
    RemoveUserFromGroup(contact.Get(), current);
    contact->NotifyChanged(USER_CHANGE_GROUP);
    RegroupContactTree();
}

void CVelmoDlg::RemoveUserFromGroup(CGUIUser* contact, const std::u16string& group)
{
    if (!contact)
        return;
    const CObjPtr<CGUIUser> keep(contact);
    std::vector<std::u16string> groups = contact->GetGroups();
    std::erase(groups, group);
    contact->SetGroups(std::move(groups));
    if (contact->GetUserType() != USER_FACEBOOK)
        if (IJabberCtx* jabber = MainJabberCtx())
            jabber->SetUser(contact, true);
    // The main list's contacts, read one at a time under the list's lock.
    const CGroupTree* main = MainTree();
    CGUIUsers* list = main ? main->m_spUsers.Get() : nullptr;
    if (!list || list->GetCount() == 0)
        return;
    for (size_t i = 0; i < list->GetCount(); ++i) {
        const CObjPtr<CGUIUser> other = list->GetAt(i);
        if (!other)
            continue;
        const std::vector<std::u16string> kept = other->GetGroups();
        if (std::find(kept.begin(), kept.end(), group) != kept.end())
            return;
    }
    RemoveGroupFromTree(group);
}

void CVelmoDlg::AddGroupToTree(const std::u16string& group)
{
    CGroupTree* main = MainTree();
    if (!main || group.empty())
        return;
    // Grouped otherwise, the tree has no row for it: it files the group from its contacts when it
    // groups by groups again.
    if (main->m_nGroupBy == 1)
        main->InsertGroup(group);
}

void CVelmoDlg::RemoveGroupFromTree(const std::u16string& group)
{
    CGroupTree* main = MainTree();
    if (!main)
        return;
    main->RemoveGroup(group);
    const auto found = main->m_groupIndex.find(group);
    if (found == main->m_groupIndex.end())
        return;
    // Deleting a row unindexes it: walk a copy.
    const std::list<HTREEITEM> rows = found->second->m_items;
    for (HTREEITEM row : rows)
        main->DeleteIndexedItem(row);
}

void CVelmoDlg::RegroupContactTree()
{
    if (CGroupTree* main = MainTree())
        main->SetGroupBy(main->m_nGroupBy, TRUE, TRUE);
}

void CVelmoDlg::RegroupContactTreeByGroup()
{
    if (const CGroupTree* main = MainTree(); main && main->m_nGroupBy == 1)
        RegroupContactTree();
}

void CVelmoDlg::RedrawContactTree()
{
    if (CGroupTree* main = MainTree(); main && main->IsRedrawOn())
        main->Invalidate();
}
