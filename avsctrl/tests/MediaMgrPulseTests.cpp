// Two media managers back to back on a PulseAudio daemon of the test's own: a tone fed into the
// microphone sink reaches A's microphone, goes to B as packets and is recorded from the monitor of the
// speaker sink that B plays into.
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/Text.h"
#include "testing/PulseBackend.h"

#include <cmath>

using namespace mediamgr_tests;

namespace {

TEST(MediaMgrPulseTest, ToneFromAsMicrophoneSinkIsRecordedFromBsSpeakerMonitor)
{
#if defined(__SANITIZE_THREAD__)
    // PulseAudio's client library, not built for ThreadSanitizer, locks inside itself in ways it cannot see.
    GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
    testsupport::PulseDaemon daemon;
    ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
    std::shared_ptr<audio::IBackend> backend = audio::CurrentBackend();

    // The echo canceller's gain control stays out: the level is the codec's alone.
    const std::u16string ini = win::Utf8ToUtf16(daemon.Folder()) + u"/velmo.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"config", u"DisableAEC", u"1", ini.c_str()));

    Side a, b;
    a.peer = &b;
    b.peer = &a;
    WORD clock = 0;
    for (Side* s : {&a, &b}) {
        s->mgr = new CMediaMgr(s, backend, true);
        s->mgr->SetIniPath(ini);
        s->mgr->m_transport = CMediaMgr::kTransportUdp;
        CObjPtr<CMediaParams> params = new CMediaParams;
        params->m_AudioCodecType = 5;
        params->m_AudioPacketTime = 20;
        params->m_WallClockId = ++clock;
        params->m_SpeakerDevice = audio::DeviceGuid("velmo_spk");
        params->m_MicDevice = audio::DeviceGuid("velmo_mic.monitor");
        ASSERT_TRUE(s->mgr->Create(params.Get()));
    }
    ASSERT_TRUE(a.mgr->AudioOutOn(11));
    ASSERT_TRUE(b.mgr->AudioInOn(11));
    for (Side* s : {&a, &b}) {
        ASSERT_TRUE(Settle(*s->mgr));
        ASSERT_TRUE(Settle(*s->mgr));
        ASSERT_TRUE(s->mgr->IsAudioEngineRunning());
        EXPECT_EQ(s->renderStatus, 0);
        EXPECT_EQ(s->captureStatus, 0);
    }

    // Both engines run: A sends its microphone's silence.
    ASSERT_TRUE(a.WaitSent(20));
    const std::string raw = daemon.Folder() + "/spk.raw";
    const auto run = daemon.Shell("sox -n -t raw -r 32000 -e signed -b 16 -c 1 - synth 5 sine 1000 vol 0.25 | "
                                  "pacat --raw --device=velmo_mic --format=s16le --rate=32000 --channels=1 & "
                                  "parec --raw --device=velmo_spk.monitor --format=s16le --rate=32000 --channels=1 "
                                  "| head -c 320000 > '" + raw + "'; wait");
    ASSERT_EQ(run.status, 0) << run.err;
    for (Side* s : {&a, &b}) {
        CObjPtr<CMediaManagerCommandTask> t = s->mgr->Destroy();
        ASSERT_TRUE(t && t->Wait(kWaitMs));
    }
    a.peer = b.peer = nullptr;
    g_DbgDisableAEC = 0;

    // The loudest second of the recording: on a busy machine the real-time pair may start late or
    // stall for a moment, but a second of the tone comes through whole.
    const std::vector<int16_t> recorded = ReadRaw(raw);
    ASSERT_GE(recorded.size(), 64000u);
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t at = 0; at + 32000 <= recorded.size(); at += 1600) {
        double e = 0;
        for (size_t k = at; k < at + 32000; ++k)
            e += double(recorded[k]) * recorded[k];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = at;
        }
    }
    const size_t start = best;
    const SoxStat stat = Measure(daemon.Folder(), std::vector<int16_t>(recorded.begin() + long(start), recorded.end()), 0, 1);
    EXPECT_NEAR(stat.hz, 1000, 30) << stat.text;
    ASSERT_GT(stat.rms, 0) << stat.text;
    EXPECT_NEAR(20 * std::log10(stat.rms / (0.25 / std::sqrt(2.0))), 0, 3) << stat.text;
}

} // namespace
