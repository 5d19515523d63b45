#include "rosterui/tests/TreeTestSupport.h"

#include "platform/registry/Registry.h"
#include "platform/win/Text.h"
#include "platform/win/ShellFolders.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <fstream>
#include <iterator>
#include <map>

#include <set>

namespace group_tree_states_tests {

using namespace treetest;
using namespace win::ui;

namespace {

constexpr const char16_t* kStates = u"Software\\Velmo\\Main\\TreeStates";

void WriteState(const std::u16string& name, const std::u16string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStates, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string data = value + u'\0';
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(char16_t)));
    RegCloseKey(key);
}

std::set<std::u16string> StoredStates()
{
    std::set<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kStates, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.insert(std::u16string(name, chars));
    }
    RegCloseKey(key);
    return names;
}

class TreeStates : public TreeFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
        // A program folder of the test's own, so that no Config.ini of another test is beside it.
        win::SetProgramPathForTesting(win::FromNativePath(m_dir.Path() + "/velmo"));
        TreeFixture::SetUp();
    }
    void TearDown() override
    {
        TreeFixture::TearDown();
        win::SetProgramPathForTesting(u"");
    }
    testsupport::TempFolder m_dir{"velmo-treestates"};
    testsupport::EnvGuard m_env;
};

} // namespace

TEST_F(TreeStates, RegroupByGroupsPrunesAndRemoveUserDeletesInTheKeyTree)
{
    WriteState(u"Work", u"1");
    WriteState(u"Chess", u"0");
    WriteState(u"Gone", u"1");
    tree->m_nFilter = 1;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Chess"});
    tree->SetUsers(Users({ann, bob}).Get());
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(StoredStates(), (std::set<std::u16string>{u"Work", u"Chess"}));

    tree->RemoveUser(bob.Get(), TRUE);
    EXPECT_FALSE(tree->IsGroupShown(u"Chess"));
    EXPECT_EQ(StoredStates(), (std::set<std::u16string>{u"Work"}));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeStates, InIniModeNothingIsPruned)
{
    const std::string ini = m_dir.WriteFile("Config.ini", "[Software_Velmo_Main_TreeStates]\nGone=1\nWork=0\n");
    ASSERT_FALSE(CRegSettings::GetConfigIniPath(false).empty());
    tree->m_nFilter = 1;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    tree->SetUsers(Users({ann}).Get());
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    tree->RemoveUser(ann.Get(), TRUE);
    const testsupport::ToolRun run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
         "print(','.join(sorted(c['Software_Velmo_Main_TreeStates'])))",
         ini});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Gone,Work\n");
}

// ---- the own list's saved view --------------------------------------------------------------------

namespace {

using Names = std::vector<std::u16string>;

DWORD StoredDword(const char16_t* name)
{
    CRegSettings key;
    if (!key.OpenPath(u"Software\\Velmo\\Main", false))
        return 0xDEAD;
    return key.ReadDword(name);
}

std::map<std::u16string, std::u16string> StoredStateValues()
{
    std::map<std::u16string, std::u16string> values;
    CRegSettings key;
    if (!key.OpenPath(kStates, false))
        return values;
    for (const std::u16string& name : StoredStates())
        values[name] = key.ReadStringRaw(name.c_str());
    return values;
}

bool Expanded(CGroupTree& tree, const std::u16string& group)
{
    auto it = tree.m_groupMap.find(group);
    return it != tree.m_groupMap.end() && (tree.GetItemState(it->second->m_hItem, TVIS_EXPANDED) & TVIS_EXPANDED);
}

// The sign-in flow's own list: its set-up reads the saved view; the panel then chooses the filter.
class OwnList : public TreeStates {
protected:
    void SetUp() override
    {
        TreeStates::SetUp();
        CRegSettings::DetectIniMode();
    }
    void TearDown() override
    {
        TreeStates::TearDown();
        CRegSettings::SetIniModeFlag(-1);
    }
    void MakeOwnList(int filter = 0) { MakeHost(true, filter); }
    static void MakeMainKey()
    {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
    }
};

} // namespace

