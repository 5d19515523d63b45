#include "avsctrl/MSDK/QSVH264Codec.h"

#include "avsctrl/MSDK/common/MfxApi.h"
#include "runtime/Log.h"

#include <cstdlib>
#include <new>

namespace {

constexpr mfxU16 kIdrFrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
constexpr int kDefaultFrameRate = 15;
constexpr int kDefaultBitRate = 3231;
constexpr int kRateChangePercent = 15;

mfxU16 ClampU16(int v) { return static_cast<mfxU16>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }

} // namespace

bool IsHardwareH264Available()
{
    const MfxApi& api = Mfx();
    mfxVersion requested{};
    requested.Major = 1;
    requested.Minor = 4;
    mfxSession session = nullptr;
    if (api.Init(MFX_IMPL_HARDWARE, &requested, &session) < MFX_ERR_NONE) {
        api.Close(session);
        return false;
    }
    mfxVersion reported{};
    api.QueryVersion(session, &reported);
    LogWrite(LOG_SITE("codc", LOG_INFO), u"Intel MSDK QSVH264Decoder HW version:%d.%d API Level: %d.%d\n",
             static_cast<int>(requested.Major), static_cast<int>(requested.Minor), static_cast<int>(reported.Major),
             static_cast<int>(reported.Minor));
    api.Close(session);
    return true;
}

// ---- QSVH264Decoder ----

QSVH264Decoder::QSVH264Decoder() : CVideoDecoder(enVC_H264) {}

QSVH264Decoder::~QSVH264Decoder() { QSVH264Decoder::UnInit(); }

bool QSVH264Decoder::Init(const BITMAPINFOHEADER* output)
{
    UnInit();
    if (!output || output->biCompression != kFourCC_I420)
        return false;
    const int64_t width = output->biWidth;
    const int64_t height = std::llabs(static_cast<int64_t>(output->biHeight));
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;

    auto params = std::make_unique<sDecodeParams>();
    params->videoType = MFX_CODEC_AVC;
    params->bOutput = true;
    params->memType = 0;
    params->bUseHWLib = false;
    params->bLowLat = true;
    params->bCalLat = true;
    params->nMaxWidth = static_cast<mfxU16>(width);
    params->nMaxHeight = static_cast<mfxU16>(height);
    const DWORD outSize = static_cast<DWORD>(width * height * 3 / 2);
    m_pOutBuffer.reset(new (std::nothrow) BYTE[outSize]());
    if (!m_pOutBuffer)
        return false;
    m_nOutSize = outSize;
    m_pParams = std::move(params);
    m_outFormat = *output;

    m_Pipeline.reset(new (std::nothrow) CDecodingPipeline());
    if (!m_Pipeline || m_Pipeline->Init(m_pParams.get()) != MFX_ERR_NONE) {
        UnInit();
        return false;
    }
    if (CCodecDump::IsEnabled())
        m_dump.Open(CCodecDump::PathFor("decoder", m_Pipeline.get(), static_cast<int>(width),
                                        static_cast<int>(height)));
    return true;
}

bool QSVH264Decoder::Decode(const BYTE* data, DWORD size)
{
    if (!m_Pipeline)
        return false;
    m_dump.Write(data, size);
    if (!m_bInit) {
        LogWrite(LOG_SITE("codc", LOG_INFO), u"QSVH264Decoder::Decode !m_bInit");
        if (m_Pipeline->DecodeFirstFrame(m_pParams.get(), data, size) != MFX_ERR_NONE) {
            LogWrite(LOG_SITE("codc", LOG_INFO), u"QSVH264Decoder::Decode could not DecodeFirstFrame");
            return false;
        }
        LogWrite(LOG_SITE("codc", LOG_INFO), u"QSVH264Decoder::Decode m_bInit = true");
        m_bInit = true;
        size = 0; // the header step has taken the bytes
    }
    if (m_Pipeline->RunDecoding(data, size, m_pOutBuffer.get(), m_nOutSize) != MFX_ERR_NONE) {
        LogWrite(LOG_SITE("codc", LOG_INFO), u"QSVH264Decoder::Decode error in m_Pipeline.RunDecoding");
        return false;
    }
    return true;
}

void QSVH264Decoder::UnInit()
{
    if (m_Pipeline) {
        m_Pipeline->Close();
        m_Pipeline.reset();
    }
    m_pParams.reset();
    m_pOutBuffer.reset();
    m_nOutSize = 0;
    m_bInit = false;
    m_dump.Close();
}

// ---- CQSVH264Encoder ----

CQSVH264Encoder::CQSVH264Encoder() : CVideoEncoder(enVC_H264) {}

CQSVH264Encoder::~CQSVH264Encoder()
{
    CQSVH264Encoder::UnInit();
    m_pPipeline.reset();
}

