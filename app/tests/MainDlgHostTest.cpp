// The application's main-window host against a live main window: every operation it answers reaches
// the window, lower code finds the window through the registration, and nothing reaches a window that
// is gone.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "guiutils/SndMan.h"
#include "app/VelmoDlg.h"
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/IMMainDlg.h"
#include "runtime/RegSettings.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "settings/SettingsDlg.h"
#include "vcalldlg/VCallDlg.h"
#include "vcall/AlertsMgr.h"
#include "vcall/RecordingMgr.h"
#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/GUIUsers.h"
#include "runtime/Observer.h"
#include "services/DeviceEvents.h"
#include "services/MainDlgEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/QOCMgr.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUser.h"
#include "services/AppShell.h"
#include "vcall/VideoCallMgr.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"
#include "devices/MediaDeviceMgr.h"
#include "platform/win/Text.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Tick.h"
#include "services/CallMgr.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "testing/ScriptedHosts.h"
#include "testing/XmlReply.h"
#include "vcall/CallRecords.h"
#include "model/CurrentVideoCall.h"
#include "model/VCMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <type_traits>
#include <vector>

namespace main_dlg_host_test {

namespace {

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    QApplication::processEvents();
}

} // namespace

TEST(MainDlgHost, AnswersEveryOperationFromTheLiveMainWindow)
{
    CMainDlgHost host(nullptr, nullptr);
    EXPECT_EQ(GetMainDlg(), nullptr); // nothing before the window is made
    host.SetPreregister(true);
    ASSERT_TRUE(host.Create());
    ASSERT_EQ(GetMainDlgHost(), &host);
    CVelmoDlg* dlg = GetMainDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->m_bPreregister);
    EXPECT_TRUE(host.IsWindow());
    IMainDlgHost& h = host;

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> check;
    } cases[] = {
        {"mode before the first connection", [] {}, [&] { return h.MainWindowMode() == -1; }},
        {"mode connected", [&] { h.SetVelmoMode(OM_JABBER_CONNECTED); },
         [&] { return dlg->GetVelmoMode() == 1 && h.MainWindowMode() == 1; }},
        {"mode disconnected", [&] { h.SetVelmoMode(OM_JABBER_DISCONNECTED); }, [&] { return h.MainWindowMode() == 0; }},
        {"target users from a menu button",
         [&] {
             CObjPtr<CGUIUsers> users(new CGUIUsers);
             h.SetTargetUsers(59, users.Get());
         },
         [&] { return h.TargetUsersSource() == 59 && dlg->GetTargetSource() == 59; }},
        {"hidden", [&] { dlg->hide(); }, [&] { return !h.IsMainWindowVisible(); }},
        {"shown by a posted show request", [&] { EXPECT_TRUE(h.PostToMainDlg(WM_SHOW_MAIN_WINDOW, 0, 0)); },
         [&] { return h.IsMainWindowVisible(); }},
        // Hidden to the notification area, or minimised on a desktop without one.
        {"closed by a sent close", [&] { h.SendToMainDlg(WM_CLOSE, 0, 0); },
         [&] { return (!h.IsMainWindowVisible() || dlg->isMinimized()) && h.MainDlg() == dlg; }},
        {"shown for a desktop command", [&] { h.ShowMainWindow(false); },
         [&] { return h.IsMainWindowVisible() && !dlg->isMinimized(); }},
        {"hidden again", [&] { dlg->hide(); }, [&] { return !h.IsMainWindowVisible(); }},
        {"not signed in", [] {}, [&] { return !h.WasSignedIn(); }},
        {"signed in", [&] { dlg->m_bSignedIn = TRUE; }, [&] { return h.WasSignedIn(); }},
        {"the teardown", [&] { MainDlgDisconnectAll(dlg); },
         [&] { return !h.WasSignedIn() && dlg->m_bTeardownDone; }},
        {"the subject", [] {}, [&] { return h.MainWindowSubject() == static_cast<CSubject*>(dlg); }},
        {"the limits before the sign-in reply", [] {},
         [&] { return h.GetRosterMaxAllowed() == 1000 && h.GetUnknownMaxAllowed() == 100 && h.GetInviteMax() == 1000; }},
        {"the limits of the sign-in reply",
         [&] {
             dlg->m_nMaxRosterUsers = 250;
             dlg->m_nMaxUnknownUsers = 11;
             dlg->m_nInviteMax = 20;
         },
         [&] { return h.GetRosterMaxAllowed() == 250 && h.GetUnknownMaxAllowed() == 11 && h.GetInviteMax() == 20; }},
        {"a recorded message handed to the send window",
         [&] {
             dlg->SetTargetUsers(59, nullptr);
             h.OnVMsgWndNotify(nullptr, 1);
             h.SendVMsg_OnSendFinish(nullptr);
         },
         [&] { return dlg->GetTargetSource() == 62; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        Pump();
        EXPECT_TRUE(c.check());
    }

    // A window destroyed behind the host's back is gone for every operation.
    dlg->DestroyWindow();
    Pump();
    EXPECT_FALSE(host.IsWindow());
    EXPECT_EQ(GetMainDlg(), nullptr);
    EXPECT_FALSE(h.PostToMainDlg(WM_SHOW_MAIN_WINDOW, 1, 0));
    EXPECT_EQ(h.SendToMainDlg(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(h.MainWindowMode(), -1);
    EXPECT_EQ(h.MainWindowSubject(), nullptr);
    h.ShowMainWindow(true);
    h.SetVelmoMode(1);
    MainDlgDisconnectAll(dlg);
}

TEST(MainDlgHost, GoingClearsTheRegistrationFirst)
{
    {
        CMainDlgHost host(nullptr, nullptr);
        ASSERT_TRUE(host.Create());
        EXPECT_EQ(GetMainDlgHost(), &host);
    }
    EXPECT_EQ(GetMainDlgHost(), nullptr);
    EXPECT_EQ(GetMainDlg(), nullptr);
    QApplication::processEvents();
}

namespace {

// Keeps the type ids of the events the main window tells its observers.
class EventLog : public CObserver {
public:
    ~EventLog() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        if (event->GetType() == EvtId::CEvt_USER_STATE) {
            auto* e = static_cast<CEvt_USER_STATE*>(event);
            userState = e->m_UserName + u" " + std::u16string(1, char16_t(u'0' + e->m_State)) +
                        std::u16string(1, char16_t(u'0' + e->m_SubState));
        }
        if (event->GetType() == EvtId::CEvtAudioDevChanged)
            mic = static_cast<CEvtAudioDevChanged*>(event)->m_Mic;
        CObserver::OnNotify(event); // gives the delivered reference back
    }
    std::vector<WORD> types;
    std::u16string userState;
    GUID mic{};
};

GUID Guid(uint32_t first)
{
    GUID g{};
    g.Data1 = first;
    return g;
}

} // namespace

// Every operation of the host against a live main window with real XMPP contexts (not connected): what
// it stores is found in the window, what it asks is answered from the window, the events reach the
// window's observers. Then, with the window destroyed behind the host's back, every operation answers
// as if there were no main window and nothing is stored.
TEST(MainDlgHost, EveryOperationReachesTheLiveWindowAndNoneAGoneOne)
{
    InitContactModel();
    CJabberCtxVelmo jabber;
    CJabberCtxFacebook social;
    CMainDlgHost host(&jabber, &social);
    ASSERT_TRUE(host.Create());
    CVelmoDlg* dlg = host.MainDlg();
    ASSERT_NE(dlg, nullptr);
    IMainDlgHost& h = host;
    EventLog log;
    dlg->Attach(&log);
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CObjPtr<CGUIUser> contact = jabber.GetUser(u"ann@velmo.test", true, 0);
    ASSERT_TRUE(contact);
    // The host adds a reference for the caller; the holder takes it over.
    const auto took = [](auto* p) {
        CObjPtr<std::remove_pointer_t<decltype(p)>> held(p);
        if (p)
            p->ReleaseObj();
        return held;
    };

    struct Case {
        const char* what;
        std::function<bool()> live; // runs the operation on the live window; true when it did its part
    };
    const std::vector<Case> live = {
        {"user by id", [&] { return took(h.GetUserById(u"ann@velmo.test")).Get() == contact.Get(); }},
        {"user by id and domain", [&] { return took(h.GetUserByIdAndDomain(u"ann", u"velmo.test")).Get() == contact.Get(); }},
        {"no user for an empty id", [&] { return h.GetUserById(u"") == nullptr; }},
        {"XMPP not connected", [&] { return !h.IsXmppConnected(); }},
        {"no call", [&] { return !h.IsCallActive(); }},
        {"server address", [&] { h.SetIPInternal(u"192.0.2.7"); return dlg->GetIPInternal() == u"192.0.2.7"; }},
        {"TLS port mark", [&] { h.SetTlsPortMark(true); return dlg->m_bTlsPort == TRUE; }},
        {"connected mark", [&] { h.SetXmppConnectedMark(true); return dlg->m_bXmppConnected == TRUE; }},
        {"disconnected event", [&] { h.NotifyJabberDisconnected(); return log.types.back() == 8104; }},
        {"connected event", [&] { h.NotifyJabberConnected(); return log.types.back() == 8103; }},
        {"connection mode any port", [&] { return h.XmppConnectionMode() == 2; }},
        {"no new registration", [&] { return !h.IsNewRegistration(); }},
        {"own presence", [&] { h.SetOwnPresence(2); return dlg->m_nOwnPresence == 2; }},
        {"user state event", [&] { h.NotifyUserState(contact.Get(), 3, 1); return log.userState == u"ann 31"; }},
        {"audio devices event",
         [&] { h.NotifyAudioDevChanged(Guid(7), Guid(8), Guid(9)); return log.types.back() == EvtId::CEvtAudioDevChanged && log.mic.Data1 == 7; }},
        {"mode", [&] { h.SetVelmoMode(1); return h.MainWindowMode() == 1; }},
        {"room link needs a list", [&] { return !h.SetOwnRoomLink(u"r1"); }},
        {"room link takes entry 0",
         [&] { dlg->m_roomLinks = {u"old", u"two"}; return h.SetOwnRoomLink(u"new") && dlg->m_roomLinks[0] == u"new" && dlg->m_roomLinks[1] == u"two"; }},
        {"offline chat limit", [&] { dlg->m_nOfflineChatLimit = 40; return h.OfflineChatLimit() == 40; }},
        {"offline chat highest only rises",
         [&] { h.RaiseOfflineChatHighest(9); h.RaiseOfflineChatHighest(4); return dlg->m_nOfflineChatHighest == 9; }},
        {"social banner mark taken once",
         [&] { dlg->m_bSocialBannerRefresh = TRUE; dlg->m_nSocialBannerRefreshValue = 3;
               return h.TakeSocialBannerRefreshMark() && !h.TakeSocialBannerRefreshMark() && dlg->m_nSocialBannerRefreshValue == 0; }},
        {"module resets the source and answers no window while none opens",
         [&] { h.SetTargetUsers(27, users.Get()); return h.ShowModule(31, users.Get(), u"", nullptr, 0, u"", 0) == nullptr && h.TargetUsersSource() == 62; }},
        {"files module resets the source",
         [&] {
             // Without a file chooser to make, nothing opens.
             const ModuleFactories saved = CurrentModuleFactories();
             CurrentModuleFactories().makeSelectFiles = nullptr;
             h.SetTargetUsers(14, users.Get());
             h.ShowModuleFiles(5, users.Get(), nullptr);
             CurrentModuleFactories() = saved;
             return h.TargetUsersSource() == 62;
         }},
        {"recording module resets the source and finds no window without a recording",
         [&] {
             h.SetTargetUsers(27, users.Get());
             h.ShowModuleRecording(41, nullptr, u"", u"1", 1);
             return h.TargetUsersSource() == 62 && h.FindPopupForObject(nullptr) == nullptr;
         }},
        {"shared images", [&] { return h.SharedImages() == dlg->SharedImages(); }},
        {"animation frame",
         [&] { h.SelectAnimationFrame(2); h.SelectAnimationFrame(99); return h.ShownAnimationFrame() == 2; }},
        {"welcome values",
         [&] { h.SetWelcomePopupVersion(6); h.SetUserHasChosenNotToSeeWelcomePopup(true);
               return dlg->m_nWelcomePopupVersion == 6 && dlg->m_bUserHasChosenNotToSeeWelcomePopup; }},
        {"cdr value", [&] { dlg->m_dwSendCdrTrans = 5; return h.SendCdrTrans() == 5; }},
        {"first-time activity", [&] { h.SetFirstTimeActivityValue(11); return dlg->m_dwFirstTimeActivityValue == 11; }},
        {"connection-lost mark", [&] { h.SetConnectionLostMark(true); return dlg->m_bConnectionLost == TRUE; }},
        {"reconnect-when-online mark",
         [&] { h.SetReconnectWhenOnlineMark(true); return h.ReconnectWhenOnlineMark() && dlg->m_bReconnectWhenOnline; }},
        {"sign-in status", [&] { h.SetLoginStatus(2); return dlg->LoginPane()->m_nLoginStatus == 2; }},
        {"sign-in retry timer",
         [&] { h.PrepareConnectionTimer(); const UINT d = dlg->LoginPane()->m_nConnectionTimerDelay;
               return d >= 301000 && d <= 3600000 + 300000; }},
        {"keep me logged in", [&] { dlg->LoginPane()->m_nSignInMode = 3; return h.KeepMeLoggedInState() == 3; }},
        {"password selected", [&] { h.SelectLoginPassword(); return dlg->LoginPane()->m_bPasswordSelected == TRUE; }},
        {"tray icon of a wrong password", [&] { h.UpdateTrayIcon(2); return dlg->m_nTrayState == 2; }},
        {"sign-in pane idle",
         [&] { dlg->LoginPane()->EnableControls(FALSE); h.LoginDlgSetIdle(); return dlg->LoginPane()->m_bControlsEnabled == TRUE; }},
        {"dialer country", [&] { h.SetDialerCountry(12); return h.DialingCountry() == 12; }},
        {"dial text", [&] { h.SetDialText(u"+4930"); return dlg->m_strDialText == u"+4930"; }},
        {"message box parent",
         [&] { const HWND w = dlg->GetSafeHwnd(); h.SetMessageBoxParent(w); return h.MessageBoxParent() == w; }},
        {"contact pane refreshed",
         [&] { const int n = dlg->ContactPane()->m_nRefreshes; h.RefreshContactPane(); return dlg->ContactPane()->m_nRefreshes == n + 1; }},
        {"call-me link",
         [&] { dlg->LoginPane()->m_strCallMeLink = u"https://velmo.test/c/ann"; dlg->LoginPane()->m_strCallMeEnable = u"1";
               return h.CallMeLink() == u"https://velmo.test/c/ann" && h.CallMeLinkEnabled() == u"1"; }},
        {"credit values",
         [&] { dlg->m_credits.UpdateCredits(testsupport::ParseReply(
                   "<iq><credit mincreditbalance='1.5' urlbuycredits='https://velmo.test/buy'/></iq>").Get());
               return h.GetMinCreditBalance() == 1.5f && h.GetBuyCreditsUrl() == u"https://velmo.test/buy"; }},
        {"popup context", [&] { h.SetPopupContext(59); return dlg->m_nPopupContext == 59; }},
        {"last used tree",
         [&] { const HWND w = dlg->GetSafeHwnd(); h.SetLastUsedTree(w, nullptr); return dlg->m_hLastUsedTree == w && !dlg->m_hLastUsedTreeParent; }},
        {"stored target users are copied",
         [&] { users->SetAt(u"ann", contact); h.SetTargetUsers(11, users.Get());
               CObjPtr<CGUIUsers> held = took(h.GetTargetUsers());
               return held && held.Get() != users.Get() && held->GetCount() == 1 && h.TargetUsersSource() == 11; }},
        {"nothing selected in the contact tree",
         [&] { h.SetTargetUsers(62, users.Get()); CObjPtr<CGUIUsers> held = took(h.GetTargetUsers());
               return held && held->GetCount() == 0; }},
        {"status texts",
         [&] { return h.GetStatusText(2, false) == u"Online" && h.GetStatusText(1, true) == u"(Busy)" &&
                      h.GetStatusText(-1, false) == u"Offline" && h.GetStatusText(5, false) == u"Unknown"; }},
        {"the contexts",
         [&] { return h.MainJabberCtx() == static_cast<IJabberCtx*>(&jabber) && h.SocialJabberCtx() == static_cast<IJabberCtx*>(&social); }},
        {"banner address",
         [&] { dlg->SetBannerUrl(7, u"https://velmo.test/b7"); dlg->m_bSignedIn = TRUE;
               const bool stored = h.GetBannerUrl(7) == u"https://velmo.test/b7" && h.GetBannerUrl(8).empty();
               dlg->m_bSignedIn = FALSE;
               return stored; }},
        {"contact list view", [&] { IMainDlgHost::ContactListView v; v.viewMode = 9; return h.GetContactListView(v) && v.viewMode == 0; }},
        {"message sent", [&] { return h.SendToMainDlg(0xFED, 0, 0) == 0; }},
        {"sign-in completed: the contact view with its menus",
         [&] { h.OnSignInCompleted();
               return h.WasSignedIn() && dlg->m_nSignInsCompleted == 1 && dlg->ContactsBtn().isEnabled() &&
                      dlg->ActionsBtn().isEnabled() && dlg->ContactPane()->isVisibleTo(dlg) &&
                      !dlg->LoginPane()->isVisibleTo(dlg); }},
        {"status message from the server in the pane",
         [&] { h.SetMessageFromJabber(u"at lunch"); return dlg->ContactPane()->GetStatusText() == u"at lunch"; }},
        {"the list the pane shows",
         [&] { dlg->ContactPane()->BuddyList()->SelectList(2); Pump(); return h.BuddyListView() == 2; }},
        {"delayed group chats follow the chat-message notification choice",
         [&] {
             const auto choose = [](DWORD value) {
                 CRegSettings reg;
                 return reg.OpenSection(u"Notifications", true, KEY_WRITE) && reg.WriteDword(u"ChatMsg", value);
             };
             const bool off = choose(0) && !h.ChatNotificationTest();
             return off && choose(1) && h.ChatNotificationTest();
         }},
        {"the open delete-group dialog's group, and its closing",
         [&] {
             h.ShowModule(MODULE_DELETE_GROUP, nullptr, u"Friends", nullptr, 0, u"", 0);
             const bool open = h.DeleteGroupDlgGroup() == u"Friends";
             h.CloseDeleteGroupDlg();
             Pump();
             return open && h.DeleteGroupDlgGroup().empty();
         }},
        {"an answered request leaves the friend-request window",
         [&] {
             CObjPtr<CGUIUsers> one(new CGUIUsers);
             one->SetAt(u"ann", contact);
             h.ShowModule(MODULE_REQUEST_PRESENCE, one.Get(), u"", nullptr, 0, u"", 0);
             CFriendsRequestDlg* window = dlg->Modules().friendsRequest.object;
             const bool shown = window && window->IsPending(u"ann");
             h.OnSubscriptionAccepted(contact.Get());
             const bool removed = window && !window->IsPending(u"ann");
             Pump();
             return shown && removed && IsGone(dlg->Modules().friendsRequest);
         }},
        {"users count counts contacts only",
         [&] { contact->SetSubscriptionFlags(0); const int before = h.GetUsersCount(); contact->SetSubscriptionFlags(3);
               const bool counted = h.GetUsersCount() == before + 1; contact->SetSubscriptionFlags(0); return counted; }},
    };
    for (const Case& c : live) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.live());
        Pump();
    }
    // The operations whose work belongs to windows not made here run against the live window and
    // answer their empty values.
    h.ForEachChatDlg([](const std::u16string&, CChatDlg*) { ADD_FAILURE() << "no chat window is open"; return true; });
    h.OnJabberConnectedWork();
    h.RemoveFriendRequest(u"ann");
    h.RegroupContactTreeByGroup();
    h.OnJabberRoster(users.Get(), false);
    h.AddUsers(users.Get(), true);
    h.RemoveUsers(users.Get());
    h.OnContactRemoved(contact.Get(), true, true);
    h.OnSubscriptionAccepted(contact.Get());
    h.AddFriendRequest(contact.Get());
    h.SetUserBlocked(contact.Get(), true, false, false);
    h.RefreshSettingsBlockedPage();
    h.RefreshSettingsPrivacyPage(true, false);
    h.ConnectFacebookJabber();
    h.UpdateFacebookConnectEntry(true);
    h.SendOfflineFacebookChats();
    h.ApplyFacebookFriendGroup(contact.Get());
    EXPECT_FALSE(h.ShowConnectionLostDlg(nullptr));
    h.OnAIMsg(u"ann@velmo.test", u"home", nullptr, false);
    h.UpdateSocialBanner();
    h.FetchSocialNetworkPicture();
    h.CollectStatistics();
    h.AttachObserverToChatWindows(&log, true);
    EXPECT_EQ(h.DialToNumber(contact.Get(), u"+4930123", 1, 0, 0, false), 0);
    EXPECT_EQ(h.CallPhoneNumber(u"Bob", u"+4930123", false), 0);
    EXPECT_FALSE(h.IsCreditsDestination(u"49"));
    {
        // The entry editor is modal: its row is taken away so that nothing waits for an answer here.
        const ModuleFactories saved = CurrentModuleFactories();
        CurrentModuleFactories().makeEditPhoneItem = nullptr;
        h.EditPhoneContact(nullptr);
        CurrentModuleFactories() = saved;
    }
    h.ClosePhonePicker();
    h.OnModuleIsClosing(31, 0);
    // The menu shows; the user picks nothing.
    int menus = 0;
    win::ui::SetMenuTracker([&menus](const win::ui::Menu&, POINT) -> UINT_PTR {
        ++menus;
        return 0;
    });
    h.ShowPopupMenu(157, 0, 0, 0, 0, nullptr, -1, nullptr, 0);
    win::ui::SetMenuTracker(nullptr);
    EXPECT_EQ(menus, 1);
    h.DeleteGroup();
    h.RemoveContacts(nullptr);
    h.CanAddToCall(users.Get());
    h.SendVideoMessageToTargetUsers();
    h.StartChatWithTargetUsers(62);
    h.ResendContactRequest(contact.Get());
    h.WidenForBanner();
    h.ScheduleFacebookReconnect(30000);
    EXPECT_EQ(h.ShowPhoneBookUpdateDlg(), 0);
    // Without a Facebook token the social sign-in page is asked for (recorded, not made here).
    const auto createPage = CVelmoDlg::s_pfnCreateSocialPage;
    static int pagesAsked = 0;
    pagesAsked = 0; // a repeated run starts again from none
    CVelmoDlg::s_pfnCreateSocialPage = [](CPublishMsgSocialNetworkDlg&) { return ++pagesAsked > 0; };
    EXPECT_EQ(h.OnFacebookConnect(5), -1);
    EXPECT_EQ(pagesAsked, 1);
    CVelmoDlg::s_pfnCreateSocialPage = createPage;
    {
        // The hub is modal: its row answers at once here, with the start source it was given.
        const ModuleFactories saved = CurrentModuleFactories();
        DWORD started = 99;
        CurrentModuleFactories().runAddFriends = [&](win::ui::Window*, DWORD source) {
            started = source;
            return win::ui::IDCANCEL;
        };
        EXPECT_EQ(h.RunAddFriendsDlg(nullptr), win::ui::IDCANCEL);
        EXPECT_EQ(started, 0u) << "the contact-list pane opens the people the user may know";
        CurrentModuleFactories() = saved;
    }
    {
        // The link dialog is modal too: its row answers at once here.
        const ModuleFactories saved = CurrentModuleFactories();
        int linkAsked = 0;
        CurrentModuleFactories().runLinkFacebookAccount = [&](HWND) { return ++linkAsked, win::ui::IDCANCEL; };
        EXPECT_EQ(h.RunLinkFacebookAccountDlg(nullptr), win::ui::IDCANCEL);
        EXPECT_EQ(linkAsked, 1);
        CurrentModuleFactories() = saved;
    }
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    // Gone: the window was destroyed without the host.
    dlg->Detach(&log);
    dlg->DestroyWindow();
    Pump();
    ASSERT_EQ(h.MainDlg(), nullptr);
    const size_t events = log.types.size();
    const int trayState = dlg->m_nTrayState;
    EXPECT_EQ(h.GetUserById(u"ann@velmo.test"), nullptr);
    EXPECT_EQ(h.GetUserByIdAndDomain(u"ann", u"velmo.test"), nullptr);
    EXPECT_FALSE(h.IsXmppConnected());
    EXPECT_EQ(h.XmppConnectionMode(), 2);
    h.NotifyJabberConnected();
    h.NotifyUserState(contact.Get(), 1, 1);
    EXPECT_FALSE(h.SetOwnRoomLink(u"x"));
    EXPECT_EQ(h.OfflineChatLimit(), 0);
    EXPECT_FALSE(h.TakeSocialBannerRefreshMark());
    EXPECT_EQ(h.SharedImages(), nullptr);
    EXPECT_EQ(h.ShownAnimationFrame(), -1);
    EXPECT_EQ(h.SendCdrTrans(), 0u);
    EXPECT_FALSE(h.ReconnectWhenOnlineMark());
    EXPECT_EQ(h.KeepMeLoggedInState(), 0);
    EXPECT_EQ(h.DialingCountry(), -1);
    EXPECT_EQ(h.MessageBoxParent(), nullptr);
    EXPECT_TRUE(h.CallMeLink().empty());
    EXPECT_EQ(h.GetMinCreditBalance(), 0.0f);
    EXPECT_EQ(h.GetTargetUsers(), nullptr);
    EXPECT_EQ(h.TargetUsersSource(), 0);
    EXPECT_TRUE(h.GetStatusText(2, false).empty());
    EXPECT_EQ(h.MainJabberCtx(), nullptr);
    EXPECT_EQ(h.SocialJabberCtx(), nullptr);
    EXPECT_TRUE(h.GetBannerUrl(7).empty());
    IMainDlgHost::ContactListView view;
    EXPECT_FALSE(h.GetContactListView(view));
    EXPECT_EQ(h.RunAddFriendsDlg(nullptr), win::ui::IDCANCEL);
    h.SetDialerCountry(3);
    h.SetTargetUsers(27, users.Get());
    h.SetOwnPresence(4);
    h.UpdateTrayIcon(1);
    h.ShowModule(0, users.Get(), u"", nullptr, 0, u"", 0);
    h.OnSignInCompleted();
    EXPECT_EQ(dlg->m_nSignInsCompleted, 1);
    EXPECT_EQ(log.types.size(), events);
    EXPECT_EQ(dlg->m_nDialerCountry, 12);
    EXPECT_EQ(dlg->m_nOwnPresence, 2);
    EXPECT_EQ(dlg->m_nTrayState, trayState);
}

