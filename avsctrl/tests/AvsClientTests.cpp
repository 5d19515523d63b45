// The media-session client against the stand-in relay server: joins and refused logins, participants
// announced before the join completes, the session stamp that drops stale work, the server's answers
// to the audio requests, custom messages, the video packetiser and repeated sessions with media.
#include "avsctrl/AvsSessionClient.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/tests/StubAvsEvents.h"
#include "devices/DskViewFrame.h"
#include "netutils/tests/RelaySockTestSupport.h"
#include "netutils/tests/RelayStandInServer.h"
#include "platform/audio/FakeAudio.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "runtime/ObjBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace relaysock_tests;
using avsclient_tests::StubEvents;

namespace {

CObjPtr<CAvsMsg_CLIENT_UP> Up(const char16_t* user, DWORD id)
{
    CObjPtr<CAvsMsg_CLIENT_UP> m = new CAvsMsg_CLIENT_UP;
    m->m_strUserId = user;
    m->m_dwClientId = id;
    return m;
}

class AvsClientTest : public AsyncSockTest {
protected:
    void TearDown() override
    {
        RetireServer();
        client.reset();
        CQOSControl::ResetAll();
        AsyncSockTest::TearDown();
        retired.clear(); // the socket workers that call into them have ended
    }
    // Stops the server; it lives on until the socket workers have ended.
    void RetireServer()
    {
        if (!server)
            return;
        server->Stop();
        retired.push_back(server);
        server = nullptr;
    }
    void Start(StandInServer::Options options = {})
    {
        backend = std::make_shared<audio::FakeBackend>();
        client = std::make_unique<CAvsClientImpl>(backend, false);
        server = new StandInServer(options);
    }
    CObjPtr<CJoinSessionParams> Join()
    {
        CObjPtr<CJoinSessionParams> p = new CJoinSessionParams;
        p->m_Host = u"127.0.0.1";
        p->m_Port = server->endPoint.m_wPort;
        p->m_User = u"alice";
        p->m_Session = u"s1";
        p->m_Timeout = 5000;
        p->m_LocalUdpPort = WORD(testsupport::PickFreeLoopbackPort());
        p->m_pEvents = CObjPtr<CAvsClient_Events>(events.Get());
        client->m_bUdpEnabled = 0;
        client->JoinSession(p.Get());
        return p;
    }
    // Waits until the client thread has run everything queued so far; then the state is `state`.
    bool WaitState(int state)
    {
        CObjPtr<CTaskMarshl> mark = new CTask_LeaveSession(client.get(), [] {}, true);
        return client->Queue(mark) && WaitForSingleObject(mark->GetCompletionEvent(), kWaitLimitMs) == WAIT_OBJECT_0 &&
               client->GetState() == state;
    }
    static constexpr size_t kAnyLink = size_t(-1);
    // The messages of one kind a link (or any link) received.
    template <class M>
    std::vector<CObjPtr<M>> Received(size_t link, WORD id)
    {
        std::vector<CObjPtr<M>> out;
        for (const auto& [index, frame] : server->Get(server->linkFrames))
            if (link == kAnyLink || index == link)
                if (CObjPtr<CAvsMsg> m = CAvsMsg::Create(frame.data(), DWORD(frame.size())); m && m->GetType() == id)
                    out.emplace_back(static_cast<M*>(m.Get()));
        return out;
    }

    CObjPtr<StubEvents> events = new StubEvents;
    std::shared_ptr<audio::FakeBackend> backend;
    std::unique_ptr<CAvsClientImpl> client;
    CObjPtr<StandInServer> server;
    std::vector<CObjPtr<StandInServer>> retired;
};

// Participants announced before the join completes are reported after OnJoinSession, once each, in the
// order of their last announcement; one announced and removed before is never reported. After the
// join, announcements are reported at once; client id 0 names nobody and is dropped. The login carries
// the fixed capability text and version.
TEST_F(AvsClientTest, ParticipantsBufferedUntilJoinCompletes)
{
    StandInServer::Options options;
    options.onMessage = [](StandInServer& s, size_t link, CAvsMsg& m) {
        if (link != 0 || m.GetType() != AVSMSGID_LOGIN2)
            return;
        s.Send(*Up(u"a", 1));
        s.Send(*Up(u"b", 2));
        CObjPtr<CAvsMsg_CLIENT_DOWN> down = new CAvsMsg_CLIENT_DOWN;
        down->m_strUserId = u"a";
        down->m_dwClientId = 1;
        s.Send(*down);
        s.Send(*Up(u"c", 3));
        s.Send(*Up(u"nobody", 0));
        s.Send(*Up(u"b", 2));
    };
    Start(options);
    Join();
    ASSERT_TRUE(events->Has("Up:b:2"));
    ASSERT_EQ(client->GetState(), CAvsClientImpl::kJoined);
    server->Send(*Up(u"d", 4));
    ASSERT_TRUE(events->Has("Up:d:4"));
    EXPECT_EQ(events->Calls(), (std::vector<std::string>{"Transport:4", "Join:0", "Up:c:3", "Up:b:2", "Up:d:4"}));

    const auto logins = Received<CAvsMsg_LOGIN2>(0, AVSMSGID_LOGIN2);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]->m_strCapabilities, u"dv=1;r=all;vc=vp8,vp7,h264");
    EXPECT_EQ(logins[0]->m_bVersion, 9);
    EXPECT_EQ(logins[0]->m_strInstanceId.size(), 36u);
    EXPECT_EQ(logins[0]->m_strUserId, u"alice");

    client->LeaveSession();
    ASSERT_TRUE(WaitState(CAvsClientImpl::kIdle));
}

