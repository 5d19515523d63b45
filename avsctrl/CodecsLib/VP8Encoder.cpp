#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/CodecsLib/VP8Codec.h"

#include "platform/win/Text.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <vpx/vp8cx.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int GetVp8ThreadCount()
{
    // Counting visits every processor once; the answer does not change while the program runs.
    static const int threads = [] {
        CPUAssembly cpu;
        int16_t logical = 0, physical = 0;
        const int status = cpu.GetCpuCounts(logical, physical);
        if (status == 4 || physical <= 0 || physical == 255)
            return 2;
        return std::max<int>(2, std::min<int>(physical, 64));
    }();
    return threads;
}

void LogVpxError(vpx_codec_ctx_t* ctx, const char16_t* message)
{
    const std::u16string error = win::ToU16(vpx_codec_error(ctx) ? vpx_codec_error(ctx) : "");
    LogWrite(LOG_SITE("codc", LOG_ERROR), u"%s: %s", message, error.c_str());
    if (const char* detail = vpx_codec_error_detail(ctx)) {
        const std::u16string d = win::ToU16(detail);
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"    %s", d.c_str());
    }
}

CVP8Encoder::CVP8Encoder() : CVideoEncoder(enVC_VP8) {}

CVP8Encoder::~CVP8Encoder() { CVP8Encoder::UnInit(); }

int CVP8Encoder::InitRGB24(int, int, int, int, int, int)
{
    LogWrite(LOG_SITE("codc", LOG_ERROR), u"CVP8Encoder::InitRGB24 is not supported");
    return 0;
}

int CVP8Encoder::Init(const BITMAPINFOHEADER* input, int, int bitRate, int frameRate, int keyFrameInterval)
{
    UnInit();
    CriticalSectionLock lock(m_cs);
    if (!input)
        return 0;
    const int threads = GetVp8ThreadCount();
    m_pInFormat.reset(new BITMAPINFOHEADER(*input));
    DWORD fourcc = input->biCompression;
    if (fourcc == BI_RGB)
        fourcc = input->biBitCount == 24 ? kFourCC_BGR3 : input->biBitCount == 32 ? kFourCC_BGRA : 0;
    m_fourcc = fourcc;
    m_width = input->biWidth;
    m_height = input->biHeight < 0 ? -input->biHeight : input->biHeight;

    vpx_codec_iface_t* iface = vpx_codec_vp8_cx();
    if (const vpx_codec_err_t err = vpx_codec_enc_config_default(iface, &m_cfg, 0)) {
        std::printf("Failed to get config: %s\n", vpx_codec_err_to_string(err));
        return 0;
    }
    const int fps = frameRate > 0 ? frameRate : 30;
    m_cfg.g_threads = static_cast<unsigned>(threads);
    m_cfg.g_profile = 0;
    m_cfg.g_w = static_cast<unsigned>(input->biWidth);
    m_cfg.g_h = static_cast<unsigned>(m_height);
    m_cfg.g_timebase = {1, fps};
    m_cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT | VPX_ERROR_RESILIENT_PARTITIONS;
    m_cfg.g_pass = VPX_RC_ONE_PASS;
    m_cfg.g_lag_in_frames = 0;
    m_cfg.rc_end_usage = VPX_CBR;
    m_cfg.rc_target_bitrate = bitRate > 0 ? static_cast<unsigned>(bitRate) : m_cfg.rc_target_bitrate;
    m_cfg.rc_min_quantizer = 4;
    m_cfg.rc_max_quantizer = 48;
    m_cfg.rc_undershoot_pct = 100;
    m_cfg.rc_overshoot_pct = 15;
    m_cfg.rc_buf_sz = 1000;
    m_cfg.rc_buf_initial_sz = 500;
    m_cfg.rc_buf_optimal_sz = 600;
    m_cfg.rc_2pass_vbr_bias_pct = 50;
    m_cfg.rc_2pass_vbr_minsection_pct = 100;
    m_cfg.rc_2pass_vbr_maxsection_pct = 300;
    m_cfg.kf_mode = VPX_KF_DISABLED;
    m_cfg.kf_min_dist = 45;
    m_cfg.kf_max_dist = 45;

    if (input->biWidth < 16 || m_height < 16 || (input->biWidth & 1) || (m_height & 1) || input->biHeight < 0)
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Invalid resolution: %dx%d", int(input->biWidth), int(input->biHeight));

    if (input->biWidth > 0 && m_height > 0 &&
        vpx_img_alloc(&m_image, VPX_IMG_FMT_I420, unsigned(input->biWidth), unsigned(m_height), 1))
        m_bImage = true;
    else
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Failed to allocate image: %dx%d", int(input->biWidth),
                 int(input->biHeight));

    if (vpx_codec_enc_init(&m_codec, iface, &m_cfg, 0)) {
        LogVpxError(&m_codec, u"Failed to initialize encoder");
        if (m_bImage)
            vpx_img_free(&m_image);
        m_bImage = false;
        return 0;
    }
    // A real-time camera stream: the controls in the order the encoder expects them.
    vpx_codec_control(&m_codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300u);
    vpx_codec_control(&m_codec, VP8E_SET_ENABLEAUTOALTREF, 1u);
    vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, -6);
    vpx_codec_control(&m_codec, VP8E_SET_STATIC_THRESHOLD, 800u);
    vpx_codec_control(&m_codec, VP8E_SET_ENABLEAUTOALTREF, 1u);
    vpx_codec_control(&m_codec, VP8E_SET_TUNING, int(VP8_TUNE_PSNR));
    vpx_codec_control(&m_codec, VP8E_SET_ARNR_TYPE, 3u);
    vpx_codec_control(&m_codec, VP8E_SET_ARNR_STRENGTH, 5u);
    vpx_codec_control(&m_codec, VP8E_SET_ARNR_MAXFRAMES, 7u);
    vpx_codec_control(&m_codec, VP8E_SET_SHARPNESS, 0u);
    vpx_codec_control(&m_codec, VP8E_SET_TOKEN_PARTITIONS, int(VP8_EIGHT_TOKENPARTITION));

    m_nBitRate = static_cast<int>(m_cfg.rc_target_bitrate);
    m_nFrameRate = fps;
    m_nKeyFrameInterval = keyFrameInterval;
    m_bForceKeyFrame = false;
    m_bInitialized = true;
    m_hCodec = &m_codec;
    m_dwFrameCounter = 0;
    return 1;
}

