// The embedded server's streams with server users that record what they are sent: audio forwarding in
// one-on-one and mixed mode, time syncs, the mixer's clock-sync table, codec chains, and the video
// stream's subscribers, key-frame requests, FEC forwarding and delay reports on a virtual clock.
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/TimeSync.h"
#include "netutils/AvsMessages.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "relayserver/VideoStream.h"

#include "relayserver/tests/RecordingMember.h"
#include "relayserver/tests/UserTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

CObjPtr<CAvsMsg_AUDIO_STREAM> Audio(WORD streamId, BYTE codec, size_t frames)
{
    std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(kDefaultAudioCodecType));
    CObjPtr<CAvsMsg_AUDIO_STREAM> m = new CAvsMsg_AUDIO_STREAM;
    m->m_wStreamId = streamId;
    m->m_bCodecId = codec;
    m->m_dwTimestamp = 1000;
    std::vector<BYTE> payload(frames * size_t(decoder->CodedBytesPerFrame()), 0x3C);
    m->m_payload.Write(payload.data(), DWORD(payload.size()));
    return m;
}

class StreamTest : public ServerUserTest {
protected:
    // Logs users in to one group.
    std::vector<CObjPtr<Member>> Join(std::vector<CObjPtr<Member>> users)
    {
        for (auto& u : users)
            u->onLogin();
        return users;
    }
    static void Leave(const std::vector<CObjPtr<Member>>& users)
    {
        for (auto& u : users)
            u->onLogout();
    }
};

// One-on-one: the sender's packets reach the other member with audio input on, as the same object;
// parity packets pass whatever the codec; another codec is dropped. Mixed mode queues the audio in the
// sender's jitter buffer and nobody receives it.
TEST_F(StreamTest, InputAudioForwardsInOneOnOneAndQueuesInMixedMode)
{
    auto users = Join({new Member(u"a"), new Member(u"b")});
    Member& a = *users[0];
    Member& b = *users[1];
    ASSERT_TRUE(a.onAudioOutOn());
    CObjPtr<InputAudioStream> input = InputAudioStream::Find(a.GetStreamId());
    ASSERT_TRUE(input);
    EXPECT_EQ(input.Get(), a.GetInputAudioStream().Get());

    CObjPtr<CAvsMsg_AUDIO_STREAM> first = Audio(a.GetStreamId(), kDefaultAudioCodecType, 1);
    input->OnAudioReceived(first);
    EXPECT_TRUE(b.streams.empty()) << "b has audio input off";
    b.onAudioInOn(a.GetStreamId());
    struct Case {
        BYTE codec;
        bool forwarded;
    } cases[] = {{BYTE(kDefaultAudioCodecType), true}, {InputAudioStream::kParityCodecType, true}, {0, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.codec));
        b.Clear();
        CObjPtr<CAvsMsg_AUDIO_STREAM> m = Audio(a.GetStreamId(), c.codec, 1);
        input->OnAudioReceived(m);
        ASSERT_EQ(b.streams.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(b.streams[0].Get(), m.Get()) << "the same object, not a copy";
        }
    }
    EXPECT_TRUE(a.streams.empty()) << "nobody hears itself";

    // A third member: mixed mode; b is pointed at the mixer.
    CObjPtr<Member> c = new Member(u"c");
    c->onLogin();
    CObjPtr<CAvsGroup> group = a.GetGroup();
    ASSERT_FALSE(group->Is1On1());
    ASSERT_FALSE(b.audioInReplies.empty());
    EXPECT_EQ(b.audioInReplies.back(), group->GetMixerStreamId());
    b.Clear();
    c->onAudioInOn(group->GetMixerStreamId());
    EXPECT_EQ(input->GetJitterDelay(), -1);
    for (int i = 0; i < 3; ++i)
        input->OnAudioReceived(Audio(a.GetStreamId(), kDefaultAudioCodecType, 1));
    EXPECT_TRUE(b.streams.empty());
    EXPECT_TRUE(c->streams.empty());
    EXPECT_GE(input->GetJitterDelay(), 20) << "queued in the jitter buffer";

    // c leaves: the two left go back to one-on-one and b hears a's own stream again.
    c->onLogout();
    EXPECT_TRUE(group->Is1On1());
    EXPECT_EQ(b.audioInReplies.back(), a.GetStreamId());
    EXPECT_EQ(input->GetJitterDelay(), -1) << "the mode switch resets the stream";
    Leave(users);
    EXPECT_FALSE(input->HasUser()) << "the logout cleared the stream's user";
    input->OnAudioReceived(Audio(a.GetStreamId(), kDefaultAudioCodecType, 1)); // dropped, no user
}

