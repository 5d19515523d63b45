#include "devices/HwH264Decoder.h"

#include "devices/ColorConverter.h"
#include "devices/On2EncoderFilter.h"
#include "devices/VSSource.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/win/LeBytes.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstdlib>

#define HWD_SITE(level) LOG_SITE_NAMED("mdut", u"HwH264Decoder", level)

namespace {

constexpr DWORD kYV12 = MakeFourCC('Y', 'V', '1', '2');

std::u16string Label(const BITMAPINFOHEADER& h)
{
    std::u16string s = u"HwDecoderCam: " + FormatLabel(h);
    if (h.biCompression == BI_RGB)
        s += u"  ";
    return s;
}

struct DecodeError {
    HRESULT hr;
};

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw DecodeError{hr};
}

} // namespace

CMediaType MakeH264StreamType(LONG w, LONG h)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_H264;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
    mt.formattype = FORMAT_VideoInfo2;
    mt.format.assign(112, 0);
    win::LeWriter wr(mt.format.data(), mt.format.size());
    const BYTE rects[32] = {}; // rcSource, rcTarget
    wr.Bytes(rects, sizeof rects);
    wr.U32(442368000);
    wr.U32(0);
    wr.U64(1000000);
    wr.U32(0);
    wr.U32(0);
    wr.U32(4);
    wr.U32(3);
    wr.U32(0);
    wr.U32(0);
    wr.U32(40);
    wr.I32(w);
    wr.I32(h);
    wr.U16(1);
    wr.U16(0);
    wr.U32(MakeFourCC('H', '2', '6', '4'));
    const LONG stride = ((w * 24 + 7) / 8 + 3) & ~3;
    wr.U32(static_cast<DWORD>(std::labs(h) * stride));
    wr.I32(2868);
    wr.I32(3128);
    wr.U32(0);
    wr.U32(0);
    return mt;
}

CHwH264Decoder::~CHwH264Decoder()
{
    CriticalSectionLock g(m_cs);
    if (ComQIPtr<ISampleGrabber> sg = [&] {
            ComPtr<IBaseFilter> f;
            m_graph.FindFilterByName(u"Grabber", f);
            return ComQIPtr<ISampleGrabber>(f.Get());
        }();
        sg)
        sg->SetCallback(nullptr, 0); // a frame being handed out ends first
    m_graph.DestroyGraph();
    m_spDecoder.Reset();
    m_spSource.Reset();
}

