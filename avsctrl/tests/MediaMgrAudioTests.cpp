// Audio between two media managers back to back, each on a fake sound back end moved 10 ms at a time:
// a tone made by sox in A's microphone comes out of B's speaker; lost packets are rebuilt from parity or
// concealed; B's echo does not come back to A.
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/Text.h"
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "testing/AudioAnalysis.h"

#include <algorithm>
#include <cmath>

using namespace mediamgr_tests;

namespace {

constexpr WORD kStreamA = 11; // A's own audio stream
constexpr WORD kStreamB = 22;

class BackToBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        a.peer = &b;
        b.peer = &a;
    }
    void TearDown() override
    {
        for (Side* s : {&a, &b})
            if (s->mgr) {
                CObjPtr<CMediaManagerCommandTask> t = s->mgr->Destroy();
                EXPECT_TRUE(t && t->Wait(kWaitMs));
            }
        // Neither side may reach the other once one is gone.
        a.peer = b.peer = nullptr;
        a.mgr = b.mgr = nullptr;
        g_DbgDisableAEC = 0; // process-wide, read from the files at Create
    }

    // Starts both managers with `codec` and the given settings for A (key, value pairs).
    using Keys = std::vector<std::pair<const char16_t*, const char16_t*>>;
    void Start(int codec, Keys iniA = {}, int transport = 1, Keys iniB = {})
    {
        const std::u16string iniPathA = win::Utf8ToUtf16(dir.Path()) + u"/a.ini";
        for (const auto& [k, v] : iniA)
            ASSERT_TRUE(WritePrivateProfileStringW(u"config", k, v, iniPathA.c_str()));
        const std::u16string iniPathB = win::Utf8ToUtf16(dir.Path()) + u"/b.ini";
        for (const auto& [k, v] : iniB)
            ASSERT_TRUE(WritePrivateProfileStringW(u"config", k, v, iniPathB.c_str()));
        int n = 0;
        for (Side* s : {&a, &b}) {
            s->mgr = new CMediaMgr(s, s->backend, false);
            s->mgr->SetIniPath(s == &a ? iniPathA : iniPathB);
            CObjPtr<CMediaParams> params = new CMediaParams;
            params->m_AudioCodecType = DWORD(codec);
            params->m_AudioPacketTime = 20;
            params->m_WallClockId = WORD(++n);
            ASSERT_TRUE(s->mgr->Create(params.Get()));
            s->mgr->m_transport = transport;
        }
        ASSERT_TRUE(a.mgr->AudioOutOn(kStreamA));
        ASSERT_TRUE(b.mgr->AudioInOn(kStreamA));
        ASSERT_TRUE(b.mgr->AudioOutOn(kStreamB));
        ASSERT_TRUE(a.mgr->AudioInOn(kStreamB));
        for (Side* s : {&a, &b}) {
            // Twice: the engine's start is queued while Create runs.
            ASSERT_TRUE(Settle(*s->mgr));
            ASSERT_TRUE(Settle(*s->mgr));
            ASSERT_TRUE(s->mgr->IsAudioEngineRunning());
            engines.push_back(CObjPtr<IMMFullDuplex>(static_cast<IMMFullDuplex*>(s->mgr->GetAudioEngine().Get())));
        }
    }
    // Moves both sides on by `ms`, 10 ms at a time.
    void Run(int ms)
    {
        for (int t = 0; t < ms; t += 10)
            for (size_t i = 0; i < engines.size(); ++i) {
                Side& s = i == 0 ? a : b;
                s.backend->Advance(10);
                engines[i]->PumpCapture();
                engines[i]->TopUp();
                if (afterStep)
                    afterStep(s);
            }
    }

    testsupport::TempFolder dir{"velmo-mm-audio"};
    Side a, b;
    std::vector<CObjPtr<IMMFullDuplex>> engines;
    std::function<void(Side&)> afterStep;
};

// A 1 kHz tone at a quarter of full scale.
std::vector<int16_t> Tone(const std::string& folder, int seconds)
{
    return SoxSignal(folder, std::to_string(seconds) + " sine 1000 vol 0.25");
}

class ToneThroughCodec : public BackToBack, public ::testing::WithParamInterface<int> {};

TEST_P(ToneThroughCodec, ToneInAsMicrophoneComesOutOfBsSpeaker)
{
    const std::vector<int16_t> tone = Tone(dir.Path(), 4);
    ASSERT_EQ(tone.size(), 128000u);
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    // The level is the codec's alone: the echo canceller's gain control stays out. Parity goes along
    // (two frames a message for the 10 ms codecs) and must not make the receiver conceal anything.
    Start(GetParam(), {{u"DisableAEC", u"1"}}, 1, {{u"DisableAEC", u"1"}});
    Run(4000);

    const std::vector<int16_t> played = b.backend->Played();
    const SoxStat in = Measure(dir.Path(), tone, 1.5, 2);
    const SoxStat out = Measure(dir.Path(), played, 2, 1.5);
    EXPECT_NEAR(out.hz, 1000, 30) << out.text;
    ASSERT_GT(out.rms, 0) << out.text;
    EXPECT_NEAR(20 * std::log10(out.rms / in.rms), 0, 3) << out.text;
    EXPECT_EQ(b.mgr->GetConcealedFrames(), 0u) << b.mgr->GetMissingFrames();
    // Clock stamps went across: B knows A's clock.
    EXPECT_GE(a.stamps, 1);
    EXPECT_TRUE(b.mgr->TimeSyncs().Lookup(1));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ToneThroughCodec, ::testing::Values(0, 4, 5),
                         [](const auto& info) { return "codec" + std::to_string(info.param); });

