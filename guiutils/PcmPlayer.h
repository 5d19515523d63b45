// Plays one PCM stream through a DirectSound buffer of one second in two parts: each part is refilled
// from the stream as the play cursor passes its end, and the events object hears when the sound has
// stopped. The player's events run on the thread that opened it (a worker waiting in its thread
// context), so fills, stops and its end happen on that one thread.
#pragma once

#include "guiutils/PcmStream.h"
#include "platform/audio/DirectSound.h"
#include "runtime/ThreadCtx.h"
#include "services/TaskEx.h"

struct PcmPlayer : IUnknown {
    static constexpr IID kIID = MakeGuid("0E6A9F21-7C3B-4D85-B1E4-92F0C6A3D518");

    struct Events : IUnknown {
        static constexpr IID kIID = MakeGuid("A4D2C8F3-1B57-4E96-8C0A-6F3E9B2D7154");
        // The player reached the end of its data or was stopped.
        virtual void OnStopped() = 0;
    };

    // Fills the buffer and starts it; false when the player is not open or the start failed.
    virtual bool Play(bool loop) = 0;
    virtual void Stop() = 0;
    // `parts` parts holding `milliseconds` of sound together (4096 bytes a part when that is 0).
    virtual void SetBuffering(DWORD milliseconds, DWORD parts) = 0;
    virtual ~PcmPlayer() = default;
    // Writes the whole buffer or the part just played; false when nothing could be written.
    virtual bool Fill(bool whole) = 0;
    virtual void StopAndNotify() = 0;
};

class PcmPlayerImpl_Base : public PcmPlayer {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    bool Play(bool) override { return false; }
    void Stop() override { StopAndNotify(); }
    void SetBuffering(DWORD milliseconds, DWORD parts) override;
    bool Fill(bool) override { return false; }
    void StopAndNotify() override {}

    DWORD PartBytes() const { return m_partBytes; }
    DWORD Parts() const { return m_parts; }
    bool IsOpen() const { return m_open; }

protected:
    PcmPlayerImpl_Base();
    ~PcmPlayerImpl_Base() override;

    // Fill with every exception caught (false then): a refill that fails keeps the part's old data.
    bool FillGuarded(bool whole);
    // Zero-fills the region and reads the stream into it; a looping player rewinds the stream at its
    // end and reads on. The bytes read.
    DWORD ReadLooped(void* region, DWORD bytes);

    bool m_open = false;
    ComPtr<PcmStreamEx> m_stream;
    bool m_loop = false;
    ComPtr<Events> m_events;
    DWORD m_partBytes = 0;
    DWORD m_parts = 2;

private:
    std::atomic<ULONG> m_refs{0};
};

class PcmPlayerImpl_DS : public PcmPlayerImpl_Base {
public:
    // A player opened on `ds` for `stream`, reporting to `events` (may be null); null when the opening
    // failed.
    static ComPtr<PcmPlayerImpl_DS> Create(audio::IDirectSound* ds, PcmStreamEx* stream, PcmPlayer::Events* events);

    PcmPlayerImpl_DS();
    ~PcmPlayerImpl_DS() override;

    // Two half-second parts, a notification at the end of each; the schedules on the calling thread.
    HRESULT Open(audio::IDirectSound* ds, PcmStreamEx* stream);
    bool Play(bool loop) override;
    bool Fill(bool whole) override;
    void StopAndNotify() override;

    // Bytes before the end of the data where the end notification is set.
    static constexpr DWORD kEndMargin = 200;

    class PartEvents; // the part event's sink
    class EventsEOS;  // the end event's sink

private:
    HRESULT OpenBody(audio::IDirectSound* ds, PcmStreamEx* stream);
    void CloseEvent(HANDLE& event);

    HANDLE m_partEvent = nullptr;
    HANDLE m_endEvent = nullptr;
    ComPtr<audio::IDirectSoundBuffer> m_buffer;
    ComPtr<audio::IDirectSound> m_ds;
    DWORD m_written = 0;
    ComPtr<PartEvents> m_partSink;
    ComPtr<SYSUtils::IThreadCtx::IScheduleHandle> m_partSchedule;
    ComPtr<EventsEOS> m_endSink;
    ComPtr<SYSUtils::IThreadCtx::IScheduleHandle> m_endSchedule;
};

// The base of the sound tasks: an error ends the task and is logged; it reaches nobody else.
class CTaskSound : public CTaskEx {
public:
    void OnUnhandledError(SYSUtils::IErrorInfoEx* error) override;
};

// Opens DirectSound on `device` with the priority level for `window` and makes its primary buffer;
// logs "Fail to open audio device error: %ld (%s)" and answers null on failure.
ComPtr<audio::IDirectSound> OpenDirectSound(const GUID& device, HWND window);

// A stand-alone player on a worker of its own ("DSoundPlayer"), for previews and the speaker test.
class CDSoundPlayer {
public:
    CDSoundPlayer() = default;
    virtual ~CDSoundPlayer();
    CDSoundPlayer(const CDSoundPlayer&) = delete;
    CDSoundPlayer& operator=(const CDSoundPlayer&) = delete;

    // Plays `stream` on `device` (GUID_NULL: the default device); the new sound replaces the current one.
    void Play(const GUID& device, PcmStreamEx* stream, HWND window, bool loop);
    // Stops the sound and ends the worker (returns when it has ended).
    void Stop();

    // Worker side.
    void PlayOnWorker(const GUID& device, HWND window, PcmStreamEx* stream, bool loop);
    void StopOnWorker();

private:
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
    ComPtr<PcmPlayer> m_player; // on the worker
};

class CTask_TPPlay : public CTaskSound {
public:
    CTask_TPPlay(const GUID& device, HWND window, PcmStreamEx* stream, bool loop, CDSoundPlayer* owner)
        : m_device(device), m_window(window), m_stream(stream), m_loop(loop), m_owner(owner)
    {
    }
    void Run(IUnknown*) override { m_owner->PlayOnWorker(m_device, m_window, m_stream.Get(), m_loop); }

private:
    GUID m_device;
    HWND m_window;
    ComPtr<PcmStreamEx> m_stream;
    bool m_loop;
    CDSoundPlayer* m_owner;
};

class CTask_TPStop : public CTaskSound {
public:
    explicit CTask_TPStop(CDSoundPlayer* owner) : m_owner(owner) {}
    void Run(IUnknown*) override { m_owner->StopOnWorker(); }

private:
    CDSoundPlayer* m_owner;
};

// Creates a serial worker thread named `name`.
ComPtr<SYSUtils::ITaskProcessor> MakeSoundWorker(const char* name);
// Asks the worker to end after its queued tasks and waits for it.
void ShutSoundWorker(SYSUtils::ITaskProcessor* worker);
