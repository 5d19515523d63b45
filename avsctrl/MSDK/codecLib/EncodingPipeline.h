// Hardware H.264 encoding through the Intel Media SDK, one picture per call from memory: an optional
// pre-processing stage (VPP) turns the caller's picture into NV12, the encoder compresses it, and a pool
// of tasks hands each finished frame to a bitstream writer that keeps it in memory. Surfaces are in
// system memory.
#pragma once

#include "avsctrl/MSDK/common/SysMemAllocator.h"

#include <mfx/mfxvideo.h>

#include <memory>
#include <vector>

// What the encoder wrapper asks of the pipeline.
struct sEncodeParams {
    mfxU16 nTargetUsage = MFX_TARGETUSAGE_BALANCED;
    mfxU32 CodecId = MFX_CODEC_AVC;
    mfxU32 ColorFormat = 0; // FourCC of the pictures handed in
    mfxU16 nPicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    mfxU16 nWidth = 0; // source size
    mfxU16 nHeight = 0;
    mfxF64 dFrameRate = 0;
    mfxU16 nBitRate = 0; // kbit/s
    mfxU8 bIsMVC = 0;
    mfxU32 numViews = 1;
    mfxU16 nDstWidth = 0; // encoded size
    mfxU16 nDstHeight = 0;
    mfxU8 memType = 0; // 0: system memory, the only memory the pipeline uses
    mfxU8 bUseHWLib = 0;
    mfxU16 nGopPicSize = 0; // key-frame interval
};

// Where finished frames go.
class CSmplBitstreamWriter {
public:
    virtual ~CSmplBitstreamWriter() = default;
    virtual mfxStatus WriteNextFrame(mfxBitstream* bs) = 0;
    virtual void Close() = 0;
};

// Keeps the last finished frame in memory (its data stays in the task's bitstream until the next
// EncodeFrame uses that bitstream again).
class CWriteBuff : public CSmplBitstreamWriter {
public:
    struct sLastFrame {
        mfxU16 FrameType = 0;
        mfxU32 size = 0;
        const mfxU8* data = nullptr;
    };

    mfxStatus Init();
    mfxStatus WriteNextFrame(mfxBitstream* bs) override;
    // -1 before the first frame.
    mfxStatus GetLastFrame(mfxU16* frameType, mfxU32* size, const mfxU8** data) const;
    void Close() override;

    mfxU32 FrameCount() const { return m_nProcessedFramesNum; }
    bool IsInitialized() const { return m_bInited; }

private:
    bool m_bInited = false;
    bool m_bHasFrame = false;
    mfxU32 m_nProcessedFramesNum = 0;
    sLastFrame m_lastFrame;
};

struct sTask {
    mfxBitstream mfxBS{};
    mfxSyncPoint EncSyncP = nullptr;
    std::vector<mfxSyncPoint> DependentVppTasks;
};

class CEncTaskPool {
public:
    CEncTaskPool() = default;
    ~CEncTaskPool() { Close(); }
    CEncTaskPool(const CEncTaskPool&) = delete;
    CEncTaskPool& operator=(const CEncTaskPool&) = delete;

    mfxStatus Init(mfxSession session, CSmplBitstreamWriter* writer, mfxU32 count, mfxU32 bufferSize);
    // The first task without a frame in flight, synchronising the oldest one when all are busy.
    mfxStatus GetFreeTask(sTask** task);
    // Waits for the oldest task's frame, hands it to the writer and frees the task.
    mfxStatus SynchronizeFirstTask();
    void Close();

    mfxU32 TaskBufferSize(mfxU32 index) const { return index < m_pTasks.size() ? m_pTasks[index].mfxBS.MaxLength : 0; }
    mfxU32 TaskCount() const { return static_cast<mfxU32>(m_pTasks.size()); }

private:
    std::vector<sTask> m_pTasks;
    mfxU32 m_nPoolSize = 0;
    mfxU32 m_nTaskBufferStart = 0;
    mfxSession m_session = nullptr;
    CSmplBitstreamWriter* m_pWriter = nullptr;
};

class CEncodingPipeline {
public:
    CEncodingPipeline();
    ~CEncodingPipeline();
    CEncodingPipeline(const CEncodingPipeline&) = delete;
    CEncodingPipeline& operator=(const CEncodingPipeline&) = delete;

    mfxStatus Init(const sEncodeParams* params, CSmplBitstreamWriter* writer);
    // Clears the surface positions and takes a free task for the next frame.
    mfxStatus ResetTasks();
    // Encodes one picture (`pitch` bytes a row; 'NV12', or 'YV12' for planar 4:2:0 with U first); with a
    // single task the frame is in the writer when this returns.
    mfxStatus EncodeFrame(const mfxU8* data, mfxU32 pitch, mfxU32 fourcc, mfxU16 width, mfxU16 height,
                          bool forceKeyFrame);
    // New rate settings: the encoder's parameters again, and a reset of the encoder.
    mfxStatus UpdateEncParams(const sEncodeParams* params);
    void Close();

    // Copies a picture into a surface (NV12 or YV12) at its crop origin.
    static mfxStatus LoadFrame(mfxFrameSurface1* surface, const mfxU8* data, mfxU32 pitch, mfxU32 fourcc,
                               mfxU16 width, mfxU16 height);

    bool HasVpp() const { return m_bVpp; }
    const mfxVideoParam& EncParams() const { return m_mfxEncParams; }
    const mfxVideoParam& VppParams() const { return m_mfxVppParams; }
    const CEncTaskPool& TaskPool() const { return m_TaskPool; }

private:
    mfxStatus InitMfxEncParams(const sEncodeParams* params);
    mfxStatus InitMfxVppParams(const sEncodeParams* params);
    mfxStatus AllocFrames();
    void DeleteFrames();
    mfxStatus AllocateSufficientBuffer(mfxBitstream* bs);

    CSmplBitstreamWriter* m_pWriter = nullptr;
    mfxSession m_session = nullptr;
    bool m_bSessionOpen = false;
    bool m_bEncoder = false;
    bool m_bVpp = false;
    mfxVideoParam m_mfxEncParams{};
    mfxVideoParam m_mfxVppParams{};
    std::unique_ptr<SysMemFrameAllocator> m_pMFXAllocator;
    mfxFrameAllocResponse m_EncResponse{};
    mfxFrameAllocResponse m_VppResponse{};
    std::vector<mfxFrameSurface1> m_pEncSurfaces;
    std::vector<mfxFrameSurface1> m_pVppSurfaces;
    CEncTaskPool m_TaskPool;
    mfxU16 m_nAsyncDepth = 1;

    sTask* m_pCurrentTask = nullptr;
    mfxU16 m_nEncSurfIdx = 0;
    mfxU16 m_nVppSurfIdx = 0;
    mfxSyncPoint m_VppSyncPoint = nullptr;
    bool m_bMoreSurface = false;

    mfxExtCodingOption m_CodingOption{};
    mfxExtBuffer* m_EncExtParams[1] = {};
    mfxExtVPPDoNotUse m_VppDoNotUse{};
    mfxU32 m_tabDoNotUseAlg[4] = {};
    mfxExtBuffer* m_VppExtParams[1] = {};
    mfxEncodeCtrl m_encCtrl{};
};