bool CHwH264Decoder::Create()
{
    CriticalSectionLock g(m_cs);
    HRESULT hr = S_OK;
    try {
        IBaseFilter* decoder = nullptr;
        Check(video::CreateFilterInstance(CLSID_BrcmHdNsDecoder, &decoder));
        m_spDecoder.Attach(decoder);
        Check(m_graph.CreateGraph());
        IUnknown* unk = nullptr;
        Check(CreateVideoSource(&unk));
        ComPtr<IUnknown> hold;
        hold.Attach(unk);
        ComQIPtr<IBaseFilter> source(unk);
        Check(source ? S_OK : E_NOINTERFACE);
        m_spSource = source.Get();
        Check(m_graph.AddFilter(m_spSource.Get(), u"Video Stream"));
        Check(m_graph.AddFilter(m_spDecoder.Get(), u"BRCM HD NS Decoder"));
        ComPtr<IBaseFilter> cc, grabber;
        cc.Attach(CColorConverter::Create());
        grabber.Attach(CSGrabber::Create());
        Check(m_graph.AddFilter(cc.Get(), u"Color Convert"));
        Check(m_graph.AddFilter(grabber.Get(), u"Grabber"));
        return true;
    } catch (const DecodeError& e) {
        hr = e.hr;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    LogWrite(HWD_SITE(LOG_ERROR), u"CHwH264Decoder::Create failed. hr:0x%X", static_cast<unsigned>(hr));
    m_graph.DestroyGraph();
    m_spDecoder.Reset();
    m_spSource.Reset();
    return false;
}

bool CHwH264Decoder::Run(WORD streamId, int width, int height, const std::vector<DWORD>& accepted)
{
    CriticalSectionLock g(m_cs);
    if (m_wStreamId != 0 && m_wStreamId != streamId)
        return false;
    HRESULT hr = m_spSource ? S_OK : E_POINTER;
    if (SUCCEEDED(hr)) {
        m_bYV12Output = std::find(accepted.begin(), accepted.end(), kYV12) != accepted.end();
        m_graph.StopGraph();
        m_nWidth = width;
        m_nHeight = height;
        m_graph.DisconnectAll();
        hr = ConnectFilters();
        if (SUCCEEDED(hr))
            hr = m_graph.RunGraph();
    }
    if (FAILED(hr)) {
        LogWrite(HWD_SITE(LOG_ERROR), u"CHwH264Decoder::Run failed. hr:0x%X", static_cast<unsigned>(hr));
        m_wStreamId = 0;
        return false;
    }
    m_wStreamId = streamId;
    return true;
}

HRESULT CHwH264Decoder::ConnectFilters()
{
    HRESULT hr = S_OK;
    try {
        ComQIPtr<IVideoStream> stream;
        {
            ComPtr<IPin> out;
            Check(m_graph.FindPin(m_spSource.Get(), PINDIR_OUTPUT, 0, -1, out));
            stream = out.Get();
        }
        Check(stream ? S_OK : E_NOINTERFACE);
        const CMediaType h264 = MakeH264StreamType(m_nWidth, m_nHeight);
        Check(stream->SetMediaType(&h264));
        Check(m_graph.ConnectPins(m_spSource.Get(), m_spDecoder.Get(), 1, nullptr));
        CMediaType offered;
        BITMAPINFOHEADER oh;
        if (SUCCEEDED(m_graph.GetPinMediaType(m_spDecoder.Get(), PINDIR_OUTPUT, 0, offered)) &&
            GetBitmapHeader(offered, &oh) == S_OK)
            LogWrite(HWD_SITE(LOG_INFO), u"%s", Label(oh).c_str());
        ComPtr<IBaseFilter> upstream = m_spDecoder, grabber;
        Check(m_graph.FindFilterByName(u"Grabber", grabber));
        if (!m_bYV12Output) {
            ComPtr<IBaseFilter> cc;
            Check(m_graph.FindFilterByName(u"Color Convert", cc));
            ComQIPtr<IColorConverter> conf(cc.Get());
            Check(conf ? S_OK : E_NOINTERFACE);
            CMediaType in = MakeVideoType(MEDIASUBTYPE_YV12, m_nWidth, m_nHeight, 0);
            CMediaType rgb;
            Check(MakeTypeOfHeader(MakeCaptureHeader(BI_RGB, 24, m_nWidth, m_nHeight), rgb));
            Check(conf->SetInputType(&in));
            Check(conf->SetOutputType(&rgb));
            Check(m_graph.ConnectPins(m_spDecoder.Get(), cc.Get(), 1, nullptr));
            upstream = cc;
        }
        Check(InstallGrabberCallback(grabber.Get(), this));
        {
            // YV12 output: the grabber takes YV12 only. Otherwise a restriction of an earlier run goes.
            ComQIPtr<ISampleGrabber> sg(grabber.Get());
            CMediaType only;
            if (m_bYV12Output) {
                only.majortype = MEDIATYPE_Video;
                only.subtype = MEDIASUBTYPE_YV12;
                only.formattype = FORMAT_VideoInfo2;
            }
            Check(sg ? sg->SetMediaType(&only) : E_NOINTERFACE);
        }
        Check(m_graph.ConnectPins(upstream.Get(), grabber.Get(), 1, nullptr));
        ComPtr<IPin> gin;
        Check(m_graph.FindPin(grabber.Get(), PINDIR_INPUT, 0, -1, gin));
        CMediaType got;
        Check(gin->ConnectionMediaType(&got));
        BITMAPINFOHEADER out;
        Check(GetBitmapHeader(got, &out));
        {
            std::lock_guard lock(m_formatLock);
            m_bmiOutput = out;
        }
        LogWrite(HWD_SITE(LOG_INFO), u"HwDecoder: Current Format");
        LogWrite(HWD_SITE(LOG_INFO), u"%s", Label(out).c_str());
    } catch (const DecodeError& e) {
        hr = e.hr;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr))
        LogWrite(HWD_SITE(LOG_ERROR), u"CHwH264Decoder::ConnectFilters failed. hr:0x%X", static_cast<unsigned>(hr));
    return hr;
}

bool CHwH264Decoder::Stop()
{
    CriticalSectionLock g(m_cs);
    m_graph.StopGraph();
    m_wStreamId = 0;
    return true;
}

WORD CHwH264Decoder::GetStreamId()
{
    CriticalSectionLock g(m_cs);
    return m_wStreamId;
}

bool CHwH264Decoder::IsRunning() { return GetStreamId() != 0; }

BITMAPINFOHEADER CHwH264Decoder::OutputFormat()
{
    std::lock_guard lock(m_formatLock);
    return m_bmiOutput;
}

bool CHwH264Decoder::PushFrame(const BYTE* data, UINT size)
{
    if (!m_spSource)
        return false;
    ComPtr<IPin> out;
    if (FAILED(video::FindFilterPin(m_spSource.Get(), PINDIR_OUTPUT, 0, -1, &out)))
        return false;
    ComQIPtr<IVideoStream> stream(out.Get());
    if (stream)
        stream->PushFrame(data, size);
    return true;
}

int CHwH264Decoder::OnSampleCB(int, IMediaSample* sample)
{
    if (!sample || !m_pNotify)
        return 0;
    // A sample that carries a type of its own announces a new picture format; the others keep the
    // format the grabber was connected with (dropping them would lose every frame after the first).
    CMediaType mt;
    BITMAPINFOHEADER h;
    if (sample->GetMediaType(&mt) == S_OK && GetBitmapHeader(mt, &h) == S_OK) {
        std::lock_guard lock(m_formatLock);
        m_bmiOutput = h;
    } else {
        h = OutputFormat();
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    m_pNotify->OnDecodedFrame(&h, m_wStreamId.load(), data, sample->GetActualDataLength());
    return 0;
}

void CHwH264Decoder::OnBufferCB(int, const BYTE* data, int size)
{
    if (!m_pNotify)
        return;
    const BITMAPINFOHEADER h = OutputFormat();
    m_pNotify->OnDecodedFrame(&h, m_wStreamId.load(), data, size);
}
