#include "relayserver/AvsStreams.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "avsctrl/PLCEx.h"
#include "avsctrl/TimeSync.h"
#include "avsctrl/VolumeLimiter.h"
#include "netutils/AudioResampler.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "runtime/Log.h"

#include <algorithm>
#include <array>
#include <cmath>

#define AVSSTREAM_SITE(level) LOG_SITE_NAMED("avss", u"AvsStreams", level)

namespace {

constexpr DWORD kFrameMs = 20;
constexpr size_t kFrame16kSamples = kMixFrameSamples; // 20 ms at 16 kHz (1280 bytes)

void LogStreamsUnknown(const char16_t* where) { LogWrite(AVSSTREAM_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

StreamRegistry<InputAudioStream>& InputRegistry()
{
    static StreamRegistry<InputAudioStream> registry;
    return registry;
}

// Codec frames per 20 ms, at least one.
size_t FramesPer20Ms(const CAudioCoder& coder)
{
    return coder.FrameDuration() > 0 ? std::max<size_t>(1, kFrameMs / size_t(coder.FrameDuration())) : 1;
}

// Every member of the group, in list order, but the one named `owner`.
template <class Fn>
void ForOtherMembers(CAvsGroup& group, const std::u16string& owner, Fn&& fn)
{
    for (size_t i = 0; CObjPtr<CUserBase> member = group.GetMember(i); ++i)
        if (member->GetUserId() != owner)
            fn(*member);
}

} // namespace

// ---- AvsStream ------------------------------------------------------------------------------------

void AvsStream::ClearUser()
{
    CriticalSectionLock g(m_lock);
    m_User = nullptr;
}

bool AvsStream::HasUser() const
{
    CriticalSectionLock g(m_lock);
    return m_User != nullptr;
}

// ---- InputAudioStream -----------------------------------------------------------------------------

CObjPtr<InputAudioStream> InputAudioStream::Create(CUserBase* user, DWORD codecType)
{
    CObjPtr<InputAudioStream> stream = new InputAudioStream(user, codecType);
    Register(stream->GetStreamId(), stream);
    return stream;
}

void InputAudioStream::Register(WORD streamId, CObjPtr<InputAudioStream> stream)
{
    InputRegistry().Register(streamId, std::move(stream));
}

void InputAudioStream::Unregister(WORD streamId, const InputAudioStream* stream)
{
    InputRegistry().Unregister(streamId, stream);
}

CObjPtr<InputAudioStream> InputAudioStream::Find(WORD streamId) { return InputRegistry().Find(streamId); }
size_t InputAudioStream::CountRegistered() { return InputRegistry().Count(); }

InputAudioStream::InputAudioStream(CUserBase* user, DWORD codecType) : AvsStream(user, user->GetStreamId())
{
    SetCodecType(codecType);
    LogWrite(AVSSTREAM_SITE(LOG_INFO), u"InputAudioStream %d created for user %s", int(m_streamId),
             user->GetUserId().c_str());
}

InputAudioStream::~InputAudioStream()
{
    {
        CriticalSectionLock g(m_lock);
        m_codecFrame.clear();
        m_frame16k.clear();
        m_jitter.reset();
        m_decoder.reset();
        m_plc.reset();
        m_resampler.reset();
        LogWrite(AVSSTREAM_SITE(LOG_INFO), u"InputAudioStream %d deleted", int(m_streamId));
    }
    m_timeSync = nullptr;
}

void InputAudioStream::SetCodecType(DWORD codecType)
{
    CriticalSectionLock g(m_lock);
    try {
        std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(int(codecType)));
        if (!decoder) {
            LogWrite(AVSSTREAM_SITE(LOG_ERROR), u"InputAudioStream::SetCodecType Create Decoder (%d) failed",
                     int(codecType));
            return;
        }
        m_jitter.reset();
        m_decoder.reset();
        m_plc.reset();
        m_resampler.reset();
        m_decoder = std::move(decoder);
        m_jitter = std::make_unique<JitterBuffer>();
        m_jitter->Init(m_decoder.get(), kJitterTargetSpan, kJitterBufferMs);
        const WORD wallClockId = m_User ? m_User->GetWallClockId() : WORD(0);
        m_timeSync = new CTimeSync(wallClockId, m_streamId);
        const int rate = m_decoder->SamplesPerMs() * 1000;
        m_plc = std::make_unique<IPLCEx>(rate);
        // Prepared for mixing: 20 ms at the codec's rate to 20 ms at 16 kHz.
        m_resampler = std::make_unique<CAudioResampler>();
        m_codecFrame.assign(FramesPer20Ms(*m_decoder) * size_t(m_decoder->SamplesPerFrame()), 0.0f);
        m_frame16k.assign(kFrame16kSamples, 0.0f);
        m_smooth.assign(size_t(m_decoder->SamplesPerFrame()), 0.0f);
        m_missingPeriods = kConcealTailPeriods;
        m_lastHeard = false;
    } catch (...) {
        LogStreamsUnknown(u"InputAudioStream::SetCodecType");
    }
}

int InputAudioStream::GetDecoderCodecType() const
{
    CriticalSectionLock g(m_lock);
    return m_decoder ? m_decoder->CodecType() : -1;
}

int InputAudioStream::GetJitterDelay() const
{
    CriticalSectionLock g(m_lock);
    return m_jitter ? m_jitter->GetDelay() : -1;
}

CObjPtr<CTimeSync> InputAudioStream::GetTimeSync() const
{
    CriticalSectionLock g(m_lock);
    return m_timeSync;
}

void InputAudioStream::OnAudioReceived(CObjPtr<CAvsMsg_AUDIO_STREAM> message)
{
    CriticalSectionLock g(m_lock);
    try {
        if (!m_User || !message || !m_decoder || !m_jitter)
            return;
        m_received.fetch_add(1);
        const BYTE type = message->m_bCodecId;
        if (type != m_decoder->CodecType() && type != kParityCodecType)
            return;
        CObjPtr<CAvsGroup> group = m_User->GetGroup();
        if (!group)
            return;
        if (group->Is1On1()) {
            ForOtherMembers(*group, m_User->GetUserId(), [&](CUserBase& member) {
                if (member.IsAudioIn())
                    member.SendStream(CObjPtr<CAvsMsg>(message.Get()));
            });
            return;
        }
        // Mixed mode: queued for the group's mixer (the buffer is bounded by its slots).
        m_jitter->Receive(*message);
    } catch (...) {
        LogStreamsUnknown(u"InputAudioStream::OnAudioReceived");
    }
}

void InputAudioStream::OnAudioTimeSync(CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> message)
{
    CriticalSectionLock g(m_lock);
    try {
        if (!m_User || !message)
            return;
        CObjPtr<CAvsGroup> group = m_User->GetGroup();
        if (!group)
            return;
        if (group->Is1On1()) {
            ForOtherMembers(*group, m_User->GetUserId(),
                            [&](CUserBase& member) { member.SendMsg(CObjPtr<CAvsMsg>(message.Get())); });
            return;
        }
        // The last entry wins; the entry's id is not consulted.
        for (DWORD i = 0; i < message->GetEntryCount(); ++i)
            if (const auto entry = message->GetEntry(i); entry && m_timeSync)
                m_timeSync->Update(entry->dwStreamTime, entry->wallClock.Get());
    } catch (...) {
        LogStreamsUnknown(u"InputAudioStream::OnAudioTimeSync");
    }
}

void InputAudioStream::Reset()
{
    CriticalSectionLock g(m_lock);
    if (m_jitter)
        m_jitter->Reset();
    if (m_timeSync)
        m_timeSync->Reset();
    m_missingPeriods = kConcealTailPeriods;
    m_lastHeard = false;
    m_settlingFrames = 0;
    m_level = 0;
}

void InputAudioStream::Conceal(float* out, int samples)
{
    if (!m_plc || !m_plc->ConcealLostFrames(out, samples))
        std::fill(out, out + samples, 0.0f);
}

bool InputAudioStream::DecodeFrame(JitterFrame* frame, float* out)
{
    const int samples = m_decoder->SamplesPerFrame();
    // Decoded audio passes the concealer too, so that it joins concealed audio without a seam.
    const auto smooth = [&] {
        if (m_plc && m_plc->ProcessGoodFrames(m_smooth.data(), out, samples))
            std::copy(m_smooth.begin(), m_smooth.end(), out);
    };
    if (frame->state == JitterFrame::kVoice || frame->state == JitterFrame::kSilence) {
        int kind = frame->state;
        if (!m_decoder->Decode(frame->coded.data(), &kind, out)) {
            Conceal(out, samples);
            return false;
        }
        double energy = 0;
        for (int i = 0; i < samples; ++i)
            energy += double(out[i]) * double(out[i]);
        const float level = float(std::sqrt(energy / samples));
        if (m_settlingFrames > 0) {
            // Right after a lost frame the codec's predicted gains are out of step with the sender's
            // (AMR-NB's come out at up to two and a half times the level, or at half): no louder than
            // the sender's recent peak, so that the burst does not drown the others in the mix.
            --m_settlingFrames;
            if (level > m_level && level > 0) {
                const float scale = m_level / level;
                for (int i = 0; i < samples; ++i)
                    out[i] *= scale;
            }
        } else {
            // The peak follows a louder frame at once and falls by a tenth a frame.
            m_level = std::max(level, m_level * 0.9f);
        }
        smooth();
        return frame->state == JitterFrame::kVoice;
    }
    // Lost: the concealer repeats the sender's last pitch period at its level. The codec is not told:
    // AMR-NB's own handling of a lost frame turns the gain of that frame and of the next ones down
    // (four or five frames all but silent in a mix), while its decoder, handed the next frame as if
    // it followed the last, is back in step within a few frames (their level bounded meanwhile).
    Conceal(out, samples);
    m_settlingFrames = kSettlingFrames;
    return false;
}

bool InputAudioStream::TakeMixFrame(float* frame16k, bool& voice)
{
    voice = false;
    CriticalSectionLock g(m_lock);
    try {
        if (!m_User || !m_decoder || !m_jitter || !m_resampler || m_codecFrame.empty())
            return false;
        const int samples = m_decoder->SamplesPerFrame();
        // A queue far behind the mix: its oldest frames are decoded (the codec's state stays in step
        // with the sender's) and left out, one slot's worth at most each.
        for (size_t i = 0; i < m_jitter->GetSlotCount() && m_jitter->GetDelay() > kMostMixDelayMs; ++i) {
            JitterFrame* f = m_jitter->Get();
            if (!f)
                break;
            DecodeFrame(f, m_codecFrame.data());
            m_jitter->Free(f);
        }
        std::fill(m_codecFrame.begin(), m_codecFrame.end(), 0.0f);
        // Frames the sender marked as silence are mixed as they are, as a receiver in a call of two
        // plays them: the mark is the sender's voice detector's, which a steady sound or the far end's
        // sound in its speaker can turn off while the user still speaks.
        bool arrived = false, heard = false;
        for (size_t at = 0; at + size_t(samples) <= m_codecFrame.size(); at += size_t(samples)) {
            float* out = m_codecFrame.data() + at;
            if (JitterFrame* f = m_jitter->Get()) {
                voice = DecodeFrame(f, out) || voice;
                m_jitter->Free(f);
                arrived = heard = true;
            } else if (m_lastHeard && m_missingPeriods < kConcealTailPeriods) {
                // Late or lost at the end of what came: concealed for a short tail, then nothing.
                Conceal(out, samples);
                heard = true;
            }
        }
        m_missingPeriods = arrived ? 0 : std::min(m_missingPeriods + 1, kConcealTailPeriods);
        m_lastHeard = arrived || (m_lastHeard && m_missingPeriods < kConcealTailPeriods);
        // The converter runs every period, so that its history stays that of the stream.
        m_resampler->Resample(m_codecFrame.data(), DWORD(m_codecFrame.size()), m_frame16k.data(), DWORD(kFrame16kSamples));
        if (!heard)
            return false;
        std::copy(m_frame16k.begin(), m_frame16k.end(), frame16k);
        return true;
    } catch (...) {
        LogStreamsUnknown(u"InputAudioStream::TakeMixFrame");
        return false;
    }
}

// ---- AudioMixerStream -----------------------------------------------------------------------------

bool AudioMixerStream::CAMTimeSync::AddItem(WORD id, DWORD mediaTime, ULONGLONG wallTime)
{
    try {
        CriticalSectionLock g(m_lock);
        auto it = m_items.find(id);
        if (it == m_items.end()) {
            if (m_items.size() >= kMaxClockSyncs)
                return false;
            it = m_items.emplace(id, std::make_unique<ClockSyncEntry>()).first;
        }
        *it->second = ClockSyncEntry{id, mediaTime, wallTime};
        return true;
    } catch (...) {
        LogStreamsUnknown(u"AudioMixerStream::CAMTimeSync::AddItem");
        return false;
    }
}

void AudioMixerStream::CAMTimeSync::Clear()
{
    try {
        CriticalSectionLock g(m_lock);
        m_items.clear();
    } catch (...) {
        LogStreamsUnknown(u"AudioMixerStream::CAMTimeSync::Clear");
    }
}

std::vector<AudioMixerStream::ClockSyncEntry> AudioMixerStream::CAMTimeSync::Items() const
{
    CriticalSectionLock g(m_lock);
    std::vector<ClockSyncEntry> out;
    for (const auto& [id, entry] : m_items)
        out.push_back(*entry);
    return out;
}

AudioMixerStream::AudioMixerStream() : AvsStream(nullptr, GetStreamUniqueId()), m_mix(kFrameSize, 0.0f) {}

AudioMixerStream::~AudioMixerStream()
{
    FreeStreamUniqueId(m_streamId);
    m_timeSync.Clear();
}

uint64_t AudioMixerStream::MixDue(int64_t nowUs, const std::vector<CObjPtr<CUserBase>>& members)
{
    std::lock_guard g(m_mixLock);
    try {
        if (!m_mixStarted || nowUs < m_mixStartUs) {
            m_mixStarted = true;
            m_mixStartUs = nowUs;
            m_mixedPeriods = 0;
            return 0;
        }
        const uint64_t total = uint64_t((nowUs - m_mixStartUs) / kPeriodUs);
        if (total <= m_mixedPeriods)
            return 0;
        if (total - m_mixedPeriods > kMostCatchUpPeriods)
            m_mixedPeriods = total - kMostCatchUpPeriods;
        const uint64_t due = total - m_mixedPeriods;
        for (; m_mixedPeriods < total; ++m_mixedPeriods)
            MixPeriod(members);
        return due;
    } catch (...) {
        LogStreamsUnknown(u"AudioMixerStream::MixDue");
        return 0;
    }
}

void AudioMixerStream::MixPeriod(const std::vector<CObjPtr<CUserBase>>& members)
{
    struct Part {
        const CUserBase* sender;
        float energy;
        std::array<float, kMixFrameSamples> pcm;
    };
    std::vector<Part> parts;
    for (const CObjPtr<CUserBase>& member : members) {
        if (!member || !member->IsAudioOut())
            continue;
        CObjPtr<InputAudioStream> input = member->GetInputAudioStream();
        if (!input)
            continue;
        Part part{member.Get(), 0.0f, {}};
        bool voice = false;
        if (!input->TakeMixFrame(part.pcm.data(), voice))
            continue;
        for (float x : part.pcm)
            part.energy += x * x;
        parts.push_back(part);
    }
    // Many talking at once: the loudest are mixed, the others' audio was taken all the same.
    if (parts.size() > kMostMixedSenders) {
        std::nth_element(parts.begin(), parts.begin() + kMostMixedSenders, parts.end(),
                         [](const Part& a, const Part& b) { return a.energy > b.energy; });
        parts.resize(kMostMixedSenders);
    }
    float* const sum = m_mix.data();
    std::fill(sum, sum + kMixFrameSamples, 0.0f);
    for (const Part& part : parts)
        for (size_t i = 0; i < kMixFrameSamples; ++i)
            sum[i] += part.pcm[i];
    // Each receiver hears everybody but himself.
    std::array<float, kMixFrameSamples> mix;
    for (const CObjPtr<CUserBase>& member : members) {
        if (!member || !member->IsAudioIn())
            continue;
        CObjPtr<OutputAudioStream> output = member->GetOutputAudioStream();
        if (!output)
            continue;
        const auto own = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.sender == member.Get(); });
        if (parts.size() - (own != parts.end() ? 1 : 0) == 0) {
            output->SkipPeriod();
            continue;
        }
        for (size_t i = 0; i < kMixFrameSamples; ++i)
            mix[i] = own != parts.end() ? sum[i] - own->pcm[i] : sum[i];
        output->SendMix(mix.data());
    }
}

