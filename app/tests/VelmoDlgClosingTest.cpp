// What the main window does when the call window, a call notification or the block box goes: the
// call's offers and after-call action from the call manager's participants, the answer of an
// incoming call, the block refused for a contact in the call.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/VMsgWnd.h"
#include "im/AIMsg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "platform/win/Text.h"
#include "services/MainDlgEvents.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/NetNamespace.h"
#include "testing/EnvGuard.h"
#include "testing/OpenerPipe.h"
#include "testing/RunTool.h"
#include "platform/threads/Tick.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/BlockContactMsgBox.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmo_dlg_closing_test {

namespace {

// The main window with the offers it posts to itself recorded (message, wParam, the users' names).
class RecordingMainDlg : public CVelmoDlg {
public:
    RecordingMainDlg() : CVelmoDlg(nullptr, nullptr) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgAddContactsAfterCall || message == kMsgInviteFacebookUsers || message == kMsgSavePhoneNumber ||
            message == kMsgNoResponse) {
            std::set<std::u16string> names;
            if (message == kMsgAddContactsAfterCall || message == kMsgInviteFacebookUsers) {
                if (auto* users = reinterpret_cast<CGUIUsers*>(lParam))
                    for (const auto& [key, user] : users->Entries())
                        names.insert(user->GetUserName());
            } else if (auto* user = reinterpret_cast<CGUIUser*>(lParam)) {
                names.insert(user->GetUserName());
            }
            posted.push_back({message, wParam, names});
        }
        return CVelmoDlg::WindowProc(message, wParam, lParam);
    }
    struct Posted {
        UINT message;
        WPARAM wParam;
        std::set<std::u16string> names;
    };
    std::vector<Posted> posted;
};

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        shown.push_back(box.GetCaption() + u": " + box.GetText());
        return IDOK;
    }
    std::vector<std::u16string> shown;
};

struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD) override { ids.push_back(id); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<DWORD> ids;
};

class ClosingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeVideoMessage = [this](int, hist::CVODMgrEntry* entry) {
            recorderUsers.push_back(entry && entry->m_pUsers ? entry->m_pUsers->GetCount() : 0);
            return std::unique_ptr<CVMsgWnd>();
        };
        SetDialogHost(&boxes);
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        ASSERT_TRUE(dlg->CreateModeless());
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        SetStatisticsTarget(0, nullptr);
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUser> User(const char16_t* jid, DWORD subscription, int presence = 2)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(subscription);
        u->m_nPresence = presence;
        return u;
    }
    // The users in the call manager's list of the call, each with its contact as the main window's
    // host would find it.
    void InCall(std::initializer_list<const char16_t*> jids)
    {
        for (const char16_t* jid : jids) {
            int created = 0;
            dlg->CallMgr().AddRegularCallUser(jid, 0)->pUser = GetOrCreateUser(jid, created, true);
        }
    }
    void SetAfterCall(int value)
    {
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        general.VMAfterVCNew = value;
        ASSERT_TRUE(general.Save());
    }
    // A chat window with the users of these ids.
    win::ui::Window* OpenChat(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            users->SetAt(u->GetUserName(), u);
        }
        return dlg->ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0);
    }
    void CloseCall()
    {
        dlg->OnModuleIsClosing(MODULE_VIDEO_CALL, 0);
        QApplication::processEvents();
    }

    apptest::UserFolders folders{"vclose"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    RecordedBoxes boxes;
    Statistics stats;
    std::vector<size_t> recorderUsers;
    std::unique_ptr<RecordingMainDlg> dlg = std::make_unique<RecordingMainDlg>();
};

} // namespace

