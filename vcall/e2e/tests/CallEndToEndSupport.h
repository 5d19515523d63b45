// One side of a whole call between two Velmo call managers, each in a process of its own (the call
// manager, the signed-in user and the call's sinks are one per process): the side signs in to a private
// Prosody, builds its call manager over a media-session client on a fake sound back end and a synthetic
// camera, hosts the call on its embedded relay server or joins the peer's, and drives the other side's
// process line by line. The windows and render hosts are the test's own: recording ones, or the call
// window and the render manager themselves.
#pragma once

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
#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallIMLink.h"
#include "vcall/tests/VCallTestSupport.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace call_e2e {

using namespace vcall_tests;

// Set in the callee's process: the port of the caller's Prosody.
inline constexpr char kXmppPortVar[] = "VELMO_E2E_XMPP_PORT";
// The central relay servers of the service: never reached in this call, which stays on the caller's server.
inline constexpr char16_t kCentralServers[] = u"relay.invalid";
// The address the caller announces for her embedded server: a loopback address of its own, as another
// host's would be (127.0.0.1 names a client's own server to the client that joins it).
inline constexpr char16_t kCallerAddress[] = u"127.0.0.2";
inline constexpr int kPopupFromContact = 7;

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

// One side of the call in this process: the own-service context signed in to Prosody, the call manager
// over a media-session client on the fake sound back end and the synthetic camera, the recording hosts.
class CallSide : public jabber_worker_tests::JabberCtxVelmoPeers {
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

    // The call manager of this side over the windows and render hosts given, its microphone playing a
    // sine of `hz`, its camera drawing the counters from `firstCounter` on.
    void Build(double hz, uint32_t firstCounter, IVCallWindows& windows, IVCallRender& render)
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

        VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, history, quality);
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
        Watch<CallerToConferenceHandler>(kCallerToConference);
        Watch<CalleeConferenceHandler>(kCalleeConference);
        Watch<InCallConferenceHandler>(kInCallConference);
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
        mediaPort = WORD(testsupport::PickFreeLoopbackPort(testsupport::Transport::Udp));
        mgr->SetLocalPorts(relayPort, relayPort, mediaPort);
        MediaOverUdp(false);
    }
    // The media go over the relay's UDP port, or over its stream connection.
    void MediaOverUdp(bool udp)
    {
        CriticalSectionLock lock(mgr->GetQocMgr().GetLock());
        mgr->GetQocMgr().m_Params.m_bUDPEnable = udp ? 1 : 0;
    }
    // In a conference the quality manager pauses the incoming video of the fastest sender when this
    // side's reception has a critical problem: a loss of 5 % or more, or the sound arriving far behind
    // its timestamps (their arrival on the machine's clock against the sender's media clock); only its
    // control pass resumes it, and these sides run none. In the lockstep the sound keeps the lockstep's
    // pace, which a loaded machine or a slow link's wait holds below the machine's clock, and a loaded
    // machine drops datagrams on the loopback: every clean participant paused the others one after
    // another for good (2 to 6 pictures a second of each, pauses of 5 to 7.6 s, none at all of one).
    // So no problem is critical here: a loss still reduces the own sending, and what the video's FEC
    // and the renders do with the loss is what the pictures show.
    void NoVideoPauses()
    {
        CriticalSectionLock lock(mgr->GetQocMgr().GetLock());
        CQOCParams& params = mgr->GetQocMgr().m_Params;
        params.m_nAudioDelayNonCritical = INT_MAX;
        params.m_nAudioDelayCritical = INT_MAX;
        params.m_nErrCritical = INT_MAX;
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
    bool HasStatistic(DWORD id, LONG value)
    {
        return std::find(usage.statistics.begin(), usage.statistics.end(), std::make_pair(id, value)) !=
               usage.statistics.end();
    }

    // Everything the lockstep needs is up: the one-on-one call in progress, both participants in the
    // session, the own sending and receiving of sound switched on at the relay server and the sound
    // engine running. The wait is the set-up's bound on every link (a very lossy one takes its
    // time), not the loop's default.
    bool MediaUp(const std::u16string& peer, DWORD limit = services_tests::kLimit)
    {
        return Run(
            [&] {
            CObjPtr<CVCUser> self = mgr->GetSelfUser();
            CObjPtr<CVCUser> other = mgr->FindParticipantById(peer, false);
            return State() == kInCallOneOnOne && mgr->m_bConnected && mgr->m_bAccepted && self &&
                   self->GetRemoteId() != 0 && other && other->GetRemoteId() != 0 && Fed(vcAudioInOnRes) &&
                   Fed(vcAudioOutOnRes) && client->m_spMediaMgr->IsAudioEngineRunning();
            },
            limit);
    }
    // The user switches the camera on in the call window; true once the relay server took its video.
    bool CameraOn()
    {
        static_cast<IAVDeviceControl*>(mgr.get())->ActivateCam(true);
        return Run([&] { return mgr->GetSelfUser()->m_Status.CameraState() == 1; });
    }
    IMMFullDuplex* Engine() { return static_cast<IMMFullDuplex*>(client->m_spMediaMgr->GetAudioEngine().Get()); }

    testsupport::TempFolder programFolder{"velmo-call-e2e"};
    std::shared_ptr<video::CVirtualFrameClock> frameClock = std::make_shared<video::CVirtualFrameClock>();
    std::u16string cameraPath = camera_tests::UsbPath(u"vid_4949&pid_0002&mi_00", u"e2e&0");
    std::unique_ptr<camera_tests::SyntheticCamera> camera;
    RecordingSounds sounds;
    ScriptedDevices devices;
    RecordingUsage usage;
    RecordingHistory history;
    ScriptedQuality quality;
    CountingClient* client = nullptr;
    // The own UDP port of the media (set by Hosting).
    WORD mediaPort = 0;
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

// The callee's process, driven line by line: "e2e <word> ..." lines out, commands in. It runs this
// binary again with only the callee's test of `filter`, with the caller's Prosody port in its
// environment.
class CalleeProcess {
public:
    // `wrap` turns the command into the one that runs it elsewhere (the far end of a test's link).
    bool Start(uint16_t xmppPort, const std::string& filter,
               const std::function<std::vector<std::string>(const std::vector<std::string>&)>& wrap = {})
    {
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return false;
        ::setenv(kXmppPortVar, std::to_string(xmppPort).c_str(), 1);
        std::string why;
        std::vector<std::string> command = {std::string(self, size_t(n)), "--gtest_also_run_disabled_tests",
                                            "--gtest_filter=" + filter};
        if (wrap)
            command = wrap(command);
        const bool started = m_process.Start(command, &why);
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

// The callee's side: a line to the caller's process, and the next command from it.
inline void Say(const std::string& line) { std::cout << "e2e " << line << std::endl; }
inline bool ReadCommand(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

} // namespace call_e2e
