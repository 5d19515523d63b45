// A DirectSound-shaped playback face over the sound back end: a device object makes sound buffers of
// any 8- or 16-bit PCM format; the buffers that play are mixed (channels averaged, resampled) into one
// 16-bit mono stream of the device by one mixing thread per device, and a buffer signals the events
// of its notification positions as its play cursor passes them. The play cursor is where the mixer has
// read the buffer, so a region behind it may be refilled at once.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/WaveFormat.h"

namespace audio {

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_ALLOCATED = MakeHr(0x8878000A);
inline constexpr HRESULT DSERR_INVALIDCALL = MakeHr(0x88780032);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeHr(0x88780046);
inline constexpr HRESULT DSERR_BADFORMAT = MakeHr(0x88780064);
inline constexpr HRESULT DSERR_NODRIVER = MakeHr(0x88780078);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeHr(0x88780096);
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;

inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
// A notification position that fires when the buffer is stopped.
inline constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

// The size the description's first field carries (the size of the 32-bit record).
inline constexpr DWORD kDsBufferDescSize = 36;

struct DSBUFFERDESC {
    DWORD dwSize = kDsBufferDescSize;
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0; // 0 for the primary buffer
    DWORD dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr; // null for the primary buffer
    GUID guid3DAlgorithm{};
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset = 0;
    HANDLE hEventNotify = nullptr;
};

struct IDirectSoundNotify : IUnknown {
    static constexpr IID kIID = MakeGuid("B0210783-89CD-11D0-AF08-00A0C925CD16");
    // Replaces the buffer's positions; DSERR_INVALIDCALL while it plays, DSERR_INVALIDPARAM for an
    // offset past the end (other than DSBPN_OFFSETSTOP) or a position without an event.
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
};

struct IDirectSoundBuffer : IUnknown {
    static constexpr IID kIID = MakeGuid("279AFA85-4981-11CE-A521-0020AF0BE560");
    // Play cursor (bytes the mixer has read) and write cursor (the same here).
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    // Up to two regions of `bytes` from `offset` (wrapping at the end); the whole buffer with
    // DSBLOCK_ENTIREBUFFER. The regions stay valid until Unlock.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                         DWORD* secondBytes, DWORD flags) = 0;
    virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Hundredths of a decibel, DSBVOLUME_MIN..DSBVOLUME_MAX.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT Stop() = 0;
    // The memory of these buffers is never lost: DS_OK.
    virtual HRESULT Restore() = 0;
};

struct IDirectSound : IUnknown {
    static constexpr IID kIID = MakeGuid("279AFA83-4981-11CE-A521-0020AF0BE560");
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    // The primary buffer (DSBCAPS_PRIMARYBUFFER, no size, no format) or a secondary buffer of the
    // given PCM format and size. `outer` must be null.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) = 0;
};

// Opens the device whose DeviceGuid is `device` (null or GUID_NULL: the default device) on the back
// end in use. DSERR_NODRIVER when no device has that id or the device cannot be opened; `outer` must
// be null.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer);

// Sample rate of each device's mixed stream.
inline constexpr DWORD kDsMixRate = 44100;
// Sound the mixer keeps queued ahead of the device's play position.
inline constexpr DWORD kDsLeadMs = 100;

// Tests on a back end with a virtual clock: while manual, devices opened from then on get no mixing
// thread, and DirectSoundMixNow mixes on the calling thread what each device's position allows.
void SetDirectSoundManualMixing(bool manual);
void DirectSoundMixNow();

} // namespace audio
