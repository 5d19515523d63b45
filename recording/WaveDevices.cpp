#include "recording/WaveDevices.h"

#include "devices/DSDevice.h"
#include "devices/MMFullDuplex.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#define CAP_SITE(level) LOG_SITE_NAMED("vmsg", u"AudCapDevice", level)
#define REN_SITE(level) LOG_SITE_NAMED("vmsg", u"AudRenDevice", level)

namespace {
constexpr long kOpenError = 1; // the device could not be opened
// How often a playing line looks at the played position for finished buffers.
constexpr auto kPlayPoll = std::chrono::milliseconds(5);
} // namespace

// ---- the wave line ------------------------------------------------------------------------------

// One open stream of the back end in the devices' format, with the thread that moves its sound and
// makes the callbacks. Capture fills the queued buffers in order and hands each back full; playback
// writes queued buffers to the stream (held back while paused) and hands each back once the played
// position has passed its end.
class CWaveLine : private CWMMWave {
public:
    CWaveLine(audio::Direction direction, WaveCallback callback, void* instance)
        : CWMMWave(direction), m_callback(callback), m_instance(instance)
    {
    }
    ~CWaveLine() override
    {
        if (m_thread.joinable()) {
            Reset(); // a pass under way ends
            m_thread.request_stop();
            m_wake.notify_all();
            m_thread.join();
        }
        CWMMWave::Close();
    }

    bool OpenLine(const std::shared_ptr<audio::IBackend>& backend, const std::string& device, DWORD rate,
                  WavePacing pacing)
    {
        if (CWMMWave::Open(*backend, device, rate) != 0)
            return false;
        m_backend = backend;
        m_rate = rate;
        if (pacing == WavePacing::Device)
            m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
        return true;
    }

    // ---- capture ----
    void AddBuffer(WAVEHDR* header)
    {
        std::lock_guard l(m_lock);
        header->dwBytesRecorded = 0;
        header->dwFlags &= ~WHDR_DONE;
        m_in.push_back(header);
    }
    // Recording starts now: what the device held before is dropped.
    void StartIn()
    {
        std::lock_guard io(m_io);
        CWMMWave::Stop();
        CWMMWave::Start();
        m_inStartMs = m_backend->NowMs();
        m_inTaken = 0;
        {
            std::lock_guard l(m_lock);
            m_started = true;
        }
        m_wake.notify_all();
    }

    // ---- playback ----
    // Queues a buffer. The sound goes to the stream from the line's thread (under pump pacing, at once),
    // so that a caller never waits while the stream takes it.
    void Write(WAVEHDR* header)
    {
        {
            std::lock_guard l(m_lock);
            header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            m_out.push_back({header, 0, false, 0});
        }
        if (!m_thread.joinable()) {
            std::lock_guard io(m_io);
            while (WriteNext()) {
            }
        }
    }
    // Holds the sound where it is: the stream drops what it was given and did not play yet, the
    // buffers behind the played position go back to the queue (the one partly played from where it
    // stopped) and the position stays until the restart plays on from there.
    void Pause()
    {
        {
            std::lock_guard l(m_lock);
            m_paused = true; // a pass under way ends at its next buffer
        }
        if (m_direction != audio::Direction::Playback)
            return;
        uint64_t played;
        {
            // Dropping what the stream holds also ends a write that waits for room.
            std::lock_guard p(m_posLock);
            played = m_base + CWMMWave::GetPosition() / 2;
            CWMMWave::Stop();
            m_base = played;
        }
        std::lock_guard io(m_io);
        std::lock_guard l(m_lock);
        {
            std::lock_guard p(m_posLock);
            CWMMWave::Stop(); // what that write put in after the first drop
        }
        for (Out& o : m_out) {
            if (!o.written || o.end <= played)
                continue;
            const uint64_t length = o.header->dwBufferLength / 2 - o.skip;
            const uint64_t start = o.end - length;
            o.skip += played > start ? static_cast<DWORD>(played - start) : 0;
            o.written = false;
        }
        m_written = std::min(m_written, played);
        m_startDue = false;
    }
    // Plays what is queued; returns at once (the line's thread writes it to the stream).
    void Restart()
    {
        {
            std::lock_guard l(m_lock);
            m_paused = false;
            m_started = true;
            m_startDue = true;
        }
        if (m_thread.joinable()) {
            m_wake.notify_all();
            return;
        }
        std::lock_guard io(m_io);
        while (WriteNext()) {
        }
    }
    size_t Queued()
    {
        std::lock_guard l(m_lock);
        return m_out.size();
    }

