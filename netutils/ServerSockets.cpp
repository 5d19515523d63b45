#include "netutils/ServerSockets.h"

#include "netutils/AvsMessages.h"
#include "netutils/SslMessages.h"
#include "runtime/Log.h"

#include <cstring>

#define SERVER_SOCK_SITE(level) LOG_SITE_NAMED("netu", u"ServerSockets", level)

// ---- counters ------------------------------------------------------------------------------------

void CSocketCounters::Reset()
{
    std::lock_guard g(m_lock);
    m_lastQueuedVideo = 0;
    m_lastSentVideo = 0;
    m_audioInFlight = 0;
    m_videoInFlight = 0;
    m_packetsInFlight = 0;
}

CSocketCounters::Snapshot CSocketCounters::Read() const
{
    std::lock_guard g(m_lock);
    return {m_lastQueuedVideo, m_lastSentVideo, m_audioInFlight, m_packetsInFlight.load()};
}

int64_t CSocketCounters::GetVideoDelay() const
{
    std::lock_guard g(m_lock);
    // Nothing waiting, no delay: sends that completed out of their order (a burst of frames that a
    // sender's stalled link let through at once) leave the frame completed last older than the one
    // queued last, and a viewer whose video was stopped on that delay queues nothing more that would
    // move it: its video stayed stopped for the rest of the call.
    if (m_videoInFlight == 0)
        return 0;
    return m_lastQueuedVideo - m_lastSentVideo;
}

CServerStreamSendObj::CServerStreamSendObj(int cls, CSocketCounters& counters, DWORD valueMs, CObjPtr<CAObject> owner)
    : m_nClass(cls), m_counters(counters), m_valueUs(int64_t(valueMs) * 1000), m_owner(std::move(owner))
{
    if (m_nClass != kAudio && m_nClass != kVideo)
        return;
    std::lock_guard g(m_counters.m_lock);
    m_counters.m_packetsInFlight.fetch_add(1);
    if (m_nClass == kAudio) {
        m_counters.m_audioInFlight += m_valueUs;
    } else {
        m_counters.m_lastQueuedVideo = m_valueUs;
        // With no video waiting, this frame is the oldest one queued: the delay starts from it, not
        // from the frame sent before a pause of the sender's video (a gap that no queue holds).
        if (m_counters.m_videoInFlight++ == 0 || m_counters.m_lastSentVideo == 0)
            m_counters.m_lastSentVideo = m_valueUs;
    }
}

CServerStreamSendObj::~CServerStreamSendObj()
{
    if (m_nClass != kAudio && m_nClass != kVideo)
        return;
    std::lock_guard g(m_counters.m_lock);
    m_counters.m_packetsInFlight.fetch_sub(1);
    if (m_nClass == kAudio) {
        m_counters.m_audioInFlight -= m_valueUs;
    } else {
        if (m_counters.m_videoInFlight > 0)
            --m_counters.m_videoInFlight;
        m_counters.m_lastSentVideo = m_valueUs;
    }
}

CObjPtr<CServerStreamSendObj> CServerStreamSendObj::ForMessage(CAvsMsg& message, CSocketCounters& counters,
                                                               CObjPtr<CAObject> owner)
{
    int cls = kNone;
    DWORD value = 0;
    switch (message.GetType()) {
    case AVSMSGID_AUDIO_STREAM:
        cls = kAudio;
        value = kAudioPacketMs;
        break;
    case AVSMSGID_VIDEO_STREAM:
    case AVSMSGID_VIDEO_STREAM2:
        if (auto* header = dynamic_cast<AvsLayoutStreamHeader*>(&message)) {
            cls = kVideo;
            value = header->m_dwTimestamp;
        }
        break;
    default:
        break;
    }
    return new CServerStreamSendObj(cls, counters, value, std::move(owner));
}

// ---- TCP -----------------------------------------------------------------------------------------

