// The main window's social-network values and its Facebook chat session, with the real extended-roster
// database (read back with sqlite3) and, for the session, the social chat service's stand-in (Prosody
// with the tests' token mechanism) and a scripted friend: what is stored and never stored in clear,
// when the chat connects or the "Connect your Facebook" entry shows, the toggle, the reconnect timer
// after a network failure, and the chat texts kept while the chat was off.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/SocialPagesRecorder.h"
#include "im/JabberCtxFacebook.h"
#include "im/tests/JabberWorkerTestSupport.h"
#include "im/tests/SocialChatService.h"
#include "model/ChatDlg.h"
#include "model/ExtendedRosterItems.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"
#include "testing/VirtualTimerLoop.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

constexpr UINT_PTR kTimerFacebookReconnect = 16;

// The social context; Init can be recorded instead of run.
class SocialCtx : public CJabberCtxFacebook {
public:
    bool recordOnly = false;
    struct Call {
        std::u16string user, credentials, resource;
    };
    std::vector<Call> inits;
    bool connecting = false;
    bool IsConnecting() override { return connecting || CJabberCtxFacebook::IsConnecting(); }
    bool Init(const std::u16string& user, const std::u16string& credentials, const std::u16string& resource) override
    {
        inits.push_back({user, credentials, resource});
        return recordOnly || CJabberCtxFacebook::Init(user, credentials, resource);
    }
};

// The main window with the hidden logout page recorded.
class AccountDlg : public CVelmoDlg {
public:
    using CVelmoDlg::CVelmoDlg;
    std::vector<std::u16string> logoutPages;
    std::unique_ptr<win::ui::Window> MakeLogoutPage(const std::u16string& address) override
    {
        logoutPages.push_back(address);
        return nullptr;
    }
};

// The host through which the social context reaches the window under test.
class Host : public velmo_test::ScopedMainDlgHost {
public:
    CVelmoDlg* dlg = nullptr;
    std::vector<std::u16string> added;
    void UpdateFacebookConnectEntry(bool show) override { dlg->ShowConnectFacebookEntry(show); }
    void SendOfflineFacebookChats() override { dlg->SendFacebookOfflineChats(); }
    void ScheduleFacebookReconnect(UINT elapse) override { dlg->ScheduleFacebookReconnect(elapse); }
    void UpdateSocialBanner() override { dlg->UpdateSocialBanner(); }
    bool TakeSocialBannerRefreshMark() override { return dlg->TakeSocialBannerRefreshMark(); }
    void AddUsers(CGUIUsers* contacts, bool) override
    {
        for (size_t i = 0; contacts && i < contacts->GetCount(); ++i)
            added.push_back(contacts->GetAt(i)->GetUserName());
    }
};

