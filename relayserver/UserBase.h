// One participant of a session hosted by the embedded relay server: the server's record of a
// logged-in client (identity, its numbers, parent and children, media on/off state, transport and
// audio codec), and the two process-wide registries of logged-in users (by user id, by client id).
// The sending operations of this base do nothing; the connected user derives from it and sends.
#pragma once

#include "netutils/AvsMsg.h"
#include "netutils/IPEndPoint.h"
#include "netutils/SockAPI.h"
#include "netutils/VideoCapabilityInfo.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <string>
#include <vector>

class CAvsGroup;
class InputAudioStream;
class OutputAudioStream;
class VideoStream;

class CUserBase : public CAObject {
public:
    static constexpr DWORD kClientTypeViewer = 8;
    static constexpr LONG kProtocolNone = -1;
    static constexpr LONG kProtocolUnicastUdp = 1;
    static constexpr LONG kProtocolTcp = 4;

    // Takes a wall-clock id and then a stream id from their pools; an empty pool throws the pool's
    // exception and no user exists (a wall-clock id already taken goes back first).
    CUserBase(DWORD clientType, const std::u16string& userId, const std::u16string& groupId,
              const std::u16string& instanceId, DWORD activeAudioCodec);
    ~CUserBase() override;
    CUserBase(const CUserBase&) = delete;
    CUserBase& operator=(const CUserBase&) = delete;

    // Slots of the connected user; here they drop what they are given.
    virtual bool SendStream(CObjPtr<CAvsMsg> message);
    virtual bool SendMsg(CObjPtr<CAvsMsg> message);
    virtual bool SendDeskVStream(CObjPtr<CUserBase> source, CObjPtr<CAvsMsg> message);
    virtual void onLogin();
    virtual void onLogout();
    virtual void SetTransportProtocol(CObjPtr<CASocket> socket, LONG protocol);
    virtual bool onAudioInOn(WORD streamId);
    virtual bool onAudioInOff();
    virtual bool onAudioOutOn();
    virtual bool onAudioOutOff();
    virtual bool onVideoOutOn(WORD a, DWORD b);
    virtual bool onVideoOutOff();
    virtual bool onVideoInOn(DWORD sourceClientId);
    virtual bool onVideoInOff(DWORD sourceClientId);
    virtual LONG GetTransportProtocol() const { return m_transportProtocol.load(); }
    virtual void CalculateConnectionStatus() {}
    virtual std::u16string GetRemoteAddress() { return {}; }
    virtual void OnUnusedSlot(DWORD) {}
    virtual bool SetActiveAudioCodec(DWORD codecType);
    virtual CObjPtr<CAvsMsg> CreateClientDownMsg() { return {}; }
    virtual CObjPtr<CAvsMsg> CreateClientUpMsg() { return {}; }
    virtual void SendAudioInOnReply(WORD) {}
    virtual void SendAudioOutOnReply(DWORD) {}
    virtual void SendVideoOutOnReply(DWORD) {}
    virtual void SendSourceVideoOff(CObjPtr<CUserBase>) {}
    virtual void SendSourceVideoOn(CObjPtr<CUserBase>) {}

    static CObjPtr<CUserBase> FindByUserId(const std::u16string& userId);
    static CObjPtr<CUserBase> FindByClientId(DWORD clientId);
    static size_t CountByUserId();
    static size_t CountByClientId();
    // A snapshot of every logged-in user.
    static std::vector<CObjPtr<CUserBase>> LoggedInUsers();

