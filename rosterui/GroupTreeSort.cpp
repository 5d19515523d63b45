// The order of rows: one comparison over the row records and the tree's settings, applied to every
// level by the coalesced sort.
#include "rosterui/GroupTree.h"

#include "model/MsgCatalog.h"
#include "rosterui/GroupTreeEx.h"
#include "rosterui/TreeText.h"

#include <vector>

using namespace win::ui;

namespace {

std::u16string Tr(const char16_t* english) { return i18n::MsgCatalog::GetText(english); }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int ByName(const CGroupTree& tree, CGUIUser* a, CGUIUser* b)
{
    return Sign(tree.CompareNames(a, b));
}

// Higher call count first, then by name.
int ByCallCount(const CGroupTree& tree, CGUIUser* a, CGUIUser* b)
{
    if (a->m_dwCallCount != b->m_dwCallCount)
        return a->m_dwCallCount > b->m_dwCallCount ? -1 : 1;
    return ByName(tree, a, b);
}

// The group names that head a grouping, in their order; the rest follow by name.
const char16_t* const kStatusOrder[] = {u"Online", u"Facebook friends on Velmo", u"Offline", u"Pending", u"Phone"};
const char16_t* const kGroupsOrder[] = {u"Facebook", u"Velmo", u"Facebook friends on Velmo", u"Phone"};

template <size_t N>
int ListedRank(const std::u16string& name, const char16_t* const (&list)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (name == Tr(list[i]))
            return static_cast<int>(i);
    return static_cast<int>(N);
}

int CompareGroups(const std::u16string& a, const std::u16string& b, int groupBy)
{
    const std::u16string mostFrequent = Tr(u"Most frequently called");
    if (a == mostFrequent || b == mostFrequent)
        return a == b ? 0 : (a == mostFrequent ? -1 : 1);
    int ra = 0, rb = 0;
    if (groupBy == 0) {
        ra = ListedRank(a, kStatusOrder);
        rb = ListedRank(b, kStatusOrder);
    } else if (groupBy == 1) {
        ra = ListedRank(a, kGroupsOrder);
        rb = ListedRank(b, kGroupsOrder);
    }
    if (ra != rb)
        return ra < rb ? -1 : 1;
    return Sign(treetext::CompareNoCase(a, b));
}

// The special entries first (connect entry, promotional entry, upload recipients), e-mail and then
// phone contacts last; 0 for every other contact.
int KindRank(CGUIUser* u)
{
    switch (u->GetUserType()) {
    case USER_CONNECT_FACEBOOK:
        return 0;
    case USER_BUDDY:
        return 1;
    case USER_YOUTUBE:
        return 2;
    case USER_EMAIL:
        return 4;
    case USER_PHONE_NUMBER:
    case USER_MOBILE:
        return 5;
    default:
        return 3;
    }
}

bool Reachable(CGUIUser* u)
{
    const int p = u->m_nPresence;
    return p == PRESENCE_ONLINE || p == PRESENCE_AWAY || p == PRESENCE_BUSY || u->IsMobilePushReachable();
}

// Order of the reachable presences: online, away, busy; `other` for the rest (mobile push).
int PresenceRank(int presence, int other)
{
    switch (presence) {
    case PRESENCE_ONLINE:
        return 0;
    case PRESENCE_AWAY:
        return 1;
    case PRESENCE_BUSY:
        return 2;
    default:
        return other;
    }
}

int CompareContacts(const CGroupTreeItem& ra, const CGroupTreeItem& rb, const CGroupTree& tree)
{
    CGUIUser* a = ra.m_spUser.Get();
    CGUIUser* b = rb.m_spUser.Get();
    const int ka = KindRank(a), kb = KindRank(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 4 || ka == 5)
        return Sign(treetext::CompareNoCase(a->GetJid(), b->GetJid()));

    if (ra.m_strGroup == tree.MostFrequentName() && ra.m_strGroup == rb.m_strGroup)
        return ByCallCount(tree, a, b);

    const bool reachA = Reachable(a), reachB = Reachable(b);
    if (tree.m_bFindActive) {
        if (reachA != reachB)
            return reachA ? -1 : 1;
        if (reachA) {
            if (a->m_nPresence == b->m_nPresence)
                return ByName(tree, a, b);
            const int pa = PresenceRank(a->m_nPresence, 3), pb = PresenceRank(b->m_nPresence, 3);
            if (pa != pb)
                return pa < pb ? -1 : 1;
            return 0; // two mobile-push contacts of different presence values
        }
        const bool subA = (a->m_dwSubscription & 0x1) != 0, subB = (b->m_dwSubscription & 0x1) != 0;
        if (subA != subB)
            return subA ? -1 : 1;
        return ByName(tree, a, b);
    }
    if (reachA && reachB) {
        if (a->m_nPresence == b->m_nPresence || tree.m_nGroupBy != 0)
            return ByName(tree, a, b);
        // Mobile-push contacts rank with the online ones.
        const int sa = PresenceRank(a->m_nPresence, 0), sb = PresenceRank(b->m_nPresence, 0);
        if (sa != sb)
            return sa < sb ? -1 : 1;
        return ByName(tree, a, b);
    }
    if (a->GetUserType() == USER_FACEBOOK && b->GetUserType() == USER_FACEBOOK && tree.m_nGroupBy == 0) {
        const int pa = PresenceRank(a->m_nPresence, 3), pb = PresenceRank(b->m_nPresence, 3);
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    return ByName(tree, a, b);
}

} // namespace

int CGroupTree::CompareItems(LPARAM first, LPARAM second, LPARAM treeParam)
{
    const auto* ra = reinterpret_cast<const CGroupTreeItem*>(first);
    const auto* rb = reinterpret_cast<const CGroupTreeItem*>(second);
    const auto* tree = reinterpret_cast<const CGroupTree*>(treeParam);
    if (!ra || !rb || !tree)
        return 0;
    const bool groupA = !ra->m_spUser, groupB = !rb->m_spUser;
    if (groupA != groupB)
        return groupA ? -1 : 1;
    if (tree->m_bCompact)
        return groupA ? 0 : ByCallCount(*tree, ra->m_spUser.Get(), rb->m_spUser.Get());
    if (groupA)
        return CompareGroups(ra->m_strGroup, rb->m_strGroup, tree->m_nGroupBy);
    return CompareContacts(*ra, *rb, *tree);
}

int CGroupTree::CompareNames(CGUIUser* a, CGUIUser* b) const
{
    if (!m_bSorting)
        return treetext::CompareNoCase(a->GetGuiName(), b->GetGuiName());
    const auto name = [this](CGUIUser* u) -> const std::u16string& {
        auto [it, added] = m_sortNames.try_emplace(u);
        if (added)
            it->second = u->GetGuiName();
        return it->second;
    };
    const std::u16string& first = name(a);
    const std::u16string& second = name(b); // unordered_map references stay valid on insertion
    return treetext::CompareNoCase(first, second);
}

const std::u16string& CGroupTree::MostFrequentName() const
{
    if (!m_bSorting || m_sortMostFrequent.empty())
        m_sortMostFrequent = Tr(u"Most frequently called");
    return m_sortMostFrequent;
}

LRESULT CGroupTree::OnSortItems(WPARAM, LPARAM)
{
    m_bSortPending = 0;
    m_bSorting = true;
    m_sortNames.clear();
    m_sortMostFrequent.clear();
    // Every level, depth first, each with the stable sort of the control.
    std::vector<HTREEITEM> parents{TVI_ROOT};
    while (!parents.empty()) {
        HTREEITEM parent = parents.back();
        parents.pop_back();
        TVSORTCB sort{parent, &CGroupTree::CompareItems, reinterpret_cast<LPARAM>(this)};
        SortChildrenCB(sort);
        std::vector<HTREEITEM> children;
        for (HTREEITEM h = GetChildItem(parent); h; h = GetNextSiblingItem(h))
            if (ItemHasChildren(h))
                children.push_back(h);
        parents.insert(parents.end(), children.rbegin(), children.rend());
    }
    m_bSorting = false;
    m_sortNames.clear();
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
    PostHostUpdate();
    return 0;
}
