// The call's audio inside the media manager: the engine's 10 ms callback, the microphone side (echo
// cancellation, encoding, packets, parity, clock stamps), the speaker side (jitter buffer, decoding,
// concealment, ring) and the recording mix.
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "avsctrl/MediaMgr.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstring>

#define MM_SITE(level) LOG_SITE_NAMED("avsc", u"MediaMgr", level)

namespace {

constexpr DWORD kSpkFrameBytes = kFrameSamples * sizeof(float); // 1,280 bytes of ring per 10 ms
constexpr int kHangOverMs = 450;
constexpr int kSilenceDropSpan = 360;
constexpr DWORD kJitterLogPeriod = 3000;
constexpr DWORD kLevelReportPeriod = 100;

// Converts `blocks` consecutive blocks of `in` samples into blocks of `out` samples.
void ResampleBlocks(CAudioResampler& r, const float* src, int in, float* dst, int out, int blocks)
{
    for (int b = 0; b < blocks; ++b)
        r.Resample(src + b * in, DWORD(in), dst + b * out, DWORD(out));
}

} // namespace

// ---- The 10 ms callback ---------------------------------------------------------------------------

CMediaMgr::DSDuplexEvent::DSDuplexEvent(CMediaMgr* owner) : m_owner(owner) {}

void CMediaMgr::DSDuplexEvent::ResetState()
{
    m_accumPos = 0;
    m_voice = false;
    m_hangOver = 0;
    m_lastReport = 0;
}

void CMediaMgr::DSDuplexEvent::Process(float* speaker, float* microphone, int count)
{
    if (count != int(kFrameSamples)) {
        std::fill(speaker, speaker + std::max(count, 0), 0.0f);
        return;
    }
    try {
        float spkRef[kFrameSamples];
        if (m_owner->OnSpkProcess(spkRef, count) == 0)
            m_plc.ConcealLostFrames(spkRef, count);

        float micOut[kFrameSamples];
        bool voice;
        Levels levels;
        {
            // Commands change the canceller's settings on the manager's thread.
            CriticalSectionLock aec(m_aecLock);
            m_sbacp.ProcessFrame(microphone, spkRef, micOut, speaker);
            voice = m_sbacp.GetMicSignalDetect();
            levels.gain = m_sbacp.GetMicGainDelta();
            float erl = 0, erle = 0;
            m_sbacp.GetEchoValues(&erl, &erle, &levels.echo);
            levels.spk = m_sbacp.GetSpkLevel_dB();
            levels.mic = m_sbacp.GetMicLevel_dB();
            levels.speech = m_sbacp.GetSpeechDetect();
        }
        switch (g_DbgDisableAEC.load(std::memory_order_relaxed)) {
        case 1:
            std::copy(microphone, microphone + count, micOut);
            std::copy(spkRef, spkRef + count, speaker);
            voice = true;
            break;
        case 2:
            std::copy(microphone, microphone + count, micOut);
            voice = true;
            break;
        default:
            break;
        }

        RecordingMix(speaker, micOut);
        ReportLevels(voice, levels);

        // The 44 frames (440 ms) after the last detected frame still count as voice.
        if (voice) {
            m_hangOver = 0;
        } else {
            ++m_hangOver;
            voice = m_hangOver * 10 < kHangOverMs;
        }

        std::copy(micOut, micOut + count, m_accum + m_accumPos);
        m_accumPos += count;
        if (m_accumPos >= 640) {
            m_accumPos = 0;
            m_owner->OnMicProcess(m_accum, voice);
        }
        m_voice = voice;
    } catch (...) {
        // Nothing passes the engine's callback; this frame is silent.
        std::fill(speaker, speaker + count, 0.0f);
    }
}

void CMediaMgr::DSDuplexEvent::ReportLevels(bool voice, const Levels& levels)
{
    const DWORD now = GetTickCount();
    if (m_lastReport == 0)
        m_lastReport = now - kLevelReportPeriod;
    if (now - m_lastReport < kLevelReportPeriod && levels.gain == 0)
        return;
    m_lastReport = now;
    CMediaMgr_Events* sink = m_owner->m_pEvents;
    if (!sink)
        return;
    const bool out = m_owner->m_audioOut.load() != 0;
    CObjPtr<CAudioInfoEvent> info = new CAudioInfoEvent;
    info->m_spkLevel_dB = m_owner->m_audioIn.load() ? levels.spk : -100.0f;
    info->m_micLevel_dB = out ? levels.mic : -100.0f;
    info->m_echo = levels.echo;
    info->m_voice = out && voice;
    info->m_micGainDelta = levels.gain;
    info->m_speech = levels.speech;
    sink->OnAudioInfo(info.Get());
}

