// The main window opens its module windows on the offscreen platform: chat windows found again or
// cascaded, pop-ups stacked in their slots with their sounds and settings, call notifications, and the
// ids that open nothing. Pop-ups and call notifications are recording windows.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/CallNotificationDlg.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/PopDlg.h"
#include "guiutils/SndMan.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "runtime/SettingsReg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace velmo_dlg_modules_test {

namespace {

using apptest::RecordingNotification;
using apptest::RecordingPopup;

class ModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        ModuleFactories& f = CurrentModuleFactories();
        f.playSound = [this](UINT id) { sounds.push_back(id); };
        f.makePopup = [this](int slot, int ms, bool held) {
            auto p = std::make_unique<RecordingPopup>(slot, ms, held);
            popups.push_back(p.get());
            return p;
        };
        f.makeCallNotification = [this] {
            auto n = std::make_unique<RecordingNotification>();
            notifications.push_back(n.get());
            return n;
        };
        notify.Reset();
        ASSERT_TRUE(notify.Save());
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        notify.Reset();
        notify.Save();
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids, int presence = 2)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            u->m_nPresence = presence;
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    win::ui::Window* Popup(int kind, CGUIUsers* users = nullptr, const std::u16string& text2 = u"")
    {
        return dlg->ShowModule(MODULE_POP_DLG, users, u"text", nullptr, kind, text2, 7);
    }

    // The notification settings are this process's own.
    apptest::UserFolders folders{"vmod"};
    ModuleFactories saved;
    CSettingsReg::CNotifications notify;
    std::vector<UINT> sounds;
    std::vector<RecordingPopup*> popups;
    std::vector<RecordingNotification*> notifications;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Every id without a window of its own opens nothing and only gives the contact list the selection
// source back.
TEST_F(ModulesTest, IdsThatOpenNothingOnlyResetTheSelectionSource)
{
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.test"});
    // 55 runs the add-friends hub (its wiring test has it).
    const int ids[] = {2, 6, 10, 13, 22, 25, 29, 34, 35, 39, 42, 43, 44, 45, 46, 50, 53,
                       56, 57, 58, 59, 60, 100, -1};
    for (int id : ids) {
        SCOPED_TRACE(id);
        dlg->SetTargetUsers(27, users.Get());
        EXPECT_EQ(dlg->ShowModule(id, users.Get(), u"x", nullptr, 1, u"y", 1), nullptr);
        EXPECT_EQ(dlg->GetTargetSource(), 62);
    }
    EXPECT_TRUE(popups.empty() && notifications.empty());
    EXPECT_TRUE(dlg->Modules().chats.empty());
}