CObjPtr<CAsyncResult> CTcpSocketEx::SendMsg(CObjPtr<CAvsMsg> message, bool sendPlain, bool mayEncrypt)
{
    if (!message)
        return {};
    try {
        CriticalSectionLock g(m_csSend);
        DWORD frameLength = 0;
        if (!message->Write(m_frame, sizeof m_frame, frameLength)) {
            LogWrite(SERVER_SOCK_SITE(LOG_ERROR), u"Failed to write message");
            return {};
        }
        const bool flagged = m_keySend.IsActive() && mayEncrypt;
        const bool encrypt = flagged && !sendPlain;
        DWORD bodyLength = frameLength;
        if (encrypt)
            bodyLength = m_keySend.EncryptedLength(frameLength) + 1;
        else if (flagged)
            bodyLength = frameLength + 1;
        if ((encrypt && bodyLength == 1) || CSslMsg::kHeaderSize + bodyLength > CIoBuffer::kBlockSize) {
            LogWrite(SERVER_SOCK_SITE(LOG_ERROR), u"Message size is > MAX_BUFFER_SIZE.");
            return {};
        }
        CObjPtr<CServerStreamSendObj> send = CServerStreamSendObj::ForMessage(*message, m_counters, CObjPtr<CAObject>(this));
        BYTE* out = send->m_block.GetData();
        if (!out)
            return {};
        // The record is built in the send block: header, flag byte when flagged, the frame encrypted in place.
        BYTE* frameAt = out + CSslMsg::kHeaderSize;
        if (flagged)
            *frameAt++ = sendPlain ? 0 : 1;
        std::memcpy(frameAt, m_frame, frameLength);
        if (encrypt) {
            DWORD n = frameLength;
            if (!m_keySend.Encrypt(frameAt, n, DWORD(out + CIoBuffer::kBlockSize - frameAt))) {
                LogWrite(SERVER_SOCK_SITE(LOG_ERROR), u"Encrypt message failed.");
                return {};
            }
        }
        CAvsMsgStream header(out, CSslMsg::kHeaderSize, 0);
        header.WriteU8(CSslMsg::kApplicationData);
        header.WriteU16BE(CSslMsg::kVersion30);
        header.WriteU16BE(static_cast<WORD>(bodyLength));
        send->m_block.SetLength(CSslMsg::kHeaderSize + bodyLength);
        CObjPtr<CAsyncResult> result = BeginSend(out, send->m_block.GetLength(), CObjPtr<CAObject>(send.Get()));
        if (!result) {
            LogWrite(SERVER_SOCK_SITE(LOG_WARNING), u"CTcpSocketEx::SendMsg TCP message failed.");
        } else if (const DWORD error = GetError(result)) {
            LogWrite(SERVER_SOCK_SITE(LOG_WARNING),
                     u"CTcpSocketEx::SendMsg TCP message failed on socket (0x%X). Error %ld - %s",
                     unsigned(reinterpret_cast<uintptr_t>(this)), LONG(error), FormatSystemErrorText(error).c_str());
        }
        return result;
    } catch (...) {
        LogWrite(SERVER_SOCK_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTcpSocketEx::SendMsg");
        return {};
    }
}

// ---- UDP -----------------------------------------------------------------------------------------

bool CUdpSocketEx::SendMsg(CObjPtr<CAvsMsg> message, const CIPEndPoint& to)
{
    if (!message)
        return false;
    try {
        CObjPtr<CServerStreamSendObj> send = CServerStreamSendObj::ForMessage(*message, m_counters, CObjPtr<CAObject>(this));
        DWORD length = 0;
        if (!send->m_block.GetData() || !message->Write(send->m_block.GetData(), CIoBuffer::kBlockSize, length))
            return false;
        if (length == 0) {
            LogWrite(SERVER_SOCK_SITE(LOG_ERROR), u"SendMsg UDP message size is 0.");
            return false;
        }
        send->m_block.SetLength(length);
        CObjPtr<CAsyncResult> result =
            BeginSendTo(send->m_block.GetData(), length, to, nullptr, CObjPtr<CAObject>(send.Get()));
        if (!result) {
            LogWrite(SERVER_SOCK_SITE(LOG_WARNING), u"CUdpSocketEx::SendMsg UDP message failed.");
            return false;
        }
        if (const DWORD error = GetError(result)) {
            LogWrite(SERVER_SOCK_SITE(LOG_WARNING),
                     u"CUdpSocketEx::SendMsg UDP message failed on socket (0x%X). Error %ld - %s",
                     unsigned(reinterpret_cast<uintptr_t>(this)), LONG(error), FormatSystemErrorText(error).c_str());
            return false;
        }
        return true;
    } catch (...) {
        LogWrite(SERVER_SOCK_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CUdpSocketEx::SendMsg");
        return false;
    }
}
