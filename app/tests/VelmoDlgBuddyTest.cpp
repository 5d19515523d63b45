// The main window's buddy entry, its phone-book contact commands and its contact clean-ups on the
// offscreen platform, with the video-message history in memory and the boxes recorded.
#include "app/BuddyUser.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guiutils/tests/MarkupProbes.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "rosterui/GroupTree.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo_dlg_buddy_test {

namespace {

class BuddyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        GetUserDirectory().RemoveAll();
        hist::GetVODMgr()->RemoveAll();
        SetDialogHost(&boxes);
        boxes.boxAnswer = IDNO;
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        ASSERT_TRUE(dlg->ContactPane() && dlg->ContactPane()->m_pTree);
        tree = dlg->ContactPane()->m_pTree;
    }
    void TearDown() override
    {
        SetDialogHost(nullptr);
        hist::GetVODMgr()->RemoveAll();
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUser> User(const char16_t* jid)
    {
        int created = 0;
        return GetOrCreateUser(jid, created, true);
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<CGUIUser*> users)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (CGUIUser* u : users)
            list->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        return list;
    }
    // A received video message from `sender` stamped `time`.
    hist::CVODMgrEntry* Message(const char16_t* id, CGUIUser* sender, ULONGLONG time)
    {
        hist::DynObjPtr<hist::CVODMgrEntry> e = hist::CVODMgrEntry::Create();
        e->m_sId = id;
        e->ChangeState(hist::CVODMgrEntry::kStateReceived);
        e->m_ftTime = time;
        e->m_pUsers->SetAt(sender->GetUserName(), CObjPtr<CGUIUser>(sender));
        hist::GetVODMgr()->AddEntry(e.Get(), false);
        return e.Get();
    }
    bool InTree(CGUIUser* u) const { return tree->m_spUsers && tree->m_spUsers->Lookup(u->GetUserName()); }
    // A phone-book entry of that display name and guid.
    CObjPtr<CGUIUser> PhoneBookEntry(int id, const char16_t* name, const char16_t* guid)
    {
        CObjPtr<CGUIUser> u = CGUIUser::Create(true, true, name, id, guid);
        return u;
    }

    apptest::UserFolders user{"vbd"};
    velmo_test::ScriptedDialogHost boxes;
    CMainDlgHost host{nullptr, nullptr};
    CVelmoDlg* dlg = nullptr;
    CGroupTree* tree = nullptr;
};

} // namespace

// The buddy entry is made once, under "buddy", online even while the XMPP session is down, with the
// status text of the UI language (empty for a language without one); hiding it takes it out of the
// list and leaves it in the directory.
TEST_F(BuddyTest, TheBuddyEntryIsMadeOnceAndShowsOnline)
{
    dlg->m_buddyStatusTexts[i18n::Locale::Get().GetLanguage()] = u"Call anyone";
    dlg->ShowBuddyEntry(true);
    const CObjPtr<CGUIUser> buddy = GetUserDirectory().Lookup(u"buddy");
    ASSERT_TRUE(buddy);
    EXPECT_NE(dynamic_cast<CBuddyUser*>(buddy.Get()), nullptr);
    EXPECT_EQ(buddy->GetUserType(), USER_BUDDY);
    EXPECT_EQ(buddy->GetDisplayName(), u"Call friends not on Velmo");
    EXPECT_EQ(buddy->m_sStatusText, u"Call anyone");
    EXPECT_EQ(buddy->m_nPresence, PRESENCE_ONLINE);
    EXPECT_EQ(buddy->m_nPreviousPresence, PRESENCE_OFFLINE) << "the XMPP session is down";
    EXPECT_EQ(buddy->m_bHasVideoMessage, 0);
    EXPECT_TRUE(InTree(buddy.Get()));

    dlg->ShowBuddyEntry(false);
    EXPECT_FALSE(InTree(buddy.Get()));
    EXPECT_EQ(GetUserDirectory().Lookup(u"buddy").Get(), buddy.Get());

    dlg->m_buddyStatusTexts.clear();
    dlg->m_bXmppConnected = TRUE;
    dlg->ShowBuddyEntry(true);
    EXPECT_EQ(GetUserDirectory().Lookup(u"buddy").Get(), buddy.Get()) << "made at most once";
    EXPECT_EQ(buddy->m_sStatusText, u"");
    EXPECT_EQ(buddy->m_nPreviousPresence, PRESENCE_ONLINE);
    EXPECT_TRUE(InTree(buddy.Get()));
    dlg->m_bXmppConnected = FALSE;

    // The XMPP session coming up finds the entry and shows it online again.
    buddy->m_nPresence = PRESENCE_OFFLINE;
    dlg->OnMainXmppConnected();
    EXPECT_EQ(buddy->m_nPresence, PRESENCE_ONLINE);
    EXPECT_EQ(buddy->m_nPreviousPresence, PRESENCE_OFFLINE);
}

