// The tree's set-up and the view it keeps between sign-ins: the own contact list stores its row size,
// grouping, "Most frequently called" switch and the expanded state of every group under
// Software\Velmo\Main (or the matching sections of Config.ini). Also the bulk operations that remove
// contacts or empty the tree, and the contact filter.
#include "rosterui/GroupTree.h"

#include "model/GlobalParams.h"
#include "platform/registry/Registry.h"
#include "rosterui/GroupTreeEx.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr const char16_t* kMainPath = u"Software\\Velmo\\Main";
constexpr const char16_t* kGroupTreeSettingsTreeStatesPath = u"Software\\Velmo\\Main\\TreeStates";
// The enumeration buffers of the saved group states: a value whose name or data does not fit ends it.
constexpr DWORD kStateNameChars = 260;
constexpr DWORD kStateDataBytes = 260;

// Whether a group name can be an INI key: roster names come from outside, and a name that the file's
// syntax would read otherwise (a line break, a key-value separator, a section bracket, a comment
// start) could change other settings of the file.
bool IsSafeIniKey(const std::u16string& name)
{
    if (name.empty() || name.front() == u';' || name.front() == u'[')
        return false;
    for (char16_t c : name)
        if (c == u'\r' || c == u'\n' || c == u'\0' || c == u'=' || c == u']')
            return false;
    return true;
}

// The registry takes any name but one holding a NUL.
bool IsSafeRegistryName(const std::u16string& name)
{
    return !name.empty() && name.find(u'\0') == std::u16string::npos;
}

// A stored DWORD that is in [0, last]; anything else reads as absent.
bool ReadSetting(CRegSettings& key, const char16_t* name, DWORD last, int& field)
{
    const DWORD value = key.ReadDword(name);
    if (value == static_cast<DWORD>(-1) || value > last)
        return false;
    field = static_cast<int>(value);
    return true;
}

} // namespace

void CGroupTree::Init(BOOL ownList)
{
    try {
        if (ownList) {
            m_wFlags |= TREE_OWN_LIST;
            ReadViewSettings();
        } else {
            m_nFilter = 0;
        }
        SetItemHeight(3);
        CreateFixedGroups();
        CreateHintTip();
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::Init()");
    }
}

void CGroupTree::ReadViewSettings()
{
    CRegSettings key;
    if (!key.OpenPath(kMainPath, false))
        return;
    ReadSetting(key, u"GroupView", 3, m_nViewMode);
    ReadSetting(key, u"GroupBy", 2, m_nGroupBy);
    int mostFrequent = m_bShowMostFrequent;
    if (ReadSetting(key, u"ShowMostFreq", 1, mostFrequent))
        m_bShowMostFrequent = mostFrequent;
    key.Close();

    if (!key.OpenPath(kGroupTreeSettingsTreeStatesPath, true))
        return;
    if (key.IsIniMode()) {
        std::vector<std::u16string> items;
        key.ReadSectionValues(key.GetSection().c_str(), items);
        for (const std::u16string& item : items) {
            // "name;state": a group's name may hold ';' itself, its state ("0" or "1") never does.
            const size_t split = item.rfind(u';');
            if (split == std::u16string::npos)
                continue;
            const std::u16string name = item.substr(0, split);
            const std::u16string value = item.substr(split + 1);
            if (!name.empty() && !value.empty())
                SetGroupState(name, value == u"1" ? 1 : 0);
        }
    } else if (HKEY states = key.GetKey()) {
        for (DWORD index = 0;; ++index) {
            WCHAR name[kStateNameChars];
            DWORD nameChars = kStateNameChars;
            BYTE data[kStateDataBytes];
            DWORD dataBytes = kStateDataBytes;
            if (RegEnumValueW(states, index, name, &nameChars, nullptr, nullptr, data, &dataBytes) != ERROR_SUCCESS)
                break;
            // The text as stored, with or without its terminator.
            std::u16string value;
            for (DWORD i = 0; i + 1 < dataBytes; i += 2) {
                const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
                if (c == 0)
                    break;
                value.push_back(c);
            }
            SetGroupState(std::u16string(name, nameChars), value == u"1" ? 1 : 0);
        }
    }
    key.Close();
}