TEST_F(BackToBack, LostPacketsAreRebuiltFromParityOrConcealed)
{
    struct Result {
        ULONGLONG concealed;
        size_t parity;
        size_t data;
    };
    const std::vector<int16_t> tone = Tone(dir.Path(), 4);
    const auto run = [&](const char16_t* pec) {
        a.sent.clear();
        Start(5, {{u"LossOneEvery", u"3"}, {u"EnablePEC", pec}});
        a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
        Run(3000);
        Result r{b.mgr->GetConcealedFrames(), 0, 0};
        for (const auto& p : a.Sent())
            (p.codec == 7 ? r.parity : r.data)++;
        TearDown();
        engines.clear();
        SetUp();
        return r;
    };
    const Result with = run(u"1");
    const Result without = run(u"0");
    // One of every three messages is not sent; of each group of five, those with a single loss are
    // rebuilt from the group's parity (one group in three with this pattern).
    ASSERT_GT(with.data, 50u);
    EXPECT_GT(with.parity, with.data / 3 / 2 - 2);
    EXPECT_EQ(without.parity, 0u);
    const double lost = double(without.data) / 2; // data sent is two thirds of the messages
    EXPECT_NEAR(double(without.concealed), lost, lost * 0.15);
    EXPECT_NEAR(double(with.concealed), lost * 4 / 5, lost * 0.15);
    EXPECT_LT(with.concealed, without.concealed);
}

TEST_F(BackToBack, NoParityOverTcp)
{
    Start(5, {}, CMediaMgr::kTransportTcp);
    const std::vector<int16_t> tone = Tone(dir.Path(), 1);
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    Run(500);
    const auto sent = a.Sent();
    ASSERT_GT(sent.size(), 10u);
    for (const auto& p : sent)
        EXPECT_NE(p.codec, 7);
}

TEST_F(BackToBack, AfterAudioInOffArrivingAudioIsRefused)
{
    const std::vector<int16_t> tone = Tone(dir.Path(), 1);
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    Start(5);
    Run(500);
    EXPECT_GE(b.mgr->GetPlayStreamTime(), 0);
    ASSERT_TRUE(b.mgr->AudioInOff());
    ASSERT_TRUE(Settle(*b.mgr));
    CObjPtr<CAvsMsg_AUDIO_STREAM> msg = new CAvsMsg_AUDIO_STREAM;
    msg->m_bCodecId = 5;
    msg->m_wStreamId = kStreamA;
    EXPECT_FALSE(b.mgr->OnAudioStream(msg.Get()));
    EXPECT_EQ(b.mgr->GetPlayStreamTime(), -1);
    EXPECT_EQ(b.mgr->TimeSyncs().GetCount(), 0u);
}

// B's speaker comes back into B's microphone 100 ms later at -6 dB; after the canceller has
// converged, A hears its own tone at least 20 dB below the original.
TEST_F(BackToBack, EchoOfBsSpeakerDoesNotReturnToA)
{
    const std::vector<int16_t> tone = SoxSignal(dir.Path(), "8 sine 1000 vol 0.25");
    ASSERT_FALSE(tone.empty());
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    std::vector<int16_t> echo; // what B played, in B's microphone's sample count
    std::mutex echoLock;
    b.backend->SetMicSignal([&](uint64_t i) -> int16_t {
        std::lock_guard<std::mutex> g(echoLock);
        return i >= 3200 && i - 3200 < echo.size() ? int16_t(echo[i - 3200] / 2) : int16_t(0);
    });
    afterStep = [&](Side& s) {
        if (&s != &b)
            return;
        std::vector<int16_t> played = b.backend->Played();
        std::lock_guard<std::mutex> g(echoLock);
        echo = std::move(played);
    };
    Start(5);
    Run(8000);
    const std::vector<int16_t> heardByA = a.backend->Played();
    const SoxStat original = Measure(dir.Path(), tone, 5, 2);
    const SoxStat back = Measure(dir.Path(), heardByA, 5.5, 2);
    ASSERT_GT(original.rms, 0);
    EXPECT_LT(20 * std::log10(std::max(back.rms, 1e-9) / original.rms), -20) << back.text;
}

