// The recorder's microphone and speakers: 16-bit mono PCM at 22050 Hz in blocks of 576 samples
// (1152 bytes), through wave lines in the manner of the system's waveform audio: headers with their
// own buffers are queued on a line, and the line's callback thread hands each finished buffer back.
// The callback only passes a recorded buffer to the sink and queues work; a worker thread of each
// device gives buffers back to the line and asks the source for more sound, so that no line call is
// made from inside a callback.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/win/WaveFormat.h"
#include "runtime/CriticalSection.h"
#include "runtime/TaskProcessorPooled.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// A buffer header of a wave line.
struct WAVEHDR {
    BYTE* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    DWORD dwFlags = 0;
};

inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_ENDLOOP = 0x08; // the playback buffer that carries the last sound
inline constexpr DWORD WHDR_INQUEUE = 0x10; // queued on a line and not handed back yet
inline constexpr UINT WIM_DATA = 0x3C0;
inline constexpr UINT WOM_DONE = 0x3BD;

class CWaveLine;
using HWAVE = CWaveLine*;
// A line's callback: handle, message, the instance given at opening, the header.
using WaveCallback = void (*)(HWAVE line, UINT message, void* instance, WAVEHDR* header);

// Samples per buffer, and the buffers of each device.
inline constexpr DWORD kWaveBlockSamples = 576;
inline constexpr DWORD kWaveBlockBytes = kWaveBlockSamples * 2;
inline constexpr DWORD kWaveRate = 22050;

// How the lines of the devices move their sound: on threads of their own as the device delivers and
// plays (the program), or only when the owner calls Pump (tests on a back end with a virtual clock).
enum class WavePacing { Device, Pump };

// The system's wave-out calls on a playback line of its own: 16-bit mono PCM at any rate, buffers
// queued with waveOutWrite and handed back one by one through the callback (WOM_DONE, on the line's
// thread) once played. Results are 0 or an error code.
inline constexpr DWORD MMSYSERR_NOERROR = 0;
inline constexpr DWORD MMSYSERR_ERROR = 1;
inline constexpr DWORD MMSYSERR_BADDEVICEID = 2;
inline constexpr DWORD MMSYSERR_INVALHANDLE = 5;
// Opens the speakers whose device-list GUID is `device` (none matching: the default speakers) at
// `rate`, paused until waveOutRestart. `backend` null: the back end in use.
DWORD waveOutOpen(HWAVE* line, const std::shared_ptr<audio::IBackend>& backend, const GUID& device, DWORD rate,
                  WaveCallback callback, void* instance, WavePacing pacing = WavePacing::Device);
// Holds the sound at the played position; queued buffers wait.
DWORD waveOutPause(HWAVE line);
DWORD waveOutRestart(HWAVE line);
// Stops, forgets every queued buffer (none is handed back) and starts the position again from 0; no
// callback runs once it returns.
DWORD waveOutReset(HWAVE line);
DWORD waveOutWrite(HWAVE line, WAVEHDR* header);
// Samples played since the opening or the last reset.
DWORD waveOutGetPosition(HWAVE line, uint64_t& samples);
DWORD waveOutClose(HWAVE line);
// Pump pacing: hands back the buffers the back end has played and writes what waits.
void PumpWaveLine(HWAVE line);
// The program's playback volume as a wave volume word (0-65535): the back end's session volume.
// False when the back end has no sessions (no volume control).
bool GetWaveOutVolume(const std::shared_ptr<audio::IBackend>& backend, DWORD& volume);
bool SetWaveOutVolume(const std::shared_ptr<audio::IBackend>& backend, DWORD volume);

class CAudCapDeviceNotify {
public:
    virtual ~CAudCapDeviceNotify() = default;
    // A recorded buffer, on the line's callback thread.
    virtual void OnAudioCaptureStream(const BYTE* bytes, DWORD length) = 0;
};

class CAudRenDeviceNotify {
public:
    virtual ~CAudRenDeviceNotify() = default;
    // The buffer with the end mark has played.
    virtual void OnAudioPlayEndOfStream() = 0;
    // Played position in ms, and the level (0-100) of the buffer just played.
    virtual void OnAudioPlayPosition(DWORD ms) = 0;
    virtual void OnAudioPlayLevel(DWORD level) = 0;
    // Fills `buffer` (`length` bytes in, bytes filled out) and sets `end` on the last sound; false when
    // there is nothing to play.
    virtual bool OnAudioPlayNeedData(BYTE* buffer, DWORD& length, bool& end) = 0;
};