void CMediaMgr::DSDuplexEvent::RecordingMix(const float* spkOut, const float* micOut)
{
    CMediaMgr_Events* sink = m_owner->m_pEvents;
    if (!m_owner->m_recording.load() || !sink)
        return;
    try {
        const DWORD t = timeGetTime();
        float mix[kFrameSamples];
        std::copy(spkOut, spkOut + kFrameSamples, mix);
        if (m_owner->m_audioOut.load())
            for (DWORD i = 0; i < kFrameSamples; ++i)
                mix[i] += micOut[i];
        m_owner->m_limiter.Process(mix, mix, int(kFrameSamples));
        float out[kRecordingSamples];
        m_owner->m_recordResampler.Resample(mix, kFrameSamples, out, kRecordingSamples);
        int16_t pcm[kRecordingSamples];
        FloatToShort(out, pcm, kRecordingSamples);
        sink->OnAudioMix(pcm, kRecordingSamples, t);
    } catch (...) {
    }
}

// ---- Speaker side ---------------------------------------------------------------------------------

int CMediaMgr::OnSpkProcess(float* frame, int count)
{
    CriticalSectionLock play(m_csPlay);
    if (!m_pDecoder)
        return 0;
    try {
        FillSpeakerRing();
        const DWORD want = DWORD(count) * sizeof(float);
        const DWORD got = m_spkRing.Read(frame, want, false);
        std::fill(reinterpret_cast<BYTE*>(frame) + got, reinterpret_cast<BYTE*>(frame) + want, BYTE(0));
        m_playUpdateTime = timeGetTime();
        return m_audioIn.load();
    } catch (...) {
        LogWrite(MM_SITE(LOG_ERROR), u"Exception in CMediaMgr::OnSpkProcess");
        return 0;
    }
}

void CMediaMgr::ConcealInto(float* out, int count)
{
    if (!m_pRecvPlc || !m_pRecvPlc->ConcealLostFrames(out, count))
        std::fill(out, out + count, 0.0f);
}