void CGroupTree::SaveViewSettings()
{
    CRegSettings key;
    if (!key.OpenPath(kMainPath, false))
        return;
    key.WriteDword(u"GroupView", static_cast<DWORD>(m_nViewMode));
    key.WriteDword(u"GroupBy", static_cast<DWORD>(m_nGroupBy));
    key.WriteDword(u"ShowMostFreq", m_bShowMostFrequent ? 1 : 0);
    key.Close();

    if (key.OpenPath(kGroupTreeSettingsTreeStatesPath, true)) {
        const bool ini = key.IsIniMode();
        for (const auto& [name, expanded] : m_groupStates) {
            if (ini ? !IsSafeIniKey(name) : !IsSafeRegistryName(name))
                continue;
            key.WriteString(name.c_str(), (expanded || name == u"Found") ? u"1" : u"0");
        }
    }
    m_groupStates.clear();
    key.Close();
}

void CGroupTree::DeleteTreeStateValue(const std::u16string& name)
{
    // Only the registry forgets a group's state; the INI file keeps it.
    CRegSettings key;
    if (!IsSafeRegistryName(name) || !key.OpenPath(kGroupTreeSettingsTreeStatesPath, false) || key.IsIniMode())
        return;
    key.DeleteValue(name.c_str());
}

void CGroupTree::RemoveGroup(const std::u16string& name)
{
    m_groupMap.erase(name);
    m_groupStates.erase(GroupKey(name));
}

void CGroupTree::RemoveUsers(CGUIUsers* users)
{
    if (!users)
        return;
    try {
        std::list<HTREEITEM> rows;
        GetUsersItems(users, rows);
        for (HTREEITEM h : rows) {
            CGroupTreeItem* record = GetRecord(h);
            if (!record || !record->m_spUser)
                continue;
            if (m_hAnchor == h)
                m_hAnchor = nullptr;
            CObjPtr<CGUIUser> user = record->m_spUser;
            user->Detach(this);
            m_spUsers->SetAt(user->GetUserName(), CObjPtr<CGUIUser>());
            DeleteIndexedItem(h);
        }
        // A contact the filter keeps off the rows leaves the tree too: it would come back at the next
        // regroup.
        {
            CriticalSectionLock lock(users->Lock());
            for (size_t i = 0, n = users->GetCount(); i < n; ++i)
                if (CObjPtr<CGUIUser> user = users->GetAt(i); user && m_spUsers->Lookup(user->GetUserName())) {
                    user->Detach(this);
                    m_spUsers->SetAt(user->GetUserName(), CObjPtr<CGUIUser>());
                }
        }
        std::list<HTREEITEM> groups;
        GetGroupItems(groups);
        for (HTREEITEM h : groups) {
            CGroupTreeItem* record = GetRecord(h);
            if (!record || record->m_spUser || record->m_nChildren != 0 || IsBuiltInGroupName(record->m_strGroup))
                continue;
            const std::u16string name = record->m_strGroup;
            RemoveGroup(name);
            DeleteIndexedItem(h);
            DeleteTreeStateValue(GroupKey(name));
        }
        PostHostUpdate();
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::RemoveUsers()");
    }
}

void CGroupTree::ResetTree()
{
    try {
        m_bFindActive = FALSE;
        m_strFind.clear();
        UnadviseAllUsers();
        ReleaseAllButtons();
        m_groupMap.clear();
        m_spUsers = CObjPtr<CGUIUsers>(new CGUIUsers);
        DeleteAllItems();
        if (m_ToolTip.IsCreated())
            m_ToolTip.DelTool(1);
        if ((m_wFlags & TREE_OWN_LIST) && !(m_wFlags & TREE_SPECIAL_GROUPS_ONLY))
            SaveViewSettings();
        m_nFacebookUsers = 0;
        m_nAccountUsers = 0;
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::ResetTree()");
    }
}

void CGroupTree::SetFilter(int filter)
{
    m_nFilter = filter;
    CGlobalParams::GetInstance();
    // One group "All" is grouping by groups while the filter picks a kind of contact.
    const int mode = (m_nGroupBy == 2 && filter != 0) ? 1 : m_nGroupBy;
    SetGroupBy(mode, TRUE, TRUE);
    if (m_pHost)
        SetHostScrollPos(0);
}

bool CGroupTree::HasReachableContacts() const
{
    if (m_nAccountUsers > 0)
        return true;
    if (m_nFacebookUsers == 0)
        return false;
    for (const auto& [name, index] : m_itemIndex) {
        CGUIUser* user = index ? index->m_spUser.Get() : nullptr;
        if (!user || !user->IsFacebookFriend(true))
            continue;
        const int p = user->m_nPresence;
        if (p == PRESENCE_BUSY || p == PRESENCE_ONLINE || p == PRESENCE_AWAY)
            return true;
    }
    return false;
}
