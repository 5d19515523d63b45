#include "avsctrl/CodecsLib/H264Codec.h"

#include "runtime/Log.h"

#include <wels/codec_api.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

namespace {

// The libswscale source format of an input FourCC that needs converting; AV_PIX_FMT_NONE for the two
// planar forms openh264 takes directly and for formats without a converter.
AVPixelFormat ConvertedFormat(DWORD fourcc)
{
    switch (fourcc) {
    case kFourCC_YUY2:
    case kFourCC_YUYV:
        return AV_PIX_FMT_YUYV422;
    case kFourCC_UYVY:
        return AV_PIX_FMT_UYVY422;
    case kFourCC_BGR3:
        return AV_PIX_FMT_BGR24;
    case kFourCC_BGR4:
    case kFourCC_BGRA:
        return AV_PIX_FMT_BGR0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

} // namespace

FrameLayout GetFrameLayout(DWORD fourcc, LONG width, LONG height)
{
    const int64_t w = width < 0 ? -int64_t(width) : width;
    const int64_t h = height < 0 ? -int64_t(height) : height;
    FrameLayout l;
    l.stride = static_cast<LONG>(w);
    switch (fourcc) {
    case kFourCC_I420:
    case kFourCC_YV12:
        l.frameBytes = static_cast<DWORD>(w * h * 12 / 8);
        break;
    case kFourCC_YUY2:
    case kFourCC_YUYV:
    case kFourCC_UYVY:
        l.stride = static_cast<LONG>(2 * w);
        l.frameBytes = static_cast<DWORD>(2 * w * h);
        break;
    case kFourCC_BGR3:
        l.stride = static_cast<LONG>(-3 * w);
        l.startOffset = static_cast<DWORD>(3 * w * (h - 1));
        l.frameBytes = static_cast<DWORD>(3 * w * h);
        break;
    case kFourCC_BGR4:
    case kFourCC_BGRA:
        l.stride = static_cast<LONG>(-4 * w);
        l.startOffset = static_cast<DWORD>(4 * w * (h - 1));
        l.frameBytes = static_cast<DWORD>(4 * w * h);
        break;
    case kFourCC_v210:
        l.stride = static_cast<LONG>(((128 * w / 6) / 8 + 127) / 128 * 128);
        l.frameBytes = static_cast<DWORD>(int64_t(l.stride) * h);
        break;
    default:
        break;
    }
    return l;
}

CH264Encoder::CH264Encoder() : CVideoEncoder(enVC_H264) {}

CH264Encoder::~CH264Encoder() { CH264Encoder::UnInit(); }

int CH264Encoder::InitRGB24(int width, int height, int quality, int bitRate, int frameRate, int keyFrameInterval)
{
    const BITMAPINFOHEADER h = MakeRGB24Header(width, height);
    return Init(&h, quality, bitRate, frameRate, keyFrameInterval);
}

void CH264Encoder::ApplyRate(int bitRate, int frameRate, int keyFrameInterval)
{
    H264EncoderSettings& s = m_settings;
    s.bit_rate = bitRate < 0 ? m_defaultBitRate : bitRate * 1000;
    s.max_bit_rate = 2 * s.bit_rate;
    s.bit_rate_buffer_size = 4 * s.bit_rate;
    s.vbv_buffer_fullness = 0;
    s.vbv_buffer_fullness_trg = 4 * s.bit_rate;
    s.vbv_buffer_units = 1;
    if (frameRate > 0)
        s.frame_rate = frameRate;
    s.num_units_in_tick = s.frame_rate > 0 ? static_cast<int>(s.time_scale / s.frame_rate) : 0;
    s.idr_interval = keyFrameInterval;
}

int CH264Encoder::Init(const BITMAPINFOHEADER* input, int quality, int bitRate, int frameRate, int keyFrameInterval)
{
    UnInit();
    CriticalSectionLock lock(m_cs);
    m_dwFrameCounter = 0;
    if (!input || input->biWidth <= 0 || input->biHeight == 0)
        return 0;
    const LONG width = input->biWidth;
    const LONG height = input->biHeight < 0 ? -input->biHeight : input->biHeight;

    DWORD fourcc = input->biCompression;
    if (fourcc == BI_RGB)
        fourcc = input->biBitCount == 24 ? kFourCC_BGR3 : input->biBitCount == 32 ? kFourCC_BGRA : 0;
    const bool planar = fourcc == kFourCC_I420 || fourcc == kFourCC_YV12;
    if ((!planar && ConvertedFormat(fourcc) == AV_PIX_FMT_NONE) || (width | height) & 1) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"H.264 Encoder: input format not supported. Terminating..");
        return 0;
    }
    m_fourcc = fourcc;
    m_width = width;
    m_height = height;
    m_layout = GetFrameLayout(fourcc, width, height);
    m_pInFormat.reset(new BITMAPINFOHEADER(*input));
    m_pInFormat->biCompression = fourcc;