// A refused login reports the server's result and ends the session; nothing else reaches call control.
TEST_F(AvsClientTest, RefusedLoginReportsResultAndLeaves)
{
    for (WORD result : {1, 2, 3}) {
        SCOPED_TRACE(result);
        StandInServer::Options options;
        options.loginResult = result;
        Start(options);
        events = new StubEvents;
        Join();
        ASSERT_TRUE(events->Has("Join:" + std::to_string(result)));
        ASSERT_TRUE(WaitState(CAvsClientImpl::kIdle));
        EXPECT_EQ(events->Calls(), std::vector<std::string>{"Join:" + std::to_string(result)});
        // The connection opens its stream link on any login reply: the server stays until the client
        // is gone, so that connect ends at once.
        client.reset();
        RetireServer();
    }
}

// A task made under one session's parameters does nothing once a later join replaced them; the join
// and leave tasks always run, and a task made under the new parameters runs.
TEST_F(AvsClientTest, StaleStampTaskDropped)
{
    Start();
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    client->Queue(new CTask_LeaveSession(client.get(), [release] { WaitForSingleObject(release, kWaitLimitMs); }, true));
    bool staleRan = false, freshRan = false;
    Join(); // queued behind the blocker: a join always runs
    CObjPtr<CTaskMarshl> stale = new CTask_AudioOutOn(client.get(), [&] { staleRan = true; });
    client->Queue(stale);
    client->OnAudioRenderStatus(3); // a media report made before the new session
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(stale->GetCompletionEvent(), kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(staleRan);
    CObjPtr<CTaskMarshl> fresh = new CTask_AudioOutOn(client.get(), [&] { freshRan = true; });
    client->Queue(fresh);
    ASSERT_EQ(WaitForSingleObject(fresh->GetCompletionEvent(), kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(freshRan);
    CloseHandle(release);
    const auto calls = events->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RenderStatus:3"), 0);
}

// Join -> media -> audio on -> leave, again and again: every round gets its stream ids from the server,
// and every round ends with the session gone.
TEST_F(AvsClientTest, RepeatedSessionsWithAudio)
{
    StandInServer::Options options;
    options.onMessage = [](StandInServer& s, size_t link, CAvsMsg& m) {
        if (m.GetType() == AVSMSGID_AUDIO_OUT_ON) {
            CObjPtr<CAvsMsg_AUDIO_OUT_ON_RES> res = new CAvsMsg_AUDIO_OUT_ON_RES;
            res->m_wValue = 5;
            s.SendOn(link, *res);
        } else if (m.GetType() == AVSMSGID_AUDIO_IN_ON) {
            CObjPtr<CAvsMsg_AUDIO_IN_ON_RES> res = new CAvsMsg_AUDIO_IN_ON_RES;
            res->m_wStreamId = 6;
            s.SendOn(link, *res);
        }
    };
    Start(options);
    LONG objectsAfterFirst = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        events = new StubEvents;
        Join();
        ASSERT_TRUE(events->Has("Join:0"));
        client->CreateMedia(new CMediaParams, u"");
        client->AudioOutOn();
        client->AudioInOn();
        ASSERT_TRUE(events->Has("AudioOutOnRes:0"));
        ASSERT_TRUE(events->Has("AudioInOnRes:0"));
        client->LeaveSession();
        ASSERT_TRUE(WaitState(CAvsClientImpl::kIdle));
        EXPECT_FALSE(client->GetConnection());
        // Nothing of a session outlives it: the runtime's objects stay as many as after the first.
        if (round == 0)
            objectsAfterFirst = SysUtilsObjectCountValue();
        else
            EXPECT_EQ(SysUtilsObjectCountValue(), objectsAfterFirst);
    }
    const auto requests = Received<CAvsMsg_AUDIO_OUT_ON>(kAnyLink, AVSMSGID_AUDIO_OUT_ON);
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_EQ(requests[19]->m_dwValue, StandInServer::kClientId);
}

// A custom message from the server reaches call control as text; one sent goes out with the own id.
TEST_F(AvsClientTest, CustomMessagesBothWays)
{
    Start();
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    CObjPtr<CAvsMsg_CUSTOM_MSG> in = new CAvsMsg_CUSTOM_MSG;
    in->m_dwClientId = 12;
    in->m_payload.Write("hello", 6);
    server->Send(*in);
    ASSERT_TRUE(events->Has("Custom:12:hello"));

    CObjPtr<CIoBuffer> text = new CIoBuffer;
    text->Write("hi", 3);
    client->SendCustomMsg(0, text.Get());
    ASSERT_TRUE(server->WaitFor([&] { return !Received<CAvsMsg_CUSTOM_MSG>(0, AVSMSGID_CUSTOM_MSG).empty(); }));
    const auto out = Received<CAvsMsg_CUSTOM_MSG>(0, AVSMSGID_CUSTOM_MSG);
    EXPECT_EQ(out[0]->m_dwClientId, StandInServer::kClientId);
    EXPECT_EQ(out[0]->m_payload.GetLength(), 3u);
    EXPECT_EQ(text->GetLength(), 0u); // moved, not copied
}

// The dial pad's digits go to the relay server as PHONE_PLAY_DTMF (205) with the telephone party's id.
TEST_F(AvsClientTest, DtmfDigitsReachTheServerWithThePartysId)
{
    Start();
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    client->PlayDtmf(21, u"5");
    client->PlayDtmf(21, u"#");
    ASSERT_TRUE(
        server->WaitFor([&] { return Received<CAvsMsg_PHONE_PLAY_DTMF>(kAnyLink, AVSMSGID_PHONE_PLAY_DTMF).size() == 2; }));
    const auto sent = Received<CAvsMsg_PHONE_PLAY_DTMF>(kAnyLink, AVSMSGID_PHONE_PLAY_DTMF);
    EXPECT_EQ(AVSMSGID_PHONE_PLAY_DTMF, 205);
    EXPECT_EQ(sent[0]->m_dwValue, 21u);
    EXPECT_EQ(sent[0]->m_strText, u"5");
    EXPECT_EQ(sent[1]->m_strText, u"#");
}

// Holds the client thread until released, so that work can be queued behind it in a chosen order.
class Blocker {
public:
    explicit Blocker(CAvsClientImpl& client) : m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        HANDLE release = m_release;
        client.Queue(new CTask_LeaveSession(&client, [release] { WaitForSingleObject(release, kWaitLimitMs); }, true));
    }
    ~Blocker() { CloseHandle(m_release); }
    void Release() { SetEvent(m_release); }

private:
    HANDLE m_release;
};

struct QueuedCase {
    const char* name;
    bool streamSilent; // the stream link never comes up: the join stays in Joining
    std::function<void(CAvsClientImpl&, CAvsConnectionEvents&)> queue;
    int state;
    std::vector<std::string> calls;
};

// Work queued in a given order on the client thread: the connection's events played into the client
// as the connection would report them, and media reports around a leave.
TEST_F(AvsClientTest, QueuedWorkAgainstSessionState)
{
    auto loginRes = [] {
        CObjPtr<CAvsMsg_LOGIN_RES> m = new CAvsMsg_LOGIN_RES;
        m->m_dwClientId = 5;
        return CObjPtr<CAvsMsg>(m.Get());
    };
    const QueuedCase cases[] = {
        {"transport 1 while Joining does not complete the join", true,
         [](CAvsClientImpl&, CAvsConnectionEvents& e) { e.onTransportProtoChanged(1); }, CAvsClientImpl::kJoining,
         {"Transport:1"}},
        {"transport 4 while Joining completes it", true,
         [](CAvsClientImpl&, CAvsConnectionEvents& e) {
             e.onTransportProtoChanged(1);
             e.onTransportProtoChanged(4);
         },
         CAvsClientImpl::kJoined, {"Transport:1", "Transport:4", "Join:0"}},
        {"unknown transport ignored", true, [](CAvsClientImpl&, CAvsConnectionEvents& e) { e.onTransportProtoChanged(2); },
         CAvsClientImpl::kJoining, {}},
        {"a link lost while Joining fails the join; LOGIN_RES after the leave started is ignored", true,
         [&](CAvsClientImpl&, CAvsConnectionEvents& e) {
             e.onError(1);
             e.onMessage(loginRes());
         },
         CAvsClientImpl::kIdle, {"Join:1", "Error:1"}},
        {"a set-up time-out while Joining fails the join", true,
         [](CAvsClientImpl&, CAvsConnectionEvents& e) { e.onError(5); }, CAvsClientImpl::kIdle, {"Join:5", "Error:5"}},
        {"status report queued before the leave never arrives", false,
         [](CAvsClientImpl& c, CAvsConnectionEvents& e) {
             e.onError(5);
             c.OnAudioRenderStatus(2);
             c.OnVideoCaptureStatus(1);
         },
         CAvsClientImpl::kIdle, {"Error:5"}},
        {"status report while joined arrives", false,
         [](CAvsClientImpl& c, CAvsConnectionEvents&) { c.OnAudioCaptureStatus(4); }, CAvsClientImpl::kJoined,
         {"CaptureStatus:4"}},
    };
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInServer::Options options;
        options.streamSilent = c.streamSilent;
        Start(options);
        events = new StubEvents;
        Join();
        if (c.streamSilent)
            ASSERT_TRUE(server->WaitFor([&] { return !Received<CAvsMsg_LOGIN2>(0, AVSMSGID_LOGIN2).empty(); }));
        else
            ASSERT_TRUE(events->Has("Join:0"));
        ASSERT_TRUE(WaitState(c.streamSilent ? CAvsClientImpl::kJoining : CAvsClientImpl::kJoined));
        const size_t before = events->Calls().size();
        CObjPtr<CAvsConnectionEvents> sink = client->ConnectionEvents();
        ASSERT_TRUE(sink);
        {
            Blocker blocker(*client);
            c.queue(*client, *sink);
            blocker.Release();
            ASSERT_TRUE(WaitState(c.state));
        }
        const auto all = events->Calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.calls);
        RetireServer();
        client.reset();
    }
}

