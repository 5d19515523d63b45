// The main window's room entry (the desktop command, the room list, the watch-together command), the
// pages it opens with the user's key, the pre-roll page window over a real page, the picture fetch of
// a contact's other id from a real web server, and its small forwarding steps, on the Qt loop.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/MainWindowTest.h"
#include "app/tests/RecordingModuleWindows.h"
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/EditExternalAppDlg.h"
#include "guidlgs/PreRollDlg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/QtLoop.h"
#include "runtime/RegSettings.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "model/ContactPictures.h"
#include "netutils/LayerTls.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"
#include "platform/win/Text.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#include "settings/WelcomeCenterDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <fstream>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo_dlg_rooms_test {

namespace {

std::string A(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An asking program: the error codes it was sent.
struct Client : ICmdClientReplies {
    void SendReply(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    void SendError(unsigned code) override { errors.push_back(code); }
    std::vector<unsigned> errors;
};

// The idle state of the call manager, keeping the room requests it is fed.
class RoomRequests : public BaseHandler {
public:
    RoomRequests(CVideoCallMgr* mgr, VCallCommandHandler* commands) : BaseHandler(mgr, commands, u"Rooms") {}
    bool Handle(int code, CAObject* event) override
    {
        if (code == vcConnectToRoom)
            if (auto* r = dynamic_cast<CConnectToRoom*>(event))
                joins.push_back(A(r->m_RoomId) + "|" + A(r->m_Language) + "|" + A(r->m_Key) + "|" +
                                std::to_string(r->m_Value));
        return true;
    }
    std::vector<std::string> joins;
};

// The conference room notice, ended at once; the values it was made with.
struct RoomNotice : CModuleConferenceRoom {
    explicit RoomNotice(std::vector<std::pair<WPARAM, LPARAM>>& made) : m_made(made) {}
    int DoModal() override { return IDOK; }
    void EndDialog(int result) override { ended.push_back(result); }
    std::vector<std::pair<WPARAM, LPARAM>>& m_made;
    std::vector<int> ended;
};

// A call window with a window of its own, its sub-window as the test sets it.
struct FakeCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return &window; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return hasWindow; }
    bool Create() override { return true; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    bool HasLivePlayerWindow() override { return subWindow; }
    void ShowWatchTogether() override { ++watchTogether; }
    void ClosePhonePicker() override { ++sideDialogCloses; }
    win::ui::Window window;
    bool hasWindow = true;
    bool subWindow = false;
    int watchTogether = 0;
    int sideDialogCloses = 0;
};

class RoomsTest : public apptest::MainWindowTest {
protected:
    RoomsTest() : MainWindowTest("vrooms", u"alice@velmo.com") {}
    void SetUp() override
    {
        StartMainWindow();
        GetSignedInUser()->m_sAuthKey = u"K3y-alice";
        ModuleFactories& f = CurrentModuleFactories();
        f.watchModuleRequest = [this](int module, CGUIUsers*, DWORD, DWORD extra) {
            requests.emplace_back(module, extra);
        };
        f.makeChat = [] { return std::unique_ptr<CChatWnd>(); };
        f.playSound = [](UINT) {};
        f.makeConferenceRoom = [this](HWND, WPARAM w, LPARAM l) {
            notices.emplace_back(w, l);
            return std::make_unique<RoomNotice>(notices);
        };
        f.makeCallNotification = [this] {
            auto n = std::make_unique<apptest::RecordingNotification>();
            ringing.push_back(n.get());
            return n;
        };
        ASSERT_TRUE(MakeMainWindow());
        dlg.m_bSignedIn = TRUE;
        rooms = std::make_shared<RoomRequests>(&dlg.CallMgr(), &dlg.CallMgr().GetCommandHandler());
        dlg.CallMgr().GetCommandHandler().ReplaceHandler(kIdleCall, rooms);
        win::ui::SetAddressLauncher([this](const std::u16string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override
    {
        win::ui::SetAddressLauncher(nullptr);
        dlg.m_bSignedIn = FALSE;
        GetSignedInUser()->m_sAuthKey.clear();
        EndMainWindow();
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.text);
        return texts;
    }
    // A call notification that rings, as an incoming call opens it.
    void RingFrom(const std::u16string& caller)
    {
        dlg.SendMessage(WM_SHOW_CALL_POPUP, reinterpret_cast<WPARAM>(&caller), 8);
        ASSERT_FALSE(ringing.empty());
        ringing.back()->window.show();
    }
    static void WriteConn(const WCHAR* name, const std::u16string& value)
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteString(name, value));
    }

    std::shared_ptr<RoomRequests> rooms;
    std::vector<std::pair<int, DWORD>> requests;
    std::vector<std::pair<WPARAM, LPARAM>> notices;
    std::vector<apptest::RecordingNotification*> ringing;
    std::vector<std::u16string> opened;
};

constexpr const char16_t* kCallingText = u"You cannot start a video conversation when someone is trying to call you.";
constexpr const char16_t* kCameraText = u"In order to enter the video chat room, you have to close the video message window.";

// VCALLENTERROOM takes the room and its key as its first two words, parted by blanks or commas; a
// missing word answers "Syntax error" and joins nothing.
TEST_F(RoomsTest, TheRoomCommandNeedsARoomAndAKey)
{
    const struct {
        const char16_t* args;
        const char* join; // empty: error 3
    } cases[] = {
        {u"", ""},
        {u"lobby", ""},
        {u" , lobby ,", ""},
        {u"lobby key-1", "lobby|en|key-1|0"},
        {u"lobby,key-1", "lobby|en|key-1|0"},
        {u"  lobby ,, key-1 more words", "lobby|en|key-1|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(A(c.args));
        Client client;
        rooms->joins.clear();
        dlg.OnCommandVCallEnterRoom(c.args, &client);
        if (*c.join) {
            EXPECT_TRUE(client.errors.empty());
            EXPECT_EQ(rooms->joins, std::vector<std::string>{c.join});
        } else {
            EXPECT_EQ(client.errors, std::vector<unsigned>{3});
            EXPECT_TRUE(rooms->joins.empty());
        }
    }
    // The replay has no program to answer.
    rooms->joins.clear();
    dlg.OnCommandVCallEnterRoom(u"lobby", nullptr);
    EXPECT_TRUE(rooms->joins.empty());
}

// Entering a room: inside a room already the room notice (kind 2) shows in place of the previous one;
// a camera held by another window or an incoming call refuses with its box. The room list's entry
// tells the answer: 1 for a join, an empty or missing entry; 0 for a refusal.
TEST_F(RoomsTest, EnteringARoomChecksTheRoomTheCameraAndTheRinging)
{
    dlg.m_rooms = {{u"r-1", u"Lobby"}, {u"", u"Unnamed"}, {u"r-3", u"Studio"}};
    EXPECT_EQ(dlg.EnterRoomByIndex(1, 1), 1);
    EXPECT_EQ(dlg.EnterRoomByIndex(3, 1), 1);
    EXPECT_EQ(dlg.EnterRoomByIndex(-1, 1), 1);
    EXPECT_TRUE(rooms->joins.empty());
    EXPECT_EQ(dlg.EnterRoomByIndex(0, 4), 1);
    // The room list's menu items: command 595 + index, origin 1.
    dlg.SendMessage(WM_COMMAND, 597, 0);
    EXPECT_EQ(rooms->joins, (std::vector<std::string>{"r-1|en||4", "r-3|en||1"}));
    rooms->joins.clear();

    // In a room: the notice, one at a time, and no join.
    dlg.CallMgr().m_bRoomCall = 1;
    std::vector<std::pair<WPARAM, LPARAM>> earlier;
    RoomNotice open(earlier);
    dlg.m_pConferenceRoom = &open;
    EXPECT_EQ(dlg.EnterRoomByIndex(0, 1), 0);
    dlg.OnCommandVCallEnterRoom(u"lobby key", nullptr);
    EXPECT_EQ(open.ended, std::vector<int>{IDCANCEL});
    EXPECT_EQ(notices, (std::vector<std::pair<WPARAM, LPARAM>>{{2, 0}, {2, 0}}));
    EXPECT_EQ(dlg.m_pConferenceRoom, nullptr);
    dlg.CallMgr().m_bRoomCall = 0;

    // The video-message window holds the camera.
    dlg.SetCameraInUseState(CVelmoDlg::kCameraVideoMessage, false);
    EXPECT_EQ(dlg.EnterRoomByIndex(0, 1), 0);
    dlg.OnCommandVCallEnterRoom(u"lobby key", nullptr);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{kCameraText, kCameraText}));
    dlg.SetCameraInUseState(CVelmoDlg::kCameraVideoMessage, true);
    boxes.boxes.clear();

    // Someone is calling.
    RingFrom(u"bob@velmo.com");
    EXPECT_EQ(dlg.EnterRoomByIndex(0, 1), 0);
    dlg.OnCommandVCallEnterRoom(u"lobby key", nullptr);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{kCallingText, kCallingText}));
    EXPECT_TRUE(rooms->joins.empty());
}

