// The full-duplex engine on the fake back end's virtual clock: read sizes, the measured clock ratio,
// opening results, silence paths, stop and resume, and a back end that disappears.
#include "devices/tests/DevicesTestSupport.h"

using audio::Direction;
using devices_tests::DevicesLogTest;
using devices_tests::FakeEngine;
using devices_tests::RecordingEvents;

namespace {

// Notes how many bytes each frame took from the microphone ring.
class ReadSizeEvents : public RecordingEvents {
public:
    explicit ReadSizeEvents(CWMMCircularBuffer& ring) : m_ring(ring), m_last(ring.TotalRead()) {}
    void Process(float* speaker, float* microphone, int count) override
    {
        const ULONGLONG total = m_ring.TotalRead();
        sizes.push_back(static_cast<DWORD>(total - m_last));
        m_last = total;
        RecordingEvents::Process(speaker, microphone, count);
    }
    std::vector<DWORD> sizes;

private:
    CWMMCircularBuffer& m_ring;
    ULONGLONG m_last;
};

class ThrowingEvents : public IFullDuplex_Events {
public:
    void Process(float* speaker, float*, int count) override
    {
        ++calls;
        if (calls % 2)
            throw std::runtime_error("handler failed");
        for (int i = 0; i < count; ++i)
            speaker[i] = 500;
    }
    int calls = 0;
};

} // namespace

TEST(EngineReadSizeTest, CalcSizeCarriesTheFractionOfABytePair)
{
    struct Case {
        double f;
        std::vector<DWORD> sizes;
    } cases[] = {
        {1.0, {640, 640, 640, 640, 640}},
        {1.04, {616, 616, 616, 614, 616, 616, 614}},
        {0.99, {646, 646, 646, 646, 648}},
    };
    for (const auto& c : cases) {
        double remainder = 0;
        std::vector<DWORD> got;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            got.push_back(IMMFullDuplex::CalcSize(c.f, remainder));
        EXPECT_EQ(got, c.sizes) << "f=" << c.f;
    }
}

// The ring's fill steers the read: between 30 and 100 ms every read is 640 bytes, above 100 ms the
// reads grow (f = 0.99) until it drains.
TEST(EngineReadSizeTest, RingFillSteersTheReadSize)
{
    struct Case {
        DWORD prefillBytes;
        std::vector<DWORD> first;
    } cases[] = {
        {4800, {640, 640, 640, 640, 640}}, // 75 ms (64 bytes a millisecond)
        {9600, {646, 646, 646, 646, 648}}, // 150 ms
    };
    for (const auto& c : cases) {
        FakeEngine e;
        ASSERT_EQ(e.Initialize(), S_OK);
        CObjPtr<ReadSizeEvents> events = new ReadSizeEvents(e.engine->MicBuffer());
        e.engine->SetEvents(events.Get());
        ASSERT_TRUE(e.engine->MicBuffer().Write(std::vector<BYTE>(c.prefillBytes).data(), c.prefillBytes));
        e.engine->Run();
        e.engine->TopUp(); // the first pass fills the speaker queue: 11 frames
        ASSERT_GE(events->sizes.size(), c.first.size());
        EXPECT_EQ(std::vector<DWORD>(events->sizes.begin(), events->sizes.begin() + long(c.first.size())), c.first)
            << "prefill " << c.prefillBytes;
    }
}

// Speaker and microphone clocks apart: the ratio measured from the two positions after 6 s, held
// within 4 %; inside that range the ring keeps its level and the speaker never runs dry.
TEST(EngineDriftTest, ClockRatioFollowsTheDevicesWithinFourPercent)
{
    struct Case {
        double micRate;
        double ratio;
        bool steady; // within the limits: the ring holds its level
    } cases[] = {
        {32000, 1.0, true},   {31100, 32000.0 / 31100, true}, {32900, 32000.0 / 32900, true},
        {28000, 1.04, false}, {36000, 0.96, false},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        e.backend->SetRates(32000, c.micRate);
        e.backend->SetMicSignal([](uint64_t i) { return int16_t(i % 1000); });
        ASSERT_EQ(e.Initialize(), S_OK);
        CObjPtr<RecordingEvents> events = new RecordingEvents;
        e.engine->SetEvents(events.Get());
        ASSERT_TRUE(e.engine->MicBuffer().Write(std::vector<BYTE>(1600).data(), 1600));
        e.engine->Run();
        e.engine->TopUp();
        for (int i = 0; i < 590; ++i)
            e.Step();
        EXPECT_EQ(e.engine->ClockRatio(), 1.0) << "measured before 6 s";
        for (int i = 0; i < 20; ++i)
            e.Step();
        EXPECT_NEAR(e.engine->ClockRatio(), c.ratio, 0.002) << "mic " << c.micRate;
        if (!c.steady)
            continue;
        ULONGLONG most = 0;
        for (int i = 0; i < 3000; ++i) { // 30 s more
            e.Step();
            most = std::max(most, e.engine->MicBuffer().Available());
        }
        // Steered back to 100 ms at most, never near an overrun (half the ring, 250 ms).
        EXPECT_LE(e.engine->MicBuffer().Available(), 6400u + 640) << "mic " << c.micRate;
        EXPECT_LT(most, 12800u) << "mic " << c.micRate;
        EXPECT_EQ(e.backend->Underruns(), 0u);
        // One frame per 10 ms of speaker sound.
        EXPECT_NEAR(events->frames, 3621, 2) << "mic " << c.micRate;
    }
}

