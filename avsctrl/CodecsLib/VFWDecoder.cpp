#include "avsctrl/CodecsLib/VFWDecoder.h"

#include "avsctrl/CodecsLib/LibavLog.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/Log.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_rgb.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

constexpr DWORD kFourCC_MJPG = MakeFourCC('M', 'J', 'P', 'G');

// libswscale's vector code may write a little past a row's end: its output gets room after the last row.
constexpr size_t kScalerSlack = 256;

bool OwnFormat(DWORD fourcc)
{
    return fourcc == kFourCC_I420 || fourcc == kFourCC_YV12 || fourcc == kFourCC_YUY2 || fourcc == kFourCC_UYVY ||
           fourcc == kFourCC_MJPG;
}

} // namespace

CVFWDecoder::CVFWDecoder()
{
    m_inHeader = BITMAPINFOHEADER();
    m_outHeader = BITMAPINFOHEADER();
    BuildYuvTables(m_tables);
}

CVFWDecoder::~CVFWDecoder() { Close(); }

bool CVFWDecoder::Open(DWORD fourcc, const BITMAPINFOHEADER* input)
{
    Close();
    if (!input)
        return false;
    m_fourcc = fourcc;
    const LONG w = input->biWidth;
    const LONG h = input->biHeight < 0 ? -input->biHeight : input->biHeight;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CVFWDecoder::Open: picture of %dx%d refused", int(w), int(h));
        Close();
        return false;
    }
    // The YUV layouts pair columns: an odd width does not describe a camera picture.
    if (OwnFormat(fourcc) && fourcc != kFourCC_MJPG && (w & 1)) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CVFWDecoder::Open: odd width %d refused", int(w));
        Close();
        return false;
    }
    m_inHeader = *input;
    m_outHeader = *input;
    m_outHeader.biCompression = BI_RGB;
    m_outHeader.biBitCount = 24;
    m_outHeader.biHeight = h;
    m_stride = int((24 * w / 8 + 3) & ~3);
    m_outHeader.biSizeImage = DWORD(h) * DWORD(m_stride);
    if (OwnFormat(fourcc)) {
        if (fourcc == kFourCC_MJPG && !(m_jpeg = tjInitDecompress())) {
            Close();
            return false;
        }
        m_bOwnConversion = true;
        return true;
    }
    if (!OpenLibavcodec(fourcc)) {
        Close();
        return false;
    }
    return true;
}

bool CVFWDecoder::OpenLibavcodec(DWORD fourcc)
{
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID id = av_codec_get_id(tags, fourcc);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec)
        return false;
    RouteLibavLog();
    m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_packet)
        return false;
    m_ctx->codec_tag = fourcc;
    m_ctx->width = m_outHeader.biWidth;
    m_ctx->height = m_outHeader.biHeight;
    m_ctx->bits_per_coded_sample = m_inHeader.biBitCount;
    m_ctx->thread_count = 1;
    m_ctx->max_pixels = int64_t(kMaxSide) * kMaxSide;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"ICDecompressGetFormat failed 1");
        return false;
    }
    return true;
}

bool CVFWDecoder::Decompress(const BYTE* data, DWORD size, BYTE* output)
{
    if ((!m_bOwnConversion && !m_ctx) || !data || !output)
        return false;
    const size_t w = size_t(m_outHeader.biWidth), h = size_t(m_outHeader.biHeight);
    if (m_ctx)
        return DecompressLibavcodec(data, size, output);
    size_t need = 1;
    if (m_fourcc == kFourCC_I420 || m_fourcc == kFourCC_YV12)
        need = w * h + 2 * (w * h / 4);
    else if (m_fourcc == kFourCC_YUY2 || m_fourcc == kFourCC_UYVY)
        need = 2 * w * h;
    if (size < need) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CVFWDecoder: frame of %u bytes is short of %u", size, DWORD(need));
        return false;
    }
    switch (m_fourcc) {
    case kFourCC_I420:
    case kFourCC_YV12: {
        const BYTE* first = data + w * h;
        const BYTE* second = first + w * h / 4;
        const bool yv12 = m_fourcc == kFourCC_YV12;
        I420ToRgb24(m_tables, output, m_stride, data, yv12 ? second : first, yv12 ? first : second, int(w), int(w / 2),
                    int(w), int(h));
        return true;
    }
    case kFourCC_YUY2:
    case kFourCC_UYVY:
        return DecompressPacked(data, output);
    default:
        return DecompressMjpg(data, size, output);
    }
}

