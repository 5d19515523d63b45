#include "avsctrl/MSDK/codecLib/DecodingPipeline.h"

#include "avsctrl/MSDK/common/MfxApi.h"
#include "avsctrl/MSDK/common/MfxUtils.h"

#include <mfx/mfxjpeg.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr mfxU32 kSyncWaitMs = 60000;

} // namespace

CDecodingPipeline::CDecodingPipeline() = default;

CDecodingPipeline::~CDecodingPipeline() { Close(); }

mfxStatus CDecodingPipeline::Init(const sDecodeParams* params)
{
    if (!params)
        return MFX_ERR_NULL_PTR;
    if (params->bLowLat || params->bCalLat) {
        if (params->videoType != MFX_CODEC_AVC && params->videoType != MFX_CODEC_JPEG)
            return MFX_ERR_UNSUPPORTED;
        m_bIsLatency = true;
    }
    if (m_bSessionOpen)
        return CodecMfxFailure(MFX_ERR_NOT_INITIALIZED);

    mfxStatus sts = OpenMfxSession(params->bUseHWLib, &m_session);
    if (sts != MFX_ERR_NONE)
        return sts;
    m_bSessionOpen = true;
    m_bDecoder = true;
    m_videoType = params->videoType;
    m_memType = params->memType;

    sts = InitMfxBitstream(&m_mfxBS, kInitialBitstreamSize);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return MFX_ERR_NONE;
}

mfxStatus CDecodingPipeline::AppendInput(const mfxU8* data, mfxU32 size)
{
    if (m_mfxBS.DataLength && m_mfxBS.DataOffset)
        std::memmove(m_mfxBS.Data, m_mfxBS.Data + m_mfxBS.DataOffset, m_mfxBS.DataLength);
    m_mfxBS.DataOffset = 0;
    if (!data || size == 0)
        return MFX_ERR_NONE;
    const mfxU64 need = static_cast<mfxU64>(m_mfxBS.DataLength) + size;
    if (need > m_mfxBS.MaxLength) {
        if (need > 0xFFFFFFFFull)
            return CodecMfxFailure(MFX_ERR_NOT_ENOUGH_BUFFER);
        const mfxU64 doubled = static_cast<mfxU64>(m_mfxBS.MaxLength) * 2;
        const mfxStatus sts = ExtendMfxBitstream(&m_mfxBS, static_cast<mfxU32>(std::min<mfxU64>(
                                                               std::max(need, doubled), 0xFFFFFFFFull)));
        if (sts != MFX_ERR_NONE)
            return CodecMfxFailure(sts);
    }
    std::memcpy(m_mfxBS.Data + m_mfxBS.DataLength, data, size);
    m_mfxBS.DataLength += size;
    return MFX_ERR_NONE;
}

mfxStatus CDecodingPipeline::InitMfxParams(const sDecodeParams* params, const mfxU8* data, mfxU32 size)
{
    if (!m_bDecoder || !params)
        return MFX_ERR_NULL_PTR;
    mfxStatus sts = MFX_ERR_NONE;
    if (m_mfxBS.DataLength == m_mfxBS.MaxLength) {
        sts = ExtendMfxBitstream(&m_mfxBS, m_mfxBS.MaxLength * 2);
        if (sts != MFX_ERR_NONE)
            return CodecMfxFailure(sts);
    }
    sts = AppendInput(data, size);
    if (sts != MFX_ERR_NONE)
        return sts;

    m_mfxVideoParams = {};
    m_mfxVideoParams.mfx.CodecId = m_videoType;
    sts = Mfx().DecodeHeader(m_session, &m_mfxBS, &m_mfxVideoParams);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);

    const mfxFrameInfo& info = m_mfxVideoParams.mfx.FrameInfo;
    if ((params->nMaxWidth && info.CropW > params->nMaxWidth) ||
        (params->nMaxHeight && info.CropH > params->nMaxHeight)) {
        // A stream of pictures larger than the caller's buffer: drop what was read, so that a stream
        // that keeps sending them does not pile up in the input buffer.
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Media SDK decoder: pictures of %dx%d exceed %dx%d, refused",
                 static_cast<int>(info.CropW), static_cast<int>(info.CropH), static_cast<int>(params->nMaxWidth),
                 static_cast<int>(params->nMaxHeight));
        m_mfxBS.DataLength = 0;
        m_mfxBS.DataOffset = 0;
        return MFX_ERR_INVALID_VIDEO_PARAM;
    }

    m_mfxVideoParams.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    if (m_bIsLatency)
        m_mfxVideoParams.AsyncDepth = 1;
    return MFX_ERR_NONE;
}

mfxStatus CDecodingPipeline::AllocFrames()
{
    if (!m_bDecoder || !m_pMFXAllocator)
        return MFX_ERR_NULL_PTR;
    mfxStatus sts = Mfx().DecodeQuery(m_session, &m_mfxVideoParams, &m_mfxVideoParams);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);

    mfxFrameAllocRequest request{};
    sts = Mfx().DecodeQueryIOSurf(m_session, &m_mfxVideoParams, &request);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    const mfxU16 count = request.NumFrameSuggested > 1 ? request.NumFrameSuggested : 1;
    request.NumFrameSuggested = count;
    request.NumFrameMin = count;
    request.Info = m_mfxVideoParams.mfx.FrameInfo;
    request.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE;

    sts = AllocLockedSurfaces(*m_pMFXAllocator, request, m_mfxResponse, m_pmfxSurfaces);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return MFX_ERR_NONE;
}