class VelmoDlgSocial : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(std::string(VELMO_TEST_PKI_DIR) + "/ca.pem"));
        InitContactModel();
        SetSocialChatDomain(u"localhost");
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"me@velmo.test");
        CGlobalParams::ReleaseInstance();
        params = CGlobalParams::GetInstance();
        params->m_bMultiLogin = false;
        OpenStore();
        social = std::make_unique<SocialCtx>();
        dlg = std::make_unique<CVelmoDlg>(nullptr, social.get());
        host.dlg = dlg.get();
    }
    // Starts the social network's pages, testing/<script> on a free port; `base` is their address.
    static void StartPages(testsupport::ServerProcess& server, const std::string& script, std::string& base)
    {
        const uint16_t port = testsupport::PickFreeLoopbackPort();
        std::string error;
        ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/" + script, std::to_string(port)},
                                 "", "", &error))
            << error;
        ASSERT_TRUE(server.WaitReady(port));
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    // The window made and its social chat connected, the social network's pages at `appLink`.
    void ConnectSocialChat(SocialChatService& service, const std::string& appLink)
    {
        ASSERT_TRUE(service.Start());
        WriteConn(CJabberCtxFacebook::kSocialChatPortValue, service.Port());
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->KillTimer(CVelmoDlg::kTimerTray);
        dlg->KillTimer(CVelmoDlg::kTimerHover);
        params->m_Facebook.m_sAccessToken = win::Utf8ToUtf16(SocialChatService::kToken);
        params->m_Facebook.m_sAppId = win::Utf8ToUtf16(SocialChatService::kApiId);
        params->m_Facebook.m_sAppLink = win::Utf8ToUtf16(appLink);
        params->m_bConnectFacebookChat = 1;
        ASSERT_TRUE(dlg->ConnectFacebookJabber(true));
        ASSERT_TRUE(Run([&] { return social->IsConnected(); })) << service.prosody.Log();
    }
    void TearDown() override
    {
        if (dlg && dlg->GetSafeHwnd())
            dlg->DestroyWindow();
        dlg.reset();
        if (virtualTimers) {
            win::ui::SetProcessGuiLoop(loop.get());
            virtualTimers.reset();
        }
        social.reset();
        WorkerBarrier();
        CloseStore();
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"");
        SetSocialChatDomain(u"chat.facebook.com");
        CGlobalParams::ReleaseInstance();
        WorkerTest::TearDown();
    }

    // The window, its timers on a virtual clock, signs in to the social chat of `service` with the
    // service's token.
    void ConnectChat(SocialChatService& service)
    {
        WriteConn(CJabberCtxFacebook::kSocialChatPortValue, service.Port());
        UseVirtualTimers();
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->KillTimer(CVelmoDlg::kTimerTray);
        dlg->KillTimer(CVelmoDlg::kTimerHover);
        params->m_Facebook.m_sAccessToken = win::Utf8ToUtf16(SocialChatService::kToken);
        params->m_Facebook.m_sAppId = win::Utf8ToUtf16(SocialChatService::kApiId);
        params->m_bConnectFacebookChat = 1;
        dlg->ShowConnectFacebookEntry(true);
        ASSERT_TRUE(dlg->ConnectFacebookJabber(true));
    }
    void OpenStore()
    {
        store = CExtendedRosterMgr::GetInstance();
        store->OpenDB(win::Utf8ToUtf16(path));
        ComPtr<CExtendedRosterTaskSync> sync(new CExtendedRosterTaskSync(store));
        ASSERT_TRUE(sync->PushAndWait(services_tests::kLimit));
        ASSERT_TRUE(store->IsDBReady());
    }
    void CloseStore()
    {
        if (!store)
            return;
        store->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        store = nullptr;
    }
    // The stored social values as sqlite3 prints them ("name|value" lines).
    std::string Stored()
    {
        const testsupport::SqliteShellResult r =
            testsupport::RunSqliteShell(path, "SELECT ud_param, value FROM User_Defined_Params ORDER BY ud_param;");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    std::string StoredValue(const std::string& name)
    {
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(
            path, "SELECT value FROM User_Defined_Params WHERE ud_param = '" + name + "';");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // The window timers of windows made from now on wait for virtualTimers->Advance.
    void UseVirtualTimers()
    {
        virtualTimers = std::make_unique<testsupport::VirtualTimerLoop>(*loop);
        win::ui::SetProcessGuiLoop(virtualTimers.get());
    }
    CObjPtr<CGUIUser> ConnectEntry() { return GetUserDirectory().Lookup(u"connectfacebook"); }
    size_t FacebookContacts()
    {
        size_t n = 0;
        for (const auto& [key, user] : GetUserDirectory().Entries())
            n += user && user->GetUserType() == USER_FACEBOOK ? 1 : 0;
        return n;
    }

    testsupport::TempFolder folder{"velmo-social"};
    std::string path = folder.Path() + "/ExtendedRoster.db";
    CExtendedRosterMgr* store = nullptr;
    CGlobalParams* params = nullptr;
    SocialPages pages;
    Host host;
    std::unique_ptr<SocialCtx> social;
    std::unique_ptr<CVelmoDlg> dlg;
    std::unique_ptr<testsupport::VirtualTimerLoop> virtualTimers;
};

// The token of an account linked to Facebook is stored only enciphered, survives the sign-out and the
// next sign-in, and then, without an application id, opens the social page hidden in close mode 1; the
// chat connects once the page closed with the id.
TEST_P(VelmoDlgSocial, TheStoredTokenSurvivesSignOutAndSignInOnlyEnciphered)
{
    params->m_Facebook.m_sFacebookId = u"100200";
    params->m_Facebook.m_sAccessToken = u"plainFacebookToken";
    params->m_Twitter.m_sAccessToken = u"plainTwitterAccess";
    params->m_Twitter.m_sAccessTokenSecret = u"plainTwitterSecret";
    params->m_bConnectFacebookChat = 1;
    params->m_nWatchShowCounter = 4;
    dlg->SaveSocialSettings();
    const std::string stored = Stored();
    EXPECT_EQ(stored.find("plain"), std::string::npos) << stored;
    EXPECT_NE(stored.find("FacebookTokenEncrypt|"), std::string::npos) << stored;
    EXPECT_NE(StoredValue("FacebookTokenEncrypt"), "\n");
    EXPECT_EQ(StoredValue("ConnectToFacebookJabber"), "1\n");
    EXPECT_EQ(StoredValue("WatchTogetherShowCounter"), "4\n");

    // Sign-out and the next sign-in of the same account.
    params->ResetForSignOut();
    CloseStore();
    ASSERT_TRUE(params->m_Facebook.m_sAccessToken.empty());
    OpenStore();
    params->m_Facebook.m_sFacebookId = u"100200";
    params->m_nWatchShowCounter = 0;
    social->recordOnly = true;
    EXPECT_EQ(dlg->LoadSocialSettings(), 0);
    EXPECT_EQ(params->m_Facebook.m_sAccessToken, u"plainFacebookToken");
    EXPECT_EQ(params->m_Twitter.m_sAccessToken, u"plainTwitterAccess");
    EXPECT_EQ(params->m_Twitter.m_sAccessTokenSecret, u"plainTwitterSecret");
    EXPECT_EQ(params->m_nWatchShowCounter, 4);
    EXPECT_EQ(params->m_bUserParamsLoaded, 1);
    ASSERT_EQ(pages.Made().size(), 1u);
    EXPECT_EQ(pages.Made()[0].closeMode, 1);
    EXPECT_EQ(pages.Made()[0].source, -1);
    EXPECT_TRUE(pages.Made()[0].openedByMain);
    EXPECT_TRUE(social->inits.empty());
    EXPECT_FALSE(ConnectEntry()) << "the chat is on its way, not offered";

    // The page got the application id and closed.
    params->m_Facebook.m_sAppId = u"4242";
    dlg->OnModuleIsClosing(MODULE_PUBLISH_TO_SOCIAL_NETWORK, 1);
    ASSERT_EQ(social->inits.size(), 1u);
    EXPECT_EQ(social->inits[0].user, u"me");
    EXPECT_EQ(social->inits[0].credentials, u"\"access_token\":\"plainFacebookToken\",\"FacebookAPIId\":\"4242\"");
    EXPECT_EQ(social->inits[0].resource, u"home");
    EXPECT_EQ(Stored().find("plain"), std::string::npos);
}

// What the load does by how the user signed in and what is stored.
TEST_P(VelmoDlgSocial, TheLoadConnectsTheChatOrOffersTheConnectEntry)
{
    std::u16string token = u"storedToken1";
    SYSUtils::CryptSettingString(token, SYSUtils::kMarkerFaceToken, true);
    std::u16string otherMarker = u"storedToken1";
    SYSUtils::CryptSettingString(otherMarker, SYSUtils::kMarkerTwitAccess, true);
    struct Case {
        const char* name;
        int signedInWithFacebook;
        const char16_t* linkedId;
        const char16_t* signInToken;
        std::u16string stored;
        const char16_t* connect;
        bool connects;
    };
    const Case cases[] = {
        {"a Facebook sign-in with its token overrides a stored 0", 1, u"", u"signInToken9", u"", u"0", true},
        {"no linked id: the stored token is not read", 0, u"", u"", token, u"1", false},
        {"linked, the chat wanted", 0, u"100200", u"", token, u"1", true},
        {"linked, the chat not wanted", 0, u"100200", u"", token, u"0", false},
        {"a wrong marker deciphers to empty: not linked", 0, u"100200", u"", otherMarker, u"1", false},
    };
    social->recordOnly = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetUserDirectory().RemoveAll();
        social->inits.clear();
        params->ResetForSignOut();
        params->m_Facebook.m_bSignedInWithFacebook = c.signedInWithFacebook;
        params->m_Facebook.m_sFacebookId = c.linkedId;
        params->m_Facebook.m_sAccessToken = c.signInToken;
        params->m_Facebook.m_sAppId = u"4242";
        params->m_nWatchShowCounter = -1;
        store->SetUserDefinedParam(u"FacebookTokenEncrypt", c.stored);
        store->SetUserDefinedParam(u"ConnectToFacebookJabber", c.connect);
        store->SetUserDefinedParam(u"WatchTogetherShowCounter", u"6");
        EXPECT_EQ(dlg->LoadSocialSettings(), 0);
        EXPECT_EQ(social->inits.size(), c.connects ? 1u : 0u);
        EXPECT_EQ(params->m_nWatchShowCounter, 0) << "a reset counter ignores the stored one";
        const CObjPtr<CGUIUser> entry = ConnectEntry();
        if (c.connects) {
            EXPECT_FALSE(entry);
            continue;
        }
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->GetJid(), u"CONNECTFACEBOOK:connectfacebook");
        EXPECT_EQ(entry->GetUserType(), USER_CONNECT_FACEBOOK);
        EXPECT_EQ(entry->GetDisplayName(), u"Facebook Friends");
        EXPECT_EQ(entry->m_sStatusText, u"Connect your Facebook");
        EXPECT_EQ(entry->m_nPresence, PRESENCE_ONLINE);
    }
}

