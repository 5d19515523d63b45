#include "vcall/RenderModes.h"

#include "platform/win/Text.h"
#include "vcall/CallEvents.h"

#include <array>

namespace {

struct FormatName {
    int format;
    const char16_t* name; // accepted with and without the "vf" prefix
};

// In the order the names are tried.
constexpr std::array<FormatName, 19> kFormatNames{{
    {0, u"QQCIF"},        {1, u"SQCIF"},        {2, u"QCIF"},
    {3, u"CIF"},          {4, u"VGA"},          {5, u"4CIF"},
    {6, u"720p"},         {7, u"1080i_HDV"},    {8, u"1080i"},
    {9, u"SIF"},          {10, u"SVGA"},        {11, u"960_720"},
    {12, u"MiscVGA960"},  {13, u"640_240"},     {14, u"nHD"},
    {15, u"HVGA"},        {16, u"768_576"},     {17, u"SIF_Inverted"},
    {20, u"XGA"},
}};

// The numbers accepted as formats: 0 to 20 without 17.
constexpr std::array<int, 20> kFormatNumbers{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20};

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && win::WStrICmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

int VideoFormatOfRenderMode(int mode) { return mode >= 0 && mode < kRenderModeRows ? QualityToVideoFormat(mode) : 3; }

int RenderModeRow(int mode) { return mode >= 0 && mode < kRenderModeRows ? mode : kRenderStandard; }

int ParseVideoFormat(const std::u16string& text)
{
    if (text.empty())
        return -1;
    for (const auto& f : kFormatNames)
        if (EqualNoCase(text, u"vf" + std::u16string(f.name)))
            return f.format;
    for (const auto& f : kFormatNames)
        if (EqualNoCase(text, f.name))
            return f.format;
    for (int n : kFormatNumbers) {
        std::u16string digits;
        for (int v = n;; v /= 10) {
            digits.insert(digits.begin(), char16_t(u'0' + v % 10));
            if (v < 10)
                break;
        }
        if (text == digits)
            return n;
    }
    return -1;
}

std::u16string SharingFlagsText(int flags)
{
    std::u16string text;
    if (flags == 0 || flags == kSharingChanging)
        text += u"Stop ";
    if (flags & kSharingOn)
        text += u"Start ";
    if (flags & kSharingRestart)
        text += u"Restart ";
    if (flags & kSharingChanging)
        text += u"Changing";
    return text;
}
