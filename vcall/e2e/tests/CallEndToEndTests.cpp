// A whole call between two Velmo call managers, each in a process of its own (the call manager, the
// signed-in user and the call's sinks are one per process): alice and bob sign in to a private Prosody,
// alice hosts the call on her embedded relay server on loopback and bob joins it at the address alice
// announced over IM. Each side's media-session client runs on a fake sound back end whose microphone
// plays a tone (alice 1 kHz, bob 1.5 kHz) and on a synthetic camera of its own picture (the frame
// counters of each camera in a range of their own); both sides move their virtual sound and camera
// clocks in lockstep, so the pace of the machine changes nothing. The call goes through the call
// states as a user's would: alice calls, bob's pop-up opens and he accepts, both switch their cameras
// on, and bob hangs up. The media go over the relay's stream connection, or over its UDP port.
#include "vcall/e2e/tests/CallEndToEndSupport.h"

#include "relayserver/AvsServer.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/AvsUser.h"
#include "relayserver/UserBase.h"
#include "relayserver/tests/UserTestSupport.h"
#include "testing/AudioAnalysis.h"
#include "testing/LossyLink.h"
#include "testing/NetNamespace.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace call_e2e;

constexpr int kSoundEndOfCall = 9;
constexpr uint64_t kStepMs = 10;
constexpr REFERENCE_TIME kStepTime = REFERENCE_TIME(kStepMs) * 10000;
// Virtual time the call runs at least, and at most while the pictures are still awaited.
constexpr int kCallMs = 3000;
constexpr int kCallLimitMs = 20000;
// Pictures each side is to show of the other before the call ends.
constexpr size_t kPictures = 10;
// The same on a link that loses `lossPercent` % of the media datagrams, and the virtual time the call
// may take for them there: a picture counts only in an unbroken chain from a key frame, and a lost
// packet that no FEC group rebuilds (the callee's video, sent over the stream connection, has none)
// breaks the chain up to the encoder's next periodic key frame. At a fifth lost the call is to stay up
// and show pictures at all.
constexpr size_t LossyPictures(int lossPercent) { return lossPercent >= 20 ? 1 : 5; }
constexpr int kLossyCallLimitMs = 40000;
// On a lossy link the call lasts at least this much virtual time, and what alice hears is scored over
// the same 20 ms frames each time: from the first second (pre-buffering, the codec's start) to the
// end of this span. At a fifth lost the call is to stay up that long.
constexpr int LossyCallMs(int lossPercent) { return lossPercent >= 20 ? 30000 : 10000; }
constexpr int kLossyScoredMs = 10000;
// On a slow link below a fifth lost, each side sees the other's camera over the same span in at least
// this many whole decoded pictures a second, none of its pauses longer than this. The encoder takes
// its pictures at the machine's pace (15 a second), and the relay, the error correction's waits and
// the render's jobs run on the machine's clock too: a link's delay holds the lockstep to about that
// pace, but a loaded machine still stretches a pause. So the bounds here are those that a picture
// frozen until the encoder's next periodic key frame breaks (before a lost frame asked for a key frame,
// a call at a tenth lost showed 1 to 5 pictures a second and pauses of 2.5 to 4 s); the goal itself
// (at least 10 a second, no pause over 1 s) is held on a virtual clock, VideoOverALossyLinkTest. On a
// link without delay the call's time runs ahead of the encoder's pace, and the pictures a second say
// nothing of the link (they are reported only).
constexpr double kLeastPicturesPerSecond = 5;
constexpr int kLongestFreezeMs = 2500;
// The longest wall time from alice's call to the call being connected with its sound on, on every link
// (a bound against a set-up that hangs or retries without end, not a goal of speed).
constexpr long kSetUpLimitMs = 30000;
// The most steps the lockstep lets a side's sound arrive behind its time (30 of the receiver's 35 steps
// of pre-buffering).
constexpr int kMostLagSteps = 30;
// Set in the callee's process at the far end of a link: "<loss in percent> <steps of lag>".
constexpr char kLinkVar[] = "VELMO_E2E_LINK";
// The first frame counter of each side's camera: a picture shown for the wrong participant reads out
// of range. The two differ in the left half of the counter blocks, which stays unchanged through the
// call: all dark at alice's, all bright at bob's, so that its one edge falls between two of the
// codec's macroblocks and the static picture there reads clean.
constexpr uint32_t kAliceFirstCounter = 0;
constexpr uint32_t kBobFirstCounter = 0xFFFF0000u;
constexpr uint64_t kCounterRange = 0x10000;

