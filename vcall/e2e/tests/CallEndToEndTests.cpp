// A whole call between two Velmo call managers, each in a process of its own (the call manager, the
// signed-in user and the call's sinks are one per process): alice and bob sign in to a private Prosody,
// alice hosts the call on her embedded relay server on loopback and bob joins it at the address alice
// announced over IM. Each side's media-session client runs on a fake sound back end whose microphone
// plays a tone (alice 1 kHz, bob 1.5 kHz) and on a synthetic camera of its own picture (the frame
// counters of each camera in a range of their own); both sides move their virtual sound and camera
// clocks in lockstep, so the pace of the machine changes nothing. The call goes through the call
// states as a user's would: alice calls, bob's pop-up opens and he accepts, both switch their cameras
// on, and bob hangs up. The media go over the relay's stream connection, or over its UDP port.
#include "avsctrl/AvsSessionClient.h"
#include "devices/MMFullDuplex.h"
#include "devices/MediaDeviceMgr.h"
#include "devices/VideoCapMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "netutils/AsyncMgr.h"
#include "netutils/AvsConnection.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/video/TestPattern.h"
#include "relayserver/AvsServer.h"
#include "relayserver/AvsUser.h"
#include "relayserver/tests/UserTestSupport.h"
#include "testing/AudioAnalysis.h"
#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallIMLink.h"
#include "vcall/tests/VCallTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace vcall_tests;

// Set in the callee's process: the port of the caller's Prosody.
constexpr char kXmppPortVar[] = "VELMO_E2E_XMPP_PORT";
// The central relay servers of the service: never reached in this call, which stays on alice's server.
constexpr char16_t kCentralServers[] = u"relay.invalid";
// The address alice announces for her embedded server: a loopback address of its own, as another host's
// would be (127.0.0.1 names a client's own server to the client that joins it).
constexpr char16_t kCallerAddress[] = u"127.0.0.2";
constexpr int kSoundEndOfCall = 9;
constexpr int kPopupFromContact = 7;
constexpr uint64_t kStepMs = 10;
constexpr REFERENCE_TIME kStepTime = REFERENCE_TIME(kStepMs) * 10000;
// Virtual time the call runs at least, and at most while the pictures are still awaited.
constexpr int kCallMs = 3000;
constexpr int kCallLimitMs = 20000;
// Pictures each side is to show of the other before the call ends.
constexpr size_t kPictures = 10;
// The first frame counter of each side's camera: a picture shown for the wrong participant reads out
// of range. The two differ in the left half of the counter blocks, which stays unchanged through the
// call: all dark at alice's, all bright at bob's, so that its one edge falls between two of the
// codec's macroblocks and the static picture there reads clean.
constexpr uint32_t kAliceFirstCounter = 0;
constexpr uint32_t kBobFirstCounter = 0xFFFF0000u;
constexpr uint64_t kCounterRange = 0x10000;

// The media-session client of a side, counting the audio messages it hands to its connection.
class CountingClient : public CAvsClientImpl {
public:
    // The camera capture over the process's device manager (made before the client).
    explicit CountingClient(std::shared_ptr<audio::FakeBackend> sound)
        : CAvsClientImpl(sound, false, CObjPtr<ICameraCapture>(new CVideoCapMgr()), false), backend(std::move(sound))
    {
        Init(); // the client's thread meets this class whole
    }
    // The client's thread calls back into this class (the counted send): it stops before
    // this part of the object goes.
    ~CountingClient() override { Uninit(); }
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override
    {
        if (GetState() == kJoined && !IsFullHold())
            sent.fetch_add(1);
        CAvsClientImpl::SendAudioStream(msg);
    }
    std::shared_ptr<audio::FakeBackend> backend;
    std::atomic<ULONGLONG> sent{0};
};

// The render side: per participant, the camera counters read from the pictures stored for it (a
// picture shown again counted once). A frame is decoded over the picture of the frame before it: when
// that one never arrived whole (a datagram late or lost on a loaded machine, the relay holding video
// back from a slow link), the pictures up to the next key frame are drawn over one this side never
// had, and their counters read as nothing the camera drew. Those pictures are left out.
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
        if (counter && (seen.empty() || seen.back() != *counter))
            seen.push_back(*counter);
    }
    std::vector<uint32_t> Counters(const std::u16string& id)
    {
        std::lock_guard<std::mutex> g(lock);
        return m_counters[id];
    }
    size_t Pictures(const std::u16string& id) { return Counters(id).size(); }

