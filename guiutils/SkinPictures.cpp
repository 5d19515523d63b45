#include "guiutils/SkinPictures.h"

#include "model/BitmapCore.h"

#include <QImage>
#include <QtCore/qglobal.h>

static void InitSkinPictures() { Q_INIT_RESOURCE(skin_pictures); }

void EnsureSkinPictures()
{
    static const bool done = (InitSkinPictures(), true);
    (void)done;
}

QString GifResourcePath(UINT id) { return QStringLiteral(":/gif/%1.gif").arg(id); }
QString IconResourcePath(UINT id) { return QStringLiteral(":/ico/%1.png").arg(id); }

std::unique_ptr<BitmapCore> LoadSkinIcon(UINT id)
{
    constexpr int kIconSize = 16;
    EnsureSkinPictures();
    QImage image(IconResourcePath(id));
    if (image.isNull())
        return nullptr;
    if (image.width() != kIconSize || image.height() != kIconSize)
        image = image.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto icon = std::make_unique<BitmapCore>();
    if (!icon->CreateFromImage(image))
        return nullptr;
    return icon;
}
