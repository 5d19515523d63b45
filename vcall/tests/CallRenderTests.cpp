// Render modes and desktop sharing: the local mode switch with its waiting request, the remote modes
// and the view user, the local sharing flags with their change phase on the virtual clock, and a
// remote sharing sender; the camera switch that sharing drives.
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/DesktopShareHost.h"
#include "devices/DskViewFrame.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"
#include "vcall/CallTimeouts.h"
#include "vcall/RenderModes.h"
#include "vcall/tests/VCallTestSupport.h"

#include <chrono>
#include <thread>
#include <set>

using namespace vcall_tests;

namespace {

class RenderTest : public TimeoutTest {
protected:
    void SetUp() override
    {
        TimeoutTest::SetUp();
        mgr->m_bMediaActive = 1;
        mgr->m_bNoCall = 0;
        self = mgr->GetSelfUser();
        self->SetRemoteId(kSelfRid);
        mgr->AddAVSUser(self.Get());
    }
    CObjPtr<CVCUser> Peer(const std::u16string& id, DWORD rid) { return ConnectParticipant(id, rid); }
    // The outgoing video's result for the format asked for last.
    void VideoOutResult() { mgr->OnVideoOutOnRes(0, mgr->GetMediaParams()->m_pVideoOut->m_VideoFormat); }
    size_t VideoOutOns() const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), "VideoOutOn")); }
    // The camera has been on in this call and is on now.
    void CameraOn()
    {
        mgr->m_bCamOffAtStart = 0;
        self->m_Status.SetCameraState(1);
    }

    CObjPtr<CVCUser> self;
};

TEST_F(RenderTest, CurrentModeWhileIdleChangesNothing)
{
    mgr->SetMeRenderMode(0, false, false);
    EXPECT_EQ(VideoOutOns(), 0u);
    EXPECT_FALSE(mgr->m_bVideoOutStarted);
    EXPECT_TRUE(messages.sent.empty());
    EXPECT_EQ(CountLines(Records(), u"VCALL: HD: We in Standard already. Nothing to do."), 1u);
}