private:
    // The frame numbers of one participant's pictures.
    struct Chain {
        bool started = false;
        bool broken = false;
        WORD last = 0;
    };
    std::map<std::u16string, std::vector<uint32_t>> m_counters;
    std::map<std::u16string, Chain> m_chains;
};

// One side of the call in this process: the own-service context signed in to Prosody, the call manager
// over a media-session client on the fake sound back end and the synthetic camera, the recording hosts.
class CallEndToEnd : public jabber_worker_tests::JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        SockApiInitialize();
        win::SetProgramPathForTesting(win::Utf8ToUtf16(programFolder.Path() + "/velmo"));
        // The call manager's sinks deliver only while the main window is there.
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
    }
    void TearDown() override
    {
        host.onAIMsg = nullptr;
        mgr.reset();
        link.reset();
        SetVCallHosts({});
        camera.reset();
        DestroyMediaDeviceMgr();
        host.dlg = nullptr;
        win::SetProgramPathForTesting(u"");
        SockApiUninitialize();
        JabberCtxVelmoPeers::TearDown();
    }

    // The call manager of this side, its microphone playing a sine of `hz`, its camera drawing the
    // counters from `firstCounter` on.
    void Build(double hz, uint32_t firstCounter)
    {
        // The camera is there before the device manager takes its first list.
        camera = std::make_unique<camera_tests::SyntheticCamera>(u"Synthetic (call)", cameraPath,
                                                                 video::DefaultPatternFormats(), frameClock, firstCounter);
        ASSERT_TRUE(CreateMediaDeviceMgr());
        devices.cameras = {cameraPath};
        auto sound = std::make_shared<audio::FakeBackend>();
        sound->SetMicSignal([hz](uint64_t i) { return int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / kEngineRate)); });
        auto owned = std::make_unique<CountingClient>(sound);
        client = owned.get();
        // The level is the codec's alone: the echo canceller's gain control stays out, as in a quiet room.
        const std::u16string ini = win::Utf8ToUtf16(programFolder.Path()) + u"/media.ini";
        ASSERT_TRUE(WritePrivateProfileStringW(u"config", u"DisableAEC", u"1", ini.c_str()));
        client->m_spMediaMgr->SetIniPath(ini);

        VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, custom, history, quality);
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        mgr = std::make_unique<CVideoCallMgr>(std::move(owned), std::move(qoc));
        link = std::make_unique<CVCallIMLink>(*jab, *mgr);
        hosts.messenger = link.get();
        SetVCallHosts(hosts);
        host.onAIMsg = [this](const std::u16string& from, const std::u16string& resource, IAIMsg* message) {
            received.push_back(message->GetType());
            link->OnAIMsg(from, resource, message);
        };
        Watch<IdleCallHandler>(kIdleCall);
        Watch<CallerOneOnOneHandler>(kCallerOneOnOne);
        Watch<CalleeOneOnOneHandler>(kCalleeOneOnOne);
        Watch<InCallOneOnOneHandler>(kInCallOneOnOne);
    }

    // Signs `name` in (password "pw-<name>") to the Prosody on `port`; the account takes calls from
    // anyone (the two are no contacts of each other) and shows its video when a call starts.
    bool SignInAs(const std::string& name, uint16_t port)
    {
        jab->walk = false;
        me->SetJid(win::Utf8ToUtf16(name + "@localhost"));
        jab->LoadRosterFromDB(false);
        if (!Run([&] { return jab->Has("DBGetRoster"); }))
            return false;
        jab->ReadXmppTag(u"localhost:" + win::Utf8ToUtf16(std::to_string(port)));
        if (!jab->Init(win::Utf8ToUtf16(name), win::Utf8ToUtf16("pw-" + name), u"") ||
            !Run([&] { return jab->Has("SetPresence") || jab->Has("Error"); }) || !jab->Has("SetPresence") ||
            !Run([&] { return jab->Has("Prefs"); }))
            return false;
        jab->SetPrivacyFlags(true, true);
        mgr->ResetForSignIn();
        // The service's relay servers, as the sign-in gives them.
        mgr->SetServerList(kCentralServers);
        return true;
    }

    // The embedded relay server of this side as the client learns it at start: the address it is
    // reached at and its ports (none for a side whose server does not run), and the own media port.
    void Hosting(const std::u16string& address, WORD relayPort)
    {
        mgr->SetAddress(address, true);
        mgr->SetLocalPorts(relayPort, relayPort, WORD(testsupport::PickFreeLoopbackPort(testsupport::Transport::Udp)));
        MediaOverUdp(false);
    }
    // The media go over the relay's UDP port, or over its stream connection.
    void MediaOverUdp(bool udp)
    {
        CriticalSectionLock lock(mgr->GetQocMgr().GetLock());
        mgr->GetQocMgr().m_Params.m_bUDPEnable = udp ? 1 : 0;
    }
    // The media went the way asked for.
    void ExpectTransport(bool udp)
    {
        EXPECT_EQ(client->m_spMediaMgr->m_transport.load(),
                  udp ? CAvsConnection::kTransportUdp : CAvsConnection::kTransportTcp);
    }

    int State() { return mgr->GetCommandHandler().GetCurrentIndex(); }
    bool Fed(int code) const { return std::find(fed.begin(), fed.end(), code) != fed.end(); }
    bool Received(WORD type) const { return std::find(received.begin(), received.end(), type) != received.end(); }
    size_t Played(int sound) const { return size_t(std::count(sounds.played.begin(), sounds.played.end(), sound)); }

    // Everything the lockstep needs is up: the one-on-one call in progress, both participants in the
    // session, the own sending and receiving of sound switched on at the relay server and the sound
    // engine running.
    bool MediaUp(const std::u16string& peer)
    {
        return Run([&] {
            CObjPtr<CVCUser> self = mgr->GetSelfUser();
            CObjPtr<CVCUser> other = mgr->FindParticipantById(peer, false);
            return State() == kInCallOneOnOne && mgr->m_bConnected && mgr->m_bAccepted && self &&
                   self->GetRemoteId() != 0 && other && other->GetRemoteId() != 0 && Fed(vcAudioInOnRes) &&
                   Fed(vcAudioOutOnRes) && client->m_spMediaMgr->IsAudioEngineRunning();
        });
    }
    // The user switches the camera on in the call window; true once the relay server took its video.
    bool CameraOn()
    {
        static_cast<IAVDeviceControl*>(mgr.get())->ActivateCam(true);
        return Run([&] { return mgr->GetSelfUser()->m_Status.CameraState() == 1; });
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
    IMMFullDuplex* Engine() { return static_cast<IMMFullDuplex*>(client->m_spMediaMgr->GetAudioEngine().Get()); }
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
    // The speaker plays what arrived (once everything the peer sent so far is in).
    bool Play(ULONGLONG peerSent)
    {
        // The count moves on the client's receiving thread, which does not wake the GUI loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (client->GetReceivedAudioCount() < peerSent) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            std::this_thread::yield();
        }
        Engine()->TopUp();
        return true;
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
    // The peer's camera pictures were stored for its participant: the peer camera's pattern (its
    // counters in the peer's range), its counter running on.
    void ExpectPicturesOf(const std::u16string& peer, uint32_t peerFirstCounter)
    {
        const std::vector<uint32_t> counters = render.Counters(peer);
        EXPECT_GE(counters.size(), kPictures);
        for (size_t i = 0; i < counters.size(); ++i) {
            EXPECT_GE(counters[i], peerFirstCounter) << i << ": a picture of another camera";
            EXPECT_LT(counters[i], uint64_t(peerFirstCounter) + kCounterRange) << i << ": a picture of another camera";
            if (i > 0) {
                EXPECT_GT(counters[i], counters[i - 1]) << i;
            }
        }
    }
    // alice's side of the call (the body of the caller's tests).
    void CallerSide(bool udp);
    bool HasStatistic(DWORD id, LONG value)
    {
        return std::find(usage.statistics.begin(), usage.statistics.end(), std::make_pair(id, value)) !=
               usage.statistics.end();
    }

    testsupport::TempFolder programFolder{"velmo-call-e2e"};
    std::shared_ptr<video::CVirtualFrameClock> frameClock = std::make_shared<video::CVirtualFrameClock>();
    std::u16string cameraPath = camera_tests::UsbPath(u"vid_4949&pid_0002&mi_00", u"e2e&0");
    std::unique_ptr<camera_tests::SyntheticCamera> camera;
    RecordingWindows windows;
    RecordingSounds sounds;
    PictureRender render;
    ScriptedDevices devices;
    RecordingUsage usage;
    RecordingMessages custom;
    RecordingHistory history;
    ScriptedQuality quality;
    CountingClient* client = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    std::unique_ptr<CVCallIMLink> link;
    // The events the call states were fed after the common step, and the types of the application
    // messages that came over IM, in order.
    std::vector<int> fed;
    std::vector<WORD> received;

private:
    // A call state that keeps what it is fed, then handles it as it would.
    template <class State>
    class Watched : public State {
    public:
        Watched(CVideoCallMgr* mgr, std::vector<int>& log) : State(mgr, &mgr->GetCommandHandler()), m_log(log) {}
        bool Handle(int code, CAObject* event) override
        {
            m_log.push_back(code);
            return State::Handle(code, event);
        }

    private:
        std::vector<int>& m_log;
    };
    template <class State>
    void Watch(int index)
    {
        mgr->GetCommandHandler().ReplaceHandler(index, std::make_shared<Watched<State>>(mgr.get(), fed));
    }
};