// The main window registers call control's hosts in one place and owns the call manager over them:
// its own half of the windows host (a message sent through it reaches the window), the render, sound,
// device, history and quality hosts, and the messenger over the main XMPP context; the manager hears
// the main window's events, no call is on, and everything is taken away with the window.
// The Facebook sign-in windows ask whether the chat is connected (it decides whether they link the
// accounts): the answer is the main window's social chat session's, and no session without a window.
TEST(MainDlgHost, TheFacebookChatIsConnectedWhenTheMainWindowsSocialSessionIs)
{
    struct Social : CJabberCtxFacebook {
        bool IsConnected() override { return connected; }
        bool connected = false;
    };
    InitContactModel();
    CJabberCtxVelmo jabber;
    Social social;
    {
        CMainDlgHost host(&jabber, &social);
        EXPECT_FALSE(host.IsFacebookChatConnected()) << "no main window";
        ASSERT_TRUE(host.Create());
        EXPECT_FALSE(host.IsFacebookChatConnected());
        social.connected = true;
        EXPECT_TRUE(host.IsFacebookChatConnected());
        host.MainDlg()->DestroyWindow();
        EXPECT_FALSE(host.IsFacebookChatConnected()) << "the window is gone";
    }
    GetUserDirectory().RemoveAll();
}

