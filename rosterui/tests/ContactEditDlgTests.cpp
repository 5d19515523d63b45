// The rename-contact, rename-group and delete-group windows offscreen: what they show (the grabbed
// picture: the message drawn, the two buttons) and what OK and Cancel hand to a recording main XMPP
// context, with contacts of the user directory.
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/RenameGroupDlg.h"
#include "rosterui/RenameUserDlg.h"
#include "rosterui/SendContactListDlg.h"
#include "rosterui/SendContactListXml.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/JabberCtx.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace contact_edit_dlg_tests {

namespace {

using Names = std::vector<std::u16string>;

Names Jids(CGUIUsers* users);

struct RecordingJabber : testsupport::QuietJabberCtx {
    struct Update {
        std::u16string jid, name;
        Names groups;
        bool store;
    };
    std::vector<Update> users;
    std::vector<std::pair<Names, bool>> groupUpdates; // the jids of each SetGroup
    Names subscriptions;
    void RequestSubscribtion(CGUIUser* contact, const std::u16string&, bool) override
    {
        subscriptions.push_back(contact->GetJid());
    }
    void SetUser(CGUIUser* contact, bool store) override
    {
        users.push_back({contact->GetJid(), contact->GetGuiName(), contact->GetGroups(), store});
    }
    void SetGroup(CGUIUsers* contacts, bool store) override
    {
        groupUpdates.emplace_back(Jids(contacts), store);
    }
};

Names Jids(CGUIUsers* users)
{
    Names jids;
    for (auto& [key, c] : users->Entries())
        jids.push_back(c->GetJid());
    std::sort(jids.begin(), jids.end());
    return jids;
}

struct Host : velmo_test::ScopedMainDlgHost {
    int regroups = 0;
    void RegroupContactTreeByGroup() override { ++regroups; }
    std::vector<std::pair<Names, Names>> sentLists; // recipients, contacts
    void SendContactListToUsers(CGUIUsers* recipients, CGUIUsers* contacts) override
    {
        sentLists.emplace_back(Jids(recipients), Jids(contacts));
    }
};

// Pixels of `area` that are not the body's grey: text or a button drawn there.
int Ink(const QImage& shot, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += skintest::Near(shot.pixel(x, y), QColor(240, 240, 240)) ? 0 : 1;
    return n;
}

void Click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    QCoreApplication::processEvents();
}

class ContactEditDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.mainJabber = &jabber;
        alice = Contact(u"alice@velmo.com", {u"Work", u"Friends"});
        bob = Contact(u"bob@velmo.com", {u"work"});
        carol = Contact(u"carol@velmo.com", {u"Family"});
    }
    void TearDown() override { GetUserDirectory().RemoveAll(); }

    static CObjPtr<CGUIUser> Contact(const std::u16string& jid, Names groups)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        u->SetGroups(std::move(groups));
        return u;
    }

    // Shows the window as its opener does and checks what every one of them shows.
    void Open(CContactEditDlg& dlg, bool withEdit)
    {
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        const QImage shot = dlg.grab().toImage();
        EXPECT_GT(Ink(shot, dlg.Prompt().geometry()), 20) << "the message is drawn";
        EXPECT_GT(Ink(shot, dlg.OkButton().geometry()), 100);
        EXPECT_GT(Ink(shot, dlg.CancelButton().geometry()), 100);
        EXPECT_EQ(dlg.NameEdit().isVisible(), withEdit);
    }
    void Type(CContactEditDlg& dlg, const QString& text)
    {
        auto* edit = dynamic_cast<QLineEdit*>(dlg.NameEdit().Editor());
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void ExpectClosed(CContactEditDlg& dlg, int module)
    {
        EXPECT_TRUE(dlg.IsDestroyed());
        ASSERT_EQ(host.moduleClosings.size(), 1u);
        EXPECT_EQ(host.moduleClosings[0], std::make_pair(module, reinterpret_cast<LPARAM>(&dlg)));
    }

    skintest::GuiLoopScope loop;
    Host host;
    RecordingJabber jabber;
    CObjPtr<CGUIUser> alice, bob, carol;
};

TEST_F(ContactEditDlgTest, RenameContactStoresTheNewNameOnOk)
{
    CRenameUserDlg dlg(alice.Get());
    Open(dlg, true);
    EXPECT_EQ(dlg.GetWindowText(), u"Rename contact");
    EXPECT_EQ(dlg.Prompt().GetWindowText(), u"Enter a new name for alice:");
    EXPECT_EQ(dlg.NameEdit().GetWindowText(), u"alice");
    EXPECT_EQ(dlg.OkButton().GetWindowText(), u"OK");
    Type(dlg, "  Alice Smith ");
    Click(&dlg.OkButton());
    ASSERT_EQ(jabber.users.size(), 1u);
    EXPECT_EQ(jabber.users[0].jid, u"alice@velmo.com");
    EXPECT_EQ(jabber.users[0].name, u"Alice Smith");
    EXPECT_TRUE(jabber.users[0].store);
    ExpectClosed(dlg, MODULE_RENAME_CONTACT);
}

