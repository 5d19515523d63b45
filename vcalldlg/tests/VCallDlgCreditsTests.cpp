// The call window's credits items, low-credit alerts, connection alert and room switch over a real
// call manager: the items show only with a telephone participant, a balance at the minimum is low,
// the credit-out alert rises when the paid time ran out and goes with the telephones, and the room
// question keeps the call on No.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "services/Dialogs.h"
#include "vcall/AlertsMgr.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/ControllerNormal.h"

using namespace vcalldlg_test;

namespace {

class CreditsTest : public CallEventsTest {
protected:
    std::shared_ptr<VelmoUI::Credits> Item() const
    {
        VelmoUI::ControllerNormal* bar = dlg->GetToolbar();
        return bar && bar->GetRoot()
                   ? std::dynamic_pointer_cast<VelmoUI::Credits>(bar->GetRoot()->FindChild(VelmoUI::kCreditsId))
                   : nullptr;
    }
    CObjPtr<CVCUser> Phone()
    {
        mgr->m_bNoCall = 0;
        CObjPtr<CVCUser> phone = Participant(u"+15551234", 21);
        phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
        return phone;
    }
    bool HasAlert(int id) const { return dlg->GetAlertsMgr()->HasAlert(id); }
};

} // namespace

TEST_F(CreditsTest, TheItemShowsWithTelephonesAndTurnsLowAtTheMinimumBalance)
{
    host.minCreditBalance = 2.0f;
    ASSERT_TRUE(Item());
    // Without telephone participants no item shows, whatever the balance.
    mgr->SetCredits(5.0f, 0.0f);
    dlg->OnCreditsUpdate(120, 100);
    EXPECT_FALSE(Item()->IsVisible());
    EXPECT_FALSE(dlg->HasPhoneParticipantsShown());
    EXPECT_FALSE(dlg->IsLowBalanceMarked()) << "a low balance without telephones marks nothing";

    Phone();
    struct Case {
        LONG hundredths;
        bool autoRecharge;
        bool low;
    };
    const Case cases[] = {
        {300, false, false}, // above the minimum
        {150, true, false},  // a balance that recharges itself is not marked low
        {200, false, true},  // exactly the minimum is low
        {1, false, true},
        {0, false, false},   // nothing left is not "low": the alerts say it
    };
    for (const Case& c : cases) {
        host.autoRecharge = c.autoRecharge;
        dlg->OnCreditsUpdate(120, c.hundredths);
        EXPECT_TRUE(Item()->IsVisible()) << c.hundredths;
        EXPECT_EQ(dlg->IsLowBalanceMarked(), c.low) << c.hundredths;
        EXPECT_EQ(Item()->GetKind(), c.low ? VelmoUI::Credits::kWarningKind : VelmoUI::Credits::kAmount)
            << c.hundredths;
    }
    // The amount is the credit call control still has.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f", static_cast<double>(mgr->GetAvailableCredits()));
    EXPECT_EQ(Item()->GetAmountText(), std::u16string(expected, expected + std::strlen(expected)));
}

TEST_F(CreditsTest, TheCreditOutAlertRisesOnceAndGoesWithTheTelephones)
{
    host.minCreditBalance = 0.5f;
    CObjPtr<CVCUser> phone = Phone();
    // Paid time ran out while credit is left: the credit-out alert, once.
    dlg->OnCreditsUpdate(60, 500);
    EXPECT_FALSE(HasAlert(14));
    dlg->OnCreditsUpdate(0, 500);
    EXPECT_TRUE(HasAlert(14));
    EXPECT_TRUE(dlg->IsCreditAlertRaised());
    dlg->GetAlertsMgr()->SetAlert(14, false);
    dlg->OnCreditsUpdate(0, 500);
    EXPECT_FALSE(HasAlert(14)) << "raised once per flag";

    // The telephone leaves and no paid time is left: both low-credit alerts are cleared.
    dlg->GetAlertsMgr()->SetAlert(14, true);
    dlg->GetAlertsMgr()->SetAlert(13, true);
    phone->m_bClientUp = 0;
    dlg->OnCreditsUpdate(0, 500);
    EXPECT_FALSE(HasAlert(13));
    EXPECT_FALSE(HasAlert(14));
    EXPECT_FALSE(dlg->IsCreditAlertRaised());
    EXPECT_FALSE(Item()->IsVisible());

    // A balance that recharges itself raises nothing.
    phone->m_bClientUp = 1;
    host.autoRecharge = true;
    dlg->OnCreditsUpdate(30, 500);
    dlg->OnCreditsUpdate(0, 500);
    EXPECT_FALSE(HasAlert(14));

    // The low-telephone-time alert: paid seconds at the threshold with nothing left.
    host.autoRecharge = false;
    host.minTelBalance = 30;
    dlg->OnCreditsUpdate(31, 0);
    EXPECT_FALSE(HasAlert(13));
    dlg->OnCreditsUpdate(30, 0);
    EXPECT_TRUE(HasAlert(13));
}

TEST_F(CreditsTest, TheConnectionAlertAndItsQuietTime)
{
    dlg->AddConnectionAlert();
    EXPECT_TRUE(HasAlert(10));
    dlg->SendMessage(WM_VC_CONNECTION_QUIET, 0, 0);
    EXPECT_EQ(dlg->GetAlertsMgr()->GetCount(), 0) << "the list is emptied";
    dlg->SendMessage(WM_VC_CONNECTION_QUIET, 0, 0);
    EXPECT_EQ(dlg->GetAlertsMgr()->GetCount(), 0);
}

TEST_F(CreditsTest, TheRoomQuestionKeepsTheCallOnNoAndMovesIntoTheRoomOnYes)
{
    velmo_test::ScriptedDialogHost boxes;
    mgr->m_bNoCall = 0;
    Participant(u"bob@velmo.com/pc", 5);
    const std::u16string title = dlg->windowTitle().toStdU16String();
    CObjPtr<ROOMPARAM> room(new ROOMPARAM(u"relay.velmo.test", u"group7", u"room42", u"Alice's room"));

    boxes.boxAnswer = IDNO;
    dlg->RequestRoomJoin(room.Get());
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"End call");
    EXPECT_EQ(boxes.boxes[0].text,
              u"In order to join your video chat room this call must be ended.\n\nAre you sure that you want to end this "
              u"call?");
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    EXPECT_EQ(mgr->m_bNoCall, 0) << "No keeps the call";
    EXPECT_EQ(mgr->GetAVSUsers().GetCount(), 1u);
    EXPECT_EQ(mgr->m_bRoomCall, 0);
    EXPECT_EQ(dlg->windowTitle().toStdU16String(), title) << "and the title";
    // The question is asked for a request only once.
    dlg->SendMessage(WM_VC_ROOM_JOIN_REQUEST, 0, 0);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    boxes.boxAnswer = IDYES;
    dlg->RequestRoomJoin(room.Get());
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(mgr->GetAVSUsers().GetCount(), 0u) << "Yes ends the call for the room";
}
