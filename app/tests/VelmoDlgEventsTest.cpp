// The main window's observer on the offscreen platform: the module windows' questions answered before
// Notify returns, their requests carried out, the contacts' presence changes, the connection's loss,
// the own presence and the key filter.
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/ChatEvents.h"
#include "guidlgs/ChatWnd.h"
#include "im/ChatHistoryMgr.h"
#include "model/AppHelpers.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Text.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "guiutils/AddFriendEvents.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/GuiNotifier.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlgEvents.h"
#include "settings/WelcomeCenterDlg.h"
#include "settings/WelcomeEvents.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>
#include <initializer_list>

namespace velmo_dlg_events_test {

namespace {


// Records the change kinds a user tells its observers.
struct ChangeRecorder : CObserver {
    void OnNotify(CEvtBase* e) override
    {
        if (auto* c = dynamic_cast<CEvtUserChange*>(e))
            kinds.push_back(c->GetKinds());
        CObserver::OnNotify(e);
    }
    std::vector<DWORD> kinds;
};

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        CurrentModuleFactories().playSound = [this](UINT id) { sounds.push_back(id); };
        CurrentModuleFactories().makePopup = [this](int, int, bool) {
            auto p = std::make_unique<apptest::RecordingPopup>();
            popups.push_back(p.get());
            return p;
        };
        CSettingsReg::CNotifications n;
        n.Reset();
        n.Save();
        me = GetSignedInUser();
        me->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg->CreateModeless());
        sender.Attach(dlg.get());
    }
    void TearDown() override
    {
        dlg->DestroyWindow();
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        me->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    template <class E>
    CObjPtr<E> Send(E* event)
    {
        CObjPtr<E> held(event);
        sender.Notify(event);
        return held;
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, int presence, DWORD subscription = 0x3)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(subscription);
        u->m_nPresence = presence;
        u->m_nPreviousPresence = -7;
        return u;
    }

    // The notification settings are this process's own.
    apptest::UserFolders folders{"vevt"};
    ModuleFactories saved;
    std::vector<UINT> sounds;
    std::vector<apptest::RecordingPopup*> popups;
    CObjPtr<CGUIUser> me;
    CSubject sender;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Each question is answered from the main window's state when Notify returns.