TEST_F(RenderTest, DirectSwitchOnlyWhileTheCameraWasNeverOn)
{
    mgr->m_bCamOffAtStart = 1; // the call started with the camera off
    mgr->SetMeRenderMode(1, true, true);
    EXPECT_EQ(self->m_Status.VideoQuality(), 1);
    EXPECT_EQ(VideoOutOns(), 0u) << "no video to restart";
    EXPECT_FALSE(mgr->m_bVideoOutStarted);
    EXPECT_EQ(SharingAndModeSent(), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(events.renderModes, (std::vector<std::pair<std::u16string, int>>{{self->GetId(), 1}}));
    const CVideoOutParams& out = *mgr->GetMediaParams()->m_pVideoOut;
    EXPECT_EQ(out.m_VideoFormat, 10);
    EXPECT_EQ(out.m_Value2, 15u);
    EXPECT_EQ(out.m_Value3, 45u);
    EXPECT_EQ(windows.alerts, (std::vector<std::pair<int, bool>>{{8, false}, {9, false}}));
    EXPECT_EQ(windows.markedModes, std::vector<int>{1});

    // Without allowDirect the outgoing video is restarted even then.
    mgr->SetMeRenderMode(3, false, false);
    EXPECT_EQ(VideoOutOns(), 1u);
    EXPECT_TRUE(mgr->m_bVideoOutStarted);
    EXPECT_EQ(self->m_Status.VideoQuality(), 1) << "the mode is reached with the video's result";
    EXPECT_EQ(mgr->GetMediaParams()->m_pVideoOut->m_VideoFormat, 2);
}

TEST_F(RenderTest, RequestsDuringASwitchWaitAndOnlyTheNewestRuns)
{
    CameraOn();
    mgr->SetMeRenderMode(1, true, false);
    ASSERT_EQ(VideoOutOns(), 1u);
    EXPECT_EQ(self->m_Status.CameraState(), 2) << "the camera shows its change";
    EXPECT_EQ(quality.adaptationClears, 1);
    mgr->SetMeRenderMode(2, false, false);
    mgr->SetMeRenderMode(1, false, true); // the mode being switched to: it waits too
    EXPECT_EQ(VideoOutOns(), 1u);
    EXPECT_FALSE(mgr->m_bModeRequestDone);
    EXPECT_EQ(mgr->m_nModeRequest, 1);

    VideoOutResult();
    EXPECT_EQ(self->m_Status.VideoQuality(), 1);
    EXPECT_TRUE(mgr->m_bModeRequestDone);
    EXPECT_EQ(VideoOutOns(), 1u) << "the waiting request asks for the mode now reached";
    EXPECT_FALSE(mgr->m_bVideoOutStarted);

    mgr->SetMeRenderMode(3, false, false);
    mgr->SetMeRenderMode(2, false, false);
    VideoOutResult();
    EXPECT_EQ(self->m_Status.VideoQuality(), 3);
    EXPECT_EQ(VideoOutOns(), 3u) << "the waiting Super restarts the video once";
    EXPECT_EQ(mgr->GetMediaParams()->m_pVideoOut->m_VideoFormat, 12);
    VideoOutResult();
    EXPECT_EQ(self->m_Status.VideoQuality(), 2);
    EXPECT_EQ(VideoOutOns(), 3u);
}

TEST_F(RenderTest, RemoteModesMakeTheViewUserAndCountOncePerCall)
{
    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 7);
    mgr->SetViewRenderMode(bob.Get(), 2);
    mgr->SetViewRenderMode(bob.Get(), 2);
    mgr->SetViewRenderMode(bob.Get(), 1);
    mgr->SetViewRenderMode(bob.Get(), 1);
    EXPECT_EQ(usage.statistics, (std::vector<std::pair<DWORD, LONG>>{{215, 0}, {216, 0}}));
    EXPECT_EQ(windows.alerts, (std::vector<std::pair<int, bool>>{{15, true}}));
    EXPECT_EQ(mgr->GetViewUser().Get(), bob.Get());
    EXPECT_EQ(quality.viewUsers.back(), (std::pair<int, DWORD>{1, 7}));

    // Another participant going back to Standard is not the view user: nothing raised, nothing told.
    CObjPtr<CVCUser> carol = Peer(u"carol@velmo.com", 8);
    const size_t told = quality.viewUsers.size();
    const size_t raised = events.renderModes.size();
    mgr->SetViewRenderMode(carol.Get(), 0);
    EXPECT_EQ(quality.viewUsers.size(), told);
    EXPECT_EQ(events.renderModes.size(), raised);
    EXPECT_EQ(mgr->GetViewUser().Get(), bob.Get());

    mgr->SetViewRenderMode(bob.Get(), 0);
    EXPECT_FALSE(mgr->GetViewUser());
    EXPECT_EQ(quality.viewUsers.back(), (std::pair<int, DWORD>{0, 7}));

    // The next call counts anew.
    mgr->SetViewRenderMode(bob.Get(), 2);
    mgr->EndCall();
    EXPECT_FALSE(mgr->GetViewUser());
    mgr->SetViewRenderMode(bob.Get(), 2);
    EXPECT_EQ(std::count(usage.statistics.begin(), usage.statistics.end(), std::pair<DWORD, LONG>{215, 0}), 2);
}

TEST_F(RenderTest, InACallOfThreeOnlyTheRemoteKeepsAHighMode)
{
    mgr->m_bCamOffAtStart = 1; // the call started with the camera off
    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 7);
    mgr->SetMeRenderMode(1, true, false);
    ASSERT_EQ(self->m_Status.VideoQuality(), 1);
    mgr->SetViewRenderMode(bob.Get(), 1);
    EXPECT_EQ(self->m_Status.VideoQuality(), 1) << "a call of two keeps both high";

    CObjPtr<CVCUser> carol = Peer(u"carol@velmo.com", 8);
    mgr->m_nDefaultRenderMode = 3;
    mgr->SetViewRenderMode(carol.Get(), 2);
    EXPECT_EQ(self->m_Status.VideoQuality(), 3) << "the local mode drops to the default";
    EXPECT_EQ(mgr->GetViewUser().Get(), carol.Get());
}