    // Stops the flow and forgets every queued buffer; waits for a pass under way to end, so that no
    // callback runs once it returns.
    void Reset()
    {
        {
            std::lock_guard l(m_lock);
            m_started = false; // a pass under way ends at its next buffer
        }
        // A playback write under way waits for room in the stream, which a device that takes no sound
        // (suspended, stalled) never makes: dropping what the stream holds makes it, and the pass ends.
        if (m_direction == audio::Direction::Playback)
            CWMMWave::Stop();
        std::lock_guard io(m_io);
        std::lock_guard l(m_lock);
        m_started = false;
        m_startDue = false;
        {
            std::lock_guard p(m_posLock);
            CWMMWave::Stop(); // also what that write put in after the first drop
            m_base = 0;
        }
        m_in.clear();
        for (Out& o : m_out)
            o.header->dwFlags &= ~WHDR_INQUEUE;
        m_out.clear();
        m_written = 0;
    }

    // Samples recorded or played since the start (a pause keeps the count).
    uint64_t Samples()
    {
        std::lock_guard p(m_posLock);
        return m_base + CWMMWave::GetPosition() / 2;
    }

    // One pass of moving sound (the thread's work, or the owner's under pump pacing).
    // True when sound moved.
    bool Pass(bool wait)
    {
        if (m_direction == audio::Direction::Capture)
            return PassIn(wait);
        PassOut();
        return true;
    }

private:
    struct Out {
        WAVEHDR* header;
        uint64_t end; // the written sample count at the buffer's end
        bool written;
        DWORD skip; // samples of its start already played before a pause
    };

    // Writes the oldest queued buffer not yet written, outside the queues' lock (the stream may take
    // its time), and starts the stream after the first write of a restart. False when there was
    // nothing to write, the line is paused or reset, or the back end failed. Under m_io.
    bool WriteNext()
    {
        WAVEHDR* header = nullptr;
        DWORD skip = 0;
        {
            std::lock_guard l(m_lock);
            if (!m_started || m_paused)
                return false;
            for (const Out& o : m_out)
                if (!o.written) {
                    header = o.header;
                    skip = o.skip;
                    break;
                }
        }
        if (header) {
            const DWORD all = header->dwBufferLength / 2;
            const DWORD samples = all > skip ? all - skip : 0;
            if (samples && !WriteSamples(reinterpret_cast<const int16_t*>(header->lpData) + skip, samples))
                return false; // a failed back end: the buffer never comes back
            std::lock_guard l(m_lock);
            if (!m_started)
                return false; // reset meanwhile: the queue is gone
            m_written += samples;
            for (Out& o : m_out)
                if (o.header == header && !o.written) {
                    o.end = m_written;
                    o.written = true;
                    o.skip = 0;
                    break;
                }
        }
        bool start;
        {
            std::lock_guard l(m_lock);
            start = std::exchange(m_startDue, false);
        }
        if (start)
            CWMMWave::Start();
        return header != nullptr;
    }

    // Reads into the oldest queued buffer; hands it back once full. `wait`: the back end blocks until
    // it has sound, and a pass without a buffer reads and drops a block, as a device drops sound
    // nobody takes.
    bool PassIn(bool wait)
    {
        std::lock_guard io(m_io);
        bool moved = false;
        for (;;) {
            WAVEHDR* header = nullptr;
            {
                std::lock_guard l(m_lock);
                if (!m_started)
                    return moved;
                if (!m_in.empty())
                    header = m_in.front();
            }
            if (!header) {
                if (!wait)
                    return moved;
                int16_t drop[kWaveBlockSamples];
                return PacedRead(drop, kWaveBlockSamples) > 0;
            }
            const DWORD have = header->dwBytesRecorded / 2;
            const DWORD want = header->dwBufferLength / 2 - have;
            const long n = want ? PacedRead(reinterpret_cast<int16_t*>(header->lpData) + have, want) : 0;
            if (n < 0)
                return moved;
            moved |= n > 0;
            header->dwBytesRecorded += static_cast<DWORD>(n) * 2;
            if (header->dwBytesRecorded < header->dwBufferLength) {
                if (n == 0 || !wait)
                    return moved;
                continue;
            }
            {
                std::lock_guard l(m_lock);
                m_in.pop_front();
            }
            header->dwFlags |= WHDR_DONE;
            m_callback(this, WIM_DATA, m_instance, header);
            if (wait)
                return true;
        }
    }