// A stand-in server that answers every VIDEO_IN_ON with the source's SOURCE_VIDEO_ON: stream 7, format 3,
// VP8.
StandInServer::Options AnnouncingVideo()
{
    StandInServer::Options options;
    options.onMessage = [](StandInServer& s, size_t link, CAvsMsg& m) {
        if (m.GetType() != AVSMSGID_VIDEO_IN_ON)
            return;
        CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> on = new CAvsMsg_SOURCE_VIDEO_ON;
        on->m_dwClientId = static_cast<CAvsMsg_VIDEO_IN_ON&>(m).m_dwValue2;
        on->m_wStreamId = 7;
        on->m_wVideoFormat = 3;
        on->m_dwVideoCodec = 11;
        s.SendOn(link, *on);
    };
    return options;
}

// Received video follows the server's announcement: VideoInOn asks for the source, SOURCE_VIDEO_ON starts
// its render, and only the announced stream gets an error-correction decoder; video of a stream nobody
// announced, of stream 0, and erasure-code packets of a stream without a decoder are dropped.
TEST_F(AvsClientTest, ReceivedVideoFollowsAnnouncedStreams)
{
    Start(AnnouncingVideo());
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    client->VideoInOn(12);
    ASSERT_TRUE(events->Has("VideoInOnRes:12:0"));
    auto video = [](WORD stream) {
        CObjPtr<CAvsMsg_VIDEO_STREAM2> m = new CAvsMsg_VIDEO_STREAM2;
        m->m_wStreamId = stream;
        m->m_payload.Write("abc", 3);
        return m;
    };
    for (WORD id : {7, 7, 0, 8, 100, 200})
        server->SendOn(1, *video(id));
    CObjPtr<CAvsMsg_FEC_DATA> fec = new CAvsMsg_FEC_DATA;
    fec->m_wStreamId = 9;
    server->SendOn(1, *fec);
    // Messages of one link are handled in order: once this one is reported, the media before it was.
    CObjPtr<CAvsMsg_CUSTOM_MSG> mark = new CAvsMsg_CUSTOM_MSG;
    mark->m_dwClientId = 1;
    server->SendOn(1, *mark);
    ASSERT_TRUE(events->Has("Custom:1:"));
    EXPECT_EQ(client->VideoDecoderCount(), 1u);

    client->VideoInOff(12);
    ASSERT_TRUE(events->Has("VideoInOffRes:12"));
    EXPECT_TRUE(server->WaitFor([&] { return !Received<CAvsMsg_VIDEO_IN_OFF>(0, AVSMSGID_VIDEO_IN_OFF).empty(); }));
}