TEST_F(RenderTest, LocalSharingWithTheChangePhaseThenStoppedAtOnce)
{
    CameraOn();
    mgr->SetDesktopSharingState(true, true, false);
    EXPECT_EQ(self->m_Status.SharingFlags(), 5);
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), self.Get());
    EXPECT_TRUE(mgr->IsSharingTimeoutArmed());
    EXPECT_EQ(std::count(avs->calls.begin(), avs->calls.end(), "VideoOutOff"), 1) << "the camera goes off";
    EXPECT_EQ(usage.statistics, (std::vector<std::pair<DWORD, LONG>>{{9, 1}}));
    EXPECT_EQ(SharingAndModeSent().back().first, 5);

    Advance(kSharingTimeoutMs - 1);
    EXPECT_EQ(self->m_Status.SharingFlags(), 5);
    Advance(1);
    EXPECT_EQ(self->m_Status.SharingFlags(), 1);
    EXPECT_EQ(SharingAndModeSent().back().first, 1);

    mgr->OnVideoOutOffRes(); // the camera's result
    avs->customMsgs.clear();
    events.sharingFlags.clear();
    mgr->m_bCamOffBeforeSharing = 1; // the camera stays off after sharing
    mgr->SetDesktopSharingState(false, false, false);
    EXPECT_EQ(SharingAndModeSent(), (std::vector<std::pair<int, int>>{{4, 0}, {0, 0}}));
    EXPECT_EQ(self->m_Status.SharingFlags(), 0);
    EXPECT_FALSE(mgr->IsSharingTimeoutArmed());
    EXPECT_FALSE(mgr->GetDesktopSharingUser());
    EXPECT_EQ(events.sharingFlags, std::vector<int>{0});

    mgr->SetDesktopSharingState(false, true, false);
    EXPECT_EQ(CountLines(Records(), u"VCALL: DV: Stop sharing mode: We don't sharing sender"), 1u);
}

// The side bar's full-desktop switch: only the local sharer's observers hear of it, with flags 2, and
// the stored flags stay as they are.
TEST_F(RenderTest, SharingModeSwitchReachesTheObserversOnlyWhileTheLocalUserShares)
{
    mgr->SwitchSharingMode();
    EXPECT_TRUE(events.sharingFlags.empty()) << "nobody shares";

    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 2);
    mgr->OnDesktopViewModeChanged(bob.Get(), 1);
    ASSERT_EQ(mgr->GetDesktopSharingUser().Get(), bob.Get());
    events.sharingFlags.clear();
    mgr->SwitchSharingMode();
    EXPECT_TRUE(events.sharingFlags.empty()) << "a remote participant shares";
    mgr->OnDesktopViewModeChanged(bob.Get(), 0);

    mgr->SetDesktopSharingState(true, false, true);
    ASSERT_EQ(mgr->GetDesktopSharingUser().Get(), self.Get());
    const BYTE stored = self->m_Status.SharingFlags();
    events.sharingFlags.clear();
    mgr->SwitchSharingMode();
    EXPECT_EQ(events.sharingFlags, std::vector<int>{2});
    EXPECT_EQ(self->m_Status.SharingFlags(), stored);
}

TEST_F(RenderTest, TheCallManagerIsFoundWhileItLivesWithEveryControlBitSet)
{
    EXPECT_EQ(GetVideoCallMgr(), mgr.get());
    EXPECT_EQ(mgr->callControlMask, 0xFFFFFFFFu);
    EXPECT_EQ(mgr->allowedControlMask, 0xFFFFFFFFu);
}

TEST_F(RenderTest, OutsideProgramsSetOnlyAllowedControlBitsWhileTheCallWindowIsOpen)
{
    mgr->allowedControlMask = 0x0F;
    mgr->EnableCallControls(false, 0xFF);
    EXPECT_EQ(mgr->callControlMask, 0xFFFFFF00u);
    ASSERT_TRUE(windows.callWindow);
    mgr->EnableCallControls(true, 0xFF);
    EXPECT_EQ(mgr->callControlMask, 0xFFFFFF0Fu) << "only the allowed low bits come back";
    windows.callWindow = false;
    mgr->EnableCallControls(true, 0xF0);
    EXPECT_EQ(mgr->callControlMask, 0xFFFFFFFFu) << "without the window every bit can be set";
}

TEST_F(RenderTest, StopAfterSharingWithTheCameraTurnsItBackOn)
{
    CameraOn();
    mgr->SetMeRenderMode(1, false, false);
    VideoOutResult();
    ASSERT_EQ(self->m_Status.VideoQuality(), 1);
    mgr->SetDesktopSharingState(true, false, false);
    EXPECT_EQ(self->m_Status.SharingFlags(), 5);
    EXPECT_FALSE(mgr->IsSharingTimeoutArmed());
    mgr->OnVideoOutOffRes();
    mgr->OnSharingTimeout();
    ASSERT_EQ(self->m_Status.SharingFlags(), 1);

    const size_t before = VideoOutOns();
    mgr->SetDesktopSharingState(false, true, false);
    EXPECT_EQ(self->m_Status.SharingFlags(), 4);
    EXPECT_TRUE(mgr->IsSharingTimeoutArmed());
    EXPECT_EQ(VideoOutOns(), before + 1) << "the camera comes back";
    EXPECT_EQ(quality.resends, 1);
    Advance(kSharingTimeoutMs);
    EXPECT_EQ(self->m_Status.SharingFlags(), 0);
}

