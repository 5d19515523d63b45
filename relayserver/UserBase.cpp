#include "relayserver/UserBase.h"

#include "netutils/AvsMessages.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/VideoStream.h"
#include "relayserver/UniqueIdPool.h"
#include "runtime/Log.h"

#include <exception>

#define AVSU_SITE(level) LOG_SITE_NAMED("avss", u"UserBase", level)

namespace {

std::atomic<DWORD> s_clientIdCounter{0};

map_object_t<std::u16string, CUserBase>& UsersByUserId()
{
    static map_object_t<std::u16string, CUserBase> users;
    return users;
}

map_object_t<DWORD, CUserBase>& UsersByClientId()
{
    static map_object_t<DWORD, CUserBase> users;
    return users;
}

void LogUserBaseUnknown(const char16_t* where) { LogWrite(AVSU_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

WORD TakeWallClockId() { return GetWallClockUniqueId(); }

// The stream id after the wall-clock id: when it cannot be had, the wall-clock id goes back.
WORD TakeStreamId(WORD wallClockId)
{
    try {
        return GetStreamUniqueId();
    } catch (...) {
        FreeWallClockUniqueId(wallClockId);
        throw;
    }
}

} // namespace

CUserBase::CUserBase(DWORD clientType, const std::u16string& userId, const std::u16string& groupId,
                     const std::u16string& instanceId, DWORD activeAudioCodec)
    : m_userId(userId), m_groupId(groupId), m_instanceId(instanceId), m_clientId(++s_clientIdCounter),
      m_wallClockId(TakeWallClockId()), m_streamId(TakeStreamId(m_wallClockId)), m_clientType(clientType),
      m_activeAudioCodec(activeAudioCodec)
{
    LogWrite(AVSU_SITE(LOG_INFO), u"User created: [%s] in group: [%s]", m_userId.c_str(), m_groupId.c_str());
}

CUserBase::~CUserBase()
{
    LogWrite(AVSU_SITE(LOG_INFO), u"User removed: [%s] from group: [%s]", m_userId.c_str(), m_groupId.c_str());
    // A user that never logged out (its login failed) still leaves no stream pointing at it.
    DetachStreams();
    FreeStreamUniqueId(m_streamId);
    FreeWallClockUniqueId(m_wallClockId);
    m_parent = nullptr;
}

void CUserBase::DetachStreams()
{
    CObjPtr<InputAudioStream> input;
    CObjPtr<OutputAudioStream> output;
    CObjPtr<VideoStream> video;
    {
        Poco::Mutex::ScopedLock g(m_lock);
        input = std::move(m_inputAudioStream);
        output = std::move(m_outputAudioStream);
        video = std::move(m_videoStream);
    }
    if (input) {
        InputAudioStream::Unregister(input->GetStreamId(), input.Get());
        input->ClearUser();
    }
    if (output)
        output->ClearUser();
    if (video) {
        VideoStream::Unregister(video->GetStreamId(), video.Get());
        video->ClearUser();
    }
}

CObjPtr<InputAudioStream> CUserBase::GetInputAudioStream() const
{
    Poco::Mutex::ScopedLock g(m_lock);
    return m_inputAudioStream;
}

CObjPtr<OutputAudioStream> CUserBase::GetOutputAudioStream() const
{
    Poco::Mutex::ScopedLock g(m_lock);
    return m_outputAudioStream;
}

CObjPtr<VideoStream> CUserBase::GetVideoStream() const
{
    Poco::Mutex::ScopedLock g(m_lock);
    return m_videoStream;
}

void CUserBase::SetVideoStream(CObjPtr<VideoStream> stream)
{
    Poco::Mutex::ScopedLock g(m_lock);
    m_videoStream = std::move(stream);
}

CObjPtr<InputAudioStream> CUserBase::CreateInputAudioStream()
{
    try {
        Poco::Mutex::ScopedLock g(m_lock);
        CObjPtr<InputAudioStream> before = m_inputAudioStream;
        m_inputAudioStream = InputAudioStream::Create(this, m_activeAudioCodec.load());
        if (before)
            before->ClearUser();
        return m_inputAudioStream;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::CreateInputAudioStream");
        return {};
    }
}

void CUserBase::DelInputAudioStream()
{
    try {
        Poco::Mutex::ScopedLock g(m_lock);
        InputAudioStream::Register(m_streamId, nullptr);
        if (CObjPtr<CAvsGroup> group = GetGroup())
            group->addClockSync(m_wallClockId, 0xFFFFFFFF, ~ULONGLONG(0));
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::DelInputAudioStream");
    }
}

CObjPtr<OutputAudioStream> CUserBase::CreateOutputAudioStream()
{
    Poco::Mutex::ScopedLock g(m_lock);
    m_outputAudioStream = new OutputAudioStream(this, m_activeAudioCodec.load());
    return m_outputAudioStream;
}

void CUserBase::DropOutputAudioStream()
{
    CObjPtr<OutputAudioStream> dropped;
    {
        Poco::Mutex::ScopedLock g(m_lock);
        dropped = std::move(m_outputAudioStream);
    }
    if (dropped)
        dropped->ClearUser();
}

CIPEndPoint CUserBase::GetUdpEndPoint() const
{
    Poco::Mutex::ScopedLock g(m_leafLock);
    return m_udpEndPoint;
}

void CUserBase::SetUdpEndPoint(const CIPEndPoint& endPoint)
{
    Poco::Mutex::ScopedLock g(m_leafLock);
    m_udpEndPoint = endPoint;
}

CObjPtr<CAvsGroup> CUserBase::GetGroup() const
{
    Poco::Mutex::ScopedLock g(m_leafLock);
    return m_group;
}

CObjPtr<CAvsMsg> CUserBase::CreateLoginRes(WORD udpPort) const
{
    CObjPtr<CAvsMsg_LOGIN_RES> res = new CAvsMsg_LOGIN_RES;
    res->m_dwClientId = m_clientId;
    res->m_bAudioCodec = BYTE(m_activeAudioCodec.load());
    res->m_bServerValue = 11;
    res->m_dwAudioPacketTime = 20;
    res->m_wWallClockId = m_wallClockId;
    res->m_dwServerValue2 = 4000;
    res->m_wUdpPort = udpPort;
    res->m_wResult = 0;
    res->m_dwServerValue3 = 0;
    return res;
}

bool CUserBase::SendStream(CObjPtr<CAvsMsg>) { return false; }
bool CUserBase::SendMsg(CObjPtr<CAvsMsg>) { return false; }
bool CUserBase::SendDeskVStream(CObjPtr<CUserBase>, CObjPtr<CAvsMsg>) { return false; }

CObjPtr<CUserBase> CUserBase::FindByUserId(const std::u16string& userId) { return UsersByUserId().Lookup(userId); }
CObjPtr<CUserBase> CUserBase::FindByClientId(DWORD clientId) { return UsersByClientId().Lookup(clientId); }
size_t CUserBase::CountByUserId() { return UsersByUserId().GetCount(); }
size_t CUserBase::CountByClientId() { return UsersByClientId().GetCount(); }

std::vector<CObjPtr<CUserBase>> CUserBase::LoggedInUsers()
{
    auto& users = UsersByClientId();
    CriticalSectionLock g(users.Lock());
    std::vector<CObjPtr<CUserBase>> out;
    for (size_t i = 0; CObjPtr<CUserBase> user = users.GetAt(i); ++i)
        out.push_back(std::move(user));
    return out;
}

Poco::Timestamp CUserBase::GetLoginTime() const
{
    Poco::Mutex::ScopedLock g(m_lock);
    return m_loginTime;
}

void CUserBase::onLogin()
{
    try {
        JoinGroup(0);
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onLogin");
    }
}

void CUserBase::JoinGroup(WORD udpPort)
{
    // The group first: when its mixer finds no stream id left, the user is entered nowhere.
    CObjPtr<CAvsGroup> group = CAvsGroup::Find(m_groupId);
    if (!group)
        group = new CAvsGroup(m_groupId);
    UsersByUserId().SetAt(m_userId, this);
    UsersByClientId().SetAt(m_clientId, this);
    {
        Poco::Mutex::ScopedLock g(m_leafLock);
        m_group = group;
    }
    {
        Poco::Mutex::ScopedLock g(m_lock);
        m_loginTime.update();
    }
    SendMsg(CreateLoginRes(udpPort));
    group->addUser(this);
}

void CUserBase::onLogout()
{
    CObjPtr<CUserBase> self(this); // the registries may hold the last reference
    try {
        onAudioOutOff();
        onAudioInOff();
        onVideoOutOff();
        onVideoInOff(0);
        // The user's own group: the registry no longer holds it while its last members' logout
        // logs the viewers out, and they must still leave it.
        if (CObjPtr<CAvsGroup> group = GetGroup())
            group->removeUser(this);
        SetParent(nullptr);
        {
            Poco::Mutex::ScopedLock g(m_leafLock);
            m_group = nullptr;
        }
        UsersByUserId().SetAt(m_userId, nullptr);
        UsersByClientId().SetAt(m_clientId, nullptr);
        // Each child's logout takes it out of this map; one whose logout fails is taken out here so
        // that the loop ends.
        while (CObjPtr<CUserBase> child = m_children.GetAt(0)) {
            child->onLogout();
            if (m_children.GetAt(0).Get() == child.Get())
                DeleteChild(child);
        }
        // The streams let go of the user: a completion thread forwarding through one of them now
        // finds no user and drops the message.
        DetachStreams();
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onLogout");
    }
}

void CUserBase::SetTransportProtocol(CObjPtr<CASocket> socket, LONG protocol)
{
    try {
        const char16_t* text = u"";
        if (protocol == kProtocolUnicastUdp)
            text = u"Unicast UDP";
        else if (protocol == kProtocolTcp)
            text = u"TCP";
        else
            LogWrite(AVSU_SITE(LOG_ERROR), u"CUserBase::SetTransportProtocol to unknown transport: %d", protocol);
        LogWrite(AVSU_SITE(LOG_INFO), u"Set SetTransportProto %s from client %s completed", text, m_userId.c_str());
        m_transportProtocol = protocol;
        socket = nullptr;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onSetTransportProtocol");
    }
}

bool CUserBase::onAudioInOn(WORD streamId)
{
    try {
        if (CObjPtr<InputAudioStream> own = GetInputAudioStream())
            own->Reset();
        m_audioIn = 1;
        DropOutputAudioStream();
        CreateOutputAudioStream();
        SendAudioInOnReply(streamId);
        LogWrite(AVSU_SITE(LOG_INFO), u"AudioInOn for client %s completed", m_userId.c_str());
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onAudioInOn");
        return false;
    }
}

bool CUserBase::onAudioInOff()
{
    try {
        if (!m_audioIn.exchange(0))
            return true;
        DropOutputAudioStream();
        LogWrite(AVSU_SITE(LOG_INFO), u"AudioInOff for client %s completed", m_userId.c_str());
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onAudioInOff");
        return false;
    }
}

bool CUserBase::onAudioOutOn()
{
    try {
        if (m_clientType == kClientTypeViewer) {
            SendAudioOutOnReply(1);
            return false;
        }
        if (m_audioOut.load()) {
            SendAudioOutOnReply(0);
            return true;
        }
        CreateInputAudioStream();
        m_audioOut = 1;
        SendAudioOutOnReply(0);
        LogWrite(AVSU_SITE(LOG_INFO), u"AudioOutOn for client %s completed", m_userId.c_str());
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onAudioOutOn");
        return false;
    }
}

bool CUserBase::onAudioOutOff()
{
    try {
        if (m_audioOut.exchange(0)) {
            DelInputAudioStream();
            LogWrite(AVSU_SITE(LOG_INFO), u"AudioOutOff for client %s completed", m_userId.c_str());
        }
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onAudioOutOff");
        return false;
    }
}

bool CUserBase::onVideoOutOn(WORD a, DWORD b)
{
    try {
        if (m_videoOut.exchange(1)) {
            if (CObjPtr<VideoStream> video = GetVideoStream()) {
                WORD oldA = 0;
                DWORD oldB = 0;
                video->GetSourceValues(oldA, oldB);
                if (oldA != a || oldB != b)
                    video->ChangeVideoSource(a, b);
            }
            SendVideoOutOnReply(0);
            return true;
        }
        if (CObjPtr<CAvsGroup> group = GetGroup())
            group->addVideoSource(this, a, b);
        SendVideoOutOnReply(0);
        LogWrite(AVSU_SITE(LOG_INFO), u"VideoOutOn for client %s", m_userId.c_str());
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onVideoOutOn");
        return false;
    }
}

bool CUserBase::onVideoOutOff()
{
    try {
        m_videoOut = 0;
        if (CObjPtr<CAvsGroup> group = GetGroup())
            group->removeVideoSource(this);
        LogWrite(AVSU_SITE(LOG_INFO), u"VideoOutOff for client %s", m_userId.c_str());
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onVideoOutOff");
        return false;
    }
}

bool CUserBase::ChangeSubscription(DWORD sourceClientId, bool on)
{
    // No source: nothing to do; a source without a video stream: refused.
    CObjPtr<CUserBase> source = FindByClientId(sourceClientId);
    if (!source)
        return true;
    CObjPtr<VideoStream> video = source->GetVideoStream();
    if (!video)
        return false;
    LogWrite(AVSU_SITE(LOG_INFO), on ? u"VideoInOn for client (%s)  src:%s" : u"VideoInOff for client (%s)  src:%s",
             m_userId.c_str(), source->GetUserId().c_str());
    if (on)
        video->AddSubscriber(this);
    else
        video->RemoveSubscriber(this);
    return true;
}

bool CUserBase::onVideoInOn(DWORD sourceClientId)
{
    try {
        return ChangeSubscription(sourceClientId, true);
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onVideoInOn");
        return false;
    }
}

bool CUserBase::onVideoInOff(DWORD sourceClientId)
{
    try {
        if (sourceClientId != 0)
            return ChangeSubscription(sourceClientId, false);
        // Every source of the group, the user's own included.
        if (CObjPtr<CAvsGroup> group = GetGroup())
            for (size_t i = 0; CObjPtr<CUserBase> member = group->GetMember(i); ++i)
                if (CObjPtr<VideoStream> video = member->GetVideoStream())
                    video->RemoveSubscriber(this);
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::onVideoInOff");
        return false;
    }
}

bool CUserBase::SetActiveAudioCodec(DWORD codecType)
{
    try {
        if (codecType > 8 || codecType == 6) {
            LogWrite(AVSU_SITE(LOG_ERROR), u"CUserBase::SetActiveAudioCodec unknown audio codec! %d", codecType);
            return false;
        }
        m_activeAudioCodec = codecType;
        // Members on different codecs cannot take each other's audio directly.
        if (CObjPtr<CAvsGroup> group = GetGroup(); group && group->Is1On1() && group->GetMemberCount() > 1) {
            CObjPtr<CUserBase> first = group->GetMember(0);
            CObjPtr<CUserBase> second = group->GetMember(1);
            if (first && second && first->GetActiveAudioCodec() != second->GetActiveAudioCodec())
                group->setMixedMode();
        }
        {
            Poco::Mutex::ScopedLock g(m_lock);
            if (m_inputAudioStream)
                m_inputAudioStream->SetCodecType(codecType);
            if (m_outputAudioStream)
                m_outputAudioStream->SetCodecType(codecType);
        }
        LogWrite(AVSU_SITE(LOG_INFO), u"CUserBase::SetActiveAudioCodec %d completed", codecType);
        return true;
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::SetActiveAudioCodec");
        return false;
    }
}

void CUserBase::SetParent(CObjPtr<CUserBase> parent)
{
    CObjPtr<CUserBase> before;
    {
        Poco::Mutex::ScopedLock g(m_lock);
        if (m_parent.Get() == parent.Get())
            return;
        before = m_parent;
        m_parent = parent;
    }
    if (before)
        before->DeleteChild(this);
    if (parent)
        parent->AddChild(this);
}

CObjPtr<CUserBase> CUserBase::GetParent() const
{
    Poco::Mutex::ScopedLock g(m_lock);
    return m_parent;
}

void CUserBase::AddChild(CObjPtr<CUserBase> child)
{
    try {
        m_children.SetAt(child->GetClientId(), child);
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::AddChild");
    }
}

void CUserBase::DeleteChild(CObjPtr<CUserBase> child)
{
    try {
        m_children.SetAt(child->GetClientId(), nullptr);
    } catch (...) {
        LogUserBaseUnknown(u"CUserBase::DeleteChild");
    }
}