// The end of a call with a contact, a stranger, a blocked stranger and two unknown dialled numbers: the
// stranger alone is offered as a contact (statistic 148), one number is offered to keep, the camera
// and the traffic are given back and the call's list is emptied; with a stranger in the call the
// after-call video message opens nothing.
TEST_F(ClosingTest, TheCallsEndOffersItsStrangersAndOneUnknownNumber)
{
    SetAfterCall(1);
    User(u"bob@velmo.test", 3);
    User(u"eve@velmo.test", 0);
    User(u"mallory@velmo.test", 8);
    InCall({u"bob@velmo.test", u"eve@velmo.test", u"mallory@velmo.test", u"5551234@phone", u"5559876@phone"});
    dlg->SetCameraInUseState(2 | 4, false);
    CGuiNotifier::NotifyTrafficChanged(true);
    CloseCall();
    ASSERT_EQ(dlg->posted.size(), 2u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgSavePhoneNumber);
    EXPECT_EQ(dlg->posted[0].names.size(), 1u);
    EXPECT_EQ(dlg->posted[1].message, CVelmoDlg::kMsgAddContactsAfterCall);
    EXPECT_EQ(dlg->posted[1].wParam, 0u);
    EXPECT_EQ(dlg->posted[1].names, std::set<std::u16string>{u"eve"});
    EXPECT_EQ(stats.ids, std::vector<DWORD>{148});
    EXPECT_EQ(dlg->GetCameraInUseMask(), 4u);
    EXPECT_FALSE(dlg->IsTrafficOn());
    EXPECT_EQ(dlg->CallMgr().GetCallUsers()->GetCount(), 0u);
    EXPECT_TRUE(recorderUsers.empty()) << "a stranger took part";
}

// The after-call action with contacts only: 1 the video-message recorder to all of them, 3 the
// no-response offer for a single contact, 0 nothing; a contact of unknown presence stops it.
TEST_F(ClosingTest, TheAfterCallActionFollowsTheSetting)
{
    User(u"bob@velmo.test", 3);
    User(u"carol@velmo.test", 3);
    SetAfterCall(1);
    InCall({u"bob@velmo.test", u"carol@velmo.test"});
    CloseCall();
    EXPECT_EQ(recorderUsers, std::vector<size_t>{2});
    EXPECT_TRUE(dlg->posted.empty());

    SetAfterCall(3);
    InCall({u"bob@velmo.test"});
    CloseCall();
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgNoResponse);
    EXPECT_EQ(dlg->posted[0].names, std::set<std::u16string>{u"bob"});

    SetAfterCall(0);
    InCall({u"bob@velmo.test"});
    CloseCall();
    SetAfterCall(1);
    User(u"carol@velmo.test", 3, 5);
    InCall({u"bob@velmo.test", u"carol@velmo.test"});
    CloseCall();
    EXPECT_EQ(recorderUsers.size(), 1u);
    EXPECT_EQ(dlg->posted.size(), 1u);

    // 3 wants exactly one contact; 2 opens a chat with them all.
    SetAfterCall(3);
    InCall({u"bob@velmo.test", u"carol@velmo.test"});
    User(u"carol@velmo.test", 3);
    CloseCall();
    EXPECT_EQ(dlg->posted.size(), 1u);
    SetAfterCall(2);
    InCall({u"bob@velmo.test", u"carol@velmo.test"});
    CloseCall();
    ASSERT_EQ(dlg->Modules().chats.size(), 1u);
    CObjPtr<CGUIUsers> session;
    dlg->Modules().chats[0].object->GetChatSession(session);
    EXPECT_EQ(session ? session->GetCount() : 0u, 2u);
    dlg->Modules().chats[0].object->DestroyWindow();
    EXPECT_EQ(recorderUsers.size(), 1u);
}

