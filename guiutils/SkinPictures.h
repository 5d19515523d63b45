// The skin pictures by number: PNGs, animations and icons come from the installed skin source
// (model/SkinSource.h; the program installs guiutils/SkinArt at start), else from compiled-in files
// under ":/png/<id>.png", ":/gif/<id>.gif" and ":/ico/<id>.png" that tests register.
#pragma once

#include "platform/win/WinTypes.h"

#include <QString>

#include <memory>

class BitmapCore;

// Anything that loads pictures by number calls this first: it says once in the log when no skin source
// is installed (every picture would draw empty).
void EnsureSkinPictures();

// The resource path of a GIF animation and of an icon.
QString GifResourcePath(UINT id);
QString IconResourcePath(UINT id);
// An icon picture as a 16 x 16 bitmap (scaled when drawn at another size); null when it does not load.
std::unique_ptr<BitmapCore> LoadSkinIcon(UINT id);

// The program's icon.
inline constexpr UINT IDR_MAINFRAME_ICON = 248;
