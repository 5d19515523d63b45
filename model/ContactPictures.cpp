#include "model/ContactPictures.h"

#include "platform/win/LeBytes.h"
#include "runtime/SysUtilsException.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

void PutU16Le(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutU32Le(std::string& out, uint32_t v)
{
    PutU16Le(out, v & 0xFFFF);
    PutU16Le(out, v >> 16);
}

// One IFD entry: tag, type, count and the value (or the offset of the value) as four bytes.
void PutIfdEntry(std::string& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    PutU16Le(out, tag);
    PutU16Le(out, type);
    PutU32Le(out, count);
    PutU32Le(out, value);
}

constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagUserComment = 0x9286; // 37510
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeLong = 4;

} // namespace

bool SplitPictureCacheFile(const BYTE* data, size_t size, bool withHeader, std::u16string* id, const BYTE** image,
                           size_t* imageSize)
{
    if (!data && size)
        return false;
    size_t offset = 0;
    if (withHeader) {
        if (size < 4)
            return false;
        const uint32_t length = win::LoadLe32(data);
        if (length > kMaxPictureIdBytes || length % 2 != 0 || length > size - 4)
            return false;
        if (id) {
            id->resize(length / 2);
            for (uint32_t i = 0; i < length / 2; ++i)
                (*id)[i] = static_cast<char16_t>(win::LoadLe16(data + 4 + 2 * i));
        }
        offset = 4 + static_cast<size_t>(length);
    }
    if (offset >= size)
        return false;
    *image = data + offset;
    *imageSize = size - offset;
    return true;
}

std::vector<BYTE> MakePictureCacheHeader(std::u16string_view id)
{
    std::vector<BYTE> out(4 + id.size() * 2);
    win::StoreLe32(out.data(), static_cast<uint32_t>(id.size() * 2));
    for (size_t i = 0; i < id.size(); ++i)
        win::StoreLe16(out.data() + 4 + 2 * i, id[i]);
    return out;
}

bool DecodePictureImage(const BYTE* data, size_t size, QImage& out)
{
    out = QImage();
    if (!data || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kPictureAllocationLimitMb);
    return reader.read(&out);
}

bool DecodePictureBytes(const BYTE* data, size_t size, BitmapCore& out)
{
    out.Destroy();
    QImage image;
    if (!DecodePictureImage(data, size, image))
        return false;
    return out.CreateFromImage(image);
}

std::string MakeExifUserCommentPayload(std::string_view comment)
{
    const uint32_t count = static_cast<uint32_t>(comment.size());
    // The TIFF header, IFD0 with the one pointer to the EXIF IFD, the EXIF IFD with the comment, and the
    // comment's bytes when they do not fit in the entry.
    constexpr uint32_t kIfd0 = 8;
    constexpr uint32_t kExifIfd = kIfd0 + 2 + 12 + 4;
    constexpr uint32_t kData = kExifIfd + 2 + 12 + 4;
    std::string tiff = "II";
    PutU16Le(tiff, 42);
    PutU32Le(tiff, kIfd0);
    PutU16Le(tiff, 1);
    PutIfdEntry(tiff, kTagExifIfd, kTypeLong, 1, kExifIfd);
    PutU32Le(tiff, 0);
    PutU16Le(tiff, 1);
    if (count <= 4) {
        std::string inlineValue(comment);
        inlineValue.resize(4, '\0');
        PutU16Le(tiff, kTagUserComment);
        PutU16Le(tiff, kTypeAscii);
        PutU32Le(tiff, count);
        tiff += inlineValue;
        PutU32Le(tiff, 0);
    } else {
        PutIfdEntry(tiff, kTagUserComment, kTypeAscii, count, kData);
        PutU32Le(tiff, 0);
        tiff.append(comment);
        if (tiff.size() % 2)
            tiff += '\0';
    }
    return std::string("Exif\0\0", 6) + tiff;
}

std::vector<BYTE> EncodeJpegWithComment(const QImage& image, int quality, std::string_view comment)
{
    if (image.isNull())
        SYSUtils::RaiseHResult(E_FAIL);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj || rgb.isNull())
        SYSUtils::RaiseHResult(E_FAIL);
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int rc = tjCompress2(tj.get(), rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                               rgb.height(), TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, quality, 0);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> held(jpeg, tjFree);
    if (rc != 0 || !jpeg || jpegSize < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        SYSUtils::RaiseHResult(E_FAIL);

    std::vector<BYTE> out;
    if (comment.empty()) {
        out.assign(jpeg, jpeg + jpegSize);
        return out;
    }
    const std::string payload = MakeExifUserCommentPayload(comment);
    if (payload.size() + 2 > 0xFFFF)
        SYSUtils::RaiseHResult(E_FAIL); // one segment cannot carry it
    // After SOI, and after the JFIF APP0 segment when the encoder wrote one.
    size_t at = 2;
    if (jpegSize >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        const size_t app0 = static_cast<size_t>(jpeg[4]) << 8 | jpeg[5];
        if (4 + app0 <= jpegSize)
            at = 4 + app0;
    }
    out.reserve(jpegSize + payload.size() + 4);
    out.insert(out.end(), jpeg, jpeg + at);
    const size_t length = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<BYTE>(length >> 8));
    out.push_back(static_cast<BYTE>(length & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg + at, jpeg + jpegSize);
    return out;
}
