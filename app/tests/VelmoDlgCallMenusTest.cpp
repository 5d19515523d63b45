// The screen-sharing side bar's action menus as the user sees them: a call window that answers its
// menu states, participants in call control's list, the account's rights and the recording flag in,
// the menus read through the offscreen menu tracker out.
#include "app/ModuleWindows.h"
#include "app/tests/RecordingModuleWindows.h"
#include "app/tests/MenuTestEnv.h"

#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo_dlg_call_menus_test {

namespace {

using apptest::Lines;

// A call window whose menu states the test sets.
struct MenuCallWindow : apptest::UpCallWindow<> {
    MenuStates GetMenuStates() override { return states; }
    MenuStates states;
};

// The messages the side bar received.
std::vector<UINT> g_barMessages;
LRESULT RecordBar(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_barMessages.push_back(message);
    return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

class CallMenusTest : public apptest::MenusTest {
protected:
    void SetUp() override
    {
        apptest::MenusTest::SetUp();
        saved = std::move(dlg->Modules().callWindow);
        call = new MenuCallWindow;
        dlg->Modules().callWindow.reset(call);
    }
    void TearDown() override
    {
        CVideoCallMgr& mgr = dlg->CallMgr();
        mgr.GetCommandHandler().SwitchTo(kIdleCall);
        mgr.m_bRoomCall = 0;
        mgr.m_pDesktopSharer = nullptr;
        mgr.GetAVSUsers().RemoveAll();
        mgr.m_nRenderMode = 0;
        dlg->Modules().callWindow = std::move(saved);
        apptest::MenusTest::TearDown();
    }
    // A participant of the call with its client up: a telephone line or a video participant.
    CObjPtr<CVCUser> Join(DWORD remoteId, bool phone)
    {
        CObjPtr<CVCUser> user(new CVCUser(u"p" + std::u16string(1, char16_t(u'0' + remoteId)) + u"@velmo.example"));
        user->SetRemoteId(remoteId);
        user->m_bClientUp = 1;
        user->m_Status.SetByte(CVCUserStatus::kTelephone, phone ? 1 : 0);
        dlg->CallMgr().GetAVSUsers().SetAt(remoteId, user);
        return user;
    }

    std::unique_ptr<CModuleCallWindow> saved;
    MenuCallWindow* call = nullptr;
};

TEST_F(CallMenusTest, TheCallMenuFollowsTheCallAndTheAccountsRights)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    Join(7, false);
    mgr.m_nRenderMode = 3;
    mgr.GetCommandHandler().SwitchTo(kInCallOneOnOne);
    const Lines plain = {
        "> Add to call", "  9398 Contacts", "  9399 Phone", "  9400 Call Me link",
        "> View", "  9404 Full screen", "  9405 Sidebar *", "  9420 Return to standard view",
        "> Actions", "  9406 Chat", "  9407 Record", "  9408 Share screen", "  9409 Take snapshot", "  9410 Dialpad ~",
        "> Video resolution", "  9411 Low resolution *", "  9412 Standard resolution", "  9413 High resolution",
        "  9414 HD",
        "> Buy", "  9415 Buy credits",
    };
    EXPECT_EQ(Show(9320), plain) << "no telephone line: no dial pad";

    // A moderator who may broadcast: the rights replace the credits; usable in a room call only.
    dlg->m_bModeratorRight = dlg->m_bBroadcastRight = TRUE;
    Lines menu = Show(9320);
    EXPECT_EQ(Lines(menu.end() - 3, menu.end()),
              (Lines{"> Admin", "  9455 Moderator Panel ~", "  9454 Broadcast ~"}))
        << "a one-on-one call";
    mgr.GetCommandHandler().SwitchTo(kInCallConference);
    mgr.m_bRoomCall = 1;
    call->states.broadcasting = true;
    menu = Show(9320);
    EXPECT_EQ(Lines(menu.end() - 3, menu.end()), (Lines{"> Admin", "  9455 Moderator Panel", "  9454 Stop broadcast"}));
    dlg->m_bModeratorRight = FALSE;
    menu = Show(9320);
    EXPECT_EQ(Lines(menu.end() - 2, menu.end()), (Lines{"> Admin", "  9454 Stop broadcast"})) << "broadcast only";

    // A telephone line with the dial pad shown; a shared desktop; nobody else with video.
    mgr.GetAVSUsers().RemoveAll();
    Join(8, true);
    call->states.dialpadVisible = true;
    mgr.m_pDesktopSharer = Join(9, true);
    mgr.m_nRenderMode = 2;
    menu = Show(9320);
    for (const char* line : {"> View ~", "  9408 Share screen ~", "  9410 Close dialpad", "> Video resolution ~",
                             "  9414 HD *"})
        EXPECT_NE(std::find(menu.begin(), menu.end(), line), menu.end()) << line;
}

TEST_F(CallMenusTest, TheSharingMenuTellsTheSideBarFirst)
{
    win::ui::Window bar;
    g_barMessages.clear();
    bar.SetSubclassProc(&RecordBar);
    const Lines sharing = {
        "> Share", "  9418 Share full screen ~", "  9419 Stop screen sharing",
        "> Add to call", "  9398 Contacts", "  9399 Phone", "  9400 Call Me link",
        "> Actions", "  9406 Chat", "  9407 Record", "  9409 Take snapshot", "  9410 Dialpad ~",
        "> Video resolution", "  9411 Low resolution", "  9412 Standard resolution *", "  9413 High resolution",
        "  9414 HD",
        "> Buy", "  9415 Buy credits",
    };
    EXPECT_EQ(Show(9318, -1, nullptr, bar.GetSafeHwnd()), sharing);
    EXPECT_EQ(std::count(g_barMessages.begin(), g_barMessages.end(), CVelmoDlg::kMsgSharingMenuOpening), 1);

    // Full-desktop sharing on, disconnected, a recording running: both menus say so.
    call->states.fullDesktopAvailable = call->states.fullDesktopSharing = true;
    dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
    ComPtr<RenderEngine::IRenderMgr> render;
    ASSERT_EQ(RenderEngine::GetRenderMgr(&render), S_OK);
    render->SetRecorderRid(7);
    render->StartRecorder();
    Lines menu = Show(9318, -1, nullptr, bar.GetSafeHwnd());
    EXPECT_EQ(menu[1], "  9418 Return to standard sharing");
    EXPECT_EQ(menu[4], "  9398 Contacts ~");
    EXPECT_EQ(menu[9], "  9407 Stop recording");
    EXPECT_EQ(Show(9320)[10], "  9407 Stop recording");
    RecordedCallInfo info;
    render->StopRecorder(&info);
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
    bar.SetSubclassProc(nullptr);

    // Without a call window neither builder touches its menu.
    dlg->Modules().callWindow.reset();
    call = nullptr;
    g_barMessages.clear();
    menu = Show(9318, -1, nullptr, bar.GetSafeHwnd());
    EXPECT_EQ(menu[14], "  9412 Standard resolution") << "nothing checked";
    EXPECT_TRUE(g_barMessages.empty());
}

} // namespace

} // namespace velmo_dlg_call_menus_test
