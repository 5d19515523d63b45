// A participant's 28-byte status record: what the in-call status message carries between clients and
// what the participant record, the call window and the renderers read. The two 32-bit values are kept
// little-endian in the bytes so that the record is copied whole between message and participant.
// The GUI thread writes it while render and media threads read it: every access takes the record's
// own lock, so a 32-bit value or a whole copy is never seen half written.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"

#include <array>
#include <cstddef>

class CVCUserStatus {
public:
    static constexpr size_t kSize = 28;

    // Byte positions. The renderers count from after the relay id; their names are given beside.
    enum : size_t {
        kRemoteId = 0,          // 0-3, the relay user id
        kCameraPresent = 4,
        kMicPresent = 5,
        kSpeakerPresent = 6,
        kCameraState = 7,       // 0 off, 1 on, 2 not yet known or changing
        kMicState = 8,          // 0 off, 1 on, 2 not yet known
        kSpeakerState = 9,      // 0 off, 1 on, 2 not yet known
        kCameraOffNotice = 10,  // no video is sent
        kLeftCall = 11,
        kStatusFlags = 12,      // set bit by bit by the call-state handlers
        kIncomingVideoOn = 13,  // kept locally
        kTelephone = 14,        // kept locally
        kRecording = 15,
        kVideoQuality = 16,     // render mode of the outgoing video
        kReserved17 = 17,       // relayed as received
        kSharingFlags = 18,     // bit 0 sharing, bit 2 a start or stop in progress
        kReserved19 = 19,       // relayed as received
        kVideoFlag = 20,        // 20-23, kept locally
        kExtensionBits = 24,    // 24-27, bit 0 watch-together
    };

    // All zero but the three device states, which start as not yet known.
    CVCUserStatus() { Reset(); }
    CVCUserStatus(const CVCUserStatus& other) : m_Bytes(other.Bytes()) {}
    CVCUserStatus& operator=(const CVCUserStatus& other)
    {
        if (this != &other) {
            const std::array<BYTE, kSize> bytes = other.Bytes();
            CriticalSectionLock lock(m_Lock);
            m_Bytes = bytes;
        }
        return *this;
    }

    void Reset()
    {
        CriticalSectionLock lock(m_Lock);
        m_Bytes.fill(0);
        m_Bytes[kCameraState] = m_Bytes[kMicState] = m_Bytes[kSpeakerState] = 2;
    }

    BYTE Byte(size_t index) const
    {
        CriticalSectionLock lock(m_Lock);
        return m_Bytes.at(index);
    }
    void SetByte(size_t index, BYTE value)
    {
        CriticalSectionLock lock(m_Lock);
        m_Bytes.at(index) = value;
    }
    DWORD Dword(size_t index) const
    {
        CriticalSectionLock lock(m_Lock);
        return DWORD(m_Bytes.at(index)) | DWORD(m_Bytes.at(index + 1)) << 8 | DWORD(m_Bytes.at(index + 2)) << 16 |
               DWORD(m_Bytes.at(index + 3)) << 24;
    }
    void SetDword(size_t index, DWORD value)
    {
        CriticalSectionLock lock(m_Lock);
        (void)m_Bytes.at(index + 3);
        for (size_t i = 0; i < 4; ++i)
            m_Bytes[index + i] = BYTE(value >> (8 * i));
    }

    // A copy of the whole record, taken at one moment.
    std::array<BYTE, kSize> Bytes() const
    {
        CriticalSectionLock lock(m_Lock);
        return m_Bytes;
    }

    DWORD RemoteID() const { return Dword(kRemoteId); }
    void SetRemoteID(DWORD id) { SetDword(kRemoteId, id); }
    BYTE CameraPresent() const { return Byte(kCameraPresent); }
    BYTE MicPresent() const { return Byte(kMicPresent); }
    BYTE SpeakerPresent() const { return Byte(kSpeakerPresent); }
    // The renderers' CameraIconSuppressed and MicIconSuppressed read the camera and microphone states.
    BYTE CameraState() const { return Byte(kCameraState); }
    BYTE CameraIconSuppressed() const { return CameraState(); }
    BYTE MicState() const { return Byte(kMicState); }
    BYTE MicIconSuppressed() const { return MicState(); }
    BYTE SpeakerState() const { return Byte(kSpeakerState); }
    // The renderers' CameraOff and MicrophoneOff are bytes 4 and 5 (camera and microphone present).
    BYTE CameraOff() const { return CameraPresent(); }
    BYTE MicrophoneOff() const { return MicPresent(); }
    // The camera-off notice (no video is sent); the renderers call it VideoBlocked.
    BYTE CameraOffNotice() const { return Byte(kCameraOffNotice); }
    BYTE VideoBlocked() const { return CameraOffNotice(); }
    BYTE LeftCall() const { return Byte(kLeftCall); }
    BYTE StatusFlags() const { return Byte(kStatusFlags); }
    BYTE IncomingVideoOn() const { return Byte(kIncomingVideoOn); }
    BYTE IsTelephone() const { return Byte(kTelephone); }
    BYTE Recording() const { return Byte(kRecording); }
    BYTE VideoQuality() const { return Byte(kVideoQuality); }
    BYTE SharingFlags() const { return Byte(kSharingFlags); }
    // The renderers' OnHold is the byte relayed after the sharing flags.
    BYTE OnHold() const { return Byte(kReserved19); }
    DWORD VideoFlag() const { return Dword(kVideoFlag); }
    DWORD WatchFlags() const { return Dword(kExtensionBits); }

    // What the call manager sets from device reports, media results and its own state.
    void SetCameraPresent(BYTE value) { SetByte(kCameraPresent, value); }
    void SetMicPresent(BYTE value) { SetByte(kMicPresent, value); }
    void SetSpeakerPresent(BYTE value) { SetByte(kSpeakerPresent, value); }
    void SetCameraState(BYTE value) { SetByte(kCameraState, value); }
    void SetMicState(BYTE value) { SetByte(kMicState, value); }
    void SetSpeakerState(BYTE value) { SetByte(kSpeakerState, value); }
    void SetIncomingVideoOn(BYTE value) { SetByte(kIncomingVideoOn, value); }
    void SetRecording(BYTE value) { SetByte(kRecording, value); }
    void SetVideoQuality(BYTE value) { SetByte(kVideoQuality, value); }
    void SetSharingFlags(BYTE value) { SetByte(kSharingFlags, value); }
    void SetVideoFlag(DWORD value) { SetDword(kVideoFlag, value); }
    void SetWatchFlags(DWORD value) { SetDword(kExtensionBits, value); }

    bool operator==(const CVCUserStatus& other) const { return Bytes() == other.Bytes(); }

private:
    mutable CriticalSection m_Lock;
    std::array<BYTE, kSize> m_Bytes{};
};
