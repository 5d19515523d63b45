#include "relayserver/VideoStream.h"

#include "avsctrl/errorcorrection/VideoStreamDecoder.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "runtime/Log.h"

#include <Poco/Timestamp.h>

#include <vector>

#define VIDEOSTREAM_SITE(level) LOG_SITE_NAMED("avss", u"VideoStream", level)

namespace {

void LogVideoStreamUnknown(const char16_t* where) { LogWrite(VIDEOSTREAM_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

StreamRegistry<VideoStream>& VideoRegistry()
{
    static StreamRegistry<VideoStream> registry;
    return registry;
}

} // namespace

CObjPtr<VideoStream> VideoStream::Create(CUserBase* user, BYTE fec, Clock clock)
{
    CObjPtr<VideoStream> stream = new VideoStream(user, fec, std::move(clock));
    Register(stream->GetStreamId(), stream);
    return stream;
}

void VideoStream::Register(WORD streamId, CObjPtr<VideoStream> stream) { VideoRegistry().Register(streamId, std::move(stream)); }
void VideoStream::Unregister(WORD streamId, const VideoStream* stream) { VideoRegistry().Unregister(streamId, stream); }
CObjPtr<VideoStream> VideoStream::Find(WORD streamId) { return VideoRegistry().Find(streamId); }
size_t VideoStream::CountRegistered() { return VideoRegistry().Count(); }

VideoStream::VideoStream(CUserBase* user, BYTE fec, Clock clock)
    : AvsStream(user, GetStreamUniqueId()), m_fec(fec), m_clock(std::move(clock))
{
    try {
        // The decoder keeps time in milliseconds on the stream's clock when one is given.
        VideoStreamDecoder::Clock ms;
        if (m_clock)
            ms = [clock = m_clock] { return DWORD(clock() / 1000); };
        m_decoder = std::make_unique<VideoStreamDecoder>(kFecGroupWait, kFecAgeLimit, ms);
    } catch (...) {
        FreeStreamUniqueId(m_streamId);
        throw;
    }
    // The construction counts as a key-frame request.
    m_lastKeyFrameRequest = Now();
    LogWrite(VIDEOSTREAM_SITE(LOG_INFO), u"VideoStream %d created for user %s", int(m_streamId),
             user ? user->GetUserId().c_str() : u"");
}

VideoStream::~VideoStream()
{
    LogWrite(VIDEOSTREAM_SITE(LOG_INFO), u"VideoStream %d deleted", int(m_streamId));
    FreeStreamUniqueId(m_streamId);
    m_decoder.reset();
    m_subscribers.RemoveAll();
}

int64_t VideoStream::Now() const { return m_clock ? m_clock() : Poco::Timestamp().epochMicroseconds(); }

void VideoStream::ZeroWindow()
{
    m_windowStart = 0;
    m_firstMediaTime = 0;
    m_packetCount = 0;
}

void VideoStream::Activate()
{
    CriticalSectionLock g(m_lock);
    try {
        ZeroWindow();
        if (!m_User)
            return;
        LogWrite(VIDEOSTREAM_SITE(LOG_INFO), u"Activate video stream of client %s", m_User->GetUserId().c_str());
        m_active = 1;
        for (size_t i = 0; CObjPtr<CUserBase> s = m_subscribers.GetAt(i); ++i)
            s->SendSourceVideoOn(CObjPtr<CUserBase>(m_User));
        FastUpdatePicture();
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::Activate");
    }
}

void VideoStream::Deactivate()
{
    CriticalSectionLock g(m_lock);
    try {
        m_active = 0;
        if (!m_User)
            return;
        for (size_t i = 0; CObjPtr<CUserBase> s = m_subscribers.GetAt(i); ++i)
            s->SendSourceVideoOff(CObjPtr<CUserBase>(m_User));
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::Deactivate");
    }
}

void VideoStream::SetSourceValues(WORD a, DWORD b)
{
    CriticalSectionLock g(m_lock);
    m_sourceA = a;
    m_sourceB = b;
}

void VideoStream::GetSourceValues(WORD& a, DWORD& b) const
{
    CriticalSectionLock g(m_lock);
    a = m_sourceA;
    b = m_sourceB;
}

void VideoStream::ChangeVideoSource(WORD a, DWORD b)
{
    CriticalSectionLock g(m_lock);
    try {
        m_sourceA = a;
        m_sourceB = b;
        if (!m_User)
            return;
        for (size_t i = 0; CObjPtr<CUserBase> s = m_subscribers.GetAt(i); ++i)
            s->SendSourceVideoOn(CObjPtr<CUserBase>(m_User));
        FastUpdatePicture();
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::ChangeVideoSource");
    }
}

void VideoStream::AddSubscriber(CObjPtr<CUserBase> user)
{
    CriticalSectionLock g(m_lock);
    try {
        if (!user)
            return;
        m_subscribers.SetAt(user->GetClientId(), user);
        if (m_active.load() && m_User) {
            user->SendSourceVideoOn(CObjPtr<CUserBase>(m_User));
            FastUpdatePicture();
        }
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::AddSubscriber");
    }
}

void VideoStream::RemoveSubscriber(CObjPtr<CUserBase> user)
{
    CriticalSectionLock g(m_lock);
    if (user)
        m_subscribers.SetAt(user->GetClientId(), nullptr);
}

void VideoStream::FastUpdatePicture()
{
    // A stream whose user is gone asks nobody.
    if (!m_User)
        return;
    const int64_t now = Now();
    if (now - m_lastKeyFrameRequest < kKeyFrameInterval) {
        // Asked again too soon: the viewer that asked still needs a key frame the earlier one may
        // have been sent before it watched. The source's next packet once the interval is over asks.
        m_keyFrameOwed = true;
        return;
    }
    m_lastKeyFrameRequest = now;
    m_keyFrameOwed = false;
    m_User->SendMsg(CObjPtr<CAvsMsg>(new CAvsMsg_FAST_UPDATE_PICTURE));
    LogWrite(VIDEOSTREAM_SITE(LOG_INFO), u"FastUpdatePicture of client [%lu] %s", (unsigned long)m_User->GetClientId(),
             m_User->GetUserId().c_str());
}

void VideoStream::CheckNetDelay(const CAvsMsg_STREAM& message)
{
    try {
        if (!m_User)
            return;
        if (m_User->IsAudioOut()) {
            ZeroWindow();
            return;
        }
        const ULONGLONG t = message.m_dwTimestamp;
        ++m_packetCount;
        if (m_firstMediaTime == 0) {
            m_windowStart = Now();
            m_firstMediaTime = t;
            m_highestMediaTime = t;
            m_packetCount = 0;
            return;
        }
        if (t > m_highestMediaTime)
            m_highestMediaTime = t;
        if (m_packetCount < kDelayWindowPackets)
            return;
        const int64_t now = Now();
        // How much longer the window's packets took to arrive than the media time they span.
        int32_t d = int32_t((now - m_windowStart) / 1000);
        d = int32_t(uint32_t(d) - uint32_t(m_highestMediaTime) + uint32_t(m_firstMediaTime));
        if (d < 0)
            d = 0;
        CObjPtr<CAvsMsg_COMM_STATUS_AUDIO_DELAY> delay = new CAvsMsg_COMM_STATUS_AUDIO_DELAY;
        delay->m_dwValue = DWORD(d);
        m_User->SendMsg(delay);
        m_windowStart = now;
        m_firstMediaTime = t;
        m_highestMediaTime = t;
        m_packetCount = 0;
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::CheckNetDelay");
    }
}

void VideoStream::OnVideoReceived(CObjPtr<CAvsMsg_STREAM> message)
{
    CriticalSectionLock g(m_lock);
    if (!message)
        return;
    CheckNetDelay(*message);
    if (m_keyFrameOwed)
        FastUpdatePicture();
    const WORD type = message->GetType();
    const bool video = type == AVSMSGID_VIDEO_STREAM || type == AVSMSGID_VIDEO_STREAM2;
    const bool fecData = type == AVSMSGID_FEC_DATA;
    std::vector<VideoPacketPtr> restored;
    if (m_fec) {
        if (!video && !fecData)
            return;
        try {
            if (video)
                m_decoder->AddStreamPacket(VideoPacketPtr(static_cast<CAvsMsg_VIDEO_STREAM*>(message.Get())));
            else
                m_decoder->AddFecPacket(FecPacketPtr(static_cast<CAvsMsg_FEC_DATA*>(message.Get())));
            restored = m_decoder->GetRestoredPackets();
        } catch (...) {
            LogWrite(VIDEOSTREAM_SITE(LOG_EXCEPTION), u"Resetting EC decoder after exception.");
            m_decoder->Reset();
            restored.clear();
        }
    }
    try {
        for (size_t i = 0; CObjPtr<CUserBase> s = m_subscribers.GetAt(i); ++i) {
            if (video || (fecData && s->m_protocolVersion >= kFecProtocolVersion))
                s->SendStream(CObjPtr<CAvsMsg>(message.Get()));
            if (m_fec && s->m_protocolVersion >= kFecProtocolVersion)
                for (const VideoPacketPtr& packet : restored)
                    s->SendStream(CObjPtr<CAvsMsg>(packet.Get()));
        }
    } catch (...) {
        LogVideoStreamUnknown(u"VideoStream::OnVideoReceived");
    }
}
