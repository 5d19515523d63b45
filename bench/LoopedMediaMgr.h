// A media manager on the fake sound back end whose sent audio goes to `sink`, started for a call
// with itself: AMR-NB in 20 ms packets, sending and receiving stream 7 over `transport`, its
// settings in `ini`. Null, with the benchmark skipped, when its thread did not settle.
#pragma once

#include "avsctrl/MediaMgr.h"
#include "platform/audio/FakeAudio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace velmo_bench {

// Hands every sent audio message straight back to the same manager, as a relay echoing the stream
// would; the other events are dropped.
class Loopback : public CMediaMgr_Events {
public:
    void OnAudioRenderStatus(int) override {}
    void OnAudioCaptureStatus(int) override {}
    void OnVideoCaptureStatus(int) override {}
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override { mgr->OnAudioStream(msg); }
    void SendAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC*) override {}
    void OnAudioInfo(CAudioInfoEvent*) override {}
    void OnAudioInDelay(int) override {}
    void OnAudioMix(const int16_t*, DWORD, DWORD) override {}
    void OnAudioInStopped() override {}
    void OnAudioOutStopped() override {}
    CMediaMgr* mgr = nullptr;
};

inline CObjPtr<CMediaMgr> StartLoopedMediaMgr(benchmark::State& state, CMediaMgr_Events& sink,
                                              const std::u16string& ini, int transport)
{
    CObjPtr<CMediaMgr> mgr = new CMediaMgr(&sink, std::make_shared<audio::FakeBackend>(), false);
    mgr->SetIniPath(ini);
    CObjPtr<CMediaParams> params = new CMediaParams;
    params->m_AudioCodecType = 5;
    params->m_AudioPacketTime = 20;
    params->m_WallClockId = 1;
    mgr->Create(params.Get());
    mgr->m_transport = transport;
    mgr->AudioOutOn(7);
    mgr->AudioInOn(7);
    CObjPtr<CMediaManagerCommandTask> settled = mgr->PushCommand(12);
    if (!settled || !settled->Wait(10000)) {
        state.SkipWithError("the manager did not start");
        return {};
    }
    return mgr;
}

} // namespace velmo_bench