int CQSVH264Encoder::Init(const BITMAPINFOHEADER* input, int, int bitRate, int frameRate, int keyFrameInterval)
{
    UnInit();
    m_dwFrameCounter = 0;
    if (!input)
        return 0;
    const int64_t width = input->biWidth;
    const int64_t height = std::llabs(static_cast<int64_t>(input->biHeight));
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;

    DWORD fourcc = input->biCompression;
    if (fourcc == BI_RGB)
        fourcc = input->biBitCount == 32 ? kFourCC_BGRA : (input->biBitCount == 24 ? kFourCC_BGR3 : fourcc);
    m_pInFormat = std::make_unique<BITMAPINFOHEADER>(*input);
    m_pInFormat->biCompression = fourcc;

    CriticalSectionLock lock(m_cs);
    sEncodeParams p;
    p.nTargetUsage = MFX_TARGETUSAGE_BALANCED;
    p.CodecId = MFX_CODEC_AVC;
    if (fourcc == kFourCC_I420 || fourcc == kFourCC_YV12) {
        // Both reach the SDK as 'YV12' with the U plane first.
        p.ColorFormat = MFX_FOURCC_YV12;
        m_nLoadFourCC = MFX_FOURCC_YV12;
    } else if (fourcc == MFX_FOURCC_NV12) {
        p.ColorFormat = MFX_FOURCC_NV12;
        m_nLoadFourCC = MFX_FOURCC_NV12;
    }
    p.nPicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    p.nWidth = static_cast<mfxU16>(width);
    p.nHeight = static_cast<mfxU16>(height);
    m_nFrameRate = frameRate > 0 ? frameRate : kDefaultFrameRate;
    p.dFrameRate = m_nFrameRate;
    p.nBitRate = ClampU16(bitRate >= 0 ? bitRate : kDefaultBitRate);
    p.bIsMVC = 0;
    p.numViews = 1;
    p.nDstWidth = m_nDstWidth ? m_nDstWidth : p.nWidth;
    p.nDstHeight = m_nDstHeight ? m_nDstHeight : p.nHeight;
    p.memType = 0;
    p.bUseHWLib = m_bUseHWLib;
    p.nGopPicSize = ClampU16(keyFrameInterval);
    m_mfxEncParams = p;

    mfxStatus sts = m_FileWriter.Init();
    if (sts != MFX_ERR_NONE) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CQSVH264Encoder::Init - error %d", static_cast<int>(sts));
        return 0;
    }
    m_pPipeline.reset(new (std::nothrow) CEncodingPipeline());
    if (!m_pPipeline)
        return 0;
    sts = m_pPipeline->Init(&m_mfxEncParams, &m_FileWriter);
    if (sts < MFX_ERR_NONE) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CQSVH264Encoder::Init - error %d", static_cast<int>(sts));
        return 0;
    }
    sts = m_pPipeline->ResetTasks();
    if (sts < MFX_ERR_NONE) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"CQSVH264Encoder::Init - error %d", static_cast<int>(sts));
        return 0;
    }
    if (CCodecDump::IsEnabled())
        m_dumpPath = CCodecDump::PathFor("encoder", m_pPipeline.get(), p.nWidth, p.nHeight);
    m_bInit = true;
    return 1;
}

int CQSVH264Encoder::Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame)
{
    if (!m_bInit || !frame || !data || !size)
        return 0;
    const mfxU16 w = m_mfxEncParams.nWidth;
    const mfxU16 h = m_mfxEncParams.nHeight;
    // A picture shorter than its header says is refused, not read past its end.
    if (frameSize < static_cast<DWORD>(w) * h + 2u * (w / 2) * (h / 2))
        return 0;
    const mfxU32 framesBefore = m_FileWriter.FrameCount();
    const bool forceKey = keyFrame && *keyFrame != 0;
    if (m_pPipeline->EncodeFrame(frame, w, m_nLoadFourCC, w, h, forceKey) < MFX_ERR_NONE)
        return 0;
    // No new frame from the encoder: report none rather than the previous one again.
    if (m_FileWriter.FrameCount() == framesBefore)
        return 0;
    mfxU16 frameType = 0;
    mfxU32 bytes = 0;
    const mfxU8* out = nullptr;
    if (m_FileWriter.GetLastFrame(&frameType, &bytes, &out) != MFX_ERR_NONE)
        return 0;
    *data = out;
    *size = bytes;
    if (keyFrame)
        *keyFrame = frameType == kIdrFrameType ? 1 : 0;
    ++m_dwFrameCounter;
    if (!m_dumpPath.empty()) {
        m_dump.Open(m_dumpPath);
        m_dumpPath.clear();
    }
    m_dump.Write(out, bytes);
    return 1;
}

void CQSVH264Encoder::SetRate(int, int bitRate, int frameRate, int keyFrameInterval)
{
    CriticalSectionLock lock(m_cs);
    if (!m_bInit)
        return;
    bool changed = false;
    if (frameRate > 0 && frameRate != m_nFrameRate) {
        m_nFrameRate = frameRate;
        m_mfxEncParams.dFrameRate = frameRate;
        changed = true;
    }
    if (bitRate > 0) {
        const int current = m_mfxEncParams.nBitRate;
        const int64_t difference = std::llabs(static_cast<int64_t>(bitRate) - current);
        if (difference * 100 / bitRate > kRateChangePercent) {
            m_mfxEncParams.nBitRate = ClampU16(bitRate);
            changed = true;
        }
    }
    if (keyFrameInterval > 0 && keyFrameInterval != m_mfxEncParams.nGopPicSize) {
        m_mfxEncParams.nGopPicSize = ClampU16(keyFrameInterval);
        changed = true;
    }
    if (changed) {
        m_pPipeline->UpdateEncParams(&m_mfxEncParams);
        m_pPipeline->ResetTasks();
    }
}

void CQSVH264Encoder::UnInit()
{
    CriticalSectionLock lock(m_cs);
    m_FileWriter.Close();
    if (m_bInit) {
        m_pPipeline->Close();
        m_bInit = false;
    }
    m_dump.Close();
    m_dumpPath.clear();
    CVideoEncoder::UnInit();
}