// A render that lost a frame asks for a key frame: the client subscribes to the source's video once
// more (the relay server then asks the source for a key frame and announces the stream again, which
// leaves the running render as it is), at most once in 500 ms per source however many frames go.
TEST_F(AvsClientTest, ALostFrameAsksTheSourceForAKeyFrame)
{
    Start(AnnouncingVideo());
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    client->VideoInOn(12);
    ASSERT_TRUE(events->Has("VideoInOnRes:12:0"));
    CObjPtr<CVideoRender> render = client->m_spMediaMgr->GetRenderByStream(7);
    ASSERT_TRUE(render);
    const auto asked = [&] { return Received<CAvsMsg_VIDEO_IN_ON>(0, AVSMSGID_VIDEO_IN_ON).size(); };
    ASSERT_TRUE(server->WaitFor([&] { return asked() == 1; }));
    // Whole one-packet frames of the stream, and a mark: once it is reported, the frames before it
    // were handed to the render.
    int marks = 0;
    const auto send = [&](std::initializer_list<WORD> frames, BYTE flags) {
        for (WORD n : frames) {
            CObjPtr<CAvsMsg_VIDEO_STREAM2> m = new CAvsMsg_VIDEO_STREAM2;
            m->m_wStreamId = 7;
            m->m_bCodecId = enVC_VP8;
            m->m_wFrameAttr = 3;
            m->m_wFrameNum = n;
            m->m_dwTimestamp = 1000u + 100u * n;
            m->m_bFrameFlags = flags;
            m->m_bLastFragment = 1;
            m->m_payload.Write("abc", 3);
            server->SendOn(1, *m);
        }
        CObjPtr<CAvsMsg_CUSTOM_MSG> mark = new CAvsMsg_CUSTOM_MSG;
        mark->m_dwClientId = DWORD(++marks);
        server->SendOn(1, *mark);
        ASSERT_TRUE(events->Has("Custom:" + std::to_string(marks) + ":"));
    };
    const auto drain = [&] {
        for (;;) {
            CObjPtr<CVideoFrame> coded;
            render->Process(0, -1, -1, coded);
            if (!coded)
                return;
        }
    };
    win::FreezeTickClock(true);
    const int64_t offset = win::GetTickOffset();
    send({1}, FF_KEY_FRAME);
    send({2, 3, 5, 6, 7}, 0); // frame 4 lost whole
    drain();
    EXPECT_TRUE(render->IsWaitingForKey());
    send({8}, 0); // the next packet's arrival asks
    ASSERT_TRUE(server->WaitFor([&] { return asked() == 2; }));
    EXPECT_TRUE(events->Has("VideoInOnRes:12:0"));
    // Still waiting, each drain drops a frame and wants a key frame again: asked no sooner than
    // 500 ms after the last time.
    for (WORD n : {9, 10, 11}) {
        drain();
        send({n}, 0);
    }
    win::SetTickOffset(offset + 499);
    drain();
    send({12}, 0);
    win::SetTickOffset(offset + 500);
    drain();
    send({13}, 0);
    EXPECT_TRUE(server->WaitFor([&] { return asked() >= 3; }));
    send({14}, 0);
    EXPECT_EQ(asked(), 3u);
    win::SetTickOffset(offset);
    win::FreezeTickClock(false);
}

