// The friend request window as a real offscreen window, against a recording observer in the main
// window's place: the band and buttons for one and several requests, the answers and the events they
// send (the curtain of an acceptance ended on a virtual clock), the contact list sent once per window,
// requesters removed while the window is open, the main window's automatic acceptance, and a rename.
#include "AddInviteDlgs/FriendsRequestDlg.h"

#include "guidlgs/CurtainWMDlg.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "model/WindowHelpers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using skintest::Near;
using skintest::Rgb;

using velmo_test::N;

// What the main window heard, one line an event: "<type> <details>".
struct Recorder : CObserver {
    std::vector<std::string> events;
    std::vector<LPARAM> contactLists;
    ~Recorder() override { DetachAll(); }
    static std::string Name(const CObjPtr<CGUIUser>& u) { return u ? N(u->GetUserName()) : "-"; }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* s = dynamic_cast<CEvGEN_UpdateStatistics*>(e))
            events.push_back("stat " + std::to_string(s->m_Counter));
        else if (auto* a = dynamic_cast<CEvAFU_AllowSubscribtion*>(e))
            events.push_back("allow " + Name(a->m_pUser) + " " + std::to_string(a->m_Allow));
        else if (auto* r = dynamic_cast<CEvAFU_RequestSubscribtion*>(e))
            events.push_back("request " + Name(r->m_pUser) + " '" + N(r->m_Text) + "'");
        else if (auto* st = dynamic_cast<CEvAFU_APIUserState*>(e))
            events.push_back("state " + Name(st->m_pUser) + " " + std::to_string(st->m_Result) + "/" +
                             std::to_string(st->m_State));
        else if (auto* b = dynamic_cast<CEvAFU_BlockUser*>(e))
            events.push_back("block " + Name(b->m_pUser) + " " + std::to_string(b->m_Block));
        else if (auto* p = dynamic_cast<CEvGEN_PostMessage*>(e)) {
            events.push_back("post " + std::to_string(p->m_Message));
            contactLists.push_back(p->m_lParam);
            if (auto* users = reinterpret_cast<CGUIUsers*>(p->m_lParam))
                for (const auto& [name, user] : users->Entries())
                    events.back() += " " + N(name);
        } else if (auto* m = dynamic_cast<CEvGEN_ShowModule*>(e))
            events.push_back("module " + std::to_string(m->m_Module) + " " + std::to_string(m->m_Object));
        else if (auto* c = dynamic_cast<CEvGEN_ModuleIsClosing*>(e))
            events.push_back("closing " + std::to_string(c->m_Module));
        else if (e)
            events.push_back("other " + std::to_string(e->GetType()));
        CObserver::OnNotify(e);
    }
    void Clear()
    {
        events.clear();
        contactLists.clear();
    }
};

class FriendsRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&loop);
        InitContactModel();
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull()) << "the window deletes itself";
        win::ui::SetProcessGuiLoop(nullptr);
    }

    static CObjPtr<CGUIUser> User(const std::u16string& name, const std::u16string& shown)
    {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(name + u"@velmo.com");
        u->m_sRosterName = shown;
        u->SetDisplayName(shown + u" Smith"); // the card's name
        return u;
    }

    // As the main window opens the window on the first request.
    void Open(std::initializer_list<CObjPtr<CGUIUser>> first)
    {
        dlg = new CFriendsRequestDlg;
        for (const auto& u : first)
            dlg->AddRequester(u.Get());
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->Attach(&recorder);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.data()));
        BringWindowToForeground(dlg->windowHandle());
    }

    QImage Shot() { return dlg->grab().toImage(); }
    // A client point of the window as grabbed (the skinned frame's insets added).
    QPoint At(int x, int y) const
    {
        return QPoint(x + CVelmoRoundBaseDlg::kFrame, y + CVelmoRoundBaseDlg::kHeader);
    }

    // Presses OK. An acceptance shows the curtain, which ends itself a second later: the virtual clock
    // is moved on once the curtain's box is up; `curtainText` gets its message.
    void PressOk(std::string* curtainText = nullptr)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* curtain = dynamic_cast<CCurtainWMDlg*>(w))
                    if (curtain->IsModalRunning() && curtain->GetBox() && curtain->GetBox()->isVisible()) {
                        if (curtainText)
                            *curtainText = N(curtain->GetBox()->GetMessageText());
                        timers.Advance(CCurtainWMDlg::kDelayMs);
                    }
        });
        poll.start(1);
        dlg->GetDoneBtn().isVisible() ? dlg->SendMessage(WM_COMMAND, CFriendsRequestDlg::IDC_DONE, 0)
                                      : dlg->SendMessage(WM_COMMAND, CFriendsRequestDlg::IDC_NEXT, 0);
    }
    void RunPosted() { QCoreApplication::processEvents(); }

    win::ui::QtLoop loop;
    paneltest::VirtualTimerLoop timers{loop};
    Recorder recorder;
    QPointer<CFriendsRequestDlg> dlg;
};

} // namespace

