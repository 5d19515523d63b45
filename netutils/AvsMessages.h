// The 53 relay messages. Each class is CAvsMsg_<NAME> with the id AVSMSGID_<NAME> and GetName "<NAME>";
// its body is a layout (below) listed once, and bodies that share a layout share its struct.
// Senders construct a message (strings and payload empty, every other field zero), fill the fields and
// hand it to the connection; receivers get one from CAvsMsg::Create.
#pragma once

#include "netutils/AvsMsg.h"

#include <optional>

// ---- Layouts shared by several messages -------------------------------------------------------------

// AUDIO_IN_ON, AUDIO_IN_OFF, AUDIO_OUT_ON, AUDIO_OUT_OFF, VIDEO_OUT_OFF, REQUEST_DESKTOP_VIEW_PICTURE:
// the client id; SOURCE_VIDEO_OFF: the source's client id; COMM_STATUS_AUDIO_DELAY: the delay in ms;
// PHONE_DROP_CALL, PHONE_CLIENT_DOWN: the telephone party's id.
struct AvsLayoutU32 {
    DWORD m_dwValue = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwValue);
    }
};

// VIDEO_IN_ON, VIDEO_IN_OFF: the client id, then the source's client id.
struct AvsLayoutU32x2 {
    DWORD m_dwValue = 0;
    DWORD m_dwValue2 = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwValue);
        v(m_dwValue2);
    }
};

// AUDIO_OUT_ON_RES: stream id, status; VIDEO_OUT_ON_RES: stream id, refusal (0 accepted).
struct AvsLayoutU16x2 {
    WORD m_wValue = 0;
    WORD m_wValue2 = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_wValue);
        v(m_wValue2);
    }
};

// SET_ACTIVE_AUDIO_CODEC_RES: the audio codec type now in use; COMM_STATUS_OUT: packet loss in percent.
struct AvsLayoutByte {
    BYTE m_bValue = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_bValue);
    }
};

// PHONE_CLIENT_UP: the party's id and text; PHONE_PLAY_DTMF: the party's id and the DTMF digits.
struct AvsLayoutU32String {
    DWORD m_dwValue = 0;
    std::u16string m_strText;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwValue);
        v(m_strText);
    }
};

// CLIENT_CIPHER_SPEC: the session key as a SIMPLEBLOB wrapped to the server's public key.
struct AvsLayoutPayload {
    CIoBuffer m_payload;
    template <class V>
    void Fields(V& v)
    {
        v(m_payload);
    }
};

// CODEC_INFO_CHANGE: the session's video capability text.
struct AvsLayoutString {
    std::u16string m_strText;
    template <class V>
    void Fields(V& v)
    {
        v(m_strText);
    }
};

// ---- Layouts of one message -----------------------------------------------------------------------

struct AvsLayoutServerHello {
    AvsU64 m_version;      // relay protocol version of the server
    DWORD m_dwAlgId = 0;   // session-key ALG_ID; 0: the link stays unencrypted
    CIoBuffer m_payload;   // the server's PUBLICKEYBLOB; empty when unencrypted
    template <class V>
    void Fields(V& v)
    {
        v(m_version);
        v(m_dwAlgId);
        v(m_payload);
    }
};

struct AvsLayoutLogin {
    std::u16string m_strUserId;
    std::u16string m_strInstanceId; // a GUID without braces, fresh for every join
    std::u16string m_strSessionId;
    AvsU64 m_clientTime;            // FILETIME at login
    BYTE m_bVersion = 0;            // relay protocol version of the client
    std::u16string m_strCapabilities;
    template <class V>
    void Fields(V& v)
    {
        v(m_strUserId);
        v(m_strInstanceId);
        v(m_strSessionId);
        v(m_clientTime);
        v(m_bVersion);
        v(m_strCapabilities);
    }
};

struct AvsLayoutLogin2 {
    BYTE m_bClientType = 0; // 0 Windows ... 8 Viewer
    template <class V>
    void Fields(V& v)
    {
        v(m_bClientType);
    }
};

