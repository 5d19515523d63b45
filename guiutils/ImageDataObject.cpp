#include "guiutils/ImageDataObject.h"

#include "platform/ui/RichEdit.h"
#include "platform/ui/gdi/Gdi.h"

void CImageDataObject::InsertBitmap(win::ui::RichEdit* edit, HBITMAP bitmap, DWORD userValue)
{
    const QImage* image = bitmap ? win::gdi::BitmapImage(bitmap) : nullptr;
    if (edit && image && !image->isNull())
        edit->InsertPicture(image->copy(), userValue);
    if (bitmap)
        DeleteObject(bitmap);
}

bool CImageDataObject::InsertBitmap(win::ui::RichEdit* edit, const BitmapCore& bitmap, int frame)
{
    if (!edit || bitmap.IsEmpty())
        return false;
    const QImage& image = bitmap.GetImage();
    const int width = image.width();
    const int height = image.height();
    if (frame < 0 || height <= 0)
        return edit->InsertPicture(image);
    const bool strip = width > height && width % height == 0;
    const int frames = strip ? width / height : 1;
    if (frame >= frames)
        return false;
    if (!strip)
        return edit->InsertPicture(image);
    return edit->InsertPicture(image.copy(frame * height, 0, height, height));
}
