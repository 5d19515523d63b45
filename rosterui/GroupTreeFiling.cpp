// Which group rows the tree has and under which of them each contact is shown: the fixed groups, the
// two filing tables (a batch and a single contact file differently on purpose), quick find and the
// saved expand states the tree keeps and prunes.
#include "rosterui/GroupTree.h"

#include "model/GlobalParams.h"
#include "model/MFCMgr.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/registry/Registry.h"
#include "platform/threads/Tick.h"
#include "rosterui/GroupTreeEx.h"
#include "rosterui/TreeText.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

#include <QGuiApplication>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr const char16_t* kMostFrequent = u"Most frequently called";
constexpr const char16_t* kFacebookFriends = u"Facebook friends on Velmo";
constexpr const char16_t* kVelmo = u"Velmo";       // never translated
constexpr const char16_t* kFacebook = u"Facebook"; // never translated
constexpr const char16_t* kGroupTreeFilingTreeStatesPath = u"Software\\Velmo\\Main\\TreeStates";

using i18n::Tr;

int FbMinUsers() { return CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers; }

// What the filing tables look at of one contact under the tree's settings.
struct FileCtx {
    CGroupTree* tree;
    CGUIUser* user;
    int type;
    bool admits0, admits1, admits2;
    bool fbFriend;
    int filter;
};

// Where a rule files the contact.
enum class GroupTreeFilingTarget { StatusGroup, FacebookFriends, Velmo, Facebook, All, GroupAtZero };

struct Rule {
    bool (*when)(const FileCtx&);
    GroupTreeFilingTarget target;
};

bool GroupTreeFilingType(const FileCtx& c, int a) { return c.type == a; }
bool GroupTreeFilingType(const FileCtx& c, int a, int b) { return c.type == a || c.type == b; }

// ---- the tables ----
// By status: the first rule that applies.
const Rule kByStatus[] = {
    {[](const FileCtx& c) {
         return c.admits0 || (c.admits1 && GroupTreeFilingType(c, USER_REGULAR, USER_BUDDY)) ||
                (c.admits2 && GroupTreeFilingType(c, USER_FACEBOOK, USER_CONNECT_FACEBOOK));
     },
     GroupTreeFilingTarget::StatusGroup},
    {[](const FileCtx& c) { return c.admits1 && c.fbFriend; }, GroupTreeFilingTarget::FacebookFriends},
};
// One group "All".
const Rule kAll[] = {
    {[](const FileCtx& c) {
         return c.admits0 || (c.admits1 && (GroupTreeFilingType(c, USER_REGULAR, USER_BUDDY) || c.fbFriend)) ||
                (c.admits2 && GroupTreeFilingType(c, USER_FACEBOOK));
     },
     GroupTreeFilingTarget::All},
};
// By groups, after the contact's own groups: the first rule that applies. A batch...
const Rule kByGroupsBulk[] = {
    {[](const FileCtx& c) { return c.admits1 && GroupTreeFilingType(c, USER_REGULAR, USER_BUDDY); }, GroupTreeFilingTarget::Velmo},
    {[](const FileCtx& c) { return c.admits1 && c.fbFriend; }, GroupTreeFilingTarget::FacebookFriends},
    {[](const FileCtx& c) { return c.admits2 && GroupTreeFilingType(c, USER_FACEBOOK, USER_CONNECT_FACEBOOK); }, GroupTreeFilingTarget::Facebook},
};
// ...then, when that rule filed nothing or none applied, for every contact:
const Rule kByGroupsBulkFallback[] = {
    {[](const FileCtx& c) { return c.admits0 && GroupTreeFilingType(c, USER_REGULAR); }, GroupTreeFilingTarget::Velmo},
    {[](const FileCtx& c) { return c.admits0 && GroupTreeFilingType(c, USER_FACEBOOK); }, GroupTreeFilingTarget::Facebook},
};
// ...and a single contact (no "Facebook" row for social-network chat contacts).
const Rule kByGroupsSingle[] = {
    {[](const FileCtx& c) { return c.admits1 && GroupTreeFilingType(c, USER_REGULAR); }, GroupTreeFilingTarget::Velmo},
    {[](const FileCtx& c) { return GroupTreeFilingType(c, USER_BUDDY); }, GroupTreeFilingTarget::Velmo},
    {[](const FileCtx& c) { return c.admits1 && c.fbFriend; }, GroupTreeFilingTarget::FacebookFriends},
    {[](const FileCtx& c) { return c.admits2 && GroupTreeFilingType(c, USER_CONNECT_FACEBOOK); }, GroupTreeFilingTarget::Facebook},
    {[](const FileCtx& c) { return c.filter == 0 && !GroupTreeFilingType(c, USER_FACEBOOK); }, GroupTreeFilingTarget::GroupAtZero},
};
// Whose own roster groups a batch files them under (a single contact: everybody's).
bool OwnGroupsInBulk(const FileCtx& c) { return !c.admits2 && GroupTreeFilingType(c, USER_REGULAR, USER_BUDDY); }

