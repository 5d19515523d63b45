// The main window's double-click on a contact of its tree and the Invisible change while a call runs:
// what each kind of contact starts (the pseudo contacts' private messages, a chat for an offline
// social-network contact, a video call, the unanswered-call offer), what refuses (two contacts, a
// ringing call, a call that cannot take another participant yet), and what the Invisible question
// closes when answered Yes or leaves on No, and the automatic Busy that never switches on its own.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/ChatWnd.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/GroupTree.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <utility>
#include <vector>

namespace contact_double_click_test {

namespace {

// The main window, keeping the two private messages a double-click posts instead of handling them.
class WatchedDlg : public CVelmoDlg {
public:
    using CVelmoDlg::CVelmoDlg;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMainDlgMsgConnectFacebook || message == kMainDlgMsgOpenOwnParlor) {
            posted.emplace_back(message, wParam);
            return 0;
        }
        return CVelmoDlg::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> posted;
};

// A ringing pop-up: a plain window that goes on WM_CLOSE.
struct Popup : CModulePopup {
    win::ui::Window* Window() override { return &window; }
    int Slot() const override { return 0; }
    bool IsHovered() const override { return false; }
    void Start(int, const std::u16string&, const std::u16string&, DWORD, bool) override { window.show(); }
    win::ui::Window window;
};

class DoubleClickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        SetSocialChatDomain(u"chat.facebook.com");
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        GetSignedInUser()->m_nPresence = 2;
        saved = CurrentModuleFactories();
        ModuleFactories& f = CurrentModuleFactories();
        f.watchModuleRequest = [this](int module, CGUIUsers* users, DWORD, DWORD) {
            opened.emplace_back(module, users && users->GetCount() ? users->GetAt(0)->GetUserName() : u"");
        };
        f.makeChat = [] { return std::unique_ptr<CChatWnd>(); };
        f.makeCallWindow = [] { return std::unique_ptr<CModuleCallWindow>(); };
        f.makeNoResponse = [this](CGUIUser* contact, HWND, int) {
            noResponse.push_back(contact->GetUserName());
            return std::unique_ptr<CModuleModalDlg>();
        };
        f.makePopup = [this](int, int, bool) {
            auto p = std::make_unique<Popup>();
            popups.push_back(p.get());
            return p;
        };
        host.dlg = &dlg;
        SetMainDlgHost(&host);
        ASSERT_TRUE(dlg.CreateModeless());
        tree = dlg.ContactPane()->m_pTree;
        ASSERT_NE(tree, nullptr);
        tree->m_nFilter = 0;
    }
    void TearDown() override
    {
        tree->ClearSelection();
        tree->SetUsers(CObjPtr<CGUIUsers>(new CGUIUsers).Get());
        dlg.CallMgr().GetCommandHandler().SwitchTo(kIdleCall);
        dlg.CallMgr().m_bNoCall = 1;
        dlg.DestroyWindow();
        QApplication::processEvents();
        SetMainDlgHost(nullptr);
        CurrentModuleFactories() = saved;
        SetSocialChatDomain(u"");
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    static CObjPtr<CGUIUser> User(const char16_t* jid, int presence)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        u->m_nPresence = presence;
        u->SetGroups({i18n::MsgCatalog::GetText(u"All")});
        return u;
    }
    // The main tree lists `selected` with a row of each selected, and is double-clicked.
    LRESULT DoubleClick(std::vector<CObjPtr<CGUIUser>> selected, int listKind = 0)
    {
        tree->ClearSelection();
        tree->m_nListKind = listKind;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const auto& u : selected)
            users->SetAt(u->GetUserName(), u);
        tree->SetUsers(users.Get());
        for (const auto& u : selected) {
            std::list<HTREEITEM> rows;
            tree->GetUserItems(u.Get(), rows);
            if (rows.empty()) {
                ADD_FAILURE() << "no row";
                return -2;
            }
            tree->GetRecord(rows.front())->SetSelected(TRUE);
            tree->m_selection.push_back(rows.front());
        }
        return dlg.SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.caption + u": " + b.text);
        return texts;
    }
    // A call in its first steps: running, not yet able to take another participant.
    void StartingCall()
    {
        dlg.CallMgr().GetCommandHandler().SwitchTo(kInCallOneOnOne);
        dlg.CallMgr().m_bNoCall = 0;
    }

    apptest::UserFolders folders{"vdblclk"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedMainDlgHost host;
    RecordingVelmoCtx ctx;
    // A started call's render worker, stopped as the window goes, leaves this thread's context data.
    apptest::ThreadCtxRelease release;
    WatchedDlg dlg{&ctx, nullptr};
    CGroupTree* tree = nullptr;
    std::vector<std::pair<int, std::u16string>> opened;
    std::vector<std::u16string> noResponse;
    std::vector<Popup*> popups;
};

} // namespace