// The render side: per participant, the camera counters read from the pictures stored for it (a
// picture shown again counted once) and the call time of each whole decoded one. A frame is decoded
// over the picture of the frame before it: when that one never arrived whole (a datagram late or lost
// on a loaded machine, the relay holding video back from a slow link), the pictures up to the next key
// frame are drawn over one this side never had, and their counters read as nothing the camera drew.
// Those pictures are left out.
class PictureRender : public RecordingRender {
public:
    void ClientFrame(CVCUser* user) override
    {
        RecordingRender::ClientFrame(user);
        // Decoded pictures only: a participant whose video stopped is shown a black one of its own.
        CObjPtr<CVideoFrame> frame = user->GetVideoFrame();
        if (!frame || frame->m_nType != enVC_I420 || !frame->m_pData)
            return;
        std::lock_guard<std::mutex> g(lock);
        Chain& chain = m_chains[user->GetId()];
        const WORD number = WORD(frame->m_dwFrameId);
        if (chain.started && number == chain.last)
            return; // shown again
        if (frame->m_bFlags & FF_KEY_FRAME)
            chain.broken = false;
        else if (!chain.started || number != WORD(chain.last + 1))
            chain.broken = true;
        chain.started = true;
        chain.last = number;
        if (chain.broken)
            return;
        const video::CTestPattern pattern(MEDIASUBTYPE_I420, frame->m_nWidth, frame->m_nHeight);
        const auto counter = pattern.ReadCounter(frame->m_pData, frame->m_dwSize);
        std::vector<uint32_t>& seen = m_counters[user->GetId()];
        if (!counter)
            return;
        // The encoder takes the camera's pictures at the pace of the machine, so that one picture may
        // be coded in two frames: the counters are kept once each, the time of every whole decoded
        // frame for the pictures per second.
        m_shownAt[user->GetId()].push_back(callMs.load());
        if (seen.empty() || seen.back() != *counter)
            seen.push_back(*counter);
    }
    // What a viewer of `id` saw between `fromMs` and `untilMs` of call time: whole new pictures per
    // second, and the longest time without one (from the span's start, to its end), in ms.
    std::pair<double, int> Motion(const std::u16string& id, int fromMs, int untilMs)
    {
        std::lock_guard<std::mutex> g(lock);
        int last = fromMs, longest = 0;
        size_t shown = 0;
        for (int at : m_shownAt[id])
            if (at >= fromMs && at < untilMs) {
                ++shown;
                longest = std::max(longest, at - last);
                last = at;
            }
        longest = std::max(longest, untilMs - last);
        return {double(shown) * 1000.0 / double(untilMs - fromMs), longest};
    }
    std::vector<uint32_t> Counters(const std::u16string& id)
    {
        std::lock_guard<std::mutex> g(lock);
        return m_counters[id];
    }
    size_t Pictures(const std::u16string& id) { return Counters(id).size(); }
    // The call's virtual time, as the lockstep moves it.
    std::atomic<int> callMs{0};

private:
    // The frame numbers of one participant's pictures.
    struct Chain {
        bool started = false;
        bool broken = false;
        WORD last = 0;
    };
    std::map<std::u16string, std::vector<uint32_t>> m_counters;
    std::map<std::u16string, std::vector<int>> m_shownAt;
    std::map<std::u16string, Chain> m_chains;
};
// alice's or bob's side of the call, with recording windows and a render host that reads the pictures.
class CallEndToEnd : public CallSide {
protected:
    void Build(double hz, uint32_t firstCounter)
    {
        ASSERT_NO_FATAL_FAILURE(CallSide::Build(hz, firstCounter, windows, render));
    }
    // The call window closes after the end of the call, as the main window closes it.
    void CloseCallWindow()
    {
        ASSERT_NE(std::find(windows.commands.begin(), windows.commands.end(), std::make_pair(3, LONG(0))),
                  windows.commands.end())
            << "the call window was told to close";
        mgr->OnCloseDlg();
        EXPECT_EQ(history.ended, 1);
    }
    // The incoming call's pop-up, once the window was told to show it.
    const RecordingWindows::Sent* Popup() const
    {
        for (const auto& sent : windows.sent)
            if (sent.message == WM_SHOW_CALL_POPUP)
                return &sent;
        return nullptr;
    }
    // Runs whatever the GUI loop holds now.
    void Pump()
    {
        if (auto* headless = dynamic_cast<win::ui::HeadlessLoop*>(inner.get()))
            while (headless->PumpPending()) {
            }
    }
    // One step of virtual time: the microphone records and sends, the camera moves on.
    void Record()
    {
        client->backend->Advance(kStepMs);
        frameClock->Advance(kStepTime);
        Engine()->PumpCapture();
        Pump();
    }
    // The speaker plays what arrived (once everything the peer sent so far is in, but for what
    // `dropped` says the link dropped of it).
    bool Play(ULONGLONG peerSent, const std::function<uint64_t()>& dropped = {})
    {
        // The count moves on the client's receiving thread, which does not wake the GUI loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The count of what was dropped only grows: it is read again (a run of nft) only while something
        // is missing, every tenth round. What is on its way over a slow link is waited for asleep.
        for (int round = 0; client->GetReceivedAudioCount() + m_lost < peerSent; ++round) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            if (round < 50)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (dropped && round % 10 == 9)
                m_lost = dropped();
        }
        Engine()->TopUp();
        return true;
    }
    // What the user hears of the tone of `hz` in this side's speaker from `fromMs` (the first second
    // unless told) to `untilMs`: the share of the 20 ms frames that carry it clearly, the longest run
    // of frames that do not, in ms, and the frames scored.
    struct Hearing {
        double goodShare = 0;
        int longestGapMs = 0;
        size_t frames = 0;
    };
    // `least` is the share of a frame's power the tone is to hold: about a third of it when three
    // peers' tones are mixed.
    Hearing Listen(double hz, int untilMs, double least = 0.5, int fromMs = 1000)
    {
        const std::vector<int16_t> played = client->backend->Played();
        const size_t block = kEngineRate / 50;
        const size_t end = std::min(played.size(), size_t(kEngineRate) * size_t(untilMs) / 1000);
        Hearing h;
        size_t good = 0, blocks = 0, gap = 0;
        for (size_t at = size_t(kEngineRate) * size_t(fromMs) / 1000; at + block <= end; at += block, ++blocks) {
            const std::vector<int16_t> frame(played.begin() + long(at), played.begin() + long(at + block));
            if (velmo_test::ToneShare(frame, hz, kEngineRate) > least) {
                ++good;
                gap = 0;
            } else {
                ++gap;
                h.longestGapMs = std::max(h.longestGapMs, int(gap * 20));
            }
        }
        h.goodShare = blocks ? double(good) / double(blocks) : 0;
        h.frames = blocks;
        return h;
    }
    // The share of the tone of `hz` in what this side's speaker played, in 20 ms blocks after the
    // first second (pre-buffering and the codec's start).
    double Heard(double hz)
    {
        return velmo_test::MeanToneShare(client->backend->Played(), hz, kEngineRate, kEngineRate, kEngineRate / 50);
    }
    // A viewer whose subscription came in after the sender's first key frame decodes nothing until the
    // next one; the relay's own key-frame request is held back for the stream's first half second of
    // wall time, which the lockstep may not give. So while the peer shows none of this side's pictures,
    // this side sends a key frame every second of call time, as the relay would have asked.
    void KeyFrameWhileUnseen(int ms, size_t peerSees)
    {
        if (peerSees == 0 && ms % 1000 == 500)
            client->m_spMediaMgr->FastUpdatePicture();
    }
    // A step of the lockstep at `ms` in a called side's process, by the caller's "step <sound to await>
    // <the fewest pictures of this side the others show>": it sends a key frame while unseen, records,
    // and plays once the sound awaited is in (at the far end of a link: but for what it dropped).
    void CalledStep(int ms, const std::string& line, bool overLink)
    {
        render.callMs = ms;
        unsigned long long awaited = 0;
        size_t seen = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "step %llu %zu", &awaited, &seen), 2) << line;
        KeyFrameWhileUnseen(ms, seen);
        Record();
        ASSERT_TRUE(overLink ? Play(awaited, [] { return testsupport::LossyLink::DroppedHere(AVSMSGID_AUDIO_STREAM); })
                             : Play(awaited))
            << line << ": " << client->GetReceivedAudioCount() << " received";
    }
    // The peer's camera pictures were stored for its participant: the peer camera's pattern (its
    // counters in the peer's range), its counter running on.
    void ExpectPicturesOf(const std::u16string& peer, uint32_t peerFirstCounter, size_t pictures = kPictures)
    {
        const std::vector<uint32_t> counters = render.Counters(peer);
        EXPECT_GE(counters.size(), pictures);
        for (size_t i = 0; i < counters.size(); ++i) {
            EXPECT_GE(counters[i], peerFirstCounter) << i << ": a picture of another camera";
            EXPECT_LT(counters[i], uint64_t(peerFirstCounter) + kCounterRange) << i << ": a picture of another camera";
            if (i > 0) {
                EXPECT_GT(counters[i], counters[i - 1]) << i;
            }
        }
    }
    // The own video goes out with FEC groups over every packet, the user's choice in place of the
    // quality manager's (which keeps it so).
    void VideoErrorCorrection()
    {
        CriticalSectionLock lock(mgr->GetQocMgr().GetLock());
        mgr->GetQocMgr().m_Params.ErrorCorrectionEnabled = 1;
        client->SetVideoErrorCorrection(1);
    }
    // alice's side of the call (the body of the caller's tests), with bob at the far end of a link of
    // `link`'s conditions, or on alice's own loopback.
    void CallerSide(bool udp, const testsupport::LinkConditions* link = nullptr);
    // The same in a network namespace of the test's own (the test reruns there).
    void LossyCall(bool udp, const testsupport::LinkConditions& conditions);
    // The conference's lockstep is up at participant `self` (see below): in the conference with every
    // other participant, the own sound on at the server and the sound engine running.
    bool ConferenceUp(size_t self);
    // "<pictures of alice> <of bob> <of carol> <of dave>" as this side shows them (its own: 0).
    std::string Shows(size_t self);
    // What this side heard and saw of `sender` over the scored span, as a line of figures.
    std::string ReceptionOf(size_t sender);
    // alice's side of the conference of four with dave at the far end of a link of `daveLink`'s
    // conditions (the body of its tests), every participant's media over UDP or over the stream
    // connection.
    void Conference(const testsupport::LinkConditions& daveLink, bool udp = true);

    RecordingWindows windows;
    PictureRender render;

private:
    // What the link dropped of the peer's audio, as last read.
    uint64_t m_lost = 0;
};

// The caller: alice hosts the call on her own relay server and calls bob, whose side runs in a child
// process; bob's pop-up opens and he accepts. Both hear each other's tone and see each other's camera;
// bob's end of the call ends it at alice's too, and her server holds nothing of the call afterwards.
// alice's media go over her server's stream connection, or over its UDP port.
TEST_P(CallEndToEnd, TwoClientsOneCallOnTheCallersRelayServer)
{
    CallerSide(false);
}


