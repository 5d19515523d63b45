// VP8 on libvpx: CVP8Encoder turns raw camera pictures into VP8 frames for a call, one frame per call and
// at once (no look-ahead); CVP8Decoder turns each received VP8 frame into a packed I420 or a bottom-up RGB
// picture.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/CriticalSection.h"

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <vector>

// Threads libvpx runs for one codec: the physical processor count, at least 2 (and 2 when the processors
// cannot be counted).
int GetVp8ThreadCount();

// Logs "<message>: <libvpx's error text>", then libvpx's detail when it has one.
void LogVpxError(vpx_codec_ctx_t* ctx, const char16_t* message);

class CVP8Encoder : public CVideoEncoder {
public:
    CVP8Encoder();
    ~CVP8Encoder() override;

    int Init(const BITMAPINFOHEADER* input, int quality, int bitRate, int frameRate, int keyFrameInterval) override;
    // Not offered: the camera path hands the encoder its own header.
    int InitRGB24(int width, int height, int quality, int bitRate, int frameRate, int keyFrameInterval) override;
    int Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame) override;
    void UnInit() override;
    void SetRate(int quality, int bitRate, int frameRate, int keyFrameInterval) override;

    // The settings in use and the running encoder's configuration.
    int GetBitRate() const;
    int GetFrameRate() const;
    int GetKeyFrameInterval() const;
    vpx_codec_enc_cfg_t GetConfig() const;
    bool IsInitialized() const;

private:
    bool CopyToImage(const BYTE* frame, DWORD frameSize);

    mutable CriticalSection m_cs;
    vpx_codec_ctx_t m_codec{};
    vpx_codec_enc_cfg_t m_cfg{};
    vpx_image_t m_image{};
    bool m_bImage = false;
    int m_nBitRate = 0;
    int m_nKeyFrameInterval = 0;
    bool m_bForceKeyFrame = false;
    bool m_bInitialized = false;
    DWORD m_fourcc = 0;
    LONG m_width = 0;
    LONG m_height = 0;
};

class CVP8Decoder : public CVideoDecoder {
public:
    // The largest picture accepted, as for H.264: either side at most 4096, at most 36,864 macroblocks. A
    // key frame announcing more is dropped before libvpx makes buffers for it.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxMacroblocks = 36864;

    CVP8Decoder();
    ~CVP8Decoder() override;

    // Output 'I420' or RGB (compression 0, 24 or 32 bits).
    bool Init(const BITMAPINFOHEADER* output) override;
    void UnInit() override;
    bool Decode(const BYTE* data, DWORD size) override;
    void Reset() override {}
    const BITMAPINFOHEADER* GetOutputFormat() const override { return &m_outHeader; }
    const BYTE* GetOutputBuffer() const override { return m_output.empty() ? nullptr : m_output.data(); }
    int GetOutputSize() const override { return static_cast<int>(m_dwOutputSize); }

    // Whether libvpx conceals lost data (Debian may build it without).
    bool HasErrorConcealment() const { return m_bConcealment; }

private:
    bool InitVp8Decoder();
    bool WritePicture(const vpx_image_t* img);

    BITMAPINFOHEADER m_outHeader;
    vpx_codec_ctx_t m_codec{};
    bool m_bInitialized = false;
    bool m_bConcealment = false;
    std::vector<BYTE> m_output;
    DWORD m_dwOutputSize = 0;
};