    // Reads at most what the time since the start holds (and a block ahead): a device that makes sound
    // up faster than it could be recorded (a sound server's null device, a stand-in without a clock)
    // still gives a recording of the length it ran. Under m_io.
    long PacedRead(int16_t* samples, DWORD count)
    {
        const uint64_t elapsed = m_backend->NowMs() - m_inStartMs;
        const uint64_t due = elapsed * m_rate / 1000 + kWaveBlockSamples;
        if (m_inTaken >= due)
            return 0;
        const long n = ReadSamples(samples, static_cast<size_t>(std::min<uint64_t>(count, due - m_inTaken)));
        if (n > 0)
            m_inTaken += static_cast<uint64_t>(n);
        return n;
    }

    // Hands back the buffers played so far and writes the next queued one, until nothing is left to
    // write; a write waits while the stream is full, so the pass goes at the pace of the playing.
    void PassOut()
    {
        std::lock_guard io(m_io);
        do {
            std::vector<WAVEHDR*> done;
            {
                std::lock_guard l(m_lock);
                if (!m_started || m_out.empty())
                    return;
            }
            const uint64_t played = Samples();
            {
                std::lock_guard l(m_lock);
                while (!m_out.empty() && m_out.front().written && m_out.front().end <= played) {
                    done.push_back(m_out.front().header);
                    m_out.pop_front();
                }
            }
            for (WAVEHDR* h : done) {
                h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
                m_callback(this, WOM_DONE, m_instance, h);
            }
        } while (WriteNext());
    }

    void Run(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            {
                std::unique_lock l(m_lock);
                if (!m_wake.wait(l, stop, [&] { return m_started; }))
                    break;
            }
            if (Failed()) {
                // The back end is gone: nothing moves any more; wait for the owner to reset the line.
                std::unique_lock l(m_lock);
                m_wake.wait(l, stop, [&] { return !m_started; });
                continue;
            }
            // A back end that does not wait for sound (or a playing line) is looked at again shortly.
            if (!Pass(true) || m_direction == audio::Direction::Playback) {
                std::unique_lock l(m_lock);
                m_wake.wait_for(l, stop, kPlayPoll, [&] { return !m_started; });
            }
        }
    }

    WaveCallback m_callback;
    void* m_instance;
    std::shared_ptr<audio::IBackend> m_backend; // its clock paces the recording
    DWORD m_rate = kWaveRate;
    uint64_t m_inStartMs = 0; // the back end's clock when recording started
    uint64_t m_inTaken = 0;   // samples read since
    std::mutex m_io;   // one pass at a time; Reset waits for it
    std::mutex m_lock; // the queues and flags below
    std::mutex m_posLock; // the stream's position with the base below
    uint64_t m_base = 0;  // samples played before the stream's last stop by a pause
    std::condition_variable_any m_wake;
    std::deque<WAVEHDR*> m_in;
    std::deque<Out> m_out;
    uint64_t m_written = 0;
    bool m_started = false;
    bool m_startDue = false; // the stream starts after the first write of a restart
    bool m_paused = false;
    std::jthread m_thread;
};

namespace {

// The device of `id` among the back end's devices of `direction`: its name, or, when the id matches
// none (or names the system default entry), the back end's default device (an empty name), as the
// call's sound engine opens it. Not the first device listed: on a machine without a sound card that
// is a device that makes up silence as fast as it is read. False when there is no device.
bool ChooseDevice(const std::shared_ptr<audio::IBackend>& backend, audio::Direction direction, const GUID& id,
                  std::string& name, int& waveId)
{
    DSDeviceList list(backend);
    const auto& devices = direction == audio::Direction::Capture ? list.MicDevices : list.SpkDevices;
    if (devices.size() < 2) // the default entry alone, or nothing
        return false;
    const DSDevice& found = DSDeviceList::FindDevice(devices, &id);
    waveId = -1;
    for (size_t i = 1; i < devices.size(); ++i)
        if (!found.Interface.empty() && devices[i].Interface == found.Interface)
            waveId = static_cast<int>(i - 1);
    name = waveId < 0 ? std::string() : win::Utf16ToUtf8(found.Interface);
    return true;
}

std::shared_ptr<audio::IBackend> BackendOf(const std::shared_ptr<audio::IBackend>& given)
{
    return given ? given : audio::CurrentBackend();
}

} // namespace