TEST_P(CallEndToEnd, TwoClientsOneCallOnTheCallersRelayServerOverUdp)
{
    CallerSide(true);
}

// The same call with bob at the far end of a link that loses, delays and jitters what crosses it
// each way (both sides' media over UDP, with audio parity and video FEC groups): at 5 % loss, and at
// 10 % with 100 ms delay and 20 ms jitter, alice still hears bob's tone in at least nine of ten 20 ms
// frames (parity rebuilds single lost frames, the codec conceals the rest and steps its own state
// over them), no gap lasts longer than 200 ms, and both still see each other's camera pictures (the
// FEC groups rebuild lost packets, a render that lost a frame asks its source for a key frame; the
// pictures a second and the longest pause are reported); at 20 % with 150 ms delay the call still
// connects and stays up for 30 s, both still hearing and seeing each other. Each side
// plays a step once what the other sent a link's delay of steps before has arrived or been dropped,
// so the figures count what the receiver did with the loss, however fast the machine.
TEST_P(CallEndToEnd, TwoClientsOneCallOverUdpOnALossyLink)
{
    LossyCall(true, {5, 0, 0});
}

TEST_P(CallEndToEnd, TwoClientsOneCallOverUdpOnALossySlowLink)
{
    LossyCall(true, {10, 100, 20});
}

TEST_P(CallEndToEnd, TwoClientsOneCallOverUdpOnAVeryLossySlowLink)
{
    LossyCall(true, {20, 150, 0});
}

// The same calls with the media over the relay server's stream connection, on links that lose the
// same share of that connection's segments too: it resends what was lost, so each hears every frame
// of the other's tone and both see each other. bob's sign-in and call messages are delayed, not lost.
TEST_P(CallEndToEnd, TwoClientsOneCallOverTcpOnALossyLink)
{
    LossyCall(false, {5, 0, 0, true});
}

// At a tenth lost with 100 ms delay and 20 ms jitter the stream connection resends a tenth of its
// segments over about 240 ms of round trip. Plain TCP on the same link, carrying a call's sound and
// 15 pictures a second, delivers half of what it carries within 300 ms and 99 % within 1.4 to 1.8 s,
// and stalls now and then for 1.1 to 2.3 s in two minutes (a resent segment lost again waits out a
// doubled time-out); the lockstep waits out such a stall with the sound. The pauses of 5.9 and 6.6 s
// seen twice in about 50 calls were not the link's: the frames held up behind a stall reached the
// server in one burst, its sends of them completed out of their order, and the video delay it read
// once none of them waited any more stopped the video to the other side and kept it stopped (in the
// call with the server's log, for the rest of the call). Since that was mended, calls (up to three at once, and beside other calls) show 11 to 15 pictures a second each
// way with pauses of 0.4 to 1.4 s, and each side hears every frame of the other's tone.
TEST_P(CallEndToEnd, TwoClientsOneCallOverTcpOnALossySlowLink)
{
    LossyCall(false, {10, 100, 20, true});
}

// At a fifth lost and 150 ms a passing call takes 95 to 120 s. In one of three runs none of alice's
// sound reached bob for 30 s after the call was up, as once in the call at a tenth lost: the server's
// stuck video delay (see above), which at 2 s stops the sound too and resumes it only below 0.1 s.
// Since that was mended, the runs show 13 to 15 pictures a second each way, pauses of 0.5 to 1.3 s
// and every frame of the tone heard.
TEST_P(CallEndToEnd, TwoClientsOneCallOverTcpOnAVeryLossySlowLink)
{
    LossyCall(false, {20, 150, 0, true});
}

void CallEndToEnd::LossyCall(bool udp, const testsupport::LinkConditions& conditions)
{
    if (testsupport::RerunInOwnNetworkNamespace("ip link set lo up", "-n", 280))
        return;
    CallerSide(udp, &conditions);
}

