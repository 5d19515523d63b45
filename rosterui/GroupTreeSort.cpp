// The order of rows: one comparison over the row records and the tree's settings, applied to every
// level by the coalesced sort.
#include "rosterui/GroupTree.h"

#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "rosterui/GroupTreeEx.h"
#include "rosterui/TreeText.h"

#include <vector>

using namespace win::ui;

namespace {

using i18n::Tr;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// One side of a comparison: the row's contact and what the sort knows of it.
struct Side {
    CGUIUser* user;
    const CGroupTreeSortFacts& facts;
};

// The names are folded already: their code units compare as CompareNoCase compares the names.
int ByName(const Side& a, const Side& b) { return Sign(a.facts.name.compare(b.facts.name)); }

// Higher call count first, then by name.
int ByCallCount(const Side& a, const Side& b)
{
    if (a.facts.callCount != b.facts.callCount)
        return a.facts.callCount > b.facts.callCount ? -1 : 1;
    return ByName(a, b);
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
int KindRank(int type)
{
    switch (type) {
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

int CompareContacts(const CGroupTreeItem& ra, const CGroupTreeItem& rb, const Side& sa, const Side& sb,
                    const CGroupTree& tree)
{
    const CGroupTreeSortFacts& a = sa.facts;
    const CGroupTreeSortFacts& b = sb.facts;
    const int ka = KindRank(sa.facts.type), kb = KindRank(sb.facts.type);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 4 || ka == 5)
        return Sign(treetext::CompareNoCase(sa.user->GetJid(), sb.user->GetJid()));

    if (ra.m_strGroup == tree.MostFrequentName() && ra.m_strGroup == rb.m_strGroup)
        return ByCallCount(sa, sb);

    const bool reachA = sa.facts.reachable, reachB = sb.facts.reachable;
    if (tree.m_bFindActive) {
        if (reachA != reachB)
            return reachA ? -1 : 1;
        if (reachA) {
            if (a.presence == b.presence)
                return ByName(sa, sb);
            const int pa = PresenceRank(a.presence, 3), pb = PresenceRank(b.presence, 3);
            if (pa != pb)
                return pa < pb ? -1 : 1;
            return 0; // two mobile-push contacts of different presence values
        }
        const bool subA = (a.subscription & 0x1) != 0, subB = (b.subscription & 0x1) != 0;
        if (subA != subB)
            return subA ? -1 : 1;
        return ByName(sa, sb);
    }
    if (reachA && reachB) {
        if (a.presence == b.presence || tree.m_nGroupBy != 0)
            return ByName(sa, sb);
        // Mobile-push contacts rank with the online ones.
        const int pa = PresenceRank(a.presence, 0), pb = PresenceRank(b.presence, 0);
        if (pa != pb)
            return pa < pb ? -1 : 1;
        return ByName(sa, sb);
    }
    if (sa.facts.type == USER_FACEBOOK && sb.facts.type == USER_FACEBOOK && tree.m_nGroupBy == 0) {
        const int pa = PresenceRank(a.presence, 3), pb = PresenceRank(b.presence, 3);
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    return ByName(sa, sb);
}

} // namespace

CGroupTreeSortFacts CGroupTree::SortFactsOf(CGUIUser* user)
{
    CGroupTreeSortFacts facts;
    facts.type = user->GetUserType();
    facts.presence = user->m_nPresence;
    facts.subscription = user->m_dwSubscription;
    facts.callCount = user->m_dwCallCount;
    const int p = facts.presence;
    facts.reachable = p == PRESENCE_ONLINE || p == PRESENCE_AWAY || p == PRESENCE_BUSY || user->IsMobilePushReachable();
    facts.name = treetext::Lower(user->GetGuiName());
    return facts;
}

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
    if (groupA && !tree->m_bCompact)
        return CompareGroups(ra->m_strGroup, rb->m_strGroup, tree->m_nGroupBy);
    if (groupA)
        return 0;
    // A running sort has each contact's facts at hand; any other caller works them out here.
    CGroupTreeSortFacts liveA, liveB;
    const bool known = tree->m_bSorting && ra->m_pSortFacts && rb->m_pSortFacts;
    if (!known) {
        liveA = SortFactsOf(ra->m_spUser.Get());
        liveB = SortFactsOf(rb->m_spUser.Get());
    }
    const Side a{ra->m_spUser.Get(), known ? *ra->m_pSortFacts : liveA};
    const Side b{rb->m_spUser.Get(), known ? *rb->m_pSortFacts : liveB};
    if (tree->m_bCompact)
        return ByCallCount(a, b);
    return CompareContacts(*ra, *rb, a, b, *tree);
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
    m_sortFacts.clear();
    m_sortMostFrequent.clear();
    // Every level, depth first, each with the stable sort of the control; before a level is sorted
    // its contact rows get their contacts' facts, worked out once per contact.
    std::vector<HTREEITEM> parents{TVI_ROOT};
    std::vector<HTREEITEM> children;
    while (!parents.empty()) {
        HTREEITEM parent = parents.back();
        parents.pop_back();
        for (HTREEITEM h = GetChildItem(parent); h; h = GetNextSiblingItem(h)) {
            CGroupTreeItem* record = GetRecord(h);
            if (!record || !record->m_spUser)
                continue;
            auto [it, added] = m_sortFacts.try_emplace(record->m_spUser.Get());
            if (added)
                it->second = SortFactsOf(record->m_spUser.Get());
            record->m_pSortFacts = &it->second; // the map's entries stay where they are as it grows
        }
        TVSORTCB sort{parent, &CGroupTree::CompareItems, reinterpret_cast<LPARAM>(this)};
        SortChildrenCB(sort);
        children.clear();
        for (HTREEITEM h = GetChildItem(parent); h; h = GetNextSiblingItem(h))
            if (ItemHasChildren(h))
                children.push_back(h);
        parents.insert(parents.end(), children.rbegin(), children.rend());
    }
    m_bSorting = false;
    m_sortFacts.clear();
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
    PostHostUpdate();
    return 0;
}