    if (WelsCreateSVCEncoder(&m_encoder) != 0 || !m_encoder) {
        m_encoder = nullptr;
        LogWrite(LOG_SITE("codc", LOG_ERROR),
                 u"H.264 Encoder: Cannot create the encoder instance, h264OutVideoNew failed. Terminating..");
        UnInit();
        return 0;
    }
    int quiet = WELS_LOG_QUIET;
    m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    SEncParamExt p;
    m_encoder->GetDefaultParams(&p);
    m_defaultBitRate = p.iTargetBitrate;
    m_settings = H264EncoderSettings();
    m_settings.frame_rate = p.fMaxFrameRate;
    ApplyRate(bitRate, frameRate, keyFrameInterval);
    m_settings.def_horizontal_size = width;
    m_settings.def_vertical_size = height;

    // A camera picture at a time, each returned at once: real-time usage, no frame skipping, one
    // thread, and the two slices per picture of the slice settings.
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = width;
    p.iPicHeight = height;
    p.fMaxFrameRate = static_cast<float>(m_settings.frame_rate);
    p.uiIntraPeriod = m_settings.idr_interval > 0 ? static_cast<unsigned>(m_settings.idr_interval) : 0;
    p.bEnableFrameSkip = false;
    p.iMultipleThreadIdc = 1;
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    // openh264's default is no bit rate at all: constant quantiser without rate control.
    p.iRCMode = RC_OFF_MODE;
    if (m_settings.bit_rate > 0) {
        p.iRCMode = RC_BITRATE_MODE;
        p.iTargetBitrate = m_settings.bit_rate;
        p.iMaxBitrate = m_settings.max_bit_rate;
    }
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = p.fMaxFrameRate;
    layer.iSpatialBitrate = p.iTargetBitrate;
    layer.iMaxSpatialBitrate = p.iMaxBitrate;
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = static_cast<unsigned>(m_settings.slice_arg);
    if (m_encoder->InitializeExt(&p) != cmResultSuccess) {
        LogWrite(LOG_SITE("codc", LOG_ERROR),
                 u"H.264 Encoder: Invalid settings, h264OutVideoChkSettings failed. Terminating..");
        UnInit();
        return 0;
    }
    int format = videoFormatI420;
    m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    m_hCodec = m_encoder;

    const AVPixelFormat src = ConvertedFormat(fourcc);
    if (src != AV_PIX_FMT_NONE) {
        m_sws = sws_getContext(width, height, src, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                               nullptr, nullptr);
        // With room after the last row: libswscale's vector code may write a little past a row's end.
        m_i420.assign(size_t(width) * height * 3 / 2 + 256, 0);
        if (!m_sws) {
            UnInit();
            return 0;
        }
    }
    m_dwOutCapacity = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    m_pOutBuffer.reset(new (std::nothrow) BYTE[m_dwOutCapacity]);
    if (!m_pOutBuffer) {
        UnInit();
        return 0;
    }
    m_pOutFormat.reset(new BITMAPINFOHEADER(MakeVideoHeader(kFourCC_H264, width, height, 24)));
    m_nFrameRate = static_cast<int>(m_settings.frame_rate);
    return 1;
}

bool CH264Encoder::ConvertToI420(const BYTE* frame)
{
    const BYTE* src[4] = {frame + m_layout.startOffset, nullptr, nullptr, nullptr};
    const int srcStride[4] = {m_layout.stride, 0, 0, 0};
    BYTE* y = m_i420.data();
    BYTE* dst[4] = {y, y + m_width * m_height, y + m_width * m_height * 5 / 4, nullptr};
    const int dstStride[4] = {m_width, m_width / 2, m_width / 2, 0};
    return sws_scale(m_sws, src, srcStride, 0, m_height, dst, dstStride) == m_height;
}

