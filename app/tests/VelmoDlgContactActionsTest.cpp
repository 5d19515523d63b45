// The main window's contact actions without a server: the phone-book question of a removal and what
// it deletes, the refusals for a contact in the call and for oneself, unblocking without a question,
// what a contact taken out of the view asks of the XMPP context, the report-abuse dialog one at a time
// and the numbers the dial commands choose.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guiutils/tests/MarkupProbes.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/BlockContactMsgBox.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "testing/ScriptedHosts.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_contact_actions_test {

namespace {

// The main XMPP context, recording what the contact actions ask of it.
class ActionsCtx : public RecordingVelmoCtx {
public:
    void RemoveUser(CGUIUser* contact, int flag) override
    {
        removed.push_back(contact->GetUserName() + u" " + std::u16string(1, char16_t(u'0' + flag)));
    }
    void RemoveUsers(CGUIUsers* contacts) override
    {
        std::u16string names;
        for (const auto& [key, user] : contacts->Entries())
            names += (names.empty() ? u"" : u",") + user->GetUserName();
        removedLists.push_back(names);
    }
    void SetBlacklist() override { ++privacyLists; }
    void SendDisconnectToUser(CGUIUser*) override {}
    void UpdateUserInDB(CGUIUser* contact) override { stored.push_back(contact->GetUserName()); }
    std::vector<std::u16string> removed, removedLists, stored;
    int privacyLists = 0;
};

// The user-state events the main window raises.
struct StateEvents : CObserver {
    void OnNotify(CEvtBase* e) override
    {
        if (auto* s = dynamic_cast<CEvt_USER_STATE*>(e))
            heard.push_back(s->m_UserName + u" " + std::u16string(1, char16_t(u'0' + s->m_State)) +
                            std::u16string(1, char16_t(u'0' + s->m_SubState)));
        CObserver::OnNotify(e);
    }
    std::vector<std::u16string> heard;
};

// The phone-book requests the store starts (its "sent" state).
struct PhoneBookStates : CExtendedRosterObserver {
    void OnPhoneBookUISetState(CAObject* o) override
    {
        if (auto* s = dynamic_cast<CPhoneBookUIState*>(o); s && s->m_nState == CPhoneBookUIState::kSent)
            ++sent;
    }
    int sent = 0;
};

class ContactActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        host.dlg = &dlg;
        SetMainDlgHost(&host);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.Attach(&states);
        CExtendedRosterMgr::GetInstance()->Attach(&phoneBook);
    }
    void TearDown() override
    {
        CExtendedRosterMgr::GetInstance()->Detach(&phoneBook);
        CExtendedRosterMgr::ReleaseInstance();
        dlg.Detach(&states);
        dlg.DestroyWindow();
        QApplication::processEvents();
        SetMainDlgHost(nullptr);
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, DWORD subscription = 3)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(subscription);
        u->m_nPresence = 2;
        return u;
    }
    CObjPtr<CGUIUser> PhoneBookEntry(int id, const char16_t* name)
    {
        CObjPtr<CGUIUser> entry = CGUIUser::Create(true, true, name, id, u"guid-" + std::u16string(1, char16_t(u'0' + id)));
        entry->SetDisplayName(name);
        return entry;
    }
    static CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const auto& c : contacts)
            list->SetAt(c->GetUserName(), c);
        return list;
    }
    void InCall(CGUIUser* contact)
    {
        dlg.CallMgr().AddRegularCallUser(contact->GetJid(), 0)->pUser = contact;
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.caption + u": " + b.text);
        return texts;
    }

    apptest::UserFolders folders{"vactions"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedMainDlgHost host;
    StateEvents states;
    PhoneBookStates phoneBook;
    ActionsCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
};

} // namespace

