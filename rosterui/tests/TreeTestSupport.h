// What the contact-tree tests share: contacts made to order, a parent window that records what the
// tree reports, a tree in its host on the GUI loop, and readers of the rows.
#pragma once

#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/GroupTreeEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace treetest {

inline std::u16string Tr(const char16_t* english) { return i18n::MsgCatalog::GetText(english); }

// A contact of the address, shown name and presence; roster contacts carry the translated "All" at
// index 0 of their groups, then `groups`.
inline CObjPtr<CGUIUser> Contact(const std::u16string& jid, const std::u16string& name, int presence,
                                 std::vector<std::u16string> groups = {}, bool roster = true)
{
    CObjPtr<CGUIUser> u(new CGUIUser);
    u->SetJid(jid);
    u->m_sRosterName = name;
    u->m_nPresence = presence;
    if (roster)
        groups.insert(groups.begin(), Tr(u"All"));
    u->SetGroups(std::move(groups));
    return u;
}

inline CObjPtr<CGUIUsers> Users(std::initializer_list<CObjPtr<CGUIUser>> list)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (const auto& u : list)
        users->SetAt(u->GetUserName(), u);
    return users;
}

// Records the tree's reports.
class SpyParent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    struct Report {
        UINT message;
        WPARAM wParam;
        std::u16string id; // WM_GROUPTREE_CHANGED: the contact's id, when given
    };
    LRESULT OnChanged(WPARAM wParam, LPARAM lParam)
    {
        reports.push_back({WM_GROUPTREE_CHANGED, wParam,
                           lParam ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string()});
        return 0;
    }
    LRESULT OnResetFind(WPARAM wParam, LPARAM)
    {
        reports.push_back({WM_GROUPTREE_RESET_FIND, wParam, {}});
        return 0;
    }
    LRESULT OnRegroup(WPARAM wParam, LPARAM)
    {
        reports.push_back({WM_GROUPTREE_REGROUP, wParam, {}});
        return 0;
    }
    // The press, row and double-click reports; a marker shows that what was posted before it arrived.
    static constexpr UINT kMarker = 0x8FFF;
    LRESULT OnInput(UINT message)
    {
        reports.push_back({message, 0, {}});
        return 0;
    }
    LRESULT OnPress(WPARAM, LPARAM) { return OnInput(WM_GROUPTREE_RBUTTONDOWN); }
    LRESULT OnRowMenu(WPARAM, LPARAM) { return OnInput(WM_GROUPTREE_ITEM_RBUTTONDOWN); }
    LRESULT OnDblClk(WPARAM, LPARAM) { return OnInput(WM_GROUPTREE_ITEM_DBLCLK); }
    LRESULT OnMarker(WPARAM, LPARAM) { return OnInput(kMarker); }
    std::vector<Report> reports;
};

// The group names a contact's rows sit under, in name order ("" for a row without group).
inline std::vector<std::u16string> GroupsOf(const CGroupTree& tree, CGUIUser* user)
{
    std::list<HTREEITEM> rows;
    tree.GetUserItems(user, rows);
    std::vector<std::u16string> names;
    for (HTREEITEM h : rows) {
        const CGroupTreeItem* parent = tree.GetRecord(tree.GetParentItem(h));
        names.push_back(parent ? parent->m_strGroup : std::u16string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The group rows in tree order.
inline std::vector<std::u16string> GroupRows(const CGroupTree& tree)
{
    std::vector<std::u16string> names;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        if (const CGroupTreeItem* r = tree.GetRecord(h); r && !r->m_spUser)
            names.push_back(r->m_strGroup);
    return names;
}

// The shown names of the contacts under a group row, in tree order.
inline std::vector<std::u16string> ContactsUnder(const CGroupTree& tree, const std::u16string& group)
{
    std::vector<std::u16string> names;
    auto it = tree.m_groupMap.find(group);
    if (it == tree.m_groupMap.end())
        return names;
    for (HTREEITEM h = tree.GetChildItem(it->second->m_hItem); h; h = tree.GetNextSiblingItem(h))
        if (const CGroupTreeItem* r = tree.GetRecord(h); r && r->m_spUser)
            names.push_back(r->m_spUser->GetGuiName());
    return names;
}

// A tree in its host inside a recording parent, on the GUI loop.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&m_loop);
        parent = std::make_unique<SpyParent>();
        parent->resize(240, 400);
        // Shown, as the contact list's panel is: the tree's host lies inside it and follows its size.
        parent->show();
        MakeHost();
        CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 5;
    }
    // A new host with its tree (the old one goes first), set up as the contact-list panel does; the
    // own list is set up as the sign-in flow does it (its saved view read) before the filter is chosen.
    void MakeHost(bool ownList = false, int filter = 0)
    {
        host.reset();
        host = std::make_unique<CGroupTreeEx>(dragDrop, parent.get());
        host->setGeometry(0, 0, 240, 400);
        ASSERT_TRUE(host->CreateModeless());
        host->show();
        tree = &host->GetTree();
        if (ownList)
            tree->Init(TRUE);
        else
            tree->SetItemHeight(3);
        tree->SetFilter(filter);
    }
    void TearDown() override
    {
        host.reset();
        parent.reset();
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs the GUI loop until the tree's sort and the host's update were handled.
    bool Settle()
    {
        return m_loop.RunUntil([this] { return !tree->m_bSortPending && !host->m_bUpdatePending; }, 10000);
    }
    bool RunUntil(const std::function<bool()>& done) { return m_loop.RunUntil(done, 10000); }
    // Runs what was posted so far: a marker posted to the parent now arrives after it.
    bool RunPosted()
    {
        const auto markers = [this] {
            return std::count_if(parent->reports.begin(), parent->reports.end(),
                                 [](const SpyParent::Report& r) { return r.message == SpyParent::kMarker; });
        };
        const auto before = markers();
        parent->PostMessage(SpyParent::kMarker);
        return RunUntil([&] { return markers() > before; });
    }

    win::ui::QtLoop m_loop;
    BOOL dragDrop = FALSE; // the next host's tree drags and takes drops
    std::unique_ptr<SpyParent> parent;
    std::unique_ptr<CGroupTreeEx> host;
    CGroupTree* tree = nullptr;
};

// German as the UI language while it lives, with the given texts translated (English keeps them as
// they are); English afterwards.
class GermanCatalogue : public model_tests::CatalogFixture {
public:
    explicit GermanCatalogue(const std::vector<std::pair<std::string, std::string>>& texts)
    {
        CatalogFixture::SetUp();
        for (const char* language : {"en_US", "de_DE"}) {
            const bool de = language[0] == 'd';
            std::string po;
            for (const auto& [english, german] : texts)
                po += "msgid \"" + english + "\"\nmsgstr \"" + (de ? german : english) + "\"\n";
            MakeMo(language, "velmo", po);
        }
        m_savedBase = Locale().GetBaseFolder();
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(Base());
        Locale().AddCatalog(u"velmo");
        Locale().SetLanguage(86);
    }
    ~GermanCatalogue() override
    {
        Locale().SetLanguage(2);
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    void TestBody() override {}

private:
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }
    std::u16string m_savedBase;
};

} // namespace treetest
