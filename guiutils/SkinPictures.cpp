#include "guiutils/SkinPictures.h"

#include <QtCore/qglobal.h>

static void InitSkinPictures() { Q_INIT_RESOURCE(skin_pictures); }

void EnsureSkinPictures()
{
    static const bool done = (InitSkinPictures(), true);
    (void)done;
}

QString GifResourcePath(UINT id) { return QStringLiteral(":/gif/%1.gif").arg(id); }
QString IconResourcePath(UINT id) { return QStringLiteral(":/ico/%1.png").arg(id); }
