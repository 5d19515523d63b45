// The contact card, the offer to add a call's strangers and the end-of-recording notice as the user
// reaches them on the main window of the assembled program (its own factory rows and module windows):
// the contact menu's "View profile" (command 205), a call ended with someone who is no contact, and
// the call window's message that a recorded call was saved.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "guidlgs/AddContactsAfterVCDlg.h"
#include "guidlgs/EndRecordingDlg.h"
#include "guidlgs/NoResponseDlg.h"
#include "guidlgs/SendLinkPhoneUserDlg.h"
#include "guidlgs/ViewContactCard.h"
#include "guiutils/AddFriendEvents.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace contact_offers_wiring_test {

namespace {

template <class Dlg>
Dlg* OpenWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<Dlg*>(w); found && !found->IsDestroyed() && found->isVisible())
            return found;
    return nullptr;
}

class ContactOffersWiringTest : public apptest::MainWindowTest {
protected:
    ContactOffersWiringTest() : MainWindowTest("vcoffer", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        dlg.m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* card = dynamic_cast<CViewContactCard*>(w); card && !card->IsDestroyed())
                card->DestroyWindow();
            else if (auto* offer = dynamic_cast<CAddContactsAfterVCDlg*>(w); offer && !offer->IsDestroyed())
                offer->DestroyWindow();
        QApplication::processEvents();
        dlg.m_bSignedIn = FALSE;
        EndMainWindow();
    }
    static CObjPtr<CGUIUser> User(const char16_t* jid, DWORD subscription)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(subscription);
        u->m_nPresence = 0;
        return u;
    }
    static CObjPtr<CGUIUsers> List(const CObjPtr<CGUIUser>& user)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(user->GetUserName(), user);
        return list;
    }
};

} // namespace

// "View profile" on a contact shows its card; on another contact the same card switches to it; the
// contact's removal from the list closes the card.
TEST_F(ContactOffersWiringTest, ViewProfileShowsTheCardOfThatContact)
{
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test", 3), cid = User(u"cid@velmo.test", 3);
    dlg.SetTargetUsers(3, List(bob).Get());
    dlg.SendMessage(WM_COMMAND, 205, 0);
    CViewContactCard* card = OpenWindow<CViewContactCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetContact(), bob.Get());
    EXPECT_EQ(card->GetWindowText(), u"Velmo");

    dlg.SetTargetUsers(3, List(cid).Get());
    dlg.SendMessage(WM_COMMAND, 205, 0);
    EXPECT_EQ(OpenWindow<CViewContactCard>(), card) << "one card, switched";
    EXPECT_EQ(card->GetContact(), cid.Get());

    dlg.RemoveContactsFromRoster(List(bob).Get());
    QApplication::processEvents();
    EXPECT_EQ(OpenWindow<CViewContactCard>(), card) << "another contact's removal leaves it";
    dlg.RemoveContactsFromRoster(List(cid).Get());
    QApplication::processEvents();
    EXPECT_EQ(OpenWindow<CViewContactCard>(), nullptr);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_CONTACT_CARD);
}

// A call that ended with a participant who is no contact offers that participant; accepting the
// participant's own request elsewhere takes it off the offer, which closes with the last one.
TEST_F(ContactOffersWiringTest, ACallEndedWithAStrangerOffersToAddThem)
{
    User(u"bob@velmo.test", 3);
    const CObjPtr<CGUIUser> eve = User(u"eve@velmo.test", 0);
    for (const char16_t* jid : {u"bob@velmo.test", u"eve@velmo.test"}) {
        int created = 0;
        dlg.CallMgr().AddRegularCallUser(jid, 0)->pUser = GetOrCreateUser(jid, created, true);
    }
    dlg.OnModuleIsClosing(MODULE_VIDEO_CALL, 0);
    QApplication::processEvents();
    CAddContactsAfterVCDlg* offer = OpenWindow<CAddContactsAfterVCDlg>();
    ASSERT_NE(offer, nullptr);
    ASSERT_EQ(offer->GetParticipants()->GetCount(), 1u);
    EXPECT_EQ(offer->GetParticipants()->GetAt(0).Get(), eve.Get());
    EXPECT_EQ(offer->GetWindowText(), u"Add eve to your contact list");

    CObjPtr<CEvtBase> accepted(new CEvAFU_AllowSubscribtion(eve.Get(), 1));
    CSubject requests;
    requests.Attach(&dlg);
    requests.Notify(accepted.Get());
    requests.Detach(&dlg);
    QApplication::processEvents();
    EXPECT_EQ(OpenWindow<CAddContactsAfterVCDlg>(), nullptr) << "its only participant was accepted";
}