// An accepted call notification takes the camera (statistic 2 while no call window is open); a
// refused one ends the traffic. The closing window leaves the map either way.
TEST_F(ClosingTest, AnAcceptedCallNotificationAnswersWithTheCamera)
{
    std::vector<apptest::RecordingNotification*> made;
    CurrentModuleFactories().makeCallNotification = [&] {
        auto n = std::make_unique<apptest::RecordingNotification>();
        made.push_back(n.get());
        return n;
    };
    for (int kind : {7, 9}) {
        SCOPED_TRACE(kind);
        stats.ids.clear();
        win::ui::Window* w = dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, kind, u"bob@velmo.test", 0);
        ASSERT_NE(w, nullptr);
        dlg->OnModuleIsClosing(MODULE_CALL_NOTIFICATION, reinterpret_cast<LPARAM>(w));
        EXPECT_TRUE(dlg->Modules().notifications.empty());
        // The recording notification answers -1 (closed): no camera, the traffic ends.
        EXPECT_TRUE(stats.ids.empty());
    }
    CGuiNotifier::NotifyTrafficChanged(true);
    dlg->AnswerCall(u"bob@velmo.test", 0, 8, true);
    EXPECT_FALSE(dlg->IsTrafficOn());
    dlg->AnswerCall(u"bob@velmo.test", 1, 8, true);
    EXPECT_EQ(stats.ids, std::vector<DWORD>{2});
}

// Blocking: refused with a box for a contact in the call; else the contact is blocked, and removed
// too with option 2; a box that did not end with Yes blocks nobody.
TEST_F(ClosingTest, TheBlockBoxBlocksUnlessTheContactIsInTheCall)
{
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.test", 3);
    InCall({u"bob@velmo.test"});
    const CBlockContactMsgBox inCall(bob.Get(), IDYES, 0);
    dlg->OnModuleIsClosing(MODULE_BLOCK_CONTACT, reinterpret_cast<LPARAM>(&inCall));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], u"Block contact: You cannot block a contact participating in your video call.");
    EXPECT_EQ(bob->m_dwSubscription & 8, 0u);

    CObjPtr<CGUIUser> carol = User(u"carol@velmo.test", 3);
    const CBlockContactMsgBox declined(carol.Get(), IDNO, 2);
    dlg->OnModuleIsClosing(MODULE_BLOCK_CONTACT, reinterpret_cast<LPARAM>(&declined));
    EXPECT_EQ(carol->m_dwSubscription & 8, 0u);
    const CBlockContactMsgBox agreed(carol.Get(), IDYES, 2);
    dlg->OnModuleIsClosing(MODULE_BLOCK_CONTACT, reinterpret_cast<LPARAM>(&agreed));
    EXPECT_NE(carol->m_dwSubscription & 8, 0u);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

namespace {

class ConnectedCtx : public RecordingVelmoCtx {
public:
    bool IsConnected() override { return true; }
};

// A call window that records the rooms it is asked to join.
struct RoomCallWindow : apptest::UpCallWindow<> {
    void JoinRoom(CAObject* room) override { rooms.push_back(room); }
    std::vector<CAObject*> rooms;
};

// The application message line of a sent chat text.
std::string Decoded(const std::u16string& body)
{
    return testsupport::RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py",
                                 "chunks-read"},
                                win::Utf16ToUtf8(body) + "\n")
        .out;
}

} // namespace