// Desktop-view chunks: one received reaches call control with its numbers, one sent leaves on the stream
// link with the own id and the chunk's block moved into it.
TEST_F(AvsClientTest, DesktopViewBothWays)
{
    Start();
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    CObjPtr<CDskViewFrame> chunk = new CDskViewFrame;
    chunk->m_wFrameNum = 3;
    chunk->m_wChunkNum = 4;
    chunk->m_wFlags = 5;
    chunk->m_Data.Write("pixels", 6);
    client->SendDesktopViewFrame(chunk.Get());
    ASSERT_TRUE(server->WaitFor([&] { return !Received<CAvsMsg_DESKTOP_VIEW_STREAM>(1, AVSMSGID_DESKTOP_VIEW_STREAM).empty(); }));
    const auto sent = Received<CAvsMsg_DESKTOP_VIEW_STREAM>(1, AVSMSGID_DESKTOP_VIEW_STREAM);
    EXPECT_EQ(sent[0]->m_dwClientId, StandInServer::kClientId);
    EXPECT_EQ(sent[0]->m_wPictureNum, 3);
    EXPECT_EQ(sent[0]->m_wChunkCounter, 4);
    EXPECT_EQ(sent[0]->m_bFlags, 5);
    EXPECT_EQ(sent[0]->m_payload.GetLength(), 6u);
    EXPECT_EQ(chunk->m_Data.GetLength(), 0u);

    server->SendOn(1, *sent[0]);
    server->Send(*CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_PAUSE));
    server->Send(*CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_RESUME));
    server->Send(*CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_RQ_KEY));
    // The links are independent: only the control link's own order is fixed.
    for (const char* call : {"DesktopState:0", "DesktopFrame:77:3:4:5:6", "DesktopState:1", "DesktopState:2", "DesktopState:3"})
        EXPECT_TRUE(events->Has(call)) << call;
    const auto calls = events->Calls();
    auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("DesktopState:1"), at("DesktopState:2"));
    EXPECT_LT(at("DesktopState:2"), at("DesktopState:3"));
}

