// The full-duplex audio engine interface: an engine opens one speaker and one microphone and, every
// 10 ms of speaker sound, hands its events object one microphone frame and asks it for one speaker
// frame, both 320 float samples of 32 kHz mono on the 16-bit scale.
#pragma once

#include "devices/DSDevice.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

inline constexpr DWORD kFrameSamples = 320;        // 10 ms at 32000 Hz
inline constexpr DWORD kFrameBytes = kFrameSamples * 2;
inline constexpr DWORD kEngineRate = 32000;

class IFullDuplex_Events : public CAObject {
public:
    // Called on the engine's audio thread; fills all `count` samples of `speaker`.
    virtual void Process(float* speaker, float* microphone, int count) = 0;
};

class IFullDuplex : public CAObject {
public:
    ~IFullDuplex() override;

    // Closes what is open, opens both devices and prepares the engine; does not start the sound.
    virtual HRESULT Initialize(const DSDevice& speaker, const DSDevice& microphone, HRESULT* speakerResult,
                               HRESULT* microphoneResult) = 0;
    virtual void Close() = 0;
    virtual int Run() = 0;
    virtual int Stop() = 0;

    void SetEvents(IFullDuplex_Events* events);
    // Calls the events object (if any) outside the lock; its exceptions are swallowed.
    void FireProcess(float* speaker, float* microphone);

private:
    CriticalSection m_lock;
    CObjPtr<IFullDuplex_Events> m_events;
};
