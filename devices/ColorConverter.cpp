#include "devices/ColorConverter.h"

#include "avsctrl/CodecsLib/I420Output.h"
#include "platform/video/FilterGraph.h"
#include "runtime/Log.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace video;

namespace {
#define CC_LOG(level) LOG_SITE_NAMED("mdut", u"ColorConverter", level)

constexpr GUID FORMAT_MPEGVideo = MakeGuid("05589F82-C356-11CE-BF01-00AA0055595A");
constexpr GUID FORMAT_MPEG2Video = MakeGuid("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");
constexpr GUID MEDIASUBTYPE_XJPG = FourCCSubtype(MakeFourCC('X', 'J', 'P', 'G'));

// The supported subtypes, for input and output, in this order.
const GUID* const kSupported[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YV12,
                                  &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_I420,  &MEDIASUBTYPE_MJPG,
                                  &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_IYUV,  &MEDIASUBTYPE_NV12};

bool IsSupported(const GUID& subtype)
{
    for (const GUID* g : kSupported)
        if (*g == subtype)
            return true;
    return false;
}

bool IsJpeg(const CMediaType& mt) { return mt.subtype == MEDIASUBTYPE_MJPG || mt.subtype == MEDIASUBTYPE_XJPG; }
bool IsJpeg(const BITMAPINFOHEADER& h)
{
    return h.biCompression == MakeFourCC('M', 'J', 'P', 'G') || h.biCompression == MakeFourCC('X', 'J', 'P', 'G');
}

CMediaType EmptyType()
{
    CMediaType mt;
    mt.lSampleSize = 1;
    return mt;
}

// The bytes of one frame in an uncompressed input format (0: unknown format).
DWORD InputFrameBytes(const BITMAPINFOHEADER& h)
{
    if (h.biCompression == BI_RGB)
        return h.biBitCount == 24 || h.biBitCount == 32
                   ? SubtypeImageSize(h.biBitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, h.biWidth,
                                      std::abs(h.biHeight))
                   : 0;
    return SubtypeImageSize(FourCCSubtype(h.biCompression), h.biWidth, std::abs(h.biHeight));
}
} // namespace

HRESULT GetBitmapHeader(const CMediaType& mt, BITMAPINFOHEADER* out)
{
    if (mt.majortype != MEDIATYPE_Video)
        return E_INVALIDARG;
    size_t offset;
    if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo)
        offset = 48;
    else if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video)
        offset = 72;
    else
        return E_FAIL;
    if (mt.format.size() < offset + kBitmapInfoHeaderSize)
        return E_FAIL;
    *out = ReadBitmapInfoHeader(mt.format.data() + offset);
    return S_OK;
}

// ---- CCConverterInPin -------------------------------------------------------------------------

CCConverterInPin::CCConverterInPin(CColorConverter* filter)
    : CReconnectingInPin(u"Input", filter), m_pConverter(filter)
{
}

HRESULT CCConverterInPin::QueryId(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    *out = u"In";
    return S_OK;
}

GUID CCConverterInPin::OfferedMajorType()
{
    CAutoLock lock(*m_pLock);
    return m_pConverter->RequiredInputType().majortype;
}

HRESULT CCConverterInPin::CheckMediaType(const CMediaType* mt) { return m_pConverter->CheckInputType(mt); }

HRESULT CCConverterInPin::SetMediaType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    m_pConverter->DeriveOutputType(mt);
    return CTransInPlaceInputPin::SetMediaType(mt);
}

HRESULT CCConverterInPin::GetAllocator(IMemAllocator** out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (m_pAllocator) {
        m_pAllocator->AddRef();
        *out = m_pAllocator;
        return S_OK;
    }
    return CTransInPlaceInputPin::GetAllocator(out);
}

