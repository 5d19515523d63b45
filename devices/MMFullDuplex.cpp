#include "devices/MMFullDuplex.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define MMUTILS_SITE(level) LOG_SITE_NAMED("mdut", u"MMUtils", level)
#define ENGINE_SITE(level) LOG_SITE_NAMED("mdut", u"MMWFullDuplex", level)

namespace {
constexpr DWORD kOpenError = 1; // the device could not be opened
constexpr DWORD kNoThread = 1;  // the stream's thread could not be started
} // namespace

// ---- CWMMWave ---------------------------------------------------------------------------------

const char16_t* CWMMWave::OpenName() const
{
    return m_direction == audio::Direction::Playback ? u"CWMMOut::Open" : u"CWMMIn::Open";
}

namespace {

// The converter's sample formats: 32-bit floats on the 16-bit scale (the stream's side) or -1..1 (the
// device's side).
WAVEFORMATEX FloatFormat(bool deviceScale, const audio::Format& f)
{
    WAVEFORMATEX w;
    w.wFormatTag = deviceScale ? 3 : WAVE_FORMAT_PCM;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.rate;
    w.nBlockAlign = static_cast<WORD>(4 * f.channels);
    w.nAvgBytesPerSec = f.rate * w.nBlockAlign;
    w.wBitsPerSample = 32;
    return w;
}

} // namespace

DWORD CWMMWave::Open(audio::IBackend& backend, const std::string& device, DWORD rate)
{
    Close();
    m_format = MakePcmMonoFormat(rate);
    const audio::Format wanted(rate, 1);
    m_device = wanted;
    std::string error;
    m_stream = backend.Open(m_direction, device, wanted, error);
    audio::Format native;
    if (!m_stream && backend.NativeFormat(m_direction, device, wanted, native) && !(native == wanted) &&
        native.rate >= 8000 && native.rate <= 192000 && native.channels >= 1 && native.channels <= 8) {
        m_stream = backend.Open(m_direction, device, native, error);
        if (m_stream) {
            LogWrite(MMUTILS_SITE(LOG_INFO), u"MMUtils:(%s) the device runs at %lu Hz, %u channels: converting",
                     OpenName(), static_cast<unsigned long>(native.rate), static_cast<unsigned>(native.channels));
            m_device = native;
            m_sink = std::make_unique<CAudioSink>();
            const bool play = m_direction == audio::Direction::Playback;
            m_sink->SetFormats(FloatFormat(!play, play ? wanted : native), FloatFormat(play, play ? native : wanted));
            // 10 ms of the larger side at a time.
            const size_t most = std::max<size_t>(size_t(native.rate) * native.channels, rate) / 100;
            m_from.resize(most);
            m_to.resize(most);
            m_deviceSamples.resize(most);
        }
    }
    if (!m_stream) {
        LogWrite(MMUTILS_SITE(LOG_ERROR), u"MMUtils:(%s) MMERR:%ld", OpenName(), static_cast<long>(kOpenError));
        return kOpenError;
    }
    return 0;
}

void CWMMWave::Close()
{
    if (m_stream)
        m_stream->Reset();
    m_stream.reset();
    m_sink.reset();
    m_stopped = 1;
}

bool CWMMWave::WriteSamples(const int16_t* samples, size_t count)
{
    if (!m_sink)
        return m_stream->Write(samples, count);
    // In pieces of at most 10 ms: the converter works through 10 ms chunks.
    const size_t piece = m_format.nSamplesPerSec / 100;
    for (size_t at = 0; at < count; at += piece) {
        const size_t n = std::min(piece, count - at);
        ShortToFloat(samples + at, m_from.data(), n);
        m_sink->PutData(m_from.data(), static_cast<DWORD>(n));
        const DWORD frames = m_sink->GetData(m_to.data(), m_device.rate / 100, nullptr);
        const size_t total = size_t(frames) * m_device.channels;
        for (size_t i = 0; i < total; ++i)
            m_deviceSamples[i] = FloatToShort(m_to[i] * 32767.0f);
        if (total && !m_stream->Write(m_deviceSamples.data(), total))
            return false;
    }
    return true;
}

