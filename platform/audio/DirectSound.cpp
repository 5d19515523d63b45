#include "platform/audio/DirectSound.h"

#include "platform/threads/Sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {
namespace {

constexpr DWORD kBlockSamples = kDsMixRate / 100; // one 10 ms mixing step
constexpr DWORD kLeadSamples = kDsMixRate * kDsLeadMs / 1000;
// Formats the mixer reads: PCM of 8 or 16 bits, 1-8 channels, at a rate it can resample.
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;

std::atomic<bool> g_manual{false};

class SoundBuffer;

// One open device: its stream and the buffers made on it. Shared by every device object and buffer
// on the same device of the same back end.
class Device {
public:
    Device(std::shared_ptr<IBackend> backend, std::unique_ptr<IStream> stream, bool manual)
        : m_backend(std::move(backend)), m_stream(std::move(stream))
    {
        m_stream->Start();
        if (!manual)
            m_thread = std::thread([this] { Run(); });
    }
    ~Device()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::mutex& Lock() { return m_lock; }
    // Under the lock.
    void Add(SoundBuffer* b) { m_buffers.push_back(b); }
    void Remove(SoundBuffer* b) { m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), b), m_buffers.end()); }

    void MixNow()
    {
        std::unique_lock<std::mutex> l(m_lock);
        MixDue(l);
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> l(m_lock);
        while (!m_stop) {
            MixDue(l);
            m_wake.wait_for(l, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    }
    // With the lock held in `l`: mixes blocks until the lead ahead of the device's position is full.
    // The lock is let go while a block is written: a write may wait for room in the stream, and
    // buffers being made, started or stopped meanwhile must not wait with it.
    void MixDue(std::unique_lock<std::mutex>& l);

    std::shared_ptr<IBackend> m_backend; // kept while its stream lives
    std::unique_ptr<IStream> m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<SoundBuffer*> m_buffers;
    uint64_t m_written = 0;
    std::vector<float> m_mix;
    bool m_writing = false; // a block is being written, with the lock let go
    std::thread m_thread;
};

std::mutex g_devicesLock;
std::map<std::pair<const IBackend*, std::string>, std::weak_ptr<Device>> g_devices;

std::shared_ptr<Device> OpenDevice(const std::shared_ptr<IBackend>& backend, const std::string& name)
{
    std::lock_guard<std::mutex> l(g_devicesLock);
    const auto key = std::make_pair(static_cast<const IBackend*>(backend.get()), name);
    if (auto it = g_devices.find(key); it != g_devices.end())
        if (auto d = it->second.lock())
            return d;
    // Devices no object uses any more leave the table.
    for (auto it = g_devices.begin(); it != g_devices.end();)
        it = it->second.expired() ? g_devices.erase(it) : std::next(it);
    std::string error;
    auto stream = backend->Open(Direction::Playback, name, kDsMixRate, error);
    if (!stream)
        return nullptr;
    auto d = std::make_shared<Device>(backend, std::move(stream), g_manual.load());
    g_devices[key] = d;
    return d;
}

bool ValidFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= kMinRate &&
           f.nSamplesPerSec <= kMaxRate;
}

class SoundBuffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
public:
    SoundBuffer(std::shared_ptr<Device> device, bool primary, const WAVEFORMATEX& format, DWORD bytes)
        : m_device(std::move(device)), m_primary(primary), m_format(format), m_data(bytes, 0)
    {
        m_frames = m_primary ? 0 : bytes / format.nBlockAlign;
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (!m_primary)
            m_device->Add(this);
    }
    ~SoundBuffer()
    {
        std::lock_guard<std::mutex> l(m_device->Lock());
        m_device->Remove(this);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::kIID || iid == IDirectSoundBuffer::kIID)
            *out = static_cast<IDirectSoundBuffer*>(this);
        else if (iid == IDirectSoundNotify::kIID && !m_primary)
            *out = static_cast<IDirectSoundNotify*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        std::lock_guard<std::mutex> l(m_device->Lock());
        const DWORD at = CursorBytes();
        if (play)
            *play = at;
        if (write)
            *write = at;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override
    {
        if (!format)
            return DSERR_INVALIDPARAM;
        *format = m_format;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> l(m_device->Lock());
        *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> l(m_device->Lock());
        *volume = m_volume;
        return DS_OK;
    }
    // The regions handed out are a copy of the buffer's bytes; Unlock writes them back under the
    // device's lock, so the mixer never reads memory that is being written.
    HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                 DWORD flags) override
    {
        if (m_primary)
            return DSERR_PRIOLEVELNEEDED;
        if (!first || !firstBytes)
            return DSERR_INVALIDPARAM;
        const DWORD size = static_cast<DWORD>(m_data.size());
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (m_locked)
            return DSERR_INVALIDCALL;
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = CursorBytes();
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        const DWORD n1 = std::min(bytes, size - offset);
        const DWORD n2 = bytes - n1;
        if (n2 && (!second || !secondBytes))
            return DSERR_INVALIDPARAM;
        m_staging.assign(m_data.begin() + offset, m_data.begin() + offset + n1);
        m_staging.insert(m_staging.end(), m_data.begin(), m_data.begin() + n2);
        m_lockOffset = offset;
        m_lockFirst = n1;
        m_locked = true;
        *first = m_staging.data();
        *firstBytes = n1;
        if (second)
            *second = n2 ? m_staging.data() + n1 : nullptr;
        if (secondBytes)
            *secondBytes = n2;
        return DS_OK;
    }
    HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) override
    {
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (!m_locked || first != m_staging.data())
            return DSERR_INVALIDPARAM;
        std::memcpy(m_data.data() + m_lockOffset, m_staging.data(), std::min(firstBytes, m_lockFirst));
        const DWORD n2 = static_cast<DWORD>(m_staging.size()) - m_lockFirst;
        if (n2 && second == m_staging.data() + m_lockFirst)
            std::memcpy(m_data.data(), second, std::min(secondBytes, n2));
        m_locked = false;
        m_staging.clear();
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (!m_primary) {
            m_playing = m_frames > 0;
            m_looping = (flags & DSBPLAY_LOOPING) != 0;
        }
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override
    {
        if (m_primary)
            return DSERR_INVALIDCALL;
        if (position >= m_data.size())
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> l(m_device->Lock());
        m_cursor = static_cast<double>(position / m_format.nBlockAlign);
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> l(m_device->Lock());
        m_volume = volume;
        m_gain = volume <= DSBVOLUME_MIN ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
        return DS_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (m_playing)
            StopLocked();
        return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }

    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override
    {
        if (count && !positions)
            return DSERR_INVALIDPARAM;
        std::vector<DSBPOSITIONNOTIFY> list;
        for (DWORD i = 0; i < count; ++i) {
            if (!positions[i].hEventNotify ||
                (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= m_data.size()))
                return DSERR_INVALIDPARAM;
            list.push_back(positions[i]);
        }
        std::lock_guard<std::mutex> l(m_device->Lock());
        if (m_playing)
            return DSERR_INVALIDCALL;
        m_notify = std::move(list);
        return DS_OK;
    }

    // Under the device's lock: adds `count` samples of the device rate into `mix`.
    void MixInto(float* mix, DWORD count)
    {
        if (!m_playing)
            return;
        const double step = static_cast<double>(m_format.nSamplesPerSec) / kDsMixRate;
        const uint64_t startFrame = static_cast<uint64_t>(m_cursor);
        uint64_t passed = 0; // whole frames the cursor moved over
        bool ended = false;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD f = static_cast<DWORD>(m_cursor);
            const double frac = m_cursor - f;
            const float a = Frame(f);
            const float b = f + 1 < m_frames ? Frame(f + 1) : (m_looping ? Frame(0) : 0.0f);
            mix[i] += (a + static_cast<float>(frac) * (b - a)) * m_gain;
            const double next = m_cursor + step;
            passed += static_cast<uint64_t>(next) - f;
            m_cursor = next;
            if (m_cursor >= m_frames) {
                if (!m_looping) {
                    passed = m_frames - startFrame;
                    ended = true;
                    break;
                }
                m_cursor -= m_frames * std::floor(m_cursor / m_frames);
            }
        }
        SignalPassed(startFrame, passed);
        if (ended) {
            m_cursor = 0;
            StopLocked();
        }
    }

