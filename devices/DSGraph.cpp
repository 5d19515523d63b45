#include "devices/DSGraph.h"

#include "platform/threads/Tick.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
struct FormatSize {
    LONG width;
    LONG height;
};
constexpr FormatSize kFormatSizes[kVideoFormatCount] = {
    {80, 64},    {128, 96},   {176, 144},  {352, 288}, {640, 480}, {704, 576}, {1280, 720},
    {1440, 1080}, {1920, 1080}, {320, 240},  {800, 600}, {960, 720}, {1280, 960}, {640, 280},
    {424, 240},  {480, 320},  {768, 576},  {240, 320}, {192, 144}, {480, 360}, {1024, 768},
};

uint64_t Rows(const BITMAPINFOHEADER& h) { return static_cast<uint64_t>(std::llabs(h.biHeight)); }
uint64_t Cols(const BITMAPINFOHEADER& h) { return static_cast<uint64_t>(std::llabs(h.biWidth)); }
} // namespace

int GetVideoFormatIndex(LONG width, LONG height)
{
    for (int i = 0; i < kVideoFormatCount; ++i)
        if (kFormatSizes[i].width == width && kFormatSizes[i].height == height)
            return i;
    return VF_NONE;
}

int CompareVideoArea(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b)
{
    const uint64_t areaA = Cols(a) * Rows(a);
    const uint64_t areaB = Cols(b) * Rows(b);
    if (areaA == areaB && Rows(a) != 0 && Rows(b) != 0 &&
        static_cast<long double>(Cols(a)) / Rows(a) == static_cast<long double>(Cols(b)) / Rows(b))
        return 0;
    return areaA < areaB ? -1 : 1;
}

std::u16string FormatLabel(const BITMAPINFOHEADER& h)
{
    char text[96];
    if (h.biCompression == BI_RGB) {
        std::snprintf(text, sizeof text, "RGB %d bits %d X %d", h.biBitCount, h.biWidth, h.biHeight);
    } else {
        auto c = [&](int shift) {
            const char ch = static_cast<char>((h.biCompression >> shift) & 0xFF);
            return ch >= 0x20 && ch < 0x7F ? ch : '?';
        };
        std::snprintf(text, sizeof text, "%c%c%c%c  %d bits %d X %d", c(0), c(8), c(16), c(24), h.biBitCount,
                      h.biWidth, h.biHeight);
    }
    return win::ToU16(text);
}

HRESULT SelectMatchingCapability(const std::vector<VideoCapability>& caps, const BITMAPINFOHEADER& wanted,
                                 CMediaType& out)
{
    BITMAPINFOHEADER best{};
    best.biSize = 0;
    bool haveBest = false;
    for (const VideoCapability& cap : caps) {
        if (cap.type.majortype != MEDIATYPE_Video)
            continue;
        const auto vih = cap.type.VideoInfo();
        if (!vih)
            continue;
        const BITMAPINFOHEADER& h = vih->bmiHeader;
        if (GetVideoFormatIndex(h.biWidth, static_cast<LONG>(Rows(h))) == VF_NONE)
            continue;
        const int d = CompareVideoArea(h, wanted);
        const int e = CompareVideoArea(h, best);
        if (d > 0 || e < 0 || h.biCompression != wanted.biCompression || h.biBitCount != wanted.biBitCount)
            continue;
        if (e != 0) {
            VIDEOINFOHEADER chosen = *vih;
            chosen.AvgTimePerFrame = cap.MinFrameInterval;
            out = cap.type;
            out.SetVideoInfo(chosen);
            best = h;
            haveBest = true;
        }
        if (d == 0)
            break;
    }
    if (!haveBest)
        return E_FAIL;
    return CompareVideoArea(best, wanted) == 0 ? 0 : 1;
}

namespace {
template <class... A>
std::string Printf(const char* format, A... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}
} // namespace