long CWMMWave::ReadSamples(int16_t* samples, size_t count)
{
    if (!m_sink)
        return m_stream->Read(samples, count);
    count = std::min(count, m_to.size());
    for (;;) {
        // What the converter has ready first, then the device's next 10 ms.
        const DWORD got = m_sink->GetData(m_to.data(), static_cast<DWORD>(count), nullptr);
        if (got) {
            FloatToShort(m_to.data(), samples, got);
            return static_cast<long>(got);
        }
        const size_t block = size_t(m_device.rate / 100) * m_device.channels;
        const long n = m_stream->Read(m_deviceSamples.data(), block);
        if (n <= 0)
            return n;
        for (long i = 0; i < n; ++i)
            m_from[size_t(i)] = static_cast<float>(m_deviceSamples[size_t(i)]) / 32768.0f;
        m_sink->PutData(m_from.data(), static_cast<DWORD>(n / m_device.channels));
    }
}

void CWMMWave::Start()
{
    m_stopped = 0;
    if (m_stream)
        m_stream->Start();
}

void CWMMWave::Stop()
{
    m_stopped = 1;
    if (m_stream)
        m_stream->Reset();
}

DWORD CWMMWave::GetPosition()
{
    if (!m_stream)
        return 0;
    uint64_t frames = m_stream->Position();
    if (m_device.rate != m_format.nSamplesPerSec && m_device.rate) // counted in the stream's own frames
        frames = frames * m_format.nSamplesPerSec / m_device.rate;
    return static_cast<DWORD>(frames * (m_format.wBitsPerSample / 8));
}

// ---- CWMMOut ----------------------------------------------------------------------------------

DWORD CWMMOut::Open(audio::IBackend& backend, const std::string& device, DWORD rate)
{
    const DWORD r = CWMMWave::Open(backend, device, rate);
    m_bytesWritten = 0;
    return r;
}

void CWMMOut::Start()
{
    CWMMWave::Start();
    // After a stop the device counts from 0 again: so do the bytes written, or nothing would be queued
    // until the hour's reset.
    m_bytesWritten = GetPosition();
}

void CWMMOut::Stop() { CWMMWave::Stop(); }

void CWMMOut::Write(const int16_t* block)
{
    if (!m_stream)
        return;
    try {
        if (getOutDelay() >= kPoolBlocks * kFrameBytes)
            return; // every block of the pool is queued: the frame is dropped
        if (!WriteSamples(block, kFrameSamples))
            LogWrite(MMUTILS_SITE(LOG_ERROR), u"CWMMOut::Write waveOutWrite failed: err:%ld", static_cast<long>(kOpenError));
        m_bytesWritten += kFrameBytes;
    } catch (...) {
        LogWrite(MMUTILS_SITE(LOG_ERROR), u"Exception in CWMMOut::Write");
    }
}

DWORD CWMMOut::OutDelay(DWORD& bytesWritten, DWORD position, DWORD avgBytesPerSec)
{
    const DWORD hour = avgBytesPerSec * 3600;
    if (bytesWritten >= hour && position < hour / 2) {
        LogWrite(ENGINE_SITE(LOG_ERROR), u"getOutDelay reset!");
        bytesWritten = position;
    }
    // A device that counts a little more played than was written (its own rounding of a converted
    // rate) has nothing queued; the difference must not wrap round to a queue of hours that would
    // stop the writer for good.
    if (position > bytesWritten && position - bytesWritten < hour / 2)
        bytesWritten = position;
    return bytesWritten - position;
}

DWORD CWMMOut::getOutDelay() { return OutDelay(m_bytesWritten, GetPosition(), m_format.nAvgBytesPerSec); }

// ---- CWMMIn -----------------------------------------------------------------------------------

