// The embedded relay server's media flows. Every stream has the id that relay stream messages carry to
// address it and a pointer back to the user it belongs to. The input audio stream of a sender forwards
// its audio unchanged to the other members of a one-on-one group and queues it in a jitter buffer in
// mixed mode; the group's mixer owns the stream id announced in mixed mode and the group's clock-sync
// table, and every 20 ms of the server's clock it takes one frame of each sender's queued audio
// (concealing what is missing), sums them and hands each receiver the sum of everybody but himself;
// the output audio stream of a receiver encodes that for the receiver's codec and sends it under the
// mixer's stream id. Input audio and video streams are found by id in process-wide registries.
#pragma once

#include "avsctrl/AudioPacketizer.h"
#include "netutils/AvsMessages.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CAudioDecoder;
class CAudioEncoder;
class CAudioResampler;
class CTimeSync;
class CVolumeLimiter;
class CUserBase;
class IPLCEx;
class JitterBuffer;
struct JitterFrame;

class AvsStream : public CAObject {
public:
    WORD GetStreamId() const { return m_streamId; }
    // The user goes away (logout, or the user's end): from now on the stream drops what it is given.
    void ClearUser();
    bool HasUser() const;
    // Runs `fn` with the owning user under the stream's lock; false without a user.
    template <class Fn>
    bool WithUser(Fn&& fn) const
    {
        CriticalSectionLock g(m_lock);
        if (!m_User)
            return false;
        return fn(*m_User);
    }

protected:
    AvsStream(CUserBase* user, WORD streamId) : m_User(user), m_streamId(streamId) {}

    // The owning user; read and cleared under m_lock only, so that an operation holding the lock may
    // use it while a logout on another thread waits to clear it.
    CUserBase* m_User;
    WORD m_streamId;
    mutable CriticalSection m_lock;
};

// A registry of streams by id: an outer lock of its own, then the map's lock. Lookups add a reference,
// so a stream found stays valid while it is used even when another thread removes it.
template <class T>
class StreamRegistry {
public:
    CObjPtr<T> Find(WORD streamId)
    {
        std::lock_guard g(m_outer);
        return m_streams.Lookup(streamId);
    }
    // Null takes the entry out.
    void Register(WORD streamId, CObjPtr<T> stream)
    {
        std::lock_guard g(m_outer);
        m_streams.SetAt(streamId, std::move(stream));
    }
    // Takes the entry out only while it is this stream.
    void Unregister(WORD streamId, const T* stream)
    {
        std::lock_guard g(m_outer);
        if (m_streams.Lookup(streamId).Get() == stream)
            m_streams.SetAt(streamId, nullptr);
    }
    size_t Count()
    {
        std::lock_guard g(m_outer);
        return m_streams.GetCount();
    }

private:
    std::mutex m_outer;
    map_object_t<WORD, T> m_streams;
};

// One mix period's audio: 20 ms at 16 kHz.
inline constexpr size_t kMixFrameSamples = 320;

class InputAudioStream : public AvsStream {
public:
    static constexpr BYTE kParityCodecType = 7;
    static constexpr DWORD kJitterTargetSpan = 120;
    static constexpr DWORD kJitterBufferMs = 1000;

    // Makes the stream of the user (its stream id) and enters it in the registry.
    static CObjPtr<InputAudioStream> Create(CUserBase* user, DWORD codecType);
    static void Register(WORD streamId, CObjPtr<InputAudioStream> stream);
    // Takes the entry out only while it is this stream.
    static void Unregister(WORD streamId, const InputAudioStream* stream);
    static CObjPtr<InputAudioStream> Find(WORD streamId);
    static size_t CountRegistered();

    InputAudioStream(CUserBase* user, DWORD codecType);
    ~InputAudioStream() override;

    // Rebuilds the decoding chain; a codec without a decoder keeps the chain there is.
    void SetCodecType(DWORD codecType);
    void OnAudioReceived(CObjPtr<CAvsMsg_AUDIO_STREAM> message);
    void OnAudioTimeSync(CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> message);
    void Reset();

    // For the owner's checks.
    int GetDecoderCodecType() const;
    int GetJitterDelay() const;
    CObjPtr<CTimeSync> GetTimeSync() const;
    // The audio messages of the owner the stream was handed.
    ULONGLONG GetReceivedCount() const { return m_received.load(); }

    // Mixed mode: the sender's next 20 ms out of the jitter buffer, decoded, concealed where a frame is
    // lost or late, at 16 kHz (kMixFrameSamples). False when the sender has nothing to add to this
    // period (no user, or nothing queued past a short concealment tail); frames marked as silence
    // are audio too. `voice` tells whether the sender marked the audio as speech. A queue that has grown past
    // kMostMixDelayMs (a sender faster than the mix, or a flood) is brought back by skipping its
    // oldest frames.
    bool TakeMixFrame(float* frame16k, bool& voice);

    // Periods after the last frame that arrived that are still concealed before the sender drops out.
    static constexpr int kConcealTailPeriods = 3;
    static constexpr int kMostMixDelayMs = 400;

private:
    // One codec frame of the jitter buffer's output into `out`: decoded or concealed. True when the
    // sender marked it as speech.
    bool DecodeFrame(JitterFrame* frame, float* out);
    void Conceal(float* out, int samples);

