// Shared parts of the own-service context tests: the main window as the context sees it, a context
// that records what it posts, the fixture on the headless loop, and slixmpp contacts on a private
// Prosody.
#pragma once

#include "im/JabberCtxVelmo.h"
#include "im/tests/JabberWorkerTestSupport.h"

#include "im/JabberSettings.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "netutils/JabberStanza.h"
#include "netutils/LayerJabber.h"
#include "testing/PipeProcess.h"
#include "testing/ProsodyServer.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestPaths.h"

namespace jabber_worker_tests {

inline CObjPtr<CGUIUser> GetOrCreateUserForTest(const char16_t* name)
{
    int created = 0;
    return GetOrCreateUser(name, created, false);
}

// The main window as the context sees it, recording what the context tells it.
class VelmoHost : public velmo_test::ScopedMainDlgHost {
public:
    int mode = 2;
    std::vector<int> velmoModes;
    int connectedNotices = 0;
    int connectedWork = 0;
    std::vector<std::vector<std::u16string>> rosters;
    std::vector<std::pair<std::u16string, int>> userStates;
    int32_t XmppConnectionMode() override { return mode; }
    // The main window's observer that answers the questions asked of it (none unless a test gives one).
    CObserver* mainWindow = nullptr;
    CObserver* MainWindowObserver() override { return mainWindow; }
    void SetVelmoMode(int m) override { velmoModes.push_back(m); }
    void NotifyJabberConnected() override { ++connectedNotices; }
    void OnJabberConnectedWork() override { ++connectedWork; }
    void OnJabberRoster(CGUIUsers* contacts, bool) override
    {
        std::vector<std::u16string> names;
        for (size_t i = 0; contacts && i < contacts->GetCount(); ++i)
            names.push_back(contacts->GetAt(i)->GetUserName());
        std::sort(names.begin(), names.end());
        rosters.push_back(names);
    }
    int removedContacts = 0;
    // What a roster push made the main window do, in order: "removed NAME", "added NAME",
    // "request NAME" (friend-request window), "unrequest NAME", "regroup".
    std::vector<std::string> pushEvents;
    void OnContactRemoved(CGUIUser* contact, bool, bool) override
    {
        ++removedContacts;
        pushEvents.push_back("removed " + win::Utf16ToUtf8(contact->GetUserName()));
    }
    void AddFriendRequest(CGUIUser* contact) override
    {
        pushEvents.push_back("request " + win::Utf16ToUtf8(contact->GetUserName()));
    }
    void RemoveFriendRequest(const std::u16string& name) override
    {
        pushEvents.push_back("unrequest " + win::Utf16ToUtf8(name));
    }
    void RegroupContactTreeByGroup() override { pushEvents.push_back("regroup"); }
    // The contacts the main window was told to take off its list, in order.
    std::vector<std::u16string> listRemovals;
    void RemoveUsers(CGUIUsers* users) override
    {
        for (size_t i = 0; users && i < users->GetCount(); ++i)
            listRemovals.push_back(users->GetAt(i)->GetUserName());
    }
    // Runs after each user state was recorded, with the state and its value (a test raises the main
    // window's event there).
    std::function<void(CGUIUser*, int, int)> onUserState;
    void NotifyUserState(CGUIUser* contact, int state, int value) override
    {
        userStates.emplace_back(contact->GetUserName(), value);
        if (onUserState)
            onUserState(contact, state, value);
    }