TEST_F(OwnList, WithoutTheMainKeyTheDefaultsHoldAndNothingIsSaved)
{
    ASSERT_EQ(CRegSettings::GetIniModeFlag(), 0);
    MakeOwnList();
    EXPECT_EQ(tree->m_nViewMode, 0);
    EXPECT_EQ(tree->m_nGroupBy, 0);
    EXPECT_FALSE(tree->m_bShowMostFrequent);
    EXPECT_TRUE(tree->m_wFlags & TREE_OWN_LIST);
    tree->SetUsers(Users({Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"})}).Get());
    ASSERT_TRUE(Settle());
    tree->ResetTree();
    EXPECT_EQ(StoredDword(u"GroupView"), 0xDEADu) << "the key is not created";
    EXPECT_TRUE(StoredStates().empty());
    EXPECT_EQ(tree->m_spUsers->GetCount(), 0u);
    EXPECT_EQ(tree->GetRootItem(), nullptr);
    // The reset gave the hint tool back; the set-up at the next sign-in brings it again.
    EXPECT_FALSE(tree->GetToolTip().HasTool(1));
    tree->Init(TRUE);
    EXPECT_TRUE(tree->GetToolTip().HasTool(1));

    // A tree that is not the own list shows every contact and never reads the registry.
    MakeMainKey();
    {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", false));
        key.WriteDword(u"GroupView", 2);
    }
    CGroupTreeEx other(FALSE, parent.get());
    ASSERT_TRUE(other.CreateModeless());
    other.GetTree().Init(FALSE);
    EXPECT_EQ(other.GetTree().m_nFilter, 0);
    EXPECT_EQ(other.GetTree().m_nViewMode, 0);
    EXPECT_EQ(GroupRows(other.GetTree()), (Names{Tr(u"Online"), Tr(u"Offline")})) << "its fixed groups";
}

TEST_F(OwnList, CollapsedGroupsComeBackAfterSignInAlsoInAnotherLanguage)
{
    MakeMainKey();
    MakeOwnList(1);
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_OFFLINE, {u"Chess"});
    tree->SetUsers(Users({ann, bob}).Get());
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Expanded(*tree, u"Online"));
    // The user collapses "Online" with the keyboard's minus (which saves the state) and "Found".
    tree->SetGroupState(u"Online", 0);
    tree->SetGroupState(u"Found", 0);
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    tree->SetGroupState(u"Work", 0);
    tree->m_nViewMode = 2;
    tree->m_bShowMostFrequent = TRUE;
    tree->ResetTree();
    EXPECT_TRUE(tree->m_groupStates.empty()) << "saving empties the states";
    EXPECT_EQ(StoredDword(u"GroupView"), 2u);
    EXPECT_EQ(StoredDword(u"GroupBy"), 1u);
    EXPECT_EQ(StoredDword(u"ShowMostFreq"), 1u);
    const auto stored = StoredStateValues();
    EXPECT_EQ(stored.at(u"Online"), u"0");
    EXPECT_EQ(stored.at(u"Found"), u"1") << "always kept expanded";
    EXPECT_EQ(stored.at(u"Work"), u"0");
    EXPECT_EQ(stored.at(u"Chess"), u"1");
    EXPECT_EQ(stored.at(u"Velmo"), u"1");

    // Sign-out, a new UI language, sign-in: a new own list reads the view back.
    GermanCatalogue german({{"Online", "Verbunden"}, {"Offline", "Getrennt"}});
    ASSERT_EQ(Tr(u"Online"), u"Verbunden");

    MakeOwnList(1);
    EXPECT_EQ(tree->m_nViewMode, 2);
    EXPECT_EQ(tree->m_nGroupBy, 1);
    EXPECT_TRUE(tree->m_bShowMostFrequent);
    tree->SetUsers(Users({ann, bob}).Get());
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Expanded(*tree, u"Work"));
    EXPECT_TRUE(Expanded(*tree, u"Chess"));
    tree->SetGroupBy(0, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Expanded(*tree, u"Verbunden")) << "the state follows the group across languages";
    EXPECT_TRUE(Expanded(*tree, u"Getrennt"));
    int expanded = -1;
    EXPECT_TRUE(tree->GetGroupState(u"Verbunden", expanded));
    EXPECT_EQ(expanded, 0);

    host.reset();
}

