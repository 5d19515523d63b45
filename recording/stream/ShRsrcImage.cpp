#include "recording/stream/ShRsrcImage.h"

#include "platform/win/LeBytes.h"
#include "recording/stream/RecordStream.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <cstring>

namespace {

// The QImage layout of a stored pixel format, byte for byte; Format_Invalid for formats not kept.
QImage::Format QtFormatOf(DWORD pixelFormat)
{
    switch (pixelFormat) {
    case PixelFormat24bppRGB: return QImage::Format_BGR888; // B, G, R
    case PixelFormat32bppRGB: return QImage::Format_RGB32;  // B, G, R, unused
    case PixelFormat32bppARGB: return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB: return QImage::Format_ARGB32_Premultiplied;
    default: return QImage::Format_Invalid;
    }
}

// Rows of `image` (already in the stored layout) after the three words, in blocks.
void PutRows(std::vector<BYTE>& out, const QImage& image, DWORD pixelFormat)
{
    win::LeWriter w(out);
    w.U32(DWORD(image.width()));
    w.U32(DWORD(image.height()));
    w.U32(pixelFormat);
    const size_t rowBytes = size_t(image.width()) * PictureBytesPerPixel(pixelFormat);
    std::vector<BYTE> pixels(rowBytes * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + rowBytes * size_t(y), image.constScanLine(y), rowBytes);
    for (size_t at = 0; at < pixels.size(); at += kPictureBlockSize) {
        out.push_back('f');
        const size_t n = std::min<size_t>(kPictureBlockSize, pixels.size() - at);
        out.insert(out.end(), pixels.begin() + ptrdiff_t(at), pixels.begin() + ptrdiff_t(at + n));
    }
}

} // namespace

void ShRsrcImage::Empty()
{
    m_Bitmap = QImage();
    m_Core.Destroy();
}

bool ShRsrcImage::LoadPngResource(UINT id)
{
    Empty();
    if (!m_Core.LoadPngResource(nullptr, id)) {
        m_nLastStatus = kShRsrcNotFound;
        return false;
    }
    m_Bitmap = m_Core.GetImage().convertToFormat(QImage::Format_ARGB32);
    m_nLastStatus = m_Bitmap.isNull() ? kShRsrcOutOfMemory : kShRsrcOk;
    return true;
}

bool ShRsrcImage::Create(int width, int height)
{
    Empty();
    if (width <= 0 || height <= 0) {
        m_nLastStatus = kShRsrcInvalidParameter;
        return false;
    }
    m_Bitmap = QImage(width, height, QImage::Format_ARGB32);
    if (m_Bitmap.isNull()) {
        m_nLastStatus = kShRsrcOutOfMemory;
        return false;
    }
    m_Bitmap.fill(Qt::transparent);
    m_nLastStatus = kShRsrcOk;
    return true;
}

void ShRsrcImage::WritePicture(std::vector<BYTE>& out) const
{
    if (m_Bitmap.isNull()) {
        win::LeWriter(out).U32(0);
        return;
    }
    PutRows(out, m_Bitmap, PixelFormat32bppARGB);
}

void ShRsrcImage::ReadPicture(CRecordReader& reader)
{
    Empty();
    const DWORD width = reader.ReadInt32();
    if (width == 0)
        return;
    const DWORD height = reader.ReadInt32();
    const DWORD format = reader.ReadInt32();
    if (width > kMaxRecordedPictureSide || height == 0 || height > kMaxRecordedPictureSide ||
        QtFormatOf(format) == QImage::Format_Invalid)
        SYSUtils::RaiseHResult(E_INVALIDARG);
    const ULONGLONG rowBytes = ULONGLONG(width) * PictureBytesPerPixel(format);
    const ULONGLONG total = rowBytes * height;
    reader.Need(total + (total + kPictureBlockSize - 1) / kPictureBlockSize);
    std::vector<BYTE> pixels(total);
    for (ULONGLONG at = 0; at < total; at += kPictureBlockSize) {
        if (reader.ReadByte() != 'f')
            SYSUtils::RaiseHResult(E_INVALIDARG);
        reader.ReadBytes(pixels.data() + at, DWORD(std::min<ULONGLONG>(kPictureBlockSize, total - at)));
    }
    if (!Create(int(width), int(height)))
        SYSUtils::RaiseHResult(E_OUTOFMEMORY);
    {
        ShRsrcBits bits(*this, format, true);
        if (!bits.IsLocked())
            SYSUtils::RaiseHResult(E_INVALIDARG);
        for (DWORD y = 0; y < height; ++y)
            std::memcpy(bits.Row(int(y)), pixels.data() + rowBytes * y, rowBytes);
    }
    m_Core.CreateFromImage(m_Bitmap);
}

ShRsrcBits::ShRsrcBits(ShRsrcImage& image, DWORD pixelFormat, bool write) : m_bWrite(write)
{
    const QImage::Format format = QtFormatOf(pixelFormat);
    if (image.IsEmpty() || format == QImage::Format_Invalid) {
        image.SetLastStatus(kShRsrcInvalidParameter);
        return;
    }
    m_Bits = image.GetBitmap().convertToFormat(format);
    if (m_Bits.isNull()) {
        image.SetLastStatus(kShRsrcOutOfMemory);
        return;
    }
    m_nBytesPerPixel = PictureBytesPerPixel(pixelFormat);
    m_pImage = &image;
}

ShRsrcBits::~ShRsrcBits()
{
    if (!m_pImage || !m_bWrite)
        return;
    QImage back = m_Bits.convertToFormat(QImage::Format_ARGB32);
    if (back.isNull()) {
        m_pImage->SetLastStatus(kShRsrcOutOfMemory);
        return;
    }
    m_pImage->GetBitmap() = std::move(back);
    m_pImage->SetLastStatus(kShRsrcOk);
}

void WritePicture(std::vector<BYTE>& out, const BitmapCore& picture)
{
    if (picture.IsEmpty()) {
        win::LeWriter(out).U32(0);
        return;
    }
    const DWORD format = picture.GetBitCount() == 32 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    PutRows(out, picture.GetImage().convertToFormat(QtFormatOf(format)), format);
}