    std::u16string GetUserId() const { return m_userId; }
    std::u16string GetGroupId() const { return m_groupId; }
    std::u16string GetInstanceId() const { return m_instanceId; }
    DWORD GetClientId() const { return m_clientId; }
    WORD GetWallClockId() const { return m_wallClockId; }
    WORD GetStreamId() const { return m_streamId; }
    DWORD GetClientType() const { return m_clientType; }
    const VideoCapabilityInfo& GetCapabilities() const { return m_capabilities; }
    void SetCapabilities(const std::u16string& text) { m_capabilities.Parse(text); }
    CObjPtr<CAvsGroup> GetGroup() const;
    // The accepting LOGIN_RES: client id, audio codec, the audio packet time, wall-clock id and the
    // UDP port for stream datagrams (0: none).
    CObjPtr<CAvsMsg> CreateLoginRes(WORD udpPort) const;
    DWORD GetActiveAudioCodec() const { return m_activeAudioCodec.load(); }
    bool IsAudioIn() const { return m_audioIn.load() != 0; }
    bool IsAudioOut() const { return m_audioOut.load() != 0; }
    bool IsVideoOut() const { return m_videoOut.load() != 0; }
    Poco::Timestamp GetLoginTime() const;

    // The streams, with a reference (read under the user lock).
    CObjPtr<InputAudioStream> GetInputAudioStream() const;
    CObjPtr<OutputAudioStream> GetOutputAudioStream() const;
    CObjPtr<VideoStream> GetVideoStream() const;
    // A new input audio stream on the active codec, entered in the registry in place of the one before.
    CObjPtr<InputAudioStream> CreateInputAudioStream();
    // The input audio stream leaves the registry (the object stays until logout); the group's mixer
    // hears that the user's clock has no reference any more.
    void DelInputAudioStream();
    CObjPtr<OutputAudioStream> CreateOutputAudioStream();
    void DropOutputAudioStream();

    void SetParent(CObjPtr<CUserBase> parent);
    CObjPtr<CUserBase> GetParent() const;
    void AddChild(CObjPtr<CUserBase> child);
    void DeleteChild(CObjPtr<CUserBase> child);
    size_t GetChildCount() const { return m_children.GetCount(); }

protected:
    // Enters the registries and the group (made when there is none), sends the accepting LOGIN_RES
    // with `udpPort` and joins the group's members.
    void JoinGroup(WORD udpPort);
    void SetVideoStream(CObjPtr<VideoStream> stream);
    // Every stream lets go of the user (and the user's streams leave the registries): called while the
    // whole user object still exists, so that no stream operation reaches a user being destroyed.
    void DetachStreams();

public:
    BYTE m_protocolVersion = 0;
    DWORD m_largestUdpPing = 0;
    // Where the user's UDP stream messages go: the sender of its last accepted ping.
    CIPEndPoint GetUdpEndPoint() const;
    void SetUdpEndPoint(const CIPEndPoint& endPoint);

private:
    bool ChangeSubscription(DWORD sourceClientId, bool on);

    CObjPtr<CAvsGroup> m_group;
    VideoCapabilityInfo m_capabilities;
    const std::u16string m_userId;
    const std::u16string m_groupId;
    const std::u16string m_instanceId;
    const DWORD m_clientId;
    WORD m_wallClockId = 0;
    WORD m_streamId = 0;
    std::atomic<LONG> m_transportProtocol{kProtocolNone};
    std::atomic<BYTE> m_audioIn{0};
    std::atomic<BYTE> m_audioOut{0};
    std::atomic<BYTE> m_videoOut{0};
    const DWORD m_clientType;
    std::atomic<DWORD> m_activeAudioCodec;
    Poco::Timestamp m_loginTime;
    CObjPtr<CUserBase> m_parent;
    CIPEndPoint m_udpEndPoint;
    map_object_t<DWORD, CUserBase> m_children;
    CObjPtr<VideoStream> m_videoStream;
    CObjPtr<InputAudioStream> m_inputAudioStream;
    CObjPtr<OutputAudioStream> m_outputAudioStream;
    // Guards the stream references and the parent; taken before any stream's lock.
    mutable Poco::Mutex m_lock;
    // Guards the group and the UDP end point. Streams read them while holding their own lock, so
    // nothing else is ever taken under this one.
    mutable Poco::Mutex m_leafLock;
};
