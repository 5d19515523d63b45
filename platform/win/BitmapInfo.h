// The 40-byte bitmap information header of the Windows multimedia headers: how raw and compressed
// pictures are described between capture, codecs and renderers.
#pragma once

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
    BYTE* p = out;
    auto put32 = [&p](DWORD v) {
        for (int i = 0; i < 4; ++i)
            *p++ = static_cast<BYTE>(v >> (8 * i));
    };
    auto put16 = [&p](WORD v) {
        *p++ = static_cast<BYTE>(v);
        *p++ = static_cast<BYTE>(v >> 8);
    };
    put32(h.biSize);
    put32(static_cast<DWORD>(h.biWidth));
    put32(static_cast<DWORD>(h.biHeight));
    put16(h.biPlanes);
    put16(h.biBitCount);
    put32(h.biCompression);
    put32(h.biSizeImage);
    put32(static_cast<DWORD>(h.biXPelsPerMeter));
    put32(static_cast<DWORD>(h.biYPelsPerMeter));
    put32(h.biClrUsed);
    put32(h.biClrImportant);
}

// Reads the 40 bytes written by WriteBitmapInfoHeader.
inline BITMAPINFOHEADER ReadBitmapInfoHeader(const BYTE in[kBitmapInfoHeaderSize])
{
    const BYTE* p = in;
    auto get32 = [&p]() {
        DWORD v = static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
                  static_cast<DWORD>(p[3]) << 24;
        p += 4;
        return v;
    };
    auto get16 = [&p]() {
        WORD v = static_cast<WORD>(p[0] | p[1] << 8);
        p += 2;
        return v;
    };
    BITMAPINFOHEADER h;
    h.biSize = get32();
    h.biWidth = static_cast<LONG>(get32());
    h.biHeight = static_cast<LONG>(get32());
    h.biPlanes = get16();
    h.biBitCount = get16();
    h.biCompression = get32();
    h.biSizeImage = get32();
    h.biXPelsPerMeter = static_cast<LONG>(get32());
    h.biYPelsPerMeter = static_cast<LONG>(get32());
    h.biClrUsed = get32();
    h.biClrImportant = get32();
    return h;
}