TEST(MainDlgHost, TheMainWindowRegistersTheCallHostsAndOwnsTheCallManager)
{
    apptest::ThreadCtxRelease release; // the call window's render host ends its workers from here
    InitContactModel();
    CJabberCtxVelmo jabber;
    {
        CMainDlgHost host(&jabber, nullptr);
        ASSERT_TRUE(host.Create());
        CVelmoDlg* dlg = host.MainDlg();
        ASSERT_NE(dlg, nullptr);
        const VCallHosts& hosts = dlg->CallHosts().Hosts();
        for (const void* h : {static_cast<const void*>(hosts.windows), static_cast<const void*>(hosts.render),
                              static_cast<const void*>(hosts.sounds), static_cast<const void*>(hosts.devices),
                              static_cast<const void*>(hosts.history), static_cast<const void*>(hosts.quality),
                              static_cast<const void*>(hosts.messenger)})
            EXPECT_NE(h, nullptr);
        EXPECT_EQ(&CallWindows(), hosts.windows);
        EXPECT_EQ(&CallRender(), hosts.render);
        EXPECT_EQ(&CallSounds(), hosts.sounds);
        // The call sounds by name (the rings of a call placed and of a call coming in) are the sound
        // manager's: the program's own host had none, and its calls rang silently.
        EXPECT_EQ(hosts.sounds, &Snd::CallSoundsHost());
        EXPECT_EQ(&CallQuality(), hosts.quality);
        EXPECT_EQ(&CallMessenger(), hosts.messenger);
        EXPECT_EQ(&CallHistory(), hosts.history);
        EXPECT_EQ(&CallDevices(), hosts.devices);
        // A camera is found by the device path that the settings and menus store, and by its name.
        {
            const int plugged = video::RegisterVideoInputDevice(
                {u"/dev/velmo-test-camera", u"Desk Camera", [](IBaseFilter** out) {
                     *out = video::CreatePatternSource(video::DefaultPatternFormats(), nullptr, u"Desk", 0, 4);
                     return *out ? S_OK : E_FAIL;
                 }});
            const bool made = !g_pMediaDeviceMgr && CreateMediaDeviceMgr();
            ASSERT_TRUE(g_pMediaDeviceMgr);
            g_pMediaDeviceMgr->RefreshVideoDevices();
            for (const char16_t* asked : {u"/dev/velmo-test-camera", u"desk camera"}) {
                std::u16string found;
                bool hd = true;
                EXPECT_TRUE(CallDevices().FindVideoDevice(asked, found, hd)) << win::Utf16ToUtf8(asked);
                EXPECT_EQ(found, u"Desk Camera");
                EXPECT_FALSE(hd);
            }
            std::u16string none;
            bool hd = false;
            EXPECT_FALSE(CallDevices().FindVideoDevice(u"/dev/video9", none, hd));
            video::UnregisterVideoInputDevice(plugged);
            if (made)
                DestroyMediaDeviceMgr();
        }
        // The windows host reaches the main window: a show request sent through it shows the window.
        dlg->hide();
        CallWindows().SendToMainDlg(WM_SHOW_MAIN_WINDOW, nullptr, 0);
        EXPECT_TRUE(dlg->isVisible());
        // The main window's call values as call control reads them.
        EXPECT_EQ(CallWindows().VideoErrorCorrection(), -1);
        dlg->m_dwMaxVideoUsers = 6;
        dlg->m_dwRingSeconds = 45;
        dlg->m_dwServerCheckPeriod = 20;
        dlg->m_nVideoErrorCorrection = 2;
        dlg->m_bHardwareAcceleration = true;
        EXPECT_EQ(CallWindows().MaxVideoUsers(), 6u);
        EXPECT_EQ(CallWindows().RingSeconds(), 45u);
        EXPECT_EQ(CallWindows().ServerCheckPeriod(), 20u);
        EXPECT_EQ(CallWindows().VideoErrorCorrection(), 2);
        EXPECT_TRUE(CallWindows().HardwareAccelerationAllowed());
        CallWindows().KillRoomPopup(u"");
        // The quality host is the manager's quality manager.
        {
            CriticalSectionLock lock(dlg->CallMgr().GetQocMgr().GetLock());
            dlg->CallMgr().GetQocMgr().m_Params.m_nMTU = 1200;
        }
        EXPECT_EQ(CallQuality().QualityValue(), 1200u);
        // The credit left goes down while a paid telephone leg runs, by what the manager's billing
        // counts before its next report (half a minute at 1 a minute here).
        dlg->CallMgr().SetCredits(2.0f, 0);
        CCreditsTracker* billing = dlg->CallMgr().GetCreditsTracker();
        ASSERT_NE(billing, nullptr);
        billing->StartTracking(1000, u"bob@velmo.com", u"+15550001", CCreditsTracker::kPhone, 1.0f, true);
        billing->UpdateStatistics(31000, false);
        EXPECT_FLOAT_EQ(CallUsage().SpentCredits(), 0.5f);
        EXPECT_FLOAT_EQ(dlg->CallMgr().GetAvailableCredits(), 1.5f);
        billing->StopAllTracks(31000);
        EXPECT_FALSE(host.IsCallActive());
        EXPECT_EQ(dlg->GetObserverCount(), 1u); // the call manager
        // The sign-in reply's call protocol reaches the manager at the sign-in's completion; a reply
        // without one keeps it.
        dlg->LoginPane()->m_nVCallProtocol = 4;
        host.OnSignInCompleted();
        EXPECT_EQ(dlg->CallMgr().GetVCallProtocol(), 4);
        dlg->LoginPane()->m_nVCallProtocol = -1;
        host.OnSignInCompleted();
        EXPECT_EQ(dlg->CallMgr().GetVCallProtocol(), 4);
        // The current call's users start empty.
        CObjPtr<CGUIUsers> users = CallHistory().CurrentCallUsers();
        ASSERT_TRUE(users);
        EXPECT_EQ(users->GetCount(), 0u);
        // The call-window half goes to the open call window while it exists. The call window holds
        // off the screen saver over D-Bus, whose uninstrumented Qt library the thread checker reports;
        // the call window's own tests check it.
#if !defined(__SANITIZE_THREAD__)
        EXPECT_FALSE(CallWindows().HasCallWindow());
        EXPECT_FALSE(CallWindows().PostToCallWindow(WM_RENDER_USERCHANGED, 0, 0));
        {
            CVCallDlg call;
            ASSERT_TRUE(call.CreateModeless());
            EXPECT_TRUE(CallWindows().HasCallWindow());
            EXPECT_TRUE(CallWindows().PostToCallWindow(WM_RENDER_USERCHANGED, 0, 0));
            EXPECT_FALSE(CallWindows().HasCameraDevice());
            // Call control's buttons are the window's alerts, its items and commands the window's
            // command entry.
            CallWindows().SetCallWindowButton(3, true);
            EXPECT_TRUE(call.GetAlertsMgr()->HasAlert(3));
            CallWindows().SetCallWindowButton(3, false);
            EXPECT_FALSE(call.GetAlertsMgr()->HasAlert(3));
            CallWindows().SetCallWindowState(1, 0);
            EXPECT_TRUE(call.IsTileSuppressed());
            CallWindows().CallWindowCommand(7, 1);
            EXPECT_TRUE(call.GetRecordingMgr()->IsRecording());
            call.DestroyWindow();
            EXPECT_FALSE(CallWindows().HasCallWindow());
        }
#endif
    }
    // Gone with the window: the defaults answer again.
    IVCallWindows& none = CallWindows();
    EXPECT_EQ(none.SendToMainDlg(WM_SHOW_MAIN_WINDOW, nullptr, 0), 1);
    EXPECT_FALSE(CallMessenger().IsConnected());
    QApplication::processEvents();
}