int CH264Encoder::Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame)
{
    CriticalSectionLock lock(m_cs);
    if (!m_encoder || !frame || frameSize < m_layout.frameBytes || !data || !size || !keyFrame)
        return 0;
    if (*keyFrame == 1) {
        m_dwKeyFrameNumber = m_dwFrameCounter;
        m_encoder->ForceIntraFrame(true);
    }
    *keyFrame = 0;

    const BYTE* planes = frame;
    if (m_sws) {
        if (!ConvertToI420(frame))
            return 0;
        planes = m_i420.data();
    }
    SSourcePicture pic;
    std::memset(&pic, 0, sizeof pic);
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = m_width;
    pic.iPicHeight = m_height;
    const int lumaBytes = m_width * m_height;
    BYTE* base = const_cast<BYTE*>(planes);
    pic.pData[0] = base;
    pic.pData[1] = base + lumaBytes;
    pic.pData[2] = base + lumaBytes + lumaBytes / 4;
    if (m_fourcc == kFourCC_YV12)
        std::swap(pic.pData[1], pic.pData[2]);
    pic.iStride[0] = m_width;
    pic.iStride[1] = pic.iStride[2] = m_width / 2;
    pic.uiTimeStamp = m_settings.frame_rate > 0 ? static_cast<long long>(m_dwFrameCounter * 1000.0 / m_settings.frame_rate) : 0;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (m_encoder->EncodeFrame(&pic, &info) != cmResultSuccess)
        return 0;
    // openh264 hands every accepted picture back from this call; a skipped or empty one is a failure.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid || info.iFrameSizeInBytes <= 0)
        return 0;
    DWORD used = 0;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        DWORD layerBytes = 0;
        for (int n = 0; n < layer.iNalCount; ++n)
            layerBytes += static_cast<DWORD>(layer.pNalLengthInByte[n]);
        if (layerBytes > m_dwOutCapacity - used)
            return 0;
        std::memcpy(m_pOutBuffer.get() + used, layer.pBsBuf, layerBytes);
        used += layerBytes;
    }
    m_dwLastLength = used;
    m_wFrameType = info.eFrameType == videoFrameTypeIDR ? 1 : 0;
    *data = m_pOutBuffer.get();
    *size = used;
    *keyFrame = m_wFrameType == 1 ? 1 : 0;
    ++m_dwFrameCounter;
    return 1;
}

void CH264Encoder::SetRate(int, int bitRate, int frameRate, int keyFrameInterval)
{
    CriticalSectionLock lock(m_cs);
    if (!m_encoder)
        return;
    ApplyRate(bitRate, frameRate, keyFrameInterval);
    if (m_settings.bit_rate > 0) {
        SBitrateInfo rate{SPATIAL_LAYER_ALL, m_settings.bit_rate};
        m_encoder->SetOption(ENCODER_OPTION_BITRATE, &rate);
        SBitrateInfo peak{SPATIAL_LAYER_ALL, m_settings.max_bit_rate};
        m_encoder->SetOption(ENCODER_OPTION_MAX_BITRATE, &peak);
    }
    float fps = static_cast<float>(m_settings.frame_rate);
    m_encoder->SetOption(ENCODER_OPTION_FRAME_RATE, &fps);
    int idr = m_settings.idr_interval > 0 ? m_settings.idr_interval : 0;
    m_encoder->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idr);
    m_nFrameRate = static_cast<int>(m_settings.frame_rate);
}

void CH264Encoder::UnInit()
{
    CriticalSectionLock lock(m_cs);
    if (m_encoder) {
        m_encoder->Uninitialize();
        WelsDestroySVCEncoder(m_encoder);
        m_encoder = nullptr;
    }
    m_hCodec = nullptr;
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_i420.clear();
    m_dwOutCapacity = 0;
    m_dwLastLength = 0;
    CVideoEncoder::UnInit();
}

H264EncoderSettings CH264Encoder::GetSettings() const
{
    CriticalSectionLock lock(m_cs);
    return m_settings;
}

FrameLayout CH264Encoder::GetInputLayout() const
{
    CriticalSectionLock lock(m_cs);
    return m_layout;
}

DWORD CH264Encoder::GetKeyFrameNumber() const
{
    CriticalSectionLock lock(m_cs);
    return m_dwKeyFrameNumber;
}

DWORD CH264Encoder::GetFrameCounter() const
{
    CriticalSectionLock lock(m_cs);
    return m_dwFrameCounter;
}
