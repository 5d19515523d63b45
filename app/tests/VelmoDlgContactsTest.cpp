// The main window's contacts: look-ups by jid and by user name, blocking, the roster deliveries of a
// session, and the small services around them.
#include "app/VelmoDlg.h"
#include "guidlgs/EndRecordingDlg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

#include <unistd.h>

namespace velmo_dlg_contacts_test {

namespace {

// The main XMPP context, recording the blocking traffic the main window asks of it.
class BlockingCtx : public RecordingVelmoCtx {
public:
    void SendDisconnectToUser(CGUIUser* contact) override { disconnects.push_back(contact->GetJid()); }
    void SetBlacklist() override { ++privacyLists; }
    std::vector<std::u16string> disconnects;
    int privacyLists = 0;
};

struct ChangeRecorder : CObserver {
    void OnNotify(CEvtBase* e) override
    {
        if (auto* c = dynamic_cast<CEvtUserChange*>(e))
            kinds.push_back(c->GetKinds());
        CObserver::OnNotify(e);
    }
    std::vector<DWORD> kinds;
};

class VelmoDlgContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg.CreateModeless());
        Posted(); // what the window posted to itself while it started
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    // The private messages the window posted to itself since the last call, taken off its queue.
    std::vector<UINT> Posted()
    {
        std::vector<UINT> ids;
        MSG msg;
        while (PeekMessageW(&msg, dlg.GetSafeHwnd(), 0x1000, 0x10FF, PM_REMOVE))
            ids.push_back(msg.message);
        return ids;
    }
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        QApplication::processEvents();
    }
    CObjPtr<CGUIUsers> List(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const char16_t* jid : jids) {
            CObjPtr<CGUIUser> u = dlg.GetUserById(jid, false);
            u->SetSubscriptionFlags(3);
            users->SetAt(u->GetUserName(), u);
        }
        return users;
    }

    BlockingCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
};

} // namespace

// A jid is found by its user name and made when missing; without a domain the id is a user name; an
// empty text names nobody.
TEST_F(VelmoDlgContactsTest, LooksUsersUpByJidAndByUserName)
{
    CObjPtr<CGUIUser> ann = dlg.GetUserById(u"Ann@velmo.test/pc", false);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->GetJid(), u"ann@velmo.test");
    EXPECT_EQ(dlg.GetUserById(u"ann@velmo.test").Get(), ann.Get());
    EXPECT_EQ(dlg.GetUserByIdAndDomain(u"ann", u"velmo.test").Get(), ann.Get());
    EXPECT_EQ(dlg.GetUserByIdAndDomain(u"ANN", u"").Get(), ann.Get());
    EXPECT_EQ(dlg.GetUserByJid(false, u"ann", false).Get(), ann.Get());
    CObjPtr<CGUIUser> bob = dlg.GetUserByIdAndDomain(u"bob", u"");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->GetUserName(), u"bob");
    EXPECT_FALSE(dlg.GetUserById(u""));
    EXPECT_FALSE(dlg.GetUserByIdAndDomain(u"", u""));
}

// Blocking sets flag 8 and disconnects the contact; the privacy list goes out unless the caller skips
// it, once per unblocked contact; the observers hear the change only when asked; a null user changes
// nothing.
TEST_F(VelmoDlgContactsTest, BlockingSetsTheFlagAndSendsThePrivacyListUnlessSkipped)
{
    CObjPtr<CGUIUsers> users = List({u"ann@velmo.test", u"bob@velmo.test", u"carl@velmo.test"});
    CObjPtr<CGUIUser> ann = users->GetAt(0);
    ChangeRecorder heard;
    ann->Attach(&heard);

    dlg.SetUserBlocked(ann.Get(), true, false, true);
    EXPECT_EQ(ann->m_dwSubscription & 8u, 8u);
    EXPECT_EQ(ctx.disconnects, std::vector<std::u16string>{u"ann@velmo.test"});
    EXPECT_EQ(ctx.privacyLists, 1);
    EXPECT_EQ(heard.kinds, std::vector<DWORD>{0x4000});

    dlg.SetUserBlocked(ann.Get(), true, true, false);
    EXPECT_EQ(ctx.privacyLists, 1) << "skipped";
    EXPECT_EQ(heard.kinds.size(), 1u);

    for (const auto& [key, user] : users->Entries())
        dlg.SetUserBlocked(user.Get(), false, false, false);
    EXPECT_EQ(ann->m_dwSubscription & 8u, 0u);
    EXPECT_EQ(ann->m_dwSubscription & 3u, 3u) << "the other flags stay";
    EXPECT_EQ(ctx.privacyLists, 4);
    EXPECT_EQ(ctx.disconnects.size(), 2u);

    dlg.SetUserBlocked(nullptr, true, false, true);
    EXPECT_EQ(ctx.privacyLists, 4);
    ann->Detach(&heard);
}