struct AvsLayoutLoginRes {
    DWORD m_dwClientId = 0;
    BYTE m_bAudioCodec = 0;
    BYTE m_bServerValue = 0;
    DWORD m_dwAudioPacketTime = 0; // ms of coded audio per AUDIO_STREAM
    WORD m_wWallClockId = 0;
    DWORD m_dwServerValue2 = 0;
    WORD m_wUdpPort = 0;           // 0: the control connection's port
    WORD m_wResult = 0;            // 0 logged in, 1 elsewhere, 2 group full, 3 wrong session
    DWORD m_dwServerValue3 = 0;
    CIoBuffer m_payload;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_bAudioCodec);
        v(m_bServerValue);
        v(m_dwAudioPacketTime);
        v(m_wWallClockId);
        v(m_dwServerValue2);
        v(m_wUdpPort);
        v(m_wResult);
        v(m_dwServerValue3);
        v(m_payload);
    }
};

struct AvsLayoutClientUp {
    std::u16string m_strUserId;
    DWORD m_dwClientId = 0;
    std::u16string m_strText;
    template <class V>
    void Fields(V& v)
    {
        v(m_strUserId);
        v(m_dwClientId);
        v(m_strText);
    }
};

struct AvsLayoutClientDown {
    std::u16string m_strUserId;
    DWORD m_dwClientId = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_strUserId);
        v(m_dwClientId);
    }
};

struct AvsLayoutPingUdp {
    DWORD m_dwClientId = 0;
    CIoBuffer m_payload; // 548 bytes, each the low byte of the ping's number
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_payload);
    }
};

struct AvsLayoutSetTransportProto {
    DWORD m_dwClientId = 0;
    DWORD m_dwTransport = 0; // 1 UDP, 4 TCP
    WORD m_wReserved = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_dwTransport);
        v(m_wReserved);
    }
};

struct AvsLayoutAudioInOnRes {
    WORD m_wStreamId = 0;
    std::u16string m_strText;
    WORD m_wValue = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_wStreamId);
        v(m_strText);
        v(m_wValue);
    }
};

struct AvsLayoutSourceVideoOn {
    DWORD m_dwClientId = 0;
    std::u16string m_strText;
    WORD m_wReserved = 0;
    WORD m_wStreamId = 0;
    WORD m_wWallClockId = 0;
    WORD m_wVideoFormat = 0;
    DWORD m_dwVideoCodec = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_strText);
        v(m_wReserved);
        v(m_wStreamId);
        v(m_wWallClockId);
        v(m_wVideoFormat);
        v(m_dwVideoCodec);
    }
};

struct AvsLayoutVideoOutOn {
    DWORD m_dwClientId = 0;
    WORD m_wVideoFormat = 0;
    DWORD m_dwVideoCodec = 0; // 1 H.264, 2 VP6, 3 VP7, 11 VP8
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_wVideoFormat);
        v(m_dwVideoCodec);
    }
};

struct AvsLayoutSetActiveAudioCodec {
    DWORD m_dwClientId = 0;
    BYTE m_bAudioCodec = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_bAudioCodec);
    }
};

struct AvsLayoutCustomMsg {
    DWORD m_dwClientId = 0;   // the sender
    DWORD m_dwToClientId = 0; // the addressee; 0: every other participant
    CIoBuffer m_payload;      // 8-bit text
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_dwToClientId);
        v(m_payload);
    }
};

// One clock stamp of AUDIO_TIME_SYNC (16 bytes on the wire).
struct AvsTimeSyncEntry {
    WORD wWallClockId = 0;
    DWORD dwStreamTime = 0; // 0xFFFFFFFF: the stream was reset
    AvsU64 wallClock;       // all ones: the stream was reset
    bool operator==(const AvsTimeSyncEntry&) const = default;
};

struct AvsLayoutAudioTimeSync {
    static constexpr DWORD kEntrySize = 16;
    WORD m_wStreamId = 0;
    CIoBuffer m_payload; // entries of 16 bytes; a remainder is ignored
    template <class V>
    void Fields(V& v)
    {
        v(m_wStreamId);
        v(m_payload);
    }
    DWORD GetEntryCount() const { return m_payload.GetLength() / kEntrySize; }
    std::optional<AvsTimeSyncEntry> GetEntry(DWORD index) const;
    bool AddEntry(const AvsTimeSyncEntry& entry);
};