TEST_F(EventsTest, QuestionsAreAnsweredBeforeNotifyReturns)
{
    dlg->m_nMaxUnknownUsers = 11;
    dlg->m_nMaxRosterUsers = 250;
    dlg->m_nSecureConnection = 1;
    dlg->m_nShowChatBanner = 1;
    dlg->m_nFilesSendPermission = 1;
    dlg->m_nChatHistoryAvailable = 1;
    dlg->m_nChatUsers = 9;
    dlg->m_ullResourceIdleInterval = 123456789;
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
    struct Case {
        const char* name;
        std::function<LONGLONG()> ask;
        LONGLONG answer;
    };
    const Case cases[] = {
        {"max unknown", [&] { return Send(new CEvAFU_MaxAllowedUnknownUsers)->m_Result; }, 11},
        {"max roster", [&] { return Send(new CEvAFU_MaxAllowedRoserUsers)->m_Result; }, 250},
        {"user count", [&] { return Send(new CEvAFU_UserCount)->m_Result; }, 0},
        {"unknown count", [&] {
             Contact(u"dave@velmo.test", 5);
             Contact(u"erin@velmo.test", 5, 0); // not a contact
             Contact(u"frank@velmo.test", 2);
             return Send(new CEvAFU_UnknownUserCount)->m_Result;
         }, 1},
        {"mode", [&] { return Send(new CEvGEN_GetVELMOMode)->m_Result; }, 1},
        {"signed out", [&] { return Send(new CEvGEN_LoginOK)->m_Result; }, 0},
        {"signed in", [&] {
             dlg->m_bSignedIn = TRUE;
             const LONG answer = Send(new CEvGEN_LoginOK)->m_Result;
             dlg->m_bSignedIn = FALSE;
             return answer;
         }, 1},
        {"connected", [&] { return Send(new CEvGEN_IsJabberConnected)->m_Result; }, 0},
        {"net usage", [&] { return Send(new CEvGEN_IsJabberNetUsageValid)->m_Result; }, 0},
        {"secure", [&] { return Send(new CEvChat_GetConnectionSecureState)->m_Result; }, 1},
        {"banner", [&] { return Send(new CEvChat_GetShowBanner)->m_Result; }, 1},
        {"files", [&] { return Send(new CEvChat_GetFilesSendPermission)->m_Result; }, 1},
        {"history", [&] { return Send(new CEvChat_IsHistoryAvailable)->m_Result; }, 1},
        {"chat users", [&] { return Send(new CEvChat_GetChatUsers)->m_Result; }, 9},
        {"idle", [&] { return LONGLONG(Send(new CEvChat_GetResourceIdleInterval)->m_Result); }, 123456789},
        {"no context for a send", [&] {
             CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", 2);
             return LONGLONG(Send(new CEvChat_PostChatMsg(bob.Get(), u"hi", FALSE, u"", nullptr, u"", FALSE, nullptr))
                                 ->m_Result);
         }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ask(), c.answer) << c.name;
    dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
    EXPECT_EQ(Send(new CEvGEN_GetVELMOMode)->m_Result, 0);
}

// A chat window's two questions about its participants: all reachable now (an empty list is not), and
// any of unknown presence (phone-book entries aside) or of the social network.
TEST_F(EventsTest, AChatWindowLearnsWhetherItsParticipantsAreReachable)
{
    int created = 0;
    CObjPtr<CGUIUser> fb = GetOrCreateUser(u"-100@chat.facebook.com", created, true);
    CObjPtr<CGUIUser> book = GetOrCreateUser(u"PHONEBOOK:3@PB", created, true);
    ASSERT_EQ(fb->GetUserType(), USER_FACEBOOK);
    book->m_nPresence = 5;
    fb->m_nPresence = 2;
    const auto list = [&](std::initializer_list<CGUIUser*> members) {
        CObjPtr<CGUIUsers> l(new CGUIUsers);
        for (CGUIUser* u : members)
            l->SetAt(u->GetUserName(), u);
        return l;
    };
    CObjPtr<CGUIUser> online = Contact(u"bob@velmo.test", 2), busy = Contact(u"carol@velmo.test", 1),
                      away = Contact(u"dave@velmo.test", 4), offline = Contact(u"erin@velmo.test", 0),
                      unknown = Contact(u"frank@velmo.test", 5);
    struct Case {
        const char* name;
        CObjPtr<CGUIUsers> users;
        LONG allReachable, unknownOrSocial;
    };
    const Case cases[] = {
        {"empty", list({}), 0, 0},
        {"online, busy, away", list({online.Get(), busy.Get(), away.Get()}), 1, 0},
        {"one offline", list({online.Get(), offline.Get()}), 0, 0},
        {"unknown", list({online.Get(), unknown.Get()}), 0, 1},
        {"unknown phone-book entry", list({online.Get(), book.Get()}), 0, 0},
        {"social", list({fb.Get()}), 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(new CEvChat_CheckAllUsersOnline(c.users.Get()))->m_Result, c.allReachable) << c.name;
        EXPECT_EQ(Send(new CEvChat_CheckAnyUserUnknownOrFacebook(c.users.Get()))->m_Result, c.unknownOrSocial) << c.name;
    }
}

// A chat window closes the chat pop-ups of its contact, and no other pop-up; the tray state follows a
// module's request.
TEST_F(EventsTest, AChatWindowClosesItsContactsChatPopups)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", 2), carol = Contact(u"carol@velmo.test", 2);
    const auto one = [](CGUIUser* u) {
        CObjPtr<CGUIUsers> l(new CGUIUsers);
        l->SetAt(u->GetUserName(), u);
        return l;
    };
    auto* chat = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, one(bob.Get()).Get(), u"", nullptr, 0, u"", 0));
    ASSERT_NE(chat, nullptr);
    dlg->ShowModule(MODULE_POP_DLG, one(bob.Get()).Get(), u"hi", nullptr, 3, u"", 0);
    dlg->ShowModule(MODULE_POP_DLG, one(carol.Get()).Get(), u"hello", nullptr, 3, u"", 0);
    dlg->ShowModule(MODULE_POP_DLG, one(bob.Get()).Get(), u"", nullptr, 0, u"", 0);
    ASSERT_EQ(popups.size(), 3u);
    const HWND ids[] = {popups[0]->window.GetSafeHwnd(), popups[1]->window.GetSafeHwnd(), popups[2]->window.GetSafeHwnd()};
    Send(new CEvChat_CloseChatPopup(chat));
    EXPECT_FALSE(::IsWindow(ids[0]));
    EXPECT_TRUE(::IsWindow(ids[1]));
    EXPECT_TRUE(::IsWindow(ids[2]));
    Send(new CEvChat_CloseChatPopup(nullptr));

    Send(new CEvGEN_ChangeStatusInTray(2));
    EXPECT_EQ(dlg->m_nTrayState, 2);
    Send(new CEvGEN_ChangeStatusInTray(0));
    EXPECT_EQ(dlg->m_nTrayState, 0);
}