// A room invitation's pop-up answers the inviter through the main context: taken (0, statistic 140),
// taken by its second action (0, statistic 141, the room joined: through the call window while a
// call runs), anything else (2, statistic 139).
TEST_F(ClosingTest, ARoomPopupAnswersTheInviterAndJoinsTheRoom)
{
    ConnectedCtx context;
    CVelmoDlg main(&context, nullptr);
    std::vector<apptest::RecordingPopup*> popups;
    CurrentModuleFactories().makePopup = [&](int slot, int ms, bool held) {
        auto p = std::make_unique<apptest::RecordingPopup>(slot, ms, held);
        popups.push_back(p.get());
        return p;
    };
    auto* call = new RoomCallWindow;
    main.Modules().callWindow.reset(call);
    main.CallMgr().m_bNoCall = 0;
    CObjPtr<CAObject> room(new ROOMPARAM(u"srv", u"grp", u"room-1", u"Room"));
    const std::u16string inviter = u"host@velmo.test";
    const auto closeWith = [&](int kind, int result, CAObject* object) {
        main.m_pPopupObject = CObjPtr<CAObject>(object);
        win::ui::Window* w = main.ShowModule(MODULE_POP_DLG, nullptr, u"", nullptr, kind, inviter, 0);
        main.m_pPopupObject = nullptr;
        ASSERT_NE(w, nullptr);
        popups.back()->result = result;
        main.OnModuleIsClosing(MODULE_POP_DLG, reinterpret_cast<LPARAM>(w));
    };
    const std::string answer = std::to_string(AIMSGID_VIDEO_CALL_ANSWER_ROOM);
    closeWith(12, -1, room.Get());
    closeWith(13, 1, room.Get());
    closeWith(12, 2, room.Get());
    closeWith(12, 2, nullptr);
    ASSERT_EQ(context.sent.size(), 4u);
    EXPECT_EQ(context.sent[0].to.rfind(inviter, 0), 0u);
    EXPECT_EQ(Decoded(context.sent[0].body), answer + " n:2\n") << "timed out";
    EXPECT_EQ(Decoded(context.sent[1].body), answer + " n:0\n");
    EXPECT_EQ(Decoded(context.sent[2].body), answer + " n:0\n");
    EXPECT_EQ(stats.ids, (std::vector<DWORD>{139, 140, 141, 141}));
    EXPECT_EQ(call->rooms, std::vector<CAObject*>{room.Get()}) << "joined once: the last had no room";
    // An invitation of kind 11 taken joins too.
    closeWith(11, 1, room.Get());
    EXPECT_EQ(call->rooms.size(), 2u);
    EXPECT_EQ(context.sent.size(), 4u) << "kind 11 sends no answer";
    main.CallMgr().m_bNoCall = 1;
}

// A closing chat with a stranger offers it as a contact (wParam 1, statistic 147) and leaves the chat
// map; a chat with contacts only offers nothing.
TEST_F(ClosingTest, AClosingChatOffersItsStrangers)
{
    User(u"bob@velmo.test", 3);
    User(u"eve@velmo.test", 0);
    const auto chatWith = [&](std::initializer_list<const char16_t*> jids) { return OpenChat(jids); };
    win::ui::Window* contactsOnly = chatWith({u"bob@velmo.test"});
    win::ui::Window* withStranger = chatWith({u"bob@velmo.test", u"eve@velmo.test"});
    ASSERT_TRUE(contactsOnly && withStranger);
    ASSERT_EQ(dlg->Modules().chats.size(), 2u);
    stats.ids.clear();
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(contactsOnly));
    QApplication::processEvents();
    EXPECT_TRUE(dlg->posted.empty());
    EXPECT_EQ(dlg->Modules().chats.size(), 1u);
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(withStranger));
    QApplication::processEvents();
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgAddContactsAfterCall);
    EXPECT_EQ(dlg->posted[0].wParam, 1u);
    EXPECT_EQ(dlg->posted[0].names, std::set<std::u16string>{u"eve"});
    EXPECT_EQ(stats.ids, std::vector<DWORD>{147});
    EXPECT_TRUE(dlg->Modules().chats.empty());
    // A window the map no longer holds changes nothing.
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(withStranger));
    EXPECT_EQ(dlg->posted.size(), 1u);
    contactsOnly->DestroyWindow();
    withStranger->DestroyWindow();
}

// A chat window that goes by itself (its own destroy sends the closing, naming its chat face) leaves
// the map with its follow-up done.
TEST_F(ClosingTest, AChatWindowThatClosesItselfLeavesTheMapWithItsOffers)
{
    User(u"eve@velmo.test", 0);
    win::ui::Window* chat = OpenChat({u"eve@velmo.test"});
    ASSERT_NE(chat, nullptr);
    chat->DestroyWindow();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->Modules().chats.empty());
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgAddContactsAfterCall);
    EXPECT_EQ(dlg->posted[0].wParam, 1u);
}