// A removal of an account contact and two phone-book entries asks the plural phone-book question,
// No the default, and No cancels the whole removal; one entry is named in the question; a removal of
// the buddy entry alone asks nothing.
TEST_F(ContactActionsTest, RemovingPhoneBookEntriesAsksOnceAndNoCancelsAll)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    const CObjPtr<CGUIUser> pat = PhoneBookEntry(1, u"Pat"), sam = PhoneBookEntry(2, u"Sam");
    boxes.boxAnswer = IDNO;
    dlg.RemoveContacts(List({bob, pat, sam}).Get());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(BoxTexts()[0], u"Phone Book: Are you sure you want to remove\nthese names with all their numbers\nfrom your "
                             u"phone book?");
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxYesNoKind);
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);

    boxes.boxes.clear();
    dlg.RemoveContacts(List({bob, pat}).Get());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Phone Book");
    const markup_probes::Shown shown = markup_probes::ShownText(boxes.boxes[0].text);
    EXPECT_EQ(shown.text, u"Are you sure you want to remove\nPat\nwith his/her number/s from your phone book?");
    EXPECT_EQ(shown.StyleOf(u"Pat"), (markup_probes::Style{FW_BOLD, -12, 0}));
    EXPECT_EQ(phoneBook.sent, 0) << "declined";

    boxes.boxes.clear();
    int created = 0;
    dlg.RemoveContacts(List({GetOrCreateUser(u"BUDDY:buddy", created, true)}).Get());
    dlg.RemoveContacts(nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A contact in the call ends the walk: the phone-book entry after it is not asked about, and the
// in-call refusal shows.
TEST_F(ContactActionsTest, AContactInTheCallEndsTheWalkAndRefusesTheRest)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), carol = Contact(u"carol@velmo.test");
    InCall(bob.Get());
    dlg.RemoveContacts(List({carol, bob, PhoneBookEntry(1, u"Pat")}).Get());
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                              u"Velmo: You cannot remove a user that is participating in the video conversation."});
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(phoneBook.sent, 0);
}

// Blocking refuses oneself and a contact in the call; a blocked contact is unblocked at once, without
// a question, and its record is stored; a blocked contact in the call may still be unblocked.
TEST_F(ContactActionsTest, BlockRefusalsAndUnblockingWithoutAQuestion)
{
    dlg.BlockOrUnblockContact(Contact(u"alice@velmo.test").Get());
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    InCall(bob.Get());
    dlg.BlockOrUnblockContact(bob.Get());
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                              u"Velmo: You cannot block yourself.",
                              u"Velmo: You cannot block a user that is participating in the video conversation."}));
    EXPECT_EQ(bob->m_dwSubscription & 8u, 0u);
    EXPECT_EQ(ctx.privacyLists, 0);

    boxes.boxes.clear();
    bob->SetSubscriptionFlags(3 | 8);
    dlg.BlockOrUnblockContact(bob.Get());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(bob->m_dwSubscription, 3u);
    EXPECT_EQ(ctx.privacyLists, 1);
    EXPECT_EQ(ctx.stored, std::vector<std::u16string>{u"bob"});
    dlg.BlockOrUnblockContact(nullptr);
    EXPECT_EQ(ctx.privacyLists, 1);
}

// After the remove confirmation: every contact leaves the view with the user-state event (1, 5) and
// the roster loses them in one request; blocking as well sets each one's mark. A contact dropped
// from the view by the block box's remove option goes with the roster's flag 1.
TEST_F(ContactActionsTest, ConfirmedRemovalLeavesTheViewAndTheRoster)
{
    const CObjPtr<CGUIUsers> both = List({Contact(u"bob@velmo.test"), Contact(u"carol@velmo.test")});
    dlg.RemoveContactsFromRoster(both.Get());
    dlg.BlockContacts(both.Get());
    EXPECT_EQ(states.heard, (std::vector<std::u16string>{u"bob 15", u"carol 15"}));
    EXPECT_EQ(ctx.removedLists, std::vector<std::u16string>{u"bob,carol"});
    EXPECT_TRUE(ctx.removed.empty());
    for (const auto& [key, user] : both->Entries())
        EXPECT_EQ(user->m_dwSubscription & 8u, 8u) << win::Utf16ToUtf8(key);
    EXPECT_EQ(ctx.privacyLists, 2);

    dlg.DropContactFromView(both->GetAt(0).Get(), true, true, true);
    EXPECT_EQ(ctx.removed, std::vector<std::u16string>{u"bob 1"});
    EXPECT_EQ(states.heard.size(), 3u);
    dlg.RemoveContactsFromRoster(nullptr);
    dlg.RemoveContactsFromRoster(List({}).Get());
    EXPECT_EQ(ctx.removedLists.size(), 1u);
}

namespace {
// A report-abuse dialog that, while it runs, asks for a second one.
class ReportAbuseDlg : public CModuleModalDlg {
public:
    ReportAbuseDlg(CVelmoDlg& dlg, int& runs) : m_dlg(dlg), m_runs(runs) {}
    int DoModal() override
    {
        ++m_runs;
        m_dlg.OnReportAbuse();
        return IDOK;
    }
    void EndDialog(int) override {}

private:
    CVelmoDlg& m_dlg;
    int& m_runs;
};
} // namespace