TEST_F(RenderTest, StartKeepingTheCameraWithoutTimeOutEndsTheChangePhaseAtOnce)
{
    mgr->SetDesktopSharingState(true, false, true);
    EXPECT_EQ(self->m_Status.SharingFlags(), 0) << "the flags are not set to 5";
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), self.Get());
    EXPECT_EQ(SharingAndModeSent().size(), 1u);
    EXPECT_FALSE(mgr->IsSharingTimeoutArmed());
}

TEST_F(RenderTest, RemoteSenderDropsTheLocalModeToSmallAndItsStopRestoresIt)
{
    mgr->m_bCamOffAtStart = 1; // the call started with the camera off
    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 7);
    mgr->SetMeRenderMode(1, true, false);
    ASSERT_EQ(self->m_Status.VideoQuality(), 1);

    mgr->OnDesktopViewModeChanged(bob.Get(), 1);
    EXPECT_EQ(mgr->m_nModeBeforeSharing, 1);
    EXPECT_EQ(self->m_Status.VideoQuality(), 3);
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), bob.Get());
    EXPECT_EQ(avs->keyFrameRequests, std::vector<DWORD>{7});
    EXPECT_EQ(events.sharingFlags, std::vector<int>{1});

    // A local start while bob shares is refused.
    mgr->SetDesktopSharingState(true, true, false);
    EXPECT_EQ(self->m_Status.SharingFlags(), 0);

    // Flags 0 from someone else still restore the local mode; the sender stays.
    CObjPtr<CVCUser> carol = Peer(u"carol@velmo.com", 8);
    mgr->OnDesktopViewModeChanged(carol.Get(), 0);
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), bob.Get());
    EXPECT_EQ(render.frameCleans, 0);
    EXPECT_EQ(events.sharingFlags.size(), 1u);
    mgr->OnDesktopViewModeChanged(bob.Get(), 0);
    EXPECT_FALSE(mgr->GetDesktopSharingUser());
    EXPECT_EQ(render.frameCleans, 1);
    EXPECT_EQ(mgr->GetDefaultRenderMode(), 0);
    EXPECT_EQ(events.sharingFlags, (std::vector<int>{1, 0}));
    EXPECT_EQ(avs->keyFrameRequests.size(), 1u) << "no key frame for a stop";
}

TEST_F(RenderTest, AnnouncedRestartLeavesTheStoredFlags)
{
    mgr->AnnounceSharingRestart();
    EXPECT_TRUE(events.sharingFlags.empty());
    self->m_Status.SetSharingFlags(1);
    mgr->AnnounceSharingRestart();
    EXPECT_EQ(events.sharingFlags, std::vector<int>{2});
    EXPECT_EQ(self->m_Status.SharingFlags(), 1);
    mgr->RestartDesktopCapture();
    EXPECT_TRUE(windows.sharingRestarts.empty()) << "no capture manager";
}

TEST_F(RenderTest, CameraRequestsDuringASwitchWaitAndOnlyTheNewestRuns)
{
    CameraOn();
    mgr->ActivateCam(false);
    ASSERT_TRUE(mgr->m_bVideoOutStarted);
    mgr->ActivateCam(true);
    mgr->ActivateCam(false);
    EXPECT_FALSE(mgr->m_bCamRestartDone);
    EXPECT_EQ(mgr->m_bCamRestartOn, 0);
    mgr->OnVideoOutOffRes();
    EXPECT_TRUE(mgr->m_bCamRestartDone);
    EXPECT_EQ(std::count(avs->calls.begin(), avs->calls.end(), "VideoOutOff"), 1) << "off again: the camera is off";
    EXPECT_EQ(usage.statistics, (std::vector<std::pair<DWORD, LONG>>{{9, 1}}));

    mgr->ActivateCam(true);
    EXPECT_EQ(VideoOutOns(), 1u);
    EXPECT_EQ(self->m_Status.CameraState(), 2);
    VideoOutResult();
    mgr->ActivateCam(false);
    EXPECT_EQ(usage.statistics.size(), 1u) << "statistic 9 once per run";
}