// The same contact without a group id finds its window again; a message of a group opens a second
// window 15 pixels below and right of the first, which itself opened 15 pixels up and left of where a
// new chat window is made. The second window keeps the group's id, and a chat id of its own.
TEST_F(ModulesTest, ChatWindowsAreFoundAgainOrCascaded)
{
    CChatWnd probe;
    ASSERT_TRUE(probe.Create());
    const QPoint made = probe.pos();
    probe.DestroyWindow();

    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    dlg->SetTargetUsers(27, bob.Get());
    win::ui::Window* first = dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", nullptr, 0, u"", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    QApplication::processEvents();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(first->pos(), made - QPoint(15, 15));
    EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", nullptr, 0, u"", 0), first);
    EXPECT_EQ(dlg->Modules().chats.size(), 1u);
    auto* chat = dynamic_cast<CChatWnd*>(first);
    ASSERT_NE(chat, nullptr);
    CObjPtr<CGUIUsers> session;
    chat->GetChatSession(session);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->GetCount(), 1u);

    ChatStartRecord other;
    other.chatId = u"group-2";
    win::ui::Window* second = dlg->ShowModule(MODULE_CHAT, bob.Get(), u"FB", &other, 0, u"Minimized", 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    QApplication::processEvents();
    EXPECT_EQ(second->pos(), first->pos() + QPoint(15, 15));
    EXPECT_TRUE(second->isMinimized());
    auto* chat2 = dynamic_cast<CChatWnd*>(second);
    EXPECT_EQ(chat2->m_strGroupId, u"group-2");
    EXPECT_FALSE(chat2->m_strChatId.empty());
    EXPECT_NE(chat2->m_strChatId, u"group-2") << "the command API's name for the window is its own";
    EXPECT_NE(chat2->m_strChatId, chat->m_strChatId);
    EXPECT_TRUE(chat2->m_bFacebookChat);
    EXPECT_FALSE(chat->m_bFacebookChat);
    // The same group id finds the second window, a message of no group the first; another user count
    // finds neither.
    EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", &other, 0, u"", 0), second);
    const ChatStartRecord oneToOne;
    EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", &oneToOne, 0, u"", 0), first);
    CObjPtr<CGUIUsers> two = Users({u"bob@velmo.test", u"carol@velmo.test"});
    win::ui::Window* third = dlg->ShowModule(MODULE_CHAT, two.Get(), u"", nullptr, 0, u"", 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(dlg->Modules().chats.size(), 3u);

    // A request without a record matches a window of any group id.
    EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", nullptr, 0, u"", 0), first);
    first->DestroyWindow();
    EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", nullptr, 0, u"", 0), second);

    // A window closed without telling the main window is found gone and a new one opens for it.
    third->DestroyWindow();
    QApplication::processEvents();
    win::ui::Window* again = dlg->ShowModule(MODULE_CHAT, two.Get(), u"", nullptr, 0, u"", 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(dlg->Modules().chats.size(), 2u);
    EXPECT_TRUE(again->isVisible());
}

// A message asks for its chat "Minimized" (the incoming-message path in the text, the module's own
// callers in the second text): a chat it opens waits minimised, one already open stays where it is and
// leaves the keyboard with the window in use; the user's own request brings the chat up with it. (This
// platform activates every window it shows; that a new chat leaves the keyboard alone is seen on a
// real X server with a window manager, in the desktop test.)
TEST_F(ModulesTest, AMessageForAChatLeavesTheKeyboardWhereItIs)
{
    struct Form {
        const char16_t* text;
        const char16_t* text2;
    };
    for (const Form form : {Form{u"Minimized", u""}, Form{u"", u"Minimized"}}) {
        SCOPED_TRACE(std::string(form.text[0] ? "text" : "second text"));
        CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
        auto* chat = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, bob.Get(), form.text, nullptr, 0, form.text2, 0));
        ASSERT_NE(chat, nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(chat->isMinimized());
        EXPECT_TRUE(chat->testAttribute(Qt::WA_ShowWithoutActivating));

        chat->showNormal();
        QWidget typing;
        typing.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&typing));
        typing.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&typing));
        EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), form.text, nullptr, 0, form.text2, 0), chat);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &typing);

        EXPECT_EQ(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", nullptr, 0, u"", 0), chat);
        EXPECT_TRUE(QTest::qWaitForWindowActive(chat));
        chat->DestroyWindow();
        QApplication::processEvents();
    }
}

// The command window finds chat windows by their chat id and asks which one is active; a group id
// is not a window's chat id.
TEST_F(ModulesTest, ChatWindowsAreFoundByTheirIdAndTheActiveOneNamed)
{
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    ChatStartRecord one, two;
    one.chatId = u"group-1";
    two.chatId = u"group-2";
    auto* first = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", &one, 0, u"", 0));
    auto* second = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, bob.Get(), u"", &two, 0, u"", 0));
    ASSERT_TRUE(first && second);
    const std::u16string secondId = second->m_strChatId;
    first->m_bActive = FALSE;
    second->m_bActive = FALSE;
    EXPECT_EQ(dlg->FindChatWindow(secondId), static_cast<CChatDlg*>(second));
    EXPECT_EQ(dlg->FindChatWindow(u"group-2"), nullptr);
    EXPECT_EQ(dlg->FindChatWindow(u""), nullptr);
    EXPECT_EQ(dlg->GetActiveChatId(), u"") << "none is active";
    second->m_bActive = TRUE;
    EXPECT_EQ(dlg->GetActiveChatId(), secondId);
    // A window gone is not found any more.
    second->DestroyWindow();
    QApplication::processEvents();
    EXPECT_EQ(dlg->FindChatWindow(secondId), nullptr);
    EXPECT_EQ(dlg->GetActiveChatId(), u"");
}

