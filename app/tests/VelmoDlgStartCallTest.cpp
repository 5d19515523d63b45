// Starting a call from the main window with its call manager: the refusals and their replies to a
// command client, the unblock question, the users already in the call, the camera check and the
// call's origin; the conference limit box.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "guidlgs/ChatEvents.h"
#include "guiutils/GuiEvents.h"
#include "model/GUIUsers.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_start_call_test {

namespace {

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        shown.push_back(box.GetCaption() + u": " + box.GetText());
        return answer;
    }
    std::vector<std::u16string> shown;
    int answer = IDOK;
};

struct RecordedClient : ICmdClientReplies {
    void SendReply(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    void SendError(unsigned code) override { errors.push_back(code); }
    std::vector<unsigned> errors;
};

// The call window a started call asks for: it is made and never shown.
struct QuietCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return false; }
    bool Create() override { return false; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
};

class StartCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeCallNotification = [] { return std::make_unique<apptest::RecordingNotification>(); };
        CurrentModuleFactories().makeCallWindow = [] { return std::make_unique<QuietCallWindow>(); };
        CurrentModuleFactories().check3DSupport = [] { return 1; };
        SetDialogHost(&boxes);
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            u->m_nPresence = 2;
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    // A call is there and may take more participants.
    void CallRunning()
    {
        CVideoCallMgr& mgr = dlg->CallMgr();
        mgr.m_bNoCall = 0;
        mgr.m_bAccepted = 1;
        mgr.m_bConnected = 1;
    }
    static constexpr DWORD kNoOrigin = 0xBAD;

    // A started call's render manager ends its worker from this thread.
    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"vstart"};
    ModuleFactories saved;
    RecordedBoxes boxes;
    RecordedClient client;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Nobody signed in: nothing at all. No users: error 7. A call notification ringing: its box and error
// 6. The main window's help topic follows the sign-in.
TEST_F(StartCallTest, RefusalsAreRepliedToTheCommandClient)
{
    dlg->CallMgr().m_SendCallOrigin = kNoOrigin;
    dlg->m_bSignedIn = FALSE;
    EXPECT_EQ(dlg->GetHelpTopic(), 36);
    dlg->StartVideoCallWith(nullptr, &client, u"");
    EXPECT_TRUE(client.errors.empty());
    dlg->m_bSignedIn = TRUE;
    EXPECT_EQ(dlg->GetHelpTopic(), 25);
    dlg->StartVideoCallWith(nullptr, &client, u"");
    dlg->StartVideoCallWith(Users({}).Get(), &client, u"");
    EXPECT_EQ(client.errors, (std::vector<unsigned>{7, 7}));

    ASSERT_NE(dlg->ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, 8, u"eve@velmo.test", 0), nullptr);
    dlg->StartVideoCallWith(Users({u"bob@velmo.test"}).Get(), &client, u"");
    EXPECT_EQ(client.errors.back(), 6u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0],
              u"Velmo video call: You cannot start a video conversation when someone is trying to call you.");
    EXPECT_EQ(dlg->CallMgr().m_SendCallOrigin, kNoOrigin) << "no call";
    EXPECT_EQ(dlg->m_pIncomingCallBox, nullptr);
}

