// The 40-byte bitmap information header of the Windows multimedia headers: how raw and compressed
// pictures are described between capture, codecs and renderers.
#pragma once

#include "platform/win/LeBytes.h"
#include "platform/win/WinTypes.h"

#include <cstdint>

constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
           static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 | static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr DWORD BI_RGB = 0;

// In memory only: files and the wire carry it field by field (WriteBitmapInfoHeader).
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0; // negative: a top-down RGB picture
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = BI_RGB; // 0 for RGB, else a FourCC
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

inline constexpr DWORD kBitmapInfoHeaderSize = 40;

// The header's 40 bytes, little-endian, in field order.
inline void WriteBitmapInfoHeader(const BITMAPINFOHEADER& h, BYTE out[kBitmapInfoHeaderSize])
{
    win::LeWriter w(out, kBitmapInfoHeaderSize);
    w.U32(h.biSize);
    w.I32(h.biWidth);
    w.I32(h.biHeight);
    w.U16(h.biPlanes);
    w.U16(h.biBitCount);
    w.U32(h.biCompression);
    w.U32(h.biSizeImage);
    w.I32(h.biXPelsPerMeter);
    w.I32(h.biYPelsPerMeter);
    w.U32(h.biClrUsed);
    w.U32(h.biClrImportant);
}

// Reads the 40 bytes written by WriteBitmapInfoHeader.
inline BITMAPINFOHEADER ReadBitmapInfoHeader(const BYTE in[kBitmapInfoHeaderSize])
{
    win::LeReader r(in, kBitmapInfoHeaderSize);
    BITMAPINFOHEADER h;
    r.U32(h.biSize);
    r.I32(h.biWidth);
    r.I32(h.biHeight);
    r.U16(h.biPlanes);
    r.U16(h.biBitCount);
    r.U32(h.biCompression);
    r.U32(h.biSizeImage);
    r.I32(h.biXPelsPerMeter);
    r.I32(h.biYPelsPerMeter);
    r.U32(h.biClrUsed);
    r.U32(h.biClrImportant);
    return h;
}
