// Dragging contacts out of an offscreen tree (the data its drag carries, read back) and dropping
// contacts and files on it as Qt delivers drops, with the drag data built byte for byte.
#include "rosterui/tests/TreeTestSupport.h"

#include "model/JabberCtx.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/QtText.h"
#include "testing/ScriptedHosts.h"
#include "testing/QuietJabberCtx.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace group_tree_drag_drop_tests {

using namespace treetest;
using namespace win::ui;

namespace {

using Names = std::vector<std::u16string>;

// The roster updates asked of the main XMPP context: the contact's id and its groups then.
struct RecordingJabber : testsupport::QuietJabberCtx {
    struct Update {
        std::u16string id;
        Names groups;
        bool store;
    };
    std::vector<Update> updates;
    void SetUser(CGUIUser* contact, bool store) override
    {
        updates.push_back({contact->GetJid(), contact->GetGroups(), store});
    }
};

QByteArray Bytes(const std::vector<BYTE>& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
}

// The drag data of contacts (ids with the groups they were dragged from) and a source state.
std::unique_ptr<QMimeData> UsersMime(const Names& ids, const Names& groups, DWORD state)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("CLIPBOARD_FORMAT_USERS"), Bytes(dropformat::BuildUsersBlock(ids, groups)));
    mime->setData(QStringLiteral("CLIPBOARD_FORMAT_SOURCE_STATE"), Bytes(dropformat::BuildSourceStateBlock(state)));
    return mime;
}

class TreeDragDrop : public TreeFixture {
protected:
    void SetUp() override
    {
        dragDrop = TRUE;
        TreeFixture::SetUp();
        mainHost.dlg = reinterpret_cast<CVelmoDlg*>(&mainHost);
        mainHost.mainJabber = &jabber;
        // The main window's look-up makes a contact it does not know.
        mainHost.userById = [](const std::u16string& id) -> CGUIUser* {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
            if (u)
                u->AddRefObj(); // the caller's reference
            return u.Get();
        };
    }
    void TearDown() override
    {
        TreeFixture::TearDown();
        GetUserDirectory().RemoveAll();
    }