// WATCHTOGETHER waits for the sign-in under key 77; signed in it enters the first room, or during a
// call switches the call window to its watch-together view. The replay does the same, and outside a
// call STARTWATCHTOGETHERSEARCH (origin 4) and the contact list's button (origin 3) enter the room.
TEST_F(RoomsTest, WatchTogetherEntersTheFirstRoomOutsideACall)
{
    dlg.m_rooms = {{u"r-1", u"Lobby"}};
    dlg.m_bSignedIn = FALSE;
    dlg.OnCommandWatchTogether(u"movie");
    EXPECT_EQ(dlg.PendingCommands().at(CVelmoDlg::kPendingWatchTogether), u"movie");
    EXPECT_TRUE(rooms->joins.empty());
    dlg.m_bSignedIn = TRUE;
    dlg.KeepDeferredCommand(CVelmoDlg::kPendingEnterRoom, u"studio,key-2");
    dlg.OnRunPendingCommands(0, 0);
    EXPECT_EQ(rooms->joins, (std::vector<std::string>{"r-1|en||2", "studio|en|key-2|0"}));
    EXPECT_TRUE(dlg.PendingCommands().empty());
    // Outside a call the search command and the contact list's button enter the first room too.
    rooms->joins.clear();
    dlg.OnCommandStartWatchTogetherSearch();
    dlg.SendMessage(kMainDlgMsgOpenWatchTogether, 0, 0);
    EXPECT_EQ(rooms->joins, (std::vector<std::string>{"r-1|en||4", "r-1|en||3"}));
    rooms->joins.clear();

    // The call window's player keeps a call running.
    auto call = std::make_unique<FakeCallWindow>();
    FakeCallWindow* window = call.get();
    dlg.Modules().callWindow = std::move(call);
    dlg.OnCommandWatchTogether(u"");
    EXPECT_EQ(window->watchTogether, 0);
    EXPECT_EQ(rooms->joins.size(), 1u) << "no player: the room";
    window->subWindow = true;
    EXPECT_TRUE(dlg.IsCallActive());
    dlg.OnCommandWatchTogether(u"");
    EXPECT_EQ(window->watchTogether, 1);
    EXPECT_EQ(rooms->joins.size(), 1u);
}