// The callee's process, driven line by line: "e2e <word> ..." lines out, commands in.
class CalleeProcess {
public:
    bool Start(uint16_t xmppPort)
    {
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return false;
        ::setenv(kXmppPortVar, std::to_string(xmppPort).c_str(), 1);
        std::string why;
        const bool started = m_process.Start({std::string(self, size_t(n)), "--gtest_also_run_disabled_tests",
                                              "--gtest_filter=*CallEndToEnd.DISABLED_CalleeSide*"},
                                             &why);
        ::unsetenv(kXmppPortVar);
        EXPECT_TRUE(started) << why;
        return started;
    }
    bool Send(const std::string& line) { return m_process.WriteLine(line); }
    // The rest of the next "e2e <word> ..." line.
    bool Expect(const std::string& word, std::string* rest = nullptr, int limitMs = 60000)
    {
        std::string line;
        const std::string start = "e2e " + word;
        while (m_process.ReadLine(line, limitMs)) {
            if (line.rfind(start, 0) == 0) {
                if (rest)
                    *rest = line.size() > start.size() ? line.substr(start.size() + 1) : std::string();
                return true;
            }
        }
        return false;
    }
    // Reads the rest of the output (the transcript then holds whatever the child reported at its end)
    // and waits for its exit status.
    int Finish()
    {
        std::string line;
        while (m_process.ReadLine(line, 60000)) {
        }
        return m_process.Finish();
    }
    const std::string& Transcript() const { return m_process.Transcript(); }

private:
    testsupport::PipeProcess m_process;
};