void CMediaMgr::FillSpeakerRing()
{
    if (!m_pJitter)
        return;
    const auto advance = [&] {
        LONGLONG t = m_playStreamTime.load();
        if (t > 0)
            m_playStreamTime = t + 10;
    };
    if (m_spkRing.Available() >= kSpkFrameBytes) {
        advance();
        return;
    }
    const DWORD now = timeGetTime();
    if (m_lastJitterLog == 0 || now - m_lastJitterLog >= kJitterLogPeriod) {
        m_lastJitterLog = now;
        LogWrite(MM_SITE(LOG_INFO), u"Jitter buffer delay: %ld", long(m_pJitter->GetDelay()));
    }
    const int rate = m_pDecoder->SamplesPerMs() * 1000;
    const int blockIn = rate / 100;
    const int samples = m_pDecoder->SamplesPerFrame();
    // Bounded: every round writes at least 10 ms or drops a frame the jitter buffer gave up.
    for (int round = 0; round < 1000 && m_spkRing.Available() < kSpkFrameBytes; ++round) {
        JitterFrame* f = m_pJitter->Get();
        if (!f) {
            advance();
            ++m_missingFrames;
            ConcealInto(m_decodeBuf.data(), blockIn);
            const float* src = m_decodeBuf.data();
            if (rate != int(kEngineRate)) {
                ResampleBlocks(m_decodeResampler, src, blockIn, m_decodeResampleBuf.data(), kFrameSamples, 1);
                src = m_decodeResampleBuf.data();
            }
            m_spkRing.Write(src, kSpkFrameBytes);
            continue;
        }
        bool silence = f->state == JitterFrame::kSilence;
        if (f->state == JitterFrame::kVoice || f->state == JitterFrame::kSilence) {
            int kind = f->state;
            if (!m_pDecoder->Decode(f->coded.data(), &kind, m_decodeBuf.data())) {
                ++m_concealedFrames;
                ConcealInto(m_decodeBuf.data(), samples);
            } else if (m_EnablePLC.load() && m_pRecvPlc &&
                       m_pRecvPlc->ProcessGoodFrames(m_smoothBuf.data(), m_decodeBuf.data(), samples)) {
                std::copy(m_smoothBuf.begin(), m_smoothBuf.end(), m_decodeBuf.begin());
            }
        } else {
            ++m_concealedFrames;
            // A codec that conceals a lost frame itself keeps its own state in step with the sender's;
            // the others miss the frame and the concealer fills it.
            if (m_pDecoder->Conceal(m_decodeBuf.data())) {
                if (m_EnablePLC.load() && m_pRecvPlc &&
                    m_pRecvPlc->ProcessGoodFrames(m_smoothBuf.data(), m_decodeBuf.data(), samples))
                    std::copy(m_smoothBuf.begin(), m_smoothBuf.end(), m_decodeBuf.begin());
            } else {
                ConcealInto(m_decodeBuf.data(), samples);
            }
        }
        const int blocks = samples / blockIn;
        const float* src = m_decodeBuf.data();
        if (rate != int(kEngineRate)) {
            ResampleBlocks(m_decodeResampler, src, blockIn, m_decodeResampleBuf.data(), kFrameSamples, blocks);
            src = m_decodeResampleBuf.data();
        }
        if (!silence) {
            bool active = false;
            for (int b = 0; b < blocks; ++b) {
                m_spkLevelMeter.Process(src + b * kFrameSamples, 1);
                active = m_spkLevelMeter.GetActivity();
            }
            if (active) {
                m_silenceCount = 0;
            } else if (++m_silenceCount * 10 >= kHangOverMs) {
                silence = true;
            }
        }
        // Silence is dropped while more than 360 ms wait: the delay shrinks by one frame.
        if (!(silence && m_pJitter->GetDelay() > kSilenceDropSpan))
            m_spkRing.Write(src, DWORD(blocks) * kSpkFrameBytes);
        m_playStreamTime = LONGLONG(f->timestamp);
        m_pJitter->Free(f);
    }
}

// ---- Microphone side ------------------------------------------------------------------------------

int CMediaMgr::OnMicProcess(const float* block, bool voice)
{
    CriticalSectionLock cap(m_csCapture);
    if (!m_pEncoder)
        return 0;
    try {
        if (!m_audioOut.load()) {
            m_sendStreamTime += 20;
            return 0;
        }
        const int rate = m_pEncoder->SamplesPerMs() * 1000;
        const float* src = block;
        int samples = 640;
        if (rate != int(kEngineRate)) {
            const int out = rate / 100;
            ResampleBlocks(m_encodeResampler, block, kFrameSamples, m_encodeResampleBuf.data(), out, 2);
            src = m_encodeResampleBuf.data();
            samples = 2 * out;
        }
        const int perFrame = m_pEncoder->SamplesPerFrame();
        const int frames = perFrame > 0 ? samples / perFrame : 0;
        CAudioPacketizer::Settings s;
        s.codecId = static_cast<BYTE>(m_pEncoder->CodecType());
        s.frameDuration = m_pEncoder->FrameDuration();
        s.codedBytes = m_pEncoder->CodedBytesPerFrame();
        s.packetTime = m_wAudioPacketTime.load();
        s.streamId = m_wOwnAudioStreamId.load();
        s.lossOneEvery = m_LossOneEvery.load();
        s.parity = m_EnablePEC.load() && m_transport.load() == kTransportUdp;
        s.haveSink = m_pEvents != nullptr;
        s.videoHold = m_pEvents && m_pEvents->IsVideoHold();
        const auto send = [this](CAvsMsg_AUDIO_STREAM* msg) { m_pEvents->SendAudioStream(msg); };
        for (int i = 0; i < frames; ++i) {
            int kind = kAudioFrameNone;
            if (!m_pEncoder->Encode(src + i * perFrame, m_codedBuf.data(), &kind) || kind == kAudioFrameNone)
                continue;
            const int status = voice ? CAudioPacketizer::kVoice : CAudioPacketizer::kSilence;
            if (m_packetizer.Add(m_codedBuf.data(), s.codedBytes, status, m_sendStreamTime.load(), s, send))
                m_sendStreamTime -= ULONGLONG(s.frameDuration);
        }
        SendTimeSync(false);
        m_sendStreamTime += 20;
        return 1;
    } catch (...) {
        LogWrite(MM_SITE(LOG_ERROR), u"Exception in CMediaMgr::OnMicProcess");
        return 0;
    }
}

