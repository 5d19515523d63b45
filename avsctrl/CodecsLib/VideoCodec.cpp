#include "avsctrl/CodecsLib/VideoCodec.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/CodecsLib/On2Codec.h"
#include "avsctrl/CodecsLib/VP8Codec.h"
#include "avsctrl/MSDK/QSVH264Codec.h"
#include "runtime/Log.h"

#include <new>

namespace {

void LogUnsupported(int codecId)
{
    const std::u16string name = VideoTypeToString(codecId);
    LogWrite(LOG_SITE("codc", LOG_ERROR), u"Unsupported codec requested - %s", name.c_str());
}

bool UseHardwareH264(bool softwareOnly) { return !softwareOnly && IsHardwareH264Available(); }

} // namespace

std::u16string VideoTypeToString(int type)
{
    static const char16_t* const kNames[] = {u"h263", u"h264", u"VP6",   u"VP7",   u"YV12", u"YUY2",
                                             u"NV12", u"I420", u"RGB24", u"RGB32", u"UYVY", u"VP8"};
    if (type >= 0 && type < static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return kNames[type];
    std::u16string text = u"Other: ";
    const std::string digits = std::to_string(type);
    text.append(digits.begin(), digits.end());
    return text;
}

int VideoTypeToColorFormat(int type)
{
    switch (type) {
    case enVC_YV12:
        return 0;
    case enVC_NV12:
        return 1;
    case enVC_YUY2:
        return 2;
    case enVC_UYVY:
        return 3;
    case enVC_I420:
        return 5;
    case enVC_RGB32:
        return 11;
    case enVC_RGB24:
        return 12;
    default:
        return -1;
    }
}

namespace {

// The bytes of one row of `width` pixels at `bitCount` bits, rounded up to 4, without a cut to 32 bits.
uint64_t RowBytes64(uint64_t width, WORD bitCount) { return ((width * bitCount + 7) / 8 + 3) & ~uint64_t(3); }

} // namespace

DWORD RgbRowBytes(LONG width, WORD bitCount)
{
    const uint64_t w = static_cast<uint64_t>(width < 0 ? -static_cast<int64_t>(width) : width);
    return static_cast<DWORD>(RowBytes64(w, bitCount));
}

BITMAPINFOHEADER MakeVideoHeader(DWORD fourcc, LONG width, LONG height, WORD bitCount)
{
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bitCount;
    h.biCompression = fourcc;
    return h;
}

BITMAPINFOHEADER MakeRGB24Header(LONG width, LONG height)
{
    BITMAPINFOHEADER h = MakeVideoHeader(BI_RGB, width, height, 24);
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    h.biSizeImage = static_cast<DWORD>(rows * RgbRowBytes(width, 24));
    return h;
}

BITMAPINFOHEADER BuildOutputFormatHeader(DWORD fourcc, WORD bitCount, LONG width, LONG height)
{
    WORD bits = bitCount;
    switch (fourcc) {
    case kFourCC_YUY2:
    case kFourCC_UYVY:
        bits = 16;
        break;
    case MakeFourCC('I', 'Y', 'U', 'V'):
    case kFourCC_I420:
    case MakeFourCC('N', 'V', '1', '2'):
    case kFourCC_YV12:
        bits = 12;
        break;
    default:
        break;
    }
    BITMAPINFOHEADER h = MakeVideoHeader(fourcc, width, height, bits);
    // A size that does not fit the 32-bit field, or a negative width, gives 0 (no frame size),
    // never a wrapped small size that a frame reader would take for a real one.
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    const uint64_t row = width < 0 ? 0 : RowBytes64(static_cast<uint64_t>(width), bits ? bits : 24);
    const uint64_t size = row <= UINT32_MAX ? rows * row : uint64_t(UINT32_MAX) + 1;
    h.biSizeImage = size <= UINT32_MAX ? static_cast<DWORD>(size) : 0;
    return h;
}

int GetVideoTypeFromHeader(const BITMAPINFOHEADER& header)
{
    switch (header.biCompression) {
    case BI_RGB:
        return header.biBitCount == 24 ? enVC_RGB24 : header.biBitCount == 32 ? enVC_RGB32 : -1;
    case kFourCC_I420:
    case MakeFourCC('I', 'Y', 'U', 'V'):
        return enVC_I420;
    case MakeFourCC('V', 'P', '8', '0'):
        return enVC_VP8;
    case MakeFourCC('V', 'P', '7', '1'):
        return enVC_ON2VP7;
    case MakeFourCC('N', 'V', '1', '2'):
        return enVC_NV12;
    case kFourCC_YV12:
        return enVC_YV12;
    case MakeFourCC('V', 'P', '6', '2'):
        return enVC_ON2VP6;
    case kFourCC_YUY2:
        return enVC_YUY2;
    case kFourCC_H264:
        return enVC_H264;
    case kFourCC_UYVY:
        return enVC_UYVY;
    default:
        return -1;
    }
}

// ---- CVideoEncoder ----

CVideoEncoder::CVideoEncoder(int type) : m_nType(type) {}

CVideoEncoder::~CVideoEncoder() { CVideoEncoder::UnInit(); }

int CVideoEncoder::Encode(const BYTE*, DWORD, const BYTE**, DWORD*, int*) { return 0; }

int CVideoEncoder::Init(const BITMAPINFOHEADER*, int, int, int, int) { return 0; }

int CVideoEncoder::InitRGB24(int, int, int, int, int, int) { return 0; }

void CVideoEncoder::UnInit()
{
    m_pOutFormat.reset();
    m_pInFormat.reset();
    m_pOutBuffer.reset();
}

void CVideoEncoder::SetRate(int, int, int, int) {}

void CVideoEncoder::SetSpeed(int) {}

// ---- CVideoDecoder ----

CVideoDecoder::CVideoDecoder(int type) : m_nType(type)
{
    m_outFormat.biSize = 0;
    m_outFormat.biPlanes = 0;
    m_inFormat = m_outFormat;
}

CVideoDecoder::~CVideoDecoder() = default;

bool CVideoDecoder::Init(const BITMAPINFOHEADER*) { return false; }

bool CVideoDecoder::InitRGB24(int width, int height)
{
    const BITMAPINFOHEADER h = MakeRGB24Header(width, height);
    return Init(&h);
}

void CVideoDecoder::UnInit() {}

bool CVideoDecoder::Decode(const BYTE*, DWORD) { return false; }

void CVideoDecoder::Reset() {}

// ---- Factories ----

CVideoEncoder* CreateVideoEncoder(int codecId, bool softwareOnly)
{
    switch (codecId) {
    case enVC_H264:
        if (UseHardwareH264(softwareOnly)) {
            LogWrite(LOG_SITE("codc", LOG_INFO), u"Using Intel MSDK Hardware h.264 encoder");
            return new (std::nothrow) CQSVH264Encoder();
        }
        return new (std::nothrow) CH264Encoder();
    case enVC_VP8:
        return new (std::nothrow) CVP8Encoder();
    default:
        // No free VP6 or VP7 encoder exists: those streams are received, never sent.
        LogUnsupported(codecId);
        return nullptr;
    }
}

CVideoDecoder* CreateVideoDecoder(int codecId, bool softwareOnly)
{
    switch (codecId) {
    case enVC_H264:
        if (UseHardwareH264(softwareOnly)) {
            LogWrite(LOG_SITE("codc", LOG_INFO), u"Using Intel MSDK Hardware h.264 decoder");
            return new (std::nothrow) QSVH264Decoder();
        }
        return new (std::nothrow) CH264Decoder();
    case enVC_ON2VP6:
    case enVC_ON2VP7:
        return new (std::nothrow) COn2VP7Decoder(codecId);
    case enVC_VP8:
        return new (std::nothrow) CVP8Decoder();
    default:
        LogUnsupported(codecId);
        return nullptr;
    }
}
