#include "devices/VMVideoBuffer.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/CodecsLib/On2Codec.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#define VMBUF_SITE(level) LOG_SITE_NAMED("mdut", u"VMVideoBuffer", level)

namespace {

constexpr int kBitRateKbps = 256;
constexpr int kVp6Speed = 4;

} // namespace

CVMVideoBuffer::~CVMVideoBuffer()
{
    m_frames.clear();
    m_nPosition = -1;
    m_pEncoder.reset();
    m_pDecoder.reset();
}

void CVMVideoBuffer::initCodecs(const BITMAPINFOHEADER* header, int32_t frameRate)
{
    m_nFrameRate = frameRate;
    m_nPosition = -1;
    m_pEncoder.reset();
    m_pDecoder.reset();
    if (m_nCodec != enVC_H263)
        m_pEncoder.reset(CreateVideoEncoder(m_nCodec, false));
    // Sorenson H.263 (messages from other programs) is only ever decoded.
    m_pDecoder.reset(m_nCodec == enVC_H263 ? new (std::nothrow) CSorensonDecoder() : CreateVideoDecoder(m_nCodec, false));
    if (m_pEncoder && header) {
        const int keyInterval = 5 * frameRate;
        if (m_nCodec == enVC_ON2VP6) {
            // A VP6 encoder takes top-down pictures and the recorder's speed.
            m_pEncoder->SetSpeed(kVp6Speed);
            BITMAPINFOHEADER topDown = *header;
            topDown.biHeight = -topDown.biHeight;
            m_pEncoder->Init(&topDown, 0, kBitRateKbps, frameRate, keyInterval);
        } else {
            m_pEncoder->Init(header, 0, kBitRateKbps, frameRate, keyInterval);
        }
    }
    if (m_pDecoder && header)
        m_pDecoder->Init(header);
    LogWrite(VMBUF_SITE(LOG_INFO),
             u"---------------------------- init new encoder & decoder ------------------------------ ");
}

void CVMVideoBuffer::addFrame(uint32_t time, const BYTE* data, int32_t size)
{
    if (!m_pEncoder) {
        m_nPosition = -1;
        return;
    }
    if (!data || size <= 0)
        return;
    const BYTE* out = nullptr;
    DWORD outSize = 0;
    int key = 0;
    if (m_pEncoder->Encode(data, DWORD(size), &out, &outSize, &key) && out && outSize > 0)
        appendFrame(time, key, out, int32_t(outSize));
}

void CVMVideoBuffer::appendFrame(uint32_t time, int32_t keyFrame, const BYTE* data, int32_t size)
{
    if (size < 0 || (size > 0 && !data))
        return;
    CObjPtr<CVMVideoFrameItem> item = new (std::nothrow) CVMVideoFrameItem;
    if (!item)
        return;
    item->m_dwTime = time;
    item->m_nKeyFrame = keyFrame;
    item->m_nSize = size;
    if (size > 0) {
        item->m_pData.reset(new (std::nothrow) BYTE[size_t(size)]);
        if (!item->m_pData)
            return;
        std::memcpy(item->m_pData.get(), data, size_t(size));
    }
    try {
        m_frames.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
    }
}

CObjPtr<CVMVideoFrameItem> CVMVideoBuffer::getFrame(int32_t position, uint32_t time)
{
    if (!m_pDecoder) {
        m_nPosition = -1;
        return {};
    }
    if (m_frames.empty() || uint32_t(position) >= m_frames.size())
        return {};
    const CVMVideoFrameItem* stored = m_frames[size_t(position)].Get();
    if (stored->m_dwTime > time)
        return {};
    if (!stored->m_pData || stored->m_nSize == 0) {
        LogWrite(VMBUF_SITE(LOG_ERROR), u"getFrame failed pos:%ld  ptr:0x%X size:%ld", long(m_nPosition),
                 unsigned(uintptr_t(stored->m_pData.get())), long(stored->m_nSize));
        return {};
    }
    m_nPosition = position;
    try {
        bool decoded;
        if (m_pDecoder->GetCodecType() == enVC_H264) {
            std::vector<BYTE> unit(stored->m_pData.get(), stored->m_pData.get() + stored->m_nSize);
            unit.insert(unit.end(), std::begin(kH264AccessUnitDelimiter), std::end(kH264AccessUnitDelimiter));
            decoded = m_pDecoder->Decode(unit.data(), DWORD(unit.size()));
        } else {
            decoded = m_pDecoder->Decode(stored->m_pData.get(), DWORD(stored->m_nSize));
        }
        if (!decoded) {
            LogWrite(VMBUF_SITE(LOG_ERROR), u"getFrame Decode failed pos:%ld", long(position));
            return {};
        }
        const BITMAPINFOHEADER* fmt = m_pDecoder->GetOutputFormat();
        const BYTE* src = m_pDecoder->GetOutputBuffer();
        const size_t srcSize = src ? size_t(std::max(m_pDecoder->GetOutputSize(), 0)) : 0;
        const size_t row = RgbRowBytes(fmt->biWidth, fmt->biBitCount);
        const size_t rows = size_t(std::abs(int64_t(fmt->biHeight)));
        // Never smaller than the rows it holds, whatever size the decoder states.
        const size_t size = std::max(size_t(fmt->biSizeImage), row * rows);
        if (size > size_t(INT32_MAX))
            return {};

        CObjPtr<CVMVideoFrameItem> picture = new CVMVideoFrameItem;
        picture->m_dwTime = stored->m_dwTime;
        picture->m_nSize = int32_t(size);
        picture->m_pData.reset(new BYTE[size]());
        BYTE* dst = picture->m_pData.get();
        // Source row r ends r rows before the end of the new buffer; what the decoder did not give
        // stays zero.
        for (size_t r = 0; r < rows; ++r) {
            const size_t from = r * row;
            if (from >= srcSize)
                break;
            std::memcpy(dst + size - (r + 1) * row, src + from, std::min(row, srcSize - from));
        }
        return picture;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void CVMVideoBuffer::clearFrames()
{
    m_frames.clear();
    m_frames.shrink_to_fit();
    m_nPosition = -1;
}