// Three pop-ups take the slots 0, 1 and 2 and show one above the other; one opened while another is
// hovered starts held; a pop-up whose window went frees its slot.
TEST_F(ModulesTest, PopupsStackInSlotsAndStartHeldWhileOneIsHovered)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Popup(4), nullptr);
    ASSERT_EQ(popups.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(popups[i]->slot, i);
        EXPECT_FALSE(popups[i]->held);
        EXPECT_EQ(popups[i]->displayMs, -1);
    }
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(popups[i]->window.isVisible()) << i;
    popups[1]->hovered = true;
    ASSERT_NE(Popup(4), nullptr);
    EXPECT_EQ(popups[3]->slot, 3);
    EXPECT_TRUE(popups[3]->held);
    // The highest pop-up's window goes without a word: the next takes its slot.
    popups[3]->window.DestroyWindow();
    popups[1]->hovered = false;
    ASSERT_NE(Popup(4), nullptr);
    EXPECT_EQ(popups[4]->slot, 3);
    EXPECT_FALSE(popups[4]->held);
    EXPECT_EQ(dlg->Modules().popups.size(), 4u);
}

// Each kind's display time and sound; kinds 0-3 open only while their notification setting is on,
// but their sound plays either way.
TEST_F(ModulesTest, PopupKindsHaveTheirTimesSoundsAndSettings)
{
    struct Case {
        int kind;
        int ms;
        UINT sound; // 0: none
    };
    const Case cases[] = {{0, 5000, 4},   {1, 9000, 0},   {2, 9000, 0},  {3, 9000, 0},   {4, -1, 0},
                          {5, 9000, 0},   {6, 9000, 0},   {7, 25000, 0}, {13, 25000, 0}, {14, 9000, 0}};
    const Snd::SoundInfo* vm = Snd::FindSoundByLogName(u"SOMEONE_SENDS_ME_VM");
    const Snd::SoundInfo* files = Snd::FindSoundByLogName(u"SOMEONE_SENDS_ME_FILES");
    const Snd::SoundInfo* chat = Snd::FindSoundByLogName(u"SOMEONE_SENDS_ME_CHAT");
    ASSERT_TRUE(vm && files && chat);
    const UINT expected[] = {4, vm->id, files->id, 0, 0, chat->id, chat->id, 0, 0, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].kind);
        sounds.clear();
        ASSERT_NE(Popup(cases[i].kind), nullptr);
        EXPECT_EQ(popups.back()->displayMs, cases[i].ms);
        EXPECT_EQ(popups.back()->kind, cases[i].kind);
        EXPECT_EQ(sounds, expected[i] ? std::vector<UINT>{expected[i]} : std::vector<UINT>{});
    }
    // Each of the four settings switched off: the sound, no pop-up.
    int32_t CSettingsReg::CNotifications::*settings[] = {
        &CSettingsReg::CNotifications::LoggedIn, &CSettingsReg::CNotifications::VideoMsg,
        &CSettingsReg::CNotifications::SendFiles, &CSettingsReg::CNotifications::ChatMsg};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        notify.Reset();
        notify.*settings[kind] = 0;
        ASSERT_TRUE(notify.Save());
        sounds.clear();
        const size_t before = popups.size();
        EXPECT_EQ(Popup(kind), nullptr);
        EXPECT_EQ(popups.size(), before);
        EXPECT_EQ(sounds, expected[kind] ? std::vector<UINT>{expected[kind]} : std::vector<UINT>{});
        // The other kinds still open.
        EXPECT_NE(Popup((kind + 1) % 4), nullptr);
    }
}