// The fixed groups: filter x grouping, each created whether or not a contact will sit in it.
struct FixedGroup {
    int filter;
    int groupBy;
    const char16_t* name;
    bool translated;
    bool ownListOnly;
    bool mostFrequentOnly;
};
const FixedGroup kFixedGroups[] = {
    {0, 0, kMostFrequent, true, true, true},
    {0, 0, u"Online", true, false, false},
    {0, 0, u"Offline", true, false, false},
    {0, 0, u"Pending", true, true, false},
    {0, 1, kFacebook, false, false, false},
    {0, 1, kVelmo, false, false, false},
    {0, 2, u"All", true, false, false},
    {1, 0, u"Pending", true, true, false},
    {1, 1, kVelmo, false, false, false},
    {2, 1, kFacebook, false, false, false},
};

// The built-in names whose saved state is keyed by their English text.
constexpr const char16_t* kKeyedNames[] = {u"Found", u"Offline", u"Online", u"Pending",
                                           u"All",   u"Phone",   kVelmo,    kFacebook};

// The contacts of a collection in its order, read under its lock by count and index.
std::vector<CObjPtr<CGUIUser>> Members(CGUIUsers* users)
{
    std::vector<CObjPtr<CGUIUser>> out;
    if (!users)
        return out;
    CriticalSectionLock lock(users->Lock());
    const size_t count = users->GetCount();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(users->GetAt(i));
    return out;
}

bool InGroupsFromOne(CGUIUser* user, const std::u16string& name)
{
    const std::vector<std::u16string> groups = user->GetGroups();
    for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i] == name)
            return true;
    return false;
}

} // namespace

bool CGroupTree::IsFilterShown(int kind) const
{
    switch (kind) {
    case 0:
        return m_nFilter == 0;
    case 1:
        return m_nFilter == 0 || m_nFilter == 1;
    case 2:
        return m_nFilter == 0 || m_nFilter == 2;
    default:
        return false;
    }
}

bool CGroupTree::IsBuiltInGroupName(const std::u16string& name)
{
    for (const char16_t* n : {u"Online", u"Offline", u"Pending", u"Found", u"All", u"Phone", kMostFrequent})
        if (name == Tr(n))
            return true;
    return name == kVelmo;
}

bool CGroupTree::IsReservedGroupName(const std::u16string& name) { return IsBuiltInGroupName(name) || name == kFacebook; }

std::u16string CGroupTree::GroupKey(const std::u16string& name)
{
    for (const char16_t* n : kKeyedNames)
        if (name == Tr(n))
            return n;
    return name;
}

bool CGroupTree::GetGroupState(const std::u16string& name, int& expanded) const
{
    auto it = m_groupStates.find(GroupKey(name));
    if (it == m_groupStates.end())
        return false;
    expanded = it->second;
    return true;
}

void CGroupTree::SetGroupState(const std::u16string& name, int expanded)
{
    const std::u16string key = GroupKey(name);
    m_groupStates[key] = key == u"Found" ? 1 : expanded;
}

// ---- regrouping -----------------------------------------------------------------------------------