// The local desktop captured from an Xvfb session of the test's own: the capture runs only while the
// local participant is the sender, its chunks reach the registered desktop-share host, and the stop
// ends the capture.
class ChunkCounter : public IDesktopShareHost {
public:
    void SendDesktopViewFrame(CDskViewFrame* frame) override
    {
        CObjPtr<CDskViewFrame> taken(frame);
        {
            std::lock_guard lock(m);
            ++chunks;
            first |= (taken->m_wFlags & 2) != 0;
            width = taken->m_wWidth;
        }
        cv.notify_all();
    }
    void RestartDesktopSharing(int) override {}
    void ShowSharingNotice(int) override {}
    bool WaitForFirstPicture()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitLimitMs), [&] { return first; });
    }
    std::mutex m;
    std::condition_variable cv;
    int chunks = 0;
    bool first = false;
    int width = 0;
};

TEST_F(RenderTest, OwnDesktopIsCapturedOnlyWhileTheLocalUserShares)
{
    testsupport::XvfbServer xvfb;
    std::string why;
    ASSERT_TRUE(xvfb.Start("640x480x24", &why)) << why;
    ChunkCounter host;
    SetDesktopShareHost(&host);

    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 7);
    mgr->m_pDesktopSharer = bob;
    mgr->StartDesktopSharing(0, 1, 0);
    EXPECT_FALSE(mgr->GetDesktopCapMgr()) << "another participant shares";

    mgr->m_pDesktopSharer = self;
    mgr->StartDesktopSharing(0, 1, 0);
    ASSERT_TRUE(mgr->GetDesktopCapMgr());
    EXPECT_TRUE(host.WaitForFirstPicture());
    {
        std::lock_guard lock(host.m);
        EXPECT_GT(host.width, 600) << "the whole 640-pixel monitor (less the capture's margin)";
        EXPECT_LE(host.width, 640);
    }
    mgr->StopDesktopSharing();
    EXPECT_FALSE(mgr->GetDesktopCapMgr());
    SetDesktopShareHost(nullptr);
}

// A new decoder codec while the own desktop is shared starts the share again through the call window, in
// the capture mode it runs in (1 the whole monitor, 0 the area beside the side bar); a codec change while
// another participant shares restarts nothing.
TEST_F(RenderTest, ANewDecoderOfTheOwnSharedDesktopRestartsTheShareInItsMode)
{
    testsupport::XvfbServer xvfb;
    std::string why;
    ASSERT_TRUE(xvfb.Start("640x480x24", &why)) << why;
    ChunkCounter host;
    SetDesktopShareHost(&host);
    const CVideoOutParams& out = *mgr->GetMediaParams()->m_pVideoOut;
    // The peers' capabilities name a decoder other than the one stored (VP7 or VP8).
    auto otherDecoder = [&] { return out.m_DecoderCodec == 3 ? u"vc=2;dvc=4" : u"vc=2;dvc=2"; };
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        mgr->m_pDesktopSharer = self;
        mgr->StartDesktopSharing(0, mode, 0);
        const CObjPtr<CDesktopCapMgr> capture = mgr->GetDesktopCapMgr();
        ASSERT_TRUE(capture);
        // The capture's worker takes the mode.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
        while (capture->GetWholeMonitor() != mode && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(capture->GetWholeMonitor(), mode);
        windows.sharingRestarts.clear();
        const DWORD before = out.m_DecoderCodec;
        mgr->AvsClient_OnCodecInfoChange(otherDecoder());
        ASSERT_NE(out.m_DecoderCodec, before);
        EXPECT_EQ(windows.sharingRestarts, std::vector<int>{mode});
        mgr->StopDesktopSharing();
    }
    CObjPtr<CVCUser> bob = Peer(u"bob@velmo.com", 7);
    mgr->m_pDesktopSharer = bob;
    windows.sharingRestarts.clear();
    mgr->AvsClient_OnCodecInfoChange(otherDecoder());
    EXPECT_TRUE(windows.sharingRestarts.empty()) << "another participant's share";
    SetDesktopShareHost(nullptr);
}