// A welcome center where the user chose to start the personal video room enters the first room of the
// list once it has gone; one closed without that choice enters none.
TEST_F(RoomsTest, AWelcomeCenterThatChoseTheRoomEntersItWhenItGoes)
{
    dlg.m_rooms = {{u"r-1", u"Lobby"}};
    dlg.m_bSignedIn = TRUE;
    for (const bool chose : {false, true}) {
        SCOPED_TRACE(chose);
        auto center = std::make_unique<CWelcomeCenterDlg>();
        center->SetStartsVideoRoom(chose);
        CWelcomeCenterDlg* window = center.get();
        dlg.Modules().welcomeCenter = Track(window, window, std::move(center));
        dlg.SendMessage(WM_MODULE_IS_CLOSING, MODULE_WELCOME_CENTER, reinterpret_cast<LPARAM>(window));
        EXPECT_EQ(dlg.Modules().welcomeCenter.object, nullptr);
        EXPECT_EQ(rooms->joins, chose ? std::vector<std::string>{"r-1|en||1"} : std::vector<std::string>{});
    }
}

// The user's key goes only to https pages of the service's own domain (the "Web Domain" setting);
// every other address opens as it is, and the window goes out of the way.
TEST_F(RoomsTest, TheKeyGoesOnlyToTheServicesOwnPages)
{
    const std::u16string key = u"/K3y-alice";
    const struct {
        const char16_t* url;
        bool withKey;
    } cases[] = {
        {u"https://www.velmo.com/parlor/bob", true},
        {u"https://velmo.com", true},
        {u"HTTPS://Rooms.Velmo.COM:8443/x?y=1", true},
        {u"http://www.velmo.com/parlor/bob", false},
        {u"https://evilvelmo.com/x", false},
        {u"https://velmo.com.evil.test/x", false},
        {u"https://www.velmo.com@evil.test/x", false},
        {u"https://user@www.velmo.com/x", false},
        {u"https://evil.test/?next=https://www.velmo.com", false},
        {u"https://evil.test\\@www.velmo.com/", false},
        {u"https://evil.test#www.velmo.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(A(c.url));
        opened.clear();
        dlg.OpenUrl(c.url);
        const std::u16string expected = c.withKey ? std::u16string(c.url) + key : std::u16string(c.url);
        if (std::u16string(c.url).find(u'\\') != std::u16string::npos) {
            // The opener itself refuses what no browser reads alike.
            for (const std::u16string& o : opened)
                EXPECT_EQ(o.find(u"K3y"), std::u16string::npos);
            continue;
        }
        EXPECT_EQ(opened, std::vector<std::u16string>{expected});
    }
    EXPECT_TRUE(dlg.windowState() & Qt::WindowMinimized);
    // Other schemes and nothing open nothing.
    opened.clear();
    dlg.OpenUrl(u"javascript:alert(1)");
    dlg.OpenUrl(u"file:///etc/passwd");
    dlg.OpenUrl(u"");
    EXPECT_TRUE(opened.empty());

    // Another deployment's domain.
    WriteConn(u"Web Domain", u"velmo.test");
    dlg.OpenUrl(u"https://www.velmo.com/x");
    dlg.OpenUrl(u"https://a.velmo.test/x");
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://www.velmo.com/x", u"https://a.velmo.test/x" + key}));
}

// Command 864 opens the first target user's Parlor, while the Parlor feature is on; a Parlor
// elsewhere than at the service gets no key.
TEST_F(RoomsTest, TheContactsParlorOpensWithoutTheKeyElsewhere)
{
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    bob->m_sProfileUrl = u"https://parlor.example.test/bob";
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(bob->GetUserName(), bob);
    dlg.SetTargetUsers(27, users.Get()); // the contact card's
    CGlobalParams* params = CGlobalParams::GetInstance();
    const int32_t savedParlor = params->m_bParlorEnabled;
    params->m_bParlorEnabled = 0;
    dlg.SendMessage(WM_COMMAND, 864, 0);
    EXPECT_TRUE(opened.empty());
    params->m_bParlorEnabled = 1;
    dlg.SendMessage(WM_COMMAND, 864, 0);
    bob->m_sProfileUrl = u"https://www.velmo.com/parlor/bob";
    dlg.SendMessage(WM_COMMAND, 864, 0);
    params->m_bParlorEnabled = savedParlor;
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://parlor.example.test/bob",
                                                   u"https://www.velmo.com/parlor/bob/K3y-alice"}));
}