// One request: no band, options at offset 14, "Done"; three requests: the band "(1 of 3 requests)",
// offset 28 and "Next Request" until the third, which reads "Done".
TEST_F(FriendsRequest, TheBandAndTheButtonFollowTheNumberOfRequests)
{
    const auto bob = User(u"bob", u"Bob");
    Open({bob});
    EXPECT_EQ(dlg->size(), QSize(CFriendsRequestDlg::kWidth, CFriendsRequestDlg::kHeight));
    EXPECT_EQ(N(dlg->GetWindowText()), "FRIENDS REQUEST");
    EXPECT_EQ(dlg->GetOffset(), 14);
    EXPECT_TRUE(dlg->GetDoneBtn().isVisible());
    EXPECT_FALSE(dlg->GetNextBtn().isVisible());
    EXPECT_EQ(N(dlg->GetDoneBtn().GetWindowText()), "Done");
    EXPECT_EQ(dlg->GetAcceptRadio().pos(), At(31, 14 + 139));
    EXPECT_EQ(dlg->GetPrivacyLink().pos(), At(46, 14 + 299));
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Suggest friends to Bob.");
    EXPECT_EQ(N(CLinkCtrlEx::ShownText(dlg->GetPrivacyLink().GetWindowText())), "Privacy settings");
    EXPECT_FALSE(dlg->GetCloseBtn().isVisible()) << "the base's Close button stays hidden here";
    const RECT c = dlg->GetClientRect();
    QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(At(200, 5)), Rgb(CFriendsRequestDlg::kBack))) << "no band";
    EXPECT_TRUE(Near(shot.pixel(At(5, c.bottom - 2)), Rgb(CFriendsRequestDlg::kBottomBand)));
    EXPECT_TRUE(Near(shot.pixel(At(10, 14 + 7 + 30)), QColor(255, 255, 255))) << "the picture's white frame";
    EXPECT_TRUE(Near(shot.pixel(At(5, 14 + 7 + 30)), Rgb(CFriendsRequestDlg::kBack))) << "the picture cut to a square";
    EXPECT_TRUE(Near(shot.pixel(At(200, 14 + 108)), QColor(255, 255, 255))) << "the white line under the grey one";
    EXPECT_TRUE(Near(shot.pixel(At(200, 14 + 107)), Rgb(0xF1F1F1), 1)) << "the grey line";
    EXPECT_TRUE(Near(shot.pixel(At(12 + 8, 14 + 133 + 8)), skintest::FrameColour(14056, 0))) << "the Accept icon";

    dlg->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Open({User(u"ann", u"Ann"), User(u"cid", u"Cid"), User(u"dan", u"Dan")});
    EXPECT_EQ(dlg->GetOffset(), 28);
    EXPECT_TRUE(dlg->GetNextBtn().isVisible());
    EXPECT_FALSE(dlg->GetDoneBtn().isVisible());
    EXPECT_EQ(N(dlg->GetNextBtn().GetWindowText()), "Next Request");
    EXPECT_EQ(dlg->GetAcceptRadio().pos(), At(31, 28 + 139));
    shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(At(3, 3)), Rgb(CFriendsRequestDlg::kBand))) << "the orange band";
    EXPECT_TRUE(skintest::AnyNear(shot, QRect(At(100, 4), QSize(150, 20)), QColor(0, 0, 0), 60)) << "its black text";

    dlg->SendMessage(WM_COMMAND, CFriendsRequestDlg::IDC_IGNORE, 0);
    PressOk();
    EXPECT_EQ(dlg->GetCurrentIndex(), 1u);
    EXPECT_TRUE(dlg->GetNextBtn().isVisible());
    PressOk();
    EXPECT_EQ(dlg->GetCurrentIndex(), 2u);
    EXPECT_TRUE(dlg->GetDoneBtn().isVisible());
    EXPECT_FALSE(dlg->GetNextBtn().isVisible());
    EXPECT_EQ(N(dlg->GetDoneBtn().GetWindowText()), "Done");
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Suggest friends to Dan.");

    // A request arriving while the last one is shown turns "Done" back into "Next Request".
    dlg->AddRequest(User(u"eve", u"Eve").Get(), false);
    EXPECT_TRUE(dlg->GetNextBtn().isVisible());
    EXPECT_FALSE(dlg->GetDoneBtn().isVisible());
    EXPECT_TRUE(dlg->IsPending(u"eve"));
    dlg->AddRequest(User(u"eve", u"Eve").Get(), false);
    EXPECT_EQ(dlg->GetQueue().GetCount(), 4u) << "a user name is queued once";
}