void CGroupTree::SetGroupBy(int mode, BOOL force, BOOL sortAfter)
{
    if (hasFocus())
        if (Window* parent = ReportWindow()) {
            parent->SendMessage(WM_GROUPTREE_RESET_FIND, 0, 0);
            parent->SendMessage(WM_GROUPTREE_REGROUP, 0, 0);
        }
    if (mode == m_nGroupBy && !force)
        return;
    m_bFindActive = FALSE;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    m_nGroupBy = mode;
    DeleteAllItems();
    m_groupMap.clear();
    if (m_nFilter != -1) {
        CreateFixedGroups();
        CObjPtr<CGUIUsers> mostFrequent;
        if (m_bShowMostFrequent && m_nFilter != 2) {
            InsertGroup(Tr(kMostFrequent));
            mostFrequent = CMFCMgr::GetTopContacts();
        }
        AddUsers(m_spUsers.Get(), mostFrequent.Get(), FALSE);
        if (sortAfter)
            PostSort();
        m_hAnchor = nullptr;
        m_hHot = nullptr;
        if (mode == 1)
            PruneTreeStates();
    }
    if (!sortAfter || m_nFilter == -1) {
        SendMessage(WM_SETREDRAW, TRUE, 0);
        Invalidate();
        PostHostUpdate();
    }
}

void CGroupTree::SetViewMode(int mode)
{
    if (mode == m_nViewMode)
        return;
    m_nViewMode = mode;
    SetGroupBy(m_nGroupBy, TRUE, TRUE);
}

int CGroupTree::ItemHeight(HTREEITEM item)
{
    static constexpr int kBySize[3] = {15, 30, 10};
    int units = 15;
    if (m_nViewMode >= 0 && m_nViewMode <= 2)
        units = kBySize[m_nViewMode];
    else if (m_nViewMode == 3 && m_bCompact && m_nCompactSize >= 0 && m_nCompactSize <= 2)
        units = kBySize[m_nCompactSize];
    if (item)
        SetItemIntegral(item, units);
    return units;
}

void CGroupTree::CreateFixedGroups()
{
    if (m_nViewMode == 3)
        return;
    for (const FixedGroup& g : kFixedGroups) {
        if (g.filter != m_nFilter || g.groupBy != m_nGroupBy)
            continue;
        if (g.ownListOnly && !(m_wFlags & TREE_OWN_LIST))
            continue;
        if (g.mostFrequentOnly && !m_bShowMostFrequent)
            continue;
        InsertGroup(g.translated ? Tr(g.name) : std::u16string(g.name));
    }
}

BOOL CGroupTree::InsertGroup(const std::u16string& name, CGroupTreeItem** out)
{
    if (name.empty())
        return FALSE;
    if (m_wFlags & TREE_SPECIAL_GROUPS_ONLY) {
        if (name == Tr(u"All") || (name != Tr(u"Skype contacts") && name != Tr(u"Found")))
            return FALSE;
    }
    if (m_noted) {
        // Noted only: the state as the group row would take it.
        if (m_noted->groups.emplace(name, 1).second) {
            int expanded = 1;
            if (!GetGroupState(name, expanded))
                expanded = 1;
            SetGroupState(name, expanded ? 1 : 0);
        }
        return TRUE;
    }
    if (auto it = m_groupMap.find(name); it != m_groupMap.end()) {
        if (out)
            *out = it->second;
        return TRUE;
    }
    auto* record = new CGroupTreeItem;
    record->m_strGroup = name;
    record->m_pSelection = &m_selection;
    TVINSERTSTRUCTW ins;
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    if (name == Tr(kMostFrequent) || (name == Tr(u"Phone") && m_nGroupBy == 1))
        ins.hInsertAfter = TVI_FIRST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_INTEGRAL;
    ins.item.text = name;
    ins.item.lParam = reinterpret_cast<LPARAM>(record);
    ins.item.iIntegral = 6;
    HTREEITEM h = InsertItem(ins);
    if (!h) {
        delete record;
        return FALSE;
    }
    record->m_hItem = h;
    m_groupMap[name] = record;
    CObjPtr<CGroupIndex>& index = m_groupIndex[name];
    if (!index)
        index = CObjPtr<CGroupIndex>(new CGroupIndex);
    index->m_items.push_front(h);
    s_hLastGroupItem = h;
    int expanded = 1;
    if (GetGroupState(name, expanded)) {
        Expand(h, TVE_EXPAND);
        Expand(h, expanded ? TVE_EXPAND : TVE_COLLAPSE);
    } else {
        expanded = 1;
        Expand(h, TVE_EXPAND);
    }
    record->m_bExpanded = expanded ? 1 : 0;
    SetGroupState(name, record->m_bExpanded);
    if (out)
        *out = record;
    return TRUE;
}