CWMMIn::~CWMMIn()
{
    Close();
    if (m_runEvent)
        CloseHandle(m_runEvent);
}

DWORD CWMMIn::Open(audio::IBackend& backend, const std::string& device, DWORD rate, bool paced)
{
    Close();
    if (!m_runEvent)
        m_runEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_paced = paced;
    if (const DWORD r = CWMMWave::Open(backend, device, rate))
        return r;
    if (paced && !StartThread()) {
        LogWrite(MMUTILS_SITE(LOG_ERROR), u"MMUtils:(%s) MMERR:%ld", OpenName(), static_cast<long>(kNoThread));
        CWMMWave::Close();
        return kNoThread;
    }
    return 0;
}

void CWMMIn::Close()
{
    m_stopped = 1;
    StopThread(); // before the stream goes: the thread may be reading from it
    CWMMWave::Close();
}

void CWMMIn::Start()
{
    CWMMWave::Start();
    if (m_runEvent)
        SetEvent(m_runEvent);
}

void CWMMIn::Stop()
{
    if (m_runEvent)
        ResetEvent(m_runEvent);
    CWMMWave::Stop();
}

long CWMMIn::Pump()
{
    if (!m_stream)
        return -1;
    if (m_stopped)
        return 0;
    int16_t block[kFrameSamples];
    long total = 0;
    for (;;) {
        const long n = ReadSamples(block, kFrameSamples);
        if (n < 0)
            return total ? total : -1;
        if (n == 0 || m_stopped)
            return total; // nothing more yet, or recorded after a stop (dropped)
        OnData(reinterpret_cast<const BYTE*>(block), static_cast<DWORD>(n) * 2);
        total += n * 2;
        if (m_paced)
            return total; // a real device delivers the next block in 10 ms
    }
}

int CWMMIn::ThreadProc()
{
    const HANDLE wait[2] = {m_stopEvent, m_runEvent};
    for (;;) {
        const DWORD w = WaitForMultipleObjects(2, wait, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 + 1)
            return 0; // stop event or a failed wait
        const long got = Pump();
        if (got < 0) // the back end is gone: wait for the end instead of spinning
            WaitForSingleObject(m_stopEvent, INFINITE);
        else if (got == 0)
            WaitForSingleObject(m_stopEvent, 2); // the device had nothing yet
    }
}

// ---- IMMFullDuplex ----------------------------------------------------------------------------

IMMFullDuplex::IMMFullDuplex(std::shared_ptr<audio::IBackend> backend, bool paced)
    : m_backend(std::move(backend)), m_paced(paced), m_runEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

IMMFullDuplex::~IMMFullDuplex()
{
    Close();
    if (m_runEvent)
        CloseHandle(m_runEvent);
}