HRESULT CCConverterInPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    CCConverterOutputPin* o = m_pConverter->ConverterOutput();
    if (!o->ConnectedInput())
        return CBaseInputPin::NotifyAllocator(allocator, readOnly);
    if (!readOnly) {
        HRESULT hr = o->ConnectedInput()->NotifyAllocator(allocator, FALSE);
        if (FAILED(hr))
            return hr;
        o->SetAllocator(allocator);
        return CBaseInputPin::NotifyAllocator(allocator, FALSE);
    }
    // Read-only buffers: the output gets an allocator of its own, sized like the offered one.
    IMemAllocator* own = nullptr;
    if (FAILED(o->ConnectedInput()->GetAllocator(&own)) || !own)
        own = CMemAllocator::Create();
    if (own == allocator) {
        own->Release();
        return E_FAIL;
    }
    ALLOCATOR_PROPERTIES props;
    allocator->GetProperties(&props);
    HRESULT hr = o->DecideBufferSize(own, &props);
    if (SUCCEEDED(hr))
        hr = o->ConnectedInput()->NotifyAllocator(own, FALSE);
    if (SUCCEEDED(hr)) {
        o->SetAllocator(own);
        hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
    }
    own->Release();
    return hr;
}

HRESULT CCConverterInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out)
{
    if (!out)
        return E_POINTER;
    CCConverterOutputPin* o = m_pConverter->ConverterOutput();
    if (o->ConnectedInput())
        return o->ConnectedInput()->GetAllocatorRequirements(out);
    return E_NOTIMPL;
}

HRESULT CCConverterInPin::CheckStreaming()
{
    if (m_bFlushing) {
        LogWrite(CC_LOG(LOG_ERROR), u"CCConverterInPin::CheckStreaming 1");
        return S_FALSE;
    }
    if (IsStopped()) {
        LogWrite(CC_LOG(LOG_ERROR), u"CCConverterInPin::CheckStreaming 2");
        return VFW_E_WRONG_STATE;
    }
    if (m_bRunTimeError) {
        LogWrite(CC_LOG(LOG_ERROR), u"CCConverterInPin::CheckStreaming 3");
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT CCConverterInPin::Receive(IMediaSample* sample)
{
    // A size change re-runs the setup on this thread: filter lock, then receive lock, the order
    // the filter's stop takes them in.
    std::unique_lock filter(*m_pLock);
    std::unique_lock receiving(m_pConverter->ReceiveLock());
    if (m_pConverter->InputSizeChanged() && m_pConverter->ConverterOutput()->IsConnected())
        m_pConverter->SetupConversion(&m_mt, &m_pConverter->ConverterOutput()->CurrentMediaType());
    filter.unlock();
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_pConverter->Receive(sample);
}

// ---- CCConverterOutputPin ---------------------------------------------------------------------

CCConverterOutputPin::CCConverterOutputPin(CColorConverter* filter)
    : CTransInPlaceOutputPin(u"Out", filter), m_pConverter(filter)
{
}

CCConverterOutputPin::~CCConverterOutputPin()
{
    if (m_pOwnAllocator)
        m_pOwnAllocator->Release();
}

HRESULT CCConverterOutputPin::QueryId(std::u16string* out)
{
    if (!out)
        return E_POINTER;
    *out = u"Out";
    return S_OK;
}

HRESULT CCConverterOutputPin::CheckMediaType(const CMediaType* mt) { return m_pConverter->CheckOutputType(mt); }

HRESULT CCConverterOutputPin::GetMediaType(int position, CMediaType* out)
{
    CAutoLock lock(*m_pLock);
    return OfferSingleType(position, m_pConverter->OutputType(), out);
}

HRESULT CCConverterOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** out)
{
    if (!pin || !out)
        return E_POINTER;
    *out = nullptr;
    ALLOCATOR_PROPERTIES props;
    if (FAILED(pin->GetAllocatorRequirements(&props)))
        props = ALLOCATOR_PROPERTIES{};
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    if (!m_pOwnAllocator)
        m_pOwnAllocator = CMemAllocator::Create();
    HRESULT hr = DecideBufferSize(m_pOwnAllocator, &props);
    if (SUCCEEDED(hr))
        hr = pin->NotifyAllocator(m_pOwnAllocator, FALSE);
    if (FAILED(hr))
        return hr;
    m_pOwnAllocator->AddRef();
    *out = m_pOwnAllocator;
    return S_OK;
}

HRESULT CCConverterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const DWORD bytes = m_pConverter->OutputFrameBytes();
    if (bytes == 0)
        return S_FALSE;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = 1;
    want.cbBuffer = static_cast<LONG>(bytes);
    if (want.cbAlign <= 0)
        want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers > 0 && actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

// ---- CColorConverter --------------------------------------------------------------------------

CColorConverter* CColorConverter::Create()
{
    auto* c = new CColorConverter();
    c->AddRef();
    return c;
}

CColorConverter::CColorConverter()
    : CTransInPlaceFilter(u"Color Converter", CLSID_ColorConverter, false), m_mtIn(EmptyType()), m_mtOut(EmptyType())
{
    SetPins(new CCConverterInPin(this), new CCConverterOutputPin(this));
}

CColorConverter::~CColorConverter()
{
    if (m_mjpeg)
        tjDestroy(m_mjpeg);
}

HRESULT CColorConverter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IColorConverter::kIID)
        return GetInterface(static_cast<IColorConverter*>(this), out);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CColorConverter::SetOutputType(const CMediaType* type)
{
    CAutoLock lock(m_csFilter);
    const HRESULT hr = CheckOutputType(type);
    if (hr == S_OK)
        m_mtOut = *type;
    return hr;
}

