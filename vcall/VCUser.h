// A call participant and the participants of a call by relay remote id. Media threads read and write
// a participant's frame and flags while the GUI thread drives the call, so every field that both touch
// is atomic or under the participant's frame lock.
#pragma once

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <string>

class CVCUser : public CAObject {
public:
    CVCUser() = default;
    explicit CVCUser(const std::u16string& id) : m_Id(id) {}
    ~CVCUser() override = default;

    // The participant id; set once when the participant is made.
    const std::u16string& GetId() const { return m_Id; }

    // Stores a decoded frame as the latest one (a frame without a size is ignored) and marks it new.
    void SetFrame(CVideoFrame* frame);
    // The latest frame with a reference added, read under the frame lock, which stays held until
    // UnlockFrame.
    CObjPtr<CVideoFrame> GetVideoFrame();
    void UnlockFrame();
    // Replaces the latest frame with an empty one; marks the frame new and the participant changed.
    void ClearFrame();

    // Reads and clears the new-frame flag.
    bool TakeNewFrame() { return m_bNewFrame.exchange(0) != 0; }

    std::atomic<DWORD> m_RemoteId{0};
    std::atomic<BYTE> m_bNewFrame{0};
    std::atomic<BYTE> m_bChanged{0};
    std::atomic<BYTE> m_VideoState[3]{};
    std::atomic<BYTE> m_bVideoIn{0};
    std::atomic<BYTE> m_bRecording{0};
    std::atomic<BYTE> m_bCameraOn{0};
    std::atomic<BYTE> m_bMicOn{0};
    std::atomic<BYTE> m_bSpeakerOn{0};
    std::atomic<BYTE> m_bCameraAvailable{0};
    std::atomic<BYTE> m_bMicAvailable{0};
    std::atomic<BYTE> m_bSpeakerAvailable{0};
    // 0 off or no device, 1 on, 2 device available and not yet switched on.
    std::atomic<BYTE> m_CameraState{0};
    std::atomic<BYTE> m_MicState{0};
    std::atomic<BYTE> m_SpeakerState{0};
    std::atomic<BYTE> m_Quality{0};
    std::atomic<BYTE> m_DesktopSharing{0};
    std::atomic<DWORD> m_VideoFlag{0};
    // The participant's media client is up in the session.
    std::atomic<BYTE> m_bConnected{0};
    // Whether the participant's media are billed against the telephone credit.
    std::atomic<BYTE> m_bBilling{0};

private:
    const std::u16string m_Id;
    CriticalSection m_FrameLock;
    CObjPtr<CVideoFrame> m_pFrame;
};

// Participants by relay remote id, with the collection's own lock.
class CVCUsers : public CAObject, public map_object_t<DWORD, CVCUser> {
public:
    // The participant of a remote id with a reference added, or null.
    CObjPtr<CVCUser> Lookup(DWORD remoteId) const { return map_object_t::Lookup(remoteId); }
};