// Accepting with the option checked: the curtain with the friend's name, then the events in order;
// the contact list goes out once, when the window finishes, to the accepted requesters whose option
// was checked. Ignoring with "Also block" blocks; the block option is off while Accept is selected.
TEST_F(FriendsRequest, AnswersSendTheirEventsAndTheContactListGoesOutOnce)
{
    const auto ann = User(u"ann", u"Ann"), bob = User(u"bob", u"Bob"), cid = User(u"cid", u"Cid");
    Open({ann, bob, cid});
    EXPECT_EQ(dlg->GetAcceptRadio().GetCheck(), BST_CHECKED);
    EXPECT_EQ(dlg->GetSendListBox().GetCheck(), BST_CHECKED);
    EXPECT_FALSE(dlg->GetAlsoBlockBox().isEnabled());

    std::string curtain;
    PressOk(&curtain);
    EXPECT_EQ(curtain, "You and Ann Smith are now friends") << "the card's display name";
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"stat 27", "allow ann 1", "stat 26", "request ann ''",
                                                         "state ann 0/5"}));
    EXPECT_EQ(dlg->GetRecipients().GetCount(), 1u);

    // Accepted without the option: not a recipient.
    recorder.Clear();
    dlg->GetSendListBox().SetCheck(BST_UNCHECKED);
    PressOk();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"stat 27", "allow bob 1", "stat 26", "request bob ''",
                                                         "state bob 0/5"}));
    EXPECT_EQ(dlg->GetRecipients().GetCount(), 1u);

    // Ignore: the send option goes off and the block option on; with it checked the requester is blocked.
    recorder.Clear();
    dlg->SendMessage(WM_COMMAND, CFriendsRequestDlg::IDC_IGNORE, 0);
    EXPECT_EQ(dlg->GetAcceptRadio().GetCheck(), BST_UNCHECKED);
    EXPECT_FALSE(dlg->GetSendListBox().isEnabled());
    EXPECT_TRUE(dlg->GetAlsoBlockBox().isEnabled());
    dlg->GetAlsoBlockBox().SetCheck(BST_CHECKED);
    PressOk();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"stat 27", "stat 32", "allow cid 0", "block cid 1", "post 4165 ann"}));
    EXPECT_TRUE(dlg->AreRecipientsSent());
    RunPosted();
    EXPECT_TRUE(dlg.isNull() || dlg->IsDestroyed()) << "the last answer closes the window";
    ASSERT_EQ(recorder.events.size(), 6u);
    EXPECT_EQ(recorder.events.back(), "closing 30") << "no second contact list when it closes";
}

