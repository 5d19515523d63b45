#include "netutils/CodecBitFromId.h"
#include "netutils/ResolutionBitFromIndex.h"
#include "netutils/VideoCapabilityInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Params = std::map<std::u16string, std::u16string>;

TEST(ParametersBase, TextFormIsKeyOrderedPairs)
{
    ParametersBase p;
    EXPECT_EQ(p.ToString(), u"");
    p.SetParam(u"b", u"2");
    p.SetParam(u"B", u"1"); // code-unit order: upper case first
    p.SetParam(u"a", u"");
    p.SetParam(u"b", u"3"); // replaces
    EXPECT_EQ(p.ToString(), u"B=1;a=;b=3");
    // Keys and values that would break the text form are refused.
    p.SetParam(u"k=", u"v");
    p.SetParam(u"k", u"v;w");
    p.SetParam(u"k;", u"v");
    p.SetParam(u"k", u"=");
    EXPECT_EQ(p.GetParam(u"k"), u"");
    EXPECT_EQ(p.Params().size(), 3u);
}

TEST(ParametersBase, ParseSkipsMalformedPairs)
{
    const struct {
        const char16_t* text;
        Params want;
    } cases[] = {
        {u"", {}},
        {u"a=1;b=2", {{u"a", u"1"}, {u"b", u"2"}}},
        {u"a=1;", {{u"a", u"1"}}},
        {u"a=1;;b=2", {{u"a", u"1"}}},               // the key ";b" is refused
        {u"a=b=c;x;y=1", {}},                         // value with "=", then the key "x;y"
        {u"x;y=1;z=2", {{u"z", u"2"}}},
        {u"=v;k=", {{u"", u"v"}, {u"k", u""}}},
        {u"noequals", {}},
        {u"a=1;a=2", {{u"a", u"2"}}},
    };
    for (const auto& c : cases) {
        ParametersBase p;
        p.SetParam(u"old", u"gone");
        p.Parse(c.text);
        EXPECT_EQ(p.Params(), c.want) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

struct CapCase {
    const char16_t* text;
    DWORD codecs;
    DWORD resolutions;
    DWORD dvCodecs;
    BYTE dv;
    Params resolutionParams;
    const char16_t* printed;
};

// Parse -> fields -> text, for every example text the system writes or reads.
const CapCase kCapCases[] = {
    {u"", 0, 0, 2, 1, {}, u"dv=1"},
    {u"r=all;vc=h264;dv=1", 1, 0xFFFFFFFF, 2, 1, {}, u"dv=1;r=all;vc=h264"},
    {u"r=all;vc=vp7,vp8,h264;dv=1", 7, 0xFFFFFFFF, 2, 1, {}, u"dv=1;r=all;vc=vp8,vp7,h264"},
    {u"vc=vp7,h264;r=all", 3, 0xFFFFFFFF, 2, 1, {}, u"dv=1;r=all;vc=vp7,h264"},
    {u"r=qcif|15,cif|30,vga;vc=h264;dv=0", 1, 0x1C, 2, 0, {{u"qcif", u"15"}, {u"cif", u"30"}},
     u"dv=0;r=qcif|15,cif|30,vga;vc=h264"},
    {u"r=cif,all,vga", 0, 0xFFFFFFFF, 2, 1, {}, u"dv=1;r=all"},
    {u"vc=h263", 0, 0, 2, 1, {}, u"dv=1;vc=h263"},
    {u"dvc=h264;dv=1", 0, 0, 1, 1, {}, u"dv=1;dvc=h264"},
    {u"dvc=vp7", 0, 0, 2, 1, {}, u"dv=1"},
    {u"dvc=vp8,h264,vp7;dv=yes", 0, 0, 7, 0, {}, u"dv=0;dvc=vp8,vp7,h264"},
    {u"dvc=h263", 0, 0, 0, 1, {}, u"dv=1"},
    {u"a=b=c;x;y=1", 0, 0, 2, 1, {}, u"dv=1"},
    // Sizes come out in table order; unknown names and empty values add nothing; other keys stay.
    {u"zz=9;r=vga,sif|,xga|7,huge|3;vc=vp8,,h264", 5, 0x80210, 2, 1, {{u"xga", u"7"}, {u"huge", u"3"}},
     u"dv=1;r=sif,vga,xga|7;vc=vp8,h264;zz=9"},
};

TEST(VideoCapabilityInfo, ParsesAndPrintsEveryExampleText)
{
    for (const CapCase& c : kCapCases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        VideoCapabilityInfo v(c.text);
        EXPECT_EQ(v.m_Codecs, c.codecs);
        EXPECT_EQ(v.m_Resolutions, c.resolutions);
        EXPECT_EQ(v.m_DvCodecs, c.dvCodecs);
        EXPECT_EQ(v.m_Dv, c.dv);
        EXPECT_EQ(v.m_ResolutionParams, c.resolutionParams);
        EXPECT_EQ(v.ToString(), c.printed);
        // The printed text reads back to the same text.
        VideoCapabilityInfo again(v.ToString());
        EXPECT_EQ(again.ToString(), c.printed);
    }
}

TEST(VideoCapabilityInfo, DefaultSetIsEmpty)
{
    VideoCapabilityInfo v;
    EXPECT_EQ(v.m_Codecs, 0u);
    EXPECT_EQ(v.m_DvCodecs, 0u);
    EXPECT_EQ(v.m_Resolutions, 0u);
    EXPECT_EQ(v.m_Dv, 0);
    EXPECT_TRUE(v.Params().empty());
    EXPECT_EQ(v.ToString(), u"dv=0"); // a "dvc" of no codec is not written
}

TEST(VideoCapabilityInfo, IntersectKeepsTheCommonSetAndSmallerLimits)
{
    const struct {
        const char16_t* mine;
        const char16_t* other;
        DWORD codecs;
        DWORD resolutions;
        Params resolutionParams;
    } cases[] = {
        {u"vc=vp8,h264;r=qcif|15,cif", u"vc=h264;r=qcif|10,vga", 1, 0x4, {{u"qcif", u"10"}}},
        {u"r=qcif", u"r=qcif|12", 0, 0x4, {{u"qcif", u"12"}}},
        {u"r=qcif|12", u"r=qcif", 0, 0x4, {{u"qcif", u"12"}}},
        {u"r=qcif|0x10,cif|abc", u"r=qcif|20,cif|5", 0, 0xC, {{u"qcif", u"0x10"}, {u"cif", u"abc"}}},
        {u"r=cif|30", u"r=all", 0, 0x8, {{u"cif", u"30"}}},
        // Both "all": the limits stay as they are.
        {u"vc=vp7;r=all", u"vc=vp7,vp8;r=all", 2, 0xFFFFFFFF, {}},
    };
    for (const auto& c : cases) {
        VideoCapabilityInfo v(c.mine);
        v.Intersect(VideoCapabilityInfo(c.other));
        EXPECT_EQ(v.m_Codecs, c.codecs);
        EXPECT_EQ(v.m_Resolutions, c.resolutions);
        EXPECT_EQ(v.m_ResolutionParams, c.resolutionParams);
    }
}

TEST(VideoCapabilityInfo, IntersectOfDvCodecsCountsOnlySetsWithDv)
{
    const struct {
        const char16_t* mine;
        const char16_t* other;
        DWORD dvCodecs;
    } cases[] = {
        {u"dv=0;dvc=h264", u"dv=1;dvc=vp8,h264", 5},
        {u"dv=1;dvc=vp8,h264", u"dv=0;dvc=h264", 5},
        {u"dv=1;dvc=vp8,h264", u"dv=1;dvc=h264", 1},
        {u"dv=0", u"dv=0", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        VideoCapabilityInfo v(c.mine);
        const BYTE dv = v.m_Dv;
        v.Intersect(VideoCapabilityInfo(c.other));
        EXPECT_EQ(v.m_DvCodecs, c.dvCodecs);
        EXPECT_EQ(v.m_Dv, dv);
    }
}

TEST(VideoCapabilityInfo, ResolutionValuesReadWithAutomaticBase)
{
    VideoCapabilityInfo v;
    const struct {
        const char16_t* value;
        int want;
    } cases[] = {
        {u"0x10", 16}, {u"abc", 0}, {u"010", 8}, {u"15fps", 15}, {u"-3", -3}, {u" 7", 7},
        {u"99999999999", 2147483647}, {u"1\u00e92", 1},
    };
    for (const auto& c : cases) {
        v.SetResolutionParam(u"cif", c.value);
        EXPECT_EQ(v.GetResolutionParamInt(u"cif"), c.want);
    }
    EXPECT_EQ(v.GetResolutionParamInt(u"vga"), -1);
    v.SetResolutionParamInt(u"vga", -42);
    EXPECT_EQ(v.GetResolutionParam(u"vga"), u"-42");
    // Values that would break the text form are refused.
    v.SetResolutionParam(u"vga", u"1|2");
    v.SetResolutionParam(u"vga", u"1;2");
    v.SetResolutionParam(u"v=ga", u"1");
    EXPECT_EQ(v.GetResolutionParam(u"vga"), u"-42");
    EXPECT_EQ(v.GetResolutionParam(u"v=ga"), u"");
}

TEST(VideoCapabilityInfo, DiffersComparesTheMapsWhileIsEqualComparesTheDerivedText)
{
    VideoCapabilityInfo a(u"vc=vp7,h264;r=all");
    VideoCapabilityInfo b(u"r=all;vc=vp7,h264;dv=1");
    EXPECT_TRUE(a.Differs(b)); // "dv" is only in b's map
    EXPECT_TRUE(a.IsEqual(b)); // both print dv=1;r=all;vc=vp7,h264 ...
    EXPECT_FALSE(a.Differs(b)); // ... and printing wrote "dv" into a's map

    VideoCapabilityInfo c(u"vc=h264");
    VideoCapabilityInfo d(u"vc=h264");
    d.m_Codecs = 4; // a field change counts once it is printed
    EXPECT_FALSE(c.Differs(d));
    d.ToString();
    EXPECT_TRUE(c.Differs(d));
}

TEST(VideoCapabilityInfo, FirstCodecAndNameTables)
{
    VideoCapabilityInfo v(u"vc=vp8,h264;dvc=h263,vp7;x=");
    EXPECT_EQ(v.GetFirstCodec(u"vc"), 4u);
    EXPECT_EQ(v.GetFirstCodec(u"dvc"), 0u);
    EXPECT_EQ(v.GetFirstCodec(u"x"), 0u);
    EXPECT_EQ(v.GetFirstCodec(u"none"), 0u);

    EXPECT_EQ(VideoCapabilityInfo::CodecFromName(u"H264"), 0u); // case-sensitive
    EXPECT_EQ(VideoCapabilityInfo::CodecName(2), u"vp7");
    EXPECT_EQ(VideoCapabilityInfo::CodecName(3), u"");
    EXPECT_EQ(VideoCapabilityInfo::ResolutionFromName(u"all"), 0xFFFFFFFFu);
    EXPECT_EQ(VideoCapabilityInfo::ResolutionFromName(u"MiscVGA960"), 0x1000u);
    EXPECT_EQ(VideoCapabilityInfo::ResolutionFromName(u"miscvga960"), 0u);
    EXPECT_EQ(VideoCapabilityInfo::ResolutionName(0x200), u"sif");
    EXPECT_EQ(VideoCapabilityInfo::ResolutionName(0xFFFFFFFF), u"all");
    EXPECT_EQ(VideoCapabilityInfo::ResolutionName(0x3), u"");
}

TEST(VideoCapabilityBits, CodecIdsAndResolutionIndexes)
{
    const std::pair<DWORD, DWORD> codecs[] = {{1, 1}, {3, 2}, {11, 4}, {0, 0}, {2, 0}, {12, 0}};
    for (const auto& [id, bit] : codecs)
        EXPECT_EQ(CodecBitFromId(id), bit) << id;
    const std::pair<DWORD, DWORD> sizes[] = {{0, 0x1},      {3, 0x8},        {9, 0x200},      {16, 0x10000},
                                             {17, 0},       {18, 0x20000},   {20, 0x80000},   {21, 0},
                                             {0xFFFF, 0}};
    for (const auto& [index, bit] : sizes)
        EXPECT_EQ(ResolutionBitFromIndex(index), bit) << index;
    // Every size bit names the picture size with the same bit in a capability set.
    for (DWORD index = 0; index <= 20; ++index)
        if (const DWORD bit = ResolutionBitFromIndex(index)) {
            EXPECT_FALSE(VideoCapabilityInfo::ResolutionName(bit).empty()) << index;
        }
}

} // namespace