// The call window's message after a recorded call shows the notice over the main window; its OK with
// the box ticked turns it off for the next recorded calls (the call window reads "ShowMsg" before it
// posts again). Signed out, nothing shows.
TEST_F(ContactOffersWiringTest, ARecordedCallsEndShowsTheNoticeUntilTheUserTurnsItOff)
{
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* notice = OpenWindow<CEndRecordingDlg>(); notice && notice->IsModalRunning()) {
            ++shown;
            QTest::mouseClick(&notice->GetDontShowBox(), Qt::LeftButton, {}, QPoint(5, 6));
            QTest::mouseClick(&notice->GetOkButton(), Qt::LeftButton);
        }
    });
    poll.start(5);
    EXPECT_EQ(dlg.SendMessage(WM_RECORDING_SAVED, 0, 0), 0);
    EXPECT_EQ(shown, 1);
    CSettingsReg::CRecordedFiles files;
    files.Reset();
    files.Load();
    EXPECT_EQ(files.ShowMsg, 0);

    dlg.m_bSignedIn = FALSE;
    EXPECT_EQ(dlg.SendMessage(WM_RECORDING_SAVED, 0, 0), -1);
    EXPECT_EQ(shown, 1);
}

// A call to a contact that went unanswered, as the call's end posts it (0x1028), offers the contact's
// numbers in the no-response chooser; the contact tree's phone call (0x107D) shows the same chooser as
// "Phone call". Without numbers the add-phone window comes instead.
TEST_F(ContactOffersWiringTest, AnUnansweredCallOffersTheContactsNumbers)
{
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.test", 3);
    CObjPtr<CGUIUser::CUserExtraData> mobile(new CGUIUser::CUserExtraData);
    mobile->m_nType = PHONE_MOBILE;
    mobile->m_sNumber = u"+4917000";
    bob->m_ExtraData.Add(mobile);
    std::vector<std::u16string> captions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* chooser = OpenWindow<CNoResponseDlg>(); chooser && chooser->IsModalRunning()) {
            captions.push_back(chooser->GetWindowText());
            QTest::mouseClick(&chooser->GetCancelButton(), Qt::LeftButton);
        }
    });
    poll.start(5);
    for (UINT message : {UINT(CVelmoDlg::kMsgNoResponse), kMainDlgMsgPhoneCallContact}) {
        bob->AddRefObj();
        if (message == CVelmoDlg::kMsgNoResponse)
            dlg.SendMessage(message, 0, reinterpret_cast<LPARAM>(bob.Get()));
        else
            dlg.SendMessage(message, reinterpret_cast<WPARAM>(bob.Get()), 0);
    }
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"No response", u"Phone call"}));
}

// The contact list's send-Call-Me-link request (0x105C) for a phone-book contact without an e-mail
// address asks for the address in the Call Me link dialog; cancelled, nothing is sent.
TEST_F(ContactOffersWiringTest, TheCallMeLinkToAPhoneBookContactAsksForItsAddress)
{
    const CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Emil Book", 2, u"");
    int asked = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* ask = OpenWindow<CSendLinkPhoneUserDlg>(); ask && ask->IsModalRunning()) {
            ++asked;
            EXPECT_FALSE(ask->GetSaveSendButton().isEnabled());
            QTest::mouseClick(&ask->GetCancelButton(), Qt::LeftButton);
        }
    });
    poll.start(5);
    CObjPtr<CGUIUsers> list = List(entry);
    list->AddRefObj();
    dlg.SendMessage(kMainDlgMsgSendCallMeLink, reinterpret_cast<WPARAM>(list.Get()), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.boxes.empty()) << "cancelled: no notice, nothing sent";
}

} // namespace contact_offers_wiring_test
