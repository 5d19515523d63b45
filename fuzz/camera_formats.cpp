// The capture-format list a webcam reports ("YUY2  16 bits 1280 X 720;RGB 24 bits 640 X 480", text the
// camera's driver hands in) as the webcam check reads it for HD sizes: any text is read without
// fault, and a bad entry added to a list never changes its answer.
#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"
#include "settings/CameraPage.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string formats =
        win::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    CVideoDeviceInfo device;
    device.strFormats = formats;
    const bool hd = CCameraPage::IsHDSupported(device);
    device.strFormats = formats + u";RGB 24 bits";
    fuzzsupport::Check(CCameraPage::IsHDSupported(device) == hd, "a short entry changes nothing");
    std::u16string width, height;
    if (CCameraPage::FormatSizePieces(formats, width, height))
        fuzzsupport::Check(width.size() + height.size() <= formats.size(), "the pieces come from the text");
    return 0;
}