void AudioMixerStream::AddClockSync(WORD id, DWORD mediaTime, ULONGLONG wallTime)
{
    try {
        if (m_timeSync.AddItem(id, mediaTime, wallTime))
            return;
        // An eleventh id: the table starts over with it.
        m_timeSync.Clear();
        if (!m_timeSync.AddItem(id, mediaTime, wallTime))
            LogWrite(AVSSTREAM_SITE(LOG_ERROR), u"AudioMixerStream::AddClockSync AddItem failed");
    } catch (...) {
        LogStreamsUnknown(u"AudioMixerStream::AddClockSync");
    }
}

// ---- OutputAudioStream ----------------------------------------------------------------------------

namespace {

WORD MixerIdOf(CUserBase* user)
{
    CObjPtr<CAvsGroup> group = user ? user->GetGroup() : nullptr;
    return group ? group->GetMixerStreamId() : WORD(0);
}

} // namespace

OutputAudioStream::OutputAudioStream(CUserBase* user, DWORD codecType) : AvsStream(user, MixerIdOf(user))
{
    SetCodecType(codecType);
}

OutputAudioStream::~OutputAudioStream()
{
    try {
        CriticalSectionLock g(m_lock);
        m_encoded.clear();
        m_frame16k.clear();
        m_codecFrame.clear();
        m_encoder.reset();
        m_resampler.reset();
        m_limiter.reset();
    } catch (...) {
        LogStreamsUnknown(u"OutputAudioStream::~OutputAudioStream");
    }
}

