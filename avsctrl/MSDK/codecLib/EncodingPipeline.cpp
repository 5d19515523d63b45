#include "avsctrl/MSDK/codecLib/EncodingPipeline.h"

#include "avsctrl/MSDK/common/MfxApi.h"
#include "avsctrl/MSDK/common/MfxUtils.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

namespace {

constexpr mfxU32 kTaskSyncWaitMs = 250000;

// The SDK's device is busy: give it a moment before asking again.
void WaitForDevice(mfxStatus sts)
{
    if (sts == MFX_WRN_DEVICE_BUSY)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

mfxU16 AlignHeight(mfxU16 height, mfxU16 picStruct)
{
    return picStruct == MFX_PICSTRUCT_PROGRESSIVE ? AlignUp16(height) : AlignUp32(height);
}

mfxU32 Pitch(const mfxFrameData& d) { return static_cast<mfxU32>(d.PitchHigh) << 16 | d.PitchLow; }

// The coding options the encoder gets: no HRD conformance, one SEI NAL unit, no access-unit delimiters.
static_assert(sizeof(mfxExtCodingOption) == 64);
static_assert(offsetof(mfxExtCodingOption, NalHrdConformance) == 34);
static_assert(offsetof(mfxExtCodingOption, SingleSeiNalUnit) == 36);
static_assert(offsetof(mfxExtCodingOption, AUDelimiter) == 56);

} // namespace

// ---- CWriteBuff ----

mfxStatus CWriteBuff::Init()
{
    if (m_bInited)
        return MFX_ERR_UNKNOWN;
    m_lastFrame = {};
    m_bHasFrame = false;
    m_bInited = true;
    return MFX_ERR_NONE;
}

mfxStatus CWriteBuff::WriteNextFrame(mfxBitstream* bs)
{
    if (!m_bInited)
        return CodecMfxFailure(MFX_ERR_NOT_INITIALIZED);
    if (!bs)
        return MFX_ERR_NULL_PTR;
    m_lastFrame.FrameType = bs->FrameType;
    m_lastFrame.size = bs->DataLength;
    m_lastFrame.data = bs->Data + bs->DataOffset;
    m_bHasFrame = true;
    bs->DataLength = 0;
    ++m_nProcessedFramesNum;
    return MFX_ERR_NONE;
}

mfxStatus CWriteBuff::GetLastFrame(mfxU16* frameType, mfxU32* size, const mfxU8** data) const
{
    if (!m_bHasFrame)
        return MFX_ERR_UNKNOWN;
    if (frameType)
        *frameType = m_lastFrame.FrameType;
    if (size)
        *size = m_lastFrame.size;
    if (data)
        *data = m_lastFrame.data;
    return MFX_ERR_NONE;
}

void CWriteBuff::Close()
{
    m_bInited = false;
    m_nProcessedFramesNum = 0;
    m_bHasFrame = false;
    m_lastFrame = {};
}

// ---- CEncTaskPool ----

mfxStatus CEncTaskPool::Init(mfxSession session, CSmplBitstreamWriter* writer, mfxU32 count, mfxU32 bufferSize)
{
    if (!session || !writer)
        return MFX_ERR_NULL_PTR;
    if (count == 0 || bufferSize == 0)
        return CodecMfxFailure(MFX_ERR_NOT_FOUND);
    Close();
    try {
        m_pTasks.resize(count);
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    }
    m_nPoolSize = count;
    m_session = session;
    m_pWriter = writer;
    for (sTask& t : m_pTasks) {
        if (InitMfxBitstream(&t.mfxBS, bufferSize) != MFX_ERR_NONE) {
            WipeMfxBitstream(&t.mfxBS);
            return CodecMfxFailure(MFX_ERR_NOT_INITIALIZED);
        }
    }
    return MFX_ERR_NONE;
}

mfxStatus CEncTaskPool::SynchronizeFirstTask()
{
    if (m_pTasks.empty() || !m_session || !m_pWriter)
        return MFX_ERR_NOT_INITIALIZED;
    sTask& task = m_pTasks[m_nTaskBufferStart];
    if (!task.EncSyncP)
        return MFX_ERR_NOT_FOUND;

    mfxStatus sts = Mfx().SyncOperation(m_session, task.EncSyncP, kTaskSyncWaitMs);
    if (sts == MFX_ERR_NONE) {
        sts = m_pWriter->WriteNextFrame(&task.mfxBS);
        task.EncSyncP = nullptr;
        task.mfxBS.DataLength = 0;
        task.mfxBS.DataOffset = 0;
        task.DependentVppTasks.clear();
        for (mfxU32 i = 1; i < m_nPoolSize; ++i) {
            const mfxU32 next = (m_nTaskBufferStart + i) % m_nPoolSize;
            if (m_pTasks[next].EncSyncP) {
                m_nTaskBufferStart = next;
                break;
            }
        }
        return sts;
    }
    if (sts == MFX_ERR_ABORTED) {
        // The encoder gave up on the frame: let the VPP work it depended on finish first.
        while (!task.DependentVppTasks.empty()) {
            const mfxStatus wait = Mfx().SyncOperation(m_session, task.DependentVppTasks.front(), 0);
            if (wait != MFX_ERR_NONE)
                return wait;
            task.DependentVppTasks.erase(task.DependentVppTasks.begin());
        }
    }
    return sts;
}

mfxStatus CEncTaskPool::GetFreeTask(sTask** ppTask)
{
    if (!ppTask)
        return MFX_ERR_NULL_PTR;
    const auto findFree = [this]() -> sTask* {
        for (sTask& t : m_pTasks) {
            if (!t.EncSyncP)
                return &t;
        }
        return nullptr;
    };
    sTask* task = findFree();
    if (!task) {
        const mfxStatus sts = SynchronizeFirstTask();
        if (sts != MFX_ERR_NONE)
            return CodecMfxFailure(sts);
        task = findFree();
    }
    if (!task)
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    *ppTask = task;
    return MFX_ERR_NONE;
}

void CEncTaskPool::Close()
{
    for (sTask& t : m_pTasks)
        WipeMfxBitstream(&t.mfxBS);
    m_pTasks.clear();
    m_nPoolSize = 0;
    m_nTaskBufferStart = 0;
    m_session = nullptr;
    m_pWriter = nullptr;
}

// ---- CEncodingPipeline ----

CEncodingPipeline::CEncodingPipeline()
{
    m_encCtrl.FrameType = MFX_FRAMETYPE_I;
}

CEncodingPipeline::~CEncodingPipeline() { Close(); }

mfxStatus CEncodingPipeline::InitMfxEncParams(const sEncodeParams* params)
{
    if (!params)
        return MFX_ERR_NULL_PTR;
    m_mfxEncParams = {};
    mfxInfoMFX& mfx = m_mfxEncParams.mfx;
    mfx.CodecId = params->CodecId;
    mfx.TargetUsage = params->nTargetUsage;
    mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    mfx.TargetKbps = params->nBitRate;
    mfx.MaxKbps = static_cast<mfxU16>(std::min<mfxU32>(2u * params->nBitRate, 0xFFFF));
    ConvertFrameRate(params->dFrameRate, &mfx.FrameInfo.FrameRateExtN, &mfx.FrameInfo.FrameRateExtD);
    mfx.EncodedOrder = 0;
    m_mfxEncParams.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    mfx.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    mfx.FrameInfo.PicStruct = params->nPicStruct;
    mfx.FrameInfo.Width = AlignUp16(params->nDstWidth);
    mfx.FrameInfo.Height = AlignHeight(params->nDstHeight, params->nPicStruct);
    mfx.FrameInfo.CropX = 0;
    mfx.FrameInfo.CropY = 0;
    mfx.FrameInfo.CropW = params->nDstWidth;
    mfx.FrameInfo.CropH = params->nDstHeight;
    mfx.CodecProfile = MFX_PROFILE_AVC_BASELINE;
    mfx.CodecLevel = MFX_LEVEL_AVC_31;
    mfx.GopPicSize = params->nGopPicSize;
    mfx.GopRefDist = 1;
    mfx.NumSlice = 1;

    m_CodingOption = {};
    m_CodingOption.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    m_CodingOption.Header.BufferSz = sizeof(mfxExtCodingOption);
    m_CodingOption.NalHrdConformance = MFX_CODINGOPTION_OFF;
    m_CodingOption.SingleSeiNalUnit = MFX_CODINGOPTION_ON;
    m_CodingOption.AUDelimiter = MFX_CODINGOPTION_OFF;
    m_EncExtParams[0] = &m_CodingOption.Header;
    m_mfxEncParams.ExtParam = m_EncExtParams;
    m_mfxEncParams.NumExtParam = 1;
    return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::InitMfxVppParams(const sEncodeParams* params)
{
    if (!params)
        return MFX_ERR_NULL_PTR;
    m_mfxVppParams = {};
    m_mfxVppParams.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    mfxFrameInfo& in = m_mfxVppParams.vpp.In;
    in.FourCC = params->ColorFormat;
    in.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    in.PicStruct = params->nPicStruct;
    ConvertFrameRate(params->dFrameRate, &in.FrameRateExtN, &in.FrameRateExtD);
    in.Width = AlignUp16(params->nWidth);
    in.Height = AlignHeight(params->nHeight, params->nPicStruct);
    in.CropX = 0;
    in.CropY = 0;
    in.CropW = params->nWidth;
    in.CropH = params->nHeight;
    mfxFrameInfo& out = m_mfxVppParams.vpp.Out;
    out = in;
    out.FourCC = MFX_FOURCC_NV12;
    out.Width = AlignUp16(params->nDstWidth);
    out.Height = AlignHeight(params->nDstHeight, params->nPicStruct);
    out.CropW = params->nDstWidth;
    out.CropH = params->nDstHeight;

    // Colour conversion only: no denoising, scene analysis, detail enhancement or colour adjustment.
    m_tabDoNotUseAlg[0] = MFX_EXTBUFF_VPP_DENOISE;
    m_tabDoNotUseAlg[1] = MFX_EXTBUFF_VPP_SCENE_ANALYSIS;
    m_tabDoNotUseAlg[2] = MFX_EXTBUFF_VPP_DETAIL;
    m_tabDoNotUseAlg[3] = MFX_EXTBUFF_VPP_PROCAMP;
    m_VppDoNotUse = {};
    m_VppDoNotUse.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
    m_VppDoNotUse.Header.BufferSz = sizeof(mfxExtVPPDoNotUse);
    m_VppDoNotUse.NumAlg = 4;
    m_VppDoNotUse.AlgList = m_tabDoNotUseAlg;
    m_VppExtParams[0] = &m_VppDoNotUse.Header;
    m_mfxVppParams.ExtParam = m_VppExtParams;
    m_mfxVppParams.NumExtParam = 1;
    return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::AllocFrames()
{
    mfxFrameAllocRequest encRequest{};
    mfxFrameAllocRequest vppRequest[2] = {};
    mfxStatus sts = Mfx().EncodeQueryIOSurf(m_session, &m_mfxEncParams, &encRequest);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    if (m_bVpp) {
        sts = Mfx().VppQueryIOSurf(m_session, &m_mfxVppParams, vppRequest);
        if (sts < MFX_ERR_NONE)
            return CodecMfxFailure(sts);
    }

    const mfxU32 encCount = encRequest.NumFrameSuggested +
                            std::max<mfxU32>(vppRequest[1].NumFrameSuggested, 1) + m_nAsyncDepth - 2;
    encRequest.NumFrameSuggested = static_cast<mfxU16>(std::max<mfxU32>(encCount, 1));
    encRequest.NumFrameMin = encRequest.NumFrameSuggested;
    encRequest.Info = m_mfxEncParams.mfx.FrameInfo;
    encRequest.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_ENCODE;
    if (m_bVpp)
        encRequest.Type |= MFX_MEMTYPE_FROM_VPPOUT;
    sts = AllocLockedSurfaces(*m_pMFXAllocator, encRequest, m_EncResponse, m_pEncSurfaces);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);

    if (m_bVpp) {
        mfxFrameAllocRequest& in = vppRequest[0];
        const mfxU32 vppCount = in.NumFrameSuggested + m_nAsyncDepth - 1;
        in.NumFrameSuggested = static_cast<mfxU16>(std::max<mfxU32>(vppCount, 1));
        in.NumFrameMin = in.NumFrameSuggested;
        in.Info = m_mfxVppParams.vpp.In;
        in.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_VPPIN;
        sts = AllocLockedSurfaces(*m_pMFXAllocator, in, m_VppResponse, m_pVppSurfaces);
        if (sts != MFX_ERR_NONE)
            return CodecMfxFailure(sts);
    }
    return MFX_ERR_NONE;
}

void CEncodingPipeline::DeleteFrames()
{
    m_pEncSurfaces.clear();
    m_pVppSurfaces.clear();
    if (m_pMFXAllocator) {
        if (m_EncResponse.mids)
            m_pMFXAllocator->Free(m_pMFXAllocator->pthis, &m_EncResponse);
        if (m_VppResponse.mids)
            m_pMFXAllocator->Free(m_pMFXAllocator->pthis, &m_VppResponse);
    }
    m_EncResponse = {};
    m_VppResponse = {};
}

mfxStatus CEncodingPipeline::Init(const sEncodeParams* params, CSmplBitstreamWriter* writer)
{
    if (!params)
        return MFX_ERR_NULL_PTR;
    m_pWriter = writer;
    if (m_bSessionOpen)
        return CodecMfxFailure(MFX_ERR_NOT_INITIALIZED);

    mfxStatus sts = OpenMfxSession(params->bUseHWLib != 0, &m_session);
    if (sts != MFX_ERR_NONE)
        return sts;
    m_bSessionOpen = true;

    sts = CreateSysMemFrameAllocator(&m_pMFXAllocator);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    sts = InitMfxEncParams(params);
    if (sts != MFX_ERR_NONE)
        return sts;
    sts = InitMfxVppParams(params);
    if (sts != MFX_ERR_NONE)
        return sts;

    m_bEncoder = true;
    m_bVpp = params->nWidth != params->nDstWidth || params->nHeight != params->nDstHeight ||
             m_mfxVppParams.vpp.In.FourCC != MFX_FOURCC_NV12;

    m_nAsyncDepth = 1;
    Mfx().EncodeClose(m_session);
    if (m_bVpp)
        Mfx().VppClose(m_session);
    DeleteFrames();
    m_TaskPool.Close();
    sts = AllocFrames();
    if (sts != MFX_ERR_NONE)
        return sts;

    sts = Mfx().EncodeInit(m_session, &m_mfxEncParams);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    if (m_bVpp) {
        sts = Mfx().VppInit(m_session, &m_mfxVppParams);
        if (sts < MFX_ERR_NONE)
            return CodecMfxFailure(sts);
    }
    const mfxU32 bufferSize =
        static_cast<mfxU32>(m_mfxEncParams.mfx.FrameInfo.Width) * m_mfxEncParams.mfx.FrameInfo.Height * 4;
    sts = m_TaskPool.Init(m_session, m_pWriter, m_nAsyncDepth, bufferSize);
    if (sts != MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::ResetTasks()
{
    if (!m_bEncoder)
        return MFX_ERR_NOT_INITIALIZED;
    m_nEncSurfIdx = 0;
    m_nVppSurfIdx = 0;
    m_VppSyncPoint = nullptr;
    m_bMoreSurface = false;
    m_pCurrentTask = nullptr;
    return m_TaskPool.GetFreeTask(&m_pCurrentTask);
}

mfxStatus CEncodingPipeline::LoadFrame(mfxFrameSurface1* surface, const mfxU8* data, mfxU32 pitch, mfxU32 fourcc,
                                       mfxU16 width, mfxU16 height)
{
    if (!surface || !data)
        return MFX_ERR_NULL_PTR;
    const mfxFrameInfo& info = surface->Info;
    mfxFrameData& d = surface->Data;
    if (info.FourCC != MFX_FOURCC_NV12 && info.FourCC != MFX_FOURCC_YV12)
        return MFX_ERR_UNSUPPORTED;
    if (fourcc != MFX_FOURCC_NV12 && fourcc != MFX_FOURCC_YV12)
        return MFX_ERR_UNSUPPORTED;
    if (!d.Y || !d.U || !d.V)
        return MFX_ERR_NULL_PTR;
    // The picture must fit the surface and its rows the input's pitch.
    if (info.CropX + width > info.Width || info.CropY + height > info.Height || pitch < width)
        return MFX_ERR_UNSUPPORTED;
    const size_t sp = Pitch(d);

    mfxU8* y = d.Y + info.CropY * sp + info.CropX;
    for (mfxU16 r = 0; r < height; ++r)
        std::memcpy(y + r * sp, data + static_cast<size_t>(r) * pitch, width);

    const mfxU8* chroma = data + static_cast<size_t>(pitch) * height;
    const mfxU16 cw = width / 2;
    const mfxU16 ch = height / 2;
    if (fourcc == MFX_FOURCC_NV12) {
        if (info.FourCC != MFX_FOURCC_NV12)
            return MFX_ERR_UNSUPPORTED;
        // Row by row: the surface's rows may be wider than the input's.
        mfxU8* uv = d.UV + (info.CropY / 2) * sp + info.CropX;
        for (mfxU16 r = 0; r < ch; ++r)
            std::memcpy(uv + r * sp, chroma + static_cast<size_t>(r) * pitch, 2 * cw);
        return MFX_ERR_NONE;
    }
    // Planar 4:2:0 input, the U plane first.
    const mfxU8* u = chroma;
    const mfxU8* v = u + static_cast<size_t>(cw) * ch;
    if (info.FourCC == MFX_FOURCC_NV12) {
        if (cw > 2048)
            return MFX_ERR_UNSUPPORTED;
        mfxU8* uv = d.UV + (info.CropY / 2) * sp + info.CropX;
        for (mfxU16 r = 0; r < ch; ++r) {
            mfxU8* row = uv + r * sp;
            for (mfxU16 c = 0; c < cw; ++c) {
                row[2 * c] = u[r * cw + c];
                row[2 * c + 1] = v[r * cw + c];
            }
        }
        return MFX_ERR_NONE;
    }
    const size_t half = sp / 2;
    if (pitch == sp) {
        std::memcpy(d.U, u, static_cast<size_t>(ch) * pitch / 2);
        std::memcpy(d.V, v, static_cast<size_t>(ch) * pitch / 2);
        return MFX_ERR_NONE;
    }
    for (mfxU16 r = 0; r < ch; ++r) {
        std::memcpy(d.U + r * half, u + static_cast<size_t>(r) * cw, cw);
        std::memcpy(d.V + r * half, v + static_cast<size_t>(r) * cw, cw);
    }
    return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::EncodeFrame(const mfxU8* data, mfxU32 pitch, mfxU32 fourcc, mfxU16 width,
                                         mfxU16 height, bool forceKeyFrame)
{
    if (!m_bEncoder || !m_pCurrentTask)
        return MFX_ERR_NOT_INITIALIZED;
    m_nEncSurfIdx = GetFreeSurface(m_pEncSurfaces.data(), static_cast<mfxU16>(m_pEncSurfaces.size()));
    if (m_nEncSurfIdx == kNoFreeSurface)
        return CodecMfxFailure(MFX_ERR_MEMORY_ALLOC);
    mfxFrameSurface1* encSurface = &m_pEncSurfaces[m_nEncSurfIdx];

    mfxStatus sts = MFX_ERR_NONE;
    if (!m_bMoreSurface) {
        if (m_bVpp) {
            m_nVppSurfIdx = GetFreeSurface(m_pVppSurfaces.data(), static_cast<mfxU16>(m_pVppSurfaces.size()));
            if (m_nVppSurfIdx == kNoFreeSurface)
                return CodecMfxFailure(MFX_ERR_MEMORY_ALLOC);
            sts = LoadFrame(&m_pVppSurfaces[m_nVppSurfIdx], data, pitch, fourcc, width, height);
        } else {
            sts = LoadFrame(encSurface, data, pitch, fourcc, width, height);
        }
        if (sts != MFX_ERR_NONE)
            return sts;
    }

    if (m_bVpp) {
        for (;;) {
            sts = Mfx().VppRunFrameAsync(m_session, &m_pVppSurfaces[m_nVppSurfIdx], encSurface, nullptr,
                                         &m_VppSyncPoint);
            if (sts > MFX_ERR_NONE && !m_VppSyncPoint) {
                WaitForDevice(sts);
                continue;
            }
            if (sts > MFX_ERR_NONE)
                sts = MFX_ERR_NONE;
            break;
        }
        m_bMoreSurface = sts == MFX_ERR_MORE_SURFACE;
        if (sts != MFX_ERR_NONE && sts != MFX_ERR_MORE_DATA && sts != MFX_ERR_MORE_SURFACE)
            return sts;
        if (m_VppSyncPoint) {
            m_pCurrentTask->DependentVppTasks.push_back(m_VppSyncPoint);
            m_VppSyncPoint = nullptr;
        }
    }

    for (;;) {
        sts = Mfx().EncodeFrameAsync(m_session, forceKeyFrame ? &m_encCtrl : nullptr, encSurface,
                                     &m_pCurrentTask->mfxBS, &m_pCurrentTask->EncSyncP);
        if (sts > MFX_ERR_NONE) {
            if (m_pCurrentTask->EncSyncP)
                break;
            WaitForDevice(sts);
            continue;
        }
        if (sts == MFX_ERR_NOT_ENOUGH_BUFFER) {
            sts = AllocateSufficientBuffer(&m_pCurrentTask->mfxBS);
            if (sts != MFX_ERR_NONE)
                return sts;
            continue;
        }
        if (sts == MFX_ERR_NONE || sts == MFX_ERR_MORE_DATA)
            break;
        return CodecMfxFailure(sts);
    }

    return m_TaskPool.GetFreeTask(&m_pCurrentTask);
}

mfxStatus CEncodingPipeline::AllocateSufficientBuffer(mfxBitstream* bs)
{
    if (!bs)
        return MFX_ERR_NULL_PTR;
    mfxVideoParam par{};
    mfxStatus sts = Mfx().EncodeGetVideoParam(m_session, &par);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    sts = ExtendMfxBitstream(bs, static_cast<mfxU32>(par.mfx.BufferSizeInKB) * 1000);
    if (sts != MFX_ERR_NONE) {
        WipeMfxBitstream(bs);
        return CodecMfxFailure(sts);
    }
    return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::UpdateEncParams(const sEncodeParams* params)
{
    mfxStatus sts = InitMfxEncParams(params);
    if (sts != MFX_ERR_NONE)
        return sts;
    sts = Mfx().EncodeReset(m_session, &m_mfxEncParams);
    if (sts < MFX_ERR_NONE)
        return CodecMfxFailure(sts);
    return MFX_ERR_NONE;
}

void CEncodingPipeline::Close()
{
    if (m_bSessionOpen) {
        if (m_bEncoder)
            Mfx().EncodeClose(m_session);
        if (m_bVpp)
            Mfx().VppClose(m_session);
    }
    m_bEncoder = false;
    m_bVpp = false;
    DeleteFrames();
    m_pMFXAllocator.reset();
    m_TaskPool.Close();
    m_pCurrentTask = nullptr;
    if (m_bSessionOpen)
        Mfx().Close(m_session);
    m_session = nullptr;
    m_bSessionOpen = false;
}