// A blocked contact is asked about once, in the words for the number of users given; No leaves it
// blocked and calls nobody, Yes unblocks it and calls.
TEST_F(StartCallTest, ABlockedContactIsUnblockedOnlyWhenTheUserAgrees)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    mgr.m_SendCallOrigin = kNoOrigin;
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    bob->GetAt(0)->SetSubscriptionFlags(3 | 8);
    EXPECT_EQ(dlg->GetBlockedUsers(nullptr), nullptr);
    EXPECT_EQ(dlg->GetBlockedUsers(Users({u"bob@velmo.test", u"carol@velmo.test"}).Get())->GetCount(), 1u);
    boxes.answer = IDNO;
    dlg->StartVideoCallWith(bob.Get(), &client, u"");
    dlg->StartVideoCallWith(Users({u"bob@velmo.test", u"carol@velmo.test"}).Get(), &client, u"");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0], u"Blocked contact: The selected contact is blocked and cannot communicate with you. "
                              u"Would you like to unblock this contact?");
    EXPECT_EQ(boxes.shown[1].rfind(u"Blocked contact: One or more of the selected contacts is blocked", 0), 0u);
    EXPECT_TRUE(client.errors.empty()) << "a declined unblock is no error";
    EXPECT_EQ(mgr.m_SendCallOrigin, kNoOrigin);
    EXPECT_NE(bob->GetAt(0)->m_dwSubscription & 8, 0u);

    boxes.answer = IDYES;
    dlg->SetTargetUsers(11, bob.Get());
    dlg->StartVideoCallWith(bob.Get(), &client, u"");
    EXPECT_EQ(bob->GetAt(0)->m_dwSubscription & 8, 0u);
    EXPECT_EQ(mgr.m_SendCallOrigin, 10u) << "a call from the call history";
    EXPECT_TRUE(client.errors.empty());
}

// The contact list's call button is the start of a call with the selected contacts, with its checks:
// a blocked contact is asked about first, and a contact the user keeps blocked is not called.
TEST_F(StartCallTest, TheContactListsCallButtonStartsACallWithItsChecks)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    mgr.m_SendCallOrigin = kNoOrigin;
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    bob->GetAt(0)->SetSubscriptionFlags(3 | 8);
    boxes.answer = IDNO;
    dlg->CanAddToCall(bob.Get());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(mgr.m_SendCallOrigin, kNoOrigin);

    bob->GetAt(0)->SetSubscriptionFlags(3);
    dlg->SetTargetUsers(11, bob.Get());
    dlg->CanAddToCall(bob.Get());
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(mgr.m_SendCallOrigin, 10u) << "called, from the call history";
}

// Users already in the running call are dropped; when nobody is left the box says so, in the singular
// or the plural, and nothing is called. A refused camera refuses the call with error 6.
TEST_F(StartCallTest, UsersAlreadyInTheCallAndARefusedCameraCallNobody)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    CallRunning();
    mgr.m_SendCallOrigin = kNoOrigin;
    mgr.AddRegularCallUser(u"bob@velmo.test", 0);
    mgr.AddRegularCallUser(u"carol@velmo.test", 0);
    dlg->StartVideoCallWith(Users({u"bob@velmo.test", u"carol@velmo.test"}).Get(), &client, u"");
    dlg->StartVideoCallWith(Users({u"bob@velmo.test"}).Get(), &client, u"");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0],
              u"Join video conversation: The selected contacts are already participating in the video conversation.");
    EXPECT_EQ(boxes.shown[1],
              u"Join video conversation: The selected contact is already participating in the video conversation.");
    EXPECT_EQ(mgr.m_SendCallOrigin, kNoOrigin);
    EXPECT_TRUE(client.errors.empty());

    // The video-message window holds the camera.
    dlg->SetCameraInUseState(4, false);
    boxes.shown.clear();
    dlg->StartVideoCallWith(Users({u"bob@velmo.test", u"dave@velmo.test"}).Get(), &client, u"");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], u"Velmo video call: In order to start a video conversation, you have to close the "
                              u"video message window.");
    EXPECT_EQ(client.errors, std::vector<unsigned>{6});
    EXPECT_EQ(mgr.m_SendCallOrigin, kNoOrigin);
}

// The call's origin by where its users were chosen.
TEST_F(StartCallTest, TheOriginCodeFollowsTheSourceOfTheUsers)
{
    const std::pair<int, DWORD> cases[] = {{62, 6}, {0, 14}, {11, 10}, {27, 50}, {3, 50}, {10, 50}};
    for (const auto& [source, origin] : cases) {
        dlg->SetTargetUsers(source, nullptr);
        EXPECT_EQ(dlg->CallOriginCode(), origin) << source;
    }
}

