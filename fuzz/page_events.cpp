// What a web page sends the program (UTF-16 from the input's byte pairs): an element-event message, a
// navigation address of the ad protocol and the Facebook page's user details; and the same text sent
// back to a page as a script argument, whose literal it must never end.
#include "fuzz/FuzzSupport.h"
#include "guidlgs/PageEvents.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    if (const auto e = ParsePageElementEvent(text))
        fuzzsupport::Check(!e->id.empty(), "an element event without an id");
    const CAdNavigation ad = ParseAdNavigation(text);
    fuzzsupport::Check(ad.campaign || (ad.campaignId.empty() && !ad.bannerSrc && !ad.backgroundImageSrc),
                       "ad values without a campaign key");
    ParseFacebookDetails(text);
    const double n = PageNumber(text);
    fuzzsupport::Check(n >= -1e9 && n <= 1e9, "a page number out of its bounds");

    const CJsArg args[] = {text, true, n};
    const auto call = MakeJsCall(u"a.b", args, 3);
    fuzzsupport::Check(call.has_value(), "a valid name refused");
    // The text's literal runs from "a.b('" to the next unescaped quote, which must be its own end.
    const std::u16string& c = *call;
    size_t i = 5;
    for (; i < c.size() && c[i] != u'\''; ++i) {
        const char16_t ch = c[i];
        fuzzsupport::Check(ch >= 0x20 && ch != u'<' && ch != 0x2028 && ch != 0x2029, "a raw character in a literal");
        if (ch == u'\\')
            ++i;
    }
    fuzzsupport::Check(c.compare(i, 7, u"',true,") == 0, "the literal ended early");
    fuzzsupport::Check(!MakeJsCall(text + u"(", args, 0), "a name with a parenthesis accepted");
    return 0;
}
