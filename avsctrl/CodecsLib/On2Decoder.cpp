#include "avsctrl/CodecsLib/On2Codec.h"

#include "avsctrl/CodecsLib/I420Output.h"
#include "avsctrl/CodecsLib/LibavLog.h"
#include "runtime/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>

COn2VP7Decoder::COn2VP7Decoder(int type)
    : COn2VP7Decoder(type, type == enVC_ON2VP6 ? AV_CODEC_ID_VP6 : type == enVC_ON2VP7 ? AV_CODEC_ID_VP7 : AV_CODEC_ID_NONE,
                     type == enVC_ON2VP6 ? MakeFourCC('V', 'P', '6', '2') : MakeFourCC('V', 'P', '7', '1'))
{
}

COn2VP7Decoder::COn2VP7Decoder(int type, int avCodecId, DWORD fourcc)
    : CVideoDecoder(type), m_nAvCodec(avCodecId), m_dwFourCC(fourcc)
{
}

CSorensonDecoder::CSorensonDecoder() : COn2VP7Decoder(enVC_H263, AV_CODEC_ID_FLV1, MakeFourCC('F', 'L', 'V', '1')) {}

COn2VP7Decoder::~COn2VP7Decoder() { COn2VP7Decoder::UnInit(); }

bool COn2VP7Decoder::Init(const BITMAPINFOHEADER* output)
{
    UnInit();
    CriticalSectionLock lock(m_cs);
    const auto id = static_cast<AVCodecID>(m_nAvCodec);
    const DWORD fourcc = m_dwFourCC;
    if (id == AV_CODEC_ID_NONE)
        return false;
    if (!output)
        return false;
    const LONG w = output->biWidth;
    const LONG h = output->biHeight < 0 ? -output->biHeight : output->biHeight;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !IsI420OutputFormat(*output)) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"ON2DecompressGetFormat failed!");
        return false;
    }
    m_outFormat = *output;
    m_outFormat.biSizeImage = I420OutputBytes(*output, w, h);
    m_inFormat = MakeVideoHeader(fourcc, w, h, output->biBitCount);

    RouteLibavLog();
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec)
        m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_packet) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"ON2Open failed!");
        avcodec_free_context(&m_ctx);
        return false;
    }
    m_ctx->width = w;
    m_ctx->height = h;
    m_ctx->thread_count = 1;
    m_ctx->max_pixels = int64_t(kMaxSide) * kMaxSide;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"ON2Open failed!");
        avcodec_free_context(&m_ctx);
        return false;
    }
    // A compressed frame is never larger than a raw I420 picture of its size; shorter ones are decoded
    // from a copy padded with zeros to that size, as the On2 decoders read past a frame's end.
    m_padding.assign(size_t(w) * h * 3 / 2, 0);
    m_output.assign(m_outFormat.biSizeImage, m_outFormat.biCompression == BI_RGB && m_outFormat.biBitCount == 32 ? 0xFF : 0);
    return true;
}

bool COn2VP7Decoder::Decode(const BYTE* data, DWORD size)
{
    CriticalSectionLock lock(m_cs);
    m_inFormat.biSizeImage = size;
    if (!m_ctx || m_outFormat.biWidth == 0 || m_outFormat.biHeight == 0) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Unsuported format");
        return false;
    }
    if (!data || size == 0) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"!!!!!!!!!!! BadReadPtr !!!!!!!!!");
        return false;
    }
    // libavcodec reads a few bytes past the end of a packet: it always gets a zero-padded copy.
    const bool padded = size < m_padding.size();
    m_input.assign(std::max<size_t>(size, m_padding.size()) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(m_input.data(), data, size);
    if (padded)
        ++m_dwPadded;
    av_packet_unref(m_packet);
    m_packet->data = m_input.data();
    m_packet->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(m_ctx, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    bool produced = false;
    const int w = m_outFormat.biWidth;
    const int h = m_outFormat.biHeight < 0 ? -m_outFormat.biHeight : m_outFormat.biHeight;
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        // The picture must be the size the caller's buffer was made for; another size is dropped.
        const bool planar = m_frame->format == AV_PIX_FMT_YUV420P || m_frame->format == AV_PIX_FMT_YUVA420P;
        if (planar && m_frame->width == w && m_frame->height == h &&
            WriteI420Picture(m_frame->data[0], m_frame->linesize[0], m_frame->data[1], m_frame->linesize[1],
                             m_frame->data[2], m_frame->linesize[2], w, h, m_outFormat, m_output.data()))
            produced = true;
        else
            LogWrite(LOG_SITE("codc", LOG_ERROR), u"ON2 decoder: picture of %dx%d dropped", m_frame->width,
                     m_frame->height);
        av_frame_unref(m_frame);
    }
    return produced;
}

void COn2VP7Decoder::Reset()
{
    CriticalSectionLock lock(m_cs);
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

void COn2VP7Decoder::UnInit()
{
    CriticalSectionLock lock(m_cs);
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_padding.clear();
    m_input.clear();
    m_output.clear();
    m_output.shrink_to_fit();
}