void OutputAudioStream::SetCodecType(DWORD codecType)
{
    CriticalSectionLock g(m_lock);
    try {
        m_resampler.reset();
        m_encoder.reset(CreateAudioEncoder(int(codecType)));
        if (!m_encoder)
            return;
        // G.711's silence byte is 0xFF.
        m_encoded.assign(FramesPer20Ms(*m_encoder) * size_t(m_encoder->CodedBytesPerFrame()),
                         codecType == 0 ? BYTE(0xFF) : BYTE(0));
        m_frame16k.assign(kFrame16kSamples, 0.0f);
        m_codecFrame.assign(FramesPer20Ms(*m_encoder) * size_t(m_encoder->SamplesPerFrame()), 0.0f);
        m_resampler = std::make_unique<CAudioResampler>();
        m_limiter = std::make_unique<CVolumeLimiter>();
        m_packetizer.Reset();
    } catch (...) {
        LogStreamsUnknown(u"OutputAudioStream::SetCodecType");
    }
}

void OutputAudioStream::SkipPeriod()
{
    CriticalSectionLock g(m_lock);
    m_mediaTime += kFrameMs;
    // The next message starts a parity group of its own: the one begun here would protect a gap.
    m_packetizer.Reset();
}

void OutputAudioStream::SendMix(const float* mix16k)
{
    CriticalSectionLock g(m_lock);
    try {
        const DWORD time = m_mediaTime;
        m_mediaTime += kFrameMs;
        if (!m_User || !m_encoder || !m_resampler || !m_limiter || m_codecFrame.empty())
            return;
        // Sums of loud talkers stay below full scale: the limiter turns the peaks down smoothly.
        m_limiter->Process(mix16k, m_frame16k.data(), int(kFrame16kSamples));
        m_resampler->Resample(m_frame16k.data(), DWORD(kFrame16kSamples), m_codecFrame.data(), DWORD(m_codecFrame.size()));
        CAudioPacketizer::Settings s;
        s.codecId = BYTE(m_encoder->CodecType());
        s.frameDuration = m_encoder->FrameDuration();
        s.codedBytes = m_encoder->CodedBytesPerFrame();
        s.packetTime = WORD(kFrameMs);
        s.streamId = m_streamId;
        s.parity = m_User->GetTransportProtocol() == CUserBase::kProtocolUnicastUdp;
        CUserBase& user = *m_User;
        const auto send = [&](CAvsMsg_AUDIO_STREAM* message) {
            if (user.SendStream(CObjPtr<CAvsMsg>(message)))
                m_sent.fetch_add(1);
        };
        const int samples = m_encoder->SamplesPerFrame();
        const int coded = m_encoder->CodedBytesPerFrame();
        for (size_t i = 0; (i + 1) * size_t(samples) <= m_codecFrame.size(); ++i) {
            BYTE* out = m_encoded.data() + i * size_t(coded);
            int kind = kAudioFrameNone;
            if (!m_encoder->Encode(m_codecFrame.data() + i * size_t(samples), out, &kind) || kind == kAudioFrameNone)
                continue;
            m_packetizer.Add(out, coded, CAudioPacketizer::kVoice, time + DWORD(i) * DWORD(s.frameDuration), s, send);
        }
    } catch (...) {
        LogStreamsUnknown(u"OutputAudioStream::SendMix");
    }
}

std::vector<BYTE> OutputAudioStream::GetEncodedFrame() const
{
    CriticalSectionLock g(m_lock);
    return m_encoded;
}
