#include "platform/video/Filter.h"

#include "platform/video/FilterGraph.h"

#include <cstring>

void ReleasePins(std::vector<IPin*>& pins)
{
    for (IPin* p : pins)
        if (p)
            p->Release();
    pins.clear();
}

namespace video {

// ---- CBaseFilter ------------------------------------------------------------------------------

CBaseFilter::CBaseFilter(const char16_t* name, CCritSec* lock, const CLSID& clsid)
    : m_pLock(lock), m_pName(name ? name : u""), m_clsid(clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

ULONG CBaseFilter::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IBaseFilter::kIID)
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(*m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT r = pin->Inactive();
                if (FAILED(r) && SUCCEEDED(hr))
                    hr = r;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(*m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(*m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* out)
{
    if (!out)
        return E_POINTER;
    *out = m_State;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(std::vector<IPin*>* out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    out->clear();
    for (int i = 0; i < GetPinCount(); ++i) {
        if (CBasePin* pin = GetPin(i)) {
            pin->AddRef();
            out->push_back(pin);
        }
    }
    return S_OK;
}

HRESULT CBaseFilter::QueryFilterName(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    *out = m_pName;
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(*m_pLock);
    m_pGraph = graph;
    if (name)
        m_pName = name;
    return S_OK;
}

HRESULT CBaseFilter::GetClassID(CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = m_clsid;
    return S_OK;
}

// ---- CBasePin ---------------------------------------------------------------------------------

CBasePin::CBasePin(CBaseFilter* filter, CCritSec* lock, const char16_t* name, PIN_DIRECTION dir)
    : m_pFilter(filter), m_pLock(lock), m_pName(name ? name : u""), m_dir(dir)
{
}

CBasePin::~CBasePin()
{
    if (m_Connected)
        m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IPin::kIID)
        return GetInterface(static_cast<IPin*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CBasePin::Connect(IPin* receive, const CMediaType* mt)
{
    if (!receive)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receive, mt);
}

namespace {
// A type with major type, subtype and format type named: nothing left to choose.
bool IsComplete(const CMediaType* mt)
{
    return mt && mt->majortype != GUID_NULL && mt->subtype != GUID_NULL && mt->formattype != GUID_NULL;
}
// Whether `candidate` fits the fields `partial` names.
bool MatchesPartial(const CMediaType& candidate, const CMediaType* partial)
{
    if (!partial)
        return true;
    if (partial->majortype != GUID_NULL && partial->majortype != candidate.majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != candidate.subtype)
        return false;
    if (partial->formattype != GUID_NULL && partial->formattype != candidate.formattype)
        return false;
    return true;
}
} // namespace

HRESULT CBasePin::AgreeMediaType(IPin* receive, const CMediaType* mt)
{
    if (IsComplete(mt))
        return AttemptConnection(receive, mt);
    // This pin's own types first, then the receiving pin's.
    std::vector<CMediaType> mine, theirs;
    EnumMediaTypes(&mine);
    receive->EnumMediaTypes(&theirs);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (auto* list : {&mine, &theirs}) {
        for (const CMediaType& t : *list) {
            if (!MatchesPartial(t, mt) || t.majortype == GUID_NULL)
                continue;
            const HRESULT hr = AttemptConnection(receive, &t);
            if (SUCCEEDED(hr))
                return hr;
            last = hr;
        }
    }
    return last;
}

HRESULT CBasePin::CheckConnection(IPin* pin, const CMediaType* mt)
{
    HRESULT hr = CheckConnect(pin);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(mt);
        if (hr == S_OK)
            return S_OK;
        if (SUCCEEDED(hr))
            hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    BreakConnect();
    return hr;
}

HRESULT CBasePin::AttemptConnection(IPin* receive, const CMediaType* mt)
{
    HRESULT hr = CheckConnection(receive, mt);
    if (FAILED(hr))
        return hr;
    receive->AddRef();
    m_Connected = receive;
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = receive->ReceiveConnection(this, mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receive);
            if (SUCCEEDED(hr))
                return S_OK;
            receive->Disconnect();
        }
    }
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const CMediaType* mt)
{
    if (!connector || !mt)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnection(connector, mt);
    if (FAILED(hr))
        return hr;
    connector->AddRef();
    m_Connected = connector;
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(*m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    *out = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(CMediaType* out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (!m_Connected) {
        *out = CMediaType{};
        return VFW_E_NOT_CONNECTED;
    }
    *out = m_mt;
    return S_OK;
}

HRESULT CBasePin::QueryFilter(IBaseFilter** out)
{
    if (!out)
        return E_POINTER;
    m_pFilter->AddRef();
    *out = m_pFilter;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* out)
{
    if (!out)
        return E_POINTER;
    *out = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryName(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    *out = m_pName;
    return S_OK;
}

HRESULT CBasePin::QueryId(std::u16string* out) { return QueryName(out); }

HRESULT CBasePin::QueryAccept(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    const HRESULT hr = CheckMediaType(mt);
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(std::vector<CMediaType>* out)
{
    if (!out)
        return E_POINTER;
    out->clear();
    for (int i = 0;; ++i) {
        CMediaType mt;
        if (GetMediaType(i, &mt) != S_OK)
            break;
        out->push_back(std::move(mt));
    }
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    m_mt = *mt;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)))
        return E_FAIL;
    return d == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// ---- CBaseInputPin ----------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(CBaseFilter* filter, CCritSec* lock, const char16_t* name)
    : CBasePin(filter, lock, name, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IMemInputPin::kIID)
        return GetInterface(static_cast<IMemInputPin*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (!m_pAllocator)
        m_pAllocator = CMemAllocator::Create();
    m_pAllocator->AddRef();
    *out = m_pAllocator;
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    return CheckStreaming();
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (m_bFlushing)
        return S_FALSE;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = false;
    if (m_pAllocator)
        m_pAllocator->Decommit();
    return S_OK;
}

// ---- CBaseOutputPin ---------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, const char16_t* name)
    : CBasePin(filter, lock, name, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

void CBaseOutputPin::SetAllocator(IMemAllocator* allocator)
{
    if (allocator)
        allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    void* mem = nullptr;
    if (FAILED(pin->QueryInterface(IMemInputPin::kIID, &mem)) || !mem)
        return VFW_E_NO_TRANSPORT;
    if (m_pInputPin)
        m_pInputPin->Release();
    m_pInputPin = static_cast<IMemInputPin*>(mem);
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    IMemAllocator* a = nullptr;
    const HRESULT hr = DecideAllocator(m_pInputPin, &a);
    if (FAILED(hr))
        return hr;
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = a;
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** out)
{
    if (!pin || !out)
        return E_POINTER;
    *out = nullptr;
    ALLOCATOR_PROPERTIES props;
    pin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    IMemAllocator* a = nullptr;
    HRESULT hr = pin->GetAllocator(&a);
    if (SUCCEEDED(hr) && a) {
        hr = DecideBufferSize(a, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(a, FALSE);
            if (SUCCEEDED(hr)) {
                *out = a;
                return S_OK;
            }
        }
        a->Release();
    }
    a = CMemAllocator::Create();
    hr = DecideBufferSize(a, &props);
    if (SUCCEEDED(hr))
        hr = pin->NotifyAllocator(a, FALSE);
    if (FAILED(hr)) {
        a->Release();
        return hr;
    }
    *out = a;
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(out, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_Connected ? m_Connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

HRESULT OfferSingleType(int position, const CMediaType& type, CMediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!out)
        return E_POINTER;
    *out = type;
    return S_OK;
}

void CopySampleProperties(IMediaSample* from, IMediaSample* to)
{
    REFERENCE_TIME s = 0, e = 0;
    const HRESULT ht = from->GetTime(&s, &e);
    if (ht == S_OK)
        to->SetTime(&s, &e);
    else if (ht == VFW_S_NO_STOP_TIME)
        to->SetTime(&s, nullptr);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    CMediaType mt;
    if (from->GetMediaType(&mt) == S_OK)
        to->SetMediaType(&mt);
    LONGLONG ms = 0, me = 0;
    if (SUCCEEDED(from->GetMediaTime(&ms, &me)))
        to->SetMediaTime(&ms, &me);
    AM_SAMPLE2_PROPERTIES props;
    if (SampleProperties(from, &props) == S_OK) {
        void* p2 = nullptr;
        if (SUCCEEDED(to->QueryInterface(IMediaSample2::kIID, &p2)) && p2) {
            static_cast<IMediaSample2*>(p2)->SetProperties(&props);
            static_cast<IMediaSample2*>(p2)->Release();
        }
    }
}

HRESULT SampleProperties(IMediaSample* sample, AM_SAMPLE2_PROPERTIES* out)
{
    if (!sample || !out)
        return E_POINTER;
    *out = AM_SAMPLE2_PROPERTIES{};
    void* p2 = nullptr;
    if (FAILED(sample->QueryInterface(IMediaSample2::kIID, &p2)) || !p2)
        return S_FALSE;
    const HRESULT hr = static_cast<IMediaSample2*>(p2)->GetProperties(out);
    static_cast<IMediaSample2*>(p2)->Release();
    return hr;
}

} // namespace video