BOOL CGroupTree::AddUserToGroup(CGUIUser* user, const std::u16string& group)
{
    if (!user)
        return FALSE;
    if (group == Tr(kFacebookFriends)) {
        if (!IsReachable(user))
            return FALSE;
        if (!IsGroupFiled(group) && AccountUsers() > FbMinUsers())
            return FALSE;
        if (m_nFilter != 0 && m_nFilter != 1)
            return FALSE;
    }
    if (m_noted)
        return InsertGroup(group) && NoteRow(user, group);
    CGroupTreeItem* groupRecord = nullptr;
    if (!InsertGroup(group, &groupRecord) || !groupRecord)
        return FALSE;
    if (IsUserInGroup(user, group))
        return FALSE;
    auto* record = new CGroupTreeItem;
    record->m_strGroup = group;
    record->m_spUser = CObjPtr<CGUIUser>(user);
    record->m_pSelection = &m_selection;
    CreateItemButtons(record);
    TVINSERTSTRUCTW ins;
    ins.hParent = groupRecord->m_hItem;
    ins.hInsertAfter = TVI_FIRST;
    ins.item.mask = TVIF_PARAM | TVIF_INTEGRAL;
    ins.item.lParam = reinterpret_cast<LPARAM>(record);
    ins.item.iIntegral = (user->IsPhoneBookUser() && m_nViewMode == 1) ? 15 : ItemHeight(nullptr);
    if (!InsertIndexedItem(ins)) {
        --groupRecord->m_nChildren;
        DeleteItemButtons(record);
        delete record;
        return FALSE;
    }
    if (groupRecord->m_bExpanded && groupRecord->m_nChildren == 1)
        Expand(groupRecord->m_hItem, TVE_EXPAND);
    return TRUE;
}

std::u16string CGroupTree::GetStatusGroup(CGUIUser* user)
{
    if (!user)
        return Tr(u"Pending");
    if (user->IsMobilePushReachable() || user->IsFacebookXmppUser())
        return Tr(u"Online");
    switch (user->m_nPresence) {
    case PRESENCE_BUSY:
    case PRESENCE_ONLINE:
    case PRESENCE_AWAY:
        return Tr(u"Online");
    case PRESENCE_OFFLINE_UNSEEN:
    case PRESENCE_OFFLINE:
    case PRESENCE_INVISIBLE:
        return Tr(u"Offline");
    default:
        return Tr(u"Pending");
    }
}

// ---- filing ---------------------------------------------------------------------------------------

namespace {

// Files by the first rule of `rules` that applies; `applied` tells whether one did.
template <size_t N>
bool FileByFirstRule(const FileCtx& c, const Rule (&rules)[N], bool& applied)
{
    applied = false;
    for (const Rule& r : rules) {
        if (!r.when(c))
            continue;
        applied = true;
        CGroupTree* tree = c.tree;
        switch (r.target) {
        case GroupTreeFilingTarget::StatusGroup:
            return tree->AddUserToGroup(c.user, tree->GetStatusGroup(c.user));
        case GroupTreeFilingTarget::FacebookFriends: {
            const std::u16string name = Tr(kFacebookFriends);
            return InGroupsFromOne(c.user, name) && tree->AddUserToGroup(c.user, name);
        }
        case GroupTreeFilingTarget::Velmo:
            return tree->AddUserToGroup(c.user, kVelmo);
        case GroupTreeFilingTarget::Facebook:
            return tree->AddUserToGroup(c.user, kFacebook);
        case GroupTreeFilingTarget::All:
            return tree->AddUserToGroup(c.user, Tr(u"All"));
        case GroupTreeFilingTarget::GroupAtZero: {
            const std::vector<std::u16string> groups = c.user->GetGroups();
            return !groups.empty() && tree->AddUserToGroup(c.user, groups[0]);
        }
        }
    }
    return false;
}

} // namespace

void CGroupTree::FileByStatusOrGroups(CGUIUser* user, bool bulk)
{
    FileCtx c{this, user, user->GetUserType(), IsFilterShown(0), IsFilterShown(1), IsFilterShown(2),
              user->IsFacebookFriend(true), m_nFilter};
    bool applied = false;
    switch (m_nGroupBy) {
    case 0:
        FileByFirstRule(c, kByStatus, applied);
        break;
    case 2:
        FileByFirstRule(c, kAll, applied);
        break;
    case 1: {
        if (!bulk || OwnGroupsInBulk(c)) {
            const std::vector<std::u16string> groups = user->GetGroups();
            const std::u16string mostFrequent = Tr(kMostFrequent);
            for (size_t i = 1; i < groups.size(); ++i) {
                if (groups[i] == mostFrequent && !m_bShowMostFrequent)
                    continue;
                if (IsUserInGroup(user, groups[i]))
                    continue;
                AddUserToGroup(user, groups[i]);
            }
        }
        if (!bulk) {
            FileByFirstRule(c, kByGroupsSingle, applied);
            break;
        }
        if (!FileByFirstRule(c, kByGroupsBulk, applied))
            FileByFirstRule(c, kByGroupsBulkFallback, applied);
        break;
    }
    default:
        break;
    }
}

