#include "platform/ui/FileIcon.h"

#include "platform/ui/QtText.h"

#include <QFileIconProvider>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

namespace win::ui {

QImage FileTypeIcon(const std::u16string& extension, int size)
{
    if (!QGuiApplication::instance())
        return {};
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("file") + ToQ(extension), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    if (icon.isNull())
        return {};
    const QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull())
        return {};
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace win::ui
