#include "platform/video/TransInPlace.h"

#include <algorithm>
#include <cstring>

namespace video {

// ---- CTransInPlaceInputPin --------------------------------------------------------------------

CTransInPlaceInputPin::CTransInPlaceInputPin(const char16_t* name, CTransInPlaceFilter* filter)
    : CBaseInputPin(filter, filter->FilterLock(), name), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    HRESULT hr = m_pTIPFilter->CheckInputType(mt);
    if (hr != S_OK)
        return hr;
    // Handed on unchanged: the downstream pin must take it too.
    CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
    if (out && out->GetConnected() && out->GetConnected()->QueryAccept(mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTransInPlaceInputPin::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_pTIPFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* receive)
{
    const HRESULT hr = CBaseInputPin::CompleteConnect(receive);
    return FAILED(hr) ? hr : m_pTIPFilter->CompleteConnect(PINDIR_INPUT, receive);
}

HRESULT CTransInPlaceInputPin::BreakConnect()
{
    m_pTIPFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransInPlaceInputPin::GetMediaType(int position, CMediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    // The types the downstream pin offers, when there is one.
    CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (o && o->GetConnected()) {
        std::vector<CMediaType> types;
        o->GetConnected()->EnumMediaTypes(&types);
        if (static_cast<size_t>(position) < types.size()) {
            *out = types[static_cast<size_t>(position)];
            return S_OK;
        }
    }
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (o && o->ConnectedInput()) {
        // In place: the upstream filter writes straight into the downstream allocator's buffers.
        if (SUCCEEDED(o->ConnectedInput()->GetAllocator(out)))
            return S_OK;
    }
    return CBaseInputPin::GetAllocator(out);
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (o && o->ConnectedInput()) {
        // A read-only buffer cannot be changed in place: the output keeps its own allocator.
        const bool share = !(readOnly && m_pTIPFilter->UsingDifferentAllocators());
        if (share && SUCCEEDED(o->ConnectedInput()->NotifyAllocator(allocator, readOnly)))
            o->SetAllocator(allocator);
    }
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out)
{
    CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (o && o->ConnectedInput())
        return o->ConnectedInput()->GetAllocatorRequirements(out);
    return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::Receive(IMediaSample* sample)
{
    CAutoLock lock(m_pTIPFilter->ReceiveLock());
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_pTIPFilter->Receive(sample);
}

HRESULT CTransInPlaceInputPin::EndOfStream()
{
    const HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_pTIPFilter->EndOfStream() : hr;
}

HRESULT CTransInPlaceInputPin::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    return m_pTIPFilter->BeginFlush();
}

HRESULT CTransInPlaceInputPin::EndFlush()
{
    CBaseInputPin::EndFlush();
    return m_pTIPFilter->EndFlush();
}

HRESULT CTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTIPFilter->NewSegment(start, stop, rate);
}

// ---- CTransInPlaceOutputPin -------------------------------------------------------------------

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char16_t* name, CTransInPlaceFilter* filter)
    : CBaseOutputPin(filter, filter->FilterLock(), name), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
    if (!in || !in->IsConnected())
        return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_pTIPFilter->CheckInputType(mt);
    if (hr != S_OK)
        return hr;
    return in->GetConnected()->QueryAccept(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceOutputPin::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_pTIPFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* receive)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receive);
    return FAILED(hr) ? hr : m_pTIPFilter->CompleteConnect(PINDIR_OUTPUT, receive);
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
    if (!in || !in->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *out = in->CurrentMediaType();
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** out)
{
    if (!pin || !out)
        return E_POINTER;
    *out = nullptr;
    CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
    if (in && in->Allocator()) {
        // Upstream's buffers go straight on when the downstream pin takes them.
        if (SUCCEEDED(pin->NotifyAllocator(in->Allocator(), in->IsReadOnly()))) {
            in->Allocator()->AddRef();
            *out = in->Allocator();
            return S_OK;
        }
    }
    return CBaseOutputPin::DecideAllocator(pin, out);
}

HRESULT CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    ALLOCATOR_PROPERTIES want = *request;
    CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
    if (in && in->Allocator()) {
        ALLOCATOR_PROPERTIES up;
        if (SUCCEEDED(in->Allocator()->GetProperties(&up))) {
            want.cBuffers = std::max(want.cBuffers, up.cBuffers);
            want.cbBuffer = std::max(want.cbBuffer, up.cbBuffer);
        }
    }
    if (want.cBuffers <= 0)
        want.cBuffers = 1;
    if (want.cbBuffer <= 0)
        want.cbBuffer = static_cast<LONG>(std::max<ULONG>(in ? in->CurrentMediaType().lSampleSize : 0, 1));
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers > 0 && actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

// ---- CTransInPlaceFilter ----------------------------------------------------------------------

CTransInPlaceFilter::CTransInPlaceFilter(const char16_t* name, const CLSID& clsid, bool modifiesData)
    : CBaseFilter(name, &m_csFilter, clsid), m_bModifiesData(modifiesData)
{
    m_pInput = new CTransInPlaceInputPin(u"Input", this);
    m_pOutput = new CTransInPlaceOutputPin(u"Output", this);
}

CTransInPlaceFilter::~CTransInPlaceFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

void CTransInPlaceFilter::SetPins(CTransInPlaceInputPin* input, CTransInPlaceOutputPin* output)
{
    if (input) {
        delete m_pInput;
        m_pInput = input;
    }
    if (output) {
        delete m_pOutput;
        m_pOutput = output;
    }
}

CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransInPlaceFilter::Stop()
{
    CAutoLock lock(m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    if (m_pInput->IsConnected())
        m_pInput->Inactive();
    CAutoLock receiving(m_csReceive);
    if (m_pOutput->IsConnected())
        m_pOutput->Inactive();
    m_State = State_Stopped;
    return S_OK;
}

HRESULT CTransInPlaceFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

bool CTransInPlaceFilter::UsingDifferentAllocators() const
{
    return m_pInput && m_pOutput && m_pInput->Allocator() && m_pOutput->Allocator() &&
           m_pInput->Allocator() != m_pOutput->Allocator();
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source)
{
    IMediaSample* dest = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&dest, nullptr, nullptr, 0)) || !dest)
        return nullptr;
    const LONG length = source->GetActualDataLength();
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (dest->GetSize() < length || FAILED(source->GetPointer(&from)) || FAILED(dest->GetPointer(&to))) {
        dest->Release();
        return nullptr;
    }
    if (length > 0)
        std::memcpy(to, from, static_cast<size_t>(length));
    dest->SetActualDataLength(length);
    CopySampleProperties(source, dest);
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample)
{
    IMediaSample* copy = nullptr;
    if (UsingDifferentAllocators()) {
        copy = Copy(sample);
        if (!copy)
            return E_UNEXPECTED;
        sample = copy;
    }
    HRESULT hr = Transform(sample);
    if (hr == S_OK && m_pOutput->IsConnected())
        hr = m_pOutput->Deliver(sample);
    if (copy)
        copy->Release();
    return hr;
}

HRESULT CTransInPlaceFilter::EndOfStream()
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransInPlaceFilter::BeginFlush()
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransInPlaceFilter::EndFlush()
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransInPlaceFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}

} // namespace video