    // Subscriptions, the privacy list and the preferences as the main and settings windows hear them.
    std::vector<std::pair<int, std::u16string>> modules; // module, the first contact's name
    std::vector<std::u16string> added, accepted, statusMessages;
    std::vector<std::pair<std::u16string, bool>> blockChanges;
    std::function<void(CGUIUser*, bool)> onSetUserBlocked;
    int blockedPageRefreshes = 0;
    std::vector<std::pair<bool, bool>> privacyPages;
    int usersCount = 0;
    win::ui::Window* ShowModule(int module, CGUIUsers* users, const std::u16string& text,
                                const ChatStartRecord* chatStart, DWORD object, const std::u16string& text2,
                                DWORD flag) override
    {
        modules.emplace_back(module, users && users->GetCount() ? users->GetAt(0)->GetUserName() : u"");
        return ScopedMainDlgHost::ShowModule(module, users, text, chatStart, object, text2, flag);
    }
    void AddUsers(CGUIUsers* users, bool) override
    {
        for (size_t i = 0; users && i < users->GetCount(); ++i) {
            added.push_back(users->GetAt(i)->GetUserName());
            pushEvents.push_back("added " + win::Utf16ToUtf8(users->GetAt(i)->GetUserName()));
        }
    }
    void OnSubscriptionAccepted(CGUIUser* contact) override { accepted.push_back(contact->GetUserName()); }
    void SetUserBlocked(CGUIUser* contact, bool blocked, bool, bool) override
    {
        blockChanges.emplace_back(contact->GetUserName(), blocked);
        if (onSetUserBlocked)
            onSetUserBlocked(contact, blocked);
    }
    int GetUsersCount() override { return usersCount; }
    void SetMessageFromJabber(const std::u16string& text) override { statusMessages.push_back(text); }
    void RefreshSettingsBlockedPage() override { ++blockedPageRefreshes; }
    void RefreshSettingsPrivacyPage(bool showVideoAuto, bool acceptAnyCalls) override
    {
        privacyPages.emplace_back(showVideoAuto, acceptAnyCalls);
    }
};

// The context with its failure handling standing in for the connection-failure rules: each failed
// attempt moves on to the next candidate while there is one.
class TestVelmoCtx : public CJabberCtxVelmo, public CallLog {
public:
    explicit TestVelmoCtx(win::ui::IGuiLoop* loop) : CallLog(loop)
    {
        onPost = [this](CTaskEx* task) {
            posts.emplace_back(task);
            if (auto* fetch = dynamic_cast<CTaskEx_JabOut_DoAuthorization*>(task))
                Add("Fetch " + std::to_string(fetch->Kind()));
            else if (dynamic_cast<CTaskEx_JabOut_SetPresence*>(task))
                Add("SetPresence");
            else if (dynamic_cast<CTaskEx_JabOut_SetUser*>(task))
                Add("SetUser");
            else if (dynamic_cast<CTaskEx_JabOut_RemoveUser*>(task))
                Add("RemoveUser");
            else if (auto* get = dynamic_cast<CTaskEx_JabOut_GetVCard*>(task))
                vcardTraffic.push_back("ask " + win::Utf16ToUtf8(get->Jid()));
        };
    }
    ~TestVelmoCtx() override { Disconnect(true); }

    std::u16string user, password;
    bool walk = true;
    // Errors take the context's own course (the main window told of a lost connection).
    bool realErrors = false;
    // Every task the context posted, in order.
    std::vector<ComPtr<CTaskEx>> posts;
    template <class Task>
    std::vector<Task*> Posted() const
    {
        std::vector<Task*> found;
        for (const ComPtr<CTaskEx>& t : posts)
            if (auto* task = dynamic_cast<Task*>(t.Get()))
                found.push_back(task);
        return found;
    }
    bool lastFailed = false;
    // The vCard requests posted and their answers, in order: "ask JID", "card JID", "error JID",
    // "unknown JID".
    std::vector<std::string> vcardTraffic;

    void OnJabberBind(const WStrRef& jid) override
    {
        CJabberCtxVelmo::OnJabberBind(jid);
        Add("Bind " + U8(jid));
    }
    void OnJabberConnected() override
    {
        Add("Connected");
        CJabberCtxVelmo::OnJabberConnected();
    }
    void OnJabberRoster(Element* e, Element* first) override
    {
        Add("Roster");
        CJabberCtxVelmo::OnJabberRoster(e, first);
    }
    void OnDBGetRoster(CGUIUsers* contacts) override
    {
        Add("DBGetRoster");
        CJabberCtxVelmo::OnDBGetRoster(contacts);
    }
    void OnJabberPrefs(Element* first) override
    {
        Add("Prefs");
        CJabberCtxVelmo::OnJabberPrefs(first);
    }
    void OnJabberBlacklist(Element* first) override
    {
        Add("Blacklist");
        CJabberCtxVelmo::OnJabberBlacklist(first);
    }
    void OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second) override
    {
        vcardTraffic.push_back("card " + U8(jid));
        CJabberCtxVelmo::OnJabberVCard(vcard, jid, own, second);
    }
    void OnJabberVCardError(Element* element, const WStrRef& from, bool own) override
    {
        vcardTraffic.push_back("error " + U8(from));
        CJabberCtxVelmo::OnJabberVCardError(element, from, own);
    }
    void OnJabberRcvUnknown(const WStrRef& from, bool own) override
    {
        vcardTraffic.push_back("unknown " + U8(from));
        CJabberCtxVelmo::OnJabberRcvUnknown(from, own);
    }
    void OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource, const WStrRef& body,
                     const WStrRef& type, bool composing, const WStrRef& chatId, bool rightToLeft) override
    {
        Add("Msg " + U8(from) + " " + U8(body));
        CJabberCtxVelmo::OnJabberMsg(message, from, resource, body, type, composing, chatId, rightToLeft);
    }
    // The replay timers and the offline-chat senders, set as sign-in and presence handling would.
    void ArmReplayTimers()
    {
        m_actionTimer.SetTimer(500);
        m_offlineMsgTimer.SetTimer(500);
    }
    void SetOfflineChatSenders(std::vector<std::u16string> senders) { m_offlineChatSenders = std::move(senders); }