namespace {

// A recording's streams in memory.
struct MemoryStream : IRecOutputStream {
    void Write(const BYTE* data, DWORD size) override { bytes.insert(bytes.end(), data, data + size); }
    DWORD GetStreamPosition() override { return static_cast<DWORD>(bytes.size()); }
    std::vector<BYTE> bytes;
};

struct MemoryRecording : IRecordingAccess {
    void Enter() override {}
    void Leave() override {}
    IRecOutputStream* DataStream() override { return &data; }
    IRecOutputStream* IndexStream() override { return &index; }
    DWORD UserKey(const CVCUser*) override { return 5; }
    MemoryStream data, index;
};

struct StatisticsRecord : IStatisticsTarget {
    StatisticsRecord() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~StatisticsRecord() { SetStatisticsTarget(0, nullptr); }
    void Set(DWORD id, DWORD value) override { values.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> values;
};

} // namespace

// Call control's statistics reach the program's statistics, and its recording questions and writes
// reach the running recording: none until a recorder is registered, then its streams.
TEST(MainDlgHost, CallControlReportsStatisticsAndWritesTheRunningRecording)
{
    InitContactModel();
    CJabberCtxVelmo jabber;
    StatisticsRecord stats;
    {
        CMainDlgHost host(&jabber, nullptr);
        ASSERT_TRUE(host.Create());
        const VCallHosts& hosts = host.MainDlg()->CallHosts().Hosts();
        EXPECT_EQ(&CallRecorder(), hosts.recorder);
        EXPECT_EQ(&CallUsage(), hosts.usage);
        CallUsage().SetStatistic(40, 3);
        EXPECT_EQ(stats.values, (std::vector<std::pair<DWORD, DWORD>>{{40, 3}}));
        // A billing end for a user the tracker does not bill changes nothing.
        CallUsage().StopTracking(1000, u"bob@velmo.com", 1);

        CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.com"));
        IVCallRecorder& recorder = CallRecorder();
        recorder.LockWrite();
        EXPECT_FALSE(recorder.IsRecording());
        recorder.WriteUserState(bob.Get());
        recorder.UnlockWrite();
        MemoryRecording recording;
        SetRecordingAccess(&recording);
        recorder.LockWrite();
        EXPECT_TRUE(recorder.IsRecording());
        recorder.WriteUserState(bob.Get());
        recorder.UnlockWrite();
        EXPECT_FALSE(recording.data.bytes.empty());
        EXPECT_FALSE(recording.index.bytes.empty());
        SetRecordingAccess(nullptr);
    }
    QApplication::processEvents();
}

// The usage statistics ask the call manager for the running call's telephone time so far: the
// manager answers from the current-call record the main window keeps, each reading counting on from
// the one before.
TEST(MainDlgHost, TheCallManagerReadsTheTelephoneTimeOfTheCurrentCallRecord)
{
    apptest::UserFolders folders{"vphone"};
    InitContactModel();
    CJabberCtxVelmo jabber;
    StatisticsRecord stats;
    win::FreezeTickClock(true); // the telephone time moves only with the offset below
    {
        CMainDlgHost host(&jabber, nullptr);
        ASSERT_TRUE(host.Create());
        ICallMgr* calls = GetCallMgr();
        ASSERT_EQ(calls, static_cast<ICallMgr*>(&host.MainDlg()->CallMgr()));
        EXPECT_EQ(calls->GetCurrentCallPhoneTime(), 0u) << "no call";

        CObjPtr<CGUIUser> phone = CGUIUser::FromPhoneCallId(u"MOBILE:@phone:5551234:Shop");
        ASSERT_TRUE(phone->IsPhoneUser());
        CObjPtr<CGUIUsers> dialled(new CGUIUsers);
        dialled->SetAt(phone->GetUserName(), phone);
        CCurrentVideoCall& record = host.MainDlg()->CallHosts().CurrentCall();
        record.PutOutgoing(dialled.Get());
        record.OnConnected(phone->GetJid(), true);
        record.OnOutgoing(phone->GetJid(), CCurrentVideoCall::kAccept);
        win::SetTickOffset(win::GetTickOffset() + 7000);
        EXPECT_EQ(calls->GetCurrentCallPhoneTime(), 7000u);
        EXPECT_EQ(calls->GetCurrentCallPhoneTime(), 0u) << "a reading counts on from the one before";
        win::SetTickOffset(win::GetTickOffset() + 2000);
        EXPECT_EQ(calls->GetCurrentCallPhoneTime(), 2000u);
        record.OnEndCall();
    }
    win::FreezeTickClock(false);
    win::SetTickOffset(0);
    GetUserDirectory().RemoveAll();
    QApplication::processEvents();
}

// A call the user answers and one the user places, each 3.5 minutes long, reach the call history with
// their length, the way call control reports them through the program's current-call host: the answer
// as "Accept", the participants by their ids when they join and when they leave.
TEST(MainDlgHost, TheCallHistoryKeepsTheLengthOfAnsweredAndPlacedCalls)
{
    apptest::UserFolders folders{"vlength"};
    InitContactModel();
    CJabberCtxVelmo jabber;
    StatisticsRecord stats;
    win::FreezeTickClock(true); // the calls last only as long as the offsets below say
    {
        CMainDlgHost host(&jabber, nullptr);
        ASSERT_TRUE(host.Create());
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
        ASSERT_TRUE(bob);
        std::vector<hist::CVCMgrEntry*> before;
        hist::GetVCMgr()->ForEach([&](hist::CVCMgrEntry* e) { before.push_back(e); });
        const auto talk = [&] {
            CallHistory().PutAccepted(bob.Get());
            CallHistory().OnConnected(bob->GetJid(), true);
            win::SetTickOffset(win::GetTickOffset() + 210000);
            CallHistory().OnConnected(bob->GetJid(), false);
            CallHistory().OnEndCall();
        };
        // bob calls and the user answers.
        CallHistory().PutIncoming(bob.Get());
        CallHistory().OnIncoming(bob->GetJid(), u"Accept");
        talk();
        // The user calls bob, who answers.
        CObjPtr<CGUIUsers> called(new CGUIUsers);
        called->SetAt(bob->GetUserName(), bob);
        CallHistory().PutOutgoing(called.Get());
        CallHistory().OnOutgoing(bob->GetJid(), CCurrentVideoCall::kAccept);
        talk();

        std::vector<std::pair<int, std::u16string>> calls;
        hist::GetVCMgr()->ForEach([&](hist::CVCMgrEntry* e) {
            if (std::find(before.begin(), before.end(), e) == before.end())
                calls.emplace_back(e->GetKind(), e->GetDurationText());
        });
        EXPECT_EQ(calls, (std::vector<std::pair<int, std::u16string>>{{hist::CVCMgrEntry::kKindIncoming, u"03:30"},
                                                                      {hist::CVCMgrEntry::kKindOutgoing, u"03:30"}}));
    }
    win::FreezeTickClock(false);
    win::SetTickOffset(0);
    GetUserDirectory().RemoveAll();
    QApplication::processEvents();
}

namespace {

// The call window's window: it keeps the call-menu actions posted to it.
class CallMenuWnd : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VCMENU) {
            CObjPtr<CEvt_VCMENU> event(reinterpret_cast<CEvt_VCMENU*>(wParam));
            actions.push_back(event->m_Action);
            event->ReleaseObj();
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<LONG> actions;
};

} // namespace

