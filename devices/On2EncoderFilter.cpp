#include "devices/On2EncoderFilter.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <chrono>
#include <cstring>

using namespace video;

namespace {
#define ENC_LOG(level) LOG_SITE_NAMED("mdut", u"On2EncoderFilter", level)

std::mutex g_jobsLock;
std::condition_variable g_jobsEnded;
std::mutex g_stampLock;
DWORD g_lastStamp = 0;

std::atomic<EncoderFactory> g_factory{CreateVideoEncoder};

const GUID* const kInputSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2,
                                      &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_I420,  &MEDIASUBTYPE_IYUV};

CMediaType CodecType(int codec, LONG width, LONG height, DWORD headerSize)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = EncoderSubtype(codec);
    mt.lSampleSize = 1;
    VIDEOINFOHEADER v{};
    v.bmiHeader = BITMAPINFOHEADER{};
    v.bmiHeader.biSize = headerSize;
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 0;
    v.bmiHeader.biCompression = mt.subtype.Data1;
    mt.SetVideoInfo(v);
    return mt;
}
} // namespace

EncoderFactory SetEncoderFactory(EncoderFactory factory)
{
    return g_factory.exchange(factory ? factory : CreateVideoEncoder);
}

GUID EncoderSubtype(int codec)
{
    if (codec == enVC_H264)
        return MEDIASUBTYPE_H264;
    if (codec == enVC_VP8)
        return MEDIASUBTYPE_VP80;
    return MEDIASUBTYPE_VP71;
}

// ---- CVEncObj ---------------------------------------------------------------------------------

std::atomic<LONG> CVEncObj::g_nRef{0};

CVEncObj::CVEncObj(COn2EncoderFilter* filter, IMediaSample* sample, DWORD stamp)
    : m_pFilter(filter), m_pSample(sample), m_dwStamp(stamp)
{
    ++g_nRef;
    m_pFilter->AddRef();
    m_pSample->AddRef();
}

CVEncObj::~CVEncObj()
{
    m_pSample->Release();
    {
        std::lock_guard lock(g_jobsLock);
        --g_nRef;
    }
    g_jobsEnded.notify_all();
    m_pFilter->Release();
}

DWORD CVEncObj::MakeStamp(DWORD now)
{
    std::lock_guard lock(g_stampLock);
    // Compared across the 32-bit wrap of the millisecond clock.
    const int32_t behind = static_cast<int32_t>(g_lastStamp - now);
    if (behind >= 0 && static_cast<DWORD>(behind) < kStampSlackMs)
        now = g_lastStamp + 1;
    g_lastStamp = now;
    return now;
}

bool CVEncObj::WaitNoJobs(DWORD milliseconds)
{
    std::unique_lock lock(g_jobsLock);
    return g_jobsEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_nRef.load() == 0; });
}

void CVideoEncodeProc::OnProcessCompletion(BOOL, DWORD, CObjPtr<CAObject> payload)
{
    auto* job = dynamic_cast<CVEncObj*>(payload.Get());
    if (!job)
        return;
    try {
        job->m_pFilter->ProcessJob(job);
    } catch (...) {
        // A failed frame is lost; the worker goes on.
    }
}

// ---- pins -------------------------------------------------------------------------------------

COn2EncoderInPin::COn2EncoderInPin(COn2EncoderFilter* filter)
    : CTransInPlaceInputPin(u"Input", filter), m_pEncoder(filter)
{
}

HRESULT COn2EncoderInPin::CheckMediaType(const CMediaType* mt) { return m_pEncoder->CheckInputType(mt); }

HRESULT COn2EncoderInPin::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CTransInPlaceInputPin::SetMediaType(mt);
    if (SUCCEEDED(hr))
        m_pEncoder->SetTypes(mt);
    return hr;
}

HRESULT COn2EncoderInPin::GetAllocator(IMemAllocator** out) { return CBaseInputPin::GetAllocator(out); }

HRESULT COn2EncoderInPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