private:
    DWORD CursorBytes() const { return static_cast<DWORD>(m_cursor) * m_format.nBlockAlign; }

    // One frame, its channels averaged, on the 16-bit scale.
    float Frame(DWORD f) const
    {
        const BYTE* p = m_data.data() + static_cast<size_t>(f) * m_format.nBlockAlign;
        float sum = 0;
        for (WORD c = 0; c < m_format.nChannels; ++c) {
            if (m_format.wBitsPerSample == 8)
                sum += (static_cast<float>(p[c]) - 128.0f) * 256.0f;
            else
                sum += static_cast<float>(static_cast<int16_t>(p[2 * c] | p[2 * c + 1] << 8));
        }
        return sum / m_format.nChannels;
    }

    // Signals the positions among the `frames` frames read from `startFrame` on (wrapping).
    void SignalPassed(uint64_t startFrame, uint64_t frames)
    {
        if (frames == 0 || m_notify.empty())
            return;
        const uint64_t size = static_cast<uint64_t>(m_frames) * m_format.nBlockAlign;
        const uint64_t from = startFrame * m_format.nBlockAlign;
        const uint64_t length = frames * m_format.nBlockAlign;
        for (const auto& n : m_notify) {
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                continue;
            const uint64_t at = std::min<uint64_t>(n.dwOffset, size - 1);
            if (length >= size || (at + size - from) % size < length)
                SetEvent(n.hEventNotify);
        }
    }

    void StopLocked()
    {
        m_playing = false;
        for (const auto& n : m_notify)
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                SetEvent(n.hEventNotify);
    }

    std::atomic<ULONG> m_refs{0};
    std::shared_ptr<Device> m_device;
    const bool m_primary;
    const WAVEFORMATEX m_format;
    std::vector<BYTE> m_data;
    DWORD m_frames = 0;
    // Under the device's lock.
    bool m_playing = false;
    bool m_looping = false;
    double m_cursor = 0; // in frames
    LONG m_volume = DSBVOLUME_MAX;
    float m_gain = 1.0f;
    std::vector<DSBPOSITIONNOTIFY> m_notify;
    bool m_locked = false;
    DWORD m_lockOffset = 0;
    DWORD m_lockFirst = 0;
    std::vector<BYTE> m_staging;
};

void Device::MixDue(std::unique_lock<std::mutex>& l)
{
    std::vector<int16_t> out(kBlockSamples);
    // One block is written at a time, and the stream is asked for its position only between writes.
    while (!m_stop && !m_writing && !m_stream->Failed()) {
        const uint64_t played = m_stream->Position();
        if (m_written > played && m_written - played >= kLeadSamples)
            return;
        m_mix.assign(kBlockSamples, 0.0f);
        for (SoundBuffer* b : m_buffers)
            b->MixInto(m_mix.data(), kBlockSamples);
        for (DWORD i = 0; i < kBlockSamples; ++i)
            out[i] = static_cast<int16_t>(std::lround(std::clamp(m_mix[i], -32768.0f, 32767.0f)));
        m_written += kBlockSamples;
        m_writing = true;
        l.unlock();
        const bool written = m_stream->Write(out.data(), out.size());
        l.lock();
        m_writing = false;
        if (!written)
            return;
    }
}

class DirectSoundObject final : public IDirectSound {
public:
    explicit DirectSoundObject(std::shared_ptr<Device> device) : m_device(std::move(device)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IUnknown::kIID && iid != IDirectSound::kIID)
            return E_NOINTERFACE;
        *out = static_cast<IDirectSound*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        m_level.store(level);
        return DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!desc || desc->dwSize != kDsBufferDescSize)
            return DSERR_INVALIDPARAM;
        SoundBuffer* b = nullptr;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            if (m_level.load() == 0)
                return DSERR_PRIOLEVELNEEDED;
            b = new SoundBuffer(m_device, true, MakePcmMonoFormat(kDsMixRate), 0);
        } else {
            if (!desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            if (!ValidFormat(*desc->lpwfxFormat))
                return DSERR_BADFORMAT;
            if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
                desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
                return DSERR_INVALIDPARAM;
            WAVEFORMATEX format = *desc->lpwfxFormat;
            format.cbSize = 0;
            b = new SoundBuffer(m_device, false, format, desc->dwBufferBytes);
        }
        b->AddRef();
        *out = b;
        return DS_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    std::shared_ptr<Device> m_device;
    std::atomic<DWORD> m_level{0};
};

} // namespace

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    std::shared_ptr<IBackend> backend = CurrentBackend();
    if (!backend)
        return DSERR_NODRIVER;
    std::string name;
    if (device && *device != GUID_NULL) {
        bool found = false;
        for (const Endpoint& e : backend->Endpoints(Direction::Playback))
            if (DeviceGuid(e.name) == *device) {
                name = e.name;
                found = true;
                break;
            }
        if (!found)
            return DSERR_NODRIVER;
    }
    std::shared_ptr<Device> d = OpenDevice(backend, name);
    if (!d)
        return DSERR_NODRIVER;
    auto* ds = new DirectSoundObject(std::move(d));
    ds->AddRef();
    *out = ds;
    return DS_OK;
}

void SetDirectSoundManualMixing(bool manual) { g_manual.store(manual); }

void DirectSoundMixNow()
{
    std::vector<std::shared_ptr<Device>> live;
    {
        std::lock_guard<std::mutex> l(g_devicesLock);
        for (auto it = g_devices.begin(); it != g_devices.end();) {
            if (auto d = it->second.lock()) {
                live.push_back(std::move(d));
                ++it;
            } else {
                it = g_devices.erase(it);
            }
        }
    }
    for (auto& d : live)
        d->MixNow();
}

} // namespace audio