// "Enter my Parlor" (590) opens the signed-in user's own room page, its personal room address, only
// while the main connection is up and only when that address is a web page.
TEST_F(RoomsTest, EnterMyParlorOpensTheOwnRoomPageOverTheMainConnection)
{
    ASSERT_NE(dlg.ContactPane(), nullptr) << "the main window has no contact pane";
    const struct {
        const char16_t* address;
        bool connected;
        bool opens;
    } cases[] = {
        {u"https://rooms.velmo.test/alice", true, true},
        {u"https://rooms.velmo.test/alice", false, false},
        {u"file:///etc/passwd", true, false},
        {u"javascript:alert(1)", true, false},
        {u"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.address));
        host.openedUrls.clear();
        host.xmppConnected = c.connected;
        GetSignedInUser()->m_sProfileUrl = c.address;
        dlg.SendMessage(WM_COMMAND, 590, 0);
        EXPECT_EQ(host.openedUrls, c.opens ? std::vector<std::u16string>{c.address} : std::vector<std::u16string>{});
    }
    host.xmppConnected = false;
    GetSignedInUser()->m_sProfileUrl.clear();
}

// The dialer's request closes the call window's secondary dialog only while a call runs or the
// player shows, and only when the call window is there; the social chat of invitees is module 0
// with extra 41.
TEST_F(RoomsTest, TheSmallForwardingSteps)
{
    dlg.CloseCallSideDialog();
    auto call = std::make_unique<FakeCallWindow>();
    FakeCallWindow* window = call.get();
    dlg.Modules().callWindow = std::move(call);
    dlg.CloseCallSideDialog();
    EXPECT_EQ(window->sideDialogCloses, 0) << "no call";
    dlg.CallMgr().m_bNoCall = 0;
    dlg.CloseCallSideDialog();
    window->hasWindow = false;
    dlg.CloseCallSideDialog();
    window->hasWindow = true;
    dlg.CallMgr().m_bNoCall = 1;
    window->subWindow = true;
    dlg.CloseCallSideDialog();
    EXPECT_EQ(window->sideDialogCloses, 2);

    CObjPtr<CGUIUsers> users(new CGUIUsers);
    dlg.OnOpenFacebookChat(users.Get(), 0);
    EXPECT_EQ(requests, (std::vector<std::pair<int, DWORD>>{{MODULE_CHAT, 41}}));

    // No friend-request window: nothing to forward to.
    int created = 0;
    dlg.ForwardToFriendRequests(GetOrCreateUser(u"carol@velmo.com", created, true).Get());
    EXPECT_EQ(dlg.BringExternalAppDialogToFront(), 0);
}

// While an outside program's consent dialog runs, event 16003 finds it and brings it forward.
TEST_F(RoomsTest, TheConsentDialogIsFoundWhileItRuns)
{
    hist::DynObjPtr<hist::CEAMgrEntry> entry(new hist::CEAMgrEntry);
    entry->m_sAppKey = u"key-1";
    entry->m_nConsent = hist::kConsentAskAgain;
    CEditExternalAppDlg consent(nullptr, CEditExternalAppDlg::kModeCommandApi, entry.Get());
    int during = -1;
    std::function<void()> poll = [&] {
        if (!consent.isVisible()) {
            QTimer::singleShot(1, qApp, poll);
            return;
        }
        during = dlg.BringExternalAppDialogToFront();
        consent.EndDialog(IDCANCEL);
    };
    QTimer::singleShot(0, qApp, poll);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { consent.EndDialog(IDCANCEL); });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    consent.Run();
    EXPECT_EQ(during, 1);
    EXPECT_EQ(dlg.BringExternalAppDialogToFront(), 0);
}

