// Image slots of the render engines and the record stream: a picture held both as a 32-bit ARGB
// bitmap (what is drawn with alpha, locked and written) and as a BitmapCore (what is drawn by copy);
// the scoped lock of a slot's bits in a given pixel format; and the pictures of the record stream.
#pragma once

#include "model/BitmapCore.h"
#include "platform/win/WinTypes.h"

#include <QImage>

#include <vector>

class CRecordReader;

// Pixel formats as the record stream stores them: bits 8..15 hold the bits per pixel.
inline constexpr DWORD PixelFormat24bppRGB = 0x00021808;
inline constexpr DWORD PixelFormat32bppRGB = 0x00022009;
inline constexpr DWORD PixelFormat32bppARGB = 0x0026200A;
inline constexpr DWORD PixelFormat32bppPARGB = 0x000E200B;

// The largest width and height of a picture read from a record stream.
inline constexpr DWORD kMaxRecordedPictureSide = 4096;
// Picture bytes travel in blocks of this size, each after the byte 'f'.
inline constexpr DWORD kPictureBlockSize = 512;

// Status of the last operation on a slot.
enum ShRsrcStatus : int { kShRsrcOk = 0, kShRsrcInvalidParameter = 2, kShRsrcOutOfMemory = 3, kShRsrcNotFound = 10 };

class ShRsrcImage {
public:
    ShRsrcImage() = default;

    // Empties the slot, then loads the compiled-in PNG numbered `id` into the BitmapCore and copies it
    // into the ARGB bitmap. False (the slot empty) when there is no such picture.
    bool LoadPngResource(UINT id);
    // Empties the slot and makes a transparent ARGB bitmap of that size (the BitmapCore stays empty).
    bool Create(int width, int height);
    void Empty();
    // Drops the ARGB bitmap only (the slot no longer counts as loaded).
    void FreeImage() { m_Bitmap = QImage(); }
    // Drops both forms.
    void Release() { Empty(); }
    // Makes the BitmapCore a copy of the ARGB bitmap again after drawing into the bitmap.
    void RefreshCore() { m_Core.CreateFromImage(m_Bitmap); }

    // The slot as a record-stream picture: width, and for a picture height, pixel format (ARGB) and the
    // rows in blocks; an empty slot is the single word 0.
    void WritePicture(std::vector<BYTE>& out) const;
    // Empties the slot and reads a record-stream picture into it (bitmap and BitmapCore). Short data
    // raises E_FAIL; a size beyond kMaxRecordedPictureSide, an unknown pixel format or a broken block
    // raises E_INVALIDARG.
    void ReadPicture(CRecordReader& reader);

    bool IsEmpty() const { return m_Bitmap.isNull(); }
    int GetWidth() const { return m_Bitmap.width(); }
    int GetHeight() const { return m_Bitmap.height(); }
    const QImage& GetBitmap() const { return m_Bitmap; }
    QImage& GetBitmap() { return m_Bitmap; }
    const BitmapCore& GetCore() const { return m_Core; }
    int GetLastStatus() const { return m_nLastStatus; }
    void SetLastStatus(int status) { m_nLastStatus = status; }

private:
    QImage m_Bitmap; // Format_ARGB32, null when the slot is empty
    BitmapCore m_Core;
    int m_nLastStatus = kShRsrcOk;
};

// The bits of a slot's bitmap in one pixel format for the life of the object; a writing lock puts them
// back into the bitmap when it ends. A format that is neither 24- nor 32-bit, or an empty slot, leaves
// nothing locked and stores kShRsrcInvalidParameter as the slot's status.
class ShRsrcBits {
public:
    ShRsrcBits(ShRsrcImage& image, DWORD pixelFormat, bool write);
    ~ShRsrcBits();
    ShRsrcBits(const ShRsrcBits&) = delete;
    ShRsrcBits& operator=(const ShRsrcBits&) = delete;

    bool IsLocked() const { return m_pImage != nullptr; }
    BYTE* Row(int y) { return m_Bits.scanLine(y); }
    // Bytes of one row without padding.
    DWORD RowBytes() const { return DWORD(m_Bits.width()) * m_nBytesPerPixel; }

private:
    ShRsrcImage* m_pImage = nullptr;
    QImage m_Bits;
    DWORD m_nBytesPerPixel = 0;
    bool m_bWrite = false;
};

// Bytes per pixel of a stored pixel format: (format >> 11) & 0x1F.
inline DWORD PictureBytesPerPixel(DWORD pixelFormat) { return (pixelFormat >> 11) & 0x1F; }

// A BitmapCore as a record-stream picture: a 32-bit picture as ARGB, a 24-bit one as 24-bit RGB; an
// empty one as the word 0.
void WritePicture(std::vector<BYTE>& out, const BitmapCore& picture);
