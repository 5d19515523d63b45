// Hardware H.264 decoding through the Intel Media SDK, from memory: the caller hands in the bytes of each
// network frame and gets each decoded picture as I420 in a buffer of its own. Surfaces are in system
// memory.
#pragma once

#include "avsctrl/MSDK/common/SysMemAllocator.h"

#include <mfx/mfxvideo.h>

#include <memory>
#include <vector>

// What the decoder wrapper asks of the pipeline.
struct sDecodeParams {
    mfxU32 videoType = 0;     // codec FourCC: 'AVC ' (or 'JPEG')
    bool bOutput = false;     // write decoded pictures to the caller's buffer
    mfxU16 memType = 0;       // 0: system memory, the only memory the pipeline uses
    bool bUseHWLib = false;   // insist on the hardware implementation
    bool bLowLat = false;     // low latency: one picture out per frame in
    bool bCalLat = false;
    // The largest picture the caller's buffer takes (0: no limit); a stream of larger pictures is refused.
    mfxU16 nMaxWidth = 0;
    mfxU16 nMaxHeight = 0;
};

class CDecodingPipeline {
public:
    static constexpr mfxU32 kInitialBitstreamSize = 1024 * 1024;

    CDecodingPipeline();
    ~CDecodingPipeline();
    CDecodingPipeline(const CDecodingPipeline&) = delete;
    CDecodingPipeline& operator=(const CDecodingPipeline&) = delete;

    // Opens the session and the input buffer.
    mfxStatus Init(const sDecodeParams* params);
    // Reads the stream header from `data` (kept with any bytes before it), allocates the surfaces and
    // starts the decoder.
    mfxStatus DecodeFirstFrame(const sDecodeParams* params, const mfxU8* data, mfxU32 size);
    // Decodes what `data` completes into `output` (I420, `capacity` bytes): 0 when a picture was written
    // (or the decoder met incompatible parameters), else the SDK's status.
    mfxStatus RunDecoding(const mfxU8* data, mfxU32 size, mfxU8* output, size_t capacity);
    void Close();

    // Writes an NV12 surface's cropped picture into `output` as I420.
    static mfxStatus WriteFrame(const mfxFrameSurface1* surface, mfxU8* output, size_t capacity);

    mfxU32 DecodedFrames() const { return m_nFrames; }
    const mfxVideoParam& VideoParams() const { return m_mfxVideoParams; }

private:
    mfxStatus InitMfxParams(const sDecodeParams* params, const mfxU8* data, mfxU32 size);
    mfxStatus AppendInput(const mfxU8* data, mfxU32 size);
    mfxStatus AllocFrames();
    void DeleteFrames();

    mfxBitstream m_mfxBS{};
    mfxSession m_session = nullptr;
    bool m_bSessionOpen = false;
    bool m_bDecoder = false;
    mfxVideoParam m_mfxVideoParams{};
    std::unique_ptr<SysMemFrameAllocator> m_pMFXAllocator;
    mfxFrameAllocResponse m_mfxResponse{};
    std::vector<mfxFrameSurface1> m_pmfxSurfaces;
    mfxU32 m_videoType = 0;
    bool m_bIsLatency = false;
    mfxU16 m_memType = 0;
    bool m_bOutput = false;
    mfxU32 m_nFrames = 0;
};
