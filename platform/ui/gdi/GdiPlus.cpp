#include "platform/ui/gdi/GdiPlus.h"

#include "platform/ui/gdi/Gdi.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Gdiplus {
namespace {

// Pictures larger than this many pixels are refused before decoding (a hostile header can claim any size).
constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

// The encoded bytes of a stream: in place through its image-bytes face, else read from the start.
bool StreamBytes(IStream* stream, QByteArray& out)
{
    IImageBytes* bytes = nullptr;
    if (SUCCEEDED(stream->QueryInterface(IImageBytes::kIID, reinterpret_cast<void**>(&bytes))) && bytes) {
        UINT count = 0;
        const void* p = nullptr;
        bool ok = SUCCEEDED(bytes->CountBytes(&count)) && count > 0 &&
                  count <= static_cast<UINT>(std::numeric_limits<int>::max()) &&
                  SUCCEEDED(bytes->LockBytes(count, 0, &p));
        if (ok) {
            out = QByteArray(static_cast<const char*>(p), static_cast<int>(count));
            bytes->UnlockBytes(p, count, 0);
        }
        bytes->Release();
        return ok;
    }
    STATSTG st;
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME)) || st.cbSize == 0 ||
        st.cbSize > static_cast<ULONGLONG>(std::numeric_limits<int>::max()))
        return false;
    if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)))
        return false;
    out.resize(static_cast<int>(st.cbSize));
    ULONG read = 0;
    if (FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)))
        return false;
    out.truncate(static_cast<int>(read));
    return !out.isEmpty();
}

} // namespace

Bitmap::Bitmap(IStream* stream, BOOL)
{
    QByteArray bytes;
    if (!stream || !StreamBytes(stream, bytes)) {
        m_status = InvalidParameter;
        return;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        m_status = OutOfMemory;
        return;
    }
    QImage frame;
    while (reader.read(&frame)) {
        m_frames.push_back(frame);
        if (!reader.supportsAnimation() || !reader.canRead())
            break;
    }
    if (m_frames.empty()) {
        m_status = UnknownImageFormat;
        return;
    }
    Adopt(m_frames.front());
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    const QImage::Format qt = QtFormat(format);
    if (width <= 0 || height <= 0 || qt == QImage::Format_Invalid) {
        m_status = InvalidParameter;
        return;
    }
    m_image = QImage(width, height, qt);
    if (m_image.isNull()) {
        m_status = OutOfMemory;
        return;
    }
    m_image.fill(0);
    m_format = format;
    m_frames.push_back(m_image);
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    const QImage::Format qt = QtFormat(format);
    const qint64 rowBytes = (static_cast<qint64>(width) * GetPixelFormatSize(format) + 7) / 8;
    if (!scan0 || width <= 0 || height <= 0 || qt == QImage::Format_Invalid || format == PixelFormat1bppIndexed ||
        format == PixelFormat8bppIndexed || stride < rowBytes) {
        m_status = InvalidParameter;
        return;
    }
    // Kept out of the frame list: a second reference would make drawing copy the pixels.
    m_image = QImage(scan0, width, height, stride, qt);
    m_format = format;
}

Bitmap::Bitmap(const QImage& image)
{
    if (image.isNull()) {
        m_status = InvalidParameter;
        return;
    }
    m_frames.push_back(image);
    Adopt(image);
}

Bitmap::Bitmap(std::vector<QImage> frames) : m_frames(std::move(frames))
{
    if (m_frames.empty() || m_frames.front().isNull()) {
        m_frames.clear();
        m_status = InvalidParameter;
        return;
    }
    Adopt(m_frames.front());
}

void Bitmap::Adopt(const QImage& image)
{
    m_format = FormatOf(image);
    m_image = image.convertToFormat(QtFormat(m_format));
}

PixelFormat Bitmap::FormatOf(const QImage& image)
{
    // A palette with transparent entries decodes as a picture with alpha.
    if (image.format() == QImage::Format_Indexed8 && image.hasAlphaChannel())
        return PixelFormat32bppARGB;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return PixelFormat1bppIndexed;
    case QImage::Format_Indexed8:
        return PixelFormat8bppIndexed;
    case QImage::Format_RGB555:
        return PixelFormat16bppRGB555;
    case QImage::Format_RGB16:
        return PixelFormat16bppRGB565;
    case QImage::Format_ARGB32_Premultiplied:
        return PixelFormat32bppPARGB;
    default:
        if (image.hasAlphaChannel())
            return PixelFormat32bppARGB;
        return image.depth() == 32 && image.format() != QImage::Format_RGB32 ? PixelFormat32bppRGB
                                                                            : PixelFormat24bppRGB;
    }
}

QImage::Format Bitmap::QtFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat1bppIndexed:
    case PixelFormat8bppIndexed:
        return QImage::Format_Indexed8;
    case PixelFormat16bppRGB555:
        return QImage::Format_RGB555;
    case PixelFormat16bppRGB565:
        return QImage::Format_RGB16;
    case PixelFormat24bppRGB:
        return QImage::Format_BGR888;
    case PixelFormat32bppRGB:
        return QImage::Format_RGB32;
    case PixelFormat32bppARGB:
        return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB:
        return QImage::Format_ARGB32_Premultiplied;
    default:
        return QImage::Format_Invalid;
    }
}

