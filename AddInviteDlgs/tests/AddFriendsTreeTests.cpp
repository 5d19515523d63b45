// The add-friends tree as a real offscreen window filled from the reply fixture (tests/data/people.xml):
// its rows and indexes, the search filter as one table, rows compared by pixels (hover, "Add all",
// the id beside the name) and scrolling with content shorter and longer than the window.
#include "AddInviteDlgs/AddFriendsTree.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ScrollBars.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/ServerProcess.h"
#include "testing/XmlReply.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace {

using skintest::AnyNear;
using skintest::Near;
using skintest::Rgb;

using velmo_test::N;

constexpr char16_t kWith[] = u"Gmail contacts who have Velmo";
constexpr char16_t kWithout[] = u"Gmail contacts without Velmo";

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        InitContactModel();
        tree.resize(400, 300);
        tree.m_bAddAllOffered = 1;
        tree.Init(FALSE);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        ComPtr<NETUtils::IXmlNamedNode> root = testsupport::ParseReply(
            testsupport::ReadTextFile(std::string(VELMO_SOURCE_DIR) + "/AddInviteDlgs/tests/data/people.xml"));
        ComQIPtr<NETUtils::IXmlElement> e = root.Get();
        ASSERT_TRUE(e);
        for (NETUtils::IXmlNamedNode* c = e->GetFirstChild(); c; c = c->GetNext())
            if (ComQIPtr<NETUtils::IXmlElement> item = c)
                if (CObjPtr<CAddFriendsUser> u = ParseAddFriendsUser(c, AFS_GMAIL, false)) {
                    u->m_sGroupName = u->m_bServiceUser ? kWith : kWithout;
                    people.push_back(u);
                }
        ASSERT_EQ(people.size(), 6u);
    }
    void TearDown() override { SysUtilsUninitialize(); }

    // As a source fills the tree from a reply.
    void Fill(const std::vector<CObjPtr<CAddFriendsUser>>& who, const std::u16string& emptyText = u"Nobody here")
    {
        tree.Clear();
        tree.BeginUpdate();
        tree.FindOrCreateGroup(kWith, nullptr, TRUE);
        tree.FindOrCreateGroup(kWithout, nullptr, FALSE);
        for (const auto& u : who)
            tree.AddUser(u.Get(), u->m_sGroupName);
        tree.EndUpdate(kWith, emptyText);
        QCoreApplication::processEvents(); // the posted scroll update
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> out;
        for (const AddFriendsTreeItem* root : tree.GetRoots())
            out.push_back(N(tree.GetGroupTitle(root)) + ":" + std::to_string(root->children.size()));
        return out;
    }
    QImage Shot() { return tree.grab().toImage(); }

    skintest::GuiLoopScope loop; // posted messages and timers, made before the window
    CAddFriendsTree tree;
    std::vector<CObjPtr<CAddFriendsUser>> people;
};

} // namespace

