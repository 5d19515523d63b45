// The local participant's device switches during a call and the call-window relays.
#include "runtime/SettingsReg.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

class DevicesTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        mgr->m_bMediaActive = 1;
        self = mgr->GetSelfUser();
        self->SetRemoteId(1);
    }
    size_t Calls(const char* name) const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), name)); }
    CObjPtr<CVCUser> self;
};

TEST_F(DevicesTest, MicrophoneSwitchesOnlyFromAndToOffWithItsButton)
{
    ASSERT_EQ(self->m_Status.MicState(), 2) << "present, not confirmed";
    mgr->ActivateMic(true);
    EXPECT_EQ(Calls("AudioOutOn"), 0u);
    windows.buttonStates[u"MIC"] = 3;
    mgr->ActivateMic(false);
    EXPECT_EQ(Calls("AudioOutOff"), 1u);
    EXPECT_EQ(mgr->m_bMicOff, 1);
    EXPECT_EQ(windows.buttonStates[u"MIC"], 6);

    self->m_Status.SetMicState(0);
    mgr->ActivateMic(false);
    EXPECT_EQ(Calls("AudioOutOff"), 1u) << "already off";
    mgr->ActivateMic(true);
    EXPECT_EQ(Calls("AudioOutOn"), 1u);
    EXPECT_EQ(self->m_Status.MicState(), 1);
    EXPECT_EQ(mgr->m_bMicOff, 0);
    EXPECT_EQ(StatusesSent().size(), 1u) << "the status goes to the others";
    EXPECT_EQ(windows.buttonStates[u"MIC"], 3);
}

TEST_F(DevicesTest, SpeakersTellTheCallWindow)
{
    self->m_Status.SetSpeakerState(1);
    mgr->ActivateSpk(false);
    EXPECT_EQ(Calls("AudioInOff"), 1u);
    EXPECT_EQ(mgr->m_bSpeakerOff, 1);
    self->m_Status.SetSpeakerState(0);
    mgr->ActivateSpk(true);
    EXPECT_EQ(Calls("AudioInOn"), 1u);
    EXPECT_EQ(self->m_Status.SpeakerState(), 1);
    EXPECT_EQ(windows.speakersMuted, (std::vector<bool>{true, false}));
}

TEST_F(DevicesTest, CameraInUseOnlyForTheCallsOwnCamera)
{
    avs->videoDevice = u"USB Camera";
    self->m_Status.SetCameraPresent(1);
    EXPECT_FALSE(mgr->IsCameraInUse(u"USB Camera")) << "no call";
    mgr->m_bNoCall = 0;
    EXPECT_TRUE(mgr->IsCameraInUse(u"USB Camera"));
    EXPECT_FALSE(mgr->IsCameraInUse(u"Other Camera"));
    EXPECT_FALSE(mgr->IsCameraInUse(u"")) << "no camera configured";
    CSettingsReg::CVideo video;
    video.Reset();
    video.Camera = u"USB Camera";
    ASSERT_TRUE(video.Save());
    EXPECT_TRUE(mgr->IsCameraInUse(u""));
    self->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
    EXPECT_FALSE(mgr->IsCameraInUse(u"USB Camera"));
}

TEST_F(DevicesTest, RelaysNeedTheCallWindow)
{
    mgr->ClearCallAlerts();
    std::vector<std::pair<int, bool>> cleared;
    for (int alert : {5, 4, 3, 1, 8, 9, 11, 12})
        cleared.emplace_back(alert, false);
    EXPECT_EQ(windows.alerts, cleared);
    windows.callWindow = false;
    mgr->SetCallAlert(15, true);
    mgr->ClearCallAlerts();
    EXPECT_EQ(windows.alerts.size(), cleared.size());
}

TEST_F(DevicesTest, ContactChangeAndNewCameraReachTheCallState)
{
    auto state = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    mgr->GetCommandHandler().SwitchTo(kIdleCall);
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    bob->Attach(mgr.get());
    CObjPtr<CEvtUserChange> change(new CEvtUserChange(4));
    bob->Notify(change.Get());
    ASSERT_EQ(state->Count(vcUserChanged), 1u);
    auto* fed = dynamic_cast<CUserChanged*>(state->fed.back().second.Get());
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed->m_pUser.Get(), bob.Get());
    EXPECT_EQ(fed->m_Flags, 4u);
    bob->Detach(mgr.get());

    mgr->AddVideoDevice(u"USB Camera");
    ASSERT_EQ(state->Count(vcAddVidDev), 1u);
    EXPECT_EQ(dynamic_cast<CVideoDevChanged*>(state->fed.back().second.Get())->m_Camera, u"USB Camera");
}

} // namespace
