#include "devices/DS_VideoCapMgr.h"

#include "devices/ColorConverter.h"
#include "devices/On2EncoderFilter.h"
#include "devices/Tee.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstdlib>

#define CG_SITE(level) LOG_SITE_NAMED("mdut", u"DS_VideoCapMgr", level)

namespace {

// Frame callbacks running on this thread (a graph's streaming thread). A Close from inside one must not
// wait for the worker: the worker may be stopping that very graph, which waits for the callback.
thread_local int t_frameCallbacks = 0;

class InFrameCallback {
public:
    InFrameCallback() { ++t_frameCallbacks; }
    ~InFrameCallback() { --t_frameCallbacks; }
    InFrameCallback(const InFrameCallback&) = delete;
    InFrameCallback& operator=(const InFrameCallback&) = delete;
};

} // namespace

namespace {

constexpr HRESULT kSharingViolation = MakeHr(0x80070020);
constexpr HRESULT kUnexpected = MakeHr(0x8000FFFF);

constexpr DWORD kI420 = MakeFourCC('I', '4', '2', '0');
constexpr DWORD kIYUV = MakeFourCC('I', 'Y', 'U', 'V');
constexpr DWORD kYV12 = MakeFourCC('Y', 'V', '1', '2');
constexpr DWORD kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr DWORD kUYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr DWORD kMJPG = MakeFourCC('M', 'J', 'P', 'G');
constexpr DWORD kXJPG = MakeFourCC('X', 'J', 'P', 'G');
constexpr DWORD kNV12 = MakeFourCC('N', 'V', '1', '2');
constexpr DWORD kH264 = MakeFourCC('H', '2', '6', '4');

// A failing graph step: its HRESULT travels to the end of the load.
struct GraphError {
    HRESULT hr;
};

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw GraphError{hr};
}

template <class T>
ComPtr<IBaseFilter> AsFilter(T* made)
{
    ComPtr<IBaseFilter> f;
    f.Attach(made);
    return f;
}

} // namespace

// ---- grabber callbacks -----------------------------------------------------------------------------