    // A contact of the contact list (the global directory's entry), in the translated "All" and `groups`.
    static CObjPtr<CGUIUser> Known(const std::u16string& jid, const std::u16string& name, int presence,
                                   Names groups)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->m_sRosterName = name;
        u->m_nPresence = presence;
        u->SetSubscriptionFlags(0x3);
        groups.insert(groups.begin(), Tr(u"All"));
        u->SetGroups(std::move(groups));
        return u;
    }

    HTREEITEM GroupRow(const std::u16string& name)
    {
        auto it = tree->m_groupMap.find(name);
        return it == tree->m_groupMap.end() ? nullptr : it->second->m_hItem;
    }
    HTREEITEM ContactRow(CGUIUser* user, const std::u16string& group)
    {
        std::list<HTREEITEM> rows;
        tree->GetUserItems(user, rows);
        for (HTREEITEM h : rows)
            if (tree->GetRecord(h)->m_strGroup == group)
                return h;
        return nullptr;
    }
    QPoint Centre(HTREEITEM row)
    {
        RECT r{};
        EXPECT_TRUE(tree->GetItemRect(row, &r));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 - tree->m_nScrollY);
    }

    // Offers the data over the row and drops it there as Qt does; the effect the hover showed is
    // returned in `over`, the drop's action as the result. The drop's posted work is then run.
    Qt::DropAction DropOn(HTREEITEM row, const QMimeData& mime, bool ctrl, Qt::DropAction* over = nullptr)
    {
        const QPoint at = Centre(row);
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(tree, &enter);
        QDragMoveEvent move(at, offered, &mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(tree, &move);
        if (over)
            *over = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        QDropEvent drop(QPointF(at), offered, &mime, Qt::NoButton, mods);
        QCoreApplication::sendEvent(tree, &drop);
        const Qt::DropAction done = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        EXPECT_TRUE(RunPosted());
        EXPECT_TRUE(Settle());
        return done;
    }

    // ann and carol in "Work", bob in "Chess", dan in "Work" and "Chess"; the tree grouped by groups.
    void FillByGroups()
    {
        ann = Known(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
        bob = Known(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Chess"});
        carol = Known(u"carol@velmo.com", u"Carol", PRESENCE_OFFLINE, {u"Work"});
        dan = Known(u"dan@velmo.com", u"Dan", PRESENCE_ONLINE, {u"Work", u"Chess"});
        tree->m_nFilter = 1;
        tree->m_nGroupBy = 1;
        tree->SetUsers(Users({ann, bob, carol, dan}).Get());
        ASSERT_TRUE(Settle());
        ASSERT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Chess", u"Work"}));
    }

    velmo_test::ScopedMainDlgHost mainHost;
    RecordingJabber jabber;
    CObjPtr<CGUIUser> ann, bob, carol, dan;
};

} // namespace

TEST_F(TreeDragDrop, ContactsDroppedOnAGroupAreMovedOrCopiedAndTheRosterIsUpdated)
{
    FillByGroups();
    const std::u16string all = Tr(u"All");
    struct Case {
        const char* what;
        Names ids, from;
        DWORD state;
        bool ctrl;
        const char16_t* target; // a group row
        Qt::DropAction shown;
        Names annGroups;   // ann's groups afterwards (without "All")
        size_t updates;    // roster updates
    };
    const Case cases[] = {
        {"a tree grouped by status is not a source", {u"ann@velmo.com"}, {u"Work"}, 0, false, u"Chess",
         Qt::IgnoreAction, {u"Work"}, 0},
        {"nor is one grouped under All", {u"ann@velmo.com"}, {u"Work"}, 2, false, u"Chess", Qt::IgnoreAction,
         {u"Work"}, 0},
        {"the built-in Velmo group takes nothing", {u"ann@velmo.com"}, {u"Work"}, 1, false, u"Velmo",
         Qt::IgnoreAction, {u"Work"}, 0},
        {"dropped where it came from", {u"ann@velmo.com"}, {u"Chess"}, 1, false, u"Chess", Qt::MoveAction,
         {u"Work"}, 0},
        {"Ctrl copies", {u"ann@velmo.com"}, {u"Work"}, 1, true, u"Chess", Qt::CopyAction, {u"Work", u"Chess"}, 1},
        {"a move into a group it has only leaves the source", {u"ann@velmo.com"}, {u"Work"}, 1, false, u"Chess",
         Qt::MoveAction, {u"Chess"}, 1},
        {"out of a reserved group it is always copied", {u"ann@velmo.com"}, {Tr(u"Most frequently called")}, 1,
         false, u"Work", Qt::MoveAction, {u"Chess", u"Work"}, 1},
        {"an id that is not a contact is skipped", {u"mallory@velmo.com", u"ann@velmo.com"}, {u"Work", u"Work"}, 1,
         false, u"Chess", Qt::MoveAction, {u"Chess"}, 1},
    };
    for (const Case& c : cases) {
        jabber.updates.clear();
        auto mime = UsersMime(c.ids, c.from, c.state);
        Qt::DropAction over = Qt::IgnoreAction;
        const Qt::DropAction done = DropOn(GroupRow(c.target), *mime, c.ctrl, &over);
        EXPECT_EQ(over, c.shown) << c.what;
        EXPECT_EQ(done, c.shown) << c.what;
        Names groups = ann->GetGroups();
        ASSERT_FALSE(groups.empty());
        EXPECT_EQ(groups.front(), all) << c.what;
        groups.erase(groups.begin());
        EXPECT_EQ(groups, c.annGroups) << c.what;
        ASSERT_EQ(jabber.updates.size(), c.updates) << c.what;
        for (const auto& u : jabber.updates) {
            EXPECT_EQ(u.id, u"ann@velmo.com");
            EXPECT_TRUE(u.store);
        }
        // The tree re-filed her under her groups.
        Names shown = c.annGroups;
        shown.push_back(u"Velmo");
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(GroupsOf(*tree, ann.Get()), shown) << c.what;
    }
    EXPECT_FALSE(GetUserDirectory().Lookup(u"mallory")) << "no stranger was made";

    // A contact row under a reserved group refuses too; under a user group it takes the drop there.
    auto mime = UsersMime({u"bob@velmo.com"}, {u"Chess"}, 1);
    EXPECT_EQ(DropOn(ContactRow(ann.Get(), u"Velmo"), *mime, false), Qt::IgnoreAction);
    EXPECT_EQ(DropOn(ContactRow(carol.Get(), u"Work"), *mime, false), Qt::MoveAction);
    EXPECT_EQ(bob->GetGroups(), (Names{all, u"Work"}));

    // A tree that does not group by groups takes no contacts, even on a user group's row.
    tree->m_nGroupBy = 0;
    mime = UsersMime({u"carol@velmo.com"}, {u"Work"}, 1);
    EXPECT_EQ(DropOn(GroupRow(u"Chess"), *mime, true), Qt::IgnoreAction);
    tree->m_nGroupBy = 1;

    // Without a main window nothing is changed.
    mainHost.dlg = nullptr;
    mime = UsersMime({u"carol@velmo.com"}, {u"Work"}, 1);
    DropOn(GroupRow(u"Chess"), *mime, true);
    EXPECT_EQ(carol->GetGroups(), (Names{all, u"Work"}));
}

TEST_F(TreeDragDrop, MovingTheLastContactOutOfAGroupForgetsItAndClosesItsDeleteDialog)
{
    FillByGroups();
    tree->SetGroupState(u"Chess", 0);
    mainHost.deleteGroupDlgGroup = u"Chess";
    // dan is selected in both groups and moved to a third group, ann's.
    ann->SetGroups({Tr(u"All"), u"Work", u"Tennis"});
    tree->SetGroupBy(1, TRUE, TRUE);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(GroupRow(u"Tennis"));
    // bob leaves "Chess" for "Work": dan is still there, so the group stays.
    auto mime = UsersMime({u"bob@velmo.com"}, {u"Chess"}, 1);
    DropOn(GroupRow(u"Work"), *mime, false);
    EXPECT_TRUE(tree->HasGroupState(u"Chess"));
    EXPECT_EQ(mainHost.deleteGroupDlgCloses, 0);

    mime = UsersMime({u"dan@velmo.com", u"dan@velmo.com"}, {u"Work", u"Chess"}, 1);
    DropOn(GroupRow(u"Tennis"), *mime, false);
    EXPECT_EQ(dan->GetGroups(), (Names{Tr(u"All"), u"Tennis"}));
    EXPECT_FALSE(tree->HasGroupState(u"Chess")) << "its saved state is gone";
    EXPECT_FALSE(tree->IsGroupShown(u"Chess"));
    EXPECT_EQ(mainHost.deleteGroupDlgCloses, 1);
    EXPECT_TRUE(CGroupTree::IsGroupEmpty(u"Chess"));
    EXPECT_FALSE(CGroupTree::IsGroupEmpty(u"Work"));
    EXPECT_TRUE(CGroupTree::IsGroupEmpty(u"work")) << "names compare exactly";
}

TEST_F(TreeDragDrop, FilesAreTakenOnAContactThatCanReceiveThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("notes \u00e9.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    ASSERT_EQ(symlink(dir.filePath(QStringLiteral("nothing")).toUtf8().constData(), dangling.toUtf8().constData()), 0);
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));

    ann = Known(u"ann@velmo.com", u"Ann", PRESENCE_OFFLINE, {});
    CObjPtr<CGUIUser> pending = Known(u"pat@velmo.com", u"Pat", PRESENCE_UNKNOWN, {});
    CObjPtr<CGUIUser> social = Known(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_ONLINE, {});
    tree->SetUsers(Users({ann, pending, social}).Get());
    ASSERT_TRUE(Settle());
    std::vector<std::pair<Names, Names>> opened; // contacts' ids, files
    mainHost.onShowFiles = [&](int module, CGUIUsers* users, CStorageFiles* files) {
        EXPECT_EQ(module, 5);
        Names ids;
        for (size_t i = 0; i < users->GetCount(); ++i)
            ids.push_back(users->GetAt(i)->GetJid());
        opened.emplace_back(ids, files->m_lstFiles);
    };
    const HTREEITEM annRow = ContactRow(ann.Get(), Tr(u"Offline"));
    struct Case {
        const char* what;
        HTREEITEM row;
        QStringList paths;
        Qt::DropAction done;
    };
    const Case cases[] = {
        {"a group row", GroupRow(Tr(u"Offline")), {file}, Qt::IgnoreAction},
        {"a pending contact", ContactRow(pending.Get(), Tr(u"Pending")), {file}, Qt::IgnoreAction},
        {"a social-network chat contact", ContactRow(social.Get(), Tr(u"Online")), {file}, Qt::IgnoreAction},
        {"folders only", annRow, {folder}, Qt::IgnoreAction},
        {"a dangling link and a missing path", annRow, {dangling, missing}, Qt::IgnoreAction},
        {"a folder with a file", annRow, {folder, file}, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.row) << c.what;
        opened.clear();
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : c.paths)
            urls.push_back(QUrl::fromLocalFile(p));
        mime.setUrls(urls);
        EXPECT_EQ(DropOn(c.row, mime, false), c.done) << c.what;
        if (c.done == Qt::IgnoreAction) {
            EXPECT_TRUE(opened.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(opened.size(), 1u) << c.what;
        EXPECT_EQ(opened[0].first, (Names{u"ann@velmo.com"}));
        Names paths;
        for (const QString& p : c.paths)
            paths.push_back(FromQ(p));
        EXPECT_EQ(opened[0].second, paths) << c.what;
    }
    // Without a main window the chooser is not opened.
    mainHost.dlg = nullptr;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    DropOn(annRow, mime, false);
    EXPECT_EQ(mainHost.filesModules.size(), 1u);
}

TEST_F(TreeDragDrop, TheDragCarriesTheSelectedContactsWithTheirGroupsAndTheGrouping)
{
    FillByGroups();
    CObjPtr<CGUIUser> pending = Known(u"pat@velmo.com", u"Pat", PRESENCE_UNKNOWN, {u"Work"});
    CObjPtr<CGUIUser> webCall = Contact(u"BUDDY:webcall", u"Web Call", PRESENCE_ONLINE, {}, false);
    CObjPtr<CGUIUser> connect = Contact(u"CONNECTFACEBOOK:x", u"Connect", PRESENCE_ONLINE, {}, false);
    tree->AddUser(pending.Get(), nullptr);
    tree->AddUser(webCall.Get(), nullptr);
    tree->m_nFilter = 2; // the sign-in entry is shown under the social filter
    tree->AddUser(connect.Get(), nullptr);
    tree->m_nFilter = 1;
    ASSERT_TRUE(Settle());

    std::vector<std::unique_ptr<QMimeData>> dragged;
    SetDragObserver([&](const QMimeData& m) {
        auto copy = std::make_unique<QMimeData>();
        for (const QString& f : m.formats())
            copy->setData(f, m.data(f));
        dragged.push_back(std::move(copy));
    });
    const auto select = [&](std::initializer_list<HTREEITEM> rows) {
        tree->ClearSelection();
        for (HTREEITEM h : rows) {
            ASSERT_TRUE(h);
            tree->GetRecord(h)->SetSelected(TRUE);
        }
    };

    // Entries that cannot be dragged start no drag on their own.
    for (CGUIUser* alone : {pending.Get(), webCall.Get(), connect.Get()}) {
        std::list<HTREEITEM> rows;
        tree->GetUserItems(alone, rows);
        ASSERT_FALSE(rows.empty());
        select({rows.front()});
        EXPECT_FALSE(tree->StartDrag(POINT{}));
    }
    EXPECT_TRUE(dragged.empty());

    // dan selected in both of his groups, then ann, with the pending contact among them: the drag
    // starts when the mouse moves off a pressed contact.
    select({ContactRow(dan.Get(), u"Chess"), ContactRow(dan.Get(), u"Work"), ContactRow(pending.Get(), u"Work")});
    tree->GetRecord(ContactRow(ann.Get(), u"Work"))->SetSelected(TRUE);
    const QPoint away = Centre(GroupRow(u"Velmo"));
    tree->m_bContactPressed = TRUE; // as the press on a selected contact leaves it
    tree->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(away.x(), away.y()));
    ASSERT_EQ(dragged.size(), 1u);
    Names ids, groups;
    for (HTREEITEM h : tree->m_selection) {
        const CGroupTreeItem* r = tree->GetRecord(h);
        if (r->m_spUser.Get() != pending.Get()) {
            ids.push_back(r->m_spUser->GetJid());
            groups.push_back(r->m_strGroup);
        }
    }
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(dragged[0]->data(QStringLiteral("CLIPBOARD_FORMAT_USERS")), Bytes(dropformat::BuildUsersBlock(ids, groups)));
    EXPECT_EQ(dragged[0]->data(QStringLiteral("CLIPBOARD_FORMAT_SOURCE_STATE")), QByteArray("\x01\0\0\0", 4));
    EXPECT_FALSE(tree->m_bDragging);
    EXPECT_FALSE(tree->m_bContactPressed);

    // No second drag from inside a running one; a tree without drag and drop never drags.
    tree->m_bDragging = TRUE;
    EXPECT_FALSE(tree->StartDrag(POINT{}));
    tree->m_bDragging = FALSE;
    tree->m_bDragDrop = FALSE;
    EXPECT_FALSE(tree->StartDrag(POINT{}));
    tree->m_bDragDrop = TRUE;
    EXPECT_EQ(dragged.size(), 1u);

    // What another tree grouped by groups reads from that drag: dan moves out of both groups.
    auto readBack = std::move(dragged[0]);
    SetDragObserver(nullptr);
    jabber.updates.clear();
    carol->SetGroups({Tr(u"All"), u"Work", u"Tennis"});
    tree->SetGroupBy(1, TRUE, TRUE);
    ASSERT_TRUE(Settle());
    DropOn(GroupRow(u"Tennis"), *readBack, false);
    EXPECT_EQ(dan->GetGroups(), (Names{Tr(u"All"), u"Tennis"}));
    EXPECT_EQ(ann->GetGroups(), (Names{Tr(u"All"), u"Tennis"}));
}