    std::atomic<ULONGLONG> m_received{0};
    // Periods in a row the jitter buffer gave nothing; whether the last period gave audio (a frame
    // or the concealment tail after one).
    int m_missingPeriods = kConcealTailPeriods;
    bool m_lastHeard = false;
    std::vector<float> m_smooth;
    // Frames after a lost one whose level (RMS) is bounded by the sender's recent peak level, which
    // the frames decoded outside such a run keep.
    static constexpr int kSettlingFrames = 3;
    int m_settlingFrames = 0;
    float m_level = 0;
    std::unique_ptr<CAudioDecoder> m_decoder;
    std::unique_ptr<JitterBuffer> m_jitter;
    CObjPtr<CTimeSync> m_timeSync;
    std::unique_ptr<IPLCEx> m_plc;
    std::unique_ptr<CAudioResampler> m_resampler;
    std::vector<float> m_codecFrame;
    std::vector<float> m_frame16k;
};

class AudioMixerStream : public AvsStream {
public:
    static constexpr DWORD kFrameSize = 960;
    static constexpr size_t kMaxClockSyncs = 10;
    // One mix period: 20 ms of the server's clock, mixed at 16 kHz.
    static constexpr int64_t kPeriodUs = 20000;
    // The periods one call mixes at most when the clock ran ahead (a stalled thread); older ones are
    // given up, the senders' queues skip what they would have held.
    static constexpr uint64_t kMostCatchUpPeriods = 10;
    // The loudest senders a period's mix holds; the others' audio is taken and left out.
    static constexpr size_t kMostMixedSenders = 8;

    // One clock reference: the wall-clock id, the media time of the sender's audio and the sender's
    // wall time in ms; all ones in a time field means "no reference".
    struct ClockSyncEntry {
        WORD id = 0;
        DWORD mediaTime = 0;
        ULONGLONG wallTime = 0;
    };

    // The group's clock-sync table: at most ten ids; a known id is replaced in place.
    class CAMTimeSync {
    public:
        bool AddItem(WORD id, DWORD mediaTime, ULONGLONG wallTime);
        void Clear();
        std::vector<ClockSyncEntry> Items() const;

    private:
        mutable CriticalSection m_lock;
        std::map<WORD, std::unique_ptr<ClockSyncEntry>> m_items;
    };

    // Takes its stream id from the process-wide pool; an empty pool throws the pool's exception.
    AudioMixerStream();
    ~AudioMixerStream() override;

    void AddClockSync(WORD id, DWORD mediaTime, ULONGLONG wallTime);
    std::vector<ClockSyncEntry> GetClockSyncs() const { return m_timeSync.Items(); }

    // Mixes every period that is due at `nowUs` (µs of the server's clock; the first call only starts
    // the count) for `members`, the group's users in join order: each member who sends audio gives
    // one frame, each member who receives audio is sent the sum of the others'. Returns the periods
    // mixed. Callers on several threads are served one after another.
    uint64_t MixDue(int64_t nowUs, const std::vector<CObjPtr<CUserBase>>& members);
    // The periods counted since the first MixDue (mixed, or given up when the clock ran ahead).
    uint64_t GetMixedPeriods()
    {
        std::lock_guard g(m_mixLock);
        return m_mixedPeriods;
    }

private:
    void MixPeriod(const std::vector<CObjPtr<CUserBase>>& members);

    std::vector<float> m_mix;
    CAMTimeSync m_timeSync;
    std::mutex m_mixLock;
    int64_t m_mixStartUs = 0;
    bool m_mixStarted = false;
    uint64_t m_mixedPeriods = 0;
};

class OutputAudioStream : public AvsStream {
public:
    // The stream id is the mixer's of the user's group (0 without one).
    OutputAudioStream(CUserBase* user, DWORD codecType);
    ~OutputAudioStream() override;

    void SetCodecType(DWORD codecType);
    // The encoded frame buffer as it stands (silence until mixing writes it).
    std::vector<BYTE> GetEncodedFrame() const;

    // One period's mix for this receiver (kMixFrameSamples at 16 kHz, somebody speaking): limited,
    // encoded and sent to the user under the mixer's stream id, with parity messages over UDP.
    void SendMix(const float* mix16k);
    // A period with nothing for this receiver: nothing is sent, the stream's time moves on.
    void SkipPeriod();
    // The mixed audio messages sent, parity messages among them.
    ULONGLONG GetSentCount() const { return m_sent.load(); }

private:
    std::unique_ptr<CAudioEncoder> m_encoder;
    std::unique_ptr<CVolumeLimiter> m_limiter;
    CAudioPacketizer m_packetizer;
    // The media time of the next period (ms): a stream's time starts above 0, which receivers
    // read as "no time yet".
    DWORD m_mediaTime = 20;
    std::atomic<ULONGLONG> m_sent{0};
    std::vector<BYTE> m_encoded;
    std::vector<float> m_frame16k;
    std::vector<float> m_codecFrame;
    std::unique_ptr<CAudioResampler> m_resampler;
};