TEST_F(OwnList, TheOwnListSavesWhenItsWindowIsDestroyed)
{
    MakeMainKey();
    MakeOwnList(1);
    tree->SetUsers(Users({Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"})}).Get());
    ASSERT_TRUE(Settle());
    tree->SetGroupState(u"Work", 0);
    host->DestroyWindow();
    EXPECT_EQ(StoredStateValues()[u"Work"], u"0");
    EXPECT_EQ(StoredDword(u"GroupBy"), 0u);
}

TEST_F(OwnList, ReadingStopsAtAValueThatDoesNotFitAndBadValuesReadAsAbsent)
{
    MakeMainKey();
    {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", false));
        key.WriteDword(u"GroupView", 9); // no such view
        key.WriteDword(u"GroupBy", 2);
    }
    WriteState(u"Work", u"0");
    WriteState(u"Chess", u"collapsed"); // any text but "1" is collapsed
    WriteState(std::u16string(300, u'x'), u"0");
    WriteState(u"Family", u"0");
    MakeOwnList();
    EXPECT_EQ(tree->m_nViewMode, 0);
    EXPECT_EQ(tree->m_nGroupBy, 2);
    int expanded = -1;
    EXPECT_TRUE(tree->GetGroupState(u"Work", expanded) && expanded == 0);
    EXPECT_TRUE(tree->GetGroupState(u"Chess", expanded) && expanded == 0);
    EXPECT_FALSE(tree->GetGroupState(u"Family", expanded)) << "read after the over-long name";

    // Data longer than the buffer ends the reading as well.
    tree->ResetTree();
    WriteState(u"Aunts", std::u16string(200, u'1'));
    WriteState(u"Uncles", u"0");
    MakeOwnList();
    EXPECT_FALSE(tree->GetGroupState(u"Uncles", expanded));
}

TEST_F(OwnList, IniModeKeepsStatesInTheSectionsAndWritesNoUnsafeNames)
{
    const std::string ini = m_dir.WriteFile(
        "Config.ini", "[Software_Velmo_Main]\nGroupView=1\nGroupBy=1\n[Software_Velmo_Main_TreeStates]\nWork=0\n"
                      "Chess=1\n");
    CRegSettings::DetectIniMode();
    ASSERT_EQ(CRegSettings::GetIniModeFlag(), 1);
    MakeOwnList(1);
    EXPECT_EQ(tree->m_nViewMode, 1);
    EXPECT_EQ(tree->m_nGroupBy, 1);
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> bob =
        Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Chess", u"a=b", u"[Evil]", u";note", u"x\ny", u"Ok]"});
    tree->SetUsers(Users({ann, bob}).Get());
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Expanded(*tree, u"Work"));
    EXPECT_TRUE(Expanded(*tree, u"a=b")) << "an unsafe name starts expanded";
    tree->SetGroupState(u"Chess", 0);
    tree->SetGroupState(u"a=b", 0);

    // Removing bob empties "Chess" and the odd groups: the INI file keeps their states.
    tree->RemoveUsers(Users({bob}).Get());
    EXPECT_FALSE(tree->IsGroupShown(u"Chess"));
    tree->SetGroupState(u"Work", 1);
    tree->SetGroupState(u"[Evil]", 0);
    tree->SetGroupState(u"x\ny", 0);
    tree->ResetTree();

    const testsupport::ToolRun run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
         "c.read(sys.argv[1])\n"
         "print(sorted(c['Software_Velmo_Main'].items()))\n"
         "print(sorted(c['Software_Velmo_Main_TreeStates'].items()))",
         ini});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[('GroupBy', '1'), ('GroupView', '1'), ('ShowMostFreq', '0')]\n"
                       "[('Chess', '1'), ('Velmo', '1'), ('Work', '1')]\n")
        << "Chess stays as the file had it: removed groups are not written and not deleted";
}