void CallEndToEnd::CallerSide(bool udp, const testsupport::LinkConditions* link)
{
    const int lossPercent = link ? link->lossPercent : 0;
    ASSERT_TRUE(StartServer());
    auto relay = std::make_unique<CAvsServer>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
    const WORD relayPort = WORD(testsupport::PickFreeLoopbackPort());
    relay->AddListenPort(relayPort);
    ASSERT_TRUE(relay->InitCrypto());
    ASSERT_TRUE(relay->StartTcpListeners());
    ASSERT_TRUE(relay->StartUdpListeners());

    ASSERT_NO_FATAL_FAILURE(Build(1000, kAliceFirstCounter));
    ASSERT_TRUE(SignInAs("alice", prosody.Port())) << ::testing::PrintToString(jab->calls) << prosody.Log();
    // On a link bob reaches alice's server, and her Prosody through a forwarder, at her end of it.
    testsupport::LossyLink lossy;
    const std::vector<uint16_t> mediaTypes = {AVSMSGID_AUDIO_STREAM, AVSMSGID_VIDEO_STREAM, AVSMSGID_VIDEO_STREAM2,
                                              AVSMSGID_FEC_DATA};
    if (link) {
        std::string why;
        ASSERT_TRUE(lossy.OpenLink(*link, mediaTypes, &why, {relayPort})) << why;
        ASSERT_TRUE(lossy.ForwardToNear(prosody.Port(), &why)) << why;
    }
    Hosting(link ? win::Utf8ToUtf16(testsupport::LossyLink::kNearAddress) : kCallerAddress, relayPort);
    MediaOverUdp(udp);
    if (link)
        VideoErrorCorrection();
    // Steps of lag in the lockstep: a link's delay and jitter, rounded up, and over a link that loses
    // stream segments the most the receiver's pre-buffering (350 ms) covers, so that the resent
    // segments of one step are awaited while the next steps' are on their way. The jitter buffer
    // plays from 350 ms behind the newest frame it had: what it plays has always arrived.
    const int lag = !link ? 0 : link->streamsToo ? kMostLagSteps : (link->delayMs + link->jitterMs + int(kStepMs) - 1) / int(kStepMs);
    CalleeProcess bob;
    if (link)
        ::setenv(kLinkVar, (std::to_string(link->lossPercent) + " " + std::to_string(lag)).c_str(), 1);
    const bool started = bob.Start(prosody.Port(), "*CallEndToEnd.DISABLED_CalleeSide*",
                                   [&](const std::vector<std::string>& argv) { return link ? lossy.FarCommand(argv) : argv; });
    ::unsetenv(kLinkVar);
    ASSERT_TRUE(started);
    std::string bobJid;
    ASSERT_TRUE(bob.Expect("ready", &bobJid)) << bob.Transcript();
    // bob's line came after his presence: once it is here, the call to his bare id finds his session.
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
    const std::u16string calleeId = BareId(win::Utf8ToUtf16(bobJid));

    // alice calls bob; her call query carries her server's address and ports.
    int created = 0;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(calleeId, GetOrCreateUser(calleeId, created, true));
    const auto calling = std::chrono::steady_clock::now();
    mgr->CallTo(users.Get(), nullptr, 0, 0);
    ASSERT_EQ(State(), kCallerOneOnOne);
    EXPECT_TRUE(HasStatistic(3, 0)) << "a call attempt";
    ASSERT_FALSE(mgr->m_ConfId.empty());
    // The main window hands the new call's session to its embedded server, which takes no other.
    for (const auto& sent : windows.sent)
        if (sent.message == WM_NEW_SESSION_ID)
            relay->SetGroupId(sent.text);
    EXPECT_EQ(relay->GetGroupId(), mgr->m_ConfId);
    // What the link dropped of bob's sound on its way to alice's server.
    const auto droppedOfBob = [&] { return lossy.Dropped(AVSMSGID_AUDIO_STREAM); };
    ASSERT_TRUE(bob.Send("ring " + std::to_string(relayPort) + " " + (udp ? "udp " : "tcp ") +
                         win::Utf16ToUtf8(mgr->m_ConfId)));

    // bob's address information and join report come back, alice joins her own server, bob accepts.
    // The call is connected within kSetUpLimitMs of alice's call on every link.
    ASSERT_TRUE(MediaUp(calleeId, DWORD(kSetUpLimitMs))) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received)
                                   << bob.Transcript();
    const auto setUpMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - calling).count();
    EXPECT_LE(setUpMs, kSetUpLimitMs) << "the call was connected in time";
    ASSERT_TRUE(CameraOn());
    ASSERT_TRUE(bob.Expect("media")) << bob.Transcript();
    EXPECT_EQ(mgr->m_nServerKind, 1) << "alice's own server";
    CObjPtr<CJoinSessionParams> joined = client->GetJoinParams();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->m_Host, u"127.0.0.1");
    EXPECT_EQ(joined->m_Port, relayPort);
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CALLEE_INFO)) << "bob's address information";
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CALLEE_RESULT)) << "bob's join report";
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CALL_ANSWER));
    EXPECT_EQ(CAvsGroup::CountRegistered(), 1u);
    EXPECT_EQ(CUserBase::CountByClientId(), 2u) << "a call of two";

    // Lockstep: each step alice records, bob records and plays once alice's sound of `lag` steps
    // before is in, then alice plays once bob's of `lag` steps before is in (on loopback: of this step).
    std::vector<ULONGLONG> aliceSentAt, bobSentAt;
    size_t bobSees = 0;
    const size_t pictures = lossPercent > 0 ? LossyPictures(lossPercent) : kPictures;
    const int limitMs = lossPercent > 0 ? kLossyCallLimitMs : kCallLimitMs;
    const int minimumMs = lossPercent > 0 ? LossyCallMs(lossPercent) : kCallMs;
    int callMs = 0;
    for (int ms = 0; ms < limitMs; ms += int(kStepMs)) {
        callMs = ms;
        render.callMs = ms;
        KeyFrameWhileUnseen(ms, bobSees);
        Record();
        // bob waits for what alice sent but for what the link dropped on its way to him.
        aliceSentAt.push_back(client->sent.load());
        const size_t step = aliceSentAt.size() - 1;
        const ULONGLONG aliceSent = step >= size_t(lag) ? aliceSentAt[step - size_t(lag)] : 0;
        ASSERT_TRUE(bob.Send("step " + std::to_string(aliceSent) + " " + std::to_string(render.Pictures(calleeId))));
        std::string reply;
        ASSERT_TRUE(bob.Expect("sent", &reply)) << bob.Transcript();
        unsigned long long bobSentNow = 0;
        ASSERT_EQ(std::sscanf(reply.c_str(), "%llu pictures %zu", &bobSentNow, &bobSees), 2) << reply;
        bobSentAt.push_back(bobSentNow);
        const ULONGLONG bobSent = step >= size_t(lag) ? bobSentAt[step - size_t(lag)] : 0;
        ASSERT_TRUE(link ? Play(bobSent, droppedOfBob) : Play(bobSent))
            << ms << " ms: " << bobSent << " sent by bob, " << client->GetReceivedAudioCount() << " received by alice";
        if (ms >= minimumMs && bobSees >= pictures && render.Pictures(calleeId) >= pictures)
            break;
    }
    ExpectTransport(udp);
    EXPECT_GT(client->sent.load(), 100u);
    EXPECT_GT(Heard(1500), 0.5) << "alice hears bob";
    EXPECT_LT(Heard(1000), 0.05) << "alice hears only bob";
    ExpectPicturesOf(calleeId, kBobFirstCounter, pictures);
    EXPECT_GE(bobSees, pictures) << "bob sees alice";
    if (lossPercent > 0) {
        const Hearing heard = Listen(1500, kLossyScoredMs);
        const uint64_t lost = droppedOfBob();
        const auto [bobRate, bobFreezeMs] = render.Motion(calleeId, 1000, kLossyScoredMs);
        std::cout << "loss " << lossPercent << " %, delay " << link->delayMs << " ms, jitter " << link->jitterMs
                  << " ms, " << (udp ? "udp" : "tcp") << ": set up in " << setUpMs << " ms, " << lost
                  << " of bob's audio datagrams dropped, "
                  << client->m_spMediaMgr->GetConcealedFrames() << " frames concealed, " << heard.goodShare * 100
                  << " % good of " << heard.frames << " frames, longest gap " << heard.longestGapMs << " ms, "
                  << render.Pictures(calleeId) << " pictures of bob (" << bobRate << " a second, longest freeze "
                  << bobFreezeMs << " ms), " << bobSees << " of alice in " << callMs << " ms" << std::endl;
        if (udp) {
            EXPECT_GT(lost, 0u) << "the link dropped some of bob's audio";
        }
        EXPECT_EQ(heard.frames, size_t(kLossyScoredMs / 20 - 50)) << "the frames scored";
        EXPECT_GE(callMs, LossyCallMs(lossPercent)) << "the call stayed up";
        if (lossPercent < 20) {
            EXPECT_GE(heard.goodShare, 0.9);
            EXPECT_LE(heard.longestGapMs, 200);
        }
        if (lossPercent < 20 && link->delayMs > 0) {
            EXPECT_GE(bobRate, kLeastPicturesPerSecond) << "alice sees bob";
            EXPECT_LE(bobFreezeMs, kLongestFreezeMs) << "alice sees bob";
        }
    }

    // bob hangs up: his end of the call reaches alice over IM and ends the call here too.
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(Run([&] { return State() == kIdleCall && Received(AIMSGID_VIDEO_ENDOFCALL); }))
        << State() << " " << ::testing::PrintToString(received);
    EXPECT_EQ(Played(kSoundEndOfCall), 1u);
    EXPECT_TRUE(HasStatistic(8, 2) && HasStatistic(6, 0)) << "a call of two ended";
    EXPECT_EQ(mgr->GetLegsInCallCount(), 0u);
    CloseCallWindow();
    if (link) {
        // "heard <share of good frames> <longest gap in ms> <frames scored>", what bob heard of alice.
        std::string heardLine;
        ASSERT_TRUE(bob.Expect("heard", &heardLine)) << bob.Transcript();
        double share = 0;
        int gapMs = 0;
        size_t frames = 0;
        ASSERT_EQ(std::sscanf(heardLine.c_str(), "%lf %d %zu", &share, &gapMs, &frames), 3) << heardLine;
        // "seen <pictures a second> <longest freeze in ms>", what bob saw of alice's camera.
        std::string seenLine;
        ASSERT_TRUE(bob.Expect("seen", &seenLine)) << bob.Transcript();
        double aliceRate = 0;
        int aliceFreezeMs = 0;
        ASSERT_EQ(std::sscanf(seenLine.c_str(), "%lf %d", &aliceRate, &aliceFreezeMs), 2) << seenLine;
        std::cout << "bob heard " << share * 100 << " % good of " << frames << " frames of alice's tone, longest gap "
                  << gapMs << " ms, and saw " << aliceRate << " pictures of alice a second, longest freeze "
                  << aliceFreezeMs << " ms" << std::endl;
        EXPECT_EQ(frames, size_t(kLossyScoredMs / 20 - 50)) << "the frames bob scored";
        if (lossPercent < 20) {
            EXPECT_GE(share, 0.9) << "bob hears alice";
            EXPECT_LE(gapMs, 200) << "bob hears alice";
        }
        if (lossPercent < 20 && link->delayMs > 0) {
            EXPECT_GE(aliceRate, kLeastPicturesPerSecond) << "bob sees alice";
            EXPECT_LE(aliceFreezeMs, kLongestFreezeMs) << "bob sees alice";
        }
    }
    ASSERT_TRUE(bob.Expect("ended")) << bob.Transcript();
    ASSERT_TRUE(bob.Send("bye"));
    EXPECT_EQ(bob.Finish(), 0) << bob.Transcript();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (relay->GetConnectedCount() != 0 && std::chrono::steady_clock::now() < end) {
        relay->WaitPrivateIdle(1000);
        Pump();
    }
    ASSERT_TRUE(relay->WaitPrivateIdle(30000));
    EXPECT_EQ(relay->GetConnectedCount(), 0u);
    EXPECT_EQ(CAvsUser::CountBySocket(), 0u);
    ExpectUsersReleased();

    mgr.reset();
    relay->Stop();
    relay.reset();
    jab->Disconnect(false);
    WorkerBarrier();
}

