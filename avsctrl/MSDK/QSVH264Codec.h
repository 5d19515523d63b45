// H.264 on Intel graphics hardware through the Media SDK: the encoder and decoder behind the common video
// codec interfaces. The factories hand them out only when the hardware probe passes.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/MSDK/CodecDump.h"
#include "avsctrl/MSDK/codecLib/DecodingPipeline.h"
#include "avsctrl/MSDK/codecLib/EncodingPipeline.h"
#include "runtime/CriticalSection.h"

#include <memory>
#include <string>

class QSVH264Decoder : public CVideoDecoder {
public:
    QSVH264Decoder();
    ~QSVH264Decoder() override;

    // Only I420 output.
    bool Init(const BITMAPINFOHEADER* output) override;
    void UnInit() override;
    // True when a picture was written to the output buffer (or the decoder met incompatible parameters).
    bool Decode(const BYTE* data, DWORD size) override;
    void Reset() override {}
    const BYTE* GetOutputBuffer() const override { return m_pOutBuffer.get(); }
    int GetOutputSize() const override { return static_cast<int>(m_nOutSize); }

    bool IsStarted() const { return m_bInit; }
    const CDecodingPipeline* Pipeline() const { return m_Pipeline.get(); }

private:
    std::unique_ptr<sDecodeParams> m_pParams;
    std::unique_ptr<CDecodingPipeline> m_Pipeline;
    std::unique_ptr<BYTE[]> m_pOutBuffer;
    DWORD m_nOutSize = 0;
    bool m_bInit = false;
    CCodecDump m_dump;
};

class CQSVH264Encoder : public CVideoEncoder {
public:
    CQSVH264Encoder();
    ~CQSVH264Encoder() override;

    // Takes 'I420', 'YV12' and 'NV12' pictures. A frame rate of 0 or less means 15, a negative bit rate
    // 3231 kbit/s.
    int Init(const BITMAPINFOHEADER* input, int quality, int bitRate, int frameRate, int keyFrameInterval) override;
    int Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame) override;
    void UnInit() override;
    // Applies a new frame rate or key-frame interval, and a bit rate that moves by more than 15 %.
    void SetRate(int quality, int bitRate, int frameRate, int keyFrameInterval) override;

    const sEncodeParams& Params() const { return m_mfxEncParams; }
    const CEncodingPipeline* Pipeline() const { return m_pPipeline.get(); }

private:
    std::unique_ptr<CEncodingPipeline> m_pPipeline;
    CWriteBuff m_FileWriter;
    sEncodeParams m_mfxEncParams;
    CriticalSection m_cs;
    bool m_bInit = false;
    mfxU32 m_nLoadFourCC = MFX_FOURCC_NV12;
    mfxU16 m_nDstWidth = 0; // 0: the source size
    mfxU16 m_nDstHeight = 0;
    mfxU8 m_bUseHWLib = 0;
    CCodecDump m_dump;
    std::u16string m_dumpPath; // opened at the first encoded frame
};