struct AvsLayoutModerationCommand {
    DWORD m_dwClientId = 0;
    DWORD m_dwTarget = 0; // -1 when the participant has no id
    std::u16string m_strText;
    DWORD m_dwCommand = 0; // 0 eject, 1 mute, 2 unmute
    DWORD m_dwReserved = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_dwTarget);
        v(m_strText);
        v(m_dwCommand);
        v(m_dwReserved);
    }
};

struct AvsLayoutModerationCommandRes {
    DWORD m_dwResult = 0;
    DWORD m_dwTarget = 0;
    DWORD m_dwCommand = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwResult);
        v(m_dwTarget);
        v(m_dwCommand);
    }
};

struct AvsLayoutPhoneMakeCall {
    DWORD m_dwClientId = 0;
    std::u16string m_strParam1;
    std::u16string m_strNumber;
    std::u16string m_strReserved;
    std::u16string m_strParam2;
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_strParam1);
        v(m_strNumber);
        v(m_strReserved);
        v(m_strParam2);
    }
};

struct AvsLayoutPhoneMakeCallRes {
    std::u16string m_strText;
    DWORD m_dwValue = 0;
    DWORD m_dwValue2 = 0;
    template <class V>
    void Fields(V& v)
    {
        v(m_strText);
        v(m_dwValue);
        v(m_dwValue2);
    }
};

// The 9-byte header every media message begins with.
struct AvsLayoutStreamHeader {
    WORD m_wSeqNum = 0;     // 0..4,999, stamped by the connection when it sends
    WORD m_wStreamId = 0;
    BYTE m_bCodecId = 0;
    DWORD m_dwTimestamp = 0; // ms
    template <class V>
    void Fields(V& v)
    {
        v(m_wSeqNum);
        v(m_wStreamId);
        v(m_bCodecId);
        v(m_dwTimestamp);
    }
};

struct AvsLayoutAudioStream {
    BYTE m_bFrameFlags = 0; // bit i: flag of the i-th coded frame
    CIoBuffer m_payload;     // coded frames of equal size, oldest first
    template <class V>
    void Fields(V& v)
    {
        v(m_bFrameFlags);
        v(m_payload);
    }
};

struct AvsLayoutVideoStream {
    BYTE m_bFrameFlags = 0;
    BYTE m_bFragmentIndex = 0; // 0..253, 254 from the 255th fragment on
    BYTE m_bLastFragment = 0;  // 1 on the frame's last packet
    WORD m_wPacketNum = 0;
    WORD m_wFrameAttr = 0;     // video-format index of the frame
    WORD m_wFrameNum = 0;
    CIoBuffer m_payload;
    template <class V>
    void Fields(V& v)
    {
        v(m_bFrameFlags);
        v(m_bFragmentIndex);
        v(m_bLastFragment);
        v(m_wPacketNum);
        v(m_wFrameAttr);
        v(m_wFrameNum);
        v(m_payload);
    }
};

struct AvsLayoutFecData {
    WORD m_wFirstPacketNum = 0;
    WORD m_wLastPacketNum = 0;
    BYTE m_bZero = 0;
    BYTE m_bN = 0; // packets of the group, video and erasure-code together
    BYTE m_bK = 0; // video packets of the group
    BYTE m_bIndex = 0; // K..N-1
    BYTE m_bLastFragmentIndex = 0;
    WORD m_wLastFrameNum = 0;
    BYTE m_bLastFrameFlags = 0;
    BYTE m_bLastFragmentMarker = 0;
    BYTE m_bFirstFrameFlags = 0;
    BYTE m_bFirstFragmentIndex = 0;
    DWORD m_dwReserved = 0;
    CIoBuffer m_payload;
    template <class V>
    void Fields(V& v)
    {
        v(m_wFirstPacketNum);
        v(m_wLastPacketNum);
        v(m_bZero);
        v(m_bN);
        v(m_bK);
        v(m_bIndex);
        v(m_bLastFragmentIndex);
        v(m_wLastFrameNum);
        v(m_bLastFrameFlags);
        v(m_bLastFragmentMarker);
        v(m_bFirstFrameFlags);
        v(m_bFirstFragmentIndex);
        v(m_dwReserved);
        v(m_payload);
    }
};