// The newest of the buddy's messages is the one with the greatest stamp, the first of equal ones;
// other senders' messages do not count, and the entry shows that it has one.
TEST_F(BuddyTest, TheLatestBuddyMessageIsTheNewestAndTheFirstOfEqualStamps)
{
    EXPECT_FALSE(dlg->GetLatestBuddyVideoMessage());
    const CObjPtr<CGUIUser> buddy = User(u"BUDDY:buddy");
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test");
    Message(u"b1", buddy.Get(), 100);
    Message(u"x1", bob.Get(), 900);
    hist::CVODMgrEntry* first = Message(u"b2", buddy.Get(), 300);
    Message(u"b3", buddy.Get(), 300);
    Message(u"b4", buddy.Get(), 200);
    const hist::DynObjPtr<hist::CVODMgrEntry> latest = dlg->GetLatestBuddyVideoMessage();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest.Get(), first);
    dlg->ShowBuddyEntry(true);
    EXPECT_EQ(buddy->m_bHasVideoMessage, 1) << "the plain contact the history made is the entry";
}

// With the update option on, removing opens the update window instead and asks nothing; otherwise one
// entry is named in bold (a phone-book entry by its card's display name), several get the plural
// question, and No removes nothing.
TEST_F(BuddyTest, RemovingPhoneBookContactsAsksOnceOrOpensTheUpdateWindow)
{
    const CObjPtr<CGUIUser> ann = PhoneBookEntry(7, u"Ann Phone", u"guid-ann");
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test");
    bob->m_sRosterName = u"Bobby";
    EXPECT_EQ(dlg->ShowPhoneBookUpdateDlg(), 0);
    dlg->m_bPhoneBookUpdateOption = TRUE;
    dlg->SetTargetUsers(11, Users({ann.Get(), bob.Get()}).Get());
    dlg->SendMessage(WM_COMMAND, 851, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(dlg->m_pPhoneBookUpdateState) << "the update window's state was made";
    EXPECT_EQ(dlg->ShowPhoneBookUpdateDlg(), 1);
    dlg->m_bPhoneBookUpdateOption = FALSE;

    struct Row {
        std::vector<CGUIUser*> users;
        const char16_t* text; // as the box shows it
    };
    const Row rows[] = {
        {{ann.Get()}, u"Are you sure you want to remove\nAnn Phone\nwith his/her number/s from your phone book?"},
        {{bob.Get()}, u"Are you sure you want to remove\nBobby\nwith his/her number/s from your phone book?"},
        {{ann.Get(), bob.Get()},
         u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?"},
    };
    for (const Row& row : rows) {
        boxes.boxes.clear();
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (CGUIUser* u : row.users)
            list->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        dlg->SetTargetUsers(11, list.Get());
        dlg->SendMessage(WM_COMMAND, 851, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxYesNoKind);
        EXPECT_EQ(boxes.boxes[0].caption, u"Phone Book");
        EXPECT_EQ(markup_probes::ShownText(boxes.boxes[0].text).text, row.text);
    }
}

// Both removals that name the one contact they remove, the phone book's command (851) and the
// contact list's (209), name a contact whose name holds tags as the name was typed, in the question's
// bold: drawn as the message box draws its message, no part of it turns red or large.
TEST_F(BuddyTest, RemovalQuestionsNameAContactWithTagsAsItWasTyped)
{
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        const CObjPtr<CGUIUser> entry = PhoneBookEntry(7, name.c_str(), u"guid-tagged");
        const CObjPtr<CGUIUser> contact = User(u"tagged@velmo.test");
        contact->m_sRosterName = name;
        const struct {
            UINT command;
            CGUIUser* user;
        } rows[] = {{851, entry.Get()}, {851, contact.Get()}, {209, entry.Get()}};
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(row.command) + " " + win::Utf16ToUtf8(row.user->GetUserName()) + " " +
                         win::Utf16ToUtf8(name));
            boxes.boxes.clear();
            dlg->SetTargetUsers(11, Users({row.user}).Get());
            dlg->SendMessage(WM_COMMAND, row.command, 0);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            markup_probes::ExpectNamedAsTyped(
                boxes.boxes[0].text,
                u"Are you sure you want to remove\n" + name + u"\nwith his/her number/s from your phone book?", name,
                {FW_BOLD, -12, 0}, 338, 120);
        }
        GetUserDirectory().RemoveAll();
    }
}