TEST_F(Tree, RowsGroupsAndIndexes)
{
    Fill(people);
    ASSERT_EQ(tree.GetRoots().size(), 2u);
    const AddFriendsTreeItem* with = tree.FindGroup(kWith);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->state, AddFriendsTreeItem::STATE_ADD_ALL);
    EXPECT_EQ(tree.FindGroup(kWithout)->state, AddFriendsTreeItem::STATE_IDLE) << "no Add all for people without accounts";
    EXPECT_EQ(with->children.size(), 5u);
    EXPECT_TRUE(with->expanded);
    EXPECT_EQ(with->empty, 0u);
    EXPECT_EQ(tree.GetContentHeight(), 2 * 21 + 6 * 60);
    EXPECT_EQ(tree.GetShownUsers().GetCount(), 6u);

    // The same person twice in one group gets one row; in a second group a row there too.
    EXPECT_FALSE(tree.AddUser(people[0].Get(), kWith));
    EXPECT_TRUE(tree.AddUser(people[0].Get(), u"Friends"));
    EXPECT_EQ(tree.GetUserRows(people[0].Get()).size(), 2u);
    EXPECT_TRUE(tree.IsUserInGroup(people[0].Get(), u"Friends"));
    EXPECT_FALSE(tree.FindOrCreateGroup(u"", nullptr, TRUE)) << "an empty group name makes nothing";

    // Deleting the rows unindexes them; a person at the top level is not among the shown people.
    for (AddFriendsTreeItem* row : tree.GetUserRows(people[0].Get()))
        tree.DeleteRow(row);
    EXPECT_TRUE(tree.GetUserRows(people[0].Get()).empty());
    CObjPtr<CAddFriendsUser> loose(new CAddFriendsUser(u"", u"Loose", u"loose", u"loose", u"l@x", AFS_PEOPLE_YOU_MAY_KNOW, 1));
    EXPECT_TRUE(tree.AddUserNoGroup(loose.Get()));
    EXPECT_TRUE(tree.AddUserNoGroup(loose.Get()));
    EXPECT_EQ(tree.GetUserRows(loose.Get()).size(), 1u);
    EXPECT_FALSE(tree.GetShownUsers().Lookup(u"loose"));

    // Clear empties the rows and shown people but keeps the group index.
    tree.Clear();
    EXPECT_TRUE(tree.GetRoots().empty());
    EXPECT_EQ(tree.GetShownUsers().GetCount(), 0u);
    EXPECT_EQ(tree.GetGroupIndex().GetCount(), 3u);

    // A group that stays empty gets the message row.
    Fill({people[1]});
    const AddFriendsTreeItem* lonely = tree.FindGroup(kWith);
    ASSERT_EQ(lonely->children.size(), 1u);
    EXPECT_EQ(lonely->children[0]->kind, AddFriendsTreeItem::KIND_MESSAGE);
    EXPECT_EQ(lonely->empty, 1u);

    int created = 0;
    GetOrCreateUser(u"pal@velmo.com", created, true)->SetSubscriptionFlags(0x3);
    GetOrCreateUser(u"stranger@velmo.com", created, true);
    EXPECT_TRUE(CAddFriendsTree::IsOwnOrContact(u"Pal"));
    EXPECT_FALSE(CAddFriendsTree::IsOwnOrContact(u"stranger"));
    GetSignedInUser()->SetJid(u"me@velmo.com");
    EXPECT_TRUE(CAddFriendsTree::IsOwnOrContact(u"me"));
    EXPECT_FALSE(CAddFriendsTree::IsOwnOrContact(u"Me")) << "the own name compares exactly";
    GetSignedInUser()->SetJid(u"");
}

// The filter as one table: each text with the titles and rows it leaves.
TEST_F(Tree, TheFilterKeepsTheGroupsAndMatchesNamesAndKeys)
{
    Fill(people);
    // A person in two groups comes back in the group it is filed under.
    struct Case {
        const char16_t* text;
        std::vector<std::string> titles;
    } cases[] = {
        {u"   ",
         {"Gmail contacts who have Velmo - Found (5):5", "Gmail contacts without Velmo - Found (1):1"}},
        {u"zzz", {"Gmail contacts who have Velmo - Found (0):0", "Gmail contacts without Velmo - Found (0):0"}},
        {u"  way ", {"Gmail contacts who have Velmo - Found (1):1", "Gmail contacts without Velmo - Found (0):0"}},
        {u"@cid", {"Gmail contacts who have Velmo - Found (0):0", "Gmail contacts without Velmo - Found (1):1"}},
        {u"mutual-and-more", {"Gmail contacts who have Velmo - Found (0):0", "Gmail contacts without Velmo - Found (0):0"}},
        {u"", {"Gmail contacts who have Velmo:5", "Gmail contacts without Velmo:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.text));
        tree.Filter(c.text);
        EXPECT_EQ(Titles(), c.titles);
    }

    // The message row of the remembered group comes back when nothing matches.
    Fill({people[1]}, u"None of your contacts has Velmo yet");
    tree.Filter(u"nobody");
    const AddFriendsTreeItem* with = tree.FindGroup(kWith);
    ASSERT_EQ(with->children.size(), 1u);
    EXPECT_EQ(with->children[0]->kind, AddFriendsTreeItem::KIND_MESSAGE);
    EXPECT_EQ(N(with->children[0]->name), "None of your contacts has Velmo yet");
    EXPECT_EQ(N(tree.GetGroupTitle(with)), "Gmail contacts who have Velmo - Found (0)");
}

// Rows compared by pixels: the hover fill, the grey "Add all" of a group with a message row and the
// orange one of a group with people, the "( id )" beside a member's name.
TEST_F(Tree, RowsDrawTheirPartsInTheirColours)
{
    Fill({people[0], people[1]});
    AddFriendsTreeItem* ann = tree.GetUserRows(people[0].Get()).at(0);
    const RECT annRow = tree.GetRowRect(ann);
    QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(5, annRow.top + 30), Rgb(CAddFriendsTree::kBack)));
    EXPECT_TRUE(Near(shot.pixel(5, annRow.top), QColor(255, 255, 255))) << "the white top line";
    EXPECT_TRUE(Near(shot.pixel(5, annRow.bottom - 1), Rgb(0xF1F1F1), 1)) << "the grey bottom line";
    EXPECT_TRUE(Near(shot.pixel(250, 1), Rgb(CAddFriendsTree::kHover))) << "the group's band";
    const RECT addAll = tree.GetRowButtonRect(tree.FindGroup(kWith), AddFriendsTreeItem::SLOT_ADD_ALL);
    EXPECT_TRUE(AnyNear(shot, QRect(addAll.left, addAll.top, RectWidth(addAll), RectHeight(addAll)),
                        Rgb(CAddFriendsTree::kAddAll), 30));
    // The id in its grey beside the name; the main button from its strip with its caption.
    EXPECT_TRUE(AnyNear(shot, QRect(57, annRow.top + 13, 250, 18), Rgb(CAddFriendsTree::kShownId), 30));
    const RECT button = tree.GetRowButtonRect(ann, AddFriendsTreeItem::SLOT_MAIN);
    EXPECT_EQ(RectWidth(button), 57);
    EXPECT_TRUE(Near(shot.pixel(button.left + 3, button.top + 3), skintest::FrameColour(14005, 0), 2));
    EXPECT_TRUE(AnyNear(shot, QRect(button.left, button.top, 57, 29), QColor(255, 255, 255), 40)) << "the caption";

    tree.SetHoverRow(ann);
    shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(5, annRow.top + 30), Rgb(CAddFriendsTree::kHover)));

    // A group holding only its message row draws "Add all" grey.
    Fill({people[1]});
    shot = Shot();
    const RECT grey = tree.GetRowButtonRect(tree.FindGroup(kWith), AddFriendsTreeItem::SLOT_ADD_ALL);
    const QRect greyArea(grey.left, grey.top, RectWidth(grey), RectHeight(grey));
    EXPECT_TRUE(AnyNear(shot, greyArea, Rgb(CAddFriendsTree::kAddAllGrey), 20));
    EXPECT_FALSE(AnyNear(shot, greyArea, Rgb(CAddFriendsTree::kAddAll), 30));
}