// The pre-roll page window runs modally over the main window; a second request while it runs hands
// the new address to the same window, and the window is forgotten once it ends. (The page itself is
// the page layer's, tested there against a real page.)
TEST_F(RoomsTest, ASecondPreRollRequestReusesTheOpenWindow)
{
    struct PagelessPreRoll : CPreRollDlg {
        using CPreRollDlg::CPreRollDlg;
        void CreatePage() override {}
    };
    int made = 0;
    win::ui::Window* madeOver = nullptr;
    CurrentModuleFactories().makePreRoll = [&](win::ui::Window* parent, const std::u16string& address) {
        ++made;
        madeOver = parent;
        return std::make_unique<PagelessPreRoll>(parent, address);
    };
    std::u16string during;
    std::function<void()> poll = [&] {
        CPreRollDlg* open = dlg.m_pPreRollDlg;
        if (!open || !open->isVisible()) {
            QTimer::singleShot(1, qApp, poll);
            return;
        }
        dlg.ShowPreRollDialog(u"https://www.velmo.com/optout?UserId=alice", nullptr);
        during = open->GetAddress();
        EXPECT_EQ(dlg.m_pPreRollDlg, open);
        open->EndDialog(IDOK);
    };
    QTimer::singleShot(0, qApp, poll);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (dlg.m_pPreRollDlg)
            dlg.m_pPreRollDlg->EndDialog(IDCANCEL);
    });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    dlg.ShowPreRollDialog(u"https://www.velmo.com/optin?UserId=alice", nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(madeOver, &dlg);
    EXPECT_EQ(during, u"https://www.velmo.com/optout?UserId=alice");
    EXPECT_EQ(dlg.m_pPreRollDlg, nullptr);
}

