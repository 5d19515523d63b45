// A call participant and the participants of a call by relay remote id. Media threads read and write
// a participant's frame and flags while the GUI thread drives the call, so every field that both touch
// is atomic or under the participant's frame lock.
#pragma once

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUserStatus.h"

#include <atomic>
#include <memory>
#include <string>

// The contact's picture in the form the call window draws it. The GUI side makes it; the participant
// record only owns it and deletes it with itself.
class IVCUserPicture {
public:
    virtual ~IVCUserPicture() = default;
};

class CVCUser : public CAObject {
public:
    // Starts with the black frame current and both render flags raised.
    CVCUser() : CVCUser(std::u16string()) {}
    explicit CVCUser(const std::u16string& id);
    ~CVCUser() override = default;

    // The id of the watch-together player's pseudo participant.
    static constexpr std::u16string_view kWatchTogetherId = u"watchtogether";

    // The participant id; set once when the participant is made.
    const std::u16string& GetId() const { return m_Id; }

    // Stores a decoded frame as the latest one and marks it new. A frame without a size is dropped
    // and changes nothing. A frame of another format forgets the recording codec.
    // An encoded frame given with it is appended to the running live recording after the frame lock
    // is left.
    void SetFrame(CVideoFrame* decoded, CVideoFrame* encoded = nullptr);
    // The latest frame with a reference added; callers draw it outside the lock.
    CObjPtr<CVideoFrame> GetVideoFrame();
    // Makes the black 352 x 288 frame current; marks the frame new and the participant changed.
    void ClearFrame();

    // Reads and clears the new-frame flag.
    bool TakeNewFrame() { return TakeNewFrameFlag() != 0; }
    // The render flags change only by exchange, so the render thread takes them without a lock.
    DWORD TakeNewFrameFlag() { return m_bNewFrame.exchange(0); }
    DWORD TakeChangedFlag() { return m_bChanged.exchange(0); }
    DWORD SetNewFrameFlag(DWORD value) { return m_bNewFrame.exchange(value); }
    DWORD SetChangedFlag(DWORD value) { return m_bChanged.exchange(value); }

    bool IsWatchTogetherUser() const { return m_Id == kWatchTogetherId; }
    // Live video may be drawn: not blocked, not left, not paused or held back, not sharing its desktop.
    bool IsVideoActive() const;
    // The call window may show the participant's camera.
    bool CanShowVideo() const;
    bool IsLocalUser() const { return m_bSelf && !m_Status.IsTelephone(); }
    // The name to show: empty for the watch-together participant, "Unknown" while none is known.
    std::u16string GetDisplayName() const;

    // What a recording holds of a participant's video: 1 codec change, 2 encoded frame, 3 decoded
    // frame (stored encoded, as kind 2), 4 video stopped.
    enum FrameRecordKind : DWORD { kCodecChange = 1, kEncodedFrame = 2, kDecodedFrame = 3, kVideoStopped = 4 };
    static constexpr BYTE kFrameRecordType = 0x84;

    // Appends video to the live recording: a codec change and an encoded frame, a decoded frame, or
    // (unless noStopRecord) a video-stopped record. Nothing without a data stream.
    void RecordFrame(IRecOutputStream* data, IRecOutputStream* index, CVideoFrame* encoded, CVideoFrame* decoded,
                     bool noStopRecord, DWORD userKey);
    // Writes one frame record; a decoded frame is encoded once and written as an encoded one.
    void WriteFrameRecord(IRecOutputStream* data, IRecOutputStream* index, DWORD kind, int formatIndex,
                          const BYTE* bytes, DWORD size, DWORD userKey, const CVideoFrame* decoded, DWORD time,
                          BYTE flags);
    // Records a copy of the current frame when one was received; the recorder calls it at its start.
    void RecordCurrentFrame(IRecOutputStream* data, IRecOutputStream* index, DWORD userKey);

    bool HasFrame() const;
    // Marks the current frame as a stand-in for none (1) or as a received one (0); the renderer marks
    // frames it has no way to draw.
    void SetNoFrame(DWORD value);
    int GetRecCodec() const;