HRESULT ISampleGrabberCBEx::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == ISampleGrabberCB::kIID) {
        AddRef();
        *out = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ISampleGrabberCBEx::Release()
{
    const ULONG n = --m_nRef;
    if (n == 0)
        delete this;
    return n;
}

HRESULT ISampleGrabberCBEx::SampleCB(double time, IMediaSample* sample)
{
    if (m_pSink && sample && sample->GetActualDataLength() != 0)
        m_pSink->OnSampleCB(static_cast<int>(time * 1000), sample);
    return 0;
}

HRESULT ISampleGrabberCBEx::BufferCB(double time, BYTE* buffer, LONG length)
{
    if (m_pSink && length != 0)
        m_pSink->OnBufferCB(static_cast<int>(time * 1000), buffer, static_cast<int>(length));
    return 0;
}

HRESULT InstallGrabberCallback(IBaseFilter* grabber, CSGrabberNotify* sink)
{
    ComQIPtr<ISampleGrabber> sg(grabber);
    if (!sg)
        return E_NOINTERFACE;
    sg->SetOneShot(FALSE);
    sg->SetBufferSamples(FALSE);
    auto* cb = new ISampleGrabberCBEx(sink);
    cb->AddRef();
    const HRESULT hr = sg->SetCallback(cb, 0);
    cb->Release(); // the grabber holds it, or it goes now
    return hr;
}

namespace {
// Takes every grabber callback out of the graph; a callback running now ends first.
void RemoveGrabberCallbacks(CDSGraph& g)
{
    for (const char16_t* name : {u"GrabberCapture", u"GrabberPreview"}) {
        ComPtr<IBaseFilter> f;
        if (SUCCEEDED(g.FindFilterByName(name, f)))
            if (ComQIPtr<ISampleGrabber> sg(f.Get()); sg)
                sg->SetCallback(nullptr, 0);
    }
}
} // namespace

int CCGCaptureNotify::OnSampleCB(int t, IMediaSample* s) { return m_pOwner->OnCaptureSample(t, s); }
void CCGCaptureNotify::OnBufferCB(int t, const BYTE* d, int n) { m_pOwner->OnCaptureData(t, d, n); }
int CCGPreviewNotify::OnSampleCB(int t, IMediaSample* s) { return m_pOwner->OnPreviewSample(t, s); }
void CCGPreviewNotify::OnBufferCB(int t, const BYTE* d, int n) { m_pOwner->OnPreviewData(t, d, n); }

// ---- format helpers --------------------------------------------------------------------------------

HRESULT MakeTypeOfHeader(const BITMAPINFOHEADER& h, CMediaType& out)
{
    GUID subtype;
    if (h.biCompression == BI_RGB) {
        if (h.biBitCount == 24)
            subtype = MEDIASUBTYPE_RGB24;
        else if (h.biBitCount == 32)
            subtype = MEDIASUBTYPE_RGB32;
        else
            return E_FAIL;
    } else {
        switch (h.biCompression) {
        case kI420:
        case kNV12:
        case kYV12:
        case kYUY2:
        case kMJPG:
        case kXJPG:
        case kIYUV:
        case kUYVY:
            subtype = FourCCSubtype(h.biCompression);
            break;
        default:
            return E_FAIL;
        }
    }
    out = CMediaType();
    out.majortype = MEDIATYPE_Video;
    out.subtype = subtype;
    out.bFixedSizeSamples = TRUE;
    out.lSampleSize = 1;
    VIDEOINFOHEADER v;
    v.bmiHeader = h;
    out.SetVideoInfo(v);
    return S_OK;
}

BITMAPINFOHEADER MakeCaptureHeader(DWORD compression, WORD bits, LONG width, LONG height)
{
    BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    const LONG stride = ((width * bits + 7) / 8 + 3) & ~3;
    h.biSizeImage = static_cast<DWORD>(std::labs(height) * stride);
    return h;
}

UINT StandardFrameRate(UINT fps)
{
    UINT best = 5;
    for (UINT r : {5u, 10u, 15u, 20u, 25u, 30u, 50u, 60u})
        if (std::labs(long(r) - long(fps)) < std::labs(long(best) - long(fps)))
            best = r;
    return best;
}

// ---- the manager -----------------------------------------------------------------------------------

CDS_VideoCapMgr::CDS_VideoCapMgr() : m_captureNotify(this), m_previewNotify(this)
{
    m_bmiEncoded.biSize = 0;
    m_bmiEncoded.biWidth = 352;
    m_bmiEncoded.biHeight = 288;
    m_bmiEncoded.biPlanes = 0;
    m_bmiEncoded.biCompression = MakeFourCC('V', 'P', '7', '1');
    m_bmiPreview.biSize = 0;
    m_bmiPreview.biPlanes = 0;
    m_params.frameRate = 15;
    m_params.bitRate = 512;
    m_params.keyFrameInterval = 45;
    m_params.encoderSpeed = 12;
}

CDS_VideoCapMgr::~CDS_VideoCapMgr()
{
    // The worker's exit unloads the graph: it ends while this object is whole.
    Close();
}

bool CDS_VideoCapMgr::IsLoaded()
{
    CriticalSectionLock g(m_csLock);
    return m_bLoaded;
}

UINT CDS_VideoCapMgr::CameraFrameRate()
{
    CriticalSectionLock g(m_csLock);
    return m_nCameraFrameRate;
}

void CDS_VideoCapMgr::Notify(int code)
{
    if (m_pNotify)
        m_pNotify->OnVideoDeviceCreated(code);
}

int CDS_VideoCapMgr::Open(CVideoCapParams& params)
{
    {
        CriticalSectionLock g(m_csLock);
        m_bLoaded = false;
    }
    StopThread();
    m_params = params;
    StartThread(); // returns once the worker takes messages
    PostThreadMsg(WM_CG_LOAD, 0, 0);
    return 0;
}

int CDS_VideoCapMgr::Open(const CVideoCapParams& params, CVideoCapMgrNotify* notify)
{
    SetNotify(notify);
    CVideoCapParams copy = params;
    return Open(copy);
}

std::u16string CDS_VideoCapMgr::GetCurrentDevicePath()
{
    CriticalSectionLock g(m_csLock);
    return m_device.strDevicePath;
}

void CDS_VideoCapMgr::Close()
{
    {
        CriticalSectionLock g(m_csLock);
        m_bLoaded = false;
    }
    // From a frame callback the worker is only asked to end; the next Open, Close or the destructor
    // joins it.
    if (t_frameCallbacks > 0)
        RequestStop();
    else
        StopThread();
}

int CDS_VideoCapMgr::Run()
{
    if (!IsLoaded()) {
        LogWrite(CG_SITE(LOG_WARNING), u"Run: Graph not loaded!");
        return 0;
    }
    return PostThreadMsg(WM_CG_RUN, 0, 0) ? 1 : 0;
}

void CDS_VideoCapMgr::Stop()
{
    if (!IsLoaded()) {
        LogWrite(CG_SITE(LOG_WARNING), u"Stop: Graph not loaded!");
        return;
    }
    PostThreadMsg(WM_CG_STOP, 0, 0);
}

void CDS_VideoCapMgr::SetEncodeBitRate(DWORD kbps)
{
    if (!IsLoaded())
        return;
    LogWrite(CG_SITE(LOG_INFO), u"SetEncodeBitRate : %u", static_cast<unsigned>(kbps));
    PostThreadMsg(WM_CG_BITRATE, 0, static_cast<LPARAM>(kbps));
}

void CDS_VideoCapMgr::ForceKeyFrame()
{
    if (IsLoaded())
        PostThreadMsg(WM_CG_KEYFRAME, 0, 0);
}

int CDS_VideoCapMgr::SetVideoCapParams(const CVideoCapParams& params)
{
    CriticalSectionLock g(m_csLock);
    m_pendingParams = params;
    if (m_bLoaded) {
        PostThreadMsg(WM_CG_APPLY_PARAMS, 0, 0);
        return 1;
    }
    LogWrite(CG_SITE(LOG_WARNING), u"SetVideoCapParams: Graph not loaded!");
    return 0;
}

int CDS_VideoCapMgr::GetEncodedFormat(BITMAPINFOHEADER* out)
{
    CriticalSectionLock g(m_csLock);
    if (!m_bLoaded) {
        LogWrite(CG_SITE(LOG_WARNING), u"GetEncodedFormat: Graph not loaded!");
        return 0;
    }
    if (out)
        *out = m_bmiEncoded;
    return 1;
}

int CDS_VideoCapMgr::GetPreviewFormat(BITMAPINFOHEADER* out)
{
    CriticalSectionLock g(m_csLock);
    if (!m_bLoaded)
        return 0;
    if (out)
        *out = m_bmiPreview;
    return 1;
}

int CDS_VideoCapMgr::OnThreadMessage(MSG* msg)
{
    try {
        switch (msg->message) {
        case WM_CG_LOAD:
            if (FAILED(LoadGraph(false)))
                UnloadGraph();
            break;
        case WM_CG_RUN:
            if (FAILED(m_graph.RunGraph())) {
                Notify(2);
                UnloadGraph();
            } else if (m_pNotify) {
                m_pNotify->OnCaptureState(1);
            }
            break;
        case WM_CG_STOP:
            m_graph.StopGraph();
            if (m_pNotify)
                m_pNotify->OnCaptureState(0);
            break;
        case WM_CG_APPLY_PARAMS:
            ApplyParams();
            break;
        case WM_CG_BITRATE:
            ApplyBitRate(static_cast<DWORD>(msg->lParam));
            break;
        case WM_CG_KEYFRAME:
            if (!m_device.bH264Camera && m_spEncoder)
                if (ComQIPtr<IOn2Encoder> enc(m_spEncoder.Get()); enc)
                    enc->ForceKeyFrame();
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return 0;
}

// ---- loading ---------------------------------------------------------------------------------------

HRESULT CDS_VideoCapMgr::LoadGraph(bool reportFormats)
{
    HRESULT hr = S_OK;
    try {
        m_nWorkWidth = m_params.width;
        m_nWorkHeight = m_params.height;
        LogWrite(CG_SITE(LOG_INFO), u"[DirectShow Graph]");
        Check(m_graph.CreateGraph());
        Check(AddFilters());
        Check(ChooseCaptureFormat());
        Check(ConnectSplitter());
        if (m_params.branches & CVideoCapParams::kCaptureBranch)
            Check(ConnectCaptureBranch());
        if (m_params.branches & CVideoCapParams::kPreviewBranch)
            Check(ConnectPreviewBranch());
        {
            CriticalSectionLock g(m_csLock);
            m_bLoaded = true;
        }
        LogWrite(CG_SITE(LOG_INFO), u"DirectShow Graph created!");
    } catch (const GraphError& e) {
        hr = e.hr;
    } catch (...) {
        hr = kUnexpected;
    }
    if (SUCCEEDED(hr)) {
        if (m_pNotify) {
            if (reportFormats) {
                BITMAPINFOHEADER preview, encoded;
                {
                    CriticalSectionLock g(m_csLock);
                    preview = m_bmiPreview;
                    encoded = m_bmiEncoded;
                }
                m_pNotify->OnVideoFormats(&preview, &encoded);
            } else {
                m_pNotify->OnVideoDeviceCreated(0);
            }
        }
        return hr;
    }
    LogWrite(CG_SITE(LOG_ERROR), u"Load DirectShow Graph failed. hr:0x%X", static_cast<unsigned>(hr));
    Notify(hr == kSharingViolation ? 2 : 3);
    UnloadGraph();
    return hr;
}

void CDS_VideoCapMgr::UnloadGraph()
{
    {
        CriticalSectionLock g(m_csLock);
        m_bLoaded = false;
    }
    RemoveGrabberCallbacks(m_graph);
    m_graph.DestroyGraph();
    m_spEncoder.Reset();
}

HRESULT CDS_VideoCapMgr::ReloadGraph()
{
    FILTER_STATE state = State_Stopped;
    m_graph.GetGraphState(state);
    m_graph.StopGraph();
    m_graph.DisconnectAll();
    UnloadGraph();
    const HRESULT hr = LoadGraph(true);
    if (SUCCEEDED(hr) && state == State_Running) {
        const HRESULT run = m_graph.RunGraph();
        if (SUCCEEDED(run) && m_pNotify)
            m_pNotify->OnCaptureState(1);
        return run;
    }
    return hr;
}

void CDS_VideoCapMgr::ApplyParams()
{
    CVideoCapParams p;
    {
        CriticalSectionLock g(m_csLock);
        p = m_pendingParams;
    }
    if (p.frameRate != m_params.frameRate || p.width != m_params.width || p.height != m_params.height ||
        p.codec != m_params.codec) {
        const std::u16string path = m_params.devicePath;
        m_params = p;
        m_params.devicePath = path; // the camera stays the one opened
        const HRESULT hr = ReloadGraph();
        if (FAILED(hr)) {
            LogWrite(CG_SITE(LOG_ERROR), u"Load DirectShow Graph failed. hr:0x%X", static_cast<unsigned>(hr));
            if (m_pNotify)
                m_pNotify->OnCaptureState(3);
            UnloadGraph();
        }
        return;
    }
    ApplyBitRate(p.bitRate);
}

void CDS_VideoCapMgr::ApplyBitRate(DWORD kbps)
{
    if (kbps == m_params.bitRate)
        return;
    m_params.bitRate = kbps;
    if (m_device.bH264Camera)
        return; // takes effect at the next load
    ConfigureEncoder();
}

HRESULT CDS_VideoCapMgr::AddFilters()
{
    ComPtr<IBaseFilter> camera;
    FindVideoDevice(m_device.strDevicePath, camera);
    if (!camera)
        return E_FAIL;
    if (m_device.bH264Camera) {
        Check(m_graph.AddFilter(camera.Get(), u"WebCam"));
        ComPtr<IBaseFilter> splitter;
        FindQuantaSplitter(splitter);
        if (!splitter)
            return E_FAIL; // the vendor's splitter is not installed
        Check(m_graph.AddFilter(splitter.Get(), u"Splitter"));
    } else {
        LogWrite(CG_SITE(LOG_INFO), u"WebCam: %s", m_device.strName.c_str());
        Check(m_graph.AddFilter(camera.Get(), u"WebCam"));
        Check(m_graph.AddFilter(AsFilter(CTee::Create()).Get(), u"Splitter"));
    }
    Check(m_graph.AddFilter(AsFilter(CColorConverter::Create()).Get(), u"Resize"));
    if (!m_device.bH264Camera) {
        IUnknown* unk = nullptr;
        Check(CreateEncoderFilter(m_params.codec, m_params.allowHardwareEncoder, &unk));
        ComPtr<IUnknown> hold;
        hold.Attach(unk);
        ComQIPtr<IBaseFilter> encoder(unk);
        if (!encoder)
            return E_NOINTERFACE;
        m_spEncoder = encoder.Get();
        Check(m_graph.AddFilter(encoder.Get(), u"Encoder"));
    }
    Check(m_graph.AddFilter(AsFilter(CColorConverter::Create()).Get(), u"ColorConverterPreview"));
    Check(m_graph.AddFilter(AsFilter(CColorConverter::Create()).Get(), u"ColorConverterCapture"));
    ComPtr<IBaseFilter> grabCapture = AsFilter(CSGrabber::Create());
    Check(m_graph.AddFilter(grabCapture.Get(), u"GrabberCapture"));
    Check(InstallGrabberCallback(grabCapture.Get(), &m_captureNotify));
    ComPtr<IBaseFilter> grabPreview = AsFilter(CSGrabber::Create());
    Check(m_graph.AddFilter(grabPreview.Get(), u"GrabberPreview"));
    Check(InstallGrabberCallback(grabPreview.Get(), &m_previewNotify));
    return S_OK;
}

bool CDS_VideoCapMgr::Accepts(DWORD fourcc) const
{
    const auto& list = m_params.acceptedFormats;
    return std::find(list.begin(), list.end(), fourcc) != list.end();
}

HRESULT CDS_VideoCapMgr::CameraStreamConfig(ComPtr<IAMStreamConfig>& out)
{
    ComPtr<IBaseFilter> camera;
    const HRESULT hr = m_graph.FindFilterByName(u"WebCam", camera);
    return FAILED(hr) ? hr : FindStreamConfig(camera.Get(), out);
}

HRESULT CDS_VideoCapMgr::ConnectedHeader(IBaseFilter* filter, BITMAPINFOHEADER& out)
{
    ComPtr<IPin> in;
    HRESULT hr = m_graph.FindPin(filter, PINDIR_INPUT, 0, 0, in);
    CMediaType got;
    if (SUCCEEDED(hr))
        hr = in->ConnectionMediaType(&got);
    return FAILED(hr) ? hr : GetBitmapHeader(got, &out);
}

HRESULT CDS_VideoCapMgr::GetVideoDeviceFormat(CMediaType& out)
{
    ComPtr<IAMStreamConfig> config;
    HRESULT hr = CameraStreamConfig(config);
    if (hr == E_NOINTERFACE) {
        // A camera without a stream configuration streams the format of its output pin.
        ComPtr<IBaseFilter> camera;
        Check(m_graph.FindFilterByName(u"WebCam", camera));
        return m_graph.GetPinMediaType(camera.Get(), PINDIR_OUTPUT, 0, out);
    }
    Check(hr);
    hr = config->GetFormat(&out);
    if (SUCCEEDED(hr)) {
        LogWrite(CG_SITE(LOG_INFO), u"GetVideoDeviceFormat: ");
        LogMediaType(out);
    }
    return hr;
}

HRESULT CDS_VideoCapMgr::ChooseCaptureFormat()
{
    ComPtr<IBaseFilter> camera;
    Check(m_graph.FindFilterByName(u"WebCam", camera));
    ComPtr<IAMStreamConfig> config;
    const HRESULT found = FindStreamConfig(camera.Get(), config);
    if (found == E_NOINTERFACE) {
        CMediaType mt;
        Check(m_graph.GetPinMediaType(camera.Get(), PINDIR_OUTPUT, 0, mt));
        BITMAPINFOHEADER h;
        Check(GetBitmapHeader(mt, &h));
        m_nWorkWidth = h.biWidth;
        m_nWorkHeight = std::labs(h.biHeight);
        return S_OK;
    }
    Check(found);
    ComPtr<IBaseFilter> splitter;
    if (SUCCEEDED(m_graph.FindFilterByName(u"Splitter", splitter)))
        if (ComQIPtr<ITeeEx> tee(splitter.Get()); tee)
            tee->SetFrameRate(m_params.frameRate);
    if (m_device.bH264Camera) {
        // Without the vendor's control interface the camera streams 1280x720 of its own.
        m_nWorkWidth = 1280;
        m_nWorkHeight = 720;
        return S_OK;
    }
    config->AddRef();
    LogDeviceFormats(config.Get()); // releases the reference it is given
    const LONG w = m_nWorkWidth, h = m_nWorkHeight;
    struct Try {
        DWORD fourcc;
        bool tried;
        WORD bits;
    } tries[] = {
        {kYV12, Accepts(kYV12), 12},
        {kI420, Accepts(kI420), 12},
        {kIYUV, Accepts(kIYUV) || Accepts(kI420), 12},
        {kYUY2, Accepts(kYUY2), 16},
        {kUYVY, Accepts(kUYVY), 16},
        {BI_RGB, true, 24},
        {BI_RGB, true, 32},
    };
    for (const Try& t : tries) {
        if (!t.tried)
            continue;
        if (SUCCEEDED(TrySetFormat(MakeCaptureHeader(t.fourcc, t.bits, w, h)))) {
            CMediaType now;
            if (SUCCEEDED(config->GetFormat(&now))) {
                LogWrite(CG_SITE(LOG_INFO), u"Current Format:");
                LogMediaType(now);
            }
            return S_OK;
        }
    }
    LogWrite(CG_SITE(LOG_ERROR), u"fail to set format: Width:%ld Height:%ld", long(w), long(h));
    CMediaType mt;
    LogWrite(CG_SITE(LOG_INFO), u"Find other format to set: exact");
    HRESULT hr = FindExactFormat(w, h, mt);
    if (FAILED(hr)) {
        LogWrite(CG_SITE(LOG_INFO), u"Find other format to set: not exact - check fourcc");
        hr = FindNearestFormat(w, h, true, mt);
    }
    if (FAILED(hr)) {
        LogWrite(CG_SITE(LOG_INFO), u"Find other format to set: not exact - not check fourcc");
        hr = FindNearestFormat(w, h, false, mt);
    }
    if (FAILED(hr))
        hr = config->GetFormat(&mt);
    if (FAILED(hr)) {
        LogWrite(CG_SITE(LOG_ERROR), u"Bad format: Width:%ld Height:%ld", long(w), long(h));
        return hr;
    }
    BITMAPINFOHEADER header;
    Check(GetBitmapHeader(mt, &header));
    m_nWorkWidth = header.biWidth;
    m_nWorkHeight = std::labs(header.biHeight);
    LogWrite(CG_SITE(LOG_INFO), u"Current Format:");
    LogMediaType(mt);
    if (SUCCEEDED(SetCaptureFormat(mt, header, false))) {
        CMediaType now;
        if (SUCCEEDED(GetVideoDeviceFormat(now)) && SUCCEEDED(GetBitmapHeader(now, &header))) {
            m_nWorkWidth = header.biWidth;
            m_nWorkHeight = std::labs(header.biHeight);
        }
    }
    return S_OK;
}

HRESULT CDS_VideoCapMgr::TrySetFormat(const BITMAPINFOHEADER& header)
{
    ComPtr<IAMStreamConfig> config;
    Check(CameraStreamConfig(config));
    CMediaType mt;
    const HRESULT hr = config->GetFormat(&mt);
    if (FAILED(hr))
        return hr;
    return SetCaptureFormat(mt, header, true);
}

HRESULT CDS_VideoCapMgr::ChooseFrameInterval(REFERENCE_TIME wanted, REFERENCE_TIME& chosen)
{
    // No camera here reports a frame-rate list of its own: the wanted interval stands.
    chosen = wanted;
    CriticalSectionLock g(m_csLock);
    m_nCameraFrameRate = chosen > 0 ? static_cast<UINT>(10000000 / chosen) : 0;
    return 1;
}

HRESULT CDS_VideoCapMgr::SetCaptureFormat(CMediaType mt, const BITMAPINFOHEADER& header, bool validate)
{
    const UINT rate = StandardFrameRate(m_params.frameRate);
    REFERENCE_TIME chosen = 0;
    ChooseFrameInterval(10000000 / rate, chosen);
    LogWrite(CG_SITE(LOG_INFO), u"FPS: for fps=%d get=%d and selected=%u", int(m_params.frameRate), int(rate),
             static_cast<unsigned>(chosen > 0 ? 10000000 / chosen : 0));
    CMediaType wanted;
    if (FAILED(MakeTypeOfHeader(header, wanted)) || (header.biCompression == BI_RGB && header.biBitCount != 24 &&
                                                     header.biBitCount != 32)) {
        const DWORD c = header.biCompression;
        LogWrite(CG_SITE(LOG_ERROR), u"Unsupported format. Other %c%c%c%c [%x]", int(c & 0xFF), int((c >> 8) & 0xFF),
                 int((c >> 16) & 0xFF), int(c >> 24), static_cast<unsigned>(c));
        return E_FAIL;
    }
    mt.subtype = wanted.subtype;
    mt.lSampleSize = header.biSizeImage;
    auto v = mt.VideoInfo();
    if (!v || mt.formattype != FORMAT_VideoInfo) {
        LogWrite(CG_SITE(LOG_ERROR), u"Bad video format=%s", win::Utf8ToUtf16(MediaGuidName(mt.formattype)).c_str());
        return E_FAIL;
    }
    v->bmiHeader = header;
    v->AvgTimePerFrame = chosen;
    mt.SetVideoInfo(*v);
    LogWrite(CG_SITE(LOG_INFO), u"SetFormat:");
    LogMediaType(mt);
    ComPtr<IAMStreamConfig> config;
    Check(CameraStreamConfig(config));
    HRESULT hr = config->SetFormat(&mt);
    if (SUCCEEDED(hr) && validate) {
        CMediaType back;
        hr = config->GetFormat(&back);
        if (SUCCEEDED(hr)) {
            LogWrite(CG_SITE(LOG_INFO), u"validate video format with:");
            LogMediaType(back);
            if (back.majortype != mt.majortype || back.subtype != mt.subtype || back.formattype != mt.formattype ||
                back.format != mt.format) {
                LogWrite(CG_SITE(LOG_ERROR), u"validate video format failed!");
                return E_FAIL;
            }
        }
    }
    return hr;
}

HRESULT CDS_VideoCapMgr::FindExactFormat(LONG w, LONG h, CMediaType& out)
{
    ComPtr<IAMStreamConfig> config;
    Check(CameraStreamConfig(config));
    const struct {
        DWORD fourcc;
        bool tried;
        WORD bits;
    } tries[] = {{kYV12, Accepts(kYV12), 12}, {kI420, Accepts(kI420), 12}, {kUYVY, Accepts(kUYVY), 16},
                 {kYUY2, Accepts(kYUY2), 16}, {BI_RGB, true, 24},           {BI_RGB, true, 32}};
    for (const auto& t : tries)
        if (t.tried && FindMatchingCapability(config.Get(), MakeCaptureHeader(t.fourcc, t.bits, w, h), out) == 0)
            return S_OK;
    return E_FAIL;
}

HRESULT CDS_VideoCapMgr::FindNearestFormat(LONG w, LONG h, bool check, CMediaType& out)
{
    ComPtr<IAMStreamConfig> config;
    Check(CameraStreamConfig(config));
    const struct {
        DWORD fourcc;
        bool listed;
        WORD bits;
    } tries[] = {{kXJPG, Accepts(kXJPG), 24},
                 {kMJPG, Accepts(kMJPG), 24},
                 {BI_RGB, true, 32},
                 {BI_RGB, true, 24},
                 {kYUY2, Accepts(kYUY2), 16},
                 {kUYVY, Accepts(kUYVY), 16},
                 {kIYUV, Accepts(kIYUV) || Accepts(kI420), 12},
                 {kI420, Accepts(kI420), 12},
                 {kYV12, Accepts(kYV12), 12}};
    bool have = false;
    LONG bestWidth = 0;
    for (const auto& t : tries) {
        if (check && t.fourcc != BI_RGB && !t.listed)
            continue;
        CMediaType mt;
        const HRESULT hr = FindMatchingCapability(config.Get(), MakeCaptureHeader(t.fourcc, t.bits, w, h), mt);
        if (FAILED(hr))
            continue;
        BITMAPINFOHEADER bh;
        if (FAILED(GetBitmapHeader(mt, &bh)))
            continue;
        if (!have || bh.biWidth >= bestWidth) {
            have = true;
            bestWidth = bh.biWidth;
            out = mt;
            LogWrite(CG_SITE(LOG_INFO), u"Find format: %s", DescribeMediaType(mt).c_str());
        }
    }
    return have ? S_OK : E_FAIL;
}

HRESULT CDS_VideoCapMgr::ConfigColorConverter(IBaseFilter* filter, const BITMAPINFOHEADER& header,
                                               CMediaType* configured)
{
    CMediaType mt;
    const HRESULT hr = MakeTypeOfHeader(header, mt);
    if (FAILED(hr))
        return hr;
    ComQIPtr<IColorConverter> cc(filter);
    if (!cc)
        return E_NOINTERFACE;
    if (configured)
        *configured = mt;
    return cc->SetOutputType(&mt);
}

HRESULT CDS_VideoCapMgr::ConnectCamera(IBaseFilter* camera, IBaseFilter* down, const CMediaType* mt)
{
    ComPtr<IAMStreamConfig> config;
    if (FindStreamConfig(camera, config) == E_NOINTERFACE)
        return m_graph.ConnectPins(camera, down, 1, mt); // no capture pin of its own: its first output
    return m_graph.ConnectCapturePin(camera, down, mt);
}

HRESULT CDS_VideoCapMgr::ConnectSplitter()
{
    ComPtr<IBaseFilter> camera, splitter;
    Check(m_graph.FindFilterByName(u"WebCam", camera));
    CMediaType cameraType;
    bool resize = false;
    if (!m_device.bH264Camera) {
        Check(GetVideoDeviceFormat(cameraType));
        BITMAPINFOHEADER h;
        Check(GetBitmapHeader(cameraType, &h));
        resize = h.biCompression == kMJPG ||
                 (m_params.allowResize && (m_nWorkWidth != m_params.width || m_nWorkHeight != m_params.height));
    }
    ComPtr<IBaseFilter> upstream = camera;
    CMediaType upstreamType = cameraType;
    if (resize) {
        ComPtr<IBaseFilter> r;
        Check(m_graph.FindFilterByName(u"Resize", r));
        LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: Connect WebCam -> Resize ->");
        Check(ConnectCamera(camera.Get(), r.Get(), &cameraType));
        LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: Connect WebCam -> Resize <-");
        LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: ConfigColorConverter ->");
        const LONG w = m_params.allowResize ? m_params.width : m_nWorkWidth;
        const LONG h = m_params.allowResize ? m_params.height : m_nWorkHeight;
        Check(ConfigColorConverter(r.Get(), MakeCaptureHeader(kI420, 12, w, h), &upstreamType));
        LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: ConfigColorConverter <-");
        upstream = r;
    }
    LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: Connect  Resize Splitter ->");
    Check(m_graph.FindFilterByName(u"Splitter", splitter));
    if (resize)
        Check(m_graph.ConnectPins(upstream.Get(), splitter.Get(), 1, &upstreamType));
    else
        Check(ConnectCamera(camera.Get(), splitter.Get(), m_device.bH264Camera ? nullptr : &cameraType));
    LogWrite(CG_SITE(LOG_INFO), u"ConnectSplitter: Connect  Resize Splitter <-");
    return S_OK;
}

HRESULT CDS_VideoCapMgr::ConfigureEncoder()
{
    ComQIPtr<IOn2Encoder> enc(m_spEncoder.Get());
    if (!enc)
        return E_NOINTERFACE;
    const LONG rate = static_cast<LONG>(std::min<UINT>(m_params.frameRate, CameraFrameRate()));
    enc->SetFrameRate(rate);
    enc->SetSpeed(m_params.encoderSpeed);
    return enc->SetBitRate(static_cast<LONG>(m_params.bitRate));
}

HRESULT CDS_VideoCapMgr::ConnectCaptureBranch()
{
    ComPtr<IBaseFilter> splitter, grabber;
    Check(m_graph.FindFilterByName(u"Splitter", splitter));
    Check(m_graph.FindFilterByName(u"GrabberCapture", grabber));
    if (m_device.bH264Camera) {
        Check(m_graph.ConnectPins(splitter.Get(), grabber.Get(), 1, nullptr));
    } else {
        Check(ConfigureEncoder());
        CMediaType f;
        Check(m_graph.GetPinMediaType(splitter.Get(), PINDIR_OUTPUT, 0, f));
        BITMAPINFOHEADER fh;
        Check(GetBitmapHeader(f, &fh));
        ComPtr<IBaseFilter> upstream = splitter;
        if (fh.biCompression != kI420) {
            ComPtr<IBaseFilter> cc;
            Check(m_graph.FindFilterByName(u"ColorConverterCapture", cc));
            const LONG w = m_params.allowResize ? m_params.width : m_nWorkWidth;
            const LONG h = m_params.allowResize ? m_params.height : m_nWorkHeight;
            Check(ConfigColorConverter(cc.Get(), MakeCaptureHeader(kI420, 12, w, h)));
            Check(m_graph.ConnectPins(splitter.Get(), cc.Get(), 1, nullptr));
            LogWrite(CG_SITE(LOG_INFO), u"Connect color  converter to i420 (%dx%d)->(%dx%d)", int(fh.biWidth),
                     int(fh.biHeight), int(w), int(h));
            upstream = cc;
        }
        Check(m_graph.ConnectPins(upstream.Get(), m_spEncoder.Get(), 1, nullptr));
        Check(m_graph.ConnectPins(m_spEncoder.Get(), grabber.Get(), 1, nullptr));
    }
    BITMAPINFOHEADER eh;
    Check(ConnectedHeader(grabber.Get(), eh));
    if (m_device.bH264Camera) {
        eh.biWidth = m_nWorkWidth;
        eh.biHeight = m_nWorkHeight;
        eh.biCompression = kH264;
    }
    {
        CriticalSectionLock g(m_csLock);
        m_bmiEncoded = eh;
    }
    LogWrite(CG_SITE(LOG_INFO), u"Get encoded formats: %dx%d", int(eh.biWidth), int(eh.biHeight));
    return S_OK;
}

HRESULT CDS_VideoCapMgr::ConnectPreviewBranch()
{
    ComPtr<IBaseFilter> splitter, grabber;
    Check(m_graph.FindFilterByName(u"Splitter", splitter));
    Check(m_graph.FindFilterByName(u"GrabberPreview", grabber));
    CMediaType f;
    Check(m_graph.GetPinMediaType(splitter.Get(), PINDIR_OUTPUT, 1, f));
    BITMAPINFOHEADER fh;
    Check(GetBitmapHeader(f, &fh));
    const bool listed = fh.biCompression == BI_RGB || Accepts(fh.biCompression) ||
                        (fh.biCompression == kIYUV && Accepts(kI420));
    const bool sized = !m_params.allowResize || (fh.biWidth == m_params.width && std::labs(fh.biHeight) == m_params.height);
    if (listed && sized) {
        Check(m_graph.ConnectPins(splitter.Get(), grabber.Get(), 2, nullptr));
    } else {
        const LONG w = m_params.allowResize ? m_params.width : fh.biWidth;
        const LONG h = m_params.allowResize ? m_params.height : std::labs(fh.biHeight);
        const BITMAPINFOHEADER target = fh.biCompression == kMJPG && Accepts(kYUY2)
                                            ? MakeCaptureHeader(kYUY2, 16, w, h)
                                            : MakeCaptureHeader(BI_RGB, 24, w, h);
        ComPtr<IBaseFilter> cc;
        Check(m_graph.FindFilterByName(u"ColorConverterPreview", cc));
        Check(ConfigColorConverter(cc.Get(), target));
        Check(m_graph.ConnectPins(splitter.Get(), cc.Get(), 2, nullptr));
        Check(m_graph.ConnectPins(cc.Get(), grabber.Get(), 1, nullptr));
    }
    BITMAPINFOHEADER ph;
    Check(ConnectedHeader(grabber.Get(), ph));
    CriticalSectionLock g(m_csLock);
    m_bmiPreview = ph;
    return S_OK;
}

// ---- frames ----------------------------------------------------------------------------------------

int CDS_VideoCapMgr::OnCaptureSample(int timeMs, IMediaSample* sample)
{
    if (!IsLoaded() || !sample) {
        if (!IsLoaded())
            LogWrite(CG_SITE(LOG_WARNING), u"OnCaptureData: Graph not loaded!");
        return 0;
    }
    LONGLONG start = 0, end = 0;
    const bool key = FAILED(sample->GetMediaTime(&start, &end)) || end - start == 1;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    InFrameCallback inCallback;
    if (m_pNotify)
        m_pNotify->OnCaptureFrame(timeMs, key, data, sample->GetActualDataLength());
    return 0;
}

void CDS_VideoCapMgr::OnCaptureData(int timeMs, const BYTE* data, int size)
{
    if (!IsLoaded()) {
        LogWrite(CG_SITE(LOG_WARNING), u"OnCaptureData: Graph not loaded!");
        return;
    }
    InFrameCallback inCallback;
    if (data && size && m_pNotify)
        m_pNotify->OnCaptureFrame(timeMs, true, data, size);
}

int CDS_VideoCapMgr::OnPreviewSample(int timeMs, IMediaSample* sample)
{
    if (!IsLoaded()) {
        LogWrite(CG_SITE(LOG_WARNING), u"OnPreviewData: Graph not loaded!");
        return 0;
    }
    if (!sample || !m_pNotify)
        return 0;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    InFrameCallback inCallback;
    try {
        m_pNotify->OnPreviewFrame(timeMs, data, sample->GetActualDataLength());
    } catch (...) {
    }
    return 0;
}

void CDS_VideoCapMgr::OnPreviewData(int timeMs, const BYTE* data, int size)
{
    if (!IsLoaded()) {
        LogWrite(CG_SITE(LOG_WARNING), u"OnPreviewData: Graph not loaded!");
        return;
    }
    InFrameCallback inCallback;
    if (data && size && m_pNotify) {
        try {
            m_pNotify->OnPreviewFrame(timeMs, data, size);
        } catch (...) {
        }
    }
}