TEST_F(OwnList, InIniModeGroupsNamedWithSemicolonsKeepTheirOwnStates)
{
    const std::string ini = m_dir.WriteFile("Config.ini", "[Software_Velmo_Main]\nGroupBy=1\n");
    CRegSettings::DetectIniMode();
    ASSERT_EQ(CRegSettings::GetIniModeFlag(), 1);
    MakeOwnList(1);
    const std::vector<std::pair<std::u16string, int>> states = {{u"Work;Home", 0}, {u"a;b;c", 0}, {u"Work", 1}};
    CObjPtr<CGUIUser> ann =
        Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work;Home", u"a;b;c", u"Work"});
    tree->SetUsers(Users({ann}).Get());
    ASSERT_TRUE(Settle());
    for (const auto& [name, expanded] : states)
        tree->SetGroupState(name, expanded);
    tree->ResetTree();
    std::ifstream file(ini);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nWork;Home=0\n"), std::string::npos) << "the line keeps its form:\n" << text;

    // A new own list reads each state back under its own name.
    MakeOwnList(1);
    for (const auto& [name, expanded] : states) {
        int read = -1;
        EXPECT_TRUE(tree->GetGroupState(name, read)) << win::Utf16ToUtf8(name);
        EXPECT_EQ(read, expanded) << win::Utf16ToUtf8(name);
    }
    EXPECT_FALSE(tree->HasGroupState(u"a")) << "no state under a part of a name";
}