bool CVP8Encoder::CopyToImage(const BYTE* frame, DWORD frameSize)
{
    const int w = static_cast<int>(m_width), h = static_cast<int>(m_height);
    const DWORD need = GetFrameLayout(m_fourcc, w, h).frameBytes;
    if (need == 0 || frameSize < need)
        return false;
    uint8_t* y = m_image.planes[VPX_PLANE_Y];
    uint8_t* u = m_image.planes[VPX_PLANE_U];
    uint8_t* v = m_image.planes[VPX_PLANE_V];
    const int sy = m_image.stride[VPX_PLANE_Y], su = m_image.stride[VPX_PLANE_U], sv = m_image.stride[VPX_PLANE_V];
    switch (m_fourcc) {
    case kFourCC_I420:
    case kFourCC_YV12: {
        // Chroma planes of w / 2 x h / 2 as cameras lay them out.
        const BYTE* fu = frame + size_t(w) * h;
        const BYTE* fv = fu + size_t(w / 2) * (h / 2);
        if (m_fourcc == kFourCC_YV12)
            std::swap(fu, fv);
        libyuv::CopyPlane(frame, w, y, sy, w, h);
        libyuv::CopyPlane(fu, w / 2, u, su, w / 2, h / 2);
        libyuv::CopyPlane(fv, w / 2, v, sv, w / 2, h / 2);
        return true;
    }
    case kFourCC_YUY2:
    case kFourCC_YUYV:
        return libyuv::YUY2ToI420(frame, 2 * w, y, sy, u, su, v, sv, w, h) == 0;
    case kFourCC_UYVY:
        return libyuv::UYVYToI420(frame, 2 * w, y, sy, u, su, v, sv, w, h) == 0;
    case kFourCC_BGR3:
        // Bottom-up RGB: a negative height reads it from its last row, so the picture comes out upright.
        return libyuv::RGB24ToI420(frame, 3 * w, y, sy, u, su, v, sv, w, -h) == 0;
    case kFourCC_BGRA:
    case kFourCC_BGR4:
        return libyuv::ARGBToI420(frame, 4 * w, y, sy, u, su, v, sv, w, -h) == 0;
    default:
        return false;
    }
}