bool CVFWDecoder::DecompressPacked(const BYTE* data, BYTE* output)
{
    const int w = m_outHeader.biWidth, h = m_outHeader.biHeight;
    const bool yuy2 = m_fourcc == kFourCC_YUY2;
    if (w % 4 == 0 && w >= 8) {
        (yuy2 ? Yuy2ToRgb24 : UyvyToRgb24)(data, output, data + size_t(2) * w * h, 2 * w);
        return true;
    }
    // Widths the packed routines do not take: through 32-bit BGRA, then bottom-up into the rows.
    m_scratch.resize(size_t(4) * w * h);
    const int r = yuy2 ? libyuv::YUY2ToARGB(data, 2 * w, m_scratch.data(), 4 * w, w, h)
                       : libyuv::UYVYToARGB(data, 2 * w, m_scratch.data(), 4 * w, w, h);
    return r == 0 && libyuv::ARGBToRGB24(m_scratch.data(), 4 * w, output, m_stride, w, -h) == 0;
}

bool CVFWDecoder::DecompressMjpg(const BYTE* data, DWORD size, BYTE* output)
{
    const int w = m_outHeader.biWidth, h = m_outHeader.biHeight;
    int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
    BYTE* jpeg = const_cast<BYTE*>(data); // libturbojpeg 2.1 takes it without const; it only reads
    if (tjDecompressHeader3(m_jpeg, jpeg, size, &jw, &jh, &subsamp, &colorspace) != 0 || jw <= 0 || jh <= 0 ||
        jw > kMaxSide || jh > kMaxSide) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Exception in CVFWDecoder::Decompress");
        return false;
    }
    // A frame of the header's size goes straight into the rows; another is decoded, then scaled to it.
    const bool direct = jw == w && jh == h;
    BYTE* target = output;
    int pitch = m_stride;
    if (!direct) {
        pitch = (3 * jw + 3) & ~3;
        m_scratch.resize(size_t(pitch) * jh);
        target = m_scratch.data();
    }
    if (tjDecompress2(m_jpeg, jpeg, size, target, jw, pitch, jh, TJPF_BGR, TJFLAG_BOTTOMUP) != 0 &&
        tjGetErrorCode(m_jpeg) != TJERR_WARNING) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Exception in CVFWDecoder::Decompress");
        return false;
    }
    if (direct)
        return true;
    return libyuv::RGBScale(target, pitch, jw, jh, output, m_stride, w, h, libyuv::kFilterBilinear) == 0;
}

bool CVFWDecoder::DecompressLibavcodec(const BYTE* data, DWORD size, BYTE* output)
{
    std::vector<BYTE> padded(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    av_packet_unref(m_packet);
    m_packet->data = padded.data();
    m_packet->size = int(size);
    const int sent = avcodec_send_packet(m_ctx, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    const int w = m_outHeader.biWidth, h = m_outHeader.biHeight;
    bool produced = false;
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        if (m_frame->width == w && m_frame->height == h) {
            m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(m_frame->format), w, h, AV_PIX_FMT_BGR24,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
            m_scratch.assign(size_t(m_stride) * h + kScalerSlack, 0);
            // Bottom-up: the top row goes to the last row of the scratch picture.
            BYTE* dst[4] = {m_scratch.data() + size_t(m_stride) * (h - 1), nullptr, nullptr, nullptr};
            int dstStride[4] = {-m_stride, 0, 0, 0};
            if (m_sws && sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, dst, dstStride) == h) {
                std::memcpy(output, m_scratch.data(), size_t(m_stride) * h);
                produced = true;
            }
        }
        av_frame_unref(m_frame);
    }
    return produced;
}

void CVFWDecoder::Close()
{
    if (m_jpeg)
        tjDestroy(m_jpeg);
    m_jpeg = nullptr;
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_scratch.clear();
    m_inHeader = BITMAPINFOHEADER();
    m_outHeader = BITMAPINFOHEADER();
    m_bOwnConversion = false;
    m_fourcc = 0;
    m_stride = 0;
}