COn2EncoderOutputPin::COn2EncoderOutputPin(COn2EncoderFilter* filter)
    : CTransInPlaceOutputPin(u"Out", filter), m_pEncoder(filter)
{
}

HRESULT COn2EncoderOutputPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    if (mt->majortype != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    for (const GUID& g : {MEDIASUBTYPE_H264, MEDIASUBTYPE_VP80, MEDIASUBTYPE_VP71, MEDIASUBTYPE_VP62})
        if (mt->subtype == g)
            return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COn2EncoderOutputPin::GetMediaType(int position, CMediaType* out)
{
    CAutoLock lock(*m_pLock);
    return OfferSingleType(position, m_pEncoder->OutputType(), out);
}

HRESULT COn2EncoderOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** out)
{
    // Output buffers never come from upstream: the job holds its input while it writes the output.
    return CBaseOutputPin::DecideAllocator(pin, out);
}

HRESULT COn2EncoderOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const LONG image = m_pEncoder->InputImageSize();
    if (image < 0)
        return E_FAIL;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = 1;
    want.cbBuffer = std::max<LONG>(image, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers >= 1 && actual.cbBuffer >= 1 && actual.cbAlign >= 0 ? S_OK : E_FAIL;
}

// ---- COn2EncoderFilter ------------------------------------------------------------------------

HRESULT CreateEncoderFilter(int codec, bool allowHardware, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    auto* f = new (std::nothrow) COn2EncoderFilter(codec, allowHardware);
    if (!f)
        return E_OUTOFMEMORY;
    f->AddRef();
    *out = static_cast<IBaseFilter*>(f);
    return S_OK;
}

COn2EncoderFilter::COn2EncoderFilter(int codec, bool allowHardware)
    : CTransInPlaceFilter(u"Encoder", CLSID_On2EncoderFilter, false),
      m_mtOut(CodecType(codec, 352, 288, 0)),
      m_pEncoder(g_factory.load()(codec, !allowHardware)),
      m_nCodec(codec),
      m_bAllowHardware(allowHardware)
{
    if (const LONG jobs = CVEncObj::g_nRef.load())
        LogWrite(ENC_LOG(LOG_WARNING), u"@@@ Memory leaks CVEncObj::g_nRef [%ld]", static_cast<long>(jobs));
    SetPins(new COn2EncoderInPin(this), new COn2EncoderOutputPin(this));
}

COn2EncoderFilter::~COn2EncoderFilter()
{
    if (m_pEncoder)
        m_pEncoder->UnInit();
    m_pEncoder.reset();
    m_pProc = nullptr;
    m_pWorker = nullptr; // its worker ends
}

HRESULT COn2EncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IOn2Encoder::kIID)
        return GetInterface(static_cast<IOn2Encoder*>(this), out);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT COn2EncoderFilter::NotImplemented3()
{
    CAutoLock lock(m_csReceive);
    return m_pEncoder ? E_NOTIMPL : E_FAIL;
}

HRESULT COn2EncoderFilter::SetBitRate(LONG kbps)
{
    CAutoLock lock(m_csReceive);
    if (!m_pEncoder)
        return E_FAIL;
    if (kbps != m_nBitRate) {
        m_nBitRate = kbps;
        m_pEncoder->SetRate(10000, kbps, m_nFrameRate, m_nFrameRate * m_nKeyFrameSec);
    }
    return S_OK;
}

HRESULT COn2EncoderFilter::NoEffect5()
{
    CAutoLock lock(m_csReceive);
    return m_pEncoder ? S_OK : E_FAIL;
}

HRESULT COn2EncoderFilter::SetSpeed(LONG speed)
{
    CAutoLock lock(m_csReceive);
    if (!m_pEncoder)
        return E_FAIL;
    if (speed != m_nSpeed) {
        m_nSpeed = speed;
        LogWrite(ENC_LOG(LOG_INFO), u"Encoder Speed: %ld", static_cast<long>(speed));
        m_pEncoder->SetSpeed(speed);
    }
    return S_OK;
}