void CGroupTree::AddUsers(CGUIUsers* users, CGUIUsers* mostFrequent, BOOL postSort)
{
    if (!users || users->GetCount() == 0) {
        LogWrite(TREE_LOG(LOG_INFO), u"CGroupTree::AddUsers() - spUsers count == 0 -- > aborting...");
        return;
    }
    const DWORD start = GetTickCount();
    CObjPtr<CGUIUser> self = GetSignedInUser();
    const std::u16string selfJid = self ? self->GetJid() : std::u16string();
    const std::u16string mostFrequentName = Tr(kMostFrequent);
    for (const CObjPtr<CGUIUser>& user : Members(users)) {
        if (!user)
            continue;
        if (!selfJid.empty() && user->GetJid() == selfJid)
            continue;
        const std::u16string name = user->GetUserName();
        m_spUsers->SetAt(name, user);
        user->Attach(this);
        const int type = user->GetUserType();
        if (mostFrequent && mostFrequent->Lookup(name) &&
            (IsFilterShown(0) || (IsFilterShown(1) && (type == USER_REGULAR || type == USER_BUDDY)) ||
             (IsFilterShown(2) && type == USER_CONNECT_FACEBOOK)))
            AddUserToGroup(user.Get(), mostFrequentName);
        if (m_bFindActive) {
            if (UserMatchesFind(user.Get(), std::u16string(treetext::Trim(m_strFind))))
                AddUserToGroup(user.Get(), Tr(u"Found"));
            continue;
        }
        if (m_nViewMode == 3) {
            AddUserNoGroup(user.Get());
            continue;
        }
        if (type == USER_PHONEBOOK) {
            if (IsFilterShown(0)) {
                const std::vector<std::u16string> groups = user->GetGroups();
                if (!groups.empty())
                    AddUserToGroup(user.Get(), groups[0]);
            }
            continue;
        }
        FileByStatusOrGroups(user.Get(), true);
    }
    if (postSort)
        PostSort();
    PostHostUpdate();
    LogWrite(TREE_LOG(LOG_INFO), u"After ADD USERS : %ld\n", static_cast<long>(GetTickCount() - start));
}

BOOL CGroupTree::AddUser(CGUIUser* user, CGUIUsers* mostFrequent)
{
    if (!user)
        return FALSE;
    const std::u16string name = user->GetUserName();
    if (m_spUsers->Lookup(name) && m_nGroupBy == 0 && !m_bFindActive)
        return TRUE;
    m_spUsers->SetAt(name, CObjPtr<CGUIUser>(user));
    user->Attach(this);
    const int type = user->GetUserType();
    const std::u16string mostFrequentName = Tr(kMostFrequent);
    if (mostFrequent && mostFrequent->Lookup(name) && !IsUserInGroup(user, mostFrequentName) &&
        (m_nFilter == 0 || ((m_nFilter == 0 || m_nFilter == 1) && (type == USER_REGULAR || type == USER_BUDDY)) ||
         ((m_nFilter == 0 || m_nFilter == 2) && type == USER_CONNECT_FACEBOOK)))
        AddUserToGroup(user, mostFrequentName);
    // The stored text as typed, matched as QuickFind matched it: without the blanks at its ends.
    if (m_bFindActive && !UserMatchesFind(user, std::u16string(treetext::Trim(m_strFind))))
        return FALSE;
    if (m_nViewMode == 3)
        return AddUserNoGroup(user);
    if (m_bFindActive)
        AddUserToGroup(user, Tr(u"Found"));
    else
        FileByStatusOrGroups(user, false);
    PostHostUpdate();
    return TRUE;
}