// The status tick over the TCP stream link: with audio being sent the audio delay stops video at 1500 ms,
// audio too at 2000 ms on a later tick, and audio resumes only at 100 ms or less; without audio the video
// delay stops video at 2000 ms and resumes it once it is back.
TEST_F(AvsClientTest, TcpSendBackPressure)
{
    StandInServer::Options options;
    options.onMessage = [](StandInServer& s, size_t link, CAvsMsg& m) {
        if (m.GetType() == AVSMSGID_AUDIO_OUT_ON) {
            CObjPtr<CAvsMsg_AUDIO_OUT_ON_RES> res = new CAvsMsg_AUDIO_OUT_ON_RES;
            res->m_wValue = 5;
            s.SendOn(link, *res);
        }
    };
    Start(options);
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    auto tick = [&] {
        CObjPtr<CTaskMarshl> t = new CTask_LeaveSession(client.get(), [&] { client->OnStatusTick(); }, true);
        return client->Queue(t) && WaitForSingleObject(t->GetCompletionEvent(), kWaitLimitMs) == WAIT_OBJECT_0;
    };
    // Stream messages in flight: more than 5, so a short queue alone does not resume video.
    std::vector<CObjPtr<CQOSControl>> queued;
    for (int i = 0; i < 8; ++i)
        queued.push_back(new CQOSControl(CQOSControl::kAudio, 0));

    // Video only.
    CObjPtr<CQOSControl> first = new CQOSControl(CQOSControl::kVideo, 1000);
    CObjPtr<CQOSControl> last = new CQOSControl(CQOSControl::kVideo, 3600);
    ASSERT_TRUE(tick());
    EXPECT_TRUE(client->IsVideoHoldSet());
    EXPECT_FALSE(client->IsFullHold());
    first = nullptr;
    last = nullptr; // everything queued was sent
    ASSERT_TRUE(tick());
    EXPECT_FALSE(client->IsVideoHoldSet());

    // With audio being sent.
    client->CreateMedia(new CMediaParams, u"");
    client->AudioOutOn();
    ASSERT_TRUE(events->Has("AudioOutOnRes:0"));
    CObjPtr<CMediaManagerCommandTask> settled = client->m_spMediaMgr->PushCommand(12);
    ASSERT_TRUE(settled && settled->Wait(kWaitLimitMs));
    ASSERT_TRUE(client->m_spMediaMgr->IsAudioOutOn());
    struct Step {
        DWORD audioDelay;
        bool videoHold, fullHold;
    };
    const Step steps[] = {{1800, true, false}, {2100, true, true}, {500, true, true}, {90, true, false}};
    CObjPtr<CQOSControl> audio; // replaced only once the next one counts, so the delay never drops to 0
    for (const Step& step : steps) {
        SCOPED_TRACE(step.audioDelay);
        audio = CObjPtr<CQOSControl>(new CQOSControl(CQOSControl::kAudio, step.audioDelay));
        ASSERT_TRUE(tick());
        // The client thread's own ticks may run between these with the same delay: the flags they
        // reach are the same, except that a tick after full hold ended may already end video hold.
        if (step.audioDelay > 300) {
            EXPECT_EQ(client->IsVideoHoldSet(), step.videoHold);
        }
        EXPECT_EQ(client->IsFullHold(), step.fullHold);
    }
    audio = CObjPtr<CQOSControl>(new CQOSControl(CQOSControl::kAudio, 50));
    ASSERT_TRUE(tick());
    EXPECT_FALSE(client->IsVideoHoldSet());
    EXPECT_FALSE(client->IsFullHold());
}

struct FrameCase {
    const char* name;
    DWORD fragments; // frame size in whole fragments (plus `extra` bytes)
    DWORD extra;
    WORD streamId;   // 0: before the server gave the video stream id
    int fecMode;
    size_t expected; // VIDEO_STREAM2 packets on the link
};