// The address is the first user's jid, except for kinds 6 and 11-13, which keep the second text; kind
// 3 runs right to left for "RTL".
TEST_F(ModulesTest, APopupsAddressComesFromItsUserOrItsSecondText)
{
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    struct Case {
        int kind;
        bool withUser;
        const char16_t* text2;
        const char16_t* address;
        bool rtl;
    };
    const Case cases[] = {
        {0, true, u"ignored", u"bob@velmo.test", false}, {0, false, u"given", u"given", false},
        {6, true, u"kept", u"kept", false},              {11, true, u"kept", u"kept", false},
        {13, true, u"kept", u"kept", false},             {3, true, u"RTL", u"bob@velmo.test", true},
        {3, true, u"rtl", u"bob@velmo.test", true},      {3, true, u"", u"bob@velmo.test", false},
        {5, true, u"RTL", u"bob@velmo.test", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(Popup(c.kind, c.withUser ? bob.Get() : nullptr, c.text2), nullptr);
        EXPECT_EQ(popups.back()->address, c.address);
        EXPECT_EQ(popups.back()->rightToLeft, c.rtl);
        EXPECT_EQ(popups.back()->text, u"text");
        EXPECT_EQ(popups.back()->attached, 7u);
    }
}

// Kind 15 is made once while one is open; the other kinds each get their own, owned by the main
// window and not shown by it.
TEST_F(ModulesTest, ACallNotificationOfKind15IsMadeOnce)
{
    win::ui::Window* link = dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"Link enabled", nullptr, 15, u"t2", 0);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_TRUE(notifications[0]->link);
    EXPECT_EQ(notifications[0]->text, u"t2");
    EXPECT_EQ(notifications[0]->owner, dlg.get());
    EXPECT_FALSE(link->isVisible());
    EXPECT_EQ(dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 15, u"", 0), link);
    EXPECT_EQ(notifications.size(), 1u);
    win::ui::Window* other = dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 3, u"", 0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, link);
    EXPECT_FALSE(notifications[1]->link);
    EXPECT_NE(dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 3, u"", 0), other);
    // Once the kind-15 window is gone a new one is made.
    notifications[0]->window.DestroyWindow();
    win::ui::Window* again = dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 15, u"", 0);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(notifications.size(), 4u);
}

// The program's own rows open the real pop-up and call notification windows: pop-ups stacked from the
// work area's bottom-right corner, one Call Me notification at a time.
TEST_F(ModulesTest, TheProgramsRowsOpenThePopupAndTheCallNotificationWindows)
{
    const ModuleFactories program = DefaultModuleFactories();
    CurrentModuleFactories().makePopup = program.makePopup;
    CurrentModuleFactories().makeCallNotification = program.makeCallNotification;
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    auto* first = dynamic_cast<CPopDlg*>(Popup(4, bob.Get()));
    auto* second = dynamic_cast<CPopDlg*>(Popup(4, bob.Get()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetKind(), 4);
    EXPECT_EQ(second->GetStackIndex(), 1);
    EXPECT_EQ(first->geometry().bottom() - second->geometry().bottom(), CPopDlg::kSlotStep);
    EXPECT_EQ(dlg->Modules().popups.size(), 2u);
    // A tall call pop-up makes the next one leave room for it: 32 px higher in its slot.
    auto* tall = dynamic_cast<CPopDlg*>(Popup(8, bob.Get(), u"conf"));
    ASSERT_NE(tall, nullptr);
    EXPECT_TRUE(tall->IsTall());
    auto* above = dynamic_cast<CPopDlg*>(Popup(4, bob.Get()));
    ASSERT_NE(above, nullptr);
    EXPECT_TRUE(above->IsOthersTall());
    EXPECT_EQ(second->geometry().bottom() - above->geometry().bottom(), 2 * CPopDlg::kSlotStep + 32);

    auto* callMe = dynamic_cast<CCallNotificationDlg*>(
        dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"Link enabled", nullptr, 15, u"bob@velmo.test", 0));
    ASSERT_NE(callMe, nullptr);
    EXPECT_EQ(callMe->GetKind(), 15);
    // The link note's line makes the window 30 px taller (it is 194 plus one frame high without).
    EXPECT_EQ(callMe->height(),
              CCallNotificationDlg::kClientHeight + GetSystemMetrics(SM_CXFRAME) + CCallNotificationDlg::kExtraLine);
    EXPECT_EQ(dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 15, u"bob@velmo.test", 0), callMe);
    // A window that goes leaves the registry with it.
    QPointer<CPopDlg> gone(first);
    first->DestroyWindow();
    EXPECT_FALSE(gone);
    dlg->Modules().Prune();
    EXPECT_EQ(dlg->Modules().popups.size(), 3u);
}