// Bob's side of the call above, in the child process it starts (skipped when run on its own).
TEST_P(CallEndToEnd, DISABLED_CalleeSide)
{
    const char* xmppPort = std::getenv(kXmppPortVar);
    if (!xmppPort)
        GTEST_SKIP() << "bob's side runs in the process TwoClientsOneCallOnTheCallersRelayServer starts";
    ASSERT_NO_FATAL_FAILURE(Build(1500, kBobFirstCounter));
    ASSERT_TRUE(SignInAs("bob", uint16_t(std::atoi(xmppPort))));
    // bob's embedded server does not run: he can only join.
    Hosting(u"", 0);
    // A line to alice behind the own presence (see the caller's side).
    ASSERT_TRUE(jab->SendChatMsg(jab->GetUser(u"alice@localhost", false, 0).Get(), u"ready", false, u"", nullptr, u"",
                                 false, nullptr));
    Say("ready " + win::Utf16ToUtf8(GetSignedInUser()->GetFullJid()));
    std::string line;
    ASSERT_TRUE(ReadCommand(line) && line.rfind("ring ", 0) == 0) << line;
    // "ring <the caller's relay port> <udp|tcp> <the call's session>"
    char transport[4] = {};
    unsigned port = 0;
    int sessionAt = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "ring %u %3s %n", &port, transport, &sessionAt), 2) << line;
    ASSERT_GT(sessionAt, 0) << line;
    const WORD callerPort = WORD(port);
    const bool udp = std::string(transport) == "udp";
    const std::u16string session = win::Utf8ToUtf16(line.substr(size_t(sessionAt)));
    MediaOverUdp(udp);

    // alice's call query opens the pop-up, which names her; bob accepts there.
    ASSERT_TRUE(Run([&] { return Popup() != nullptr; })) << ::testing::PrintToString(received);
    EXPECT_EQ(State(), kCalleeOneOnOne);
    EXPECT_TRUE(mgr->m_pPopInfo);
    const std::u16string caller = Popup()->text;
    const std::u16string callerId = BareId(caller);
    EXPECT_EQ(Popup()->lParam, kPopupFromContact);
    mgr->CallAnswer(caller, 1);
    EXPECT_FALSE(mgr->m_pPopInfo);

    ASSERT_TRUE(MediaUp(callerId, DWORD(kSetUpLimitMs))) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received);
    EXPECT_EQ(mgr->m_nServerKind, 2) << "the caller's server";
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CALL_QUERY));
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CONNECTED)) << "alice saw both in her session";
    CObjPtr<CJoinSessionParams> joined = client->GetJoinParams();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->m_Host, std::getenv(kLinkVar) ? win::Utf8ToUtf16(testsupport::LossyLink::kNearAddress)
                                                     : std::u16string(kCallerAddress))
        << "the address the caller announced";
    EXPECT_EQ(joined->m_Port, callerPort);
    EXPECT_EQ(joined->m_Session, session);
    // On loopback bob reaches alice's server at the address she announced, 127.0.0.2, while her server,
    // listening on every address, answers UDP from 127.0.0.1: his media stay on the stream connection
    // either way. At the far end of a link her server has one address, and his media go as asked.
    const char* linkVar = std::getenv(kLinkVar);
    int loss = 0, lag = 0;
    if (linkVar) {
        ASSERT_EQ(std::sscanf(linkVar, "%d %d", &loss, &lag), 2) << linkVar;
    }
    ExpectTransport(linkVar && udp);
    if (linkVar)
        VideoErrorCorrection();
    ASSERT_TRUE(CameraOn());
    Say("media");

    for (int ms = 0; ReadCommand(line) && line != "hangup"; ms += int(kStepMs)) {
        ASSERT_EQ(line.rfind("step ", 0), 0u) << line;
        // "step <what alice sent> <pictures of bob alice shows>"
        ASSERT_NO_FATAL_FAILURE(CalledStep(ms, line, linkVar != nullptr));
        Say("sent " + std::to_string(client->sent.load()) + " pictures " + std::to_string(render.Pictures(callerId)));
    }
    EXPECT_GT(Heard(1000), 0.5) << "bob hears alice";
    if (linkVar) {
        // What bob heard of alice's tone over the link, for alice's report and bounds.
        const Hearing heard = Listen(1000, kLossyScoredMs);
        Say("heard " + std::to_string(heard.goodShare) + " " + std::to_string(heard.longestGapMs) + " " +
            std::to_string(heard.frames));
        const auto [rate, freezeMs] = render.Motion(callerId, 1000, kLossyScoredMs);
        Say("seen " + std::to_string(rate) + " " + std::to_string(freezeMs));
    }
    EXPECT_LT(Heard(1500), 0.05) << "bob hears only alice";
    // A call on a lossy link (its loss in the environment alice's process handed on) asks fewer.
    ExpectPicturesOf(callerId, kAliceFirstCounter, linkVar ? LossyPictures(loss) : kPictures);

    // bob hangs up.
    mgr->OnEndOfCall();
    EXPECT_EQ(State(), kIdleCall);
    EXPECT_EQ(Played(kSoundEndOfCall), 1u);
    EXPECT_TRUE(HasStatistic(8, 2) && HasStatistic(6, 0)) << "a call of two ended";
    EXPECT_EQ(mgr->GetRelayUsersCount(), 0u);
    CloseCallWindow();
    Say("ended");
    // The end of the call is on its way to alice before bob signs out.
    ASSERT_TRUE(ReadCommand(line) && line == "bye") << line;
    jab->Disconnect(false);
    WorkerBarrier();
}

// ---- A conference of four on the host's embedded relay server ----------------------------------------

// The participants: alice hosts the conference (her embedded relay server is its central server) and
// calls the other three, each in a process of its own; dave's is at the far end of a lossy, slow link.
// Each one's microphone plays a tone of its own (a whole number of cycles in a 20 ms frame, so that the
// tones mixed in a speaker are scored apart), each camera draws counters of a range of its own. As in
// the call of two, the unchanging bits of each range keep their one edge between two of the codec's
// macroblocks (the running bits are the low ones), so that the static picture reads clean.
struct Party {
    const char* name;
    double hz;
    uint32_t firstCounter;
};
constexpr Party kParties[] = {
    {"alice", 1000, 0},
    {"bob", 1500, 0xFFFF0000u},
    {"carol", 700, 0x00008000u},
    {"dave", 1250, 0xFFFF8000u},
};
constexpr size_t kPartyCount = std::size(kParties);
constexpr size_t kDave = 3;
// Set in a guest's process: "<its index in kParties> <udp|tcp>".
constexpr char kGuestVar[] = "VELMO_E2E_GUEST";
// Pictures of each clean participant every clean participant is to show before the call ends.
constexpr size_t kConferencePictures = 5;
// Over the scored span each clean participant shows each other clean one in at least this many whole
// pictures a second, none of its pauses longer than this: the loss on dave's link stays there (see
// NoVideoPauses). dave's own video, through his link's loss, is held to the call of two's bounds on a
// slow link.
constexpr double kConferencePicturesPerSecond = 10;
constexpr int kConferenceLongestFreezeMs = 1000;
// Three tones mixed hold about a third of a frame's power each: a frame carries a sender's tone when it
// holds a fifth of it (a frame without the tone holds next to none).
constexpr double kMixedToneShare = 0.2;
// What each one hears is scored from the call's third second. In about one run of five, one clean
// participant's tone (bob's, 1500 Hz) dipped below its share at one or two of the others for 220 to
// 280 ms starting at 1.36 to 1.44 s, while the server had taken in every frame of it on time; later in
// the call no clean participant's tone is missing for more than 200 ms at a time.
constexpr int kConferenceScoredFromMs = 2000;

