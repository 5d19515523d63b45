#include "relayserver/AvsGroup.h"

#include "netutils/AvsMessages.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UserBase.h"
#include "relayserver/VideoStream.h"
#include "runtime/Log.h"

#include <map>
#include <mutex>
#include <vector>

#define AVSG_SITE(level) LOG_SITE_NAMED("avss", u"AvsGroup", level)

namespace {

struct GroupRegistry {
    std::mutex outer;
    map_object_t<std::u16string, CAvsGroup> groups;
};

GroupRegistry& Registry()
{
    static GroupRegistry registry;
    return registry;
}

struct MixedModeListeners {
    std::mutex lock;
    std::map<const void*, std::function<void()>> byOwner;
};

MixedModeListeners& Listeners()
{
    static MixedModeListeners listeners;
    return listeners;
}

void LogGroupUnknown(const char16_t* where) { LogWrite(AVSG_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

bool IsSip(const CObjPtr<CUserBase>& user) { return user->GetClientType() == CAvsGroup::kClientTypeSip; }

} // namespace

CAvsGroup::CAvsGroup(const std::u16string& groupId) : m_mixer(new AudioMixerStream), m_groupId(groupId)
{
    LogWrite(AVSG_SITE(LOG_INFO), u"Group created [%s]", m_groupId.c_str());
    Register(m_groupId, this);
}

CAvsGroup::~CAvsGroup() { LogWrite(AVSG_SITE(LOG_INFO), u"Group removed [%s]", m_groupId.c_str()); }

CObjPtr<CAvsGroup> CAvsGroup::Find(const std::u16string& groupId)
{
    std::lock_guard g(Registry().outer);
    return Registry().groups.Lookup(groupId);
}

void CAvsGroup::Register(const std::u16string& groupId, CObjPtr<CAvsGroup> group)
{
    std::lock_guard g(Registry().outer);
    Registry().groups.SetAt(groupId, std::move(group));
}

size_t CAvsGroup::CountRegistered()
{
    std::lock_guard g(Registry().outer);
    return Registry().groups.GetCount();
}

CObjPtr<CUserBase> CAvsGroup::GetMember(size_t position) const { return m_members.GetAt(position); }

bool CAvsGroup::Wants1On1(bool sipMember)
{
    if (sipMember || m_members.GetCount() > 2)
        return false;
    CObjPtr<CUserBase> first = m_members.GetAt(0);
    CObjPtr<CUserBase> second = m_members.GetAt(1);
    return !(first && second && first->GetActiveAudioCodec() != second->GetActiveAudioCodec());
}

void CAvsGroup::addUser(CObjPtr<CUserBase> user)
{
    try {
        CriticalSectionLock g(m_lock);
        const std::u16string userId = user->GetUserId();
        LogWrite(AVSG_SITE(LOG_INFO), u"Add user [%s] to group [%s]", userId.c_str(), m_groupId.c_str());
        m_members.SetAt(userId, user);
        updateVideoCapability(user);
        bool sip = IsSip(user);
        for (size_t i = 0; i < m_members.GetCount(); ++i) {
            CObjPtr<CUserBase> member = m_members.GetAt(i);
            if (!member || member.Get() == user.Get())
                continue;
            if (CObjPtr<CAvsMsg> up = member->CreateClientUpMsg())
                user->SendMsg(up);
            if (CObjPtr<CAvsMsg> up = user->CreateClientUpMsg())
                member->SendMsg(up);
            sip = sip || IsSip(member);
        }
        if (CObjPtr<CAvsMsg> up = user->CreateClientUpMsg())
            user->SendMsg(up);
        if (Wants1On1(sip))
            set1On1Mode();
        else
            setMixedMode();
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::addUser");
    }
}

void CAvsGroup::removeUser(CObjPtr<CUserBase> user)
{
    try {
        CriticalSectionLock g(m_lock);
        const std::u16string userId = user->GetUserId();
        LogWrite(AVSG_SITE(LOG_INFO), u"Remove user [%s] from group [%s]", userId.c_str(), m_groupId.c_str());
        m_members.SetAt(userId, nullptr);
        bool sip = false;
        for (size_t i = 0; i < m_members.GetCount(); ++i) {
            CObjPtr<CUserBase> member = m_members.GetAt(i);
            if (!member)
                continue;
            if (CObjPtr<CAvsMsg> down = user->CreateClientDownMsg()) {
                member->SendMsg(down);
                LogWrite(AVSG_SITE(LOG_INFO), u"Sending CAvsMsg_CLIENT_DOWN for user [%s]", userId.c_str());
            }
            sip = sip || IsSip(member);
        }
        const bool oneOnOne = Wants1On1(sip);
        if (getNonViewerCount() == 0) {
            Register(m_groupId, nullptr);
            logoutViewers();
        }
        if (oneOnOne)
            set1On1Mode();
        else
            setMixedMode();
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::removeUser");
    }
}

void CAvsGroup::set1On1Mode()
{
    try {
        if (m_b1On1.exchange(1))
            return;
        LogWrite(AVSG_SITE(LOG_INFO), u"Set 1On1 Mode");
        // Each of the two hears the other's input stream directly.
        CObjPtr<CUserBase> first = m_members.GetAt(0);
        CObjPtr<CUserBase> second = m_members.GetAt(1);
        if (!first || !second)
            return;
        auto point = [](const CObjPtr<CUserBase>& listener, const CObjPtr<CUserBase>& talker) {
            if (!listener->IsAudioIn())
                return;
            if (CObjPtr<InputAudioStream> input = talker->GetInputAudioStream()) {
                listener->onAudioInOn(input->GetStreamId());
                input->Reset();
            }
        };
        point(first, second);
        point(second, first);
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::set1On1Mode");
    }
}

void CAvsGroup::setMixedMode()
{
    try {
        if (!m_b1On1.exchange(0))
            return;
        LogWrite(AVSG_SITE(LOG_INFO), u"Set Mixed Mode");
        {
            MixedModeListeners& l = Listeners();
            std::lock_guard g(l.lock);
            for (const auto& [owner, listener] : l.byOwner)
                listener();
        }
        const WORD mixerId = GetMixerStreamId();
        for (size_t i = 0; CObjPtr<CUserBase> member = m_members.GetAt(i); ++i) {
            if (!member->IsAudioIn())
                continue;
            member->onAudioInOn(mixerId);
            if (CObjPtr<InputAudioStream> own = member->GetInputAudioStream())
                own->Reset();
        }
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::setMixedMode");
    }
}

void CAvsGroup::updateVideoCapability(CObjPtr<CUserBase> user)
{
    try {
        CriticalSectionLock g(m_lock);
        if (m_members.GetCount() < 2 || !user)
            return;
        VideoCapabilityInfo common;
        bool contributed = false;
        for (size_t i = 0; i < m_members.GetCount(); ++i) {
            CObjPtr<CUserBase> member = m_members.GetAt(i);
            if (!member || IsSip(member))
                continue;
            VideoCapabilityInfo caps = member->GetCapabilities();
            if (caps.ToString().empty())
                continue;
            if (!contributed)
                common.Parse(caps.ToString());
            else
                common.Intersect(caps);
            contributed = true;
        }
        const std::u16string text = common.ToString();
        const std::u16string userId = user->GetUserId();
        auto message = [&text] {
            CObjPtr<CAvsMsg_CODEC_INFO_CHANGE> m = new CAvsMsg_CODEC_INFO_CHANGE;
            m->m_strText = text;
            return m;
        };
        if (contributed && m_capabilities.Differs(common)) {
            m_capabilities.Parse(text);
            for (size_t i = 0; i < m_members.GetCount(); ++i) {
                CObjPtr<CUserBase> member = m_members.GetAt(i);
                if (!member || member->GetUserId() == userId)
                    continue;
                member->SendMsg(message());
                LogWrite(AVSG_SITE(LOG_INFO), u"Sent CAvsMsg_CODEC_INFO_CHANGE to client: [%s]", text.c_str());
            }
        }
        user->SendMsg(message());
        LogWrite(AVSG_SITE(LOG_INFO), u"Sent CAvsMsg_CODEC_INFO_CHANGE to new client [%s]: [%s]", userId.c_str(),
                 text.c_str());
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::updateVideoCapability");
    }
}

DWORD CAvsGroup::getFullMemberCount()
{
    CriticalSectionLock g(m_lock);
    DWORD count = 0;
    for (size_t i = 0; i < m_members.GetCount(); ++i)
        if (CObjPtr<CUserBase> m = m_members.GetAt(i))
            count += (m->GetClientType() != kClientTypeSip && m->GetClientType() != CUserBase::kClientTypeViewer);
    return count;
}

DWORD CAvsGroup::getNonViewerCount()
{
    CriticalSectionLock g(m_lock);
    DWORD count = 0;
    for (size_t i = 0; i < m_members.GetCount(); ++i)
        if (CObjPtr<CUserBase> m = m_members.GetAt(i))
            count += m->GetClientType() != CUserBase::kClientTypeViewer;
    return count;
}

void CAvsGroup::logoutViewers()
{
    CriticalSectionLock g(m_lock);
    // Each logout takes its member out of this group, so the viewers are collected first.
    std::vector<CObjPtr<CUserBase>> viewers;
    for (size_t i = 0; i < m_members.GetCount(); ++i)
        if (CObjPtr<CUserBase> m = m_members.GetAt(i); m && m->GetClientType() == CUserBase::kClientTypeViewer)
            viewers.push_back(m);
    // A viewer's own leaving logs the rest out again (no member but viewers is left), so the ones
    // gone already are skipped.
    for (auto& viewer : viewers)
        if (m_members.Lookup(viewer->GetUserId()).Get() == viewer.Get())
            viewer->onLogout();
}

WORD CAvsGroup::GetMixerStreamId() const { return m_mixer ? m_mixer->GetStreamId() : WORD(0); }

void CAvsGroup::addClockSync(WORD id, DWORD mediaTime, ULONGLONG wallTime)
{
    if (m_mixer)
        m_mixer->AddClockSync(id, mediaTime, wallTime);
}

bool CAvsGroup::MixAudio(int64_t nowUs, bool countOnly)
{
    try {
        if (!m_mixer)
            return false;
        const bool mixed = !Is1On1();
        std::vector<CObjPtr<CUserBase>> members;
        if (mixed && !countOnly)
            for (size_t i = 0; CObjPtr<CUserBase> member = m_members.GetAt(i); ++i)
                members.push_back(member);
        m_mixer->MixDue(nowUs, members);
        return mixed;
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::MixAudio");
        return false;
    }
}

bool CAvsGroup::MixAudioGroups(int64_t nowUs, bool countOnly)
{
    std::vector<CObjPtr<CAvsGroup>> groups;
    {
        std::lock_guard g(Registry().outer);
        for (size_t i = 0; CObjPtr<CAvsGroup> group = Registry().groups.GetAt(i); ++i)
            groups.push_back(group);
    }
    bool mixed = false;
    for (const CObjPtr<CAvsGroup>& group : groups)
        mixed = group->MixAudio(nowUs, countOnly) || mixed;
    return mixed;
}

void CAvsGroup::SetMixedModeListener(const void* owner, std::function<void()> listener)
{
    MixedModeListeners& l = Listeners();
    std::lock_guard g(l.lock);
    if (listener)
        l.byOwner[owner] = std::move(listener);
    else
        l.byOwner.erase(owner);
}

void CAvsGroup::addVideoSource(CObjPtr<CUserBase> user, WORD a, DWORD b)
{
    try {
        CObjPtr<VideoStream> video = user ? user->GetVideoStream() : nullptr;
        if (!video)
            return;
        VideoStream::Register(video->GetStreamId(), video);
        video->SetSourceValues(a, b);
        video->Activate();
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::addVideoSource");
    }
}

void CAvsGroup::removeVideoSource(CObjPtr<CUserBase> user)
{
    try {
        CObjPtr<VideoStream> video = user ? user->GetVideoStream() : nullptr;
        if (!video)
            return;
        VideoStream::Register(video->GetStreamId(), nullptr);
        video->Deactivate();
    } catch (...) {
        LogGroupUnknown(u"CAvsGroup::removeVideoSource");
    }
}
CObjPtr<AudioMixerStream> CAvsGroup::GetMixer() const { return m_mixer; }