// Desktop sharing started through the call manager alone: the manager is the registered host, the
// captured chunks reach its media-session client, and their first picture decodes at its size; a
// stall shows the call window's sharing notice, and nothing without a call window.
TEST_F(RenderTest, SharingThroughTheCallManagerReachesTheMediaClientAndDecodes)
{
    testsupport::XvfbServer xvfb;
    std::string why;
    ASSERT_TRUE(xvfb.Start("640x480x24", &why)) << why;
    IDesktopShareHost* host = GetDesktopShareHost();
    ASSERT_EQ(host, static_cast<IDesktopShareHost*>(mgr.get()));

    mgr->m_pDesktopSharer = self;
    mgr->StartDesktopSharing(0, 1, 0);
    ASSERT_TRUE(mgr->GetDesktopCapMgr());
    // The chunks of the first whole picture: from a first chunk (flag 2) to a last (flag 4).
    std::vector<CObjPtr<CDskViewFrame>> picture;
    auto firstPicture = [&] {
        picture.clear();
        for (const CObjPtr<CDskViewFrame>& c : avs->desktopChunks) {
            if (c->m_wFlags & 2)
                picture = {c};
            else if (!picture.empty() && c->m_wFrameNum == picture.front()->m_wFrameNum)
                picture.push_back(c);
            if (!picture.empty() && (c->m_wFlags & 4))
                return true;
        }
        return false;
    };
    {
        std::unique_lock lock(avs->desktopLock);
        ASSERT_TRUE(avs->desktopArrived.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitLimitMs),
                                                 firstPicture));
    }
    mgr->StopDesktopSharing();
    EXPECT_FALSE(mgr->GetDesktopCapMgr());

    std::vector<BYTE> coded;
    for (const CObjPtr<CDskViewFrame>& c : picture)
        coded.insert(coded.end(), c->m_Data.GetData(), c->m_Data.GetData() + c->m_Data.GetLength());
    const int width = picture.front()->m_wWidth, height = picture.front()->m_wHeight;
    EXPECT_GT(width, 600);
    EXPECT_LE(width, 640);
    std::unique_ptr<CVideoDecoder> decoder(CreateVideoDecoder(int(picture.front()->m_dwCodecId), true));
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->InitRGB24(width, height));
    ASSERT_TRUE(decoder->Decode(coded.data(), DWORD(coded.size())));
    EXPECT_EQ(decoder->GetOutputSize(), int(RgbRowBytes(width, 24) * DWORD(height)));

    host->ShowSharingNotice(1);
    host->ShowSharingNotice(0);
    EXPECT_EQ(windows.notices, (std::vector<int>{10, 10}));
    windows.callWindow = false;
    host->ShowSharingNotice(1);
    EXPECT_EQ(windows.notices.size(), 2u);
}

// The media client confirms each chunk it sent (desktop-view state 0) through the call manager: the
// capture counts them back and goes on with the next picture. Without the confirmations reaching it,
// it holds once more than a handful of chunks are unconfirmed, so a picture of many chunks stayed the
// only one, and the viewer on the other side kept it.
TEST_F(RenderTest, TheMediaClientsChunkConfirmationsKeepTheOwnCaptureGoing)
{
    testsupport::XvfbServer xvfb;
    std::string why;
    ASSERT_TRUE(xvfb.Start("640x480x24", &why)) << why;
    // A noisy desktop: its first picture takes many chunks.
    xvfb.Tool({"display", "-size", "640x480", "-window", "root", "plasma:"});
    mgr->m_pDesktopSharer = self;
    mgr->StartDesktopSharing(0, 1, 0);
    ASSERT_TRUE(mgr->GetDesktopCapMgr());

    // Every chunk seen is confirmed, outside the client's lock as the media client reports from its
    // own thread, until a second picture begins.
    size_t confirmed = 0;
    std::set<int> pictures;
    size_t firstPictureChunks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (pictures.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        size_t sent = 0;
        {
            std::unique_lock lock(avs->desktopLock);
            avs->desktopArrived.wait_for(lock, std::chrono::milliseconds(50),
                                         [&] { return avs->desktopChunks.size() > confirmed; });
            sent = avs->desktopChunks.size();
            for (size_t i = confirmed; i < sent; ++i) {
                if (avs->desktopChunks[i]->m_wFlags & 2)
                    pictures.insert(avs->desktopChunks[i]->m_wFrameNum);
                if (pictures.size() == 1)
                    ++firstPictureChunks;
            }
        }
        for (; confirmed < sent; ++confirmed)
            mgr->OnDesktopViewState(0);
    }
    EXPECT_GT(firstPictureChunks, 6u) << "the first picture is more than the capture lets go unconfirmed";
    EXPECT_EQ(pictures.size(), 2u) << "chunks sent and confirmed: " << confirmed;
    mgr->StopDesktopSharing();
}

} // namespace
