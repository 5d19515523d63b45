// Snapshots of the call: the captured view saved as a picture file the user picks (framed in white,
// PNG or JPEG by the file's extension), and a participant's video frame turned into a picture.
#include "vcalldlg/VCallDlg.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/ColorFormat.h"
#include "guiutils/FileDialogEx.h"
#include "model/BitmapCore.h"
#include "model/MsgCatalog.h"
#include "platform/video/MediaType.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"

#include <QImageWriter>
#include <QPainter>

#include <cstring>
#include <ctime>
#include <vector>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr int kJpegQuality = 95;

QString ToQ(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

bool EndsWithNoCase(const std::u16string& text, std::u16string_view ending)
{
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        char16_t c = text[text.size() - ending.size() + i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

// The picture header and subtype of a frame's type code; false for a code that is not a picture
// format (the compressed streams among them).
bool FrameFormat(int type, BITMAPINFOHEADER& header, GUID& subtype)
{
    struct Format {
        int type;
        DWORD compression;
        WORD bits;
        GUID subtype;
    };
    static const Format kFormats[] = {
        {enVC_YV12, MakeFourCC('Y', 'V', '1', '2'), 12, MEDIASUBTYPE_YV12},
        {enVC_I420, MakeFourCC('I', '4', '2', '0'), 12, MEDIASUBTYPE_I420},
        {enVC_NV12, MakeFourCC('N', 'V', '1', '2'), 12, MEDIASUBTYPE_NV12},
        {enVC_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 16, MEDIASUBTYPE_YUY2},
        {enVC_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 16, MEDIASUBTYPE_UYVY},
        {enVC_RGB24, BI_RGB, 24, MEDIASUBTYPE_RGB24},
        {enVC_RGB32, BI_RGB, 32, MEDIASUBTYPE_RGB32},
    };
    for (const Format& f : kFormats)
        if (f.type == type) {
            header.biCompression = f.compression;
            header.biBitCount = f.bits;
            subtype = f.subtype;
            return true;
        }
    return false;
}

} // namespace

void CVCallDlg::SaveSnapshot(const BitmapCore* picture, win::ui::Window* owner)
{
    if (!picture || picture->IsEmpty()) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"Can't create snapshot");
        return;
    }
    PlayDlgSound(kSoundSnapshot);
    QImage image = picture->GetImage().convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    {
        QPainter painter(&image);
        painter.setPen(QPen(QColor(255, 255, 255), 2));
        painter.drawRect(1, 1, width - 2, height - 2);
    }
    const std::u16string path = AskSnapshotFile(owner);
    if (path.empty())
        return;
    const bool png = EndsWithNoCase(path, u".png");
    const QByteArray format = png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg");
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"Encoder not found for saving snapshot");
        return;
    }
    QImageWriter writer(ToQ(path), format);
    if (!png)
        writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        const std::u16string encoder = QString::fromLatin1(format).toStdU16String();
        LogWrite(VCAL_SITE(LOG_ERROR), u"Error to save snapshot (%ux%u) %s by %s, err: %d", static_cast<unsigned>(width),
                 static_cast<unsigned>(height), path.c_str(), encoder.c_str(), static_cast<int>(writer.error()));
    }
}

std::u16string CVCallDlg::AskSnapshotFile(win::ui::Window* owner)
{
    try {
        std::u16string name = u"snapshot";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local))
            name = win::FormatW(u"Velmo_%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        CFileDialogEx dialog(i18n::MsgCatalog::GetText(u"Select file for save"),
                             OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             u"Jpeg Files(*.jpg)|*.jpg|PNG Files(*.png)|*.png||", owner, u"Snapshot Directory", false);
        dialog.SetSaveDefaults(u"jpg", name);
        ModalScope modal(*this);
        if (dialog.DoModal() != CFileDialogEx::kIdOk)
            return {};
        const std::vector<std::u16string> paths = dialog.GetPathNames();
        return paths.empty() ? std::u16string() : paths.front();
    } catch (...) {
        return {};
    }
}

std::unique_ptr<BitmapCore> CVCallDlg::FrameToBitmap(const CVideoFrame& frame)
{
    const int width = frame.m_nWidth, height = frame.m_nHeight;
    BITMAPINFOHEADER in;
    GUID subtype{};
    if (!FrameFormat(frame.m_nType, in, subtype) || width <= 0 || height <= 0 || width > INT16_MAX ||
        height > INT16_MAX)
        return nullptr;
    // The data must hold the whole picture of its size and format, and lie within the buffer.
    const DWORD expected = SubtypeImageSize(subtype, width, height);
    if (!frame.m_pData || expected == 0 || frame.m_dwSize != expected || frame.m_dwSize > frame.m_dwCapacity)
        return nullptr;
    in.biWidth = width;
    in.biHeight = height;
    in.biSizeImage = expected;
    BITMAPINFOHEADER out;
    out.biWidth = width;
    out.biHeight = height;
    out.biBitCount = 32;
    out.biCompression = BI_RGB;
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<BYTE> pixels(row * static_cast<size_t>(height));
    const CropRect whole{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
    if (!ConvertPicture(in, frame.m_pData, frame.m_dwSize, whole, out, pixels.data()))
        return nullptr;
    // The converter writes bottom-up rows.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + row * static_cast<size_t>(height - 1 - y), row);
    auto bitmap = std::make_unique<BitmapCore>();
    if (!bitmap->CreateFromImage(image))
        return nullptr;
    return bitmap;
}