// Cancel, Escape, an empty and an unchanged name: the window goes and nothing is stored.
TEST_F(ContactEditDlgTest, RenameContactWithoutAChangeStoresNothing)
{
    struct Case {
        const char* what;
        QString typed;
        bool cancel, escape;
    };
    const Case cases[] = {{"cancel", "Other", true, false},
                          {"escape", "Other", false, true},
                          {"empty", "   ", false, false},
                          {"same", "alice", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.moduleClosings.clear();
        CRenameUserDlg dlg(alice.Get());
        Open(dlg, true);
        Type(dlg, c.typed);
        if (c.escape)
            QTest::keyClick(dlg.NameEdit().Editor(), Qt::Key_Escape);
        else
            Click(c.cancel ? &dlg.CancelButton() : &dlg.OkButton());
        EXPECT_TRUE(jabber.users.empty());
        EXPECT_EQ(alice->GetGuiName(), u"alice");
        ExpectClosed(dlg, MODULE_RENAME_CONTACT);
    }
}

TEST_F(ContactEditDlgTest, RenameGroupMovesEveryContactOfTheGroup)
{
    CRenameGroupDlg dlg(u"Work");
    Open(dlg, true);
    EXPECT_EQ(dlg.Prompt().GetWindowText(), u"Enter a new name for the group Work:");
    EXPECT_EQ(dlg.NameEdit().GetWindowText(), u"Work");
    Type(dlg, "Friends");
    QTest::keyClick(dlg.NameEdit().Editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    std::sort(jabber.users.begin(), jabber.users.end(), [](auto& a, auto& b) { return a.jid < b.jid; });
    ASSERT_EQ(jabber.users.size(), 2u);
    EXPECT_EQ(jabber.users[0].jid, u"alice@velmo.com");
    EXPECT_EQ(jabber.users[0].groups, (Names{u"Friends"})); // already in it: once
    EXPECT_EQ(jabber.users[1].jid, u"bob@velmo.com");
    EXPECT_EQ(jabber.users[1].groups, (Names{u"Friends"}));
    EXPECT_EQ(carol->GetGroups(), (Names{u"Family"}));
    EXPECT_EQ(host.regroups, 1);
    ExpectClosed(dlg, MODULE_RENAME_GROUP);
}

TEST_F(ContactEditDlgTest, DeleteGroupTakesTheGroupOffItsContactsInOneUpdate)
{
    CDeleteGroupDlg dlg(u"Work");
    Open(dlg, false);
    EXPECT_EQ(dlg.GetGroupName(), u"Work");
    EXPECT_NE(dlg.Prompt().GetWindowText().find(u"delete the group Work?"), std::u16string::npos);
    EXPECT_EQ(dlg.OkButton().GetWindowText(), u"Yes");
    EXPECT_EQ(dlg.CancelButton().GetWindowText(), u"No");
    Click(&dlg.OkButton());
    ASSERT_EQ(jabber.groupUpdates.size(), 1u);
    EXPECT_EQ(jabber.groupUpdates[0].first, (Names{u"alice@velmo.com", u"bob@velmo.com"}));
    EXPECT_TRUE(jabber.groupUpdates[0].second);
    EXPECT_EQ(alice->GetGroups(), (Names{u"Friends"}));
    EXPECT_TRUE(bob->GetGroups().empty());
    EXPECT_EQ(carol->GetGroups(), (Names{u"Family"}));
    EXPECT_EQ(host.regroups, 1);
    ExpectClosed(dlg, MODULE_DELETE_GROUP);

    // No is the end: nothing changes.
    host.moduleClosings.clear();
    CDeleteGroupDlg again(u"Friends");
    Open(again, false);
    Click(&again.CancelButton());
    EXPECT_EQ(jabber.groupUpdates.size(), 1u);
    EXPECT_EQ(alice->GetGroups(), (Names{u"Friends"}));
    ExpectClosed(again, MODULE_DELETE_GROUP);
}

// A click on a row's check box.
void Tick(CContactCheckList& list, int row)
{
    const RECT box = list.GetCheckRect(row);
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(box.left + 3, box.top + 3));
    QCoreApplication::processEvents();
}

Names Rows(CContactCheckList& list, bool checkedOnly)
{
    Names out;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (!checkedOnly || list.GetCheck(row))
            out.push_back(list.ContactAt(row)->GetJid());
    return out;
}

// Editing "Work": bob unticked, carol ticked and the group renamed; one update with the three.
TEST_F(ContactEditDlgTest, GroupsWindowPutsTheTickedContactsInTheGroup)
{
    CGroupsDlg dlg(u"Work");
    Open(dlg, true);
    EXPECT_EQ(dlg.GetWindowText(), u"Edit group");
    EXPECT_EQ(dlg.NameEdit().GetWindowText(), u"Work");
    CContactCheckList& list = dlg.Contacts();
    EXPECT_EQ(Rows(list, false), (Names{u"alice@velmo.com", u"bob@velmo.com", u"carol@velmo.com"}));
    EXPECT_EQ(Rows(list, true), (Names{u"alice@velmo.com", u"bob@velmo.com"}));
    const QImage shot = list.grab().toImage();
    for (int row = 0; row < 3; ++row) {
        const QRect line(40, row * CContactCheckList::kRowHeight + 4, 100, CContactCheckList::kRowHeight - 8);
        int ink = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                ink += skintest::Near(shot.pixel(x, y), QColor(255, 255, 255), 40) ? 0 : 1;
        EXPECT_GT(ink, 10) << "the name of row " << row << " is drawn";
    }
    Tick(list, 1);
    Tick(list, 2);
    Type(dlg, "Office");
    Click(&dlg.OkButton());
    ASSERT_EQ(jabber.groupUpdates.size(), 1u);
    EXPECT_EQ(jabber.groupUpdates[0].first, (Names{u"alice@velmo.com", u"bob@velmo.com", u"carol@velmo.com"}));
    EXPECT_EQ(alice->GetGroups(), (Names{u"Friends", u"Office"}));
    EXPECT_TRUE(bob->GetGroups().empty());
    EXPECT_EQ(carol->GetGroups(), (Names{u"Family", u"Office"}));
    EXPECT_EQ(host.regroups, 1);
    ExpectClosed(dlg, MODULE_GROUPS);
}

// A new group: only the ticked contact changes; with no name nothing does.
TEST_F(ContactEditDlgTest, GroupsWindowMakesANewGroup)
{
    for (const QString& name : {QString("  "), QString("New")}) {
        SCOPED_TRACE(name.toStdString());
        host.moduleClosings.clear();
        CGroupsDlg dlg(u"");
        Open(dlg, true);
        EXPECT_EQ(dlg.GetWindowText(), u"Create a group");
        EXPECT_TRUE(Rows(dlg.Contacts(), true).empty());
        Tick(dlg.Contacts(), 0);
        Type(dlg, name);
        Click(&dlg.OkButton());
        ExpectClosed(dlg, MODULE_GROUPS);
    }
    ASSERT_EQ(jabber.groupUpdates.size(), 1u);
    EXPECT_EQ(jabber.groupUpdates[0].first, (Names{u"alice@velmo.com"}));
    EXPECT_EQ(alice->GetGroups(), (Names{u"Work", u"Friends", u"New"}));
    EXPECT_EQ(bob->GetGroups(), (Names{u"work"}));
}

// Send mode: the contacts but the recipient, none ticked; Send hands over the ticked ones.
TEST_F(ContactEditDlgTest, SendModeSendsTheTickedContactsToTheRecipients)
{
    CObjPtr<CGUIUsers> to(new CGUIUsers);
    to->SetAt(u"carol", carol);
    CSendContactListDlg dlg(u"", 1);
    dlg.SetUsers(to.Get());
    Open(dlg, false);
    EXPECT_FALSE(dlg.IsReceiveMode());
    EXPECT_EQ(dlg.GetObject(), 1u);
    EXPECT_EQ(dlg.Prompt().GetWindowText(), u"Choose the contacts to suggest to carol:");
    EXPECT_EQ(dlg.OkButton().GetWindowText(), u"Send");
    EXPECT_EQ(Rows(dlg.Contacts(), false), (Names{u"alice@velmo.com", u"bob@velmo.com"}));
    EXPECT_TRUE(Rows(dlg.Contacts(), true).empty());
    Tick(dlg.Contacts(), 1);
    Click(&dlg.OkButton());
    ASSERT_EQ(host.sentLists.size(), 1u);
    EXPECT_EQ(host.sentLists[0].first, (Names{u"carol@velmo.com"}));
    EXPECT_EQ(host.sentLists[0].second, (Names{u"bob@velmo.com"}));
    ExpectClosed(dlg, MODULE_SEND_CONTACT_LIST);

    // After adding a contact: the same window with its own message; nothing ticked sends nothing.
    host.moduleClosings.clear();
    CSendContactListDlg after(u"", 0);
    after.SetUsers(to.Get());
    after.SetAfterAdding(true);
    Open(after, false);
    EXPECT_EQ(after.Prompt().GetWindowText(), u"Suggest friends to your new contact carol:");
    Click(&after.OkButton());
    EXPECT_EQ(host.sentLists.size(), 1u);
    ExpectClosed(after, MODULE_SEND_CONTACT_LIST);
}

// Receive mode: every child element's jid through the main window's look-up, listed once and
// ticked; Add asks to subscribe to the ones that are not contacts yet.
TEST_F(ContactEditDlgTest, ReceiveModeListsTheContactsOfTheTextAndAddsTheNewOnes)
{
    host.userById = [](const std::u16string& id) -> CGUIUser* {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
        u->AddRefObj(); // the caller's reference
        return u.Get();
    };
    CObjPtr<CGUIUsers> from(new CGUIUsers);
    from->SetAt(u"carol", carol);
    CSendContactListDlg dlg(u"<list><user jid=\"alice@velmo.com\"/>text<item jid=\"erin@velmo.com\"/><user/>"
                            u"<user jid=\"alice@velmo.com\"/></list>",
                            0);
    dlg.SetUsers(from.Get());
    Open(dlg, false);
    EXPECT_TRUE(dlg.IsReceiveMode());
    EXPECT_EQ(dlg.Prompt().GetWindowText(), u"carol suggests these contacts to you:");
    EXPECT_EQ(dlg.OkButton().GetWindowText(), u"Add");
    EXPECT_EQ(Rows(dlg.Contacts(), false), (Names{u"alice@velmo.com", u"erin@velmo.com"}));
    EXPECT_EQ(Rows(dlg.Contacts(), true), (Names{u"alice@velmo.com", u"erin@velmo.com"}));
    Click(&dlg.OkButton());
    EXPECT_EQ(jabber.subscriptions, (Names{u"erin@velmo.com"}));
    EXPECT_TRUE(host.sentLists.empty());
    ExpectClosed(dlg, MODULE_SEND_CONTACT_LIST);

    // A look-up that fails part way leaves the list as far as it was filled.
    host.moduleClosings.clear();
    host.userById = [](const std::u16string& id) -> CGUIUser* {
        if (id != u"alice@velmo.com")
            throw std::runtime_error("look-up failed");
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
        u->AddRefObj();
        return u.Get();
    };
    CSendContactListDlg broken(u"<send_clist><user jid=\"alice@velmo.com\"/><user jid=\"x@velmo.com\"/>"
                               u"<user jid=\"bob@velmo.com\"/></send_clist>",
                               0);
    Open(broken, false);
    EXPECT_EQ(Rows(broken.Contacts(), false), (Names{u"alice@velmo.com"}));
    Click(&broken.CancelButton());
    ExpectClosed(broken, MODULE_SEND_CONTACT_LIST);
}

TEST(SendContactListXml, ReadsTheJidsOfTheChildrenOfOneElementOnly)
{
    struct Case {
        std::u16string text;
        std::optional<Names> jids;
    };
    const Case cases[] = {
        {u"<send_clist><user jid=\"a@v.com\"/><user jid=\"MOBILE:123\"/></send_clist>", Names{u"a@v.com", u"MOBILE:123"}},
        {u"<send_clist/>", Names{}},
        {u"<r><u jid=\"a@v.com\"><u jid=\"deep@v.com\"/></u><u jid=\"\"/><u jid=\"a@v.com\"/></r>", Names{u"a@v.com"}},
        {u"<send_clist><user jid=\"a@v.com\"/>", std::nullopt},   // not closed
        {u"not xml", std::nullopt},
        {u"", std::nullopt},
        {u"<!DOCTYPE x [<!ENTITY a \"b\">]><x/>", std::nullopt}, // no document types
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSendContactListJids(c.text), c.jids);

    // A list longer than any roster is cut.
    std::u16string big = u"<send_clist>";
    for (size_t i = 0; i < kMaxSentContacts + 5; ++i)
        big += u"<user jid=\"u" + win::Utf8ToUtf16(std::to_string(i)) + u"@v.com\"/>";
    big += u"</send_clist>";
    EXPECT_EQ(ReadSendContactListJids(big)->size(), kMaxSentContacts);
}

} // namespace

} // namespace contact_edit_dlg_tests
