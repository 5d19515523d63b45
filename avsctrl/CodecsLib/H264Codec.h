// Software H.264: CH264Encoder on openh264, CH264Decoder on libavcodec's h264 decoder and parser. The
// encoder turns one raw picture into one access unit per call, synchronously; the decoder takes whole
// coded pictures (or, when told, the byte stream in pieces of any size) and writes every finished
// picture into its own buffer, in the format asked for at Init.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/CriticalSection.h"

#include <vector>

// An access-unit delimiter: appended to a coded picture, it tells a byte-stream parser that the picture
// has ended. CH264Decoder closes whole pictures with it itself; one a caller appends is harmless.
inline constexpr BYTE kH264AccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};

class ISVCEncoder;
struct SwsContext;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

// How a raw input picture lies in memory: the first row's offset and the distance between rows (negative
// for bottom-up RGB, so that the first row handed on is the top one), and the bytes one picture takes.
struct FrameLayout {
    LONG stride = 0;
    DWORD startOffset = 0;
    DWORD frameBytes = 0;
};
FrameLayout GetFrameLayout(DWORD fourcc, LONG width, LONG height);

// The encoder's rate settings, in the units the rate control takes.
struct H264EncoderSettings {
    int bit_rate = 0;             // bits per second
    int max_bit_rate = 0;         // the peak
    int bit_rate_buffer_size = 0; // bits
    int vbv_buffer_fullness = 0;
    int vbv_buffer_fullness_trg = 0;
    int vbv_buffer_units = 1;
    double frame_rate = 0;
    int time_scale = -1;
    int num_units_in_tick = 0;
    int idr_interval = 0;
    int interlace_mode = 0;
    int frame_mbs_mode = 0;
    int slice_mode = 1; // a fixed number of slices per picture ...
    int slice_arg = 2;  // ... two of them
    int def_horizontal_size = 0;
    int def_vertical_size = 0;
};

class CH264Encoder : public CVideoEncoder {
public:
    CH264Encoder();
    ~CH264Encoder() override;

    int Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame) override;
    int Init(const BITMAPINFOHEADER* input, int quality, int bitRate, int frameRate, int keyFrameInterval) override;
    int InitRGB24(int width, int height, int quality, int bitRate, int frameRate, int keyFrameInterval) override;
    void UnInit() override;
    void SetRate(int quality, int bitRate, int frameRate, int keyFrameInterval) override;

    // What the last Init or SetRate set, and the layout of the input.
    H264EncoderSettings GetSettings() const;
    FrameLayout GetInputLayout() const;
    // The frame number of the last key frame asked for.
    DWORD GetKeyFrameNumber() const;
    DWORD GetFrameCounter() const;

private:
    void ApplyRate(int bitRate, int frameRate, int keyFrameInterval);
    bool ConvertToI420(const BYTE* frame);

    DWORD m_dwOutCapacity = 0;
    DWORD m_dwLastLength = 0;
    WORD m_wFrameType = 0;
    DWORD m_dwKeyFrameNumber = 0;
    H264EncoderSettings m_settings;
    int m_defaultBitRate = 0;
    ISVCEncoder* m_encoder = nullptr;
    DWORD m_fourcc = 0;
    LONG m_width = 0;
    LONG m_height = 0;
    FrameLayout m_layout;
    // Pictures that are not I420 or YV12 are converted into this I420 picture first.
    SwsContext* m_sws = nullptr;
    std::vector<BYTE> m_i420;
    mutable CriticalSection m_cs;
};

// A picture is written once the stream shows that it has ended: when the next access unit begins. A
// caller that hands whole frames gets each picture at once by ending the frame with an access unit
// delimiter (00 00 00 01 09 10).
class CH264Decoder : public CVideoDecoder {
public:
    // The largest picture accepted: either side at most 4096 pixels, at most 36,864 macroblocks (level
    // 5.1, 4096 x 2304). A stream announcing more is refused before any buffer is made for it.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxMacroblocks = 36864;

    CH264Decoder();
    ~CH264Decoder() override;

    bool Init(const BITMAPINFOHEADER* output) override;
    void UnInit() override;
    bool Decode(const BYTE* data, DWORD size) override;
    const BITMAPINFOHEADER* GetOutputFormat() const override { return &m_outHeader; }
    const BYTE* GetOutputBuffer() const override { return m_output.empty() ? nullptr : m_output.data(); }
    int GetOutputSize() const override { return static_cast<int>(m_dwOutputSize); }

    // The picture size of the stream, 0 x 0 until a sequence header was read.
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // By default every Decode call is handed whole coded pictures (one or more access units, as a
    // received or stored frame is), and their picture comes out in that same call. A caller that hands
    // the byte stream in pieces of any size sets this before decoding: a picture then comes out once the
    // start of the next one (or a delimiter) shows that it has ended.
    void SetStreamInPieces(bool pieces) { m_bPieces = pieces; }

private:
    bool DecodePacket(const BYTE* data, int size);
    bool WritePicture(const AVFrame* frame);
    bool CheckPictureSize(int width, int height);
    static bool SizeAllowed(int width, int height);

    AVCodecContext* m_ctx = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    bool m_bInitialized = false;
    bool m_bPieces = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<BYTE> m_output;
    DWORD m_dwOutputSize = 0;
    DWORD m_outFourcc = 0; // I420, YV12, YUY2, UYVY or 0 for RGB
    BITMAPINFOHEADER m_outHeader;
};
