// A contact's picture cache file ("_Pic.bin" with its id header, or "_Pic_Custom.bin" without, chosen by
// the first input byte) through the reader and the picture decoder, as the contact loads it.
#include "model/ContactPictures.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool withHeader = (data[0] & 1) != 0;
    std::u16string id;
    const BYTE* image = nullptr;
    size_t imageSize = 0;
    if (!SplitPictureCacheFile(data + 1, size - 1, withHeader, &id, &image, &imageSize))
        return 0;
    BitmapCore picture;
    if (DecodePictureBytes(image, imageSize, picture))
        picture.Resize(kPictureWidth, kPictureHeight);
    return 0;
}