// ---- work items ---------------------------------------------------------------------------------

class CTaskR_AddBuffer : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    CTaskR_AddBuffer(HWAVE line, WAVEHDR* header, CAudCapDevice* device)
        : m_line(line), m_header(header), m_device(device)
    {
    }
    void execute() override
    {
        if (m_device->m_running.load())
            m_line->AddBuffer(m_header);
    }

private:
    HWAVE m_line;
    WAVEHDR* m_header;
    CAudCapDevice* m_device;
};

class CTaskR_EndOfBlock : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    CTaskR_EndOfBlock(HWAVE line, WAVEHDR* header, CAudRenDevice* device)
        : m_line(line), m_header(header), m_device(device)
    {
    }
    void execute() override
    {
        CAudRenDeviceNotify* source = m_device->m_pSource;
        if (!source || !m_device->m_running.load())
            return;
        const int16_t peak = GetPeakAmplitude(reinterpret_cast<const int16_t*>(m_header->lpData),
                                              m_header->dwBufferLength / 2);
        source->OnAudioPlayPosition(m_device->GetPosition());
        source->OnAudioPlayLevel(static_cast<DWORD>(peak / 327));
        if (m_header->dwFlags & WHDR_ENDLOOP)
            source->OnAudioPlayEndOfStream();
        else
            m_device->Refill(m_header);
    }

private:
    HWAVE m_line;
    WAVEHDR* m_header;
    CAudRenDevice* m_device;
};

// ---- CAudCapDevice ------------------------------------------------------------------------------

CAudCapDevice::CAudCapDevice(CAudCapDeviceNotify* sink, std::shared_ptr<audio::IBackend> backend, WavePacing pacing)
    : m_format(MakePcmMonoFormat(kWaveRate)), m_pSink(sink), m_backend(std::move(backend)), m_pacing(pacing),
      m_worker(std::make_shared<Velmo::Net::TaskProcessor>("CAudCapDevice", 1))
{
}

CAudCapDevice::~CAudCapDevice()
{
    Close();
    m_worker.reset();
}

bool CAudCapDevice::Open(const GUID& id)
{
    const auto backend = BackendOf(m_backend);
    std::string name;
    int waveId = 0;
    const bool any = backend && ChooseDevice(backend, audio::Direction::Capture, id, name, waveId);
    Close();
    m_format = MakePcmMonoFormat(kWaveRate);
    if (!any) {
        LogWrite(CAP_SITE(LOG_ERROR), u"waveInGetNumDevs - 0");
        return false;
    }
    auto line = std::make_unique<CWaveLine>(audio::Direction::Capture, &CAudCapDevice::AudCapWaveInProc, this);
    if (!line->OpenLine(backend, name, kWaveRate, m_pacing)) {
        LogWrite(CAP_SITE(LOG_ERROR), u"waveInOpen fail id[%d] mmr: %ld last_er: %ld", waveId, kOpenError, 0L);
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        m_data[size_t(i)].assign(kWaveBlockBytes, 0);
        WAVEHDR& h = m_headers[size_t(i)];
        h = {};
        h.lpData = m_data[size_t(i)].data();
        h.dwBufferLength = kWaveBlockBytes;
        h.dwUser = static_cast<uintptr_t>(i);
        h.dwFlags = WHDR_PREPARED;
    }
    m_hWaveIn = line.release();
    return true;
}

void CAudCapDevice::Start()
{
    if (!m_hWaveIn)
        return;
    m_hWaveIn->Reset();
    m_running = 1;
    for (auto& h : m_headers)
        m_hWaveIn->AddBuffer(&h);
    m_hWaveIn->StartIn();
}

void CAudCapDevice::Stop()
{
    m_running = 0;
    if (!m_hWaveIn)
        return;
    m_hWaveIn->Reset();
    m_worker->waitIdle(); // no buffer comes back into use after the stop
}