// The chat-ended metric counts the chat's users and the own user and gives the open time in whole
// seconds (empty without a start); the video-started metric is queued for accepted notifications of
// kinds 7 and 8 only, with the conference id and the caller. The analytics service is a recorder on
// this machine; the tick clock stands still but where the test moves it.
TEST_F(ClosingTest, AChatsEndAndAnAcceptedCallAreReported)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder recorder;
    ASSERT_TRUE(recorder.StartReporting());
    User(u"bob@velmo.test", 3);
    User(u"eve@velmo.test", 0);
    const int64_t offset = win::GetTickOffset();
    win::FreezeTickClock(true);
    win::ui::Window* two = OpenChat({u"bob@velmo.test", u"eve@velmo.test"});
    ASSERT_NE(two, nullptr);
    win::SetTickOffset(offset + 2999);
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(two));
    win::ui::Window* unstarted = OpenChat({u"bob@velmo.test"});
    ASSERT_EQ(dlg->Modules().chats.size(), 1u);
    dlg->Modules().chats[0].object->m_dwOpenTick = 0;
    dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(unstarted));
    win::FreezeTickClock(false);
    win::SetTickOffset(offset);

    dlg->CallMgr().m_ConfId = u"conf-3";
    for (int kind : {7, 8, 9, 10})
        dlg->AnswerCall(u"bob@velmo.test/res", 1, kind, true);
    dlg->AnswerCall(u"bob@velmo.test", 1, 7, false); // a pop-up's answer: no metric
    QApplication::processEvents(); // the offers posted to the main window
    recorder.StopReporting();
    two->DestroyWindow();
    unstarted->DestroyWindow();
    // The chats' own start metrics (1014) are not this test's.
    std::string posts;
    std::istringstream lines(testsupport::ReadTextFile(recorder.posts));
    for (std::string line; std::getline(lines, line);)
        if (line.find("/1014\"") == std::string::npos)
            posts += line + "\n";
    const std::string path = "/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/";
    const std::string started = "[\"127.0.0.1\", \"" + path +
                                "1020\", \"\", {\"ConfID\": \"conf-3\", \"CallerStatus\": \"Answer\", "
                                "\"StartCallStatus\": \"Start\", \"GUI\": \"-1\", \"PartsCount\": \"2\", "
                                "\"PartsID\": \"bob\"}]\n";
    EXPECT_EQ(posts,
              "[\"127.0.0.1\", \"" + path + "1015\", \"\", {\"Duration\": \"2\", \"PartsCount\": \"3\"}]\n"
              "[\"127.0.0.1\", \"" + path + "1015\", \"\", {\"Duration\": \"\", \"PartsCount\": \"2\"}]\n" +
                  started + started);
    EXPECT_NE(testsupport::ReadTextFile(recorder.bodies).find("Client"), std::string::npos);
}

// A Parlor pop-up taken opens its link in the browser (a stand-in "xdg-open" first on PATH that writes
// its arguments into a pipe) only when it is a web address; closed without its action it opens nothing.
TEST_F(ClosingTest, AParlorPopupOpensOnlyAWebLink)
{
    const std::filesystem::path bin = folders.root / "bin";
    std::filesystem::create_directories(bin);
    testsupport::OpenerPipe opened((folders.root / "opened").string());
    opened.WriteOpener(bin.string());
    testsupport::EnvGuard env;
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    std::vector<apptest::RecordingPopup*> popups;
    CurrentModuleFactories().makePopup = [&](int slot, int ms, bool held) {
        auto p = std::make_unique<apptest::RecordingPopup>(slot, ms, held);
        popups.push_back(p.get());
        return p;
    };
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.test", 3);
    CObjPtr<CGUIUsers> sender(new CGUIUsers);
    sender->SetAt(bob->GetUserName(), bob);
    const auto closeWith = [&](const char16_t* link, int result) {
        win::ui::Window* w = dlg->ShowModule(MODULE_POP_DLG, sender.Get(), link, nullptr, 5, u"", 0);
        ASSERT_NE(w, nullptr);
        popups.back()->result = result;
        dlg->OnModuleIsClosing(MODULE_POP_DLG, reinterpret_cast<LPARAM>(w));
    };
    closeWith(u"file:///etc/passwd", 1);
    closeWith(u"https://hangout.velmo.test/closed", 0);
    closeWith(u"https://hangout.velmo.test/r/1", 1);
    EXPECT_EQ(opened.Next(), "https://hangout.velmo.test/r/1\n");
    EXPECT_TRUE(dlg->Modules().popups.empty());
    // A visit to the user's own Parlor opens the user's own room address, not the visitor's.
    GetSignedInUser()->m_sProfileUrl = u"https://rooms.velmo.test/me";
    win::ui::Window* visit = dlg->ShowModule(MODULE_POP_DLG, sender.Get(), u"", nullptr, 6, u"bob@velmo.test", 0);
    ASSERT_NE(visit, nullptr);
    popups.back()->result = 1;
    dlg->OnModuleIsClosing(MODULE_POP_DLG, reinterpret_cast<LPARAM>(visit));
    GetSignedInUser()->m_sProfileUrl.clear();
    EXPECT_EQ(opened.Next(), "https://rooms.velmo.test/me\n");
}

