#include "recording/XvidRecode.h"

#include "recording/FlvMediaSink.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

#include <xvid.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#define XVID_SITE(level) LOG_SITE_NAMED("vcal", u"AviExport", level)

namespace {

[[noreturn]] void Fail() { SYSUtils::RaiseError(E_FAIL, nullptr); }

constexpr int kMaxSide = 4096;
constexpr int kMaxFps = 1000;
// Stream headers before the first picture's data; room for them even when the picture is tiny.
constexpr DWORD kOutputSlack = 4096;
constexpr int kVopFlags = 0x8E;    // half-pel, 4 vectors, trellis quantisation, HQ AC prediction
constexpr int kMotionFlags = 0x3C53; // advanced diamonds, half-pel refinement, extended search, chroma

} // namespace

// ---- XvidEncoder --------------------------------------------------------------------------------

XvidEncoder::~XvidEncoder() { Destroy(); }

void XvidEncoder::Destroy()
{
    if (m_handle) {
        xvid_encore(m_handle, XVID_ENC_DESTROY, nullptr, nullptr);
        m_handle = nullptr;
    }
}

void XvidEncoder::Create(int width, int height, int fps)
{
    xvid_gbl_init_t init{};
    init.version = kVersion;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    Destroy();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || fps < 1 || fps > kMaxFps)
        Fail();

    xvid_enc_create_t create{};
    create.version = kVersion;
    create.profile = XVID_PROFILE_AS_L4;
    create.width = width;
    create.height = height;
    create.fincr = 1000;
    create.fbase = fps * 1000;
    create.max_key_interval = fps * 10;
    create.bquant_ratio = 150;
    create.bquant_offset = 100;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle) {
        LogWrite(XVID_SITE(LOG_ERROR), u"xvidcore refused an encoder of %dx%d at %d fps", width, height, fps);
        Fail();
    }
    m_handle = create.handle;
    m_nStride = (DWORD(width) * 3 + 3) & ~3u;
    m_nOutputSize = DWORD(width) * DWORD(height) * 3 + kOutputSlack;
    m_output.reset(new BYTE[m_nOutputSize]);
}

DWORD XvidEncoder::Encode(const BYTE* picture, bool bottomUp, bool* keyFrame)
{
    if (!m_handle || !picture)
        Fail();
    xvid_enc_frame_t frame{};
    frame.version = kVersion;
    frame.vop_flags = kVopFlags;
    frame.motion = kMotionFlags;
    frame.input.csp = XVID_CSP_BGR | (bottomUp ? XVID_CSP_VFLIP : 0);
    frame.input.plane[0] = const_cast<BYTE*>(picture);
    frame.input.stride[0] = static_cast<int>(m_nStride);
    frame.bitstream = m_output.get();
    frame.length = static_cast<int>(m_nOutputSize);
    xvid_enc_stats_t stats{};
    stats.version = kVersion;
    const int length = xvid_encore(m_handle, XVID_ENC_ENCODE, &frame, &stats);
    if (length < 0 || DWORD(length) > m_nOutputSize) {
        LogWrite(XVID_SITE(LOG_ERROR), u"xvidcore failed to encode a frame (%d)", length);
        Fail();
    }
    if (keyFrame)
        *keyFrame = (frame.out_flags & XVID_KEYFRAME) != 0;
    return DWORD(length);
}

// ---- CAVDataContainer_XVidRecode ----------------------------------------------------------------

CAVDataContainer_XVidRecode::CAVDataContainer_XVidRecode(CAVDataContainer& inner, int width, int height, BYTE codec)
    : CAVDataContainer_Proxy(inner), m_nWidth(width), m_nHeight(height), m_nCodec(codec)
{
    if (!inner.HasVideo())
        return;
    // A rate below 1 (a file without one) still exports every frame, at one a second; a rate beyond
    // any camera's is a damaged header.
    const double rate = inner.GetFrameRate();
    m_nFps = std::isfinite(rate) ? int(std::clamp(rate, 1.0, double(kMaxFps))) : 1;
    m_encoder.Create(width, height, m_nFps);
    m_decoder.reset(CreateFlvVideoDecoder(codec, true));
    if (!m_decoder || !m_decoder->InitRGB24(width, height)) {
        LogWrite(XVID_SITE(LOG_ERROR), u"no decoder for video codec %d", int(codec));
        Fail();
    }
    m_black.assign(size_t(m_encoder.Stride()) * height, 0);
    m_frame->m_pData.reset(new BYTE[m_encoder.OutputSize()]);
    m_nFrameCapacity = m_encoder.OutputSize();
}

CAVDataContainer_XVidRecode::~CAVDataContainer_XVidRecode() = default;

const BYTE* CAVDataContainer_XVidRecode::Picture(const CVMVideoFrameItem& frame, bool* bottomUp)
{
    *bottomUp = true;
    bool decoded = false;
    if (frame.m_pData && frame.m_nSize > 0) {
        decoded = m_decoder->Decode(frame.m_pData.get(), static_cast<DWORD>(frame.m_nSize));
    }
    if (decoded)
        m_bHavePicture = true;
    else
        ++m_nRepeated;
    const BYTE* bits = m_decoder->GetOutputBuffer();
    const BITMAPINFOHEADER* format = m_decoder->GetOutputFormat();
    // Until the first picture, and for anything but RGB 24 from the decoder, black.
    if (!m_bHavePicture || !bits || !format || format->biCompression != BI_RGB || format->biBitCount != 24 ||
        format->biWidth <= 0 || format->biHeight == 0)
        return m_black.data();
    const LONG height = format->biHeight < 0 ? -format->biHeight : format->biHeight;
    if (format->biWidth == m_nWidth && height == m_nHeight) {
        *bottomUp = format->biHeight > 0;
        return bits;
    }
    // A stream whose pictures changed size: scaled to the file's.
    if (format->biHeight < 0)
        return m_black.data();
    if (std::memcmp(&m_resizeFrom, format, sizeof m_resizeFrom) != 0) {
        const BITMAPINFOHEADER to = MakeRGB24Header(m_nWidth, m_nHeight);
        m_resizeFrom = *format;
        if (!m_resizer.Init(format, &to))
            m_resizeFrom = {};
    }
    const BYTE* scaled = m_resizeFrom.biWidth ? m_resizer.Draw(bits) : nullptr;
    return scaled ? scaled : m_black.data();
}

CVMVideoFrameItem* CAVDataContainer_XVidRecode::NextVideoFrame()
{
    if (!m_decoder)
        return nullptr;
    const CVMVideoFrameItem* in = m_inner.NextVideoFrame();
    if (!in)
        return nullptr;
    bool bottomUp = true;
    const BYTE* picture = Picture(*in, &bottomUp);
    bool key = false;
    const DWORD length = m_encoder.Encode(picture, bottomUp, &key);
    std::memcpy(m_frame->m_pData.get(), m_encoder.Output(), length);
    m_frame->m_nSize = static_cast<int32_t>(length);
    m_frame->m_nKeyFrame = key ? 1 : 0;
    m_frame->m_dwTime = in->m_dwTime;
    return m_frame.Get();
}