// Content shorter than the window: the range is one page and the offset 0. Longer: lines of 30,
// pages, the wheel, the keys, top and bottom; shrinking the content again brings the offset back.
TEST_F(Tree, ScrollingFollowsTheContent)
{
    const HWND hwnd = tree.GetSafeHwnd();
    Fill({people[0]});
    const int page = RectHeight(tree.GetClientRect());
    int lo = -1, hi = -1;
    win::ui::GetScrollRange(hwnd, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, page - 1);
    EXPECT_EQ(tree.GetScrollOffset(), 0);
    tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(tree.GetScrollOffset(), 0) << "nothing to scroll";

    Fill(people);
    const int content = tree.GetContentHeight();
    ASSERT_GT(content, page);
    win::ui::GetScrollRange(hwnd, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, content);
    tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(tree.GetScrollOffset(), 30);
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(tree.GetScrollOffset(), 60);
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(tree.GetScrollOffset(), 30);
    tree.SendMessage(WM_KEYDOWN, 0x23 /* End */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), content - page + 1);
    // The rows drawn from the offset: the bottom of the last row at the window's bottom.
    const AddFriendsTreeItem* last = tree.FindGroup(kWithout)->children.back();
    EXPECT_EQ(tree.RowAtPoint(POINT{5, page - 2}), last);
    tree.SendMessage(WM_KEYDOWN, 0x26 /* Up */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), content - page + 1 - 30);
    tree.SendMessage(WM_KEYDOWN, 0x21 /* Page Up */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), 0) << "within the range";
    tree.SendMessage(WM_KEYDOWN, 0x28 /* Down */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), 30);
    tree.SendMessage(WM_KEYDOWN, 0x22 /* Page Down */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), content - page + 1);
    tree.SendMessage(WM_KEYDOWN, 0x24 /* Home */, 0);
    EXPECT_EQ(tree.GetScrollOffset(), 0);
    tree.SendMessage(WM_KEYDOWN, 0x23 /* End */, 0);

    Fill({people[0]});
    EXPECT_EQ(tree.GetScrollOffset(), 0) << "short content again";
    win::ui::GetScrollRange(hwnd, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, page - 1);
}
