// Dragging contacts out of a tree and dropping contacts and files on it. A drag carries the selected
// contacts with the group each was dragged from and the tree's grouping; another tree grouped by
// groups takes them on one of the user's groups and copies or moves them there, which changes the
// contacts' roster groups. Files dropped on a contact open the file chooser for that contact. Both
// drops are carried out by a message the tree posts to itself, after the drag has ended.
#include "rosterui/GroupTree.h"

#include "guiutils/FileInfo.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/MsgQueue.h"
#include "rosterui/GroupTreeEx.h"
#include "rosterui/TreeText.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr int kModuleSendFiles = 5;

using i18n::Tr;

// The Web Call entry, the social sign-in entry and contacts not yet confirmed are not dragged.
bool IsDraggable(CGUIUser* user)
{
    const int type = user->GetUserType();
    return type != USER_BUDDY && type != USER_CONNECT_FACEBOOK && user->m_nPresence != PRESENCE_UNKNOWN;
}

// Files go only to a confirmed contact that can receive them.
bool TakesFiles(CGUIUser* user)
{
    const int type = user->GetUserType();
    return user->m_nPresence != PRESENCE_UNKNOWN && type != USER_BUDDY && type != USER_CONNECT_FACEBOOK &&
           type != USER_FACEBOOK;
}

// The id names a contact of the contact list: its entry in the global directory is that address and
// a contact.
bool IsKnownContact(const std::u16string& id)
{
    const std::u16string lower = treetext::Lower(id);
    CObjPtr<CGUIUser> known = GetUserDirectory().Lookup(CGUIUser::UserNameFromJid(lower));
    return known && treetext::Lower(known->GetJid()) == lower && known->IsContact();
}

// Posts `message` to `window` with one reference of each object held by the message until it has been
// handled or dropped; wParam is `first` (may be null), lParam `object`.
template <class Object>
bool PostHolding(HWND window, UINT message, CAObject* first, Object* object)
{
    if (first)
        first->AddRefObj();
    object->AddRefObj();
    std::shared_ptr<void> payload(object, [first](void* p) {
        static_cast<Object*>(p)->ReleaseObj();
        if (first)
            first->ReleaseObj();
    });
    return ::win::PostMessagePayload(window, message, reinterpret_cast<WPARAM>(first), std::move(payload)) != FALSE;
}

} // namespace

void CGroupTree::PreSubclassWindow()
{
    if (m_bDragDrop && !m_pDropTarget)
        Register(GetSafeHwnd(), m_pHost ? m_pHost->GetSafeHwnd() : nullptr);
}

void CGroupTree::OnRegistered()
{
    for (CFormatDesc* format : m_pFormats)
        if (format)
            format->m_bEnabled = TRUE;
}

// ---- the drag -------------------------------------------------------------------------------------

CObjPtr<CStorageUsers> CGroupTree::GetDragUsers() const
{
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    for (HTREEITEM h : m_selection) {
        const CGroupTreeItem* record = GetRecord(h);
        if (!record || !record->m_spUser || !IsDraggable(record->m_spUser.Get()))
            continue;
        users->Add(record->m_spUser->GetJid(), record->m_strGroup);
    }
    return users;
}

BOOL CGroupTree::StartDrag(POINT)
{
    if (!m_bDragDrop)
        return FALSE;
    CObjPtr<CStorageUsers> users = GetDragUsers();
    if (users->GetCount() == 0 || m_bDragging)
        return FALSE;
    m_bDragging = TRUE;
    CDropSourceBinder::StartDrag(users.Get(), static_cast<DWORD>(m_nGroupBy));
    m_bDragging = FALSE;
    m_bContactPressed = FALSE;
    return TRUE;
}

// ---- the drop target ------------------------------------------------------------------------------

DWORD CGroupTree::OnDragOver(DWORD keyState, int x, int y)
{
    DWORD effect = DROPEFFECT_NONE;
    try {
        CanDrop(keyState, x, y, effect);
        m_bInDragOver = TRUE;
        OnMouseMove(keyState, ScreenToClient(POINT{x, y}));
        m_bInDragOver = FALSE;
    } catch (...) {
        m_bInDragOver = FALSE;
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnDragOver()");
    }
    return effect;
}

