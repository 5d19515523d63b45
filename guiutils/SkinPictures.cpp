#include "guiutils/SkinPictures.h"

#include "model/BitmapCore.h"
#include "model/SkinSource.h"
#include "runtime/Log.h"

#include <QImage>

void EnsureSkinPictures()
{
    // Said once: every window of a run without a skin would draw its pictures empty.
    static const bool said = [] {
        if (!InstalledSkinSource())
            LogWrite(LOG_SITE_NAMED("guts", u"Skin", LOG_WARNING), u"no skin installed: pictures draw empty");
        return true;
    }();
    (void)said;
}

QString GifResourcePath(UINT id) { return QStringLiteral(":/gif/%1.gif").arg(id); }
QString IconResourcePath(UINT id) { return QStringLiteral(":/ico/%1.png").arg(id); }

std::unique_ptr<BitmapCore> LoadSkinIcon(UINT id)
{
    constexpr int kIconSize = 16;
    EnsureSkinPictures();
    QImage image = LoadSkinPicture(id, SkinKind::Icon);
    if (image.isNull())
        return nullptr;
    if (image.width() != kIconSize || image.height() != kIconSize)
        image = image.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto icon = std::make_unique<BitmapCore>();
    if (!icon->CreateFromImage(image))
        return nullptr;
    return icon;
}