// What the social page's closing goes on with: a page that brought a token connects the chat (close
// mode 1) or runs the toggle (mode 2), which connects too; one that brought none only ends the link in
// progress, whatever its mode.
TEST_P(VelmoDlgSocial, TheSocialPagesClosingGoesOnWithWhatItBrought)
{
    social->recordOnly = true;
    params->m_Facebook.m_sAppId = u"4242";
    struct Case {
        const char* name;
        int closeMode;
        const char16_t* token;
        bool connects;
    } const cases[] = {
        {"connect the chat, a token brought", 1, u"pageToken", true},
        {"the toggle, a token brought", 2, u"pageToken", true},
        {"connect the chat, no token", 1, u"", false},
        {"the toggle, no token", 2, u"", false},
        {"the friend-list refresh, no token", 0, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        social->inits.clear();
        params->m_Facebook.m_sAccessToken = c.token;
        params->m_bConnectFacebookChat = c.closeMode == 1 ? 1 : 0;
        dlg->m_bSocialBannerRefresh = TRUE;
        dlg->m_nSocialBannerRefreshValue = 3;
        dlg->OnModuleIsClosing(MODULE_PUBLISH_TO_SOCIAL_NETWORK, c.closeMode);
        ASSERT_EQ(social->inits.size(), c.connects ? 1u : 0u);
        if (c.connects) {
            EXPECT_EQ(social->inits[0].credentials, u"\"access_token\":\"pageToken\",\"FacebookAPIId\":\"4242\"");
            EXPECT_EQ(params->m_bConnectFacebookChat, 1);
            EXPECT_TRUE(dlg->m_bSocialBannerRefresh) << "the chat is on its way";
        } else {
            EXPECT_FALSE(dlg->m_bSocialBannerRefresh) << "the link in progress ended";
            EXPECT_EQ(dlg->m_nSocialBannerRefreshValue, 0);
        }
    }
    EXPECT_TRUE(pages.Made().empty());
}

// The chat session against the service's stand-in: a network failure arms timer 16 for 30 to 60 s,
// whose firing connects again and sends the texts kept for friends while the chat was off; the toggle
// of a connected chat drops every chat contact (also from its chat window) and stores the token as
// empty.
TEST_P(VelmoDlgSocial, TheChatSessionReconnectsAndTheToggleForgetsItsToken)
{
    SocialChatService service;
    ASSERT_TRUE(service.Start());
    ASSERT_NO_FATAL_FAILURE(ConnectChat(service));
    EXPECT_TRUE(dlg->IsFacebookChatActive());
    ASSERT_TRUE(Run([&] { return host.added.size() == 3; })) << service.prosody.Log();
    EXPECT_EQ(FacebookContacts(), 3u);

    // The service goes away: timer 16 is armed.
    service.prosody.Stop();
    ASSERT_TRUE(Run([&] { return virtualTimers->Armed(kTimerFacebookReconnect) && !social->IsConnected(); }))
        << "timer 16 armed " << virtualTimers->Armed(kTimerFacebookReconnect) << ", still connected "
        << social->IsConnected() << "\n"
        << service.prosody.Log();
    // A text for a friend while the chat is off is kept; the timer's firing connects again and sends it.
    store->DBStoreOfflineFBChat(u"f1@localhost", u"kept while off");
    SocialChatService again;
    ASSERT_TRUE(again.Start());
    WriteConn(CJabberCtxFacebook::kSocialChatPortValue, again.Port());
    ScriptPeer f1("social_friend_peer.py");
    ASSERT_TRUE(f1.Start(again.Port(), "f1@localhost/pc", "pw1"));
    host.added.clear();
    const size_t inits = social->inits.size();
    // Not before 30 s, and by 60 s.
    virtualTimers->Advance(29999);
    EXPECT_EQ(social->inits.size(), inits);
    virtualTimers->Advance(30001);
    EXPECT_EQ(virtualTimers->fired[kTimerFacebookReconnect], 1);
    EXPECT_FALSE(virtualTimers->Armed(kTimerFacebookReconnect));
    EXPECT_EQ(social->inits.size(), inits + 1);
    ASSERT_TRUE(Run([&] { return host.added.size() == 3 && social->IsConnected(); })) << again.prosody.Log();
    std::string got;
    ASSERT_TRUE(f1.Cmd("expect", &got));
    EXPECT_EQ(got, " me@localhost kept while off");
    const CObjPtr<CMapOfflineChat> left = store->GetFacebookOfflineChat();
    EXPECT_TRUE(!left || left->GetCount() == 0u);
    f1.Quit();

    // The toggle of the connected chat; a chat with a friend loses the friend.
    CObjPtr<CGUIUsers> withFriend(new CGUIUsers);
    const CObjPtr<CGUIUser> friendOne = GetUserDirectory().Lookup(u"f1");
    ASSERT_TRUE(friendOne);
    withFriend->SetAt(friendOne->GetUserName(), friendOne);
    ASSERT_TRUE(dlg->ShowModule(MODULE_CHAT, withFriend.Get(), u"FB", nullptr, 0, u"", 0));
    EXPECT_EQ(dlg->OnToggleFacebookChat(6, 0), 0);
    EXPECT_FALSE(social->IsConnected());
    EXPECT_EQ(FacebookContacts(), 0u);
    size_t chats = 0;
    dlg->ForEachChatDlg([&](const std::u16string&, CChatDlg* chat) {
        ++chats;
        CObjPtr<CGUIUsers> session;
        chat->GetChatSession(session);
        EXPECT_FALSE(session && session->Lookup(u"f1")) << "the friend left the chat";
        return true;
    });
    EXPECT_EQ(chats, 1u);
    EXPECT_TRUE(params->m_Facebook.m_sAccessToken.empty());
    EXPECT_EQ(StoredValue("FacebookTokenEncrypt"), "\n");
    EXPECT_EQ(StoredValue("ConnectToFacebookJabber"), "0\n");
    EXPECT_EQ(Stored().find(SocialChatService::kToken), std::string::npos);

    // Without a token the toggle opens the social page at once, in close mode 2 with its source.
    EXPECT_EQ(dlg->OnToggleFacebookChat(6, 0), -1);
    ASSERT_EQ(pages.Made().size(), 1u);
    EXPECT_EQ(pages.Made()[0].closeMode, 2);
    EXPECT_EQ(pages.Made()[0].source, 6);
}

// A connection that drops with no word from the service (the server gone at once: neither a stream
// error nor a closing tag, only the socket's end) leaves the connected state and arms timer 16 all the
// same, and the timer's firing connects again: the drop alone must not leave the chat waiting for an
// error that never comes.
TEST_P(VelmoDlgSocial, AConnectionThatDropsWithoutAWordIsConnectedAgainByTheTimer)
{
    SocialChatService service;
    ASSERT_TRUE(service.Start());
    ASSERT_NO_FATAL_FAILURE(ConnectChat(service));
    ASSERT_TRUE(Run([&] { return host.added.size() == 3 && social->IsConnected(); })) << service.prosody.Log();

    service.prosody.Kill();
    ASSERT_TRUE(Run([&] { return virtualTimers->Armed(kTimerFacebookReconnect) && !social->IsConnected(); }))
        << "timer 16 armed " << virtualTimers->Armed(kTimerFacebookReconnect) << ", still connected "
        << social->IsConnected();
    EXPECT_FALSE(social->IsConnecting());

    SocialChatService again;
    ASSERT_TRUE(again.Start());
    WriteConn(CJabberCtxFacebook::kSocialChatPortValue, again.Port());
    host.added.clear();
    const size_t inits = social->inits.size();
    virtualTimers->Advance(60000);
    EXPECT_EQ(virtualTimers->fired[kTimerFacebookReconnect], 1);
    ASSERT_EQ(social->inits.size(), inits + 1) << "the timer's firing connects again";
    ASSERT_TRUE(Run([&] { return host.added.size() == 3 && social->IsConnected(); })) << again.prosody.Log();
}

// Turning the chat off signs the user out of the social network's pages from the worker: with a page
// server that takes the request and never answers, the main window goes on handling its messages while
// the server holds the logout, which is still waiting for its answer.
TEST_P(VelmoDlgSocial, TurningTheChatOffLeavesTheWindowFreeWhileThePagesHoldTheLogout)
{
    testsupport::ServerProcess pagesServer;
    std::string pagesBase;
    ASSERT_NO_FATAL_FAILURE(StartPages(pagesServer, "hold_http_server.py", pagesBase));
    const auto held = [&] { return testsupport::RunTool({"curl", "-s", pagesBase + "/count"}).out; };
    SocialChatService service;
    ASSERT_NO_FATAL_FAILURE(ConnectSocialChat(service, pagesBase + "/hold/logout"));

    ASSERT_TRUE(log_tests::StartTestLog());
    EXPECT_EQ(dlg->OnToggleFacebookChat(6, 0), 0);
    EXPECT_FALSE(social->IsConnected());
    bool handled = false;
    PostGuiTask(services_tests::MakeTask([&] { handled = true; }));
    ASSERT_TRUE(Run([&] { return handled; }));
    for (int tries = 0; tries < 1000 && held() != "1"; ++tries) {
    }
    EXPECT_EQ(held(), "1") << "the pages got the logout";
    size_t failed = 0;
    for (const log_tests::LogRecord& r : log_tests::ReadCurrentLog().records)
        failed += win::Utf16ToUtf8(r.text).find("CHttpRequestHelper::PostRequest()") != std::string::npos;
    EXPECT_EQ(failed, 0u) << "the logout still waits for its answer";

    testsupport::RunTool({"curl", "-s", pagesBase + "/release/all"});
    WorkerBarrier();
}

// Turning the chat off with pages that give the logout's answer a byte every two seconds: the logout
// ends as timed out at its limit (four seconds here) over the whole request, and the shared web worker
// goes on with the work queued behind it. The time until then is printed, not checked.
TEST_P(VelmoDlgSocial, ADrippingLogoutPageHoldsTheWebWorkerOnlyUntilItsLimit)
{
    testsupport::ServerProcess pagesServer;
    std::string pagesBase;
    ASSERT_NO_FATAL_FAILURE(StartPages(pagesServer, "drip_http_server.py", pagesBase));
    SocialChatService service;
    ASSERT_NO_FATAL_FAILURE(ConnectSocialChat(service, pagesBase + "/logout"));
    dlg->m_dwSocialLogoutLimitMs = 4000;

    ASSERT_TRUE(log_tests::StartTestLog());
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(dlg->OnToggleFacebookChat(6, 0), 0);
    EXPECT_FALSE(social->IsConnected());
    WorkerBarrier();
    std::cout << "[ figure   ] the worker went on after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count()
              << " ms (limit 4000 ms)" << std::endl;
    size_t timedOut = 0;
    for (const log_tests::LogRecord& r : log_tests::ReadCurrentLog().records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        timedOut += text.find("CHttpRequestHelper::PostRequest()") != std::string::npos &&
                    text.find("time ran out") != std::string::npos;
    }
    EXPECT_EQ(timedOut, 1u) << "the logout ended as timed out";
}

// A Facebook sign-in without an own picture takes the profile picture (over https from nginx with the
// test authority) at 264 x 216; a new account also takes the referral display name, percent-decoded.
// An address that is not a web address is not fetched.
TEST_P(VelmoDlgSocial, TheProfilePictureBecomesTheOwnPictureWhenThereIsNone)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start(&pki));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(0x3366CC);
    ASSERT_TRUE(image.save(QString::fromStdString(nginx.Dir() + "/www/me.png"), "PNG"));
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->StartCampaignWorker();
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_Picture.Destroy();
    params->m_Facebook.m_bSignedInWithFacebook = 1;
    params->m_CookieClient.m_sDisplayName = u"Ann%20B%2e%zz";
    dlg->m_bAccountCreated = TRUE;

    params->m_Facebook.m_sProfileImage = u"file:///etc/passwd";
    dlg->DownloadFacebookPicture();
    EXPECT_EQ(me->GetDisplayName(), u"Ann B.%zz");

    params->m_Facebook.m_sProfileImage = u"https://localhost:" + win::Utf8ToUtf16(std::to_string(nginx.port)) + u"/me.png";
    dlg->DownloadFacebookPicture();
    ASSERT_TRUE(Run([&] { return !me->m_Picture.IsEmpty(); })) << nginx.AccessLog();
    EXPECT_EQ(me->m_Picture.GetWidth(), 264);
    EXPECT_EQ(me->m_Picture.GetHeight(), 216);
    EXPECT_EQ(nginx.AccessLog().find("passwd"), std::string::npos);
    dlg->StopCampaignWorker();
    me->m_Picture.Destroy();
    me->SetDisplayName(u"");
}