bool CGroupTree::CanDrop(DWORD keyState, int x, int y, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    const POINT at = ScreenToClient(POINT{x, y});
    const CGroupTreeItem* record = GetRecord(HitTestItem(at.x, at.y));
    if (!record)
        return false;

    if (HasFormatAt(FORMAT_FILES)) {
        if (!record->m_spUser || !TakesFiles(record->m_spUser.Get()))
            return false;
        CObjPtr<CStorageFiles> files(new CStorageFiles);
        GetDroppedFiles(files.Get());
        bool anyFile = false, anyBad = false;
        for (const std::u16string& path : files->m_lstFiles) {
            const CFileInfo info(u"", path);
            if (info.m_nKind == CFileInfo::kFile)
                anyFile = true;
            else
                anyBad = true;
        }
        if (anyBad && !anyFile)
            return false;
        effect = DROPEFFECT_COPY;
        return true;
    }

    if (!HasFormatAt(FORMAT_USERS) || m_nGroupBy != 1 || !HasFormatAt(FORMAT_SOURCE_STATE) ||
        IsReservedGroupName(record->m_strGroup))
        return false;
    CObjPtr<CStorageSourceState> state(new CStorageSourceState);
    if (!GetDroppedSourceState(state.Get()) || state->m_dwState != 1)
        return false;
    effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    return true;
}

DWORD CGroupTree::OnDrop(DWORD keyState, int x, int y)
{
    try {
        // A drop counts only where the drag was accepted.
        DWORD accepted = DROPEFFECT_NONE;
        if (!CanDrop(keyState, x, y, accepted))
            return DROPEFFECT_NONE;
        const POINT at = ScreenToClient(POINT{x, y});
        const CGroupTreeItem* record = GetRecord(HitTestItem(at.x, at.y));
        if (!record)
            return DROPEFFECT_NONE;

        if (HasFormatAt(FORMAT_FILES)) {
            if (!record->m_spUser)
                return DROPEFFECT_NONE;
            CObjPtr<CGUIUsers> users(new CGUIUsers);
            users->SetAt(record->m_spUser->GetUserName(), record->m_spUser);
            CObjPtr<CStorageFiles> files(new CStorageFiles);
            if (!GetDroppedFiles(files.Get()))
                return DROPEFFECT_NONE;
            PostHolding(GetSafeHwnd(), WM_SELECTFILES_ADDFILES, users.Get(), files.Get());
            return DROPEFFECT_COPY;
        }

        if (!HasFormatAt(FORMAT_USERS))
            return DROPEFFECT_NONE;
        CObjPtr<CStorageUsers> users(new CStorageUsers);
        if (!GetDroppedUsers(users.Get()))
            return DROPEFFECT_NONE;
        users->m_sTargetGroup = record->m_strGroup;
        users->m_dwDropEffect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        if (!PostHolding(GetSafeHwnd(), WM_VC_DROPUSERS, nullptr, users.Get()))
            return DROPEFFECT_NONE;
        return users->m_dwDropEffect;
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnDropData()");
        return DROPEFFECT_NONE;
    }
}

LRESULT CGroupTree::OnDropFiles(WPARAM wParam, LPARAM lParam)
{
    try {
        auto* users = reinterpret_cast<CGUIUsers*>(wParam);
        auto* files = reinterpret_cast<CStorageFiles*>(lParam);
        IMainDlgHost* host = GetMainDlgHost();
        if (host && GetMainDlg() && users && files)
            host->ShowModuleFiles(kModuleSendFiles, users, files);
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnDropFiles()");
    }
    return 1;
}

LRESULT CGroupTree::OnDropUsers(WPARAM, LPARAM lParam)
{
    try {
        auto* users = reinterpret_cast<CStorageUsers*>(lParam);
        if (!users || !GetMainDlg())
            return 0;
        const DWORD effect = users->m_dwDropEffect;
        if (effect != DROPEFFECT_COPY && effect != DROPEFFECT_MOVE)
            return 0;
        ReleaseAllButtons();
        const std::u16string target = users->m_sTargetGroup;
        const size_t count = std::min(users->m_lstIds.size(), users->m_lstNames.size());
        for (size_t i = 0; i < count; ++i) {
            const std::u16string& id = users->m_lstIds[i];
            // Another program's ids: only a contact of the contact list is moved, never a stranger
            // added to the roster.
            if (!IsKnownContact(id))
                continue;
            CObjPtr<CGUIUser> user = MainDlgUserById(id);
            if (!user)
                continue;
            const std::u16string& source = users->m_lstNames[i];
            if (source == target)
                continue;
            CopyMoveUser(user.Get(), target, source, IsReservedGroupName(source) || effect == DROPEFFECT_COPY);
        }
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnDropUsers()");
    }
    return 0;
}

