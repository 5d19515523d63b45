#include "model/BitmapCore.h"

#include <QByteArray>
#include <QPainter>
#include <QRect>
#include <QString>

#include <limits>

bool BitmapCore::CreateFromImage(const QImage& image)
{
    Destroy();
    if (image.isNull())
        return false;
    if (image.hasAlphaChannel()) {
        m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_nBitCount = 32;
    } else {
        m_image = image.convertToFormat(QImage::Format_RGB32);
        m_nBitCount = 24;
    }
    if (m_image.isNull()) {
        Destroy();
        return false;
    }
    return true;
}

bool BitmapCore::LoadFromImageBytes(const BYTE* bytes, size_t size)
{
    Destroy();
    if (!bytes || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes), static_cast<int>(size)))
        return false;
    return CreateFromImage(image);
}

bool BitmapCore::LoadPngResource(HANDLE /*module*/, UINT id)
{
    Destroy();
    QImage image;
    if (!image.load(QStringLiteral(":/png/%1.png").arg(id), "PNG"))
        return false;
    return CreateFromImage(image);
}

bool BitmapCore::Resize(int width, int height)
{
    if (m_image.isNull() || width <= 0 || height <= 0)
        return false;
    const QImage scaled = m_image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(width, height, m_image.format());
    canvas.fill(m_nBitCount == 32 ? Qt::transparent : Qt::black);
    {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
    }
    m_image = canvas;
    return true;
}

void BitmapCore::Destroy()
{
    m_image = QImage();
    m_nBitCount = 0;
}

void BitmapCore::Draw(QPainter& painter, const QRect& target) const { DrawPart(painter, target, m_image.rect()); }

void BitmapCore::DrawPart(QPainter& painter, const QRect& target, const QRect& source) const
{
    if (m_image.isNull())
        return;
    const QPainter::CompositionMode mode = painter.compositionMode();
    // A 24-bit picture is copied as it stands; a 32-bit one is blended by its own alpha.
    painter.setCompositionMode(m_nBitCount == 32 ? QPainter::CompositionMode_SourceOver
                                                 : QPainter::CompositionMode_Source);
    painter.drawImage(target, m_image, source);
    painter.setCompositionMode(mode);
}