HRESULT COn2EncoderFilter::NotImplemented7()
{
    CAutoLock lock(m_csReceive);
    return m_pEncoder ? E_NOTIMPL : E_FAIL;
}

HRESULT COn2EncoderFilter::SetFrameRate(LONG fps)
{
    CAutoLock lock(m_csReceive);
    if (!m_pEncoder)
        return E_FAIL;
    if (fps != m_nConfFrameRate)
        m_nFrameRate = m_nConfFrameRate = fps;
    return S_OK;
}

HRESULT COn2EncoderFilter::ForceKeyFrame()
{
    CAutoLock lock(m_csReceive);
    if (!m_pEncoder)
        return E_FAIL;
    m_bForceKeyFrame = true;
    return S_OK;
}

HRESULT COn2EncoderFilter::CheckInputType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    if (mt->majortype == MEDIATYPE_Video)
        for (const GUID* g : kInputSubtypes)
            if (*g == mt->subtype)
                return S_OK;
    return VFW_E_INVALID_MEDIA_TYPE;
}

void COn2EncoderFilter::SetTypes(const CMediaType* input)
{
    CAutoLock lock(m_csFilter);
    m_mtIn = *input;
    const auto v = input->VideoInfo();
    m_mtOut = CodecType(m_nCodec, v ? v->bmiHeader.biWidth : 0, v ? v->bmiHeader.biHeight : 0, 0);
}

LONG COn2EncoderFilter::InputImageSize() const
{
    const auto v = m_mtIn.VideoInfo();
    if (!v)
        return 0;
    // A header that does not describe its picture sizes no buffer.
    if (!IsSaneBitmapHeader(v->bmiHeader) || v->bmiHeader.biSizeImage > 0x7FFFFFFFu)
        return -1;
    return static_cast<LONG>(v->bmiHeader.biSizeImage);
}

void COn2EncoderFilter::ResetStatistics()
{
    m_dwFrames = 0;
    m_dwCountStart = 0;
}

HRESULT COn2EncoderFilter::CompleteConnect(PIN_DIRECTION, IPin*)
{
    CAutoLock lock(m_csFilter);
    if (!m_pGraph)
        return VFW_E_NOT_IN_GRAPH;
    if (m_pInput->IsConnected() && m_pOutput->IsConnected())
        return StartEncoder(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType());
    return S_OK;
}

HRESULT COn2EncoderFilter::Stop()
{
    HRESULT hr = CTransInPlaceFilter::Stop();
    // A frame still encoding gets up to a second to finish.
    CVEncObj::WaitNoJobs(1000);
    CAutoLock lock(m_csFilter);
    ResetStatistics();
    if (m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        const HRESULT started = StartEncoder(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType());
        if (FAILED(started))
            hr = started;
    }
    return hr;
}

HRESULT COn2EncoderFilter::Pause()
{
    CAutoLock lock(m_csFilter);
    HRESULT hr = CTransInPlaceFilter::Pause();
    if (FAILED(hr))
        return hr;
    ResetStatistics();
    if (m_pInput->IsConnected() && m_pOutput->IsConnected())
        hr = StartEncoder(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType());
    return hr;
}

HRESULT COn2EncoderFilter::StartEncoder(const CMediaType* input, const CMediaType* output)
{
    if (!input || !output)
        return E_POINTER;
    CAutoLock lock(m_csReceive);
    if (m_pEncoder)
        m_pEncoder->UnInit();
    m_pEncoder.reset();
    ResetStatistics();
    m_pEncoder.reset(g_factory.load()(m_nCodec, !m_bAllowHardware));
    if (m_pEncoder) {
        m_pEncoder->SetSpeed(m_nSpeed);
        const auto v = input->VideoInfo();
        if (!v)
            return E_FAIL;
        BITMAPINFOHEADER h = v->bmiHeader;
        if (h.biCompression == MakeFourCC('I', 'Y', 'U', 'V'))
            h.biCompression = MakeFourCC('I', '4', '2', '0');
        if (!m_pEncoder->Init(&h, 10000, m_nBitRate, m_nConfFrameRate, m_nConfFrameRate * m_nKeyFrameSec))
            return E_FAIL;
    }
    if (!m_pWorker)
        m_pWorker = new CAsyncMgr(1);
    if (!m_pProc)
        m_pProc = new CVideoEncodeProc();
    return S_OK;
}