// A chat window's line goes into the chat-history file.
TEST_F(EventsTest, AChatLineGoesIntoTheChatHistory)
{
    apptest::ThreadCtxRelease release;
    testsupport::TempFolder dir{"velmo-chat-history"};
    const std::string file = dir.Path() + "/ChatHistory.db";
    CChatHistoryMgr& history = CChatHistoryMgr::Instance();
    ASSERT_TRUE(history.InitDB(win::Utf8ToUtf16(file)));
    std::array<std::u16string, CEvChat_AddHistory::kParticipants> to{u"bob", u"carol"};
    Send(new CEvChat_AddHistory(u"alice", u"hello both", 133000000000000000ull, to));
    ASSERT_TRUE(history.CloseDB());
    const testsupport::SqliteShellResult rows =
        testsupport::RunSqliteShell(file, "SELECT count(*), msg_text, datecreated FROM d_1;");
    EXPECT_EQ(rows.output, "1|hello both|133000000000000000\n");
}

// Requests: a module opened through the event, the target users and their source, a message sent to
// the main window and handled before Notify returns, a user watched.
TEST_F(EventsTest, RequestsAreCarriedOutAtOnce)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", 2);
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(bob->GetUserName(), bob);

    dlg->SetTargetUsers(27, users.Get());
    Send(new CEvGEN_ShowModule(MODULE_POP_DLG, users.Get(), u"", nullptr, 4, u"", 0));
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 4);
    EXPECT_EQ(popups[0]->address, u"bob@velmo.test");
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    Send(new CEvGEN_SetModelUsersMenu(reinterpret_cast<void*>(intptr_t(11)), users.Get()));
    EXPECT_EQ(dlg->GetTargetSource(), 11);
    Send(new CEvGEN_SetModelUsersMenu(nullptr, users.Get()));
    EXPECT_EQ(dlg->GetTargetSource(), 0);

    // The resubscription timer's message, handled before the event's Notify returns.
    dlg->m_nResubscribeTimer = 8;
    Send(new CEvGEN_PostMessage(WM_TIMER, 8, 0));
    EXPECT_EQ(dlg->m_nResubscribeTimer, 0u);

    // A watched user's coming online reaches the main window.
    CObjPtr<CGUIUser> carol = Contact(u"carol@velmo.test", 0);
    carol->NotifyChanged(USER_CHANGE_LOGGEDIN);
    EXPECT_EQ(popups.size(), 1u);
    Send(new CEvAFU_AdviseUser(carol.Get()));
    carol->NotifyChanged(USER_CHANGE_LOGGEDIN | USER_CHANGE_STATUS);
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1]->kind, 0);
    EXPECT_EQ(popups[1]->address, u"carol@velmo.test");
}