// ---- copying and moving between groups ------------------------------------------------------------

void CGroupTree::CopyMoveUser(CGUIUser* user, const std::u16string& target, const std::u16string& source, BOOL copy)
{
    if (!user)
        return;
    try {
        CObjPtr<CGUIUser> keep(user);
        std::vector<std::u16string> groups = user->GetGroups();
        bool added = false;
        if (std::find(groups.begin(), groups.end(), target) == groups.end()) {
            groups.push_back(target);
            user->SetGroups(groups);
            added = true;
        }
        bool announce = added;
        if (!copy && !IsReservedGroupName(source)) {
            auto from = std::find_if(groups.begin(), groups.end(), [&source](const std::u16string& g) {
                return !IsReservedGroupName(g) && g == source;
            });
            if (from != groups.end()) {
                groups.erase(from);
                user->SetGroups(groups);
                if (IsGroupEmpty(source)) {
                    RemoveGroup(source);
                    IMainDlgHost* host = GetMainDlgHost();
                    if (host && GetMainDlg() && host->DeleteGroupDlgGroup() == source)
                        host->CloseDeleteGroupDlg();
                }
                announce = true;
            }
        }
        if (!announce)
            return;
        // One roster update carries the whole change: the name and the groups after the first entry,
        // and the contact is stored.
        user->NotifyChanged(USER_CHANGE_GROUP);
        if (IMainDlgHost* host = GetMainDlgHost())
            if (IJabberCtx* jabber = GetMainDlg() ? host->MainJabberCtx() : nullptr)
                jabber->SetUser(user, true);
        if (!m_bFindActive)
            Invalidate();
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::CopyMoveUser()");
    }
}

BOOL CGroupTree::IsGroupEmpty(const std::u16string& name)
{
    UserMap& contacts = GetUserDirectory();
    std::vector<CObjPtr<CGUIUser>> all;
    {
        CriticalSectionLock lock(contacts.Lock());
        const size_t count = contacts.GetCount();
        all.reserve(count);
        for (size_t i = 0; i < count; ++i)
            all.push_back(contacts.GetAt(i));
    }
    for (const CObjPtr<CGUIUser>& user : all) {
        if (!user)
            continue;
        const std::vector<std::u16string> groups = user->GetGroups();
        if (std::find(groups.begin(), groups.end(), name) != groups.end())
            return FALSE;
    }
    return TRUE;
}

void CGroupTree::GetCopyMoveGroups(std::vector<std::u16string>& groups, std::u16string& current) const
{
    groups.clear();
    current = Tr(u"All");
    CObjPtr<CGUIUsers> users = GetUsersOfItems(m_selection);
    if (!users || users->GetCount() != 1)
        return;
    CObjPtr<CGUIUser> user = users->GetAt(0);
    if (!user)
        return;
    std::list<HTREEITEM> rows;
    GetUserItems(user.Get(), rows);
    const CGroupTreeItem* selected = nullptr;
    int selectedRows = 0;
    for (HTREEITEM h : rows)
        if (const CGroupTreeItem* record = GetRecord(h); record && record->m_bSelected) {
            selected = record;
            ++selectedRows;
        }
    if (selectedRows != 1)
        return;
    current = selected->m_strGroup;
    const std::vector<std::u16string> own = user->GetGroups();
    const std::u16string excluded[] = {Tr(u"All"), Tr(u"Most frequently called"), Tr(u"Phone"), u"Velmo", u"Facebook",
                                       current};
    for (const auto& [name, record] : m_groupMap) {
        if (std::find(std::begin(excluded), std::end(excluded), name) != std::end(excluded))
            continue;
        if (std::find(own.begin(), own.end(), name) != own.end())
            continue;
        groups.push_back(name);
    }
}
