// Camera pictures to bottom-up 24-bit RGB: 'I420', 'YV12', 'YUY2' and 'UYVY' by own conversions, motion
// JPEG ('MJPG') through libturbojpeg, any other FourCC through the libavcodec decoder that its RIFF code
// names. The recorder brings camera frames to 352 x 288 with it and CImageResizer.
#pragma once

#include "avsctrl/CodecsLib/YuvToRgb.h"
#include "platform/win/BitmapInfo.h"

#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CVFWDecoder {
public:
    // Either side of a picture at most this many pixels; larger headers and JPEG frames are refused.
    static constexpr int kMaxSide = 4096;

    CVFWDecoder();
    ~CVFWDecoder();
    CVFWDecoder(const CVFWDecoder&) = delete;
    CVFWDecoder& operator=(const CVFWDecoder&) = delete;

    // Prepares for pictures of `fourcc` described by `input`. False for a null or oversized header, an
    // odd width in one of the YUV formats, or a FourCC without a decoder.
    bool Open(DWORD fourcc, const BITMAPINFOHEADER* input);
    // Writes one picture into `output`, which holds GetOutputFormat()->biSizeImage bytes. False when
    // nothing is open, when `size` is short of what the header's format needs or the frame is corrupt.
    bool Decompress(const BYTE* data, DWORD size, BYTE* output);
    void Close();

    // 24-bit RGB of the input's size; rows of GetStride() bytes, bottom row first.
    const BITMAPINFOHEADER* GetOutputFormat() const { return &m_outHeader; }
    int GetStride() const { return m_stride; }

private:
    bool OpenLibavcodec(DWORD fourcc);
    bool DecompressMjpg(const BYTE* data, DWORD size, BYTE* output);
    bool DecompressPacked(const BYTE* data, BYTE* output);
    bool DecompressLibavcodec(const BYTE* data, DWORD size, BYTE* output);

    BITMAPINFOHEADER m_inHeader;
    BITMAPINFOHEADER m_outHeader;
    YuvTables m_tables;
    bool m_bOwnConversion = false;
    DWORD m_fourcc = 0;
    int m_stride = 0;
    void* m_jpeg = nullptr; // libturbojpeg handle
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<BYTE> m_scratch;
};