// Closed early after one acceptance: the list goes out as the window closes, once.
TEST_F(FriendsRequest, ClosingEarlySendsTheContactListOnce)
{
    Open({User(u"ann", u"Ann"), User(u"bob", u"Bob")});
    PressOk();
    recorder.Clear();
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"post 4165 ann", "closing 30"}));
    EXPECT_TRUE(dlg.isNull() || dlg->IsDestroyed());
}

// A requester who became a contact meanwhile is skipped without any event; the privacy link opens the
// settings on their personal page.
TEST_F(FriendsRequest, AContactAlreadyIsSkippedAndThePrivacyLinkOpensTheSettings)
{
    const auto ann = User(u"ann", u"Ann");
    Open({ann, User(u"bob", u"Bob")});
    skintest::Press(&dlg->GetPrivacyLink(), QPoint(5, 5));
    skintest::Release(&dlg->GetPrivacyLink(), QPoint(5, 5));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"module 7 5"}));
    recorder.Clear();
    ann->SetSubscriptionFlags(0x3);
    PressOk();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(dlg->GetCurrentIndex(), 1u);
}

// Removing the requester on screen shows the next one, so that OK answers the requester shown;
// removing a later one leaves the screen; removing the last one left closes the window.
TEST_F(FriendsRequest, RemovedRequestersLeaveTheQueue)
{
    const auto ann = User(u"ann", u"Ann"), bob = User(u"bob", u"Bob"), cid = User(u"cid", u"Cid");
    Open({ann, bob, cid});
    dlg->RemoveRequest(cid.Get());
    EXPECT_FALSE(dlg->IsPending(u"cid"));
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Suggest friends to Ann.");
    dlg->RemoveRequest(ann.Get());
    EXPECT_EQ(dlg->GetCurrentIndex(), 0u);
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Suggest friends to Bob.");
    EXPECT_TRUE(dlg->GetDoneBtn().isVisible()) << "one request left";
    dlg->SendMessage(WM_COMMAND, CFriendsRequestDlg::IDC_IGNORE, 0);
    PressOk();
    RunPosted();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"stat 27", "stat 32", "allow bob 0", "closing 30"}));

    Open({ann});
    dlg->RemoveRequest(ann.Get());
    RunPosted();
    EXPECT_TRUE(dlg.isNull() || dlg->IsDestroyed()) << "an empty queue closes the window";
}

// The main window's automatic acceptance: the option unchecked and OK pressed at once.
TEST_F(FriendsRequest, AutoAcceptAcceptsAtOnceWithoutTheContactList)
{
    const auto ann = User(u"ann", u"Ann");
    Open({ann});
    dlg->GetSendListBox().SetCheck(BST_UNCHECKED);
    std::string curtain;
    PressOk(&curtain);
    RunPosted();
    EXPECT_EQ(curtain, "You and Ann Smith are now friends");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"stat 27", "allow ann 1", "stat 26", "request ann ''",
                                                         "state ann 0/5", "closing 30"}));
}

// A rename of the shown requester changes the option's text and the name drawn.
TEST_F(FriendsRequest, ARenameRepaintsTheWindowWithTheNewName)
{
    const auto ann = User(u"ann", u"Ann");
    Open({ann});
    const QRect nameArea(At(96, 14 + 7), QSize(230, 20));
    const QImage before = Shot().copy(nameArea);
    ann->m_sRosterName = u"Annabel Lee";
    ann->NotifyChanged(USER_CHANGE_ID);
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Suggest friends to Ann.") << "only a name change retexts";
    ann->NotifyChanged(USER_CHANGE_NAME);
    EXPECT_EQ(N(dlg->GetSendListBox().GetWindowText()), "Send my contact list to Annabel Lee.");
    const QImage after = Shot().copy(nameArea);
    EXPECT_NE(before, after);
    dlg->SendMessage(WM_CLOSE);
}