TEST_F(TreeDragDrop, CopyMoveGroupsOfferTheOtherUserGroupsOfOneSelectedRow)
{
    FillByGroups();
    tree->InsertGroup(u"Tennis");
    tree->InsertGroup(Tr(u"Phone"));
    Names groups;
    std::u16string current;
    const auto offered = [&](std::initializer_list<HTREEITEM> rows) {
        tree->ClearSelection();
        for (HTREEITEM h : rows)
            tree->GetRecord(h)->SetSelected(TRUE);
        tree->GetCopyMoveGroups(groups, current);
    };
    offered({ContactRow(ann.Get(), u"Work")});
    EXPECT_EQ(current, u"Work");
    EXPECT_EQ(groups, (Names{u"Chess", u"Tennis"}));
    offered({ContactRow(dan.Get(), u"Chess")});
    EXPECT_EQ(current, u"Chess");
    EXPECT_EQ(groups, (Names{u"Tennis"})) << "not the groups he is in";
    for (auto rows : {std::vector<HTREEITEM>{ContactRow(dan.Get(), u"Chess"), ContactRow(dan.Get(), u"Work")},
                      std::vector<HTREEITEM>{ContactRow(ann.Get(), u"Work"), ContactRow(bob.Get(), u"Chess")},
                      std::vector<HTREEITEM>{}}) {
        tree->ClearSelection();
        for (HTREEITEM h : rows)
            tree->GetRecord(h)->SetSelected(TRUE);
        groups = {u"stale"};
        tree->GetCopyMoveGroups(groups, current);
        EXPECT_EQ(current, Tr(u"All"));
        EXPECT_TRUE(groups.empty());
    }
}

} // namespace group_tree_drag_drop_tests