std::u16string DescribeMediaType(const CMediaType& mt)
{
    if (mt.majortype == GUID_NULL && mt.subtype == GUID_NULL && mt.formattype == GUID_NULL && mt.format.empty())
        return {};
    std::string out(58, '-');
    out += "\nMedia Type Description:\n";
    out += "Major type:\t\t" + MediaGuidName(mt.majortype) + "\n";
    out += "Subtype:\t\t" + MediaGuidName(mt.subtype) + "\n";
    out += "FormatType:\t\t" + MediaGuidName(mt.formattype) + "\n";
    out += "Subtype description:\t" + SubtypeName(mt.subtype) + "\n";
    out += Printf("Format size:\t\t%d\n", static_cast<int>(mt.format.size()));
    if (const auto vih = mt.VideoInfo()) {
        const BITMAPINFOHEADER& h = vih->bmiHeader;
        out += Printf("Format info:\t\tw:%d h:%d bc:%d ci:%d pl:%d bs:%d xp:%d yp:%d\n", h.biWidth, h.biHeight,
                      static_cast<int>(h.biBitCount), static_cast<int>(h.biClrImportant), static_cast<int>(h.biPlanes),
                      static_cast<int>(h.biSize), h.biXPelsPerMeter, h.biYPelsPerMeter);
    }
    return win::ToU16(out);
}

// ---- log dumps --------------------------------------------------------------------------------

namespace {
#define DSG_LOG(level) LOG_SITE_NAMED("mdut", u"DSGraph", level)
} // namespace

void LogMediaType(const CMediaType& mt)
{
    LogWrite(DSG_LOG(LOG_INFO), u"%s", DescribeMediaType(mt).c_str());
}

void LogDeviceFormats(IAMStreamConfig* config)
{
    if (!config)
        return;
    std::u16string text = u"\nVideo device formats:\n";
    int count = 0, size = 0;
    if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size))) {
        for (int i = 0; i < count; ++i) {
            CMediaType mt;
            VIDEO_STREAM_CONFIG_CAPS caps;
            if (config->GetStreamCaps(i, &mt, &caps) != S_OK) {
                text += u"\n";
                break;
            }
            text += DescribeMediaType(mt);
        }
    }
    text += u"\n";
    LogWrite(DSG_LOG(LOG_INFO), u"%s", text.c_str());
    config->Release();
}

// ---- CDSGraph ---------------------------------------------------------------------------------