void CAudCapDevice::Close()
{
    if (!m_hWaveIn)
        return;
    Stop();
    delete m_hWaveIn;
    m_hWaveIn = nullptr;
    for (size_t i = 0; i < m_headers.size(); ++i) {
        m_headers[i] = {};
        m_data[i].clear();
        m_data[i].shrink_to_fit();
    }
}

DWORD CAudCapDevice::GetPosition()
{
    if (!m_hWaveIn)
        return 0;
    return static_cast<DWORD>(m_hWaveIn->Samples() * 1000 / (m_format.nChannels * m_format.nSamplesPerSec));
}

void CAudCapDevice::Pump()
{
    if (m_hWaveIn)
        m_hWaveIn->Pass(false);
}

void CAudCapDevice::AudCapWaveInProc(HWAVE line, UINT message, void* instance, WAVEHDR* header)
{
    auto* device = static_cast<CAudCapDevice*>(instance);
    if (message != WIM_DATA || !device->m_running.load())
        return;
    if (device->m_pSink)
        device->m_pSink->OnAudioCaptureStream(header->lpData, header->dwBytesRecorded);
    header->dwBytesRecorded = 0;
    device->m_worker->enqueue(new CTaskR_AddBuffer(line, header, device));
}

// ---- CAudRenDevice ------------------------------------------------------------------------------

CAudRenDevice::CAudRenDevice(CAudRenDeviceNotify* source, std::shared_ptr<audio::IBackend> backend,
                             WavePacing pacing)
    : m_format(MakePcmMonoFormat(kWaveRate)), m_pSource(source), m_backend(std::move(backend)), m_pacing(pacing),
      m_worker(std::make_shared<Velmo::Net::TaskProcessor>("CAudRenDevice", 1))
{
}

CAudRenDevice::~CAudRenDevice()
{
    Close();
    m_worker.reset();
}

void CAudRenDevice::CloseLine()
{
    if (!m_hWaveOut)
        return;
    Stop();
    {
        CriticalSectionLock l(m_cs);
        delete m_hWaveOut;
        m_hWaveOut = nullptr;
    }
    for (size_t i = 0; i < m_headers.size(); ++i) {
        m_headers[i] = {};
        m_data[i].clear();
        m_data[i].shrink_to_fit();
    }
}

bool CAudRenDevice::Open(const GUID& id)
{
    const auto backend = BackendOf(m_backend);
    std::string name;
    int waveId = 0;
    const bool any = backend && ChooseDevice(backend, audio::Direction::Playback, id, name, waveId);
    CloseLine();
    m_format = MakePcmMonoFormat(kWaveRate);
    if (!any) {
        LogWrite(REN_SITE(LOG_ERROR), u"waveOutGetNumDevs - 0");
        return false;
    }
    auto line = std::make_unique<CWaveLine>(audio::Direction::Playback, &CAudRenDevice::AudRenWaveOutProc, this);
    if (!line->OpenLine(backend, name, kWaveRate, m_pacing)) {
        LogWrite(REN_SITE(LOG_ERROR), u"waveOutOpen - fail r: %ld", kOpenError);
        return false;
    }
    line->Pause();
    {
        CriticalSectionLock l(m_cs);
        m_hWaveOut = line.release();
    }
    for (int i = 0; i < kBuffers; ++i) {
        m_data[size_t(i)].assign(kWaveBlockBytes, 0);
        WAVEHDR& h = m_headers[size_t(i)];
        h = {};
        h.lpData = m_data[size_t(i)].data();
        h.dwBufferLength = m_format.wBitsPerSample / 8 * kWaveBlockSamples;
        h.dwFlags = WHDR_PREPARED;
        if (m_pSource)
            Refill(&h);
    }
    return true;
}

bool CAudRenDevice::Refill(WAVEHDR* header)
{
    DWORD length = kWaveBlockBytes;
    bool end = false;
    if (!m_pSource->OnAudioPlayNeedData(header->lpData, length, end))
        return false;
    header->dwBufferLength = std::min(length, kWaveBlockBytes) & ~DWORD(1);
    if (end)
        header->dwFlags |= WHDR_ENDLOOP;
    m_hWaveOut->Write(header);
    return true;
}

void CAudRenDevice::Restart()
{
    if (!m_hWaveOut)
        return;
    m_running = 1;
    m_hWaveOut->Restart();
}