namespace {

// The closing follow-ups with the extended roster's database open: the social-network pairs it holds
// decide which social contacts are offered for an invitation.
class ClosingWithRosterTest : public ClosingTest {
protected:
    void SetUp() override
    {
        ClosingTest::SetUp();
        roster = CExtendedRosterMgr::GetInstance();
        roster->OpenDB(win::Utf8ToUtf16((folders.root / "data" / "ExtendedRoster.db").string()));
        Drain();
        ASSERT_TRUE(roster->IsDBReady());
        savedSocial = CGlobalParams::GetInstance()->m_Facebook;
    }
    void TearDown() override
    {
        CGlobalParams::GetInstance()->m_Facebook = savedSocial;
        roster->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        ClosingTest::TearDown();
    }
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(roster));
        ASSERT_TRUE(t->PushAndWait(10000));
    }
    // A social-network chat contact linked to a service account, with the pair recorded or not.
    CObjPtr<CGUIUser> Social(const char16_t* name, const char16_t* account, bool recorded)
    {
        CObjPtr<CGUIUser> social = User(name, 0);
        social->SetServiceId(account);
        if (recorded) {
            roster->DBUpdateFacebookVelmoUser(social->GetUserName(), account);
            Drain();
        }
        return social;
    }
    CExtendedRosterMgr* roster = nullptr;
    FacebookParams savedSocial;
};

} // namespace

// A chat's social-network contacts whose linked account is no contact are offered for an invitation
// (wParam 1) when the chat had no stranger; a contact without the recorded pair or linked to a contact
// is not. With a stranger only the stranger is offered.
TEST_F(ClosingWithRosterTest, AChatsSocialContactsAreInvitedWhenNoStrangerIsOffered)
{
    User(u"bob@velmo.test", 3);
    User(u"eve@velmo.test", 0);
    User(u"cid@velmo.test", 3);
    const CObjPtr<CGUIUser> ann = Social(u"-111@chat.facebook.com", u"ann@velmo.test", true);
    Social(u"-333@chat.facebook.com", u"cid@velmo.test", true);
    Social(u"-444@chat.facebook.com", u"dan@velmo.test", false);
    ASSERT_EQ(ann->GetUserType(), USER_FACEBOOK);
    const auto closeChatWith = [&](std::initializer_list<const char16_t*> jids) {
        win::ui::Window* chat = OpenChat(jids);
        ASSERT_NE(chat, nullptr);
        dlg->OnModuleIsClosing(MODULE_CHAT, reinterpret_cast<LPARAM>(chat));
        QApplication::processEvents();
        chat->DestroyWindow();
    };
    closeChatWith({u"bob@velmo.test", u"-111@chat.facebook.com", u"-333@chat.facebook.com", u"-444@chat.facebook.com"});
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgInviteFacebookUsers);
    EXPECT_EQ(dlg->posted[0].wParam, 1u);
    EXPECT_EQ(dlg->posted[0].names, std::set<std::u16string>{ann->GetUserName()});
    EXPECT_TRUE(stats.ids.empty());

    dlg->posted.clear();
    closeChatWith({u"eve@velmo.test", u"-111@chat.facebook.com"});
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgAddContactsAfterCall);
    EXPECT_EQ(dlg->posted[0].names, std::set<std::u16string>{u"eve"});
    EXPECT_EQ(stats.ids, std::vector<DWORD>{147});
}

