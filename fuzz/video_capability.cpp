// Video capability texts as peers send them in their relay login and codec changes: two texts are
// parsed, printed and intersected the way the relay server forms a group's common set.
#include "fuzz/FuzzSupport.h"
#include "netutils/ParametersBase.h"
#include "netutils/Utf8ToWide.h"
#include "netutils/VideoCapabilityInfo.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using fuzzsupport::Check;
    fuzzsupport::Input in(data, size);
    const std::u16string first = Utf8ToWide(in.Piece());
    const std::u16string second = Utf8ToWide(in.Rest());

    ParametersBase plain;
    plain.Parse(second);
    // Stored pairs never hold a separator, so the text form reads back to the same set.
    ParametersBase reread;
    reread.Parse(plain.ToString());
    Check(reread.Params() == plain.Params(), "parameter text reads back to the same set");

    VideoCapabilityInfo mine(first);
    VideoCapabilityInfo other(second);
    const std::u16string printed = other.ToString();
    VideoCapabilityInfo again(printed);
    Check(again.ToString() == printed, "a printed capability set prints the same after a reparse");
    Check(again.m_Codecs == other.m_Codecs && again.m_Resolutions == other.m_Resolutions,
          "a printed capability set keeps its codecs and sizes");

    const DWORD codecs = mine.m_Codecs;
    const DWORD sizes = mine.m_Resolutions;
    mine.Intersect(other);
    Check((mine.m_Codecs & ~codecs) == 0 && (mine.m_Resolutions & ~sizes) == 0,
          "an intersection adds no codec and no size");
    mine.ToString();
    (void)mine.Differs(other);
    (void)mine.IsEqual(other);
    return 0;
}