// ---- Clock stamps ---------------------------------------------------------------------------------

void CMediaMgr::SendTimeSync(bool reset)
{
    try {
        CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> msg;
        {
            CriticalSectionLock cap(m_csCapture);
            msg = m_timeSyncSender.MakeStamp(GetTickCount64() & 0xFFFFFFFFull, reset, m_wOwnAudioStreamId.load(),
                                             m_wWallClockId.load(), m_sendStreamTime.load());
        }
        if (!msg || !m_pEvents)
            return;
        const auto entry = msg->GetEntry(0);
        if (!entry)
            return;
        m_pEvents->SendAudioTimeSync(msg.Get());
        const ULONGLONG clock = entry->wallClock.Get();
        LogWrite(MM_SITE(LOG_INFO), u"Send AUDIO_TIME_SYNC Clock Time: %I64u Stream Time: %lu r:%lu",
                 static_cast<unsigned long long>(clock), static_cast<unsigned long>(entry->dwStreamTime),
                 static_cast<unsigned long>(DWORD(clock) - entry->dwStreamTime));
    } catch (...) {
        LogWrite(MM_SITE(LOG_EXCEPTION), u"Exception!");
    }
}

void CMediaMgr::OnAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg)
{
    if (!msg)
        return;
    const DWORD n = msg->GetEntryCount();
    const auto first = msg->GetEntry(0);
    LogWrite(MM_SITE(LOG_INFO), u"CAvsMsg_AUDIO_TIME_SYNC received from AVS. n=%d, streamId=%ld, clockId=%ld",
             int(n), long(msg->m_wStreamId), long(first ? first->wWallClockId : 0));
    ApplyTimeSync(m_timeSyncs, *msg);
}

// ---- Receive --------------------------------------------------------------------------------------

bool CMediaMgr::OnAudioStream(CAvsMsg_AUDIO_STREAM* msg)
{
    if (!msg)
        return false;
    CriticalSectionLock play(m_csPlay);
    const bool accept = m_audioIn.load() && m_pDecoder && m_pJitter &&
                        (msg->m_bCodecId == m_pDecoder->CodecType() ||
                         msg->m_bCodecId == CAudioPacketizer::kParityCodecId) &&
                        msg->m_wStreamId == m_wInAudioStreamId.load();
    if (!accept) {
        ResetReceiveSide();
        return false;
    }
    m_pJitter->Receive(*msg);
    if (msg->m_bCodecId != CAudioPacketizer::kParityCodecId) {
        int delay = 0;
        if (m_delayMeter.OnPacket(msg->m_dwTimestamp, GetTickCount64(), delay) && m_pEvents)
            m_pEvents->OnAudioInDelay(delay);
    }
    return true;
}

void CMediaMgr::ResetReceiveSide()
{
    m_delayMeter.Reset();
    m_playStreamTime = -1;
    m_playUpdateTime = 0;
    m_timeSyncs.RemoveAll();
    m_spkRing.Reset();
    if (m_pJitter)
        m_pJitter->Reset();
}

// ---- Switching ------------------------------------------------------------------------------------

void CMediaMgr::DoAudioInOn(WORD streamId)
{
    CriticalSectionLock g(m_csMain);
    zResetPlayVariables();
    m_wInAudioStreamId = streamId;
    m_audioIn = 1;
}

void CMediaMgr::DoAudioInOff()
{
    CriticalSectionLock g(m_csMain);
    LogWrite(MM_SITE(LOG_INFO), u"Audio in off");
    m_audioIn = 0;
    zResetPlayVariables();
    if (m_pEvents)
        m_pEvents->OnAudioInStopped();
}

void CMediaMgr::DoAudioOutOn(WORD streamId)
{
    CriticalSectionLock cap(m_csCapture);
    zResetCapVariables();
    m_wOwnAudioStreamId = streamId;
    m_audioOut = streamId != 0 ? 1 : 0;
}