BOOL CGroupTree::AddUserNoGroup(CGUIUser* user)
{
    if (!user)
        return FALSE;
    if (m_noted) {
        // No group: only the contact's row counts.
        NoteRow(user, std::u16string());
        return TRUE;
    }
    try {
        HTREEITEM parent = TVI_ROOT;
        if (m_bCompact) {
            parent = GetRootItem();
            if (!parent) {
                TVINSERTSTRUCTW root;
                root.hParent = TVI_ROOT;
                root.hInsertAfter = TVI_LAST;
                root.item.mask = TVIF_TEXT;
                root.item.text = u"a";
                parent = InsertItem(root);
            }
            SetItemData(parent, 0);
        }
        std::list<HTREEITEM> rows;
        GetUserItems(user, rows);
        if (!rows.empty())
            return TRUE;
        auto* record = new CGroupTreeItem;
        record->m_spUser = CObjPtr<CGUIUser>(user);
        record->m_pSelection = &m_selection;
        CreateItemButtons(record);
        TVINSERTSTRUCTW ins;
        ins.hParent = parent;
        ins.hInsertAfter = TVI_SORT;
        ins.item.mask = TVIF_PARAM | TVIF_INTEGRAL;
        ins.item.lParam = reinterpret_cast<LPARAM>(record);
        ins.item.iIntegral = ItemHeight(nullptr);
        HTREEITEM h = InsertIndexedItem(ins);
        if (!h) {
            DeleteItemButtons(record);
            delete record;
        }
        if (parent && parent != TVI_ROOT && !GetItemState(parent, TVIS_EXPANDED))
            Expand(parent, TVE_EXPAND);
        PostHostUpdate();
        return h ? TRUE : FALSE;
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::AddUserNoGroup()");
        return FALSE;
    }
}

BOOL CGroupTree::RemoveUser(CGUIUser* user, BOOL removeEmptiedGroups)
{
    if (!user)
        return TRUE;
    CObjPtr<CGUIUser> keep(user);
    std::list<HTREEITEM> rows;
    GetUserItems(user, rows);
    for (HTREEITEM h : rows) {
        if (m_hAnchor == h)
            m_hAnchor = nullptr;
        HTREEITEM parent = GetParentItem(h);
        DeleteIndexedItem(h);
        CGroupTreeItem* group = GetRecord(parent);
        if (group && !group->m_spUser && group->m_nChildren == 0 && removeEmptiedGroups &&
            !IsBuiltInGroupName(group->m_strGroup)) {
            const std::u16string name = group->m_strGroup;
            m_groupMap.erase(name);
            m_groupStates.erase(GroupKey(name));
            DeleteIndexedItem(parent);
        }
    }
    LogWrite(TREE_LOG(LOG_INFO), u"UNADVISING USER -->");
    user->Detach(this);
    m_spUsers->SetAt(user->GetUserName(), CObjPtr<CGUIUser>());
    PostHostUpdate();
    for (const std::u16string& name : user->GetGroups())
        if (!name.empty() && !IsGroupShown(name))
            DeleteTreeStateValue(name);
    return TRUE;
}

