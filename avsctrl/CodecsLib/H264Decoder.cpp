#include "avsctrl/CodecsLib/H264Codec.h"

#include "avsctrl/CodecsLib/LibavLog.h"
#include "runtime/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// libswscale's vector code may write a little past the end of a picture row; the buffer ends with room
// for that after its last row.
constexpr size_t kScalerSlack = 256;

bool IsPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

void CopyPlane(BYTE* dst, int dstStride, const BYTE* src, int srcStride, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * dstStride, src + ptrdiff_t(y) * srcStride, size_t(width));
}

} // namespace

CH264Decoder::CH264Decoder() : CVideoDecoder(enVC_H264) {}

CH264Decoder::~CH264Decoder() { CH264Decoder::UnInit(); }

bool CH264Decoder::SizeAllowed(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    const int64_t mbs = int64_t((width + 15) / 16) * ((height + 15) / 16);
    return mbs <= kMaxMacroblocks;
}

bool CH264Decoder::Init(const BITMAPINFOHEADER* output)
{
    UnInit();
    if (!output)
        return false;
    const DWORD c = output->biCompression;
    const bool rgb = c == BI_RGB && (output->biBitCount == 24 || output->biBitCount == 32);
    if (!rgb && c != kFourCC_YV12 && c != kFourCC_I420 && c != kFourCC_YUY2 && c != kFourCC_UYVY)
        return false;

    RouteLibavLog();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    m_parser = av_parser_init(AV_CODEC_ID_H264);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_parser || !m_frame || !m_packet) {
        UnInit();
        return false;
    }
    // Pictures come out as soon as they are decoded (the streams of a call have no reordering), on the
    // caller's thread, and never larger than the cap.
    m_ctx->thread_count = 1;
    m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_ctx->max_pixels = int64_t(kMaxMacroblocks) * 256;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        UnInit();
        return false;
    }
    m_outFourcc = rgb ? 0 : c;
    m_outHeader = *output;
    m_outFormat = *output;
    return true;
}

void CH264Decoder::UnInit()
{
    if (m_parser) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_output.clear();
    m_output.shrink_to_fit();
    m_dwOutputSize = 0;
    m_width = m_height = 0;
    m_bInitialized = false;
}

bool CH264Decoder::Decode(const BYTE* data, DWORD size)
{
    if (!m_ctx || !data || size == 0)
        return false;
    bool produced = false;
    // The parser may read a little past the bytes it is given: it gets them from a padded copy. It holds
    // a picture until something shows that the picture has ended; behind whole pictures a delimiter
    // shows it at once, so their last picture comes out in this call and not with the next one.
    const DWORD closing = m_bPieces ? 0 : DWORD(sizeof kH264AccessUnitDelimiter);
    if (size > UINT32_MAX - closing)
        return false;
    std::vector<BYTE> padded(size_t(size) + closing + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    std::memcpy(padded.data() + size, kH264AccessUnitDelimiter, closing);
    const BYTE* at = padded.data();
    DWORD left = size + closing;
    while (left > 0) {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int piece = static_cast<int>(std::min<DWORD>(left, INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE));
        const int used = av_parser_parse2(m_parser, m_ctx, &unit, &unitSize, at, piece, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        at += used;
        left -= static_cast<DWORD>(used);
        if (unitSize > 0) {
            if (!SizeAllowed(m_parser->width, m_parser->height) && (m_parser->width || m_parser->height)) {
                LogWrite(LOG_SITE("codc", LOG_ERROR), u"H.264 Decoder: picture of %dx%d refused", m_parser->width,
                         m_parser->height);
            } else if (DecodePacket(unit, unitSize)) {
                produced = true;
            }
        } else if (used == 0) {
            break;
        }
    }
    return produced;
}

bool CH264Decoder::DecodePacket(const BYTE* data, int size)
{
    av_packet_unref(m_packet);
    m_packet->data = const_cast<BYTE*>(data);
    m_packet->size = size;
    const int sent = avcodec_send_packet(m_ctx, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    bool produced = false;
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        if (WritePicture(m_frame))
            produced = true;
        av_frame_unref(m_frame);
    }
    return produced;
}

bool CH264Decoder::CheckPictureSize(int width, int height)
{
    if (!SizeAllowed(width, height)) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"H.264 Decoder: picture of %dx%d refused", width, height);
        return false;
    }
    if (m_bInitialized && width == m_width && height == m_height)
        return true;
    DWORD bytes = 0;
    if (m_outFourcc == kFourCC_I420 || m_outFourcc == kFourCC_YV12) {
        bytes = DWORD(width) * height + 2 * DWORD((width + 1) / 2) * ((height + 1) / 2);
    } else if (m_outFourcc == kFourCC_YUY2 || m_outFourcc == kFourCC_UYVY) {
        bytes = RgbRowBytes(width, 16) * DWORD(height);
    } else {
        bytes = RgbRowBytes(width, m_outHeader.biBitCount) * DWORD(height);
    }
    m_output.assign(size_t(bytes) + kScalerSlack, 0);
    m_dwOutputSize = bytes;
    m_width = width;
    m_height = height;
    m_outHeader.biWidth = width;
    m_outHeader.biHeight = height;
    m_outHeader.biSizeImage = bytes;
    m_outFormat = m_outHeader;
    m_bInitialized = true;
    return true;
}

bool CH264Decoder::WritePicture(const AVFrame* f)
{
    if (!CheckPictureSize(f->width, f->height))
        return false;
    const int w = f->width, h = f->height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    BYTE* out = m_output.data();
    const bool planarOut = m_outFourcc == kFourCC_I420 || m_outFourcc == kFourCC_YV12;
    BYTE* u = out + size_t(w) * h;
    BYTE* v = u + size_t(cw) * ch;
    if (m_outFourcc == kFourCC_YV12)
        std::swap(u, v);
    if (planarOut && IsPlanar420(f->format)) {
        CopyPlane(out, w, f->data[0], f->linesize[0], w, h);
        CopyPlane(u, cw, f->data[1], f->linesize[1], cw, ch);
        CopyPlane(v, cw, f->data[2], f->linesize[2], cw, ch);
        return true;
    }
    AVPixelFormat dstFormat = AV_PIX_FMT_YUV420P;
    BYTE* dst[4] = {out, u, v, nullptr};
    int dstStride[4] = {w, cw, cw, 0};
    if (m_outFourcc == kFourCC_YUY2 || m_outFourcc == kFourCC_UYVY) {
        dstFormat = m_outFourcc == kFourCC_YUY2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
        dst[1] = dst[2] = nullptr;
        dstStride[0] = static_cast<int>(RgbRowBytes(w, 16));
        dstStride[1] = dstStride[2] = 0;
    } else if (!planarOut) {
        // Bottom-up RGB: the top picture row goes to the buffer's last row.
        dstFormat = m_outHeader.biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
        const int row = static_cast<int>(RgbRowBytes(w, m_outHeader.biBitCount));
        dst[0] = out + size_t(row) * (h - 1);
        dst[1] = dst[2] = nullptr;
        dstStride[0] = -row;
        dstStride[1] = dstStride[2] = 0;
    }
    m_sws = sws_getCachedContext(m_sws, w, h, static_cast<AVPixelFormat>(f->format), w, h, dstFormat, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    return sws_scale(m_sws, f->data, f->linesize, 0, h, dst, dstStride) == h;
}