// Time syncs: in one-on-one mode to every other member (audio input on or off); in mixed mode the
// last entry loads the stream's clock, a media time of 0xFFFFFFFF widened to all ones.
TEST_F(StreamTest, TimeSyncForwardsOrLoadsTheClock)
{
    auto users = Join({new Member(u"a"), new Member(u"b")});
    Member& a = *users[0];
    Member& b = *users[1];
    a.onAudioOutOn();
    CObjPtr<InputAudioStream> input = a.GetInputAudioStream();
    auto sync = [&](std::vector<AvsTimeSyncEntry> entries) {
        CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> m = new CAvsMsg_AUDIO_TIME_SYNC;
        m->m_wStreamId = a.GetStreamId();
        for (auto& e : entries)
            m->AddEntry(e);
        return m;
    };
    CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> m = sync({{1, 10, {}}});
    input->OnAudioTimeSync(m);
    ASSERT_EQ(b.CountOf(AVSMSGID_AUDIO_TIME_SYNC), 1u) << "audio input off does not matter";
    EXPECT_EQ(b.messages.back().Get(), m.Get());
    EXPECT_EQ(a.CountOf(AVSMSGID_AUDIO_TIME_SYNC), 0u);

    a.GetGroup()->setMixedMode();
    const size_t before = b.messages.size();
    AvsTimeSyncEntry e1{1, 100, {}}, e2{2, 200, {}}, e3{3, 0xFFFFFFFF, {}};
    e1.wallClock.Set(1000);
    e2.wallClock.Set(2000);
    e3.wallClock.Set(5000);
    input->OnAudioTimeSync(sync({e1, e2, e3}));
    EXPECT_EQ(b.messages.size(), before);
    // The third entry: stream base all ones, clock base 5000.
    EXPECT_EQ(input->GetTimeSync()->ToClock(10), 10 + 5000 + 1);
    e3.dwStreamTime = 300;
    input->OnAudioTimeSync(sync({e1, e3}));
    EXPECT_EQ(input->GetTimeSync()->ToClock(310), 5010);
    Leave(users);
}

TEST_F(StreamTest, MixerClockSyncTableHoldsTenIds)
{
    CObjPtr<AudioMixerStream> mixer = new AudioMixerStream;
    for (WORD id = 1; id <= 10; ++id)
        mixer->AddClockSync(id, id, id);
    EXPECT_EQ(mixer->GetClockSyncs().size(), 10u);
    mixer->AddClockSync(5, 55, 555);
    auto items = mixer->GetClockSyncs();
    ASSERT_EQ(items.size(), 10u) << "a known id is replaced in place";
    EXPECT_EQ(items[4].mediaTime, 55u);
    EXPECT_EQ(items[4].wallTime, 555u);
    mixer->AddClockSync(11, 0xFFFFFFFF, ~ULONGLONG(0));
    items = mixer->GetClockSyncs();
    ASSERT_EQ(items.size(), 1u) << "the eleventh id starts the table over";
    EXPECT_EQ(items[0].id, 11);
    EXPECT_EQ(items[0].wallTime, ~ULONGLONG(0));
    mixer = nullptr;

    // A user's audio output off tells its group's mixer that its clock has no reference.
    CObjPtr<Member> a = new Member(u"a");
    a->onLogin();
    a->onAudioOutOn();
    a->onAudioOutOff();
    EXPECT_FALSE(InputAudioStream::Find(a->GetStreamId())) << "out of the registry";
    EXPECT_TRUE(a->GetInputAudioStream()) << "the object stays until logout";
    items = a->GetGroup()->GetMixer()->GetClockSyncs();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, a->GetWallClockId());
    EXPECT_EQ(items[0].mediaTime, 0xFFFFFFFFu);
    a->onLogout();
}