// The welcome center's events: its camera-in-use bit set and cleared, and the chosen photo made the
// own picture at 264 x 216, the previous picture going back with the event.
TEST_F(EventsTest, TheWelcomeCenterSetsTheCameraBitAndTheOwnPicture)
{
    Send(new CEvWelcome_SetCameraInUse(16, 0));
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 16u);
    Send(new CEvWelcome_SetCameraInUse(16, 1));
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 0u);

    BitmapCore previous;
    std::swap(previous, me->m_Picture);
    me->m_Picture.Create(10, 10, 24);
    BitmapCore photo;
    photo.Create(132, 108, 24);
    CObjPtr<CEvWelcome_SetSelfPicture> event = Send(new CEvWelcome_SetSelfPicture(photo));
    EXPECT_TRUE(photo.IsEmpty()) << "the event took the photo over";
    EXPECT_EQ(me->m_Picture.GetWidth(), 264);
    EXPECT_EQ(me->m_Picture.GetHeight(), 216);
    EXPECT_EQ(event->m_Picture.GetWidth(), 10) << "the previous picture goes with the event";
    std::swap(previous, me->m_Picture);
}

// Module 52 opens one welcome center, which holds camera bit 16 until it closes; once it has gone, the
// next request makes a new one.
TEST_F(EventsTest, TheWelcomeCenterOpensOnceAndGivesTheCameraBackWhenItGoes)
{
    QPointer<win::ui::Window> first = dlg->ShowModule(MODULE_WELCOME_CENTER, nullptr, u"", nullptr, 0, u"", 0);
    ASSERT_TRUE(first);
    EXPECT_NE(dynamic_cast<CWelcomeCenterDlg*>(first.data()), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 16u);
    EXPECT_EQ(dlg->ShowModule(MODULE_WELCOME_CENTER, nullptr, u"", nullptr, 0, u"", 0), first.data());
    first->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 16u) << "the closing is posted";
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 0u);
    win::ui::Window* second = dlg->ShowModule(MODULE_WELCOME_CENTER, nullptr, u"", nullptr, 0, u"", 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dlg->GetCameraInUseMask() & 16, 16u);
    second->DestroyWindow();
    QApplication::processEvents();
}