HRESULT CDSGraph::CreateGraph()
{
    DestroyGraph();
    IGraphBuilder* g = video::CreateFilterGraph();
    if (!g)
        return E_OUTOFMEMORY;
    m_spGraph.Attach(g);
    m_spControl = g;
    if (!m_spControl) {
        DestroyGraph();
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CDSGraph::DestroyGraph()
{
    if (!m_spGraph)
        return S_OK;
    StopGraph();
    HRESULT hr = S_OK;
    for (;;) {
        // Removal changes the list: enumerate again after each one.
        std::vector<IBaseFilter*> filters;
        hr = m_spGraph->EnumFilters(&filters);
        if (FAILED(hr) || filters.empty())
            break;
        m_spGraph->RemoveFilter(filters.front());
        for (IBaseFilter* f : filters)
            f->Release();
    }
    m_spControl.Reset();
    m_spGraph.Reset();
    return hr;
}

HRESULT CDSGraph::AddFilter(IBaseFilter* filter, const char16_t* name)
{
    if (!m_spGraph)
        return E_POINTER;
    return m_spGraph->AddFilter(filter, name);
}

HRESULT CDSGraph::RunGraph()
{
    if (!m_spControl)
        return E_POINTER;
    IMediaControl* mc = m_spControl.Get();
    FILTER_STATE s = State_Stopped;
    HRESULT hr = mc->GetState(kStateQueryMs, &s);
    if (FAILED(hr) || s != State_Running)
        hr = mc->Run();
    return hr;
}

HRESULT CDSGraph::StopGraph()
{
    if (!m_spControl)
        return E_POINTER;
    IMediaControl* mc = m_spControl.Get();
    FILTER_STATE s = State_Stopped;
    HRESULT hr = mc->GetState(kStateQueryMs, &s);
    if (s == State_Stopped && SUCCEEDED(hr))
        return hr;
    hr = mc->Stop();
    const DWORD begin = GetTickCount();
    DWORD elapsed = 0;
    // Each query waits up to a second for the filters to settle: no separate pause is needed.
    for (;;) {
        hr = mc->GetState(kStateQueryMs, &s);
        elapsed = GetTickCount() - begin;
        if (FAILED(hr) || s == State_Stopped || elapsed >= kStopWaitMs)
            break;
    }
    if (s == State_Running && elapsed > kStateQueryMs)
        LogWrite(DSG_LOG(LOG_ERROR), u"Video device not stopped!");
    return hr;
}

HRESULT CDSGraph::GetGraphState(FILTER_STATE& state)
{
    if (!m_spControl)
        return E_POINTER;
    return m_spControl->GetState(kStateQueryMs, &state);
}

HRESULT CDSGraph::DisconnectAll()
{
    if (!m_spGraph)
        return E_POINTER;
    std::vector<IBaseFilter*> filters;
    m_spGraph->EnumFilters(&filters);
    for (IBaseFilter* f : filters) {
        std::vector<IPin*> pins;
        f->EnumPins(&pins);
        for (IPin* p : pins)
            m_spGraph->Disconnect(p);
        ReleasePins(pins);
        f->Release();
    }
    return S_OK;
}

HRESULT CDSGraph::FindFilterByName(const char16_t* name, ComPtr<IBaseFilter>& out)
{
    out.Reset();
    if (!m_spGraph)
        return E_POINTER;
    std::vector<IBaseFilter*> filters;
    HRESULT hr = m_spGraph->EnumFilters(&filters);
    if (FAILED(hr))
        return hr;
    for (IBaseFilter* f : filters) {
        std::u16string n;
        if (!out && SUCCEEDED(f->QueryFilterName(&n)) && n == name)
            out = f;
        f->Release();
    }
    return out ? S_OK : E_FAIL;
}

HRESULT CDSGraph::FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int number, int unconnected, ComPtr<IPin>& out)
{
    out.Reset();
    if (!filter)
        return E_POINTER;
    if (unconnected == -1) {
        const HRESULT hr = video::FindFilterPin(filter, dir, number, -1, &out);
        if (SUCCEEDED(hr))
            return hr;
        return video::FindFilterPin(filter, dir, number, 1, &out);
    }
    return video::FindFilterPin(filter, dir, number, unconnected ? 1 : -1, &out);
}

HRESULT CDSGraph::GetPinMediaType(IBaseFilter* filter, PIN_DIRECTION dir, int number, CMediaType& out)
{
    ComPtr<IPin> pin;
    HRESULT hr = FindPin(filter, dir, number, -1, pin);
    if (FAILED(hr))
        return hr;
    std::vector<CMediaType> types;
    hr = pin->EnumMediaTypes(&types);
    if (FAILED(hr))
        return hr;
    if (types.empty())
        return S_FALSE;
    out = types.front();
    return S_OK;
}

HRESULT CDSGraph::ConnectChecked(IPin* up, IPin* down, const CMediaType* mt)
{
    if (mt) {
        if (up->QueryAccept(mt) != S_OK) {
            LogWrite(DSG_LOG(LOG_ERROR), u"spUpFilterPin->QueryAccept failed!");
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (down->QueryAccept(mt) != S_OK) {
            LogWrite(DSG_LOG(LOG_ERROR), u"spDownFilterPin->QueryAccept failed!");
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    const HRESULT hr = m_spGraph->Connect(up, down);
    if (FAILED(hr))
        LogWrite(DSG_LOG(LOG_ERROR), u"spGb->ConnectDirect hr:0x%X", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CDSGraph::ConnectPins(IBaseFilter* up, IBaseFilter* down, int upOutput, const CMediaType* mt)
{
    if (!up || !down)
        return E_INVALIDARG;
    if (!m_spGraph)
        return E_POINTER;
    ComPtr<IPin> upPin;
    if (upOutput < 1 || FAILED(video::FindFilterPin(up, PINDIR_OUTPUT, upOutput - 1, -1, &upPin)))
        return E_FAIL;
    std::vector<IPin*> pins;
    HRESULT hr = down->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    HRESULT result = E_FAIL;
    for (IPin* p : pins) {
        PIN_DIRECTION d;
        if (FAILED(p->QueryDirection(&d)) || d != PINDIR_INPUT)
            continue;
        hr = ConnectChecked(upPin.Get(), p, mt);
        if (hr == VFW_E_TYPE_NOT_ACCEPTED && mt) {
            result = hr;
            break; // a refused type fails the connection
        }
        if (SUCCEEDED(hr)) {
            result = S_OK;
            break;
        }
        if (hr == HRESULT_DEVICE_NOT_READY) {
            result = hr;
            break;
        }
    }
    ReleasePins(pins);
    return result;
}

HRESULT CDSGraph::ConnectCapturePin(IBaseFilter* camera, IBaseFilter* down, const CMediaType* mt)
{
    if (!camera || !down)
        return E_INVALIDARG;
    if (!m_spGraph)
        return E_POINTER;
    ComPtr<IAMStreamConfig> config;
    if (FAILED(FindStreamConfig(camera, config)))
        return E_FAIL;
    ComQIPtr<IPin> capture(config.Get());
    ComPtr<IPin> input;
    if (!capture || FAILED(video::FindFilterPin(down, PINDIR_INPUT, 0, 1, &input)))
        return E_FAIL;
    return SUCCEEDED(ConnectChecked(capture.Get(), input.Get(), mt)) ? S_OK : E_FAIL;
}

HRESULT FindStreamConfig(IBaseFilter* filter, ComPtr<IAMStreamConfig>& out)
{
    out.Reset();
    return video::FindStreamConfigPin(filter, &out);
}

namespace {
// The first entry whose key (as `keyOf` reads it) equals `key` without regard to case, bound.
template <class KeyOf>
HRESULT BindFirstMatching(const std::vector<video::VideoDeviceMoniker>& list, const std::u16string& key, KeyOf keyOf,
                          ComPtr<IBaseFilter>& out)
{
    out.Reset();
    for (const video::VideoDeviceMoniker& d : list) {
        const std::u16string& value = keyOf(d);
        if (value.empty() || win::WStrICmp(value.c_str(), key.c_str()) != 0)
            continue;
        return d.BindToObject ? d.BindToObject(&out) : E_FAIL;
    }
    return S_FALSE;
}
} // namespace

HRESULT FindVideoDevice(const std::u16string& key, ComPtr<IBaseFilter>& out)
{
    return BindFirstMatching(
        video::EnumVideoInputDevices(), key,
        [](const video::VideoDeviceMoniker& d) -> const std::u16string& {
            return d.DevicePath.empty() ? d.FriendlyName : d.DevicePath;
        },
        out);
}

HRESULT FindQuantaSplitter(ComPtr<IBaseFilter>& out)
{
    return BindFirstMatching(
        video::EnumGraphFilters(), u"Quanta HDVM Splitter Filter",
        [](const video::VideoDeviceMoniker& d) -> const std::u16string& { return d.FriendlyName; }, out);
}

HRESULT FindMatchingCapability(IAMStreamConfig* config, const BITMAPINFOHEADER& wanted, CMediaType& out)
{
    if (!config)
        return E_POINTER;
    int count = 0, size = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr))
        return hr;
    std::vector<VideoCapability> caps;
    for (int i = 0; i < count; ++i) {
        CMediaType mt;
        VIDEO_STREAM_CONFIG_CAPS c;
        if (config->GetStreamCaps(i, &mt, &c) == S_OK)
            caps.push_back({mt, c.MinFrameInterval});
    }
    return SelectMatchingCapability(caps, wanted, out);
}

HRESULT FindMatchingFormat(IUnknown* object, const BITMAPINFOHEADER& wanted, CMediaType& out)
{
    ComQIPtr<IAMStreamConfig> config(object);
    return config ? FindMatchingCapability(config.Get(), wanted, out) : E_FAIL;
}