// A participant linked to a phone-book entry hands its name and its link to the entry's service user
// when that one has none; the service user, linked to an account that is no contact, is offered for
// an invitation after the call (wParam 0). A service user with a link of its own keeps it.
TEST_F(ClosingWithRosterTest, APhoneBookParticipantHandsItsLinkToTheServiceUser)
{
    CObjPtr<CGUIUser> linked = User(u"5551234@phone", 0);
    linked->m_nPhoneBookId = 7;
    linked->SetPhoneBookGuid(u"g-7");
    linked->SetDisplayName(u"Ann Phone");
    const std::u16string serviceJid = u"-" + CGUIUser::MakePhoneBookJid(7);
    CObjPtr<CGUIUser> service = Social(serviceJid.c_str(), u"ann@velmo.test", true);
    ASSERT_EQ(dlg->GetUserById(serviceJid, false).Get(), service.Get());

    CObjPtr<CGUIUser> other = User(u"5559999@phone", 0);
    other->m_nPhoneBookId = 8;
    other->SetPhoneBookGuid(u"g-8");
    other->SetDisplayName(u"Other"); // named: no number to keep
    const std::u16string ownJid = u"-" + CGUIUser::MakePhoneBookJid(8);
    CObjPtr<CGUIUser> own = User(ownJid.c_str(), 0);
    own->m_nPhoneBookId = 80;
    own->SetPhoneBookGuid(u"g-80");
    own->SetDisplayName(u"Own");

    InCall({u"5551234@phone", u"5559999@phone"});
    CloseCall();
    EXPECT_EQ(service->GetDisplayName(), u"Ann Phone");
    EXPECT_EQ(service->m_nPhoneBookId, 7);
    EXPECT_EQ(service->GetPhoneBookGuid(), u"g-7");
    EXPECT_EQ(linked->m_nPhoneBookId, -1);
    EXPECT_EQ(linked->GetPhoneBookGuid(), u"");
    EXPECT_EQ(own->GetDisplayName(), u"Own");
    EXPECT_EQ(own->m_nPhoneBookId, 80);
    EXPECT_EQ(other->m_nPhoneBookId, 8);
    ASSERT_EQ(dlg->posted.size(), 1u);
    EXPECT_EQ(dlg->posted[0].message, CVelmoDlg::kMsgInviteFacebookUsers);
    EXPECT_EQ(dlg->posted[0].wParam, 0u);
    EXPECT_EQ(dlg->posted[0].names, std::set<std::u16string>{service->GetUserName()});
}

// After a call with a user of the social network's XMPP domain the follow-up is a chat with the
// others and that user's service user, whatever the after-call setting says.
TEST_F(ClosingWithRosterTest, ACallWithASocialNetworkUserEndsInAChatWithItsServiceUser)
{
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"chat.facebook.com";
    SetAfterCall(1);
    User(u"bob@velmo.test", 3);
    const CObjPtr<CGUIUser> service = User(u"-111", 3);
    InCall({u"bob@velmo.test", u"111@chat.facebook.com"});
    CloseCall();
    EXPECT_TRUE(recorderUsers.empty());
    ASSERT_EQ(dlg->Modules().chats.size(), 1u);
    CObjPtr<CGUIUsers> session;
    dlg->Modules().chats[0].object->GetChatSession(session);
    ASSERT_TRUE(session);
    std::set<std::u16string> names;
    for (const auto& [key, user] : session->Entries())
        names.insert(user->GetUserName());
    EXPECT_EQ(names, (std::set<std::u16string>{u"bob", service->GetUserName()}));
    dlg->Modules().chats[0].object->DestroyWindow();
}

} // namespace velmo_dlg_closing_test
