// The full-duplex audio engine: one speaker stream and one microphone stream of 32 kHz 16-bit mono on
// the sound back end. The engine thread keeps 100-110 ms of sound queued on the speaker; for every
// 10 ms it queues it takes a block from the microphone ring, stretched or shrunk to 320 samples so that
// the microphone keeps pace with the speaker's clock, and hands both frames to the events object.
#pragma once

#include "devices/AudioSink.h"
#include "devices/CircularBuffer.h"
#include "devices/FullDuplex.h"
#include "devices/MMThread.h"
#include "netutils/AudioResampler.h"
#include "platform/audio/AudioBackend.h"
#include "platform/win/WaveFormat.h"

#include <atomic>
#include <memory>

// One open stream of the back end, carrying 16-bit mono sound at the rate it was opened with. A device
// that refuses that format (a sound card's hardware device without a converting plug-in) is opened in
// its own format, and the stream converts through a CAudioSink on the way.
class CWMMWave {
public:
    CWMMWave(audio::Direction direction) : m_direction(direction) {}
    virtual ~CWMMWave() = default;
    CWMMWave(const CWMMWave&) = delete;
    CWMMWave& operator=(const CWMMWave&) = delete;

    // Opens the device named `device` (empty: the default) at `rate`, or in the device's own format
    // when it takes no other; 0 or an error code.
    virtual DWORD Open(audio::IBackend& backend, const std::string& device, DWORD rate);
    virtual void Close();
    virtual void Start();
    virtual void Stop();

    bool IsOpen() const { return m_stream != nullptr; }
    bool Failed() const { return m_stream && m_stream->Failed(); }
    // Bytes played or recorded since opening or the last stop, in the stream's own format; 0 when not
    // open.
    DWORD GetPosition();
    audio::IStream* Stream() const { return m_stream.get(); }
    const WAVEFORMATEX& Format() const { return m_format; }
    // The format the device runs at (the stream's own unless it converts).
    const audio::Format& DeviceFormat() const { return m_device; }
    bool Converts() const { return m_sink != nullptr; }

protected:
    const char16_t* OpenName() const;
    // Playback: queues `count` samples of the stream's format. False when the back end failed.
    bool WriteSamples(const int16_t* samples, size_t count);
    // Capture: up to `count` samples of the stream's format that the device has recorded; -1 when the
    // back end failed.
    long ReadSamples(int16_t* samples, size_t count);

    audio::Direction m_direction;
    std::unique_ptr<audio::IStream> m_stream;
    std::atomic<DWORD> m_stopped{1};
    WAVEFORMATEX m_format;

private:
    audio::Format m_device;
    std::unique_ptr<CAudioSink> m_sink; // between the stream's format and the device's, when they differ
    std::vector<float> m_from;          // converter input and output, and the device's samples
    std::vector<float> m_to;
    std::vector<int16_t> m_deviceSamples;
};

// The speaker: blocks of 10 ms (640 bytes at 32000 Hz), at most 200 of them queued.
class CWMMOut : public CWMMWave {
public:
    static constexpr DWORD kPoolBlocks = 200;

    CWMMOut() : CWMMWave(audio::Direction::Playback) {}
    DWORD Open(audio::IBackend& backend, const std::string& device, DWORD rate) override;
    void Start() override;
    void Stop() override;

    // Queues one block of 640 bytes; dropped silently when the pool is used up.
    void Write(const int16_t* block);
    // Bytes queued and not yet played.
    DWORD getOutDelay();
    DWORD BytesWritten() const { return m_bytesWritten; }

    // The delay of `bytesWritten` over `position`; after an hour of bytes written with the position
    // restarted below half of that, bytes written starts again from the position (logged).
    static DWORD OutDelay(DWORD& bytesWritten, DWORD position, DWORD avgBytesPerSec);

private:
    DWORD m_bytesWritten = 0;
};