TEST_F(StreamTest, CodecChains)
{
    CObjPtr<Member> a = new Member(u"a");
    a->onLogin();
    a->onAudioOutOn();
    CObjPtr<InputAudioStream> input = a->GetInputAudioStream();
    EXPECT_EQ(input->GetDecoderCodecType(), kDefaultAudioCodecType);
    input->SetCodecType(6);
    EXPECT_EQ(input->GetDecoderCodecType(), kDefaultAudioCodecType) << "no decoder for 6: the old chain stays";
    EXPECT_TRUE(a->SetActiveAudioCodec(0));
    EXPECT_EQ(input->GetDecoderCodecType(), 0);

    a->onAudioInOn(a->GetGroup()->GetMixerStreamId());
    CObjPtr<OutputAudioStream> output = a->GetOutputAudioStream();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetStreamId(), a->GetGroup()->GetMixerStreamId());
    const std::vector<BYTE> silence = output->GetEncodedFrame();
    ASSERT_FALSE(silence.empty());
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](BYTE b) { return b == 0xFF; })) << "G.711 silence";
    output->SetCodecType(kDefaultAudioCodecType);
    const std::vector<BYTE> amr = output->GetEncodedFrame();
    EXPECT_TRUE(std::all_of(amr.begin(), amr.end(), [](BYTE b) { return b == 0; }));
    a->onLogout();
    const auto lines = LoggedBy(u"AvsStreams");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"InputAudioStream::SetCodecType Create Decoder (6) failed"), 1);
}

// The video stream on a virtual clock.
class VideoStreamTest : public StreamTest {
protected:
    int64_t now = 10'000'000;
    VideoStream::Clock Clock()
    {
        return [this] { return now; };
    }
    static CObjPtr<CAvsMsg_STREAM> Video(WORD type, DWORD timestamp)
    {
        CObjPtr<CAvsMsg_STREAM> m;
        if (type == AVSMSGID_VIDEO_STREAM)
            m = new CAvsMsg_VIDEO_STREAM;
        else if (type == AVSMSGID_VIDEO_STREAM2)
            m = new CAvsMsg_VIDEO_STREAM2;
        else
            m = new CAvsMsg_FEC_DATA;
        m->m_dwTimestamp = timestamp;
        return m;
    }
};

TEST_F(VideoStreamTest, SubscribersSourceNoticesAndKeyFrameRequests)
{
    CObjPtr<Member> source = new Member(u"src");
    CObjPtr<Member> v1 = new Member(u"v1");
    CObjPtr<Member> v2 = new Member(u"v2");
    CObjPtr<VideoStream> stream = VideoStream::Create(source.Get(), 0, Clock());
    v1->m_protocolVersion = 7;
    stream->AddSubscriber(v1);
    EXPECT_TRUE(v1->sourceOn.empty()) << "inactive: no notice yet";
    stream->ChangeVideoSource(3, 11);
    EXPECT_EQ(v1->sourceOn.size(), 1u) << "a source change tells the subscribers even when inactive";
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 0u) << "construction counts as a request";

    now += 600'000;
    stream->Activate();
    EXPECT_EQ(v1->sourceOn.size(), 2u);
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 1u);
    now += 600'000;
    stream->AddSubscriber(v2);
    now += 100'000;
    stream->AddSubscriber(v1);
    EXPECT_EQ(v2->sourceOn.size(), 1u);
    EXPECT_EQ(v1->sourceOn.size(), 3u);
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 2u) << "two viewers within 100 ms: one request";
    EXPECT_EQ(stream->GetSubscriberCount(), 2u);

    // VIDEO_STREAM and VIDEO_STREAM2 reach everyone; FEC_DATA only protocol 8 and later.
    v2->m_protocolVersion = 8;
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 1));
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM2, 2));
    stream->OnVideoReceived(Video(AVSMSGID_FEC_DATA, 3));
    EXPECT_EQ(v1->streams.size(), 2u);
    EXPECT_EQ(v2->streams.size(), 3u);

    stream->Deactivate();
    EXPECT_EQ(v1->sourceOff, std::vector<DWORD>{source->GetClientId()});
    stream->RemoveSubscriber(v1);
    EXPECT_EQ(stream->GetSubscriberCount(), 1u);
    stream->ClearUser();
    now += 1'000'000;
    stream->Activate(); // no user: nothing sent, nothing dereferenced
    EXPECT_EQ(v2->sourceOn.size(), 1u);
    VideoStream::Unregister(stream->GetStreamId(), stream.Get());
}

