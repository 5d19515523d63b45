// Video-format names of the call options ("NormalVideoFormat" of "velmo.ini"): any text gives a
// format of the table or -1, and a format's render mode is one of the four sending modes.
#include "fuzz/FuzzSupport.h"
#include "vcall/CallEvents.h"
#include "vcall/RenderModes.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | data[i + 1] << 8));
    const int format = ParseVideoFormat(text);
    fuzzsupport::Check(format >= -1 && format <= 20, "a format of the table");
    fuzzsupport::Check(format != 17 || text.size() > 2, "17 only by its name");
    const int mode = VideoFormatToRenderMode(format);
    fuzzsupport::Check(mode >= 0 && mode <= 3, "a sending mode");
    fuzzsupport::Check(VideoFormatOfRenderMode(mode) >= 2, "a format for the mode");
    return 0;
}