// Equal clocks and a ring between 30 and 100 ms: the microphone's samples come through unchanged.
TEST(EngineDriftTest, EqualClocksCopyTheMicrophoneThrough)
{
    FakeEngine e;
    e.backend->SetMicSignal([](uint64_t i) { return int16_t(i % 1000); });
    ASSERT_EQ(e.Initialize(), S_OK);
    CObjPtr<RecordingEvents> events = new RecordingEvents;
    e.engine->SetEvents(events.Get());
    // 50 ms left in the ring once the first pass has taken its 11 frames.
    ASSERT_TRUE(e.engine->MicBuffer().Write(std::vector<BYTE>(8640).data(), 8640));
    e.engine->Run();
    e.engine->TopUp();
    for (int i = 0; i < 100; ++i)
        e.Step();
    const std::vector<float>& mic = events->mic;
    ASSERT_GT(mic.size(), 6400u);
    for (size_t i = mic.size() - 3200; i < mic.size(); ++i)
        ASSERT_EQ(int(mic[i]), (int(mic[i - 1]) + 1) % 1000) << i;
}

TEST(EngineOutDelayTest, AnHourOfBytesWithARestartedPositionResetsAndAPositionPastTheWrittenQueuesNothing)
{
    struct Case {
        DWORD written, position, delay, writtenAfter;
    } cases[] = {
        {1000, 200, 800, 1000},
        {230400000, 1000, 0, 1000},                 // an hour written, the device restarted
        {230400000, 115200000, 115200000, 230400000}, // the position at half the hour: no reset
        {230399998, 10, 230399988, 230399998},       // just below an hour: no reset
        {1000, 1002, 0, 1002},                       // played a little past the written: nothing queued
        {640, 0, 640, 640},                          // nothing played yet
    };
    for (const auto& c : cases) {
        DWORD written = c.written;
        EXPECT_EQ(CWMMOut::OutDelay(written, c.position, 64000), c.delay);
        EXPECT_EQ(written, c.writtenAfter);
    }
}

class EngineTest : public DevicesLogTest {};

TEST_F(EngineTest, InitializeReportsEachDevice)
{
    struct Case {
        bool failSpeaker, failMic, noMics;
        HRESULT hr, spk, mic;
    } cases[] = {
        {false, false, false, S_OK, S_OK, S_OK},
        {false, true, false, S_OK, S_OK, E_FAIL},
        {true, false, false, S_OK, E_FAIL, S_OK},
        {false, false, true, E_FAIL, E_FAIL, E_FAIL},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        e.backend->FailOpen(Direction::Playback, c.failSpeaker);
        e.backend->FailOpen(Direction::Capture, c.failMic);
        if (c.noMics)
            e.backend->SetEndpoints(Direction::Capture, {});
        HRESULT spk = 1, mic = 1;
        EXPECT_EQ(e.Initialize(&spk, &mic), c.hr);
        EXPECT_EQ(spk, c.spk);
        EXPECT_EQ(mic, c.mic);
        // A failed device closes both again.
        EXPECT_EQ(e.engine->Speaker().IsOpen(), c.hr == S_OK && spk == S_OK && mic == S_OK);
    }
    const auto texts = Logged(u"MMWFullDuplex");
    EXPECT_EQ(CountStarting(texts, u"Open Wave In failed! mmr: 1"), 1u);
    EXPECT_EQ(CountStarting(texts, u"Open Wave Out failed! mmr: 1"), 1u);
    EXPECT_EQ(CountStarting(texts, u"CWMMOut ::Close()"), 3u); // two failures and the first case's close
}