Status Bitmap::GetFrameDimensionsList(GUID* ids, UINT count) const
{
    if (!ids || count < GetFrameDimensionsCount())
        return InvalidParameter;
    if (count > 0 && !m_frames.empty())
        ids[0] = m_frames.size() > 1 ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

UINT Bitmap::GetFrameCount(const GUID* dimension) const
{
    if (!dimension || (*dimension != FrameDimensionTime && *dimension != FrameDimensionPage))
        return 0;
    return static_cast<UINT>(m_frames.size());
}

Status Bitmap::SelectActiveFrame(const GUID* dimension, UINT index)
{
    if (!dimension || index >= m_frames.size())
        return InvalidParameter;
    Adopt(m_frames[index]);
    return Ok;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    if (!data || m_locked || m_image.isNull())
        return m_locked ? WrongState : InvalidParameter;
    const Rect r = rect ? *rect : Rect{0, 0, m_image.width(), m_image.height()};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > m_image.width() ||
        r.Y + r.Height > m_image.height())
        return InvalidParameter;
    const QImage::Format qt = QtFormat(format);
    if (qt == QImage::Format_Invalid)
        return InvalidParameter;
    m_lockCopy = m_image.copy(r.X, r.Y, r.Width, r.Height).convertToFormat(qt);
    m_lockRect = r;
    m_lockFlags = flags;
    m_locked = true;
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->Stride = static_cast<INT>(m_lockCopy.bytesPerLine());
    data->PixelFormat = format;
    data->Scan0 = m_lockCopy.bits();
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data)
{
    if (!m_locked || !data)
        return WrongState;
    if (m_lockFlags & ImageLockModeWrite) {
        const QImage back = m_lockCopy.convertToFormat(m_image.format());
        for (int y = 0; y < back.height(); ++y)
            std::memcpy(m_image.scanLine(m_lockRect.Y + y) + m_lockRect.X * m_image.depth() / 8, back.constScanLine(y),
                        static_cast<size_t>(back.width()) * back.depth() / 8);
    }
    m_locked = false;
    m_lockCopy = QImage();
    return Ok;
}

Status Bitmap::RotateFlip(RotateFlipType type)
{
    if (m_image.isNull())
        return InvalidParameter;
    const int rotate = (type & 3) * 90;
    QImage out = m_image;
    if (rotate)
        out = out.transformed(QTransform().rotate(rotate));
    if (type & 4)
        out = out.mirrored(true, false);
    m_image = out.convertToFormat(m_image.format());
    return Ok;
}

} // namespace Gdiplus

namespace Gdiplus {

std::vector<ImageCodecInfo> GetImageEncoders()
{
    return {
        {MakeGuid("557CF400-1A04-11D3-9A73-0000F81EF32E"), u"image/bmp"},
        {MakeGuid("557CF401-1A04-11D3-9A73-0000F81EF32E"), u"image/jpeg"},
        {MakeGuid("557CF402-1A04-11D3-9A73-0000F81EF32E"), u"image/gif"},
        {MakeGuid("557CF405-1A04-11D3-9A73-0000F81EF32E"), u"image/tiff"},
        {MakeGuid("557CF406-1A04-11D3-9A73-0000F81EF32E"), u"image/png"},
    };
}

} // namespace Gdiplus

namespace Gdiplus {
namespace {

// The encoded bytes of a picture by the encoder's class id; empty when there is no such encoder or
// it cannot write.
QByteArray Encode(const QImage& image, const CLSID* encoder, const EncoderParameters* parameters)
{
    if (!encoder || image.isNull())
        return {};
    std::u16string mime;
    for (const ImageCodecInfo& codec : GetImageEncoders())
        if (codec.Clsid == *encoder)
            mime = codec.MimeType;
    if (mime.empty())
        return {};
    const QByteArray format = QString::fromStdU16String(mime.substr(6)).toLatin1(); // after "image/"
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (parameters)
        for (UINT i = 0; i < parameters->Count && i < 1; ++i) {
            const EncoderParameter& p = parameters->Parameter[i];
            if (p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong && p.NumberOfValues >= 1 &&
                p.Value)
                writer.setQuality(static_cast<int>(std::min<ULONG>(100, *static_cast<const ULONG*>(p.Value))));
        }
    // JPEG and BMP have no alpha: the picture is flattened first, as GDI+ does.
    const bool opaque = format == "jpeg" || format == "bmp";
    if (!writer.write(opaque ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {};
    return bytes;
}

} // namespace

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, void*)
{
    const QImage* image = win::gdi::BitmapImage(bitmap);
    if (!image || image->isNull())
        return nullptr;
    if (win::gdi::BitmapBits(bitmap) != 32)
        return new Bitmap(*image);
    auto* out = new Bitmap(image->width(), image->height(), PixelFormat32bppRGB);
    if (out->m_status != Ok)
        return out;
    out->m_image = image->convertToFormat(QImage::Format_RGB32);
    out->m_frames.front() = out->m_image;
    return out;
}

Status Bitmap::Save(IStream* stream, const CLSID* encoder, const EncoderParameters* parameters) const
{
    if (!stream)
        return InvalidParameter;
    const QByteArray bytes = Encode(m_image, encoder, parameters);
    if (bytes.isEmpty())
        return encoder ? Win32Error : InvalidParameter;
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != static_cast<ULONG>(bytes.size()))
        return Win32Error;
    return Ok;
}

Status Bitmap::Save(const WCHAR* fileName, const CLSID* encoder, const EncoderParameters* parameters) const
{
    if (!fileName || !*fileName)
        return InvalidParameter;
    const QByteArray bytes = Encode(m_image, encoder, parameters);
    if (bytes.isEmpty())
        return encoder ? Win32Error : InvalidParameter;
    QFile file(QString::fromUtf16(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return Win32Error;
    return Ok;
}

} // namespace Gdiplus