// What the main window holds for its pop-ups, the video-message window and the call window's
// questions, the added caller's billing, the command API's record, signed-in check and blocked
// contacts: each from the live window, and the answers without a window once it is gone.
TEST(MainDlgHost, TheWindowsOwnValuesAndCommandActionsComeFromTheLiveWindow)
{
    InitContactModel();
    velmo_test::ScriptedDialogHost boxes;
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg* dlg = host.MainDlg();
    ASSERT_NE(dlg, nullptr);
    IMainDlgHost& h = host;

    EXPECT_EQ(h.GetNotificationTimeout(), 30);
    EXPECT_EQ(h.GetMaxVMsgLength(), 60u);
    EXPECT_EQ(h.GetMaxVMsgReplyLength(), 60u);
    EXPECT_EQ(h.GetRecordingValue(), 0);
    EXPECT_EQ(h.GetSurveyRatio(true), 0);
    dlg->m_nNotificationTimeout = 12;
    dlg->m_dwMaxVMsgLength = 90;
    dlg->m_dwMaxVMsgReplyLength = 45;
    dlg->m_nRecordingValue = -1;
    dlg->m_nSurveyRatio = 5;
    dlg->m_nPhoneSurveyRatio = 3;
    EXPECT_EQ(h.GetNotificationTimeout(), 12);
    EXPECT_EQ(h.GetMaxVMsgLength(), 90u);
    EXPECT_EQ(h.GetMaxVMsgReplyLength(), 45u);
    EXPECT_EQ(h.GetRecordingValue(), -1);
    EXPECT_EQ(h.GetSurveyRatio(false), 5);
    EXPECT_EQ(h.GetSurveyRatio(true), 3);

    // The telephone line added to the call and its billing.
    EXPECT_EQ(h.GetAddCallerRate(), 0.0f);
    EXPECT_FALSE(h.IsAddCallerCharged());
    dlg->CallMgr().m_fPhoneRate = 0.25f;
    dlg->CallMgr().m_bPhoneFromCredits = 1;
    EXPECT_EQ(h.GetAddCallerRate(), 0.25f);
    EXPECT_TRUE(h.IsAddCallerCharged());
    EXPECT_FALSE(h.IsVideoMessageWindowBusy()) << "no video-message window";
    EXPECT_TRUE(h.GetRoomName(u"r1").empty());

    // Signed out: the box, over the main window, and no.
    EXPECT_FALSE(h.CheckSignedIn());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"You must be logged in to complete the operation.");
    dlg->m_bSignedIn = TRUE;
    EXPECT_TRUE(h.CheckSignedIn());
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // "Manage blocked users" opens the settings' blocked page.
    std::vector<std::pair<int, DWORD>> modules;
    const ModuleFactories saved = CurrentModuleFactories();
    CurrentModuleFactories().watchModuleRequest = [&](int module, CGUIUsers*, DWORD object, DWORD) {
        modules.emplace_back(module, object);
    };
    CurrentModuleFactories().makeSettings = [] { return std::unique_ptr<CSettingsDlg>(); };
    h.OnManageBlockedContacts();
    CurrentModuleFactories() = saved;
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0], (std::pair<int, DWORD>{MODULE_SETTINGS, 6}));

    // RECORD: the call window is posted call-menu action 20; nothing without a call window.
    h.OnCommandCallRecord();
    auto call = std::make_unique<apptest::UpCallWindow<CallMenuWnd>>();
    CallMenuWnd& window = call->window;
    dlg->Modules().callWindow = std::move(call);
    h.OnCommandCallRecord();
    Pump();
    EXPECT_EQ(window.actions, (std::vector<LONG>{20}));
    EXPECT_TRUE(h.GetCallDevices().empty());
    dlg->Modules().callWindow.reset();

    dlg->DestroyWindow();
    Pump();
    ASSERT_EQ(h.MainDlg(), nullptr);
    EXPECT_EQ(h.GetNotificationTimeout(), 30);
    EXPECT_EQ(h.GetMaxVMsgLength(), 60u);
    EXPECT_EQ(h.GetAddCallerRate(), 0.0f);
    EXPECT_FALSE(h.CheckSignedIn());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    GetUserDirectory().RemoveAll();
}

} // namespace main_dlg_host_test