// Only a contact's coming online now opens the signed-in pop-up; the own user's changes only update
// the status line.
TEST_F(EventsTest, OnlyAContactComingOnlineNowOpensTheSignedInPopup)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", 2);
    bob->Attach(dlg.get());
    struct Case {
        DWORD kinds;
        bool opens;
    };
    const Case cases[] = {{USER_CHANGE_LOGGEDIN | USER_CHANGE_STATUS, true},
                          {USER_CHANGE_LOGGEDIN | USER_CHANGE_DELAYED | USER_CHANGE_STATUS, false},
                          {USER_CHANGE_STATUS, false},
                          {USER_CHANGE_STATUS_STR, false},
                          {USER_CHANGE_LOGGEDIN, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        popups.clear();
        sounds.clear();
        bob->NotifyChanged(c.kinds);
        EXPECT_EQ(popups.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(sounds.size(), c.opens ? 1u : 0u);
    }

    // The own user: never a pop-up; its status text, or the prompt when it has none.
    CIMMainDlg* pane = dlg->ContactPane();
    ASSERT_NE(pane, nullptr);
    popups.clear();
    me->m_sStatusText = u"at lunch";
    const int headers = pane->m_nHeaderRefreshes;
    me->NotifyChanged(USER_CHANGE_LOGGEDIN | USER_CHANGE_STATUS_STR);
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(pane->GetStatusText(), u"at lunch");
    EXPECT_EQ(pane->m_nHeaderRefreshes, headers + 1);
    me->m_sStatusText.clear();
    me->NotifyChanged(USER_CHANGE_STATUS_STR);
    EXPECT_EQ(pane->GetStatusText(), u"");
    EXPECT_EQ(pane->GetStatusPrompt(), i18n::MsgCatalog::GetText(u"What's your status?"));
    me->NotifyChanged(USER_CHANGE_STATUS);
    EXPECT_EQ(pane->m_nHeaderRefreshes, headers + 3);
    EXPECT_TRUE(popups.empty());
}

// The connection's loss shows every service contact with a known presence offline, walking the users
// last to first; contacts of unknown presence, non-contacts, phone-book entries and the own user stay.
TEST_F(EventsTest, TheLostConnectionResetsOnlyServiceContactsOfKnownPresence)
{
    CObjPtr<CGUIUser> online = Contact(u"bob@velmo.test", 2);
    CObjPtr<CGUIUser> away = Contact(u"carol@velmo.test", 4);
    CObjPtr<CGUIUser> unknown = Contact(u"dave@velmo.test", 5);
    CObjPtr<CGUIUser> stranger = Contact(u"erin@velmo.test", 2, 0);
    int created = 0;
    CObjPtr<CGUIUser> own = GetOrCreateUser(u"alice@velmo.test", created, true);
    own->m_nPresence = 2;
    online->UpdateResource(u"pc", true);
    std::vector<std::u16string> order;
    struct OrderRecorder : CObserver {
        OrderRecorder(std::vector<std::u16string>& o, CGUIUser* u) : order(o), user(u) {}
        void OnNotify(CEvtBase* e) override
        {
            order.push_back(user->GetUserName());
            CObserver::OnNotify(e);
        }
        std::vector<std::u16string>& order;
        CGUIUser* user;
    } onlineSeen(order, online.Get()), awaySeen(order, away.Get());
    online->Attach(&onlineSeen);
    away->Attach(&awaySeen);

    Send(new CEvtJabberDisconnected);
    EXPECT_EQ(online->m_nPresence, 0);
    EXPECT_EQ(online->m_nPreviousPresence, 2);
    EXPECT_TRUE(online->GetResources().empty());
    EXPECT_EQ(away->m_nPresence, 0);
    EXPECT_EQ(away->m_nPreviousPresence, 4);
    EXPECT_EQ(unknown->m_nPresence, 5);
    EXPECT_EQ(unknown->m_nPreviousPresence, -7);
    EXPECT_EQ(stranger->m_nPresence, 2);
    EXPECT_EQ(own->m_nPresence, 2);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"carol", u"bob"}));
    online->Detach(&onlineSeen);
    away->Detach(&awaySeen);
}

// The own presence: kept in the own user and the window, shown in the sign-in pane while the XMPP
// connection is down, told as a presence and status change.
TEST_F(EventsTest, SetMyStatusKeepsShowsAndTellsTheOwnPresence)
{
    ChangeRecorder changes;
    me->Attach(&changes);
    me->m_nPresence = 2;
    dlg->SetMyStatus(4, true);
    EXPECT_EQ(me->m_nPresence, 4);
    EXPECT_EQ(me->m_nPreviousPresence, 2);
    ASSERT_NE(dlg->LoginPane(), nullptr);
    EXPECT_EQ(dlg->LoginPane()->m_strStatusText, CVelmoDlg::GetStatusText(4, true));
    EXPECT_EQ(dlg->LoginPane()->m_nStatusPresence, 4);
    EXPECT_EQ(changes.kinds, std::vector<DWORD>{0x180});
    me->Detach(&changes);
}