HRESULT COn2EncoderFilter::Receive(IMediaSample* sample)
{
    HRESULT hr = S_OK;
    try {
        if (!sample)
            return E_POINTER;
        if (State() != State_Running)
            return S_FALSE;
        AM_SAMPLE2_PROPERTIES props;
        SampleProperties(sample, &props);
        if (props.dwStreamId != AM_STREAM_MEDIA)
            return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
        if (CVEncObj::g_nRef.load() != 0) {
            LogWrite(ENC_LOG(LOG_WARNING), u"VIDEO: Skip frame");
            return S_OK;
        }
        ++m_dwFrames;
        if (m_pWorker && m_pProc) {
            CObjPtr<CAObject> job(new CVEncObj(this, sample, CVEncObj::MakeStamp(timeGetTime())));
            auto* record = new OVERLAPPEDEX(job);
            hr = m_pWorker->PostStatus(m_pProc, record) ? S_OK : E_FAIL;
            record->Release();
        } else {
            hr = E_FAIL;
        }
        const DWORD now = timeGetTime();
        if (m_dwCountStart == 0)
            m_dwCountStart = now;
        const DWORD elapsed = now - m_dwCountStart;
        if (elapsed > 9999) {
            LogWrite(ENC_LOG(LOG_INFO), u"Real camera fps encoded: %f, %u frames", m_dwFrames * 1000.0 / elapsed,
                     static_cast<unsigned>(m_dwFrames));
            m_dwCountStart = now;
            m_dwFrames = 0;
        }
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (hr != S_OK)
        LogWrite(ENC_LOG(LOG_ERROR), u"COn2EncoderFilter::Receive failed: hr:0x%X", static_cast<unsigned>(hr));
    return hr;
}

HRESULT COn2EncoderFilter::EncodeSample(IMediaSample* in, IMediaSample* out, int* key)
{
    if (!in || !out || !key)
        return E_POINTER;
    CAutoLock lock(m_csReceive);
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const LONG length = in->GetActualDataLength();
    if (!m_pEncoder || in->GetSize() == 0 || length == 0)
        return E_FAIL;
    *key = m_bForceKeyFrame ? 1 : 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!m_pEncoder->Encode(src, static_cast<DWORD>(length), &data, &size, key) ||
        size > static_cast<DWORD>(out->GetSize())) {
        // A frame larger than the output buffer is lost like one the codec could not encode.
        out->SetActualDataLength(0);
        return S_FALSE;
    }
    m_bForceKeyFrame = false;
    std::memcpy(dst, data, size);
    out->SetActualDataLength(static_cast<LONG>(size));
    return S_OK;
}

void COn2EncoderFilter::ProcessJob(CVEncObj* job)
{
    IMediaSample* out = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out)
        return;
    IMediaSample* in = job->m_pSample;
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
    CMediaType mt;
    if (in->GetMediaType(&mt) == S_OK)
        out->SetMediaType(&mt);
    LONGLONG ms = 0, me = 0;
    if (SUCCEEDED(in->GetMediaTime(&ms, &me)))
        out->SetMediaTime(&ms, &me);
    int key = 0;
    const DWORD begin = timeGetTime();
    const HRESULT hr = EncodeSample(in, out, &key);
    const DWORD took = timeGetTime() - begin;
    if (took > 200)
        LogWrite(ENC_LOG(LOG_WARNING), u"Encode Time %ld", static_cast<long>(took));
    if (SUCCEEDED(hr)) {
        LONGLONG start = job->m_dwStamp, end = job->m_dwStamp + (key ? 1 : 0);
        out->SetMediaTime(&start, &end);
        if (m_pOutput->IsConnected())
            m_pOutput->Deliver(out);
    }
    out->Release();
}