// 0xFF1 shows the conference's limits with 6 telephone participants; wParam 0 with a value shows
// nothing.
TEST_F(StartCallTest, TheConferenceLimitBoxNamesBothLimits)
{
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->m_dwMaxVideoUsers = 4;
    EXPECT_EQ(dlg->SendMessage(WM_CALL_REFUSED, 0, 5), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dlg->SendMessage(WM_CALL_REFUSED, 1, 0), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0],
              u"Velmo video call: The conference can have up to 4 Velmo participants and 6 phone participants.");
    EXPECT_EQ(dlg->m_pConferenceLimitBox, nullptr);
}

// The conference room dialog runs for each request with its values; a request while one is shown
// ends that one first.
TEST_F(StartCallTest, TheConferenceRoomDialogIsShownOneAtATime)
{
    struct Room : CModuleConferenceRoom {
        Room(std::vector<std::string>& log, std::function<void()> during, WPARAM w) : log(log), during(std::move(during)), w(w) {}
        int DoModal() override
        {
            log.push_back("run " + std::to_string(w));
            if (during)
                during();
            return IDOK;
        }
        void EndDialog(int result) override { log.push_back("end " + std::to_string(w) + " " + std::to_string(result)); }
        std::vector<std::string>& log;
        std::function<void()> during;
        WPARAM w;
    };
    ASSERT_TRUE(dlg->CreateModeless());
    std::vector<std::string> log;
    CurrentModuleFactories().makeConferenceRoom = [&](HWND, WPARAM w, LPARAM) {
        std::function<void()> during;
        if (w == 1)
            during = [&] { dlg->SendMessage(WM_ROOM_NOT_ACTIVE, 2, 0); };
        return std::make_unique<Room>(log, during, w);
    };
    EXPECT_EQ(dlg->SendMessage(WM_ROOM_NOT_ACTIVE, 1, 0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"run 1", "end 1 2", "run 2"}));
    EXPECT_EQ(dlg->m_pConferenceRoom, nullptr);
}

// The chat window's two requests to the main window: its blocked-contact question is the main
// window's own, answered 0 when the user keeps the contact blocked and 1 when none is blocked; its
// Video call starts a call with its participants.
TEST_F(StartCallTest, AChatWindowsBlockedQuestionAndVideoCallAreTheMainWindows)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    mgr.m_SendCallOrigin = kNoOrigin;
    CSubject chat;
    chat.Attach(dlg.get());
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    bob->GetAt(0)->SetSubscriptionFlags(3 | 8);
    boxes.answer = IDNO;
    CObjPtr<CEvChat_ShowBlockedWarning> asked(new CEvChat_ShowBlockedWarning(bob.Get(), nullptr));
    chat.Notify(asked.Get());
    EXPECT_EQ(asked->m_Result, 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].rfind(u"Blocked contact: ", 0), 0u);
    EXPECT_NE(bob->GetAt(0)->m_dwSubscription & 8, 0u) << "kept blocked";
    CObjPtr<CEvChat_ShowBlockedWarning> free(new CEvChat_ShowBlockedWarning(Users({u"carol@velmo.test"}).Get(), nullptr));
    chat.Notify(free.Get());
    EXPECT_EQ(free->m_Result, 1);
    EXPECT_EQ(boxes.shown.size(), 1u) << "nobody to ask about";

    chat.Notify(CObjPtr<CEvGEN_StartVideoCall>(new CEvGEN_StartVideoCall(Users({u"carol@velmo.test"}).Get())).Get());
    EXPECT_NE(mgr.m_SendCallOrigin, kNoOrigin) << "a call was placed";
    chat.Detach(dlg.get());
}

} // namespace velmo_dlg_start_call_test