struct AvsLayoutDesktopViewStream {
    static constexpr BYTE FF_KEY_FRAME = 1;
    static constexpr BYTE FF_FIRST_FRAME = 2;
    static constexpr BYTE FF_LAST_FRAME = 4;
    DWORD m_dwClientId = 0;
    WORD m_wPictureNum = 0;
    WORD m_wChunkCounter = 0;
    BYTE m_bFlags = 0;
    WORD m_wWidth = 0;
    WORD m_wHeight = 0;
    CIoBuffer m_payload; // at most 512 bytes of the coded picture
    template <class V>
    void Fields(V& v)
    {
        v(m_dwClientId);
        v(m_wPictureNum);
        v(m_wChunkCounter);
        v(m_bFlags);
        v(m_wWidth);
        v(m_wHeight);
        v(m_payload);
    }
};

// ---- The message set ------------------------------------------------------------------------------------
// X(id, NAME, base class, layout), in an order where every base comes before the classes built on it.
#define AVSMSG_LIST(X)                                                                                         \
    X(0, SERVER_HELLO, CAvsMsg, AvsLayoutServerHello)                                                          \
    X(1, CLIENT_CIPHER_SPEC, CAvsMsg, AvsLayoutPayload)                                                        \
    X(2, CIPHER_SPEC_ACCEPT, CAvsMsg, AvsLayoutNone)                                                           \
    X(100, LOGIN, CAvsMsg, AvsLayoutLogin)                                                                     \
    X(101, LOGIN_RES, CAvsMsg, AvsLayoutLoginRes)                                                              \
    X(102, CLIENT_UP, CAvsMsg, AvsLayoutClientUp)                                                              \
    X(103, CLIENT_DOWN, CAvsMsg, AvsLayoutClientDown)                                                          \
    X(104, KEEP_ALIVE, CAvsMsg, AvsLayoutNone)                                                                 \
    X(106, PING_UDP, CAvsMsg, AvsLayoutPingUdp)                                                                \
    X(107, PING_UDP_RES, CAvsMsg, AvsLayoutNone)                                                               \
    X(108, SET_TRANSPORT_PROTO, CAvsMsg, AvsLayoutSetTransportProto)                                           \
    X(111, AUDIO_IN_ON, CAvsMsg, AvsLayoutU32)                                                                 \
    X(112, AUDIO_IN_ON_RES, CAvsMsg, AvsLayoutAudioInOnRes)                                                    \
    X(113, AUDIO_IN_OFF, CAvsMsg, AvsLayoutU32)                                                                \
    X(114, AUDIO_OUT_ON, CAvsMsg, AvsLayoutU32)                                                                \
    X(116, AUDIO_OUT_ON_RES, CAvsMsg, AvsLayoutU16x2)                                                          \
    X(117, AUDIO_OUT_OFF, CAvsMsg, AvsLayoutU32)                                                               \
    X(118, VIDEO_IN_ON, CAvsMsg, AvsLayoutU32x2)                                                               \
    X(119, SOURCE_VIDEO_ON, CAvsMsg, AvsLayoutSourceVideoOn)                                                   \
    X(120, VIDEO_IN_OFF, CAvsMsg, AvsLayoutU32x2)                                                              \
    X(121, SOURCE_VIDEO_OFF, CAvsMsg, AvsLayoutU32)                                                            \
    X(122, VIDEO_OUT_ON, CAvsMsg, AvsLayoutVideoOutOn)                                                         \
    X(123, VIDEO_OUT_ON_RES, CAvsMsg, AvsLayoutU16x2)                                                          \
    X(124, VIDEO_OUT_OFF, CAvsMsg, AvsLayoutU32)                                                               \
    X(127, VIDEO_STOPPED_BY_SERVER, CAvsMsg, AvsLayoutNone)                                                    \
    X(128, VIDEO_RESUMED_BY_SERVER, CAvsMsg, AvsLayoutNone)                                                    \
    X(131, SET_ACTIVE_AUDIO_CODEC, CAvsMsg, AvsLayoutSetActiveAudioCodec)                                      \
    X(132, SET_ACTIVE_AUDIO_CODEC_RES, CAvsMsg, AvsLayoutByte)                                                 \
    X(133, FAST_UPDATE_PICTURE, CAvsMsg, AvsLayoutNone)                                                        \
    X(136, CUSTOM_MSG, CAvsMsg, AvsLayoutCustomMsg)                                                            \
    X(137, AUDIO_TIME_SYNC, CAvsMsg, AvsLayoutAudioTimeSync)                                                   \
    X(500, STREAM, CAvsMsg, AvsLayoutStreamHeader)                                                             \
    X(139, AUDIO_STREAM, CAvsMsg_STREAM, AvsLayoutAudioStream)                                                 \
    X(140, VIDEO_STREAM, CAvsMsg_STREAM, AvsLayoutVideoStream)                                                 \
    X(145, CODEC_INFO_CHANGE, CAvsMsg, AvsLayoutString)                                                        \
    X(149, LOGIN2, CAvsMsg_LOGIN, AvsLayoutLogin2)                                                             \
    X(150, FEC_DATA, CAvsMsg_STREAM, AvsLayoutFecData)                                                         \
    X(167, COMM_STATUS_OUT, CAvsMsg, AvsLayoutByte)                                                            \
    X(170, COMM_STATUS_AUDIO_DELAY, CAvsMsg, AvsLayoutU32)                                                     \
    X(180, MODERATION_COMMAND, CAvsMsg, AvsLayoutModerationCommand)                                            \
    X(181, MODERATION_COMMAND_RES, CAvsMsg, AvsLayoutModerationCommandRes)                                     \
    X(200, PHONE_MAKE_CALL, CAvsMsg, AvsLayoutPhoneMakeCall)                                                   \
    X(201, PHONE_MAKE_CALL_RES, CAvsMsg, AvsLayoutPhoneMakeCallRes)                                            \
    X(202, PHONE_DROP_CALL, CAvsMsg, AvsLayoutU32)                                                             \
    X(203, PHONE_CLIENT_UP, CAvsMsg, AvsLayoutU32String)                                                       \
    X(204, PHONE_CLIENT_DOWN, CAvsMsg, AvsLayoutU32)                                                           \
    X(205, PHONE_PLAY_DTMF, CAvsMsg, AvsLayoutU32String)                                                       \
    X(400, VIDEO_STREAM2, CAvsMsg_VIDEO_STREAM, AvsLayoutNone)                                                 \
    X(401, DESKTOP_VIEW_STREAM, CAvsMsg_STREAM, AvsLayoutDesktopViewStream)                                    \
    X(402, DESKTOP_VIEW_PAUSE, CAvsMsg, AvsLayoutNone)                                                         \
    X(403, DESKTOP_VIEW_RESUME, CAvsMsg, AvsLayoutNone)                                                        \
    X(404, DESKTOP_VIEW_RQ_KEY, CAvsMsg, AvsLayoutNone)                                                        \
    X(405, REQUEST_DESKTOP_VIEW_PICTURE, CAvsMsg, AvsLayoutU32)

#define AVSMSG_DECLARE_CLASS(id, NAME, BASE, LAYOUT)                                                           \
    inline constexpr WORD AVSMSGID_##NAME = id;                                                                \
    class CAvsMsg_##NAME : public CAvsMsgT<CAvsMsg_##NAME, id, BASE, LAYOUT> {                                 \
    public:                                                                                                    \
        static constexpr const WCHAR* kName = u"" #NAME;                                                       \
    };
AVSMSG_LIST(AVSMSG_DECLARE_CLASS)
#undef AVSMSG_DECLARE_CLASS

// Every id of the message set, in the list's order.
inline constexpr WORD kAvsMsgIds[] = {
#define AVSMSG_ID_ENTRY(id, NAME, BASE, LAYOUT) id,
    AVSMSG_LIST(AVSMSG_ID_ENTRY)
#undef AVSMSG_ID_ENTRY
};
static_assert(sizeof(kAvsMsgIds) / sizeof(kAvsMsgIds[0]) == 53);