// The video packetiser over the TCP stream link: fragments of the media manager's fragment size, index
// 254 from the 255th fragment on, the last flag on the last one only, nothing before the stream id is
// known, and no error-correction packets over TCP whatever the mode, even to a server that takes them.
TEST_F(AvsClientTest, VideoPacketiser)
{
    StandInServer::Options options;
    options.version = CAvsClientImpl::kFecServerVersion;
    Start(options);
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    const DWORD F = DWORD(client->m_spMediaMgr->GetFragmentSize());
    const FrameCase cases[] = {
        {"exactly one fragment", 1, 0, 9, 0, 1},
        {"300 fragments", 300, 0, 9, 0, 300},
        {"one byte over", 2, 1, 9, 1, 3},
        {"before VIDEO_OUT_ON_RES", 3, 0, 0, 0, 0},
    };
    size_t total = 0;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        client->SetVideoErrorCorrection(c.fecMode);
        client->m_spMediaMgr->m_wOwnVideoStreamId = c.streamId;
        CObjPtr<CVideoFrame> frame = new CVideoFrame;
        std::vector<BYTE> data(c.fragments * F + c.extra, 0x5A);
        frame->Append(data.data(), DWORD(data.size()));
        frame->m_bFlags = 1;
        const size_t before = Received<CAvsMsg_VIDEO_STREAM2>(1, AVSMSGID_VIDEO_STREAM2).size();
        client->SendVideoFrame(frame.Get());
        total += c.expected;
        ASSERT_TRUE(server->WaitFor([&] { return Received<CAvsMsg_VIDEO_STREAM2>(1, AVSMSGID_VIDEO_STREAM2).size() >= total; }));
        const auto all = Received<CAvsMsg_VIDEO_STREAM2>(1, AVSMSGID_VIDEO_STREAM2);
        ASSERT_EQ(all.size(), total);
        for (size_t i = before; i < all.size(); ++i) {
            const size_t k = i - before;
            EXPECT_EQ(all[i]->m_bFragmentIndex, std::min<size_t>(k, 254));
            EXPECT_EQ(all[i]->m_bLastFragment, k + 1 == c.expected ? 1 : 0);
            EXPECT_EQ(all[i]->m_wStreamId, c.streamId);
            EXPECT_EQ(all[i]->m_payload.GetLength(), k + 1 == c.expected && c.extra ? c.extra : F);
        }
    }
    EXPECT_TRUE(Received<CAvsMsg_FEC_DATA>(1, AVSMSGID_FEC_DATA).empty());
    client->SetVideoErrorCorrection(1);
    client->SetVideoErrorCorrection(4); // ignored
    EXPECT_EQ(client->GetVideoErrorCorrection(), 1);
}

// Server messages outside the media, in wire order: each reaches call control as its callback once, an
// unchanged outbound loss is not reported again, a message the client has no use for is dropped, and a
// capability text from a server below protocol 9 loses its desktop-view codecs.
TEST_F(AvsClientTest, ServerMessagesReachCallControl)
{
    struct Case {
        DWORD version;
        std::string codec;
    };
    const Case cases[] = {{6, "Codec:dv=1;r=all;vc=vp8"}, {9, "Codec:r=all;vc=vp8;dv=1;dvc=4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        StandInServer::Options options;
        options.version = c.version;
        Start(options);
        events = new StubEvents;
        Join();
        ASSERT_TRUE(events->Has("Join:0"));
        const size_t before = events->Calls().size();

        CObjPtr<CAvsMsg_CODEC_INFO_CHANGE> codec = new CAvsMsg_CODEC_INFO_CHANGE;
        codec->m_strText = u"r=all;vc=vp8;dv=1;dvc=4";
        server->Send(*codec);
        for (BYTE loss : {7, 7, 0}) {
            CObjPtr<CAvsMsg_COMM_STATUS_OUT> out = new CAvsMsg_COMM_STATUS_OUT;
            out->m_bValue = loss;
            server->Send(*out);
        }
        CObjPtr<CAvsMsg_COMM_STATUS_AUDIO_DELAY> delay = new CAvsMsg_COMM_STATUS_AUDIO_DELAY;
        delay->m_dwValue = 120;
        server->Send(*delay);
        server->Send(*CObjPtr<CAvsMsg>(new CAvsMsg_VIDEO_STOPPED_BY_SERVER));
        CObjPtr<CAvsMsg_MODERATION_COMMAND_RES> moderation = new CAvsMsg_MODERATION_COMMAND_RES;
        moderation->m_dwResult = 2;
        moderation->m_dwTarget = 12;
        moderation->m_dwCommand = 1;
        server->Send(*moderation);
        CObjPtr<CAvsMsg_PHONE_CLIENT_DOWN> phone = new CAvsMsg_PHONE_CLIENT_DOWN;
        phone->m_dwValue = 44;
        server->Send(*phone);
        ASSERT_TRUE(events->Has("PhoneDown:44"));

        const auto all = events->Calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
                  (std::vector<std::string>{c.codec, "Out:7", "Out:0", "OutDelay:120", "Moderation:2:12:1", "PhoneDown:44"}));
        RetireServer();
        client.reset();
    }
}