void CDecodingPipeline::DeleteFrames()
{
    m_pmfxSurfaces.clear();
    if (m_pMFXAllocator && m_mfxResponse.mids)
        m_pMFXAllocator->Free(m_pMFXAllocator->pthis, &m_mfxResponse);
    m_mfxResponse = {};
}

mfxStatus CDecodingPipeline::DecodeFirstFrame(const sDecodeParams* params, const mfxU8* data, mfxU32 size)
{
    mfxStatus sts = InitMfxParams(params, data, size);
    if (sts != MFX_ERR_NONE)
        return sts;
    m_bOutput = params->bOutput;

    // A header step repeated after a failed start begins with fresh surfaces.
    DeleteFrames();
    sts = CreateSysMemFrameAllocator(&m_pMFXAllocator);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    sts = AllocFrames();
    if (sts != MFX_ERR_NONE)
        return sts;

    sts = Mfx().DecodeInit(m_session, &m_mfxVideoParams);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return MFX_ERR_NONE;
}

mfxStatus CDecodingPipeline::WriteFrame(const mfxFrameSurface1* surface, mfxU8* output, size_t capacity)
{
    if (!surface || !output)
        return MFX_ERR_NULL_PTR;
    const mfxFrameInfo& info = surface->Info;
    const mfxFrameData& d = surface->Data;
    if (info.FourCC != MFX_FOURCC_NV12)
        return MFX_ERR_UNSUPPORTED;
    if (!d.Y || !d.UV)
        return MFX_ERR_NULL_PTR;
    const size_t w = info.CropW;
    const size_t h = info.CropH;
    const size_t x = info.CropX;
    const size_t y = info.CropY;
    if (x + w > info.Width || y + h > info.Height)
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    const size_t cw = w / 2;
    const size_t ch = h / 2;
    if (w * h + 2 * cw * ch > capacity)
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    const size_t pitch = static_cast<size_t>(d.PitchHigh) << 16 | d.PitchLow;

    mfxU8* out = output;
    for (size_t r = 0; r < h; ++r, out += w)
        std::memcpy(out, d.Y + (y + r) * pitch + x, w);
    // The interleaved chroma rows: even bytes are U, odd bytes V.
    for (int plane = 0; plane < 2; ++plane) {
        for (size_t r = 0; r < ch; ++r) {
            const mfxU8* src = d.UV + (y / 2 + r) * pitch + x + plane;
            for (size_t c = 0; c < cw; ++c)
                *out++ = src[2 * c];
        }
    }
    return MFX_ERR_NONE;
}

mfxStatus CDecodingPipeline::RunDecoding(const mfxU8* data, mfxU32 size, mfxU8* output, size_t capacity)
{
    if (!m_bSessionOpen)
        return MFX_ERR_NOT_INITIALIZED;
    mfxStatus sts = AppendInput(data, size);
    if (sts != MFX_ERR_NONE)
        return sts;

    bool written = false;
    for (;;) {
        const mfxU16 index =
            GetFreeSurfaceIndex(m_pmfxSurfaces.data(), static_cast<mfxU16>(m_pmfxSurfaces.size()));
        if (index == kNoFreeSurface)
            return MFX_ERR_MEMORY_ALLOC;
        mfxFrameSurface1* out = nullptr;
        mfxSyncPoint syncp = nullptr;
        sts = Mfx().DecodeFrameAsync(m_session, &m_mfxBS, &m_pmfxSurfaces[index], &out, &syncp);
        if (sts == MFX_ERR_NONE || (sts > MFX_ERR_NONE && syncp)) {
            sts = Mfx().SyncOperation(m_session, syncp, kSyncWaitMs);
            if (sts != MFX_ERR_NONE)
                break;
            if (m_bOutput) {
                sts = WriteFrame(out, output, capacity);
                if (sts != MFX_ERR_NONE)
                    return CodecMfxFailure(sts);
            }
            ++m_nFrames;
            written = true;
            continue;
        }
        break;
    }
    if (written)
        return MFX_ERR_NONE;
    if (sts == MFX_ERR_INCOMPATIBLE_VIDEO_PARAM)
        return MFX_ERR_NONE;
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return sts;
}

void CDecodingPipeline::Close()
{
    WipeMfxBitstream(&m_mfxBS);
    if (m_bDecoder && m_bSessionOpen)
        Mfx().DecodeClose(m_session);
    m_bDecoder = false;
    DeleteFrames();
    m_pMFXAllocator.reset();
    if (m_bSessionOpen)
        Mfx().Close(m_session);
    m_session = nullptr;
    m_bSessionOpen = false;
    m_bIsLatency = false;
}