void CAudRenDevice::Stop()
{
    m_running = 0;
    if (!m_hWaveOut)
        return;
    m_hWaveOut->Pause();
    m_hWaveOut->Reset();
    m_worker->waitIdle(); // items under way finish before the buffers are cleared
    m_hWaveOut->Reset();  // and what they queued meanwhile goes too
    for (size_t i = 0; i < m_headers.size(); ++i) {
        m_headers[i].dwFlags &= ~WHDR_ENDLOOP;
        std::fill(m_data[i].begin(), m_data[i].end(), BYTE(0));
    }
}

void CAudRenDevice::Close() { CloseLine(); }

DWORD CAudRenDevice::GetPosition()
{
    CriticalSectionLock l(m_cs);
    if (!m_hWaveOut)
        return 0;
    const uint64_t bytes = m_hWaveOut->Samples() * m_format.nBlockAlign;
    return static_cast<DWORD>(bytes * 1000 / m_format.nAvgBytesPerSec);
}

DWORD CAudRenDevice::GetVolume()
{
    DWORD wave = 0;
    if (!m_hWaveOut || !GetWaveOutVolume(m_backend, wave))
        return 0;
    return wave * 100 / 65535;
}

bool CAudRenDevice::SetVolume(DWORD volume) { return SetWaveOutVolume(m_backend, volume); }

size_t CAudRenDevice::QueuedBuffers() { return m_hWaveOut ? m_hWaveOut->Queued() : 0; }

void CAudRenDevice::Pump()
{
    if (m_hWaveOut)
        m_hWaveOut->Pass(false);
}

void CAudRenDevice::AudRenWaveOutProc(HWAVE line, UINT message, void* instance, WAVEHDR* header)
{
    auto* device = static_cast<CAudRenDevice*>(instance);
    if (message == WOM_DONE)
        device->m_worker->enqueue(new CTaskR_EndOfBlock(line, header, device));
}

// ---- wave-out calls -----------------------------------------------------------------------------

DWORD waveOutOpen(HWAVE* line, const std::shared_ptr<audio::IBackend>& given, const GUID& device, DWORD rate,
                  WaveCallback callback, void* instance, WavePacing pacing)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    *line = nullptr;
    const auto backend = BackendOf(given);
    std::string name;
    int waveId = 0;
    if (!backend || !ChooseDevice(backend, audio::Direction::Playback, device, name, waveId))
        return MMSYSERR_BADDEVICEID;
    auto made = std::make_unique<CWaveLine>(audio::Direction::Playback, callback, instance);
    if (!made->OpenLine(backend, name, rate, pacing))
        return MMSYSERR_ERROR;
    made->Pause();
    *line = made.release();
    return MMSYSERR_NOERROR;
}

DWORD waveOutPause(HWAVE line)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    line->Pause();
    return MMSYSERR_NOERROR;
}

DWORD waveOutRestart(HWAVE line)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    line->Restart();
    return MMSYSERR_NOERROR;
}

DWORD waveOutReset(HWAVE line)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    line->Reset();
    return MMSYSERR_NOERROR;
}

DWORD waveOutWrite(HWAVE line, WAVEHDR* header)
{
    if (!line || !header)
        return MMSYSERR_INVALHANDLE;
    line->Write(header);
    return MMSYSERR_NOERROR;
}

DWORD waveOutGetPosition(HWAVE line, uint64_t& samples)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    samples = line->Samples();
    return MMSYSERR_NOERROR;
}

DWORD waveOutClose(HWAVE line)
{
    if (!line)
        return MMSYSERR_INVALHANDLE;
    delete line;
    return MMSYSERR_NOERROR;
}

void PumpWaveLine(HWAVE line)
{
    if (line)
        line->Pass(false);
}

bool GetWaveOutVolume(const std::shared_ptr<audio::IBackend>& given, DWORD& volume)
{
    const auto backend = BackendOf(given);
    float level = 0;
    if (!backend || !backend->GetSessionVolume(audio::Direction::Playback, level))
        return false;
    volume = static_cast<DWORD>(std::lround(std::clamp(level, 0.0f, 1.0f) * 65535.0f));
    return true;
}

bool SetWaveOutVolume(const std::shared_ptr<audio::IBackend>& given, DWORD volume)
{
    const auto backend = BackendOf(given);
    return backend && backend->SetSessionVolume(audio::Direction::Playback, std::min<DWORD>(volume, 65535) / 65535.0f);
}
