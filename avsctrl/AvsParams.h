// The records that call control hands to the media-session client: the parameters of one join, the
// media parameters of the calls and the parameters of the outgoing video.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

class CAvsClient_Events;

// Parameters of one attempt to join a relay session.
class CJoinSessionParams : public CAObject {
public:
    static constexpr WORD kDefaultLocalUdpPort = 32128;
    static constexpr WORD kDefaultTimeout = 1500;
    // Joins on a central relay server use this port and time-out.
    static constexpr WORD kCentralServerPort = 443;
    static constexpr WORD kCentralServerTimeout = 10000;

    // Takes the next stamp of the process-wide counter (the first record gets 1).
    CJoinSessionParams();
    ~CJoinSessionParams() override = default;

    std::u16string GetHost() const { return m_Host; }
    std::u16string GetSession() const { return m_Session; }
    void SetUser(const std::u16string& text) { m_User = text; }
    void SetConnectionId(const std::u16string& text) { m_ConnectionId = text; }
    void SetSession(const std::u16string& text) { m_Session = text; }
    // Points the join at a central relay server: its port and the longer time-out.
    void SetCentralServer(const std::u16string& host);

    CObjPtr<CAObject> m_pAttachment;
    std::u16string m_Host;
    WORD m_Port = 0;
    std::u16string m_User;
    std::u16string m_ConnectionId;
    std::u16string m_Session;
    const DWORD m_Stamp;
    WORD m_LocalUdpPort = kDefaultLocalUdpPort;
    WORD m_Timeout = kDefaultTimeout;
    // The sink that hears the results of this join.
    CObjPtr<CAvsClient_Events> m_pEvents;
};

// Parameters of the outgoing video.
class CVideoOutParams : public CAObject {
public:
    static constexpr DWORD kProcessorValueMulti = 12;
    static constexpr DWORD kProcessorValueSingle = 16;

    CVideoOutParams() = default;
    ~CVideoOutParams() override = default;

    int m_VideoFormat = -1;
    DWORD m_EncoderCodec = 0;
    DWORD m_DecoderCodec = 0;
    DWORD m_Value1 = 0;
    DWORD m_Bitrate = 0;
    DWORD m_Value2 = 0;
    DWORD m_Value3 = 0;
    DWORD m_ProcessorValue = kProcessorValueMulti;
    BYTE m_bKSStreaming = 0;
};

// The call manager's media parameters, handed to the media-session client when it creates the media.
class CMediaParams : public CAObject {
public:
    CMediaParams();
    ~CMediaParams() override = default;

    void SetCamera(const std::u16string& camera) { m_Camera = camera; }

    CObjPtr<CAvsClient_Events> m_pEvents;
    // The uncompressed formats (FOURCC codes) that the render side takes straight from the camera.
    std::vector<DWORD> m_AcceptedFormats;
    CObjPtr<CVideoOutParams> m_pVideoOut;
    GUID m_SpeakerDevice{};
    GUID m_MicDevice{};
    std::u16string m_Camera;
    // The speech codec of the calls.
    DWORD m_AudioCodecType;
    // Written by the media-session client from the join result: the own wall-clock id and the
    // milliseconds of audio per packet.
    WORD m_WallClockId = 0;
    WORD m_AudioPacketTime = 0;
    // The quality value, the largest packet the media may send; the call manager replaces it with its
    // quality manager's.
    DWORD m_Quality = 548;
    // Hardware video coding allowed.
    DWORD m_Hardware = 1;
};
