#include "relayserver/AvsStreams.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "avsctrl/PLCEx.h"
#include "avsctrl/TimeSync.h"
#include "netutils/AudioResampler.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "runtime/Log.h"

#define AVSSTREAM_SITE(level) LOG_SITE_NAMED("avss", u"AvsStreams", level)

namespace {

constexpr DWORD kFrameMs = 20;
constexpr size_t kFrame16kSamples = 320; // 20 ms at 16 kHz (1280 bytes)

void LogUnknown(const char16_t* where) { LogWrite(AVSSTREAM_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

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
    } catch (...) {
        LogUnknown(u"InputAudioStream::SetCodecType");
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
        // Mixed mode: queued for a mixing step (none takes it out yet; the buffer is bounded by its slots).
        m_jitter->Receive(*message);
    } catch (...) {
        LogUnknown(u"InputAudioStream::OnAudioReceived");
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
        LogUnknown(u"InputAudioStream::OnAudioTimeSync");
    }
}

void InputAudioStream::Reset()
{
    CriticalSectionLock g(m_lock);
    if (m_jitter)
        m_jitter->Reset();
    if (m_timeSync)
        m_timeSync->Reset();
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
        LogUnknown(u"AudioMixerStream::CAMTimeSync::AddItem");
        return false;
    }
}

void AudioMixerStream::CAMTimeSync::Clear()
{
    try {
        CriticalSectionLock g(m_lock);
        m_items.clear();
    } catch (...) {
        LogUnknown(u"AudioMixerStream::CAMTimeSync::Clear");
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
        LogUnknown(u"AudioMixerStream::AddClockSync");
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
    } catch (...) {
        LogUnknown(u"OutputAudioStream::~OutputAudioStream");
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
    } catch (...) {
        LogUnknown(u"OutputAudioStream::SetCodecType");
    }
}

std::vector<BYTE> OutputAudioStream::GetEncodedFrame() const
{
    CriticalSectionLock g(m_lock);
    return m_encoded;
}