protected:
    void OnGuiError(SYSUtils::IErrorInfoEx* error) override
    {
        Add("Error " + win::Utf16ToUtf8(Host()) + ":" + win::Utf16ToUtf8(Port()));
        if (realErrors) {
            CJabberCtxVelmo::OnGuiError(error);
            return;
        }
        if (!walk)
            return;
        bool failed = false;
        if (BuildConnectionParams(failed))
            Init(user, password, u"");
        lastFailed = failed;
    }
};

class JabberCtxVelmoTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(Pki("ca.pem")));
        WriteConnText(kJabberDomainValue, u"localhost");
        GetUserDirectory().RemoveAll();
        me = GetSignedInUser();
        me->SetJid(u"");
        me->SetResource(u"");
        CGlobalParams::GetInstance()->m_bMultiLogin = false;
        jab = std::make_unique<TestVelmoCtx>(loop.get());
        jab->SetJabberDomain(u"localhost");
    }
    void TearDown() override
    {
        jab.reset();
        GetUserDirectory().RemoveAll();
        me->SetJid(u"");
        me->SetResource(u"");
        CGlobalParams::GetInstance()->m_bMultiLogin = false;
        WorkerTest::TearDown();
    }

    VelmoHost host;
    CObjPtr<CGUIUser> me;
    std::unique_ptr<TestVelmoCtx> jab;
};

// A slixmpp contact driven line by line.
class Peer : public ScriptPeer {
public:
    Peer() : ScriptPeer("roster_peer.py") {}
};

class JabberCtxVelmoPeers : public JabberCtxVelmoTest {
protected:
    // Prosody with alice and bob, and each of `more` with the password "pw-<name>".
    bool StartServer(const std::vector<std::string>& more = {})
    {
        testsupport::ProsodyOptions options;
        options.certificate = Pki("server.pem");
        options.key = Pki("server.key");
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN"; // PLAIN (over TLS) for the slixmpp peers only
        options.extraModules = {"privacy_lists"};
        std::string why;
        if (!prosody.Start(options, &why) || !prosody.AddUser("alice", "pw-alice", &why) ||
            !prosody.AddUser("bob", "pw-bob", &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        for (const std::string& name : more)
            if (!prosody.AddUser(name, "pw-" + name, &why)) {
                ADD_FAILURE() << why;
                return false;
            }
        return true;
    }
    // The client trusts the web service's authority `webCa` beside the XMPP server's (a sign-in
    // through the sign-in pane reaches both): one file of the two, written to `folder`.
    void TrustWebServiceAndXmpp(const std::string& webCa, testsupport::TempFolder& folder)
    {
        std::string both = testsupport::ReadTextFile(webCa);
        both += testsupport::ReadTextFile(Pki("ca.pem"));
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(folder.WriteFile("authorities.pem", both)));
    }
    // Signs alice in with the stored roster open and shown; true once the server's roster was taken.
    bool SignIn()
    {
        jab->walk = false;
        jab->calls.clear();
        me->SetJid(u"alice@localhost");
        jab->LoadRosterFromDB(false);
        // The stored roster is shown while the connection is being made; waiting for it keeps the
        // order the same on a busy machine.
        if (!Run([&] { return jab->Has("DBGetRoster"); }))
            return false;
        jab->ReadXmppTag(u"localhost:" + win::Utf8ToUtf16(std::to_string(prosody.Port())));
        return jab->Init(u"alice", u"pw-alice", u"") &&
               Run([&] { return jab->Has("SetPresence") || jab->Has("Error"); }) && jab->Has("SetPresence");
    }
    void PostTask(CTaskEx* task) { task->PostToWorker(jab->Usage()); }
    // Makes the account `name`@localhost, whose slixmpp client is signed in and answers requests, a
    // two-way contact of alice's; the contact once its presence is online, null when that fails.
    CObjPtr<CGUIUser> Befriend(const char16_t* name)
    {
        const std::u16string jid = std::u16string(name) + u"@localhost";
        ComPtr<CTaskEx> ask(new CTaskEx_JabOut_RequestSubscription(jid, nullptr));
        PostTask(ask);
        if (!Run([&] { return User(name) && (User(name)->m_dwSubscription & 0x1); })) {
            ADD_FAILURE() << "no answer to the request: " << ::testing::PrintToString(jab->calls);
            return {};
        }
        ComPtr<CTaskEx> allow(new CTaskEx_JabOut_AllowSubscribtion(jid));
        PostTask(allow);
        CObjPtr<CGUIUser> contact = User(name);
        if (!Run([&] { return (contact->m_dwSubscription & 0x25) == 0x25 && contact->m_nPresence == 2; })) {
            ADD_FAILURE() << contact->m_dwSubscription << " " << contact->m_nPresence;
            return {};
        }
        return contact;
    }
    CObjPtr<CGUIUser> User(const char16_t* jid) { return jab->GetUserEx(false, jid, false); }

    testsupport::ProsodyServer prosody;
};

} // namespace jabber_worker_tests