// Return never reaches a control; every other key does.
TEST_F(EventsTest, TheKeyFilterEatsReturnOnly)
{
    struct Case {
        UINT message;
        WPARAM key;
        BOOL eaten;
    };
    const Case cases[] = {{WM_KEYDOWN, VK_RETURN, TRUE}, {WM_KEYDOWN, VK_ESCAPE, FALSE}, {WM_KEYUP, VK_RETURN, FALSE},
                          {WM_CHAR, VK_RETURN, FALSE}, {WM_KEYDOWN, 'A', FALSE}};
    for (const Case& c : cases) {
        MSG msg{};
        msg.message = c.message;
        msg.wParam = c.key;
        EXPECT_EQ(dlg->PreTranslateMessage(&msg), c.eaten) << c.message << " " << c.key;
    }
    EXPECT_EQ(dlg->PreTranslateMessage(nullptr), FALSE);
}

// A language change gives the pseudo contacts their fixed texts again: the buddy entry its status text
// of the new language (empty without one) and its name, the Facebook entry its name and its connect
// prompt, the phone-book entry "Phone" and every other contact "All" as first group.
TEST_F(EventsTest, ALanguageChangeRetranslatesThePseudoContacts)
{
    int created = 0;
    CObjPtr<CGUIUser> buddy = GetOrCreateUser(u"BUDDY:webcall", created, true);
    CObjPtr<CGUIUser> connect = GetOrCreateUser(u"CONNECTFACEBOOK:fb", created, true);
    CObjPtr<CGUIUser> entry = GetOrCreateUser(u"PHONEBOOK:7@PB", created, true);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", 2);
    ASSERT_EQ(buddy->GetUserType(), USER_BUDDY);
    ASSERT_EQ(connect->GetUserType(), USER_CONNECT_FACEBOOK);
    ASSERT_EQ(entry->GetUserType(), USER_PHONEBOOK);
    for (CGUIUser* u : {buddy.Get(), connect.Get(), entry.Get(), bob.Get()})
        u->SetGroups({u"Old", u"Friends"});
    buddy->m_sStatusText = u"stale";
    dlg->m_buddyStatusTexts[i18n::MsgCatalog::GetLanguage()] = u"Call your friends for free";

    CObjPtr<CEvtLangChanged> changed(new CEvtLangChanged);
    CGuiNotifierSubject::Get().Notify(changed.Get());
    EXPECT_EQ(buddy->m_sStatusText, u"Call your friends for free");
    EXPECT_EQ(buddy->GetDisplayName(), u"Call friends not on Velmo");
    EXPECT_EQ(connect->GetDisplayName(), u"Facebook Friends");
    EXPECT_EQ(connect->m_sStatusText, u"Connect your Facebook");
    EXPECT_EQ(entry->GetGroups(), (std::vector<std::u16string>{u"Phone", u"Friends"}));
    EXPECT_EQ(bob->GetGroups(), (std::vector<std::u16string>{u"All", u"Friends"}));

    dlg->m_buddyStatusTexts.clear();
    CGuiNotifierSubject::Get().Notify(changed.Get());
    EXPECT_EQ(buddy->m_sStatusText, u"");
}

// Command 594 opens the video chat room's page, and nothing while there is none; command 593 opens the
// partner link of the call-me badge.
TEST_F(EventsTest, TheWebLinkCommandsOpenTheirPages)
{
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& address) {
        opened.push_back(address);
        return true;
    });
    dlg->SendMessage(WM_COMMAND, 594, 0);
    EXPECT_TRUE(opened.empty());
    dlg->m_strVideoChatRoomUrl = u"https://rooms.velmo.test/lobby";
    dlg->SendMessage(WM_COMMAND, 594, 0);
    dlg->SendMessage(WM_COMMAND, 593, 0);
    win::ui::SetAddressLauncher(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], u"https://rooms.velmo.test/lobby");
    EXPECT_EQ(opened[1], BuildPartnerLinkUrl(4));
    EXPECT_NE(opened[1].find(u"partner/?vc="), std::u16string::npos);
    EXPECT_NE(opened[1].find(u"&link=4"), std::u16string::npos);
}

} // namespace velmo_dlg_events_test
