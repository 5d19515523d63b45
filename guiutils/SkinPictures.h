// The skin pictures compiled into the toolkit: PNGs under ":/png/<id>.png", animations under
// ":/gif/<id>.gif" and the program icon under ":/ico/<id>.png". Anything that loads them by number
// calls EnsureSkinPictures first, so that the linker keeps them.
#pragma once

#include "platform/win/WinTypes.h"

#include <QString>

#include <memory>

class BitmapCore;

void EnsureSkinPictures();

// The resource path of a GIF animation and of an icon.
QString GifResourcePath(UINT id);
QString IconResourcePath(UINT id);
// An icon picture as a 16 x 16 bitmap (scaled when drawn at another size); null when it does not load.
std::unique_ptr<BitmapCore> LoadSkinIcon(UINT id);

// The program's icon.
inline constexpr UINT IDR_MAINFRAME_ICON = 248;