void CMediaMgr::DoAudioOutOff()
{
    {
        CriticalSectionLock cap(m_csCapture);
        m_audioOut = 0;
        m_packetizer.Reset();
    }
    if (m_pEvents)
        m_pEvents->OnAudioOutStopped();
}

void CMediaMgr::zResetPlayVariables()
{
    try {
        CriticalSectionLock play(m_csPlay);
        ResetReceiveSide();
        if (m_pDecoder)
            m_pDecoder->Reset();
        if (m_pEvents) {
            CObjPtr<CAudioInfoEvent> info = new CAudioInfoEvent;
            info->m_echo = -100.0f;
            m_pEvents->OnAudioInfo(info.Get());
        }
    } catch (...) {
        LogWrite(MM_SITE(LOG_ERROR), u"exeption in CMediaMgr::zResetPlayVariables");
    }
}

void CMediaMgr::zResetCapVariables()
{
    try {
        m_timeSyncSender.Restart();
        m_packetizer.Reset();
        if (m_pEncoder)
            m_pEncoder->Reset();
    } catch (...) {
        LogWrite(MM_SITE(LOG_ERROR), u"exeption in CMediaMgr::zResetCapVariables");
    }
}

// ---- Codec ----------------------------------------------------------------------------------------

void CMediaMgr::ReleaseAudioCodec()
{
    m_pEncoder.reset();
    m_pJitter.reset();
    m_pRecvPlc.reset();
    m_pDecoder.reset();
    m_decodeBuf.clear();
    m_smoothBuf.clear();
    m_decodeResampleBuf.clear();
    m_encodeResampleBuf.clear();
    m_codedBuf.clear();
}

void CMediaMgr::SetAudioCodec(int codecType)
{
    CriticalSectionLock cap(m_csCapture);
    CriticalSectionLock play(m_csPlay);
    try {
        // Nothing may point at the old coders once they go: the jitter buffer and the buffers go with them.
        ReleaseAudioCodec();
        m_pEncoder.reset(CreateAudioEncoder(codecType));
        m_pDecoder.reset(CreateAudioDecoder(codecType));
        if (!m_pDecoder) {
            m_pEncoder.reset();
            LogWrite(MM_SITE(LOG_ERROR), u"Audio codec %ld cannot be played", long(codecType));
            return;
        }
        if (!m_pEncoder) {
            if (!m_cannotSendLogged)
                LogWrite(MM_SITE(LOG_ERROR), u"Audio codec %ld cannot be sent", long(codecType));
            m_cannotSendLogged = true;
        }
        m_spkRing.Destroy();
        m_spkRing.Create(kSpeakerRingBytes, 0);
        m_pJitter = std::make_unique<JitterBuffer>();
        if (!m_pJitter->Init(m_pDecoder.get(), 350, 2000)) {
            m_pJitter.reset();
            return;
        }
        const int decSamples = m_pDecoder->SamplesPerFrame();
        m_decodeBuf.assign(size_t(decSamples), 0.0f);
        m_smoothBuf.assign(size_t(decSamples), 0.0f);
        m_decodeResampleBuf.assign(size_t(m_pDecoder->FrameDuration() / 10) * kFrameSamples, 0.0f);
        m_pRecvPlc = std::make_unique<IPLCEx>(m_pDecoder->SamplesPerMs() * 1000);
        m_decodeResampler = CAudioResampler();
        if (m_pEncoder) {
            const int encMs = std::max(m_pEncoder->FrameDuration(), 10);
            m_encodeResampleBuf.assign(size_t(std::max(2 / (encMs / 10), 1) * m_pEncoder->SamplesPerFrame()), 0.0f);
            m_codedBuf.assign(size_t(m_pEncoder->CodedBytesPerFrame()), 0);
            m_encodeResampler = CAudioResampler();
        }
        m_pJitter->EnableParity(m_EnablePEC.load() != 0);
    } catch (...) {
        // The code Windows gives a C++ exception, the one kind that can arrive here.
        LogWrite(MM_SITE(LOG_ERROR), u"Dump begin exception code:0x%08X :", 0xE06D7363u);
        LogWrite(MM_SITE(LOG_ERROR), u"Dump end");
        ReleaseAudioCodec();
        return;
    }
    zResetPlayVariables();
    zResetCapVariables();
}