// Command 859 while the chat is off toggles it (here: the social page for the contact list's source);
// while it is on it asks first, and Yes forgets the remembered sign-in, the token and the linked id and
// loads the social network's logout page hidden. Command 879 asks whether to link. Both questions are
// the module table's account dialogs; without them nothing is unlinked or linked.
TEST_P(VelmoDlgSocial, UnlinkingForgetsTheAccountAfterItsQuestion)
{
    const ModuleFactories factories = CurrentModuleFactories();
    int unlinkAnswer = win::ui::IDCANCEL, linkAnswer = win::ui::IDCANCEL;
    int unlinkAsked = 0, linkAsked = 0;
    CurrentModuleFactories().runUnlinkFacebookAccount = [&](HWND) { return ++unlinkAsked, unlinkAnswer; };
    CurrentModuleFactories().runLinkFacebookAccount = [&](HWND) { return ++linkAsked, linkAnswer; };
    AccountDlg account(nullptr, social.get());
    host.dlg = &account;
    account.OnUnlinkFacebook();
    ASSERT_EQ(pages.Made().size(), 1u);
    EXPECT_EQ(pages.Made()[0].source, 6);
    EXPECT_EQ(pages.Made()[0].closeMode, 2);
    EXPECT_EQ(unlinkAsked, 0);

    CRegSettings user;
    ASSERT_TRUE(user.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\User", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(user.WriteString(u"fbTk", u"remembered"));
    ASSERT_TRUE(user.WriteString(u"fbUs", u"ann"));
    const auto remembered = [&] {
        std::u16string token, name;
        user.ReadString(u"fbTk", token, u"");
        user.ReadString(u"fbUs", name, u"");
        return token + name;
    };
    params->m_Facebook.m_sAccessToken = u"linkedToken";
    params->m_Facebook.m_sFacebookId = u"100200";
    params->m_Facebook.m_sAppLink = u"https://social.velmo.test/fb";
    social->connecting = true;
    account.OnUnlinkFacebook();
    EXPECT_EQ(unlinkAsked, 1);
    EXPECT_EQ(remembered(), u"rememberedann") << "No changes nothing";
    EXPECT_EQ(params->m_Facebook.m_sAccessToken, u"linkedToken");

    unlinkAnswer = win::ui::IDOK;
    account.OnUnlinkFacebook();
    EXPECT_EQ(unlinkAsked, 2);
    EXPECT_EQ(remembered(), u"");
    EXPECT_TRUE(params->m_Facebook.m_sAccessToken.empty());
    EXPECT_TRUE(params->m_Facebook.m_sFacebookId.empty());
    EXPECT_EQ(account.logoutPages, std::vector<std::u16string>{u"https://social.velmo.test/fb?action=logout"});
    social->connecting = false;

    account.OnLinkToFacebook();
    EXPECT_EQ(linkAsked, 1);

    // Without the dialogs in the table both commands stop at their question.
    CurrentModuleFactories() = factories;
    CurrentModuleFactories().runUnlinkFacebookAccount = nullptr;
    CurrentModuleFactories().runLinkFacebookAccount = nullptr;
    params->m_Facebook.m_sAccessToken = u"linkedToken";
    social->connecting = true;
    account.OnUnlinkFacebook();
    account.OnLinkToFacebook();
    EXPECT_EQ(params->m_Facebook.m_sAccessToken, u"linkedToken");
    social->connecting = false;
    host.dlg = dlg.get();
    CurrentModuleFactories() = factories;
}

INSTANTIATE_ON_HEADLESS_LOOP(VelmoDlgSocial);

} // namespace
} // namespace jabber_worker_tests