// The program's pop-ups take the history entry their text names and the chat session of their line;
// the main window forgets a pop-up or a call notification the moment it goes and acts on its choice.
TEST_F(ModulesTest, TheProgramsPopupsTakeTheirEntriesAndTheirEndIsActedOn)
{
    const ModuleFactories program = DefaultModuleFactories();
    CurrentModuleFactories().makePopup = program.makePopup;
    CurrentModuleFactories().makeCallNotification = program.makeCallNotification;
    CurrentModuleFactories().makeChat = program.makeChat;
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg& main = *host.MainDlg();
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});

    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_sId = u"vm7";
    hist::GetVODMgr()->AddEntry(entry.Get(), false);
    auto* message = dynamic_cast<CPopDlg*>(main.ShowModule(MODULE_POP_DLG, bob.Get(), u"vm7", nullptr, 1, u"", 0));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetVideoMessage(), entry.Get());
    EXPECT_FALSE(message->GetSecondLine().empty());
    auto* unknown = dynamic_cast<CPopDlg*>(main.ShowModule(MODULE_POP_DLG, bob.Get(), u"vm-gone", nullptr, 1, u"", 0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetVideoMessage(), nullptr);
    EXPECT_TRUE(unknown->GetSecondLine().empty()) << "the set-up failed";

    // A line of a multi-chat: the session of the chat window that holds its sender.
    CObjPtr<CGUIUsers> group = Users({u"bob@velmo.test", u"carol@velmo.test"});
    auto* chat = dynamic_cast<CChatWnd*>(main.ShowModule(MODULE_CHAT, group.Get(), u"", nullptr, 0, u"", 0));
    ASSERT_NE(chat, nullptr);
    auto* line = dynamic_cast<CPopDlg*>(main.ShowModule(MODULE_POP_DLG, bob.Get(), u"hello", nullptr, 3, u"", 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetSecondLine(), u"started a multi-chat");
    chat->showMinimized();
    const size_t open = main.Modules().popups.size();
    // Clicking the line: the pop-up leaves the map as it goes, and its chat window comes up.
    QPointer<CPopDlg> lineAlive(line);
    line->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, 90));
    EXPECT_FALSE(lineAlive);
    EXPECT_EQ(main.Modules().popups.size(), open - 1);
    EXPECT_FALSE(chat->isMinimized());
    main.Modules().Prune();
    EXPECT_TRUE(main.Modules().closingPopups.empty());

    // A call notification leaves its map as it goes; the answer goes to the call manager.
    auto* call = dynamic_cast<CCallNotificationDlg*>(
        main.ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 7, u"bob@velmo.test", 0));
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(main.Modules().notifications.size(), 1u);
    call->SendMessage(WM_CLOSE);
    EXPECT_TRUE(main.Modules().notifications.empty());
    entry->Remove();
    hist::CVODMgr::ReleaseHistoryMgr();
}

// When the buddy timer fires with a video message waiting, the message's pop-up opens for its sender
// with the message id; a message the history no longer holds still opens one, without an address.
TEST_F(ModulesTest, TheBuddyTimerOpensTheWaitingMessagesPopup)
{
    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_sId = u"vm42";
    entry->m_pUsers = Users({u"buddy@velmo.test"});
    hist::GetVODMgr()->AddEntry(entry.Get(), false);
    dlg->m_strPendingBuddyMsgId = u"vm42";
    dlg->OnTimer(15);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 1);
    EXPECT_EQ(popups[0]->text, u"vm42");
    EXPECT_EQ(popups[0]->address, u"buddy@velmo.test");
    dlg->m_strPendingBuddyMsgId = u"vm-gone";
    dlg->OnTimer(15);
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1]->text, u"vm-gone");
    EXPECT_EQ(popups[1]->address, u"");
    entry->Remove();
    hist::CVODMgr::ReleaseHistoryMgr();
}

} // namespace velmo_dlg_modules_test
