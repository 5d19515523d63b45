// The part of GDI+ the toolkit uses, on QImage: bitmaps decoded from streams (every frame of an
// animated picture), their pixel formats, frame dimensions, locked pixels and rotation, and the
// image-bytes face through which the decoder reads an encoded picture in place. GUI thread only.
#pragma once

#include "platform/win/ComStream.h"
#include "platform/win/WinTypes.h"

#include <QImage>

#include <string>
#include <vector>

struct HBITMAP__;
using HBITMAP = HBITMAP__*; // platform/ui/gdi/Gdi.h

namespace Gdiplus {

enum Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    WrongState = 8,
    NotImplemented = 6,
    Win32Error = 7,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
};

using PixelFormat = int;
inline constexpr PixelFormat PixelFormatIndexed = 0x00010000;
inline constexpr PixelFormat PixelFormatGDI = 0x00020000;
inline constexpr PixelFormat PixelFormatAlpha = 0x00040000;
inline constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
inline constexpr PixelFormat PixelFormatCanonical = 0x00200000;
inline constexpr PixelFormat PixelFormatUndefined = 0;
inline constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
inline constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

constexpr UINT GetPixelFormatSize(PixelFormat f) { return (static_cast<UINT>(f) >> 8) & 0xFF; }

inline constexpr GUID FrameDimensionTime = MakeGuid("6AEDBD6D-3FB5-418A-83A6-7F45229DC872");
inline constexpr GUID FrameDimensionPage = MakeGuid("7462DC86-6180-4C7E-8E3F-EE7333A7A483");

enum ImageLockMode : UINT { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

struct Rect {
    Rect() = default;
    Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
    INT X = 0, Y = 0, Width = 0, Height = 0;
};

struct BitmapData {
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0;
    int PixelFormat = 0; // a Gdiplus::PixelFormat
    void* Scan0 = nullptr;
    UINT_PTR Reserved = 0;
};

enum RotateFlipType : int {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
};

struct IImageBytes : IUnknown {
    static constexpr IID kIID = MakeGuid("025D1823-6C7D-447B-BBDB-A3CBC3DFA2FC");
    virtual HRESULT CountBytes(UINT* count) = 0;
    // The bytes [offset, offset + count) in place; E_INVALIDARG when they are not all there.
    virtual HRESULT LockBytes(UINT count, ULONG offset, const void** out) = 0;
    virtual HRESULT UnlockBytes(const void* bytes, UINT count, ULONG offset) = 0;

protected:
    ~IImageBytes() = default;
};

// A picture with its frames. Its pixels are a QImage in the format the pixel format names.
class Bitmap {
public:
    // Decodes the stream (through its image-bytes face when it has one, else by reading it whole).
    // GetLastStatus tells whether that worked.
    explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(INT width, INT height, PixelFormat format);
    // A bitmap over the caller's pixels (top-down rows `stride` bytes apart), which it draws into
    // and reads in place; they must outlive it. A negative stride or a null pointer is refused.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    // A copy of a picture in the pixel format its own format comes closest to.
    explicit Bitmap(const QImage& image);
    // An animation of decoded frames, the first one active; InvalidParameter when there is none.
    explicit Bitmap(std::vector<QImage> frames);

    Status GetLastStatus() const { return m_status; }
    UINT GetWidth() const { return static_cast<UINT>(m_image.width()); }
    UINT GetHeight() const { return static_cast<UINT>(m_image.height()); }
    PixelFormat GetPixelFormat() const { return m_format; }
    // The active frame's pixels.
    const QImage& Image() const { return m_image; }
    QImage& Image() { return m_image; }

    UINT GetFrameDimensionsCount() const { return m_frames.empty() ? 0 : 1; }
    Status GetFrameDimensionsList(GUID* ids, UINT count) const;
    UINT GetFrameCount(const GUID* dimension) const;
    Status SelectActiveFrame(const GUID* dimension, UINT index);

    // A copy of a GDI bitmap's pixels: 32-bit pictures become 32-bit RGB (their alpha is not
    // kept), others keep their depth. The palette is not used.
    static Bitmap* FromHBITMAP(HBITMAP bitmap, void* palette);
    // Encodes the active frame with the encoder of that class id (GetImageEncoders); JPEG takes
    // the quality parameter (a long, 0-100). The stream gets the bytes at its position.
    Status Save(IStream* stream, const CLSID* encoder, const struct EncoderParameters* parameters = nullptr) const;
    Status Save(const WCHAR* fileName, const CLSID* encoder,
                const struct EncoderParameters* parameters = nullptr) const;

    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);
    Status RotateFlip(RotateFlipType type);

    // The pixel format of a QImage format, and back.
    static PixelFormat FormatOf(const QImage& image);
    static QImage::Format QtFormat(PixelFormat format);

private:
    void Adopt(const QImage& image);

    Status m_status = Ok;
    PixelFormat m_format = PixelFormatUndefined;
    QImage m_image;
    std::vector<QImage> m_frames; // every frame along the time dimension (one for still pictures)
    bool m_locked = false;
    QImage m_lockCopy;
    Rect m_lockRect;
    UINT m_lockFlags = 0;
};

// Every picture drawn here is a bitmap.
using Image = Bitmap;

} // namespace Gdiplus

namespace Gdiplus {

// An image encoder: its class id and MIME type.
struct ImageCodecInfo {
    CLSID Clsid;
    std::u16string MimeType;
};
// The encoders pictures can be saved with: BMP, JPEG, GIF, TIFF and PNG.
std::vector<ImageCodecInfo> GetImageEncoders();

inline constexpr GUID EncoderQuality = MakeGuid("1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB");
enum EncoderParameterValueType : ULONG { EncoderParameterValueTypeLong = 4 };
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues = 0;
    ULONG Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters {
    UINT Count = 0;
    EncoderParameter Parameter[1];
};

} // namespace Gdiplus
