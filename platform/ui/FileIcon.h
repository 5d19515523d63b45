// The desktop's small picture for a kind of file: the icon theme's picture of the MIME type its name
// extension stands for, so that it depends on the extension alone (a file need not exist).
#pragma once

#include <QImage>

#include <string>

namespace win::ui {

// The picture of files ending in `extension` (with its dot, e.g. u".pdf"; empty: a file without one),
// `size` x `size` pixels in ARGB32; null when neither the theme nor Qt has one.
QImage FileTypeIcon(const std::u16string& extension, int size);

} // namespace win::ui