// Codec types with a decoder only (1, 3, 8) play what arrives and send nothing; a type with neither
// coder refuses everything; going back to a full codec sends again.
TEST_F(BackToBack, CodecChangesRebuildWhatTheTypeAllows)
{
    const std::vector<int16_t> tone = Tone(dir.Path(), 3);
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    b.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    Start(5);
    struct Case {
        int type;
        bool plays, sends;
    };
    for (const Case c : {Case{1, true, false}, Case{8, true, false}, Case{2, false, false}, Case{99, false, false},
                         Case{5, true, true}}) {
        b.mgr->SetAudioCodec(c.type);
        b.sent.clear();
        CObjPtr<CAvsMsg_AUDIO_STREAM> msg = new CAvsMsg_AUDIO_STREAM;
        msg->m_bCodecId = BYTE(c.type);
        msg->m_wStreamId = kStreamA;
        msg->m_dwTimestamp = 20;
        const BYTE frame[60] = {};
        msg->m_payload.Write(frame, sizeof frame);
        EXPECT_EQ(b.mgr->OnAudioStream(msg.Get()), c.plays) << c.type;
        Run(300);
        EXPECT_EQ(!b.Sent().empty(), c.sends) << c.type;
    }
}

TEST_F(BackToBack, RecordingMixAndStopStamp)
{
    const std::vector<int16_t> tone = Tone(dir.Path(), 1);
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    Start(5);
    Run(200);
    a.mgr->m_recording = 1;
    Run(500);
    a.mgr->m_recording = 0;
    {
        std::lock_guard<std::mutex> g(a.lock);
        // 10 ms at 22,050 Hz per callback.
        EXPECT_EQ(a.mix.size() % 220, 0u);
        EXPECT_GE(a.mix.size(), 220u * 45);
    }
    const int stamps = a.stamps;
    ASSERT_TRUE(a.mgr->AudioOutOff());
    EXPECT_EQ(a.stamps, stamps + 1); // the reset stamp goes at once
    ASSERT_TRUE(Settle(*a.mgr));
    CObjPtr<CTimeSync> clock = b.mgr->TimeSyncs().Lookup(1);
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->ToClock(1000), -1); // B knows A's stream was reset
    const size_t sent = a.Sent().size();
    Run(200);
    EXPECT_EQ(a.Sent().size(), sent);
}

// A backlog of silence is played down to 360 ms by dropping silent frames; a backlog of speech is not.
TEST_F(BackToBack, SilenceAboveThreeHundredSixtyMsIsDropped)
{
    std::unique_ptr<CAudioEncoder> encoder(CreateAudioEncoder(5));
    ASSERT_TRUE(encoder);
    const std::vector<float> tone = velmo_test::Tone(1000, 8000, 160 * 60, 8000);
    for (const BYTE flags : {BYTE(0), BYTE(1)}) {
        Start(5);
        for (int i = 0; i < 60; ++i) {
            CObjPtr<CAvsMsg_AUDIO_STREAM> msg = new CAvsMsg_AUDIO_STREAM;
            msg->m_bCodecId = 5;
            msg->m_wStreamId = kStreamA;
            msg->m_dwTimestamp = DWORD(1000 + 20 * i);
            msg->m_bFrameFlags = flags;
            std::vector<BYTE> coded(size_t(encoder->CodedBytesPerFrame()));
            int kind = 0;
            ASSERT_TRUE(encoder->Encode(tone.data() + 160 * i, coded.data(), &kind));
            msg->m_payload.Write(coded.data(), DWORD(coded.size()));
            ASSERT_TRUE(b.mgr->OnAudioStream(msg.Get()));
        }
        b.backend->Advance(10);
        engines[1]->PumpCapture();
        engines[1]->TopUp(); // about 110 ms of speaker
        const LONGLONG played = b.mgr->GetPlayStreamTime() - 1000;
        if (flags == 0)
            EXPECT_GE(played, 1200 - 360 - 20) << "silence";
        else
            EXPECT_LE(played, 200) << "speech";
        TearDown();
        engines.clear();
        SetUp();
    }
}

// A second of speech is flagged voice in A's packets for the second and the 440 ms after it, then
// silence; the flags never flap back.
TEST_F(BackToBack, VoiceFlagsHangOverAfterSpeech)
{
    const std::vector<int16_t> tone = SoxSignal(dir.Path(), "1 sine 300 vol 0.25");
    a.backend->SetMicSignal([&](uint64_t i) { return i < tone.size() ? tone[i] : int16_t(0); });
    Start(5);
    Run(2500);
    std::vector<BYTE> flags;
    for (const auto& p : a.Sent())
        if (p.codec != 7)
            flags.push_back(p.flags);
    ASSERT_GT(flags.size(), 110u);
    const size_t voiced = size_t(std::count(flags.begin(), flags.end(), BYTE(1)));
    EXPECT_GE(voiced, 50u + 22u);      // the tone's 20 ms messages and the 44 frames of hang-over
    EXPECT_LE(voiced, 50u + 22u + 15u); // and little more than the canceller's own detection lag
    EXPECT_TRUE(std::all_of(flags.begin(), flags.begin() + long(voiced), [](BYTE f) { return f == 1; }));
    EXPECT_TRUE(std::all_of(flags.begin() + long(voiced), flags.end(), [](BYTE f) { return f == 0; }));
}

} // namespace
