// The main window's calling-credit displays on the offscreen platform: the remaining call time and the
// billing ticks reach the contact pane's dialer (a recording one) and the call window (a recording
// face), with the talk time as the dialer shows it and the balance in cents rounded half up; the
// notice that the participant who paid for the user's place is leaving names that participant.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "services/Dialogs.h"
#include "testing/DialerPageDoubles.h"
#include "vcall/VideoCallMgr.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_credits_test {

namespace {

// A call window that counts its credit refreshes and keeps the updates it was handed.
struct CreditsCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return open ? &window : nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return open; }
    bool Create() override { return open = true; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    void RefreshCredits() override { ++refreshes; }
    void OnCreditsUpdate(WPARAM seconds, LPARAM cents) override { updates.emplace_back(seconds, cents); }
    win::ui::Window window;
    bool open = false;
    int refreshes = 0;
    std::vector<std::pair<WPARAM, LPARAM>> updates;
};

class CreditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        SetDialogHost(&boxes);
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        ASSERT_TRUE(dlg->ContactPane() && dlg->ContactPane()->BuddyList());
        ASSERT_TRUE(dlg->ContactPane()->BuddyList()->m_pDialer) << "the recording dialer is the pane's";
        auto call = std::make_unique<CreditsCallWindow>();
        callWindow = call.get();
        dlg->Modules().callWindow = std::move(call);
    }
    void TearDown() override
    {
        SetDialogHost(nullptr);
        GetUserDirectory().RemoveAll();
    }
    // The dialer's credit notes since the last call.
    std::vector<std::u16string> DialerCredits()
    {
        std::vector<std::u16string> out;
        for (const std::u16string& call : pages.log.calls)
            if (call.rfind(u"dialer: credits ", 0) == 0)
                out.push_back(call.substr(16));
        pages.log.calls.clear();
        return out;
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        QApplication::processEvents();
    }

    // Made before the window, so that its contact pane builds the recording dialer; gone after it.
    velmo_test::ScopedDialerPageMakers pages;
    apptest::UserFolders user{"vcr"};
    velmo_test::ScriptedDialogHost boxes;
    CMainDlgHost host{nullptr, nullptr};
    CVelmoDlg* dlg = nullptr;
    CreditsCallWindow* callWindow = nullptr;
};

using Texts = std::vector<std::u16string>;

} // namespace

// The remaining call time shows whole minutes from a minute on and for exact minutes, minutes and
// seconds below a minute, 0 for a negative time; the balance goes with it in cents, halves up. The
// call window refreshes its display only while it is open.
TEST_F(CreditsTest, TheRemainingCallTimeShowsMinutesOrSecondsWithTheBalanceInCents)
{
    struct Row {
        WPARAM seconds;
        float balance;
        const char16_t* shown;
    };
    const Row rows[] = {
        {60, 0.125f, u"<B>1</B> 13"},     {59, 0.124f, u"<B>00:59</B> 12"},
        {0, 0.125f, u"<B>0</B> 13"},      {static_cast<DWORD>(-5), 1.0f, u"<B>0</B> 100"},
        {125, 2.345f, u"<B>2</B> 235"},   {1, 0.0f, u"<B>00:01</B> 0"},
        {3600, -3.0f, u"<B>60</B> 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.seconds << " s, balance " << row.balance);
        dlg->CallMgr().SetCredits(row.balance, 0);
        EXPECT_EQ(dlg->SendMessage(CVelmoDlg::kMsgRemainingCallTime, row.seconds, 2), 0);
        EXPECT_EQ(DialerCredits(), Texts{row.shown});
    }
    EXPECT_EQ(callWindow->refreshes, 0);
    callWindow->open = true;
    dlg->SendMessage(CVelmoDlg::kMsgRemainingCallTime, 30, 2);
    EXPECT_EQ(callWindow->refreshes, 1);
}

// A billing tick reaches the call window's credits handler and the dialer only while the call window
// is open.
TEST_F(CreditsTest, BillingTicksGoToTheOpenCallWindowAndTheDialer)
{
    dlg->SendMessage(kMainDlgMsgBillingTick, 90, 4321);
    EXPECT_TRUE(callWindow->updates.empty());
    EXPECT_TRUE(DialerCredits().empty());
    callWindow->open = true;
    dlg->SendMessage(kMainDlgMsgBillingTick, 90, 4321);
    ASSERT_EQ(callWindow->updates.size(), 1u);
    EXPECT_EQ(callWindow->updates[0], (std::pair<WPARAM, LPARAM>(90, 4321)));
    EXPECT_EQ(DialerCredits(), Texts{u"<B>1</B> 4321"});
}

// The participant whose credit paid for the user's place is named twice in one OK box, by its contact
// name (a stranger by its user name); without a text nothing shows.
TEST_F(CreditsTest, TheLeavingPayerIsNamedInOneBox)
{
    CObjPtr<CGUIUser> bob = dlg->GetUserById(u"bob@velmo.test", true);
    bob->SetDisplayName(u"Bob Payer");
    dlg->PostCreditsOwnerLeaving(u"bob@velmo.test");
    dlg->PostCreditsOwnerLeaving(u"zed@velmo.test");
    Pump();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo video call");
    EXPECT_EQ(boxes.boxes[0].text, u"You were added to the call using Bob Payer's Velmo Credits. As Bob Payer is leaving "
                                   u"the call now, you will be disconnected.");
    EXPECT_NE(boxes.boxes[1].text.find(u"using zed's Velmo"), std::u16string::npos) << boxes.boxes[1].text.size();
    EXPECT_EQ(dlg->SendMessage(CVelmoDlg::kMsgCreditsOwnerLeaving, 0, 0), -1);
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

} // namespace velmo_dlg_credits_test