HRESULT IMMFullDuplex::Initialize(const DSDevice& speaker, const DSDevice& microphone, HRESULT* speakerResult,
                                  HRESULT* microphoneResult)
{
    HRESULT dummy[2];
    if (!speakerResult)
        speakerResult = &dummy[0];
    if (!microphoneResult)
        microphoneResult = &dummy[1];
    *speakerResult = *microphoneResult = E_FAIL;
    try {
        Close();
        if (!m_backend || m_backend->Endpoints(audio::Direction::Playback).empty() ||
            m_backend->Endpoints(audio::Direction::Capture).empty())
            return E_FAIL;
        m_speakerName = win::Utf16ToUtf8(speaker.Interface);
        m_micName = win::Utf16ToUtf8(microphone.Interface);
        m_nextMeasure = 0;
        m_lastSpeakerPos = m_lastMicPos = 0;
        m_clockRatio = 1.0;
        return OpenDevices(speakerResult, microphoneResult);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT IMMFullDuplex::OpenDevices(HRESULT* speakerResult, HRESULT* microphoneResult)
{
    *speakerResult = *microphoneResult = E_FAIL;
    ResetEvent(m_runEvent);
    if (!m_thread.StartThread())
        return S_FALSE;
    if (const DWORD r = m_out.Open(*m_backend, m_speakerName, kEngineRate))
        LogWrite(ENGINE_SITE(LOG_ERROR), u"Open Wave Out failed! mmr: %ld", static_cast<long>(r));
    else
        *speakerResult = S_OK;
    if (const DWORD r = m_in.Open(*m_backend, m_micName, kEngineRate, m_paced))
        LogWrite(ENGINE_SITE(LOG_ERROR), u"Open Wave In failed! mmr: %ld", static_cast<long>(r));
    else
        *microphoneResult = S_OK;
    m_MicBuffer.Create(kMicRingBytes, 0);
    m_remainder = 0;
    m_resampler = CAudioResampler();
    if (*speakerResult != S_OK || *microphoneResult != S_OK)
        CloseDevices();
    return S_OK;
}

void IMMFullDuplex::CloseDevices()
{
    LogWrite(ENGINE_SITE(LOG_INFO), u"call m_MicBuffer.Destroy()");
    m_MicBuffer.Destroy();
    LogWrite(ENGINE_SITE(LOG_INFO), u"call Stop");
    Stop();
    LogWrite(ENGINE_SITE(LOG_INFO), u"call CMMWFDThread::CloseThread()");
    m_thread.StopThread();
    LogWrite(ENGINE_SITE(LOG_INFO), u"CWMMIn ::Close()");
    m_in.Close();
    LogWrite(ENGINE_SITE(LOG_INFO), u"CWMMOut ::Close()");
    m_out.Close();
}

void IMMFullDuplex::Close()
{
    Stop();
    if (m_thread.Running() || m_in.IsOpen() || m_out.IsOpen())
        CloseDevices();
}

int IMMFullDuplex::Run()
{
    CriticalSectionLock l(m_engineLock);
    if (m_stopped) {
        m_in.Start();
        m_out.Start();
        SetEvent(m_runEvent);
        m_stopped = 0;
    }
    return 0;
}

int IMMFullDuplex::Stop()
{
    CriticalSectionLock l(m_engineLock);
    m_stopped = 1;
    m_in.Stop();
    m_out.Stop();
    ResetEvent(m_runEvent);
    return 0;
}

void IMMFullDuplex::ThreadWork()
{
    const HANDLE stop = m_thread.StopEvent();
    const HANDLE wait[2] = {stop, m_runEvent};
    for (;;) {
        if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        if (!m_paced) {
            WaitForSingleObject(stop, INFINITE); // the owner moves the sound
            return;
        }
        DWORD period = 200;
        while (WaitForSingleObject(m_runEvent, 0) == WAIT_OBJECT_0) {
            if (WaitForSingleObject(stop, period) != WAIT_TIMEOUT)
                return;
            period = 3;
            TopUp();
        }
    }
}

void IMMFullDuplex::TopUp()
{
    const HANDLE stop = m_thread.StopEvent();
    if (!m_out.IsOpen() || m_out.Failed())
        return;
    DWORD delay = m_out.getOutDelay();
    NoteOutStuck(delay);
    while (delay <= kTopUpBytes && WaitForSingleObject(m_runEvent, 0) == WAIT_OBJECT_0 &&
           WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        ProduceFrame();
        delay += kFrameBytes;
    }
}

void IMMFullDuplex::NoteOutStuck(DWORD delay)
{
    // A queue that stays full says the device reports no playing: said once in the log with the
    // figures, for a call without sound to be explained.
    const ULONGLONG now = m_backend->NowMs();
    if (delay <= kTopUpBytes) {
        m_outStuckSince = 0;
        m_outStuckLogged = false;
    } else if (!m_outStuckSince) {
        m_outStuckSince = now;
    } else if (now - m_outStuckSince > 1000 && !m_outStuckLogged) {
        m_outStuckLogged = true;
        LogWrite(ENGINE_SITE(LOG_ERROR), u"Speaker queue not draining for %lu ms: %lu bytes queued, %lu written",
                 static_cast<unsigned long>(now - m_outStuckSince), static_cast<unsigned long>(delay),
                 static_cast<unsigned long>(m_out.BytesWritten()));
    }
}

void IMMFullDuplex::ProduceFrame()
{
    BYTE raw[kMaxReadBytes];
    float in[kMaxReadBytes / 2];
    float mic[kFrameSamples];
    float spk[kFrameSamples];
    int16_t pcm[kFrameSamples];

    const DWORD n = std::min(CalcReadSize(), kMaxReadBytes);
    if (!m_in.IsOpen() || m_MicBuffer.Read(raw, n) == 0)
        std::memset(raw, 0, n);
    int16_t samples[kMaxReadBytes / 2];
    for (DWORD i = 0; i < n / 2; ++i)
        samples[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    ShortToFloat(samples, in, n / 2);
    m_resampler.Resample(in, n / 2, mic, kFrameSamples);
    FloatToShort(mic, pcm, kFrameSamples);
    ShortToFloat(pcm, mic, kFrameSamples);

    std::fill(std::begin(spk), std::end(spk), 0.0f);
    FireProcess(spk, mic);
    FloatToShort(spk, pcm, kFrameSamples);
    m_out.Write(pcm);
}

DWORD IMMFullDuplex::CalcReadSize()
{
    if (!m_in.IsOpen())
        return kFrameBytes;
    const double ringDelay = static_cast<double>(m_MicBuffer.Available()) * 0.5 / 32;
    const DWORD micPos = m_in.GetPosition();
    const double deviceDelay =
        static_cast<double>(static_cast<int64_t>(micPos) - static_cast<int64_t>(m_MicBuffer.TotalWritten())) * 0.5 / 32;

    static std::atomic<ULONGLONG> s_lastDelayLog{0};
    const ULONGLONG tick = GetTickCount64();
    ULONGLONG last = s_lastDelayLog.load();
    if ((last == 0 || tick - last >= 1000) && s_lastDelayLog.compare_exchange_strong(last, tick))
        LogWrite(ENGINE_SITE(LOG_INFO), u"AUDIO DELAY: [OUT %f ms] [IN: %f ms]", ringDelay, deviceDelay);

    const ULONGLONG now = m_backend->NowMs();
    if (m_nextMeasure == 0)
        m_nextMeasure = now + 3000;
    if (now >= m_nextMeasure + 3000) {
        const DWORD spkPos = m_out.GetPosition();
        const DWORD spkBytes = spkPos - m_lastSpeakerPos;
        const DWORD micBytes = micPos - m_lastMicPos;
        m_lastSpeakerPos = spkPos;
        m_lastMicPos = micPos;
        // A microphone that recorded nothing tells nothing about its clock.
        if (micBytes != 0)
            m_clockRatio = std::clamp(static_cast<double>(spkBytes) / micBytes, 0.96, 1.04);
        m_nextMeasure = now;
    }
    double f = m_clockRatio;
    if (ringDelay > 100)
        f *= 0.99;
    else if (ringDelay < 30)
        f *= 1.01;
    f = std::clamp(f, 0.96, 1.04);
    return CalcSize(f, m_remainder);
}

DWORD IMMFullDuplex::CalcSize(double f, double& remainder)
{
    DWORD size = 0;
    try {
        const double a = 640.0 / f;
        size = 2 * static_cast<DWORD>(std::trunc((a + 1) * 0.5));
        remainder += a - size;
        if (remainder >= 2) {
            size += 2;
            remainder -= 2;
        } else if (remainder <= -2) {
            size -= 2;
            remainder += 2;
        }
    } catch (...) {
        LogWrite(ENGINE_SITE(LOG_ERROR), u"Exception in CalcSize!(factor:%f,delta:%f)", f, remainder);
    }
    return size;
}