TEST_F(OwnList, RemovingTheLastContactOfAUserGroupDropsItsRowAndValue)
{
    MakeMainKey();
    WriteState(u"Work", u"0");
    WriteState(u"Chess", u"1");
    MakeOwnList(1);
    tree->m_nGroupBy = 1;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work", u"Chess"});
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Chess"});
    CObjPtr<CGUIUser> sam = Contact(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_ONLINE, {u"Work"});
    tree->SetUsers(Users({ann, bob, sam}).Get());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Chess", u"Work"}));
    std::list<HTREEITEM> annRows;
    tree->GetUserItems(ann.Get(), annRows);
    ASSERT_FALSE(annRows.empty());
    tree->m_hAnchor = annRows.front();

    tree->RemoveUsers(Users({ann, sam}).Get());
    EXPECT_EQ(tree->m_hAnchor, nullptr);
    EXPECT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Chess"})) << "Velmo is built in and stays";
    EXPECT_EQ(ContactsUnder(*tree, u"Chess"), (Names{u"Bob"}));
    EXPECT_EQ(StoredStates(), (std::set<std::u16string>{u"Chess"}));
    EXPECT_FALSE(tree->HasGroupState(u"Work"));
    // sam had no row under this filter; he does not come back with the next filter.
    tree->SetFilter(0);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(GroupsOf(*tree, sam.Get()).empty());
    EXPECT_TRUE(GroupsOf(*tree, ann.Get()).empty());
    EXPECT_EQ(ann->RefCountObj(), 1) << "no holder left in the tree";

    // Removing the last contact of "Online" keeps the group.
    tree->SetGroupBy(0, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    tree->RemoveUsers(Users({bob}).Get());
    EXPECT_TRUE(tree->IsGroupShown(Tr(u"Online")));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, FilterRegroupsScrollsToTheTopAndTellsWhatItShows)
{
    std::vector<CObjPtr<CGUIUser>> many;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int i = 0; i < 40; ++i) {
        CObjPtr<CGUIUser> u = Contact(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"@velmo.com",
                                      u"C", PRESENCE_ONLINE, {u"Work"});
        users->SetAt(u->GetUserName(), u);
    }
    tree->SetGroupBy(2, FALSE, TRUE);
    tree->SetUsers(users.Get());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"All")}));
    win::ui::SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = 120;
    win::ui::SetScrollInfo(host->GetSafeHwnd(), SB_VERT, &si, TRUE);

    tree->SetFilter(1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(tree->m_nGroupBy, 1) << "'All' is grouping by groups under a filter";
    EXPECT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Work"}));
    si.fMask = SIF_ALL;
    win::ui::GetScrollInfo(host->GetSafeHwnd(), SB_VERT, &si);
    EXPECT_EQ(si.nPos, 0);

    tree->SetGroupBy(2, FALSE, TRUE);
    tree->SetFilter(0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(tree->m_nGroupBy, 2);

    struct Shown {
        int filter;
        bool kinds[4];
    };
    for (const Shown& c : {Shown{-1, {false, false, false, false}}, Shown{0, {true, true, true, false}},
                           Shown{1, {false, true, false, false}}, Shown{2, {false, false, true, false}}}) {
        tree->m_nFilter = c.filter;
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ(tree->IsFilterShown(kind), c.kinds[kind]) << c.filter << " " << kind;
    }
    tree->m_nFilter = 0;

    // An empty collection leaves the fixed groups of the grouping.
    tree->SetGroupBy(0, FALSE, TRUE);
    tree->SetUsers(Users({}).Get());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Online"), Tr(u"Offline")}));
}

TEST_F(TreeFixture, ReachableContactsAreAccountsOrReachableFriendsOnTheService)
{
    const std::u16string friends = Tr(u"Facebook friends on Velmo");
    CObjPtr<CGUIUser> sam = Contact(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_ONLINE, {});
    struct Case {
        const char* what;
        int filter;
        bool account;
        int friendPresence; // -1 no friend
        bool reachable;
    };
    const Case cases[] = {
        {"an account", 0, true, -1, true},
        {"social chat contacts only", 2, false, -1, false},
        {"a friend online", 2, false, PRESENCE_ONLINE, true},
        {"a friend busy", 2, false, PRESENCE_BUSY, true},
        {"a friend offline", 2, false, PRESENCE_OFFLINE, false},
        {"nobody", 0, false, -1, false},
    };
    for (const Case& c : cases) {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        if (c.account) {
            CObjPtr<CGUIUser> a = Contact(u"ann@velmo.com", u"Ann", PRESENCE_OFFLINE);
            users->SetAt(a->GetUserName(), a);
        }
        if (c.filter == 2)
            users->SetAt(sam->GetUserName(), sam);
        if (c.friendPresence >= 0) {
            CObjPtr<CGUIUser> f = Contact(u"-200@" + GetSocialChatDomain(), u"Fay", c.friendPresence, {friends});
            f->m_sSocialId = u"200";
            users->SetAt(f->GetUserName(), f);
        }
        tree->m_nFilter = c.filter;
        tree->SetUsers(users.Get());
        ASSERT_TRUE(Settle());
        EXPECT_EQ(tree->HasReachableContacts(), c.reachable) << c.what;
    }
}

// Setting the contacts notes an expand state for every group that any one of them, filed alone,
// would sit under (the batch filing shows fewer), keeps the states already noted, and shows each
// group row expanded or collapsed by its state; all of it as the next save writes it.
TEST_F(TreeFixture, SettingTheContactsNotesTheStatesOfEveryGroupAContactAloneWouldSitUnder)
{
    const auto states = [this] {
        std::u16string out;
        for (const auto& [name, expanded] : tree->m_groupStates)
            out += name + u'=' + (expanded ? u'1' : u'0') + u' ';
        return win::Utf16ToUtf8(out);
    };
    const auto rows = [this] {
        std::u16string out;
        for (HTREEITEM h = tree->GetRootItem(); h; h = tree->GetNextSiblingItem(h))
            if (const CGroupTreeItem* record = tree->GetRecord(h); record && !record->m_spUser)
                out += record->m_strGroup + ((tree->GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) ? u"+ " : u"- ");
        return win::Utf16ToUtf8(out);
    };
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work", u"Family"});
    CObjPtr<CGUIUser> sam = Contact(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_ONLINE, {u"Chats"});
    CObjPtr<CGUIUser> pete = Contact(CGUIUser::MakePhoneBookJid(7), u"Pete", PRESENCE_UNKNOWN, {}, false);
    pete->SetGroups({Tr(u"Phone")});
    CObjPtr<CGUIUser> promo = Contact(u"BUDDY:webcall", u"Web Call", PRESENCE_ONLINE, {}, false);
    CObjPtr<CGUIUser> fred = Contact(u"fred@velmo.com", u"Fred", PRESENCE_OFFLINE, {Tr(u"Facebook friends on Velmo")});
    fred->m_sSocialId = u"1234";
    CObjPtr<CGUIUser> me = Contact(u"me@velmo.com", u"Me", PRESENCE_ONLINE, {u"Mine"});
    GetSignedInUser()->SetJid(u"me@velmo.com");

    struct Case {
        int filter, groupBy, viewMode;
        bool find;
        const char* states;
        const char* rows;
    };
    const Case cases[] = {
        {0, 1, 0, false, "Chats=0 Facebook=1 Family=1 Mine=1 Offline=1 Online=0 Phone=1 Velmo=1 Work=0 ",
         "Facebook+ Velmo+ Phone+ "},
        {1, 1, 0, false, "Chats=0 Family=1 Mine=1 Online=0 Velmo=1 Work=0 ", "Velmo+ Family+ Work- "},
        {2, 1, 0, false, "Chats=0 Facebook=1 Family=1 Mine=1 Online=0 Velmo=1 Work=0 ", "Facebook+ "},
        {0, 0, 0, false, "Chats=0 Offline=1 Online=0 Pending=1 Phone=1 Work=0 ", "Online- Offline+ Phone+ "},
        {1, 0, 0, false, "Chats=0 Offline=1 Online=0 Work=0 ", "Online- Offline+ "},
        {2, 0, 0, false, "Chats=0 Online=0 Work=0 ", "Online- "},
        {0, 2, 0, false, "All=1 Chats=0 Offline=1 Online=0 Phone=1 Work=0 ", "All+ Phone+ "},
        {1, 1, 3, false, "Chats=0 Online=0 Work=0 ", ""},
        {1, 1, 0, true, "Chats=0 Family=1 Found=1 Online=0 Velmo=1 Work=0 ", "Velmo+ Family+ Work- "},
        {0, 0, 0, true, "Chats=0 Found=1 Offline=1 Online=0 Phone=1 Work=0 ", "Online- Offline+ Phone+ "},
    };
    for (const Case& c : cases) {
        const std::string what = "filter " + std::to_string(c.filter) + ", by " + std::to_string(c.groupBy) +
                                 ", view " + std::to_string(c.viewMode) + (c.find ? ", finding" : "");
        MakeHost(false, c.filter);
        tree->m_nGroupBy = c.groupBy;
        tree->m_nViewMode = c.viewMode;
        tree->SetGroupState(u"Work", 0);
        tree->SetGroupState(u"Chats", 0);
        tree->SetGroupState(u"Online", 0);
        if (c.find)
            tree->QuickFind(u"a", Users({}).Get());
        tree->SetUsers(Users({ann, sam, pete, promo, fred, me}).Get());
        ASSERT_TRUE(Settle()) << what;
        EXPECT_EQ(states(), c.states) << what;
        EXPECT_EQ(rows(), c.rows) << what;
        tree->UnadviseAllUsers();
    }
}

} // namespace group_tree_states_tests