int CVP8Encoder::Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame)
{
    CriticalSectionLock lock(m_cs);
    if (!m_bInitialized || !m_bImage || !frame || !data || !size)
        return 0;
    const DWORD interval = m_nKeyFrameInterval > 0 ? DWORD(m_nKeyFrameInterval) : 1;
    if (m_dwFrameCounter % interval == 0)
        m_bForceKeyFrame = true;
    vpx_enc_frame_flags_t flags = 0;
    if (m_bForceKeyFrame || (keyFrame && *keyFrame)) {
        flags |= VPX_EFLAG_FORCE_KF;
        m_bForceKeyFrame = false;
    }
    if (!CopyToImage(frame, frameSize)) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"VP8 Encoder: frame of %u bytes does not hold the picture", frameSize);
        return 0;
    }
    const unsigned long deadline = m_nFrameRate > 0 ? 1000000ul / unsigned(m_nFrameRate) / 2 : VPX_DL_REALTIME;
    if (vpx_codec_encode(&m_codec, &m_image, m_dwFrameCounter, 1, flags, deadline)) {
        LogVpxError(&m_codec, u"Failed to encode frame");
        return 0;
    }
    ++m_dwFrameCounter;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&m_codec, &iter)) {
        if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) {
            *data = static_cast<const BYTE*>(pkt->data.frame.buf);
            *size = static_cast<DWORD>(pkt->data.frame.sz);
            if (keyFrame)
                *keyFrame = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) ? 1 : 0;
            return 1;
        }
        if (pkt->kind == VPX_CODEC_PSNR_PKT)
            LogWrite(LOG_SITE("codc", LOG_INFO), u"PSNR: %f", pkt->data.psnr.psnr[0]);
    }
    LogWrite(LOG_SITE("codc", LOG_ERROR), u"Not encoded frame");
    return 0;
}

void CVP8Encoder::SetRate(int, int bitRate, int frameRate, int keyFrameInterval)
{
    CriticalSectionLock lock(m_cs);
    if (!m_bInitialized)
        return;
    bool changed = false;
    vpx_codec_enc_cfg_t cfg = m_cfg;
    const double current = m_nBitRate;
    const bool rateChanged = current > 0 ? std::fabs(current - bitRate) / current > 0.15 : bitRate != m_nBitRate;
    if (rateChanged && bitRate > 0) {
        cfg.rc_target_bitrate = static_cast<unsigned>(bitRate);
        m_bForceKeyFrame = true;
        changed = true;
    }
    if (frameRate != m_nFrameRate && frameRate > 0) {
        cfg.g_timebase = {1, frameRate};
        changed = true;
    }
    if (keyFrameInterval != m_nKeyFrameInterval) {
        cfg.kf_min_dist = cfg.kf_max_dist = static_cast<unsigned>(std::max(keyFrameInterval, 0));
        changed = true;
    }
    if (changed && vpx_codec_enc_config_set(&m_codec, &cfg)) {
        const std::u16string error = win::ToU16(vpx_codec_error(&m_codec));
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Failed to set config: %s", error.c_str());
        return;
    }
    m_cfg = cfg;
    m_nBitRate = bitRate;
    if (frameRate > 0)
        m_nFrameRate = frameRate;
    m_nKeyFrameInterval = keyFrameInterval;
}

void CVP8Encoder::UnInit()
{
    CriticalSectionLock lock(m_cs);
    if (m_bInitialized) {
        if (m_bImage)
            vpx_img_free(&m_image);
        if (vpx_codec_destroy(&m_codec))
            LogVpxError(&m_codec, u"Failed to destroy codec");
    }
    m_bImage = false;
    m_bInitialized = false;
    m_hCodec = nullptr;
    m_pInFormat.reset();
    m_pOutFormat.reset();
}

int CVP8Encoder::GetBitRate() const
{
    CriticalSectionLock lock(m_cs);
    return m_nBitRate;
}

int CVP8Encoder::GetFrameRate() const
{
    CriticalSectionLock lock(m_cs);
    return m_nFrameRate;
}

int CVP8Encoder::GetKeyFrameInterval() const
{
    CriticalSectionLock lock(m_cs);
    return m_nKeyFrameInterval;
}

vpx_codec_enc_cfg_t CVP8Encoder::GetConfig() const
{
    CriticalSectionLock lock(m_cs);
    return m_cfg;
}

bool CVP8Encoder::IsInitialized() const
{
    CriticalSectionLock lock(m_cs);
    return m_bInitialized;
}