std::u16string PartyId(size_t i) { return win::Utf8ToUtf16(std::string(kParties[i].name) + "@localhost"); }

// What one participant heard and saw of another over the scored span.
struct Reception {
    double goodShare = 0;
    int longestGapMs = 0;
    size_t frames = 0;
    size_t pictures = 0;
    double picturesPerSecond = 0;
    int longestFreezeMs = 0;
};

bool CallEndToEnd::ConferenceUp(size_t self)
{
    return Run([&] {
        CObjPtr<CVCUser> own = mgr->GetSelfUser();
        if (State() != kInCallConference || !mgr->m_bConnected || !own || own->GetRemoteId() == 0 ||
            !Fed(vcAudioInOnRes) || !Fed(vcAudioOutOnRes) || !client->m_spMediaMgr->IsAudioEngineRunning())
            return false;
        for (size_t i = 0; i < kPartyCount; ++i) {
            CObjPtr<CVCUser> other = i == self ? own : mgr->FindParticipantById(PartyId(i), false);
            if (!other || other->GetRemoteId() == 0)
                return false;
        }
        return true;
    });
}

std::string CallEndToEnd::Shows(size_t self)
{
    std::string out;
    for (size_t i = 0; i < kPartyCount; ++i)
        out += (i ? " " : "") + std::to_string(i == self ? 0 : render.Pictures(PartyId(i)));
    return out;
}

std::string CallEndToEnd::ReceptionOf(size_t sender)
{
    const Hearing heard = Listen(kParties[sender].hz, kLossyScoredMs, kMixedToneShare, kConferenceScoredFromMs);
    const auto [rate, freezeMs] = render.Motion(PartyId(sender), 1000, kLossyScoredMs);
    return std::to_string(heard.goodShare) + " " + std::to_string(heard.longestGapMs) + " " +
           std::to_string(heard.frames) + " " + std::to_string(render.Pictures(PartyId(sender))) + " " +
           std::to_string(rate) + " " + std::to_string(freezeMs);
}

// Four participants in one conference on alice's embedded relay server, dave's link losing a tenth of
// the media datagrams each way with 100 ms delay and 20 ms jitter, the other three links clean (all
// media over UDP, with audio parity and video FEC groups). The conference is connected within
// kSetUpLimitMs, with all four in the session on every side. Each one plays the one stream of the
// server's mix for it, everybody's sound but its own: each clean participant hears each other clean
// one's tone (the three tones mixed, each scored on its own) in at least nine of ten 20 ms frames,
// with no gap over 200 ms, and shows whole pictures of each other clean one's camera, of its own
// pattern, at least 10 a second with no pause over 1 s over the scored span: the loss on dave's link
// stays on what crosses it. The clean ones see dave's camera too, at least 5 pictures a second with
// no pause over 2.5 s. What each one hears and sees of each other one (dave's own reception, and the
// others' of him, among them) is reported. The lockstep of the one-on-one calls holds the four and
// the server's mixing: each step every participant records and plays, the server takes in what they
// sent and mixes it, and each plays once the mix it was sent a link's delay of steps before has
// arrived or been dropped.
TEST_P(CallEndToEnd, FourPartyConferenceOnTheHostsRelayServerWithOneLossyLinkHeard)
{
    Conference({10, 100, 20});
}

// The same with dave's link losing a fifth each way with 150 ms delay: the conference still connects
// and stays up for 30 s, and the clean participants still hear and see each other as above (how they
// see dave is only reported).
TEST_P(CallEndToEnd, FourPartyConferenceOnTheHostsRelayServerWithOneVeryLossySlowLinkHeard)
{
    Conference({20, 150, 0});
}

// The same on links that lose nothing (all four held to the clean ones' bounds), and with dave's link
// losing 5 % each way without delay.
TEST_P(CallEndToEnd, FourPartyConferenceOnTheHostsRelayServerOnCleanLinksHeard)
{
    Conference({0, 0, 0});
}

TEST_P(CallEndToEnd, FourPartyConferenceOnTheHostsRelayServerWithOneLossyLinkWithoutDelayHeard)
{
    Conference({5, 0, 0});
}

// The same with every participant's media over the server's stream connection, dave's link losing
// 5 % of its segments each way (resent): the clean ones hear and see each other as above.
TEST_P(CallEndToEnd, FourPartyConferenceOverTcpOnTheHostsRelayServerWithOneLossyLinkHeard)
{
    Conference({5, 0, 0, true}, false);
}