void CGroupTree::PruneTreeStates()
{
    // Settings kept in the INI file are never pruned.
    if (!CRegSettings::GetConfigIniPath(false).empty())
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kGroupTreeFilingTreeStatesPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    std::vector<std::u16string> stale;
    for (DWORD index = 0;; ++index) {
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string value(name, chars);
        if (!IsGroupShown(value))
            stale.push_back(std::move(value));
    }
    for (const std::u16string& name : stale)
        RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

// ---- contents and find ----------------------------------------------------------------------------

void CGroupTree::UnadviseAllUsers()
{
    // The tree observes exactly the contacts it holds.
    DetachAll();
}

void CGroupTree::SetUsers(CGUIUsers* users)
{
    if (!users)
        return;
    // The given collection may be the tree's own: its contacts are taken before it is emptied.
    const auto entries = Members(users);
    UnadviseAllUsers();
    m_spUsers->RemoveAll();
    setUpdatesEnabled(false);
    DeleteAllItems();
    CObjPtr<CGUIUsers> mostFrequent;
    if (m_bShowMostFrequent)
        mostFrequent = CMFCMgr::GetTopContacts();
    // Room for every row record at once, in place of a table grown step by step.
    m_liveRecords.reserve(2 * entries.size());
    NoteSingleFilingStates(entries, mostFrequent.Get());
    setUpdatesEnabled(true);
    SetGroupBy(m_nGroupBy, TRUE, TRUE);
}

void CGroupTree::NoteSingleFilingStates(const std::vector<CObjPtr<CGUIUser>>& users, CGUIUsers* mostFrequent)
{
    // Each contact is taken in and observed as AddUser does; its rows are only counted.
    m_noted = std::make_unique<NotedFiling>();
    m_noted->rows.reserve(2 * users.size());
    m_noted->users.reserve(users.size());
    for (const CObjPtr<CGUIUser>& user : users)
        if (user)
            AddUser(user.Get(), mostFrequent);
    m_noted.reset();
}

bool CGroupTree::NoteRow(CGUIUser* user, const std::u16string& group)
{
    const std::u16string name = user->GetUserName();
    if (!m_noted->rows.emplace(name + u'\n' + group, 1).second)
        return false;
    if (m_noted->users.emplace(name, 1).second && user->GetUserType() == USER_REGULAR)
        ++m_noted->accountUsers;
    return true;
}

bool CGroupTree::IsGroupFiled(const std::u16string& name) const
{
    return m_noted ? m_noted->groups.count(name) != 0 : IsGroupShown(name) != FALSE;
}

namespace {

// The wait cursor for a scope.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

void CGroupTree::QuickFind(const std::u16string& text, CGUIUsers* users)
{
    const WaitCursor wait;
    m_strFind = text;
    const std::u16string trimmed(treetext::Trim(text));
    if (trimmed.empty()) {
        if (m_bFindActive) {
            m_bFindActive = FALSE;
            SetGroupBy(m_nGroupBy, TRUE, TRUE);
        }
        return;
    }
    UnadviseAllUsers();
    setUpdatesEnabled(false);
    m_bFindActive = TRUE;
    DeleteAllItems();
    m_groupMap.clear();
    InsertGroup(Tr(u"Found"));
    if (users && users != m_spUsers.Get())
        m_spUsers = CObjPtr<CGUIUsers>(users);
    bool matched = false;
    for (const CObjPtr<CGUIUser>& user : Members(m_spUsers.Get())) {
        if (!user || !UserMatchesFind(user.Get(), trimmed))
            continue;
        matched = true;
        AddUser(user.Get(), nullptr);
        user->Attach(this);
    }
    if (!matched)
        PostHostUpdate();
    setUpdatesEnabled(IsRedrawOn());
    if (matched)
        PostSort();
    if (m_pHost) {
        const RECT client = m_pHost->GetClientRect();
        m_pHost->SendMessage(WM_SIZE, SIZE_RESTORED,
                             MAKELPARAM(static_cast<WORD>(client.right - client.left),
                                        static_cast<WORD>(client.bottom - client.top)));
    }
    m_hAnchor = nullptr;
}

BOOL CGroupTree::UserMatchesFind(CGUIUser* user, const std::u16string& text)
{
    if (!user)
        return FALSE;
    const int type = user->GetUserType();
    bool admitted = false;
    switch (m_nFilter) {
    case 0:
        admitted = true;
        break;
    case 1:
        admitted = type == USER_REGULAR || (user->IsFacebookFriend(true) && AccountUsers() <= FbMinUsers());
        break;
    case 2:
        admitted = type == USER_FACEBOOK;
        break;
    default:
        break;
    }
    if (!admitted)
        return FALSE;
    const std::u16string find = treetext::Lower(text);
    const auto begins = [&find](std::u16string_view s) { return s.substr(0, find.size()) == find; };
    if (type == USER_PHONEBOOK) {
        const size_t count = user->m_ExtraData.GetCount();
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser::CUserExtraData> entry = user->m_ExtraData.GetAt(i);
            if (!entry || entry->m_nType == 3)
                continue;
            const std::u16string_view number = treetext::TrimLeft(entry->m_sNumber);
            if (begins(number) || (!number.empty() && begins(number.substr(1))))
                return TRUE;
        }
    }
    const std::u16string name = treetext::Lower(user->GetGuiName());
    const std::u16string_view view(name);
    if (begins(treetext::TrimLeft(view)))
        return TRUE;
    for (size_t p = view.find(u' '); p != std::u16string_view::npos; p = view.find(u' ', p + 1))
        if (begins(treetext::TrimLeft(view.substr(p + 1))))
            return TRUE;
    if (type != USER_PHONEBOOK && begins(user->GetUserName()))
        return TRUE;
    return FALSE;
}