class CAudCapDevice {
public:
    static constexpr int kBuffers = 20;

    explicit CAudCapDevice(CAudCapDeviceNotify* sink, std::shared_ptr<audio::IBackend> backend = nullptr,
                           WavePacing pacing = WavePacing::Device);
    virtual ~CAudCapDevice();
    CAudCapDevice(const CAudCapDevice&) = delete;
    CAudCapDevice& operator=(const CAudCapDevice&) = delete;

    // Opens the microphone of that id (the device list's GUID; none matching: the default device) and
    // prepares the buffers; it records only after Start.
    bool Open(const GUID& id);
    // Queues every buffer and starts recording.
    void Start();
    // Stops recording; the device stays open.
    void Stop();
    void Close();
    bool IsOpen() const { return m_hWaveIn != nullptr; }
    bool IsRunning() const { return m_running.load() != 0; }
    // Milliseconds recorded since Start; 0 when closed.
    DWORD GetPosition();

    // Pump pacing: moves what the back end has recorded through the line.
    void Pump();

private:
    friend class CTaskR_AddBuffer;
    static void AudCapWaveInProc(HWAVE line, UINT message, void* instance, WAVEHDR* header);

    WAVEFORMATEX m_format;
    std::atomic<DWORD> m_running{0};
    CAudCapDeviceNotify* m_pSink;
    std::shared_ptr<audio::IBackend> m_backend;
    WavePacing m_pacing;
    HWAVE m_hWaveIn = nullptr;
    std::array<WAVEHDR, kBuffers> m_headers{};
    std::array<std::vector<BYTE>, kBuffers> m_data;
    std::shared_ptr<Velmo::Net::TaskProcessor> m_worker;
};

class CAudRenDevice {
public:
    static constexpr int kBuffers = 100;

    explicit CAudRenDevice(CAudRenDeviceNotify* source, std::shared_ptr<audio::IBackend> backend = nullptr,
                           WavePacing pacing = WavePacing::Device);
    virtual ~CAudRenDevice();
    CAudRenDevice(const CAudRenDevice&) = delete;
    CAudRenDevice& operator=(const CAudRenDevice&) = delete;

    // (Re)opens the speakers of that id paused and fills the queue from the source.
    bool Open(const GUID& id);
    // Starts playing what is queued (the running flag and the line's restart).
    void Restart();
    // Stops playing and empties the queue; the device stays open, paused.
    void Stop();
    void Close();
    bool IsOpen() const { return m_hWaveOut != nullptr; }
    bool IsRunning() const { return m_running.load() != 0; }
    // Milliseconds played since the last restart; 0 when closed.
    DWORD GetPosition();
    // The program's playback volume (the back end's session volume) in percent, truncated; 0 when
    // closed.
    DWORD GetVolume();
    // Sets it from a wave volume of 0-65535.
    bool SetVolume(DWORD volume);
    // Buffers queued on the line and not yet played back.
    size_t QueuedBuffers();

    // Pump pacing: hands back the buffers the back end has played.
    void Pump();

private:
    friend class CTaskR_EndOfBlock;
    static void AudRenWaveOutProc(HWAVE line, UINT message, void* instance, WAVEHDR* header);
    void CloseLine();
    // Asks the source for `header`'s sound and queues it; false when the source had none.
    bool Refill(WAVEHDR* header);

    WAVEFORMATEX m_format;
    CAudRenDeviceNotify* m_pSource;
    std::atomic<DWORD> m_running{0};
    std::shared_ptr<audio::IBackend> m_backend;
    WavePacing m_pacing;
    HWAVE m_hWaveOut = nullptr;
    std::array<WAVEHDR, kBuffers> m_headers{};
    std::array<std::vector<BYTE>, kBuffers> m_data;
    CriticalSection m_cs; // position queries
    std::shared_ptr<Velmo::Net::TaskProcessor> m_worker;
};