void CallEndToEnd::Conference(const testsupport::LinkConditions& daveLink, bool udp)
{
    if (testsupport::RerunInOwnNetworkNamespace("ip link set lo up", "-n", 280))
        return;
    ASSERT_TRUE(StartServer({"carol", "dave"}));
    // The conference's central server is alice's embedded one, on the central servers' port: the test
    // runs in a network namespace of its own.
    auto relay = std::make_unique<CAvsServer>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
    // The server mixes the conference's sound on the lockstep's clock (µs): each step moves it on once
    // what the participants sent by then is in, so that what each one hears does not hang on the
    // machine's pace.
    auto mixUs = std::make_shared<std::atomic<int64_t>>(1'000'000);
    relay->SetMixClock([mixUs] { return mixUs->load(); });
    const WORD relayPort = CJoinSessionParams::kCentralServerPort;
    relay->AddListenPort(relayPort);
    ASSERT_TRUE(relay->InitCrypto());
    ASSERT_TRUE(relay->StartTcpListeners());
    ASSERT_TRUE(relay->StartUdpListeners());

    ASSERT_NO_FATAL_FAILURE(Build(kParties[0].hz, kParties[0].firstCounter));
    ASSERT_TRUE(SignInAs("alice", prosody.Port())) << ::testing::PrintToString(jab->calls) << prosody.Log();
    testsupport::LossyLink lossy;
    const std::vector<uint16_t> mediaTypes = {AVSMSGID_AUDIO_STREAM, AVSMSGID_VIDEO_STREAM, AVSMSGID_VIDEO_STREAM2,
                                              AVSMSGID_FEC_DATA};
    std::string why;
    ASSERT_TRUE(lossy.OpenLink(daveLink, mediaTypes, &why, {relayPort})) << why;
    ASSERT_TRUE(lossy.ForwardToNear(prosody.Port(), &why)) << why;
    // Every participant reaches the central server at alice's end of dave's link (the clean ones over
    // their own loopback).
    mgr->SetServerList(win::Utf8ToUtf16(std::string(testsupport::LossyLink::kNearAddress) + ":443"));
    Hosting(u"", 0);
    MediaOverUdp(udp);
    VideoErrorCorrection();
    NoVideoPauses();
    // Over a link that loses stream segments too, as in the call of two, the lockstep lags the most
    // the receivers' pre-buffering covers.
    const int lag = daveLink.streamsToo ? kMostLagSteps
                                        : (daveLink.delayMs + daveLink.jitterMs + int(kStepMs) - 1) / int(kStepMs);

    std::array<CalleeProcess, kPartyCount> guests;
    for (size_t i = 1; i < kPartyCount; ++i) {
        ::setenv(kGuestVar, (std::to_string(i) + (udp ? " udp" : " tcp")).c_str(), 1);
        const bool started = guests[i].Start(prosody.Port(), "*CallEndToEnd.DISABLED_ConferenceGuest*",
                                             [&](const std::vector<std::string>& argv) {
                                                 return i == kDave ? lossy.FarCommand(argv) : argv;
                                             });
        ::unsetenv(kGuestVar);
        ASSERT_TRUE(started);
    }
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (size_t i = 1; i < kPartyCount; ++i) {
        ASSERT_TRUE(guests[i].Expect("ready")) << guests[i].Transcript();
        const std::string from = "Msg " + std::string(kParties[i].name) + "@localhost";
        ASSERT_TRUE(Run([&] { return jab->Has(from); })) << ::testing::PrintToString(jab->calls);
        int created = 0;
        users->SetAt(PartyId(i), GetOrCreateUser(PartyId(i), created, true));
    }

    // alice calls the three: a conference, which each accepts and joins on alice's server.
    const auto calling = std::chrono::steady_clock::now();
    mgr->CallTo(users.Get(), nullptr, 0, 0);
    ASSERT_EQ(State(), kCallerToConference);
    ASSERT_FALSE(mgr->m_ConfId.empty());
    relay->SetGroupId(mgr->m_ConfId);
    for (size_t i = 1; i < kPartyCount; ++i)
        ASSERT_TRUE(guests[i].Send("ring"));
    ASSERT_TRUE(ConferenceUp(0)) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received);
    for (size_t i = 1; i < kPartyCount; ++i)
        ASSERT_TRUE(guests[i].Expect("media")) << guests[i].Transcript();
    const auto setUpMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - calling).count();
    EXPECT_LE(setUpMs, kSetUpLimitMs) << "the conference was connected in time";
    ASSERT_TRUE(CameraOn());
    EXPECT_EQ(CUserBase::CountByClientId(), kPartyCount) << "a conference of four";
    ExpectTransport(udp);

    // Each participant's user on alice's server: the sound it sent that the server took in, and the
    // mixed sound the server sent it.
    std::array<CObjPtr<CUserBase>, kPartyCount> atServer;
    for (const CObjPtr<CUserBase>& user : CUserBase::LoggedInUsers())
        for (size_t p = 0; p < kPartyCount; ++p)
            if (win::Utf16ToUtf8(user->GetUserId()).rfind(kParties[p].name, 0) == 0)
                atServer[p] = user;
    for (size_t p = 0; p < kPartyCount; ++p)
        ASSERT_TRUE(atServer[p] && atServer[p]->GetInputAudioStream() && atServer[p]->GetOutputAudioStream())
            << kParties[p].name << " sends and receives sound at the server";

    // Lockstep: each step alice records, the three record and play, then the server takes in their
    // sound and mixes, and alice plays. The server mixes once what the clean ones sent is in, and what
    // dave sent `lag` steps before (but for what his link dropped); each one plays once the mixed sound
    // the server sent it is in (dave: what it sent him `lag` steps before, but for what his link
    // dropped).
    std::array<std::vector<ULONGLONG>, kPartyCount> sentAt;
    std::array<std::vector<ULONGLONG>, kPartyCount> mixedAt;
    std::array<std::array<size_t, kPartyCount>, kPartyCount> shows{}; // [viewer][shown]
    auto behind = [&](size_t p) { return p == kDave ? size_t(lag) : 0; };
    auto expectedBy = [&](size_t receiver) -> ULONGLONG {
        const std::vector<ULONGLONG>& mixed = mixedAt[receiver];
        return mixed.size() > behind(receiver) ? mixed[mixed.size() - 1 - behind(receiver)] : 0;
    };
    // The sound each one sent is in at the server (dave's: but for what his link dropped, counted at
    // this end), within a bounded wait.
    auto takenIn = [&]() -> std::string {
        uint64_t dropped = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int round = 0;; ++round) {
            std::string missing;
            for (size_t p = 0; p < kPartyCount; ++p) {
                if (sentAt[p].size() <= behind(p))
                    continue;
                const ULONGLONG sent = sentAt[p][sentAt[p].size() - 1 - behind(p)];
                const ULONGLONG in = atServer[p]->GetInputAudioStream()->GetReceivedCount() + (p == kDave ? dropped : 0);
                if (in < sent)
                    missing += std::string(" ") + kParties[p].name + " " + std::to_string(in) + " of " + std::to_string(sent);
            }
            if (missing.empty() || std::chrono::steady_clock::now() > end)
                return missing;
            if (round < 50)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (round % 10 == 9)
                dropped = testsupport::LossyLink::DroppedHere(AVSMSGID_AUDIO_STREAM);
        }
    };
    // The fewest pictures of `p` any other participant shows: while none, `p` sends key frames.
    auto fewestOf = [&](size_t p) {
        size_t fewest = SIZE_MAX;
        for (size_t v = 0; v < kPartyCount; ++v)
            if (v != p)
                fewest = std::min(fewest, shows[v][p]);
        return fewest;
    };
    auto cleanSeeClean = [&] {
        for (size_t v = 0; v < kDave; ++v)
            for (size_t p = 0; p < kDave; ++p)
                if (v != p && shows[v][p] < kConferencePictures)
                    return false;
        return true;
    };
    // The encoders take the cameras' pictures at the machine's pace: a lockstep that ran ahead of the
    // machine's clock (a link without delay, an idle machine) would show fewer pictures a second of
    // call time than the cameras gave. So a step never starts before its time on the machine's clock.
    const auto lockstepStart = std::chrono::steady_clock::now();
    int callMs = 0;
    for (int ms = 0; ms < kLossyCallLimitMs; ms += int(kStepMs)) {
        std::this_thread::sleep_until(lockstepStart + std::chrono::milliseconds(ms));
        callMs = ms;
        render.callMs = ms;
        KeyFrameWhileUnseen(ms, fewestOf(0));
        Record();
        sentAt[0].push_back(client->sent.load());
        for (size_t i = 1; i < kPartyCount; ++i)
            ASSERT_TRUE(guests[i].Send("step " + std::to_string(expectedBy(i)) + " " + std::to_string(fewestOf(i))));
        for (size_t i = 1; i < kPartyCount; ++i) {
            std::string reply;
            ASSERT_TRUE(guests[i].Expect("sent", &reply)) << guests[i].Transcript();
            unsigned long long sentNow = 0;
            std::array<size_t, kPartyCount>& seen = shows[i];
            ASSERT_EQ(std::sscanf(reply.c_str(), "%llu shows %zu %zu %zu %zu", &sentNow, &seen[0], &seen[1], &seen[2],
                                  &seen[3]),
                      5)
                << reply;
            sentAt[i].push_back(sentNow);
        }
        for (size_t p = 1; p < kPartyCount; ++p)
            shows[0][p] = render.Pictures(PartyId(p));
        const std::string missing = takenIn();
        ASSERT_EQ(missing, "") << ms << " ms: sound not in at the server";
        mixUs->fetch_add(int64_t(kStepMs) * 1000);
        relay->MixAudio();
        for (size_t p = 0; p < kPartyCount; ++p)
            mixedAt[p].push_back(atServer[p]->GetOutputAudioStream()->GetSentCount());
        const ULONGLONG expected = expectedBy(0);
        ASSERT_TRUE(Play(expected)) << ms << " ms: " << expected << " sent to alice, " << client->GetReceivedAudioCount()
                                    << " received" << guests[1].Transcript() << guests[2].Transcript()
                                    << guests[3].Transcript();
        if (ms >= LossyCallMs(daveLink.lossPercent) && cleanSeeClean())
            break;
    }
    EXPECT_GE(callMs, LossyCallMs(daveLink.lossPercent)) << "the conference stayed up";
    // dave's pictures are to reach alice through a tenth lost; through a fifth (none did in a run
    // here: a lost packet that no FEC group rebuilds breaks the chain up to the next key frame) they
    // are only reported.
    for (size_t p = 1; p < kPartyCount; ++p)
        ExpectPicturesOf(PartyId(p), kParties[p].firstCounter,
                         p != kDave ? kConferencePictures : daveLink.lossPercent >= 20 ? 0 : 1);

    // Each guest leaves; then each reports, per other participant, "<sender> <share of good frames>
    // <longest gap in ms> <frames scored> <pictures> <pictures a second> <longest freeze in ms>".
    std::array<std::array<Reception, kPartyCount>, kPartyCount> got{};
    for (size_t p = 1; p < kPartyCount; ++p) {
        std::istringstream line(ReceptionOf(p));
        Reception& r = got[0][p];
        line >> r.goodShare >> r.longestGapMs >> r.frames >> r.pictures >> r.picturesPerSecond >> r.longestFreezeMs;
    }
    for (size_t i = 1; i < kPartyCount; ++i) {
        ASSERT_TRUE(guests[i].Send("hangup"));
        for (size_t n = 0; n + 1 < kPartyCount; ++n) {
            std::string rest;
            ASSERT_TRUE(guests[i].Expect("got", &rest)) << guests[i].Transcript();
            std::istringstream line(rest);
            size_t sender = 0;
            line >> sender;
            ASSERT_LT(sender, kPartyCount) << rest;
            Reception& r = got[i][sender];
            line >> r.goodShare >> r.longestGapMs >> r.frames >> r.pictures >> r.picturesPerSecond >> r.longestFreezeMs;
            ASSERT_FALSE(line.fail()) << rest;
        }
        ASSERT_TRUE(guests[i].Expect("ended")) << guests[i].Transcript();
    }
    std::cout << "conference of four, dave's link " << daveLink.lossPercent << " % lost, " << daveLink.delayMs
              << " ms delay, " << daveLink.jitterMs << " ms jitter: set up in " << setUpMs << " ms, " << callMs
              << " ms of call" << std::endl;
    for (size_t v = 0; v < kPartyCount; ++v)
        for (size_t p = 0; p < kPartyCount; ++p) {
            if (v == p)
                continue;
            const Reception& r = got[v][p];
            std::cout << "  " << kParties[v].name << " of " << kParties[p].name << ": " << r.goodShare * 100
                      << " % good of " << r.frames << " frames, longest gap " << r.longestGapMs << " ms, "
                      << r.pictures << " pictures (" << r.picturesPerSecond << " a second, longest freeze "
                      << r.longestFreezeMs << " ms)" << std::endl;
            SCOPED_TRACE(std::string(kParties[v].name) + " of " + kParties[p].name);
            EXPECT_EQ(r.frames, size_t((kLossyScoredMs - kConferenceScoredFromMs) / 20)) << "the frames scored";
            // Without loss dave is one of the clean ones.
            if ((v != kDave && p != kDave) || daveLink.lossPercent == 0) {
                EXPECT_GE(r.goodShare, 0.9) << "a clean participant hears a clean one";
                EXPECT_LE(r.longestGapMs, 200);
                EXPECT_GE(r.pictures, kConferencePictures) << "a clean participant sees a clean one";
                EXPECT_GE(r.picturesPerSecond, kConferencePicturesPerSecond) << "a clean participant sees a clean one";
                EXPECT_LE(r.longestFreezeMs, kConferenceLongestFreezeMs) << "a clean participant sees a clean one";
            } else if (p == kDave && daveLink.lossPercent < 20) {
                EXPECT_GE(r.picturesPerSecond, kLeastPicturesPerSecond) << "a clean participant sees dave";
                EXPECT_LE(r.longestFreezeMs, kLongestFreezeMs) << "a clean participant sees dave";
            }
        }

    // alice ends her part too; her server holds nothing of the conference afterwards.
    mgr->OnEndOfCall();
    EXPECT_TRUE(Run([&] { return State() == kIdleCall; })) << State();
    for (size_t i = 1; i < kPartyCount; ++i) {
        ASSERT_TRUE(guests[i].Send("bye"));
        EXPECT_EQ(guests[i].Finish(), 0) << guests[i].Transcript();
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (relay->GetConnectedCount() != 0 && std::chrono::steady_clock::now() < end) {
        relay->WaitPrivateIdle(1000);
        Pump();
    }
    EXPECT_EQ(relay->GetConnectedCount(), 0u);
    mgr.reset();
    relay->Stop();
    relay.reset();
    jab->Disconnect(false);
    WorkerBarrier();
}