// The microphone: its thread reads 10 ms blocks from the back end and hands them to OnData.
class CWMMIn : public CWMMWave, public CWMMThread {
public:
    CWMMIn() : CWMMWave(audio::Direction::Capture) {}
    ~CWMMIn() override;
    // `paced`: the thread reads as the device delivers; otherwise the owner calls Pump.
    DWORD Open(audio::IBackend& backend, const std::string& device, DWORD rate, bool paced);
    void Close() override;
    void Start() override;
    void Stop() override;

    // Reads what the device has recorded and hands it to OnData (blocks while a real device records);
    // the bytes delivered, -1 when the device is closed or its back end failed.
    long Pump();

    virtual void OnData(const BYTE* data, DWORD length) {}
    int ThreadProc() override;

private:
    using CWMMWave::Open;
    HANDLE m_runEvent = nullptr;
    bool m_paced = true;
};

class CMMWFDThread : public CWMMThread {
public:
    virtual void ThreadWork() = 0;
    int ThreadProc() override
    {
        ThreadWork();
        return 0;
    }
    HANDLE StopEvent() const { return m_stopEvent; }
};

class IMMFullDuplex : public IFullDuplex {
public:
    static constexpr DWORD kMicRingBytes = 32000;
    static constexpr DWORD kMaxReadBytes = 2560;
    // The speaker queue is topped up while it holds no more than this (100 ms at the engine's rate).
    static constexpr DWORD kTopUpBytes = 6400;

    // `paced` false: no thread moves the sound; the owner calls PumpCapture and TopUp (tests on a
    // back end with a virtual clock).
    explicit IMMFullDuplex(std::shared_ptr<audio::IBackend> backend = audio::CurrentBackend(), bool paced = true);
    ~IMMFullDuplex() override;

    HRESULT Initialize(const DSDevice& speaker, const DSDevice& microphone, HRESULT* speakerResult,
                       HRESULT* microphoneResult) override;
    void Close() override;
    int Run() override;
    int Stop() override;

    // One pass of the engine thread: tops the speaker queue up to just over 100 ms.
    void TopUp();
    // Notes (and logs once) a speaker queue that stays full for over a second.
    void NoteOutStuck(DWORD delay);
    // Moves recorded microphone sound into the microphone ring.
    void PumpCapture() { m_in.Pump(); }

    DWORD CalcReadSize();
    // Bytes to read for the factor `f`, carrying the fraction of a byte pair in `remainder`.
    static DWORD CalcSize(double f, double& remainder);

    double ClockRatio() const { return m_clockRatio; }
    CWMMCircularBufferEx& MicBuffer() { return m_MicBuffer; }
    CWMMOut& Speaker() { return m_out; }

private:
    class EngineThread : public CMMWFDThread {
    public:
        explicit EngineThread(IMMFullDuplex& owner) : m_owner(owner) {}
        void ThreadWork() override { m_owner.ThreadWork(); }

    private:
        IMMFullDuplex& m_owner;
    };
    class MicIn : public CWMMIn {
    public:
        explicit MicIn(IMMFullDuplex& owner) : m_owner(owner) {}
        void OnData(const BYTE* data, DWORD length) override { m_owner.m_MicBuffer.Write(data, length); }

    private:
        IMMFullDuplex& m_owner;
    };

    HRESULT OpenDevices(HRESULT* speakerResult, HRESULT* microphoneResult);
    void CloseDevices();
    void ThreadWork();
    void ProduceFrame();

    std::shared_ptr<audio::IBackend> m_backend;
    bool m_paced;
    std::string m_speakerName;
    std::string m_micName;
    CWMMOut m_out;
    MicIn m_in{*this};
    EngineThread m_thread{*this};
    std::atomic<DWORD> m_stopped{1};
    CAudioResampler m_resampler;
    CriticalSection m_engineLock;
    double m_remainder = 0;
    ULONGLONG m_outStuckSince = 0; // when the speaker's queue last stopped draining (0: it drains)
    bool m_outStuckLogged = false;
    HANDLE m_runEvent = nullptr;
    CWMMCircularBufferEx m_MicBuffer;
    ULONGLONG m_nextMeasure = 0;
    DWORD m_lastSpeakerPos = 0;
    DWORD m_lastMicPos = 0;
    std::atomic<double> m_clockRatio{1.0};
};
