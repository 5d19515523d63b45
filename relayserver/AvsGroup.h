// One call session on the embedded relay server: the users who logged in with one group id, in join
// order. The group tells members of each other's arrival and departure, keeps the video capability
// set all members share (and announces it), and chooses between one-on-one and mixed audio. A
// process-wide registry finds a group by its id.
#pragma once

#include "netutils/VideoCapabilityInfo.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <functional>
#include <string>

class AudioMixerStream;
class CUserBase;

class CAvsGroup : public CAObject {
public:
    static constexpr DWORD kClientTypeSip = 1;

    // Makes the group's mixer (its stream id from the pool: an empty pool throws the pool's exception
    // and no group exists) and enters itself in the registry.
    explicit CAvsGroup(const std::u16string& groupId);
    ~CAvsGroup() override;
    CAvsGroup(const CAvsGroup&) = delete;
    CAvsGroup& operator=(const CAvsGroup&) = delete;

    static CObjPtr<CAvsGroup> Find(const std::u16string& groupId);
    // Null takes the entry out.
    static void Register(const std::u16string& groupId, CObjPtr<CAvsGroup> group);
    static size_t CountRegistered();

    void addUser(CObjPtr<CUserBase> user);
    void removeUser(CObjPtr<CUserBase> user);
    void set1On1Mode();
    void setMixedMode();
    void updateVideoCapability(CObjPtr<CUserBase> user);
    // Members whose client type is neither SIP nor Viewer.
    DWORD getFullMemberCount();
    DWORD getNonViewerCount();
    void logoutViewers();
    // The user's video stream becomes a source of the group: registered, its values stored, active.
    void addVideoSource(CObjPtr<CUserBase> user, WORD a, DWORD b);
    void removeVideoSource(CObjPtr<CUserBase> user);
    void addClockSync(WORD id, DWORD mediaTime, ULONGLONG wallTime);
    // The mixer's periods due at `nowUs` (µs of the server's clock): in mixed mode each member hears
    // the others; in one-on-one mode, or with `countOnly`, the sound is forwarded instead and the
    // mixer's count only moves on. True when the group is in mixed mode.
    bool MixAudio(int64_t nowUs, bool countOnly = false);
    // MixAudio of every registered group; true when one of them is in mixed mode, so that whoever
    // drives the mix clock lets it rest while none is (one-on-one groups need no ticks to be counted
    // later, with `countOnly`, as if they had had them).
    static bool MixAudioGroups(int64_t nowUs, bool countOnly = false);
    // Called, on the thread of the change, each time a group enters mixed mode: the driver of a mix
    // clock at rest starts it again. One listener per owner; an empty one takes the owner's out.
    static void SetMixedModeListener(const void* owner, std::function<void()> listener);
    WORD GetMixerStreamId() const;
    CObjPtr<AudioMixerStream> GetMixer() const;

    const std::u16string& GetGroupId() const { return m_groupId; }
    bool Is1On1() const { return m_b1On1.load() != 0; }
    CObjPtr<CUserBase> GetMember(size_t position) const;
    size_t GetMemberCount() const { return m_members.GetCount(); }

private:
    // One-on-one: at most two members, no SIP client, and members 0 and 1 on the same audio codec.
    bool Wants1On1(bool sipMember);

    map_object_t<std::u16string, CUserBase> m_members;
    CriticalSection m_lock;
    const CObjPtr<AudioMixerStream> m_mixer;
    VideoCapabilityInfo m_capabilities;
    const std::u16string m_groupId;
    std::atomic<BYTE> m_b1On1{1};
};
