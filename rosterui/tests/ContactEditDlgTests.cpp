// The rename-contact, rename-group and delete-group windows offscreen: what they show (the grabbed
// picture: the message drawn, the two buttons) and what OK and Cancel hand to a recording main XMPP
// context, with contacts of the user directory.
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/RenameGroupDlg.h"
#include "rosterui/RenameUserDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/JabberCtx.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

using Names = std::vector<std::u16string>;

struct RecordingJabber : IJabberCtx {
    struct Update {
        std::u16string jid, name;
        Names groups;
        bool store;
    };
    std::vector<Update> users;
    std::vector<std::pair<Names, bool>> groupUpdates; // the jids of each SetGroup
    void SetUser(CGUIUser* contact, bool store) override
    {
        users.push_back({contact->GetJid(), contact->GetGuiName(), contact->GetGroups(), store});
    }
    void SetGroup(CGUIUsers* contacts, bool store) override
    {
        Names jids;
        for (auto& [key, c] : contacts->Entries())
            jids.push_back(c->GetJid());
        std::sort(jids.begin(), jids.end());
        groupUpdates.emplace_back(jids, store);
    }
};

struct Host : velmo_test::ScopedMainDlgHost {
    int regroups = 0;
    void RegroupContactTreeByGroup() override { ++regroups; }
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
    for (const QString name : {QString("  "), QString("New")}) {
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

} // namespace