// One report-abuse dialog at a time, for the first target user; an empty row opens nothing.
TEST_F(ContactActionsTest, ReportAbuseRunsOneDialogAtATime)
{
    int runs = 0;
    std::vector<CGUIUser*> contacts;
    CurrentModuleFactories().makeReportAbuse = [&](CGUIUser* contact, HWND) {
        contacts.push_back(contact);
        return std::make_unique<ReportAbuseDlg>(dlg, runs);
    };
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    dlg.SetTargetUsers(3, List({bob}).Get());
    dlg.OnReportAbuse();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(contacts, std::vector<CGUIUser*>{bob.Get()});
    dlg.OnReportAbuse();
    EXPECT_EQ(runs, 2) << "the first one is gone";
    CurrentModuleFactories().makeReportAbuse = nullptr;
    dlg.OnReportAbuse();
    EXPECT_EQ(runs, 2);
}

// Each dial command takes its card number or the last extra number of its kind, with the kind it
// passes on; kind 3 is never taken and an empty number dials nothing.
TEST_F(ContactActionsTest, DialCommandsChooseTheNumberAndKind)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    bob->m_sMobilePhone = u"+111";
    bob->m_sOfficePhone = u"+222";
    bob->m_sHomePhone = u"+333";
    const struct {
        const char16_t* number;
        int kind;
    } extras[] = {{u"+40", 0}, {u"+41", 1}, {u"+42", 2}, {u"+43", 3}, {u"+50", 0}, {u"+52", 2}};
    for (const auto& e : extras) {
        CObjPtr<CGUIUser::CUserExtraData> entry(new CGUIUser::CUserExtraData);
        entry->m_sNumber = e.number;
        entry->m_nType = e.kind;
        bob->m_ExtraData.Add(entry);
    }
    dlg.SetTargetUsers(3, List({bob}).Get());
    const struct {
        UINT command;
        const char16_t* number;
        int kind;
    } cases[] = {{838, u"+111", 1}, {839, u"+222", 2}, {840, u"+333", 0},
                 {841, u"+41", 1},  {842, u"+52", 2},  {843, u"+50", 0}};
    for (const auto& c : cases) {
        host.dialToNumber.clear();
        dlg.SendMessage(WM_COMMAND, c.command, 0);
        ASSERT_EQ(host.dialToNumber.size(), 1u) << c.command;
        EXPECT_EQ(host.dialToNumber[0].number, c.number) << c.command;
        EXPECT_EQ(host.dialToNumber[0].kind, c.kind) << c.command;
        EXPECT_EQ(host.dialToNumber[0].contact, bob.Get());
    }
    host.dialToNumber.clear();
    bob->m_sHomePhone.clear();
    bob->m_ExtraData.Clear();
    dlg.OnDialContactNumber(840);
    dlg.OnDialContactNumber(842);
    dlg.OnDialContactNumber(844);
    EXPECT_TRUE(host.dialToNumber.empty());
}

// The block box for a contact of the main list, closed with Yes and the remove option ticked, tells
// the main window, which blocks the contact and takes it out of the roster; No changes nothing.
TEST_F(ContactActionsTest, TheBlockBoxClosedWithYesAndRemoveBlocksAndRemoves)
{
    CMainDlgHost mainHost(&ctx, nullptr);
    ASSERT_TRUE(mainHost.Create());
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), carol = Contact(u"carol@velmo.test");
    boxes.boxAnswer = IDNO;
    CBlockContactMsgBox declined(carol.Get(), nullptr, true);
    EXPECT_EQ(declined.DoModal(), IDNO);
    EXPECT_EQ(carol->m_dwSubscription & 8u, 0u);
    boxes.boxAnswer = IDYES;
    boxes.boxCheckState = 2;
    CBlockContactMsgBox box(bob.Get(), nullptr, true);
    EXPECT_EQ(box.DoModal(), IDYES);
    EXPECT_EQ(box.GetRemoveOption(), CBlockContactMsgBox::kRemoveAsWell);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption + u": " + boxes.boxes[1].text, u"Block contact: Are you sure you want to block bob?");
    EXPECT_EQ(boxes.boxes[1].defaultButton, 2);
    EXPECT_TRUE(boxes.boxes[1].checkBox);
    EXPECT_EQ(bob->m_dwSubscription & 8u, 8u);
    EXPECT_EQ(ctx.removed, std::vector<std::u16string>{u"bob 1"});
}

} // namespace velmo_dlg_contact_actions_test
