// One user's outgoing video on the embedded relay server: the users who watch it (its subscribers),
// told when the source starts, changes or stops; every received video and FEC packet forwarded to
// them by reference; a key frame asked of the source when a viewer joins (at most once per 500 ms: a
// request within that time is asked at the source's first packet after it);
// and, while the source sends no audio, how far the arrival of its video falls behind its media clock,
// reported to the source.
#pragma once

#include "relayserver/AvsStreams.h"

#include <functional>
#include <memory>

class VideoStreamDecoder;

class VideoStream : public AvsStream {
public:
    // Wall time in microseconds; tests give their own.
    using Clock = std::function<int64_t()>;

    static constexpr int64_t kKeyFrameInterval = 500000;
    static constexpr DWORD kDelayWindowPackets = 15;
    static constexpr DWORD kFecGroupWait = 50;
    static constexpr DWORD kFecAgeLimit = 250;
    static constexpr BYTE kFecProtocolVersion = 8;

    // Makes the stream of the user and enters it in the registry.
    static CObjPtr<VideoStream> Create(CUserBase* user, BYTE fec, Clock clock = {});
    static void Register(WORD streamId, CObjPtr<VideoStream> stream);
    // Takes the entry out only while it is this stream.
    static void Unregister(WORD streamId, const VideoStream* stream);
    static CObjPtr<VideoStream> Find(WORD streamId);
    static size_t CountRegistered();

    // Takes its stream id from the process-wide pool; an empty pool throws the pool's exception.
    VideoStream(CUserBase* user, BYTE fec, Clock clock = {});
    ~VideoStream() override;

    void Activate();
    void Deactivate();
    void ChangeVideoSource(WORD a, DWORD b);
    void SetSourceValues(WORD a, DWORD b);
    void GetSourceValues(WORD& a, DWORD& b) const;
    bool IsActive() const { return m_active.load() != 0; }
    void AddSubscriber(CObjPtr<CUserBase> user);
    void RemoveSubscriber(CObjPtr<CUserBase> user);
    size_t GetSubscriberCount() const { return m_subscribers.GetCount(); }
    void OnVideoReceived(CObjPtr<CAvsMsg_STREAM> message);

private:
    void FastUpdatePicture();
    void CheckNetDelay(const CAvsMsg_STREAM& message);
    void ZeroWindow();
    int64_t Now() const;

    map_object_t<DWORD, CUserBase> m_subscribers;
    BYTE m_fec;
    std::unique_ptr<VideoStreamDecoder> m_decoder;
    Clock m_clock;
    DWORD m_packetCount = 0;
    int64_t m_windowStart = 0;
    ULONGLONG m_firstMediaTime = 0;
    ULONGLONG m_highestMediaTime = 0;
    int64_t m_lastKeyFrameRequest = 0;
    // A request came within the interval of the one before it and is still to be asked.
    bool m_keyFrameOwed = false;
    WORD m_sourceA = 0;
    DWORD m_sourceB = 0;
    std::atomic<BYTE> m_active{0};
};