// Command 853 edits a new contact, the editor message the first target user (-1 without one); with
// the update option on, each opens the update window instead and no editor.
TEST_F(BuddyTest, TheEditorOpensForANewContactOrTheFirstTargetUser)
{
    struct Editor : CModuleModalDlg {
        int DoModal() override { return IDCANCEL; }
        void EndDialog(int) override {}
    };
    const ModuleFactories saved = CurrentModuleFactories();
    std::vector<CGUIUser*> edited;
    CurrentModuleFactories().makeEditPhoneItem = [&](CGUIUser* contact, HWND) {
        edited.push_back(contact);
        return std::make_unique<Editor>();
    };
    dlg->SetTargetUsers(11, nullptr);
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgEditPhoneBookContact, 0, 0), -1);
    dlg->SendMessage(WM_COMMAND, 853, 0);
    const CObjPtr<CGUIUser> ann = PhoneBookEntry(8, u"Ann Phone", u"guid-ann");
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test");
    dlg->SetTargetUsers(11, Users({ann.Get(), bob.Get()}).Get());
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgEditPhoneBookContact, 0, 0), 0);
    EXPECT_EQ(edited, (std::vector<CGUIUser*>{nullptr, ann.Get()}));

    dlg->m_bPhoneBookUpdateOption = TRUE;
    dlg->SendMessage(WM_COMMAND, 853, 0);
    dlg->SendMessage(kMainDlgMsgEditPhoneBookContact, 0, 0);
    EXPECT_EQ(edited.size(), 2u);
    EXPECT_TRUE(dlg->m_pPhoneBookUpdateState);
    dlg->m_bPhoneBookUpdateOption = FALSE;
    CurrentModuleFactories() = saved;
}

// At a session's end every contact loses its resources (the own user too), then the window stops
// observing the contacts and the tree, the target users and the directory are emptied.
TEST_F(BuddyTest, TheSessionsEndClearsResourcesAndDetachesEveryContact)
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test");
    const CObjPtr<CGUIUser> carol = User(u"carol@velmo.test");
    for (CGUIUser* u : {me.Get(), bob.Get(), carol.Get()})
        u->UpdateResource(u"desk", true);
    dlg->ClearContactResources();
    for (CGUIUser* u : {me.Get(), bob.Get(), carol.Get()})
        EXPECT_TRUE(u->GetResources().empty());

    dlg->AddUsers(Users({bob.Get(), carol.Get()}).Get(), true);
    ASSERT_TRUE(InTree(bob.Get()));
    bob->Attach(dlg);
    dlg->SetTargetUsers(11, Users({bob.Get()}).Get());
    dlg->DetachAllContacts();
    EXPECT_FALSE(bob->Detach(dlg)) << "no longer observed";
    EXPECT_FALSE(carol->Detach(dlg));
    EXPECT_EQ(GetUserDirectory().GetCount(), 0u);
    EXPECT_FALSE(InTree(bob.Get()));
    EXPECT_EQ(tree->m_nGroupBy, -1);
    EXPECT_FALSE(dlg->GetTargetUsers() && dlg->GetTargetUsers()->GetCount() > 0);
}

} // namespace velmo_dlg_buddy_test
