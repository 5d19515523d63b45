#include "devices/SGrabber.h"

#include "platform/threads/Tick.h"

using namespace video;

// ---- CSGrabberInPin ---------------------------------------------------------------------------

CSGrabberInPin::CSGrabberInPin(CSGrabber* filter) : CReconnectingInPin(u"Input", filter), m_pGrabber(filter) {}

GUID CSGrabberInPin::OfferedMajorType() { return m_pGrabber->AcceptedMajorType(); }

HRESULT CSGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out)
{
    if (!out)
        return E_POINTER;
    CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (!o || !o->ConnectedInput())
        return E_NOTIMPL;
    return o->ConnectedInput()->GetAllocatorRequirements(out);
}

// ---- CSGrabber --------------------------------------------------------------------------------

CSGrabber* CSGrabber::Create()
{
    auto* g = new CSGrabber();
    g->AddRef();
    return g;
}

CSGrabber::CSGrabber() : CTransInPlaceFilter(u"SGrabber", CLSID_SGrabber, false)
{
    m_mtAccept.lSampleSize = 1;
    SetPins(new CSGrabberInPin(this), nullptr);
}

CSGrabber::~CSGrabber()
{
    if (m_pCallback)
        m_pCallback->Release();
}

HRESULT CSGrabber::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == ISampleGrabber::kIID)
        return GetInterface(static_cast<ISampleGrabber*>(this), out);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CSGrabber::SetOneShot(BOOL)
{
    std::lock_guard lock(m_Lock);
    return E_NOTIMPL;
}

HRESULT CSGrabber::SetMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // Callers set the accepted type before they connect the filter.
    m_mtAccept = *type;
    return S_OK;
}

GUID CSGrabber::AcceptedMajorType()
{
    std::lock_guard lock(m_Lock);
    return m_mtAccept.majortype;
}

HRESULT CSGrabber::GetConnectedMediaType(CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_pInput->ConnectionMediaType(type);
}

HRESULT CSGrabber::SetCallback(ISampleGrabberCB* callback, LONG method)
{
    std::lock_guard lock(m_Lock);
    if (callback != m_pCallback) {
        if (callback)
            callback->AddRef();
        if (m_pCallback)
            m_pCallback->Release();
        m_pCallback = callback;
    }
    m_nCallbackMethod = method;
    return S_OK;
}

HRESULT CSGrabber::CheckInputType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    if (m_mtAccept.majortype == GUID_NULL)
        return S_OK;
    if (m_mtAccept.majortype != mt->majortype)
        return VFW_E_INVALID_MEDIA_TYPE;
    if (m_mtAccept.formattype == GUID_NULL)
        return S_OK;
    if (m_mtAccept.formattype != mt->formattype)
        return VFW_E_INVALID_MEDIA_TYPE;
    if (m_mtAccept.subtype == GUID_NULL)
        return S_OK;
    if (m_mtAccept.subtype != mt->subtype)
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT CSGrabber::Receive(IMediaSample* sample)
{
    if (State() != State_Running)
        return S_FALSE;
    if (!sample)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    SampleProperties(sample, &props);
    if (props.dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
    return CTransInPlaceFilter::Receive(sample);
}

HRESULT CSGrabber::Transform(IMediaSample* sample)
{
    std::lock_guard lock(m_Lock);
    LONGLONG start = 0, end = 0;
    const HRESULT timeResult = sample->GetMediaTime(&start, &end);
    if (FAILED(timeResult) || start == 0)
        start = static_cast<LONGLONG>(GetTickCount());
    AM_SAMPLE2_PROPERTIES props;
    if (SampleProperties(sample, &props) == S_OK && props.dwTypeSpecificFlags == AM_VIDEO_FLAG_FIELD2)
        return S_OK; // the second field of an interlaced pair: passed on, not handed to the callback
    const double time = static_cast<double>(start) * 0.001;
    if (m_pCallback && m_nCallbackMethod == 0)
        return m_pCallback->SampleCB(time, sample);
    if (m_pCallback && m_nCallbackMethod == 1) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return m_pCallback->BufferCB(time, data, sample->GetActualDataLength());
    }
    return timeResult;
}