void Say(const std::string& line) { std::cout << "e2e " << line << std::endl; }

bool ReadCommand(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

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

void CallEndToEnd::CallerSide(bool udp)
{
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
    Hosting(kCallerAddress, relayPort);
    MediaOverUdp(udp);
    CalleeProcess bob;
    ASSERT_TRUE(bob.Start(prosody.Port()));
    std::string bobJid;
    ASSERT_TRUE(bob.Expect("ready", &bobJid)) << bob.Transcript();
    // bob's line came after his presence: once it is here, the call to his bare id finds his session.
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
    const std::u16string calleeId = BareId(win::Utf8ToUtf16(bobJid));

    // alice calls bob; her call query carries her server's address and ports.
    int created = 0;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(calleeId, GetOrCreateUser(calleeId, created, true));
    mgr->CallTo(users.Get(), nullptr, 0, 0);
    ASSERT_EQ(State(), kCallerOneOnOne);
    EXPECT_TRUE(HasStatistic(3, 0)) << "a call attempt";
    ASSERT_FALSE(mgr->m_ConfId.empty());
    // The main window hands the new call's session to its embedded server, which takes no other.
    for (const auto& sent : windows.sent)
        if (sent.message == WM_NEW_SESSION_ID)
            relay->SetGroupId(sent.text);
    EXPECT_EQ(relay->GetGroupId(), mgr->m_ConfId);
    ASSERT_TRUE(bob.Send("ring " + std::to_string(relayPort) + " " + (udp ? "udp " : "tcp ") +
                         win::Utf16ToUtf8(mgr->m_ConfId)));

    // bob's address information and join report come back, alice joins her own server, bob accepts.
    ASSERT_TRUE(MediaUp(calleeId)) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received)
                                   << bob.Transcript();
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

    // Lockstep: each step alice records, bob records and plays once alice's sound is in, then alice
    // plays once bob's is in.
    size_t bobSees = 0;
    for (int ms = 0; ms < kCallLimitMs; ms += int(kStepMs)) {
        KeyFrameWhileUnseen(ms, bobSees);
        Record();
        ASSERT_TRUE(bob.Send("step " + std::to_string(client->sent.load()) + " " +
                             std::to_string(render.Pictures(calleeId))));
        std::string reply;
        ASSERT_TRUE(bob.Expect("sent", &reply)) << bob.Transcript();
        unsigned long long bobSent = 0;
        ASSERT_EQ(std::sscanf(reply.c_str(), "%llu pictures %zu", &bobSent, &bobSees), 2) << reply;
        ASSERT_TRUE(Play(bobSent)) << ms << " ms: " << bobSent << " sent by bob, " << client->GetReceivedAudioCount()
                                   << " received by alice";
        if (ms >= kCallMs && bobSees >= kPictures && render.Pictures(calleeId) >= kPictures)
            break;
    }
    ExpectTransport(udp);
    EXPECT_GT(client->sent.load(), 100u);
    EXPECT_GT(Heard(1500), 0.5) << "alice hears bob";
    EXPECT_LT(Heard(1000), 0.05) << "alice hears only bob";
    ExpectPicturesOf(calleeId, kBobFirstCounter);

    // bob hangs up: his end of the call reaches alice over IM and ends the call here too.
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(Run([&] { return State() == kIdleCall && Received(AIMSGID_VIDEO_ENDOFCALL); }))
        << State() << " " << ::testing::PrintToString(received);
    EXPECT_EQ(Played(kSoundEndOfCall), 1u);
    EXPECT_TRUE(HasStatistic(8, 2) && HasStatistic(6, 0)) << "a call of two ended";
    EXPECT_EQ(mgr->GetLegsInCallCount(), 0u);
    CloseCallWindow();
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
    auto popup = [&]() -> const RecordingWindows::Sent* {
        for (const auto& sent : windows.sent)
            if (sent.message == WM_SHOW_CALL_POPUP)
                return &sent;
        return nullptr;
    };
    ASSERT_TRUE(Run([&] { return popup() != nullptr; })) << ::testing::PrintToString(received);
    EXPECT_EQ(State(), kCalleeOneOnOne);
    EXPECT_TRUE(mgr->m_pPopInfo);
    const std::u16string caller = popup()->text;
    const std::u16string callerId = BareId(caller);
    EXPECT_EQ(popup()->lParam, kPopupFromContact);
    mgr->CallAnswer(caller, 1);
    EXPECT_FALSE(mgr->m_pPopInfo);

    ASSERT_TRUE(MediaUp(callerId)) << ::testing::PrintToString(fed) << " " << ::testing::PrintToString(received);
    EXPECT_EQ(mgr->m_nServerKind, 2) << "the caller's server";
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CALL_QUERY));
    EXPECT_TRUE(Received(AIMSGID_VIDEO_CONNECTED)) << "alice saw both in her session";
    CObjPtr<CJoinSessionParams> joined = client->GetJoinParams();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->m_Host, kCallerAddress) << "the address the caller announced";
    EXPECT_EQ(joined->m_Port, callerPort);
    EXPECT_EQ(joined->m_Session, session);
    // bob reaches alice's server at the address she announced, 127.0.0.2, while her server, listening on
    // every address, answers UDP from 127.0.0.1: his media stay on the stream connection either way.
    ExpectTransport(false);
    ASSERT_TRUE(CameraOn());
    Say("media");

    for (int ms = 0; ReadCommand(line) && line != "hangup"; ms += int(kStepMs)) {
        ASSERT_EQ(line.rfind("step ", 0), 0u) << line;
        // "step <what alice sent> <pictures of bob alice shows>"
        unsigned long long aliceSent = 0;
        size_t aliceSees = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "step %llu %zu", &aliceSent, &aliceSees), 2) << line;
        KeyFrameWhileUnseen(ms, aliceSees);
        Record();
        ASSERT_TRUE(Play(aliceSent)) << line << ": " << client->GetReceivedAudioCount() << " received";
        Say("sent " + std::to_string(client->sent.load()) + " pictures " + std::to_string(render.Pictures(callerId)));
    }
    EXPECT_GT(Heard(1000), 0.5) << "bob hears alice";
    EXPECT_LT(Heard(1500), 0.05) << "bob hears only alice";
    ExpectPicturesOf(callerId, kAliceFirstCounter);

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

INSTANTIATE_ON_HEADLESS_LOOP(CallEndToEnd);

} // namespace