// What one double-clicked contact starts, and what the click answers.
TEST_F(DoubleClickTest, EachKindOfContactStartsItsAction)
{
    const struct {
        const char16_t* jid;
        int presence;
        int listKind;
        LRESULT result;
        std::vector<std::pair<UINT, WPARAM>> posted;
        std::vector<std::pair<int, std::u16string>> opened;
    } cases[] = {
        // The social-network chat's connect entry: 6 from the main list, 50 from any other.
        {u"CONNECTFACEBOOK:connectfacebook", 5, 0, -1, {{kMainDlgMsgConnectFacebook, 6}}, {}},
        {u"CONNECTFACEBOOK:connectfacebook", 5, 2, -1, {{kMainDlgMsgConnectFacebook, 50}}, {}},
        // The web-call entry, with its usage statistic.
        {u"BUDDY:buddy", 5, 0, -1, {{kMainDlgMsgOpenOwnParlor, 223}}, {}},
        // A social-network contact: a chat while it is offline, a video call while online.
        {u"1001@chat.facebook.com", 0, 0, 0, {}, {{MODULE_CHAT, u"1001"}}},
        {u"1002@chat.facebook.com", 2, 0, 0, {}, {{MODULE_VIDEO_CALL, u"1002"}}},
        // Reachable contacts of the service: a video call.
        {u"bob@velmo.test", 2, 0, 0, {}, {{MODULE_VIDEO_CALL, u"bob"}}},
        {u"cid@velmo.test", 4, 1, 0, {}, {{MODULE_VIDEO_CALL, u"cid"}}},
        {u"dee@velmo.test", 1, 0, 0, {}, {{MODULE_VIDEO_CALL, u"dee"}}},
    };
    for (const auto& c : cases) {
        dlg.posted.clear();
        opened.clear();
        EXPECT_EQ(DoubleClick({User(c.jid, c.presence)}, c.listKind), c.result) << win::Utf16ToUtf8(c.jid);
        QApplication::processEvents();
        EXPECT_EQ(dlg.posted, c.posted) << win::Utf16ToUtf8(c.jid);
        EXPECT_EQ(opened, c.opened) << win::Utf16ToUtf8(c.jid);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(noResponse.empty());
}

// An offline contact of the service gets the unanswered-call offer instead of a call: its numbers
// when it has some, else the add-phone window; two selected contacts start nothing.
TEST_F(DoubleClickTest, OfflineContactsGetTheOfferAndTwoContactsNothing)
{
    const CObjPtr<CGUIUser> eve = User(u"eve@velmo.test", 0);
    CObjPtr<CGUIUser::CUserExtraData> number(new CGUIUser::CUserExtraData);
    number->m_sNumber = u"+15550100";
    number->m_nType = 1;
    eve->m_ExtraData.Add(number);
    EXPECT_EQ(DoubleClick({eve}), 0);
    EXPECT_EQ(noResponse, std::vector<std::u16string>{u"eve"});
    EXPECT_TRUE(opened.empty());

    noResponse.clear();
    EXPECT_EQ(DoubleClick({User(u"fay@velmo.test", -1)}), 0);
    EXPECT_EQ(opened, (std::vector<std::pair<int, std::u16string>>{{MODULE_ADD_PHONE_NUMBER, u"fay"}}));
    EXPECT_TRUE(noResponse.empty());

    opened.clear();
    EXPECT_EQ(DoubleClick({User(u"bob@velmo.test", 2), User(u"cid@velmo.test", 2)}), -1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(noResponse.empty());
    EXPECT_TRUE(dlg.posted.empty());
}

// A ringing call refuses the double-click with its own box; a call that cannot take another
// participant yet refuses it with the "once the conversation starts" box, one at a time.
TEST_F(DoubleClickTest, ARingingOrStartingCallRefusesTheCall)
{
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test", 2);
    CObjPtr<CGUIUsers> caller(new CGUIUsers);
    caller->SetAt(u"cid", User(u"cid@velmo.test", 2));
    dlg.ShowModule(MODULE_POP_DLG, caller.Get(), u"text", nullptr, 7, u"cid@velmo.test", 0);
    ASSERT_EQ(popups.size(), 1u);
    opened.clear();
    EXPECT_EQ(DoubleClick({bob}), -1);
    EXPECT_EQ(boxes.boxes.size(), 1u) << "the ringing call's box";
    popups[0]->window.SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();

    boxes.boxes.clear();
    StartingCall();
    EXPECT_EQ(DoubleClick({bob}), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Velmo video call: You can only invite another participant to "
                                                      u"the conversation once the conversation starts."});
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_TRUE(opened.empty());
}

// Invisible while a call runs asks the call-only question with No the default; No changes nothing
// and leaves the ringing pop-up; Yes closes it and makes the user invisible. The status button is
// enabled again either way.
TEST_F(DoubleClickTest, InvisibleDuringACallAsksAndYesClosesTheCall)
{
    StartingCall();
    CObjPtr<CGUIUsers> caller(new CGUIUsers);
    caller->SetAt(u"cid", User(u"cid@velmo.test", 2));
    dlg.ShowModule(MODULE_POP_DLG, caller.Get(), u"text", nullptr, 8, u"cid@velmo.test", 0);
    ASSERT_EQ(popups.size(), 1u);
    const QPointer<win::ui::Window> ringing = &popups[0]->window;

    boxes.boxAnswer = IDNO;
    dlg.SendMessage(WM_COMMAND, 203, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Velmo: Changing your status to Invisible will result in closing "
                                                      u"the video conversation. Do you want to continue?"});
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 2);
    EXPECT_TRUE(ringing && ringing->isVisible());
    EXPECT_TRUE(dlg.ContactPane()->IsStatusButtonEnabled());

    boxes.boxAnswer = IDYES;
    dlg.SendMessage(WM_COMMAND, 203, 0);
    QApplication::processEvents();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 3);
    EXPECT_TRUE(!ringing || !ringing->isVisible()) << "the ringing pop-up was closed";
    EXPECT_TRUE(dlg.ContactPane()->IsStatusButtonEnabled());
}

// The automatic Busy: its setting is never loaded, so the request to switch changes nothing; the
// request to switch back sets Online only after a switch was remembered.
TEST_F(DoubleClickTest, TheAutomaticBusyNeverSwitchesOnItsOwn)
{
    dlg.SendMessage(CVelmoDlg::kMsgAutoBusy, 1, 0);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 2);
    GetSignedInUser()->m_nPresence = 1;
    dlg.SendMessage(CVelmoDlg::kMsgAutoBusy, 0, 0);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 1) << "nothing was switched";
    dlg.m_bAutoBusySet = true;
    dlg.SendMessage(CVelmoDlg::kMsgAutoBusy, 0, 0);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 2);
    EXPECT_FALSE(dlg.m_bAutoBusySet);
}

} // namespace contact_double_click_test
