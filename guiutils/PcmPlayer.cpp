#include "guiutils/PcmPlayer.h"

#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "runtime/WorkerThread.h"

#include <cstring>

#define SND_LOG(level) LOG_SITE_NAMED("guts", u"SndMan", level)

using namespace audio;

namespace {

constexpr DWORD kBufferFlags =
    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2; // 0x18180

void LogDsError(HRESULT hr)
{
    const std::u16string text = SYSUtils::SystemMessageText(hr);
    LogWrite(SND_LOG(LOG_ERROR), u"DS: %ld (%s)", static_cast<long>(hr), text.c_str());
}

} // namespace

// ---- PcmPlayerImpl_Base ------------------------------------------------------------------------

PcmPlayerImpl_Base::PcmPlayerImpl_Base() { LogWrite(SND_LOG(LOG_INFO), u"PcmPlayerImpl_Base"); }

PcmPlayerImpl_Base::~PcmPlayerImpl_Base() { LogWrite(SND_LOG(LOG_INFO), u"~PcmPlayerImpl_Base"); }

HRESULT PcmPlayerImpl_Base::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == PcmPlayer::kIID) {
        *out = static_cast<PcmPlayer*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG PcmPlayerImpl_Base::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG PcmPlayerImpl_Base::Release()
{
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

void PcmPlayerImpl_Base::SetBuffering(DWORD milliseconds, DWORD parts)
{
    m_parts = parts ? parts : 1;
    const DWORD avg = m_stream ? m_stream->GetFormat().nAvgBytesPerSec : 0;
    const uint64_t bytes = uint64_t(avg) * milliseconds / 1000 / m_parts;
    const WORD align = m_stream && m_stream->GetFormat().nBlockAlign ? m_stream->GetFormat().nBlockAlign : 1;
    // Whole sample frames, so that every part starts on a frame.
    m_partBytes = bytes ? static_cast<DWORD>(bytes / align * align) : 4096;
    if (m_partBytes == 0)
        m_partBytes = 4096;
}

bool PcmPlayerImpl_Base::FillGuarded(bool whole)
{
    try {
        return Fill(whole);
    } catch (...) {
        return false;
    }
}

DWORD PcmPlayerImpl_Base::ReadLooped(void* region, DWORD bytes)
{
    auto* to = static_cast<BYTE*>(region);
    std::memset(to, 0, bytes);
    DWORD total = m_stream->Read(to, bytes);
    // A looping sound rewinds also when the previous fill ended exactly at its end (this read gave
    // nothing); only a stream that gives nothing right after a rewind ends the loop.
    while (total < bytes && m_loop) {
        m_stream->Reset();
        const DWORD n = m_stream->Read(to + total, bytes - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// ---- PcmPlayerImpl_DS --------------------------------------------------------------------------

// Refills the part just played, holding the player during the call.
class PcmPlayerImpl_DS::PartEvents : public SYSUtils::CImplUncounted<SYSUtils::IThreadCtx::IEvents> {
public:
    explicit PartEvents(PcmPlayerImpl_DS* player) : m_player(player) {}
    bool OnSchedule() override
    {
        if (!m_player)
            return true;
        ComPtr<PcmPlayer> hold(m_player);
        if (m_player->m_open)
            m_player->FillGuarded(false);
        return true;
    }
    void Detach() { m_player = nullptr; }

private:
    PcmPlayerImpl_DS* m_player;
};

class PcmPlayerImpl_DS::EventsEOS : public SYSUtils::CImplUncounted<SYSUtils::IThreadCtx::IEvents> {
public:
    explicit EventsEOS(PcmPlayerImpl_DS* player) : m_player(player) {}
    bool OnSchedule() override
    {
        if (!m_player)
            return true;
        ComPtr<PcmPlayer> hold(m_player);
        if (m_player->m_open) // an end seen again after the stop is stale
            m_player->StopAndNotify();
        return true;
    }
    void Detach() { m_player = nullptr; }

private:
    PcmPlayerImpl_DS* m_player;
};

PcmPlayerImpl_DS::PcmPlayerImpl_DS() { LogWrite(SND_LOG(LOG_INFO), u"PcmPlayerImpl_DS"); }

PcmPlayerImpl_DS::~PcmPlayerImpl_DS()
{
    LogWrite(SND_LOG(LOG_INFO), u"~PcmPlayerImpl_DS");
    if (m_buffer)
        m_buffer->Stop();
    m_buffer.Reset();
    m_ds.Reset();
    if (m_partSink)
        m_partSink->Detach();
    if (m_endSink)
        m_endSink->Detach();
    if (m_partSchedule) {
        m_partSchedule->SetEvents(nullptr);
        m_partSchedule->SetHandle(nullptr);
    }
    if (m_endSchedule) {
        m_endSchedule->SetEvents(nullptr);
        m_endSchedule->SetHandle(nullptr);
    }
    m_partSchedule.Reset();
    m_endSchedule.Reset();
    CloseEvent(m_partEvent);
    CloseEvent(m_endEvent);
}

void PcmPlayerImpl_DS::CloseEvent(HANDLE& event)
{
    if (event)
        CloseHandle(event);
    event = nullptr;
}

ComPtr<PcmPlayerImpl_DS> PcmPlayerImpl_DS::Create(IDirectSound* ds, PcmStreamEx* stream, PcmPlayer::Events* events)
{
    ComPtr<PcmPlayerImpl_DS> player(new PcmPlayerImpl_DS);
    if (FAILED(player->Open(ds, stream)))
        return nullptr;
    player->m_events = events;
    return player;
}

HRESULT PcmPlayerImpl_DS::Open(IDirectSound* ds, PcmStreamEx* stream)
{
    try {
        return OpenBody(ds, stream);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT PcmPlayerImpl_DS::OpenBody(IDirectSound* ds, PcmStreamEx* stream)
{
    if (!ds || !stream)
        return E_INVALIDARG;
    m_ds = ds;
    m_stream = stream;

    m_partEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SYSUtils::RaiseLastErrorIf(!m_partEvent);
    m_endEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SYSUtils::RaiseLastErrorIf(!m_endEvent);

    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    if (!ctx)
        return E_UNEXPECTED;
    m_partSink = new PartEvents(this);
    m_endSink = new EventsEOS(this);
    ctx->CreateScheduleHandle(&m_partSchedule);
    ctx->CreateScheduleHandle(&m_endSchedule);
    if (!m_partSchedule || !m_endSchedule)
        return E_UNEXPECTED;
    m_partSchedule->SetEvents(m_partSink.Get());
    m_partSchedule->SetHandle(m_partEvent);
    m_endSchedule->SetEvents(m_endSink.Get());
    m_endSchedule->SetHandle(m_endEvent);

    SetBuffering(1000, m_parts);

    const WAVEFORMATEX format = stream->GetFormat();
    DSBUFFERDESC desc;
    desc.dwSize = kDsBufferDescSize;
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = m_parts * m_partBytes;
    desc.lpwfxFormat = &format;
    HRESULT hr = ds->CreateSoundBuffer(&desc, &m_buffer, nullptr);
    if (FAILED(hr)) {
        LogDsError(hr);
        return hr;
    }
    ComPtr<IDirectSoundNotify> notify;
    hr = m_buffer->QueryInterface(IDirectSoundNotify::kIID, notify.OutVoid());
    if (SUCCEEDED(hr)) {
        std::vector<DSBPOSITIONNOTIFY> positions(m_parts);
        for (DWORD i = 0; i < m_parts; ++i)
            positions[i] = {(i + 1) * m_partBytes - 1, m_partEvent};
        hr = notify->SetNotificationPositions(m_parts, positions.data());
    }
    if (FAILED(hr)) {
        LogDsError(hr);
        return hr;
    }
    m_open = true;
    return S_OK;
}

bool PcmPlayerImpl_DS::Play(bool loop)
{
    // A failed end setup inside the first fill stops the player and tells the owner, which may let
    // go of it there; the player stays alive until Play has returned.
    ComPtr<PcmPlayer> hold(this);
    m_loop = loop;
    if (!m_open)
        return false;
    if (!FillGuarded(true) || !m_open)
        return false;
    m_buffer->SetCurrentPosition(0);
    m_buffer->SetVolume(DSBVOLUME_MAX);
    return SUCCEEDED(m_buffer->Play(0, 0, DSBPLAY_LOOPING));
}

bool PcmPlayerImpl_DS::Fill(bool whole)
{
    if (!m_buffer || !m_open)
        return false;
    const DWORD size = m_parts * m_partBytes;
    const DWORD position = m_written % size;
    const DWORD length = whole ? size : m_partBytes;
    void *first = nullptr, *second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const DWORD flags = whole ? DSBLOCK_ENTIREBUFFER : 0;
    HRESULT hr = m_buffer->Lock(position, length, &first, &firstBytes, &second, &secondBytes, flags);
    if (hr == DSERR_BUFFERLOST) {
        m_buffer->Restore();
        hr = m_buffer->Lock(position, length, &first, &firstBytes, &second, &secondBytes, flags);
    }
    if (FAILED(hr))
        return false;
    DWORD read = 0;
    try {
        read = ReadLooped(first, firstBytes);
        if (second && secondBytes)
            read += ReadLooped(second, secondBytes);
    } catch (...) {
        m_buffer->Unlock(first, firstBytes, second, secondBytes);
        throw;
    }
    m_written += read;
    m_buffer->Unlock(first, firstBytes, second, secondBytes);
    if ((read == length && read != 0) || m_loop)
        return true;

    // The data ends in what was just written; the rest of the buffer is silence. Play on until
    // shortly before the end of the data.
    // The first fill (inside Play) finds the buffer not yet started: Play starts it from the first
    // byte; restarting it here would let the mixer read ahead of that restart.
    DWORD status = 0;
    m_buffer->GetStatus(&status);
    const bool playing = (status & DSBSTATUS_PLAYING) != 0;
    m_buffer->Stop();
    const int64_t at = (int64_t(position) + read - kEndMargin) % int64_t(size);
    const DSBPOSITIONNOTIFY end{static_cast<DWORD>(at < 0 ? at + size : at), m_endEvent};
    ComPtr<IDirectSoundNotify> notify;
    hr = m_buffer->QueryInterface(IDirectSoundNotify::kIID, notify.OutVoid());
    if (SUCCEEDED(hr))
        hr = notify->SetNotificationPositions(1, &end);
    if (SUCCEEDED(hr) && playing)
        hr = m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        const std::u16string text = SYSUtils::SystemMessageText(hr);
        LogWrite(SND_LOG(LOG_ERROR), u"DS: fail SetNotificationPositions %ld (%s)", static_cast<long>(hr), text.c_str());
        StopAndNotify();
    }
    return true;
}

void PcmPlayerImpl_DS::StopAndNotify()
{
    ComPtr<PcmPlayer> hold(this);
    m_open = false;
    if (m_buffer)
        m_buffer->Stop();
    if (ComPtr<PcmPlayer::Events> events = m_events)
        events->OnStopped();
}

// ---- Sound tasks and workers -------------------------------------------------------------------

void CTaskSound::OnUnhandledError(SYSUtils::IErrorInfoEx* error)
{
    SYSUtils::WStrRef description;
    if (error)
        error->GetDescription(description);
    const HRESULT hr = error ? error->GetHResult() : E_UNEXPECTED;
    LogWrite(SND_LOG(LOG_EXCEPTION), u"Sound task failed: %ld (%s)", static_cast<long>(hr), description.c_str());
}

ComPtr<SYSUtils::ITaskProcessor> MakeSoundWorker(const char* name)
{
    SysUtilsInitialize();
    ComPtr<SYSUtils::ITaskProcessor> worker;
    SYSUtils::CreateWorkerThread(&worker);
    ComPtr<SYSUtils::IThread> thread;
    if (worker)
        worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->SetName(name);
    return worker;
}

void ShutSoundWorker(SYSUtils::ITaskProcessor* worker)
{
    ComPtr<SYSUtils::IThread> thread;
    if (worker)
        worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->Stop();
}

ComPtr<IDirectSound> OpenDirectSound(const GUID& device, HWND window)
{
    ComPtr<IDirectSound> ds;
    const GUID* id = device == GUID_NULL ? nullptr : &device;
    HRESULT hr = DirectSoundCreate(id, &ds, nullptr);
    if (SUCCEEDED(hr))
        hr = ds->SetCooperativeLevel(window, DSSCL_PRIORITY);
    ComPtr<IDirectSoundBuffer> primary;
    if (SUCCEEDED(hr)) {
        DSBUFFERDESC desc;
        desc.dwSize = kDsBufferDescSize;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        hr = ds->CreateSoundBuffer(&desc, &primary, nullptr);
    }
    if (FAILED(hr)) {
        const std::u16string text = SYSUtils::SystemMessageText(hr);
        LogWrite(SND_LOG(LOG_ERROR), u"Fail to open audio device error: %ld (%s)", static_cast<long>(hr), text.c_str());
        return nullptr;
    }
    return ds;
}

CDSoundPlayer::~CDSoundPlayer()
{
    Stop();
    m_player.Reset();
    m_worker.Reset();
}

void CDSoundPlayer::Play(const GUID& device, PcmStreamEx* stream, HWND window, bool loop)
{
    if (!m_worker)
        m_worker = MakeSoundWorker("DSoundPlayer");
    if (!m_worker)
        return;
    ComPtr<CTaskEx> task(new CTask_TPPlay(device, window, stream, loop, this));
    m_worker->Push(task.Get());
}

void CDSoundPlayer::Stop()
{
    if (!m_worker)
        return;
    ComPtr<CTaskEx> task(new CTask_TPStop(this));
    m_worker->Push(task.Get());
    ShutSoundWorker(m_worker.Get());
    m_worker.Reset();
}

void CDSoundPlayer::PlayOnWorker(const GUID& device, HWND window, PcmStreamEx* stream, bool loop)
{
    ComPtr<IDirectSound> ds = OpenDirectSound(device, window);
    if (!ds)
        return;
    ComPtr<PcmPlayerImpl_DS> player = PcmPlayerImpl_DS::Create(ds.Get(), stream, nullptr);
    if (!player)
        return;
    m_player = player.Get();
    m_player->Play(loop);
}

void CDSoundPlayer::StopOnWorker()
{
    if (m_player)
        m_player->Stop();
    m_player.Reset();
}
