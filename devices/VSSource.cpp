#include "devices/VSSource.h"

#include "devices/ColorConverter.h"

#include <cstring>
#include <limits>
#include <new>

using namespace video;

namespace {
CMediaType InitialType()
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = FourCCSubtype(MakeFourCC('H', '2', '6', '4'));
    VIDEOINFOHEADER v{};
    v.bmiHeader = BITMAPINFOHEADER{};
    v.bmiHeader.biWidth = 1280;
    v.bmiHeader.biHeight = 720;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = MakeFourCC('H', '2', '6', '4');
    v.bmiHeader.biSizeImage = 2764800;
    mt.SetVideoInfo(v);
    return mt;
}
} // namespace

// ---- CVSPin -----------------------------------------------------------------------------------

CVSPin::CVSPin(CVSSource* filter) : CSourceStream(u"Out", filter), m_mt(InitialType()) {}

HRESULT CVSPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IVideoStream::kIID)
        return GetInterface(static_cast<IVideoStream*>(this), out);
    if (out && iid == IMediaSeeking::kIID)
        return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CVSPin::SetMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(m_csStream);
    m_mt = *type;
    return S_OK;
}

HRESULT CVSPin::GetMediaType(CMediaType* out)
{
    std::lock_guard lock(m_csStream);
    *out = m_mt;
    return S_OK;
}

HRESULT CVSPin::CheckMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    std::lock_guard lock(m_csStream);
    return mt->majortype == m_mt.majortype && mt->subtype == m_mt.subtype ? S_OK : E_FAIL;
}

HRESULT CVSPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    std::lock_guard lock(m_csStream);
    BITMAPINFOHEADER h;
    if (GetBitmapHeader(m_mt, &h) != S_OK) // VideoInfo or VideoInfo2 (the H.264 stream of the decoder graph)
        return E_FAIL;
    LONGLONG bytes = h.biSizeImage;
    if (bytes == 0)
        bytes = static_cast<LONGLONG>(h.biWidth) * std::abs(static_cast<LONGLONG>(h.biHeight)) * 4;
    if (bytes <= 0 || bytes > std::numeric_limits<LONG>::max())
        return E_FAIL; // a header that sizes no buffer
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = 1;
    want.cbBuffer = static_cast<LONG>(bytes);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CVSPin::Active()
{
    CAutoLock lock(*m_pLock);
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit(); // no streaming thread: frames are pushed
}

HRESULT CVSPin::Inactive()
{
    CAutoLock lock(*m_pLock);
    if (IsConnected() && m_pAllocator)
        return m_pAllocator->Decommit();
    return S_OK;
}

HRESULT CVSPin::PushFrame(const BYTE* data, UINT size)
{
    CAutoLock lock(*m_pLock);
    FILTER_STATE s;
    if (m_pFilter->GetState(1000, &s) != S_OK || s != State_Running)
        return S_FALSE;
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_nFrames) * 10000000 / 30;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_nFrames + 1) * 10000000 / 30;
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    if (data && sample->GetSize() >= 0 && static_cast<UINT>(sample->GetSize()) >= size) {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (size)
            std::memcpy(p, data, size);
        sample->SetActualDataLength(static_cast<LONG>(size));
        ++m_nFrames;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        CMediaType mt;
        GetMediaType(&mt);
        sample->SetMediaType(&mt);
        Deliver(sample);
    }
    sample->Release();
    return S_OK;
}

HRESULT CVSPin::GetCapabilities(DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT CVSPin::GetDuration(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = std::numeric_limits<LONGLONG>::max();
    return S_OK;
}

HRESULT CVSPin::GetStopPosition(LONGLONG* out) { return GetDuration(out); }

HRESULT CVSPin::GetRate(double* out)
{
    if (!out)
        return E_POINTER;
    *out = 1.0;
    return S_OK;
}

// ---- CVSSource --------------------------------------------------------------------------------

HRESULT CreateVideoSource(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    auto* f = new (std::nothrow) CVSSource();
    if (!f)
        return E_OUTOFMEMORY;
    f->AddRef();
    *out = static_cast<IBaseFilter*>(f);
    return S_OK;
}

CVSSource::CVSSource() : CSource(u"Video Stream", CLSID_VSSource)
{
    AddPin(m_pPin = new CVSPin(this));
}

HRESULT CVSSource::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && (iid == IVideoStream::kIID || iid == IMediaSeeking::kIID))
        return m_pPin->NonDelegatingQueryInterface(iid, out);
    if (out && iid == IAMFilterMiscFlags::kIID)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
    return CSource::NonDelegatingQueryInterface(iid, out);
}
