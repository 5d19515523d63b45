#include "platform/video/Source.h"

namespace video {

// ---- CSource ----------------------------------------------------------------------------------

CSource::CSource(const char16_t* name, const CLSID& clsid) : CBaseFilter(name, &m_cStateLock, clsid) {}

CSource::~CSource()
{
    for (CSourceStream* s : m_paStreams)
        delete s;
}

int CSource::GetPinCount()
{
    CAutoLock lock(m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(m_cStateLock);
    return n >= 0 && n < static_cast<int>(m_paStreams.size()) ? m_paStreams[static_cast<size_t>(n)] : nullptr;
}

void CSource::AddPin(CSourceStream* pin)
{
    CAutoLock lock(m_cStateLock);
    m_paStreams.push_back(pin);
}

HRESULT CSource::Stop()
{
    const HRESULT hr = CBaseFilter::Stop();
    for (CSourceStream* s : m_paStreams)
        s->StateChanged();
    return hr;
}

HRESULT CSource::Pause()
{
    const HRESULT hr = CBaseFilter::Pause();
    for (CSourceStream* s : m_paStreams)
        s->StateChanged();
    return hr;
}

HRESULT CSource::Run(REFERENCE_TIME start)
{
    const HRESULT hr = CBaseFilter::Run(start);
    for (CSourceStream* s : m_paStreams)
        s->StateChanged();
    return hr;
}

// ---- CSourceStream ----------------------------------------------------------------------------

CSourceStream::CSourceStream(const char16_t* name, CSource* filter)
    : CBaseOutputPin(filter, filter->StateLock(), name), m_pSource(filter)
{
}

CSourceStream::~CSourceStream()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(*m_pLock);
    if (m_thread.joinable())
        return S_FALSE;
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    m_thread = std::jthread([this](std::stop_token st) { ThreadProc(st); });
    return S_OK;
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(*m_pLock);
    if (m_thread.joinable()) {
        m_thread.request_stop();
        // A thread waiting for a buffer is woken by the decommit.
        CBaseOutputPin::Inactive();
        m_thread.join();
        m_thread = std::jthread();
    }
    return CBaseOutputPin::Inactive();
}

void CSourceStream::StateChanged()
{
    { std::lock_guard lock(m_wakeLock); }
    m_wake.notify_all();
}

bool CSourceStream::WaitUntilRunning(std::stop_token stop)
{
    std::unique_lock lock(m_wakeLock);
    return m_wake.wait(lock, stop, [this] { return m_pFilter->State() == State_Running; });
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CMediaType mine;
    if (GetMediaType(&mine) != S_OK)
        return E_FAIL;
    return mine == *mt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* out)
{
    CMediaType mine;
    const HRESULT hr = GetMediaType(&mine);
    return FAILED(hr) ? hr : OfferSingleType(position, mine, out);
}

HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

void CSourceStream::ThreadProc(std::stop_token stop)
{
    if (FAILED(OnThreadStartPlay()))
        return;
    while (!stop.stop_requested()) {
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
            return; // decommitted: the pin is going inactive
        HRESULT hr = FillBuffer(sample, stop);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (FAILED(hr))
                return; // downstream failed: the stream ends (a dropped sample, S_FALSE, does not)
            continue;
        }
        sample->Release();
        if (hr == S_FALSE && !stop.stop_requested())
            DeliverEndOfStream();
        return;
    }
}

// ---- CCaptureStream ---------------------------------------------------------------------------

CCaptureStream::CCaptureStream(const char16_t* name, CSource* filter, std::vector<Capability> caps)
    : CSourceStream(name, filter), m_caps(std::move(caps)), m_current(m_caps.front().first)
{
}

HRESULT CCaptureStream::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IAMStreamConfig::kIID)
        return GetInterface(static_cast<IAMStreamConfig*>(this), out);
    return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CCaptureStream::SetFormat(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    const auto v = mt->VideoInfo();
    if (!v || mt->majortype != MEDIATYPE_Video)
        return VFW_E_INVALID_MEDIA_TYPE;
    for (const Capability& c : m_caps) {
        const auto cv = c.first.VideoInfo();
        if (c.first.subtype == mt->subtype && cv->bmiHeader.biWidth == v->bmiHeader.biWidth &&
            cv->bmiHeader.biHeight == v->bmiHeader.biHeight) {
            m_current = c.first;
            if (v->AvgTimePerFrame >= c.second.MinFrameInterval) {
                VIDEOINFOHEADER nv = *cv;
                nv.AvgTimePerFrame = v->AvgTimePerFrame;
                m_current.SetVideoInfo(nv);
            }
            return S_OK;
        }
    }
    return VFW_E_INVALID_MEDIA_TYPE;
}

HRESULT CCaptureStream::GetFormat(CMediaType* out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    *out = m_current;
    return S_OK;
}

HRESULT CCaptureStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(m_caps.size());
    *size = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CCaptureStream::GetStreamCaps(int index, CMediaType* mt, VIDEO_STREAM_CONFIG_CAPS* caps)
{
    if (!mt || !caps)
        return E_POINTER;
    if (index < 0 || index >= static_cast<int>(m_caps.size()))
        return S_FALSE;
    *mt = m_caps[static_cast<size_t>(index)].first;
    *caps = m_caps[static_cast<size_t>(index)].second;
    return S_OK;
}

HRESULT CCaptureStream::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    return *mt == m_current ? S_OK : E_FAIL;
}

HRESULT CCaptureStream::GetMediaType(CMediaType* out)
{
    CAutoLock lock(*m_pLock);
    *out = m_current;
    return S_OK;
}

} // namespace video
