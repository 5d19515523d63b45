// Regular expressions and the texts they are matched against (patterns come from settings and from
// the service): compile, search, and the match positions must lie inside the text.
#include "fuzz/FuzzSupport.h"
#include "runtime/RegExpW.h"

#include <string>

namespace {

// Bytes as UTF-16 units; a byte 0xFF followed by two more gives one unit from those two, so that
// surrogates and other wide units are reachable too.
std::u16string Units(const std::string& bytes)
{
    std::u16string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0xFF && i + 2 < bytes.size()) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]) |
                                                (static_cast<unsigned char>(bytes[i + 2]) << 8)));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const std::u16string pattern = Units(in.Piece());
    const std::u16string text = Units(in.Rest());
    CRegExpW re;
    if (!re.Compile(pattern.c_str()))
        return 0;
    const int at = re.Find(text.c_str());
    if (at < 0)
        return 0;
    // The text as the engine sees it ends at the first zero unit.
    const WCHAR* begin = text.c_str();
    const WCHAR* end = begin + std::u16string(begin).size();
    fuzzsupport::Check(begin + at == re.GetMatchStart(0), "the match offset is not the match start");
    for (int i = 0; i < CRegExpW::kMaxSubMatches; ++i) {
        const WCHAR* s = re.GetMatchStart(i);
        const WCHAR* e = re.GetMatchEnd(i);
        if (!s || !e)
            continue;
        fuzzsupport::Check(begin <= s && s <= e && e <= end, "a match lies outside the text");
    }
    fuzzsupport::Check(std::u16string(re.GetMatchedText()).size() == static_cast<size_t>(re.GetMatchLength()),
                       "the matched text and the match length differ");
    return 0;
}