HRESULT CColorConverter::SetInputType(const CMediaType* type)
{
    CAutoLock lock(m_csFilter);
    const HRESULT hr = CheckInputType(type);
    if (hr == S_OK)
        m_mtIn = *type;
    return hr;
}

HRESULT CColorConverter::CheckInputType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(m_csFilter);
    if (mt->majortype != MEDIATYPE_Video || !IsSupported(mt->subtype))
        return VFW_E_INVALID_MEDIA_TYPE;
    if (m_mtIn.subtype != GUID_NULL && m_mtIn.subtype != mt->subtype)
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT CColorConverter::CheckOutputType(const CMediaType* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(m_csFilter);
    if (mt->majortype != MEDIATYPE_Video || !IsSupported(mt->subtype))
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

void CColorConverter::DeriveOutputType(const CMediaType* input)
{
    CAutoLock lock(m_csFilter);
    if (m_mtOut.majortype != GUID_NULL)
        return;
    BITMAPINFOHEADER in;
    if (IsJpeg(*input) && GetBitmapHeader(*input, &in) == S_OK) {
        VIDEOINFOHEADER v{};
        v.bmiHeader = BITMAPINFOHEADER{};
        v.bmiHeader.biWidth = in.biWidth;
        v.bmiHeader.biHeight = in.biHeight;
        v.bmiHeader.biBitCount = 24;
        const LONG stride = ((in.biWidth * 24 + 7) / 8 + 3) & ~3;
        v.bmiHeader.biSizeImage = static_cast<DWORD>(std::abs(in.biHeight)) * static_cast<DWORD>(stride);
        CMediaType out;
        out.majortype = MEDIATYPE_Video;
        out.subtype = MEDIASUBTYPE_RGB24;
        out.lSampleSize = v.bmiHeader.biSizeImage;
        out.SetVideoInfo(v);
        m_mtOut = out;
        return;
    }
    m_mtOut = *input;
}

HRESULT CColorConverter::CompleteConnect(PIN_DIRECTION, IPin*)
{
    CAutoLock lock(m_csFilter);
    if (!m_pGraph)
        return VFW_E_NOT_IN_GRAPH;
    if (m_pInput->IsConnected() && m_pOutput->IsConnected())
        SetupConversion(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType());
    return S_OK;
}

DWORD CColorConverter::OutputFrameBytes()
{
    CAutoLock lock(m_csFilter);
    BITMAPINFOHEADER h;
    if (GetBitmapHeader(m_mtOut, &h) != S_OK)
        return 0;
    return I420OutputBytes(h, h.biWidth, std::abs(h.biHeight));
}

HRESULT CColorConverter::SetupConversion(const CMediaType* input, const CMediaType* output)
{
    CAutoLock lock(m_csFilter);
    m_inFormat = m_outFormat = CF_NONE;
    m_inWidth = m_inHeight = m_outWidth = m_outHeight = 0;
    m_bConvert = false;
    if (m_mjpeg) {
        tjDestroy(m_mjpeg);
        m_mjpeg = nullptr;
    }
    m_frame.clear();
    m_frameReady = false;
    BITMAPINFOHEADER in, out;
    if (!input || !output || GetBitmapHeader(*input, &in) != S_OK || GetBitmapHeader(*output, &out) != S_OK)
        return E_FAIL;
    m_bConvert = in.biCompression != out.biCompression || in.biBitCount != out.biBitCount ||
                 in.biWidth != out.biWidth || in.biHeight != out.biHeight;
    m_inWidth = in.biWidth;
    m_inHeight = in.biHeight;
    m_outWidth = out.biWidth;
    m_outHeight = out.biHeight;
    m_inFormat = GetColorFormat(in);
    m_outFormat = GetColorFormat(out);
    m_inHeader = in;
    m_outHeader = out;
    const LONG ih = std::abs(in.biHeight), oh = std::abs(out.biHeight);
    m_crop = GetCropRect({0, 0, static_cast<int16_t>(in.biWidth), static_cast<int16_t>(ih)},
                         {0, 0, static_cast<int16_t>(out.biWidth), static_cast<int16_t>(oh)});
    // A source header must describe a picture before any buffer is sized from it.
    if (!IsSaneBitmapHeader(in) && !(IsJpeg(in) && in.biWidth > 0 && in.biHeight != 0))
        return E_FAIL;
    if (IsJpeg(in)) {
        m_mjpeg = tjInitDecompress();
        if (!m_mjpeg)
            return E_FAIL;
    } else if (m_inFormat == CF_NONE) {
        return E_FAIL;
    }
    const DWORD bytes = I420OutputBytes(out, out.biWidth, oh);
    if (bytes == 0)
        return E_FAIL;
    m_frame.assign(bytes, 0);
    m_frameReady = true;
    return S_OK;
}

bool CColorConverter::InputSizeChanged()
{
    BITMAPINFOHEADER h;
    if (GetBitmapHeader(m_pInput->CurrentMediaType(), &h) != S_OK)
        return false;
    return h.biWidth != m_inWidth || h.biHeight != m_inHeight;
}

bool CColorConverter::DecodeMjpeg(const BYTE* data, LONG length)
{
    const int w = m_inWidth, h = std::abs(m_inHeight);
    int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
    BYTE* jpeg = const_cast<BYTE*>(data); // libturbojpeg 2.1 takes it without const; it only reads
    if (length <= 0 || tjDecompressHeader3(m_mjpeg, jpeg, static_cast<unsigned long>(length), &jw, &jh, &subsamp,
                                           &colorspace) != 0)
        return false;
    if (jw != w || jh != h)
        return false; // a frame of another size than the stream's: nothing to put it in
    const int pitch = static_cast<int>(SubtypeImageSize(MEDIASUBTYPE_RGB24, w, 1));
    m_decoded.resize(static_cast<size_t>(pitch) * h);
    // A damaged frame (even one that would decode with a warning) is dropped whole.
    return tjDecompress2(m_mjpeg, jpeg, static_cast<unsigned long>(length), m_decoded.data(), w, pitch, h, TJPF_BGR,
                         TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING) == 0;
}

HRESULT CColorConverter::ConvertSample(IMediaSample* in, IMediaSample* out)
{
    if (!m_bConvert && !m_mjpeg)
        return S_OK;
    if (InputSizeChanged() && FAILED(SetupConversion(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType())))
        return E_FAIL;
    if (!m_frameReady)
        return E_FAIL;
    BYTE* src = nullptr;
    in->GetPointer(&src);
    const LONG length = in->GetActualDataLength();
    bool ok;
    if (m_mjpeg) {
        ok = DecodeMjpeg(src, length);
        if (ok && m_outFormat == CF_RGB24 && m_outWidth == m_inWidth && std::abs(m_outHeight) == std::abs(m_inHeight) &&
            m_frame.size() == m_decoded.size()) {
            std::memcpy(m_frame.data(), m_decoded.data(), m_frame.size()); // already what the output wants
        } else if (ok) {
            BITMAPINFOHEADER rgb = m_inHeader;
            rgb.biCompression = BI_RGB;
            rgb.biBitCount = 24;
            rgb.biHeight = std::abs(m_inHeight);
            rgb.biSizeImage = static_cast<DWORD>(m_decoded.size());
            ok = ConvertPicture(rgb, m_decoded.data(), m_decoded.size(), m_crop, m_outHeader, m_frame.data());
        }
    } else {
        const DWORD expected = InputFrameBytes(m_inHeader);
        if (expected == 0)
            return S_FALSE;
        if (static_cast<DWORD>(length) != expected) {
            LogWrite(CC_LOG(LOG_ERROR), u"source data size[%ld] != media_in data size[%ld]", static_cast<long>(length),
                     static_cast<long>(expected));
            return S_FALSE;
        }
        ok = ConvertPicture(m_inHeader, src, static_cast<size_t>(length), m_crop, m_outHeader, m_frame.data());
    }
    if (!ok) {
        out->SetActualDataLength(0);
        return S_FALSE;
    }
    return CopyToOutput(out);
}

HRESULT CColorConverter::CopyToOutput(IMediaSample* out)
{
    if (out->GetSize() < static_cast<LONG>(m_frame.size()))
        return E_FAIL;
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    std::memcpy(dst, m_frame.data(), m_frame.size());
    return out->SetActualDataLength(static_cast<LONG>(m_frame.size()));
}

HRESULT CColorConverter::Receive(IMediaSample* sample)
{
    HRESULT hr = S_OK;
    try {
        if (State() != State_Running)
            return S_FALSE;
        if (!sample) {
            hr = E_POINTER;
        } else {
            AM_SAMPLE2_PROPERTIES props;
            if (SampleProperties(sample, &props) == S_OK && props.dwTypeSpecificFlags == AM_VIDEO_FLAG_FIELD2)
                return S_OK; // the second field of an interlaced pair
            if (props.dwStreamId != AM_STREAM_MEDIA) {
                if (!m_pOutput->IsConnected())
                    return S_OK;
                hr = m_pOutput->Deliver(sample);
                LogWrite(CC_LOG(LOG_ERROR), u"CColorConverter::Receive pProps->dwStreamId != AM_STREAM_MEDIA hr:0x%X",
                         static_cast<unsigned>(hr));
                return hr;
            }
            if (!m_bConvert && !m_mjpeg) {
                if (m_pOutput->IsConnected())
                    hr = m_pOutput->Deliver(sample);
                if (SUCCEEDED(hr))
                    return S_OK;
            } else {
                IMediaSample* out = nullptr;
                hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
                if (SUCCEEDED(hr) && out) {
                    CopySampleProperties(sample, out);
                    if (m_bSampleSkipped)
                        out->SetDiscontinuity(TRUE);
                    hr = ConvertSample(sample, out);
                    m_bSampleSkipped = hr == S_FALSE;
                    if (hr == S_OK)
                        m_pOutput->Deliver(out); // its own result is not reported
                    out->Release();
                }
                if (SUCCEEDED(hr))
                    return S_OK;
            }
        }
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    LogWrite(CC_LOG(LOG_ERROR), u"CColorConverter::Receive failed: hr:0x%X", static_cast<unsigned>(hr));
    return hr;
}
