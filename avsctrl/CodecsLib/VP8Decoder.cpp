#include "avsctrl/CodecsLib/VP8Codec.h"

#include "avsctrl/CodecsLib/I420Output.h"

#include "runtime/Log.h"

#include <vpx/vp8dx.h>

#include <atomic>

CVP8Decoder::CVP8Decoder() : CVideoDecoder(enVC_VP8) {}

CVP8Decoder::~CVP8Decoder() { CVP8Decoder::UnInit(); }

bool CVP8Decoder::Init(const BITMAPINFOHEADER* output)
{
    if (!output)
        return false;
    if (!IsI420OutputFormat(*output) || (output->biCompression != kFourCC_I420 && output->biCompression != BI_RGB))
        return false;
    m_outHeader = *output;
    m_outFormat = *output;
    UnInit();
    if (!InitVp8Decoder())
        return false;
    m_bInitialized = true;
    return true;
}

bool CVP8Decoder::InitVp8Decoder()
{
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = static_cast<unsigned>(GetVp8ThreadCount());
    vpx_codec_iface_t* iface = vpx_codec_vp8_dx();
    m_bConcealment = true;
    if (vpx_codec_dec_init(&m_codec, iface, &cfg, VPX_CODEC_USE_POSTPROC | VPX_CODEC_USE_ERROR_CONCEALMENT)) {
        // Debian builds libvpx without error concealment; lost data then shows as it arrives.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            LogVpxError(&m_codec, u"VP8 Decoder: error concealment not available, decoding without it");
        m_bConcealment = false;
        if (vpx_codec_dec_init(&m_codec, iface, &cfg, VPX_CODEC_USE_POSTPROC)) {
            LogVpxError(&m_codec, u"Failed to initialize decoder");
            return false;
        }
    }
    vp8_postproc_cfg_t pp{VP8_DEBLOCK | VP8_DEMACROBLOCK | VP8_MFQE, 4, 1};
    vpx_codec_control(&m_codec, VP8_SET_POSTPROC, &pp);
    return true;
}

bool CVP8Decoder::Decode(const BYTE* data, DWORD size)
{
    if (!m_bInitialized) {
        if (!InitVp8Decoder()) {
            LogWrite(LOG_SITE("codc", LOG_ERROR), u"Fail to init decoder");
            return false;
        }
        m_bInitialized = true;
    }
    if (!data || size == 0)
        return false;
    // A key frame names its size: one past the cap is dropped before libvpx allocates for it.
    vpx_codec_stream_info_t si{};
    si.sz = sizeof si;
    if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), data, size, &si) == VPX_CODEC_OK && si.is_kf) {
        const int64_t mbs = int64_t((si.w + 15) / 16) * ((si.h + 15) / 16);
        if (si.w == 0 || si.h == 0 || si.w > unsigned(kMaxSide) || si.h > unsigned(kMaxSide) || mbs > kMaxMacroblocks) {
            LogWrite(LOG_SITE("codc", LOG_ERROR), u"VP8 Decoder: picture of %ux%u refused", si.w, si.h);
            return false;
        }
    }
    if (vpx_codec_decode(&m_codec, data, size, nullptr, 15000))
        vpx_codec_error(&m_codec);
    bool produced = false;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_image_t* img = vpx_codec_get_frame(&m_codec, &iter)) {
        if (WritePicture(img))
            produced = true;
    }
    return produced;
}

bool CVP8Decoder::WritePicture(const vpx_image_t* img)
{
    if (img->fmt != VPX_IMG_FMT_I420)
        return false;
    const int w = static_cast<int>(img->d_w), h = static_cast<int>(img->d_h);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    const DWORD bytes = I420OutputBytes(m_outHeader, w, h);
    if (bytes == 0)
        return false;
    m_outHeader.biWidth = w;
    m_outHeader.biHeight = h;
    m_outHeader.biSizeImage = bytes;
    m_outFormat = m_outHeader;
    if (m_output.size() != bytes)
        m_output.assign(bytes, 0);
    m_dwOutputSize = bytes;
    return WriteI420Picture(img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y], img->planes[VPX_PLANE_U],
                            img->stride[VPX_PLANE_U], img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V], w, h,
                            m_outHeader, m_output.data());
}

void CVP8Decoder::UnInit()
{
    if (m_bInitialized)
        vpx_codec_destroy(&m_codec);
    m_bInitialized = false;
    m_output.clear();
    m_output.shrink_to_fit();
    m_dwOutputSize = 0;
}
