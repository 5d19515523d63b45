#include "devices/Tee.h"

#include "platform/threads/Tick.h"
#include "platform/video/FilterGraph.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <string>

using namespace video;

namespace {
#define TEE_LOG(level) LOG_SITE_NAMED("mdut", u"Tee", level)
} // namespace

// ---- CTeeInputPin -----------------------------------------------------------------------------

CTeeInputPin::CTeeInputPin(CTee* tee) : CBaseInputPin(tee, tee->FilterLock(), u"Input"), m_clock(timeGetTime), m_pTee(tee) {}

HRESULT CTeeInputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == ITeeEx::kIID)
        return GetInterface(static_cast<ITeeEx*>(this), out);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CTeeInputPin::SetFrameRate(UINT fps)
{
    m_limiter.SetFrameRate(fps);
    return S_OK;
}

HRESULT CTeeInputPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    for (CTeeOutputPin* o : m_pTee->Outputs())
        if (o->GetConnected() && o->GetConnected()->QueryAccept(mt) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTeeInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    m_pTee->SetSharedAllocator(allocator);
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT CTeeInputPin::BreakConnect()
{
    m_pTee->SetSharedAllocator(nullptr);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTeeInputPin::CompleteConnect(IPin* receive)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receive);
    if (FAILED(hr))
        return hr;
    m_limiter.Reset();
    for (CTeeOutputPin* o : m_pTee->Outputs()) {
        if (o->IsConnected() && !(o->CurrentMediaType() == m_mt) && m_pTee->Graph()) {
            hr = m_pTee->Graph()->Reconnect(o);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample)
{
    if (!sample || m_pTee->State() != State_Running)
        return S_FALSE;
    const CTeeRateLimiter::Verdict v = m_limiter.OnSample(m_clock(), sample->GetActualDataLength());
    if (v.statistics)
        LogWrite(TEE_LOG(LOG_INFO), u"%s", win::ToU16(*v.statistics).c_str());
    if (!v.deliver)
        return S_OK;
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    for (CTeeOutputPin* o : m_pTee->Outputs()) {
        if (!o->IsConnected())
            continue;
        hr = o->Deliver(sample);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

namespace {
// Forwards one stream event to every output in order, stopping at the first failure.
template <class F>
HRESULT ForEachOutput(CTee* tee, F f)
{
    for (CTeeOutputPin* o : tee->Outputs()) {
        if (!o->IsConnected())
            continue;
        const HRESULT hr = f(o);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace

HRESULT CTeeInputPin::EndOfStream()
{
    CAutoLock lock(*m_pLock);
    return ForEachOutput(m_pTee, [](CTeeOutputPin* o) { return o->DeliverEndOfStream(); });
}

HRESULT CTeeInputPin::BeginFlush()
{
    CAutoLock lock(*m_pLock);
    const HRESULT hr = ForEachOutput(m_pTee, [](CTeeOutputPin* o) { return o->DeliverBeginFlush(); });
    m_limiter.Reset();
    CBaseInputPin::BeginFlush();
    return hr;
}

HRESULT CTeeInputPin::EndFlush()
{
    CAutoLock lock(*m_pLock);
    const HRESULT hr = ForEachOutput(m_pTee, [](CTeeOutputPin* o) { return o->DeliverEndFlush(); });
    m_limiter.Reset();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CAutoLock lock(*m_pLock);
    const HRESULT hr =
        ForEachOutput(m_pTee, [&](CTeeOutputPin* o) { return o->DeliverNewSegment(start, stop, rate); });
    m_limiter.Reset();
    CBasePin::NewSegment(start, stop, rate);
    return hr;
}

// ---- CTeeOutputPin ----------------------------------------------------------------------------

namespace {
std::u16string OutputName(int n) { return u"Output" + win::ToU16(std::to_string(n)); }
} // namespace

CTeeOutputPin::CTeeOutputPin(CTee* tee, int number)
    : CBaseOutputPin(tee, tee->FilterLock(), OutputName(number).c_str()), m_pTee(tee)
{
}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    CTeeInputPin& in = m_pTee->Input();
    if (!in.IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (!(*mt == in.CurrentMediaType()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    for (CTeeOutputPin* o : m_pTee->Outputs())
        if (o != this && o->GetConnected() && o->GetConnected()->QueryAccept(mt) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    CTeeInputPin& in = m_pTee->Input();
    if (position > 0 || !in.IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    *out = in.CurrentMediaType();
    return S_OK;
}

HRESULT CTeeOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** out)
{
    if (!pin || !out)
        return E_POINTER;
    IMemAllocator* shared = m_pTee->SharedAllocator();
    if (!shared)
        return VFW_E_NO_ALLOCATOR;
    // Both branches read the upstream buffers: read-only, never written in place.
    const HRESULT hr = pin->NotifyAllocator(shared, TRUE);
    if (FAILED(hr))
        return hr;
    shared->AddRef();
    *out = shared;
    return S_OK;
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* receive)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receive);
    if (FAILED(hr))
        return hr;
    CTeeInputPin& in = m_pTee->Input();
    if (in.IsConnected() && !(m_mt == in.CurrentMediaType()) && m_pTee->Graph())
        return m_pTee->Graph()->Reconnect(&in);
    return S_OK;
}

HRESULT CTeeOutputPin::Active()
{
    m_bActive = IsConnected();
    return m_pAllocator ? m_pAllocator->Commit() : S_OK;
}

HRESULT CTeeOutputPin::Inactive()
{
    m_bActive = false;
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

// ---- CTee -------------------------------------------------------------------------------------

CTee* CTee::Create()
{
    auto* t = new CTee();
    t->AddRef();
    return t;
}

CTee::CTee() : CBaseFilter(u"Tee", &m_Lock, CLSID_Tee), m_Input(this)
{
    m_OutputPinsList.push_back(new CTeeOutputPin(this, 1));
    m_OutputPinsList.push_back(new CTeeOutputPin(this, 2));
}

CTee::~CTee()
{
    for (CTeeOutputPin* o : m_OutputPinsList)
        delete o;
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CTee::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == ITeeEx::kIID)
        return GetInterface(static_cast<ITeeEx*>(&m_Input), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

CBasePin* CTee::GetPin(int n)
{
    if (n == 0)
        return &m_Input;
    if (n >= 1 && n <= static_cast<int>(m_OutputPinsList.size()))
        return m_OutputPinsList[static_cast<size_t>(n - 1)];
    return nullptr;
}

void CTee::SetSharedAllocator(IMemAllocator* allocator)
{
    if (allocator)
        allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
}

HRESULT CTee::Stop()
{
    const HRESULT hr = CBaseFilter::Stop();
    m_State = State_Stopped;
    return hr;
}

HRESULT CTee::Pause()
{
    CAutoLock lock(m_Lock);
    const HRESULT hr = CBaseFilter::Pause();
    if (!m_Input.IsConnected())
        m_Input.EndOfStream(); // the outputs end their streams
    return hr;
}

HRESULT CTee::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_Lock);
    const HRESULT hr = CBaseFilter::Run(start);
    if (!m_Input.IsConnected())
        m_Input.EndOfStream();
    return hr;
}