// The operations refused on the caller's thread log why and queue nothing; an error-correction mode
// outside 0-3 changes nothing and logs nothing; a custom message without a session gives its text back.
TEST_F(AvsClientTest, OperationsRefusedOnTheCallersThread)
{
    Start();
    client->DropCall(0);
    client->PlayDtmf(0, u"123");
    client->MakeCall(nullptr);
    client->SetVideoErrorCorrection(2);
    client->SetVideoErrorCorrection(4);
    client->SetVideoErrorCorrection(-1);
    EXPECT_EQ(client->GetVideoErrorCorrection(), 2);
    CObjPtr<CIoBuffer> text = new CIoBuffer;
    text->Write("hi", 3);
    client->SendCustomMsg(0, text.Get());
    ASSERT_TRUE(WaitState(CAvsClientImpl::kIdle));
    EXPECT_EQ(text->RefCountObj(), 1) << "the task let go of the text";
    EXPECT_EQ(text->GetLength(), 3u) << "and sent nothing";
    client.reset();
    EXPECT_EQ(Logged(u"AvsClient"),
              (std::vector<std::u16string>{u"DropCall: remoteId is NULL", u"PlayDtmf: RemoteID is NULL",
                                           u"MakeCall: spCallInfo is NULL", u"Set video Error Correction to : KEYFRAME"}));
}

// The audio devices the client reports are the ones in use: none before the engine runs, the back
// end's default device (not a zero id) while the default is chosen, the chosen device once one is
// set, and the default again when the chosen one is not there.
TEST_F(AvsClientTest, AudioDevicesInUse)
{
    Start();
    backend->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speaker A", 0}, {"spk_b", "Speaker B", 1}});
    backend->SetEndpoints(audio::Direction::Capture, {{"mic_a", "Mic A", 0}, {"mic_b", "Mic B", 1}});
    EXPECT_EQ(client->GetRenderDevice(), GUID_NULL);
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    auto settle = [&] {
        CObjPtr<CMediaManagerCommandTask> settled = client->m_spMediaMgr->PushCommand(12); // behind the change
        return settled && settled->Wait(kWaitLimitMs);
    };
    ASSERT_TRUE(settle());
    EXPECT_EQ(client->GetRenderDevice(), GUID_NULL) << "no media yet";
    client->CreateMedia(new CMediaParams, u"");
    ASSERT_TRUE(WaitState(CAvsClientImpl::kJoined));
    ASSERT_TRUE(settle());
    EXPECT_EQ(client->GetRenderDevice(), audio::DeviceGuid("spk_a"));
    EXPECT_EQ(client->GetCaptureDevice(), audio::DeviceGuid("mic_a"));

    client->SetAudioDevice(audio::DeviceGuid("spk_b"), audio::DeviceGuid("mic_b"));
    ASSERT_TRUE(WaitState(CAvsClientImpl::kJoined));
    ASSERT_TRUE(settle());
    EXPECT_EQ(client->GetRenderDevice(), audio::DeviceGuid("spk_b"));
    EXPECT_EQ(client->GetCaptureDevice(), audio::DeviceGuid("mic_b"));

    const GUID gone{0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    client->SetAudioDevice(gone, gone);
    ASSERT_TRUE(WaitState(CAvsClientImpl::kJoined));
    ASSERT_TRUE(settle());
    EXPECT_EQ(client->GetRenderDevice(), audio::DeviceGuid("spk_a"));
    EXPECT_EQ(client->GetCaptureDevice(), audio::DeviceGuid("mic_a"));
}

// A capture that did not start is reported at once as accepted with format -1, and nothing is sent.
TEST_F(AvsClientTest, VideoOutReadyWithoutCaptureReportsFormatMinusOne)
{
    Start();
    Join();
    ASSERT_TRUE(events->Has("Join:0"));
    client->OnVideoOutReady(-1);
    EXPECT_TRUE(events->Has("VideoOutOnRes:0:-1"));
    EXPECT_TRUE(Received<CAvsMsg_VIDEO_OUT_ON>(0, AVSMSGID_VIDEO_OUT_ON).empty());
}

} // namespace