    // The fields a participant-state record carries, by position. Get fills everything but the key and
    // the picture; Set takes everything but the id and the key, and a picture that follows. Both run
    // under m_StateLock.
    void GetRecordedState(RecParticipantState& out) const;
    void SetRecordedState(const RecParticipantState& in);

    // The relay remote id, kept in the status record.
    DWORD GetRemoteId() const { return m_Status.RemoteID(); }
    void SetRemoteId(DWORD id) { m_Status.SetRemoteID(id); }

    std::atomic<DWORD> m_bNewFrame{1};
    std::atomic<DWORD> m_bChanged{1};

    // Whether the own camera, microphone and speaker are switched on (the own participant only).
    std::atomic<BYTE> m_bCameraOn{0};
    std::atomic<BYTE> m_bMicOn{0};
    std::atomic<BYTE> m_bSpeakerOn{0};
    // Whether the participant's media are billed against the telephone credit.
    std::atomic<BYTE> m_bBilling{0};

    // Carried into recordings; bit 0 of the status flags byte as the call manager derives it.
    std::atomic<DWORD> m_bStatusBit0{0};
    // The quality manager held this participant's video back; resuming until the next frame arrives.
    std::atomic<BYTE> m_bVideoSuspended{0};
    std::atomic<BYTE> m_bVideoResuming{0};
    // The local user paused this participant's video.
    std::atomic<BYTE> m_bVideoPaused{0};
    // The participant is muted in the call by moderation; kept across its status reports.
    std::atomic<BYTE> m_bMuted{0};
    std::atomic<DWORD> m_nAux{0};
    // The participant's media client is up in the session.
    std::atomic<BYTE> m_bClientUp{0};
    std::atomic<BYTE> m_bClientUpMode{0};
    // The participant carries the service's banner mark (the call window then shows the next banner).
    std::atomic<BYTE> m_bBanner{0};
    // The participant's status record as the in-call status message carries it.
    CVCUserStatus m_Status;
    // A telephone participant whose number type is known (set to 1 when its call is shown), and
    // whether its number type is kept out of view.
    std::atomic<LONG> m_nHasNumberType{0};
    std::atomic<BYTE> m_bHideNumberType{0};
    // 1 while the renderer shows the participant in the phones strip, 0 when restored.
    std::atomic<LONG> m_nMinimized{0};

    // Guards the names and the contact-derived flags below.
    mutable CriticalSection m_StateLock;
    // Frees the picture and takes `picture` (may be empty) as a new version, which the running recording
    // has not stored yet. Under m_StateLock.
    void ReloadPicture(std::unique_ptr<IVCUserPicture> picture)
    {
        CriticalSectionLock lock(m_StateLock);
        m_pPicture = std::move(picture);
        ++m_nPictureVersion;
        m_nPictureRecorded = 0;
    }
    // Read under m_StateLock.
    std::unique_ptr<IVCUserPicture> m_pPicture;
    DWORD m_nPictureVersion = 0;
    DWORD m_nPictureRecorded = 0;
    BYTE m_bSelf = 0;
    BYTE m_bPhoneContact = 0;
    BYTE m_bSocialContact = 0;
    BYTE m_bPhoneNumber = 0;
    BYTE m_bPrivacyFlag = 0;
    BYTE m_bMutualContact = 0;
    BYTE m_bIsContact = 0;
    // 0 mobile, 1 home, 2 office, 3 other; -1 unknown.
    int32_t m_nPhoneKind = -1;
    std::u16string m_DisplayName;
    std::u16string m_Text2;

private:
    const std::u16string m_Id;
    mutable CriticalSection m_FrameLock;
    CObjPtr<CVideoFrame> m_pFrame;
    // 1 while the black frame stands in for a received one.
    DWORD m_bNoFrame = 1;
    // Codec of this participant's video in the live recording; -1 while not yet known.
    int m_nRecCodec = -1;
};

// A participant's id for log texts, or "(none)".
std::u16string GetVCUserId(const CVCUser* user);

// Participants by relay remote id, with the collection's own lock.
class CVCUsers : public CAObject, public map_object_t<DWORD, CVCUser> {
public:
    // The participant of a remote id with a reference added, or null.
    CObjPtr<CVCUser> Lookup(DWORD remoteId) const { return map_object_t::Lookup(remoteId); }
};
