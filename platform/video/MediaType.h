// Media types of the filter graph: the major type, subtype and format GUIDs pins agree on, the
// 88-byte video information header that carries a picture's size and rate, and the result codes
// graph operations answer with (their classic numeric values, which logs and peers compare).
#pragma once

#include "platform/win/BitmapInfo.h"
#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using REFERENCE_TIME = LONGLONG; // 100 ns units


// ---- Result codes ----------------------------------------------------------------------------
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHr(0x80040204);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHr(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHr(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHr(0x8004020B);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHr(0x80040211);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeHr(0x80040216);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeHr(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeHr(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHr(0x8004022A);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = MakeHr(0x80040248);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHr(0x8004025F);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHr(0x00040237);

// ---- Type GUIDs ------------------------------------------------------------------------------
// The subtype of a FourCC format: the FourCC in the first field of the fixed media base GUID.
constexpr GUID FourCCSubtype(DWORD fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr GUID MEDIATYPE_Video = FourCCSubtype(MakeFourCC('v', 'i', 'd', 's'));
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");

inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCSubtype(MakeFourCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCSubtype(MakeFourCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCSubtype(MakeFourCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCSubtype(MakeFourCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCSubtype(MakeFourCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCSubtype(MakeFourCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCSubtype(MakeFourCC('M', 'J', 'P', 'G'));
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("E436EB7B-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");

// ---- Video information header ----------------------------------------------------------------
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    BITMAPINFOHEADER bmiHeader;
};

inline constexpr DWORD kVideoInfoHeaderSize = 88;

// The header's 88 bytes in field order, little-endian.
void WriteVideoInfoHeader(const VIDEOINFOHEADER& v, BYTE out[kVideoInfoHeaderSize]);
VIDEOINFOHEADER ReadVideoInfoHeader(const BYTE in[kVideoInfoHeaderSize]);

// ---- Media type ------------------------------------------------------------------------------
// What two pins agree on; the format block is kept as its bytes, as it travels between filters.
struct CMediaType {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    BOOL bFixedSizeSamples = TRUE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype = GUID_NULL;
    std::vector<BYTE> format;

    friend bool operator==(const CMediaType&, const CMediaType&) = default;

    // The video information header of a FORMAT_VideoInfo type; nothing for another format or a
    // block too short to hold one.
    std::optional<VIDEOINFOHEADER> VideoInfo() const;
    void SetVideoInfo(const VIDEOINFOHEADER& v);
};

// Bits per pixel of a known uncompressed subtype (0 for compressed or unknown ones).
WORD SubtypeBitCount(const GUID& subtype);
// Bytes of one picture of the subtype at width x |height| (RGB rows padded to 4 bytes); 0 when the
// subtype has no fixed size or the size is not positive.
DWORD SubtypeImageSize(const GUID& subtype, LONG width, LONG height);

// A video type of the subtype at the size and frame time, with its header filled in.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);

// Whether a bitmap header from a source can size a buffer: positive width, a non-zero height,
// a bit count, and an image size at least rows x row length or 0 for "computed" (compressed formats:
// a positive image size).
bool IsSaneBitmapHeader(const BITMAPINFOHEADER& h);

// The classic name of a known type, subtype or format GUID ("MEDIATYPE_Video", "MEDIASUBTYPE_YUY2",
// "FORMAT_VideoInfo"); the registry text of any other.
std::string MediaGuidName(const GUID& g);
// The short description of a subtype ("YUY2", "RGB24"); "UNKNOWN" for any other.
std::string SubtypeName(const GUID& subtype);
