// Call-info notifications: calls that the users of a conference place, answer, refuse and cancel,
// reflected in the call list and the call user list.
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

class CallInfoTest : public ConferenceCallTest {
protected:
    void SetUp() override
    {
        ConferenceCallTest::SetUp();
        me = mgr->GetLocalCallId();
    }
    // Feeds a call-info notification as it arrives from IM.
    void Info(const std::u16string& from, const std::u16string& to, WORD code)
    {
        CObjPtr<CCallInfo> info(new CCallInfo);
        info->m_From = from;
        info->m_To = to;
        info->m_Answer = code;
        mgr->ProcessEvent(vcCallInfo, info.Get());
    }
    std::u16string me;
};

TEST_F(CallInfoTest, CallsOfUsersInTheCallAreListedOnce)
{
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    Info(u"mallory@velmo.com", u"carol@velmo.com", vcCall); // not in the call
    EXPECT_TRUE(mgr->GetCallList().empty());
    EXPECT_FALSE(mgr->IsIdInCall(u"carol@velmo.com"));

    Info(u"bob@velmo.com", u"carol@velmo.com", vcCall);
    Info(u"bob@velmo.com", u"carol@velmo.com", vcCall);
    Info(u"bob@velmo.com", u"15551234@phone", vcPhoneCall);
    Info(u"bob@velmo.com", me, vcCall); // we are being called: nothing to list for us
    ASSERT_EQ(mgr->GetCallList().size(), 3u);
    EXPECT_EQ(mgr->GetCallList()[1]->m_bPhone, 1);
    EXPECT_TRUE(mgr->IsIdInCall(u"carol@velmo.com"));
    EXPECT_TRUE(mgr->FindCallUser(u"15551234@phone")->bPhone);
    EXPECT_FALSE(mgr->IsIdInCall(me));
    EXPECT_FALSE(mgr->zFindCall(u"bob@velmo.com", u"carol@velmo.com")->IsArmed()) << "no ring timer for others' calls";

    // Carol takes Bob's call; the line is busy.
    Info(u"bob@velmo.com", u"carol@velmo.com", vcAccept);
    Info(u"bob@velmo.com", u"15551234@phone", vcPhoneBusy);
    EXPECT_TRUE(mgr->zFindCall(u"bob@velmo.com", u"carol@velmo.com")) << "an accepted call stays until its user joins";
    EXPECT_FALSE(mgr->zFindCall(u"bob@velmo.com", u"15551234@phone"));
    EXPECT_FALSE(mgr->IsIdInCall(u"15551234@phone"));

    // Bob leaves the call: the call he placed goes, with its callee.
    mgr->RemoveFromCall(u"bob@velmo.com", false);
    EXPECT_TRUE(mgr->GetCallList().empty());
    EXPECT_FALSE(mgr->IsIdInCall(u"carol@velmo.com"));
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: mallory@velmo.com not in our call, ignored"), nullptr);
    EXPECT_EQ(CountLines(records, u"VCALL: Add Call bob@velmo.com->carol@velmo.com"), 2u);
    EXPECT_NE(FindLine(records, u"VCALL: Found active call bob@velmo.com->carol@velmo.com"), nullptr);
}

TEST_F(CallInfoTest, TheRejectionOfTheLastInvitedUserEndsTheCallButNotARoom)
{
    for (bool room : {false, true}) {
        state->fed.clear();
        messages.sent.clear();
        mgr->m_bRoomCall = room ? 1 : 0;
        mgr->AddUserToList(u"frank@velmo.com", false, 0);
        mgr->zAddCall(me, u"frank@velmo.com", false);

        Info(me, u"frank@velmo.com", vcReject);

        EXPECT_TRUE(mgr->GetCallList().empty());
        EXPECT_EQ(mgr->GetCallUsersCount(true), 0u);
        EXPECT_EQ(state->Count(vcEndOfCall), room ? 0u : 1u) << (room ? "room" : "conference");
        EXPECT_TRUE(messages.sent.empty()) << "our own call's rejection goes only to users in the call, and frank never was";
    }
    EXPECT_TRUE(mgr->GetRejectedUsers()->Lookup(u"frank@velmo.com")) << "refused before the call was accepted";
}

TEST_F(CallInfoTest, ACancelledCallLeavesTheListAndAConnectionFailureTheCall)
{
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"dave@velmo.com", false, 0);
    Info(u"bob@velmo.com", u"carol@velmo.com", vcCall);
    Info(u"dave@velmo.com", u"carol@velmo.com", vcCall);
    Info(u"bob@velmo.com", u"carol@velmo.com", vcCancel);
    EXPECT_TRUE(mgr->IsIdInCall(u"carol@velmo.com")) << "Dave's call to Carol still rings";
    Info(u"dave@velmo.com", u"carol@velmo.com", vcCancel);
    EXPECT_FALSE(mgr->IsIdInCall(u"carol@velmo.com"));
    EXPECT_TRUE(mgr->GetCallList().empty());
    EXPECT_EQ(sounds.stopped.size(), 2u) << "each cancel sets the sounds anew";

    Info(u"dave@velmo.com", u"", vcConnFail);
    EXPECT_FALSE(mgr->IsIdInCall(u"dave@velmo.com"));
    EXPECT_EQ(state->Count(vcEndOfCall), 0u) << "Bob is still there";

    // While the call is torn down nothing is looked at.
    mgr->m_bCallEnding = 1;
    Info(u"bob@velmo.com", u"erin@velmo.com", vcCall);
    EXPECT_TRUE(mgr->GetCallList().empty());
    EXPECT_NE(FindLine(Records(), u"VCALL:    ignored"), nullptr);
}

} // namespace