// The picture of a contact's other id comes from the card's address when it is a web address: fetched
// on the campaign worker from a TLS server of the test authority, it becomes the contact's picture at
// 264 x 216 and that of the other id, and is kept in the contact's cache under that address. Other
// schemes are never fetched; a failed fetch changes nothing.
TEST_F(RoomsTest, AContactsPictureIsFetchedFromItsWebAddressOnly)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start(&pki));
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(QString::fromStdString(nginx.Dir() + "/www/pic.png")));
    WriteConn(NETUtils::kTlsCaFileSetting, W(pki.Path("ca.pem")));
    const std::string base = "https://127.0.0.1:" + std::to_string(nginx.port);
    dlg.StartCampaignWorker();
    ASSERT_NE(dlg.CampaignWorker(), nullptr);

    int created = 0;
    CObjPtr<CGUIUser> dave = GetOrCreateUser(u"dave@velmo.com", created, true);
    CObjPtr<CGUIUser> alias = GetOrCreateUser(u"dave.alias@velmo.com", created, true);
    // Refused without a fetch: another scheme, a file, no contact.
    for (const char16_t* address : {u"ftp://127.0.0.1/pic.png", u"file:///etc/hostname", u"pic.png"}) {
        dave->m_sPictureId = address;
        EXPECT_EQ(dlg.OnDownloadContactPicture(dave.Get(), alias.Get()), 0);
    }
    EXPECT_EQ(dlg.OnDownloadContactPicture(nullptr, alias.Get()), -1);
    EXPECT_TRUE(dlg.m_contactPictureFetches.empty());

    // A missing picture: the fetch ends and nothing changes.
    dave->m_sPictureId = W(base + "/missing.png");
    EXPECT_EQ(dlg.OnDownloadContactPicture(dave.Get(), alias.Get()), 0);
    ASSERT_TRUE(qt.RunUntil([&] { return dlg.m_contactPictureFetches.empty(); }, testsupport::kWaitLimitMs));
    EXPECT_TRUE(dave->m_Picture.IsEmpty());

    // As call control asks: the message with a reference of each.
    const std::u16string address = W(base + "/pic.png");
    dave->m_sPictureId = address;
    dave->AddRefObj();
    alias->AddRefObj();
    ASSERT_TRUE(dlg.PostMessage(WM_FETCH_ALIAS_PICTURE, reinterpret_cast<WPARAM>(static_cast<CAObject*>(dave.Get())),
                                reinterpret_cast<LPARAM>(static_cast<CAObject*>(alias.Get()))));
    ASSERT_TRUE(qt.RunUntil([&] { return !dave->m_Picture.IsEmpty() && dlg.m_contactPictureFetches.empty(); },
                            testsupport::kWaitLimitMs));
    EXPECT_EQ(dave->m_Picture.GetWidth(), kLargePictureWidth);
    EXPECT_EQ(dave->m_Picture.GetHeight(), kLargePictureHeight);
    EXPECT_FALSE(alias->m_Picture.IsEmpty()) << "the other id shows it too";
    BitmapCore cached;
    bool custom = false;
    std::u16string cachedId;
    CGUIUser::LoadCachedPicture(u"dave", cached, custom, true, &cachedId, true);
    EXPECT_FALSE(cached.IsEmpty());
    EXPECT_EQ(cachedId, address);
    dlg.StopCampaignWorker();

    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("GET /pic.png"), std::string::npos);
    EXPECT_NE(log.find("GET /missing.png"), std::string::npos);
    EXPECT_EQ(log.find("hostname"), std::string::npos);
}

} // namespace

} // namespace velmo_dlg_rooms_test