// A guest of the conference above, in a child process it starts (skipped when run on its own).
TEST_P(CallEndToEnd, DISABLED_ConferenceGuest)
{
    const char* xmppPort = std::getenv(kXmppPortVar);
    const char* guestVar = std::getenv(kGuestVar);
    if (!xmppPort || !guestVar)
        GTEST_SKIP() << "a guest runs in the process a FourPartyConference test starts";
    size_t self = 0;
    char transport[4] = {};
    ASSERT_EQ(std::sscanf(guestVar, "%zu %3s", &self, transport), 2) << guestVar;
    const bool udp = std::string(transport) == "udp";
    ASSERT_TRUE(self > 0 && self < kPartyCount) << guestVar;
    ASSERT_NO_FATAL_FAILURE(Build(kParties[self].hz, kParties[self].firstCounter));
    ASSERT_TRUE(SignInAs(kParties[self].name, uint16_t(std::atoi(xmppPort))));
    // A guest's own server does not run: it joins the conference's.
    Hosting(u"", 0);
    MediaOverUdp(udp);
    VideoErrorCorrection();
    NoVideoPauses();
    ASSERT_TRUE(jab->SendChatMsg(jab->GetUser(u"alice@localhost", false, 0).Get(), u"ready", false, u"", nullptr, u"",
                                 false, nullptr));
    Say("ready");
    std::string line;
    ASSERT_TRUE(ReadCommand(line) && line == "ring") << line;
    ASSERT_TRUE(Run([&] { return Popup() != nullptr; })) << ::testing::PrintToString(received);
    EXPECT_EQ(State(), kCalleeConference);
    mgr->CallAnswer(Popup()->text, 1);
    ASSERT_TRUE(ConferenceUp(self)) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received);
    EXPECT_EQ(mgr->m_nServerKind, 3) << "the conference's central server";
    ExpectTransport(udp);
    ASSERT_TRUE(CameraOn());
    Say("media");

    for (int ms = 0; ReadCommand(line) && line != "hangup"; ms += int(kStepMs)) {
        // "step <what the others sent, all told, a link's delay before> <fewest pictures of this side shown>"
        ASSERT_NO_FATAL_FAILURE(CalledStep(ms, line, self == kDave));
        // "sent <own sound sent> shows <pictures of each> received <sound received>" (the last for a
        // failure's transcript)
        Say("sent " + std::to_string(client->sent.load()) + " shows " + Shows(self) + " received " +
            std::to_string(client->GetReceivedAudioCount()));
    }
    for (size_t p = 0; p < kPartyCount; ++p)
        if (p != self)
            Say("got " + std::to_string(p) + " " + ReceptionOf(p));
    mgr->OnEndOfCall();
    EXPECT_EQ(State(), kIdleCall);
    Say("ended");
    ASSERT_TRUE(ReadCommand(line) && line == "bye") << line;
    jab->Disconnect(false);
    WorkerBarrier();
}

INSTANTIATE_ON_HEADLESS_LOOP(CallEndToEnd);

} // namespace