// A viewer who starts watching right after the source's stream came on (the callee's camera switched
// on as the caller subscribes): the key frame asked at the activation may have left before this viewer
// watched, so its own request, too soon to be asked at once, is asked at the source's first packet
// after the interval, and only once; without it the viewer waits for the encoder's next periodic key
// frame. A packet of a source nobody asked anything of asks nothing.
TEST_F(VideoStreamTest, ViewerJoiningRightAfterARequestGetsItsKeyFrameAskedLater)
{
    CObjPtr<Member> source = new Member(u"src");
    CObjPtr<Member> viewer = new Member(u"viewer");
    CObjPtr<VideoStream> stream = VideoStream::Create(source.Get(), 0, Clock());
    now += 600'000;
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 1));
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 0u) << "nothing owed";
    stream->Activate();
    ASSERT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 1u);
    now += 100'000;
    stream->AddSubscriber(viewer);
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 1u) << "too soon after the activation's";
    now += 300'000;
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 2));
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 1u) << "still within the interval";
    EXPECT_EQ(viewer->streams.size(), 1u);
    now += 100'000;
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 3));
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 2u) << "the viewer's request, asked now";
    for (DWORD i = 4; i < 10; ++i) {
        now += 400'000;
        stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, i));
    }
    EXPECT_EQ(source->CountOf(AVSMSGID_FAST_UPDATE_PICTURE), 2u) << "asked once";
    EXPECT_EQ(viewer->streams.size(), 8u);
    stream->ClearUser();
    VideoStream::Unregister(stream->GetStreamId(), stream.Get());
}

// The delay window: a first packet, then 15 whose media times span 300 ms; the report is how much
// longer they took to arrive. The fourteenth sends nothing; audio from the source suspends it all.
TEST_F(VideoStreamTest, DelayReportsOverFifteenPacketWindows)
{
    CObjPtr<Member> source = new Member(u"src");
    source->onLogin();
    CObjPtr<VideoStream> stream = new VideoStream(source.Get(), 0, Clock());
    struct Case {
        int64_t arrivalMs;
        DWORD delay;
    } cases[] = {{420, 120}, {280, 0}, {300, 0}, {301, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrivalMs);
        source->Clear();
        stream->Activate();
        stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 5000));
        const int64_t start = now;
        for (DWORD i = 1; i <= 15; ++i) {
            now = start + c.arrivalMs * 1000 * i / 15;
            stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 5000 + 20 * i));
            if (i == 14) {
                EXPECT_EQ(source->CountOf(AVSMSGID_COMM_STATUS_AUDIO_DELAY), 0u);
            }
        }
        ASSERT_EQ(source->CountOf(AVSMSGID_COMM_STATUS_AUDIO_DELAY), 1u);
        EXPECT_EQ(static_cast<CAvsMsg_COMM_STATUS_AUDIO_DELAY*>(source->messages.back().Get())->m_dwValue, c.delay);
    }
    source->onAudioOutOn();
    source->Clear();
    for (DWORD i = 0; i < 40; ++i) {
        now += 100'000;
        stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 5000 + i));
    }
    EXPECT_EQ(source->CountOf(AVSMSGID_COMM_STATUS_AUDIO_DELAY), 0u) << "the source sends audio";
    source->onLogout();
    stream->ClearUser();
    stream->OnVideoReceived(Video(AVSMSGID_VIDEO_STREAM, 1)); // no user: nothing happens
}

// Video sources of a group and subscriptions through the users: the source values, the registry, and
// a logout that takes the viewer out of every source of the group.
TEST_F(StreamTest, VideoSourcesAndSubscriptionsThroughTheUsers)
{
    auto users = Join({new Member(u"a"), new Member(u"b")});
    Member& a = *users[0];
    Member& b = *users[1];
    // CUserBase itself makes no video stream; a connected user does at construction.
    CObjPtr<VideoStream> video = VideoStream::Create(&a, 0);
    a.SetVideoStream(video);
    VideoStream::Register(video->GetStreamId(), nullptr);
    EXPECT_TRUE(b.onVideoInOn(a.GetClientId()));
    EXPECT_FALSE(a.onVideoInOn(b.GetClientId())) << "b has no video stream";
    EXPECT_TRUE(a.onVideoInOn(12345)) << "no such user: ignored";
    ASSERT_TRUE(a.onVideoOutOn(3, 11));
    EXPECT_EQ(VideoStream::Find(video->GetStreamId()).Get(), video.Get());
    EXPECT_TRUE(video->IsActive());
    EXPECT_EQ(b.sourceOn.size(), 1u);
    a.onVideoOutOn(3, 11);
    EXPECT_EQ(b.sourceOn.size(), 1u) << "the same values again: only the reply";
    a.onVideoOutOn(4, 11);
    EXPECT_EQ(b.sourceOn.size(), 2u);
    b.onLogout();
    EXPECT_EQ(video->GetSubscriberCount(), 0u) << "the logout unsubscribed b";
    a.onLogout();
    EXPECT_FALSE(VideoStream::Find(video->GetStreamId()));
    EXPECT_FALSE(video->IsActive());
}

} // namespace
