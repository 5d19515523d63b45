// Video codecs: the type codes that name compressed and raw picture formats, the picture header helpers,
// the two interfaces every video encoder and decoder implements, and the factories that create them by
// codec id. Callers use codecs only through these interfaces.
#pragma once

#include "platform/win/BitmapInfo.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <string>

enum enVideoType : int {
    enVC_H263 = 0,
    enVC_H264 = 1,
    enVC_ON2VP6 = 2,
    enVC_ON2VP7 = 3,
    enVC_YV12 = 4,
    enVC_YUY2 = 5,
    enVC_NV12 = 6,
    enVC_I420 = 7,
    enVC_RGB24 = 8,
    enVC_RGB32 = 9,
    enVC_UYVY = 10,
    enVC_VP8 = 11,
};

// FourCCs of the picture formats the codecs take and give.
inline constexpr DWORD kFourCC_I420 = MakeFourCC('I', '4', '2', '0');
inline constexpr DWORD kFourCC_YV12 = MakeFourCC('Y', 'V', '1', '2');
inline constexpr DWORD kFourCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCC_YUYV = MakeFourCC('Y', 'U', 'Y', 'V');
inline constexpr DWORD kFourCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCC_BGR3 = MakeFourCC('B', 'G', 'R', '3');
inline constexpr DWORD kFourCC_BGR4 = MakeFourCC('B', 'G', 'R', '4');
inline constexpr DWORD kFourCC_BGRA = MakeFourCC('B', 'G', 'R', 'A');
inline constexpr DWORD kFourCC_v210 = MakeFourCC('v', '2', '1', '0');
inline constexpr DWORD kFourCC_H264 = MakeFourCC('H', '2', '6', '4');

// "h264", "VP6", "I420" ...; "Other: " and the number for a code without a name.
std::u16string VideoTypeToString(int type);

// The colour converter's format code of a raw type; -1 for compressed types and unknown codes.
int VideoTypeToColorFormat(int type);

// Bytes of one bottom-up (or top-down) RGB row: (width x bits + 7) / 8 rounded up to 4.
DWORD RgbRowBytes(LONG width, WORD bitCount);

// A header of a raw or compressed picture format: `fourcc`, size and bits per pixel, no image size.
BITMAPINFOHEADER MakeVideoHeader(DWORD fourcc, LONG width, LONG height, WORD bitCount);

// A 24-bit RGB header: image size |height| x row; a negative height marks a top-down picture.
BITMAPINFOHEADER MakeRGB24Header(LONG width, LONG height);

// The header of a decoder output in `fourcc` at that size: 16 bits for YUY2 and UYVY, 12 for IYUV,
// I420, NV12 and YV12, else `bitCount`; image size |height| x the row, (width x bits + 7) / 8 rounded up
// to 4, counted with 24 bits when the bit count is 0. The image size is 0 for a negative width and
// for a size beyond 32 bits.
BITMAPINFOHEADER BuildOutputFormatHeader(DWORD fourcc, WORD bitCount, LONG width, LONG height);

// The type code of a picture header: RGB 24 / 32 bits, the raw FourCCs and VP8, VP7, VP6, H.264; -1 for
// anything else (RGB of another depth included).
int GetVideoTypeFromHeader(const BITMAPINFOHEADER& header);

class CVideoEncoder {
public:
    explicit CVideoEncoder(int type);
    // Implementations run their own UnInit; this frees what the base owns.
    virtual ~CVideoEncoder();
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    // Compresses one picture laid out as the last Init's header says. A nonzero *keyFrame asks for a key
    // frame; on success (1) *data and *size give the compressed frame, which stays valid until the next
    // call, and *keyFrame says whether it is one. 0 on failure.
    virtual int Encode(const BYTE* frame, DWORD frameSize, const BYTE** data, DWORD* size, int* keyFrame);
    // Opens the codec for pictures of `input`; bit rate in kbit/s (negative: the codec's default), frame
    // rate in frames per second, key-frame interval in frames. The quality is not used. 1 or 0.
    virtual int Init(const BITMAPINFOHEADER* input, int quality, int bitRate, int frameRate, int keyFrameInterval);
    virtual int InitRGB24(int width, int height, int quality, int bitRate, int frameRate, int keyFrameInterval);
    // Closes the codec; safe on a closed object.
    virtual void UnInit();
    virtual void SetRate(int quality, int bitRate, int frameRate, int keyFrameInterval);
    virtual void SetSpeed(int speed);

    int GetCodecType() const { return m_nType; }

protected:
    std::unique_ptr<BITMAPINFOHEADER> m_pOutFormat;
    std::unique_ptr<BITMAPINFOHEADER> m_pInFormat;
    void* m_hCodec = nullptr;
    std::unique_ptr<BYTE[]> m_pOutBuffer;
    DWORD m_dwSize = 0;
    DWORD m_dwFrameCounter = 0;
    int m_nFrameRate = 0;
    const int m_nType;
};

class CVideoDecoder {
public:
    explicit CVideoDecoder(int type);
    virtual ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // Opens the decoder so that pictures come out as `output` says (compression 0 for RGB, or a raw
    // FourCC). False for a format the decoder does not write.
    virtual bool Init(const BITMAPINFOHEADER* output);
    // Init with a 24-bit RGB header of that size.
    virtual bool InitRGB24(int width, int height);
    virtual void UnInit();
    // Takes one compressed frame (or, for H.264, any piece of the stream); true when a picture was
    // written to the output buffer.
    virtual bool Decode(const BYTE* data, DWORD size);
    virtual void Reset();
    virtual const BITMAPINFOHEADER* GetOutputFormat() const { return &m_outFormat; }
    virtual const BYTE* GetOutputBuffer() const { return nullptr; }
    virtual int GetOutputSize() const { return 0; }

    int GetCodecType() const { return m_nType; }

protected:
    BITMAPINFOHEADER m_outFormat;
    BITMAPINFOHEADER m_inFormat;
    DWORD m_dwReserved = 0;
    const int m_nType;
};

// New codecs for a codec id (1 H.264, 2 VP6, 3 VP7, 11 VP8), owned by the caller; null for an id without
// a codec. `softwareOnly` keeps H.264 off the hardware codec.
CVideoEncoder* CreateVideoEncoder(int codecId, bool softwareOnly);
CVideoDecoder* CreateVideoDecoder(int codecId, bool softwareOnly);

// Whether hardware H.264 can be used right now: opens and closes an Intel Media SDK session on the
// hardware implementation. Runs on every factory call that asks; nothing is cached.
bool IsHardwareH264Available();