// The first roster of a session: an empty one records the program's version, chooses the all-contacts
// view and posts the pending-command replay, the welcome window and the last group's refresh; a second
// delivery adds its contacts and posts nothing. A new session starts over; a non-empty first roster
// leaves the version alone.
TEST_F(VelmoDlgContactsTest, OnlyTheFirstRosterOfASessionRunsItsFollowUps)
{
    const auto forget = [] {
        CRegSettings key;
        if (key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_ALL_ACCESS))
            key.DeleteValue(u"version");
    };
    forget();
    const auto version = [] {
        CRegSettings key;
        std::u16string text;
        if (key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_READ))
            text = key.ReadStringRaw(u"version");
        return text;
    };
    CGroupTree& tree = dlg.ContactPane()->BuddyList()->GetTree();
    const std::vector<UINT> followUps = {CVelmoDlg::kMsgRunPendingCommands, CVelmoDlg::kMsgShowWelcomeDlg,
                                         CVelmoDlg::kMsgRefreshLastGroupItem};

    CObjPtr<CGUIUsers> empty(new CGUIUsers);
    dlg.OnJabberRoster(empty.Get());
    EXPECT_EQ(Posted(), followUps);
    EXPECT_EQ(version(), GetAppVersionString());
    EXPECT_TRUE(dlg.m_bFirstRosterHandled);
    EXPECT_FALSE(dlg.m_bRosterHasUsers);
    Pump();
    EXPECT_EQ(tree.m_nFilter, 0);

    CObjPtr<CGUIUsers> two = List({u"ann@velmo.test", u"bob@velmo.test"});
    dlg.OnJabberRoster(two.Get());
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(dlg.m_bRosterHasUsers);
    std::list<win::ui::HTREEITEM> rows;
    tree.GetUsersItems(two.Get(), rows);
    EXPECT_FALSE(rows.empty()) << "the contacts are in the list";

    // The next session's first roster has contacts: the service's list, no version written.
    forget();
    dlg.m_bFirstRosterHandled = FALSE;
    dlg.OnJabberRoster(two.Get());
    EXPECT_EQ(Posted(), followUps);
    EXPECT_EQ(version(), u"");
    Pump();
    EXPECT_EQ(tree.m_nFilter, 1);
}

// Contacts leaving the roster leave the list; the group values read 1 until one is stored; the
// notification switches answer by kind, any other kind being on.
TEST_F(VelmoDlgContactsTest, RemovedContactsGroupValuesAndNotificationSwitches)
{
    CGroupTree& tree = dlg.ContactPane()->BuddyList()->GetTree();
    dlg.ContactPane()->BuddyList()->SelectList(0);
    Pump();
    CObjPtr<CGUIUsers> two = List({u"ann@velmo.test", u"bob@velmo.test"});
    dlg.AddUsers(two.Get(), true);
    std::list<win::ui::HTREEITEM> rows;
    tree.GetUsersItems(two.Get(), rows);
    ASSERT_FALSE(rows.empty());
    dlg.RemoveUsers(two.Get());
    rows.clear();
    tree.GetUsersItems(two.Get(), rows);
    EXPECT_TRUE(rows.empty());

    // The tree keeps its group values beyond the window: a name of this run's own.
    static int serial = 0;
    const std::u16string group = u"Friends " + win::Utf8ToUtf16(std::to_string(::getpid()) + "." + std::to_string(++serial));
    EXPECT_EQ(dlg.GetGroupValue(group), 1);
    dlg.SetGroupValue(group, 0);
    EXPECT_EQ(dlg.GetGroupValue(group), 0);

    CSettingsReg::CNotifications n;
    n.Reset();
    n.LoggedIn = 0;
    n.ChatMsg = 0;
    ASSERT_TRUE(n.Save());
    const bool expected[] = {false, true, true, false, true, true, true, true};
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(CVelmoDlg::IsNotificationEnabled(kind), expected[kind]) << kind;
    n.Reset();
    n.Save();
}

// The end-of-recording window opens only while signed in and not leaving.
TEST_F(VelmoDlgContactsTest, TheEndOfRecordingMessageAnswersMinusOneWhileSignedOut)
{
    // The notice that opens is closed again as the user would.
    int notices = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* notice = dynamic_cast<CEndRecordingDlg*>(w); notice && notice->IsModalRunning()) {
                ++notices;
                notice->EndDialog(win::ui::IDCANCEL);
            }
    });
    poll.start(5);
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgEndRecording, 0, 0), -1);
    dlg.m_bSignedIn = TRUE;
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgEndRecording, 0, 0), 0);
    dlg.m_bExiting = TRUE;
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgEndRecording, 0, 0), -1);
    dlg.m_bSignedIn = FALSE;
    EXPECT_EQ(notices, 1);
}

} // namespace velmo_dlg_contacts_test