// With nothing recorded the microphone frames are silence and the speaker still plays the handler's
// sound; a handler that throws costs only its own frame; without a handler the speaker plays silence.
TEST_F(EngineTest, SilentMicrophoneThrowingHandlerAndNoHandler)
{
    {
        FakeEngine e;
        e.backend->SetMicSignal([](uint64_t) { return int16_t(1234); });
        ASSERT_EQ(e.Initialize(), S_OK);
        CObjPtr<RecordingEvents> events = new RecordingEvents;
        e.engine->SetEvents(events.Get());
        e.engine->Run();
        e.engine->TopUp();
        for (int i = 0; i < 19; ++i) {
            e.backend->Advance(10); // recorded, but never moved to the ring
            e.engine->TopUp();
        }
        ASSERT_GT(events->frames, 20);
        for (float v : events->mic)
            ASSERT_EQ(v, 0.0f);
        const auto played = e.backend->Played();
        ASSERT_EQ(played.size(), 19u * 320);
        EXPECT_EQ(played.front(), 1);
        EXPECT_EQ(played[320], 2);
    }
    {
        FakeEngine e;
        ASSERT_EQ(e.Initialize(), S_OK);
        CObjPtr<ThrowingEvents> events = new ThrowingEvents;
        e.engine->SetEvents(events.Get());
        e.engine->Run();
        e.engine->TopUp();
        for (int i = 0; i < 5; ++i)
            e.Step();
        EXPECT_GT(events->calls, 10);
        const auto played = e.backend->Played();
        EXPECT_EQ(played[0], 0);     // the first call threw: silence
        EXPECT_EQ(played[320], 500); // the second did not
    }
    {
        FakeEngine e;
        ASSERT_EQ(e.Initialize(), S_OK);
        e.engine->Run();
        for (int i = 0; i < 5; ++i)
            e.Step();
        const auto played = e.backend->Played();
        ASSERT_EQ(played.size(), 5u * 320);
        EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t v) { return v == 0; }));
        EXPECT_GT(e.backend->Queued(), 3000u);
    }
}

TEST_F(EngineTest, RunTwiceStopAndResume)
{
    FakeEngine e;
    ASSERT_EQ(e.Initialize(), S_OK);
    CObjPtr<RecordingEvents> events = new RecordingEvents;
    e.engine->SetEvents(events.Get());
    e.engine->Run();
    e.engine->TopUp();
    const size_t queued = e.backend->Queued();
    EXPECT_EQ(queued, 11u * 320); // just over 100 ms
    e.engine->Run();              // already running: nothing changes
    e.engine->TopUp();
    EXPECT_EQ(e.backend->Queued(), queued);

    for (int i = 0; i < 50; ++i)
        e.Step();
    e.engine->Stop();
    EXPECT_EQ(e.backend->Queued(), 0u);
    const int frames = events->frames;
    e.Step();
    EXPECT_EQ(events->frames, frames); // stopped: no frames
    // Resumed: the speaker is topped up at once rather than after the hour's reset.
    e.engine->Run();
    e.engine->TopUp();
    EXPECT_EQ(e.backend->Queued(), 11u * 320);
    EXPECT_EQ(events->frames, frames + 11);
}

// A speaker that plays nothing keeps the queue full: the engine writes no more and says so once in
// the log, just after a second (the virtual clock's 10 ms steps), not at every pass.
TEST_F(EngineTest, ASpeakerThatNeverPlaysIsLoggedOnceAfterASecond)
{
    FakeEngine e;
    e.backend->SetRates(1e-6, 0); // the speaker's clock barely moves
    ASSERT_EQ(e.Initialize(), S_OK);
    e.engine->Run();
    e.engine->TopUp();
    const size_t queued = e.backend->Queued();
    for (int i = 0; i < 300; ++i)
        e.Step();
    EXPECT_EQ(e.backend->Queued(), queued) << "nothing more written to a full queue";
    std::vector<std::u16string> stuck;
    for (const std::u16string& text : Logged(u"MMWFullDuplex"))
        if (text.rfind(u"Speaker queue not draining", 0) == 0)
            stuck.push_back(text);
    EXPECT_EQ(stuck, (std::vector<std::u16string>{u"Speaker queue not draining for 1010 ms: 7040 bytes queued, 7040 written"}));
}

TEST_F(EngineTest, VanishedBackEndPlaysNothingAndClosesCleanly)
{
    FakeEngine e;
    ASSERT_EQ(e.Initialize(), S_OK);
    CObjPtr<RecordingEvents> events = new RecordingEvents;
    e.engine->SetEvents(events.Get());
    e.engine->Run();
    for (int i = 0; i < 10; ++i)
        e.Step();
    e.backend->Disappear();
    const int frames = events->frames;
    for (int i = 0; i < 10; ++i)
        e.Step();
    EXPECT_EQ(events->frames, frames);
    e.engine->Close();
    HRESULT spk = 0, mic = 0;
    EXPECT_EQ(e.Initialize(&spk, &mic), E_FAIL); // no devices any more
}

// The threads of a paced engine start and end with it, whatever the back end does.
TEST_F(EngineTest, PacedEngineThreadsAreJoinedOnClose)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    for (bool vanish : {false, true}) {
        CObjPtr<IMMFullDuplex> engine = new IMMFullDuplex(fake, true);
        DSDeviceList list(fake);
        HRESULT spk = 0, mic = 0;
        ASSERT_EQ(engine->Initialize(list.SpkDevices[0], list.MicDevices[0], &spk, &mic), S_OK);
        ASSERT_EQ(spk, S_OK);
        engine->Run();
        if (vanish)
            fake->Disappear();
        engine->Close();
        engine->Close();
    }
}
