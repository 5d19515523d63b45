#include "runtime/RegExpW.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const char16_t* const kEmailPattern =
    u"^[a-zA-Z0-9_-]+([-+.][a-zA-Z0-9_-]+)*@[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*\\.[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*$";

std::string Printable(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct MatchCase {
    const char16_t* pattern;
    const char16_t* text;
    int offset;  // -1: no match
    int length;
};

} // namespace

TEST(RegExpW, RejectsMalformedPatterns)
{
    const char16_t* bad[] = {
        u"a**", u"*a", u"(a?)*", u"[b-a]", u"(", u"ab\\", u"a)", u"[abc", u"[^", u"[]", u"a+*", u"a?+",
        u"+a", u"?", u"a|*b", u"(a*)+", u"(a|b*)*", u"()*", u"^*", u"$+", u"(((((((((())))))))))",
        u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)",
    };
    for (const char16_t* p : bad) {
        CRegExpW re;
        EXPECT_EQ(re.Compile(p), nullptr) << Printable(p);
    }
    CRegExpW re;
    EXPECT_EQ(re.Compile(nullptr), nullptr);
}

TEST(RegExpW, AcceptsEdgeSyntax)
{
    const char16_t* good[] = {
        u"", u"a|", u"|", u"()", u"[]a]", u"[-a]", u"[a-]", u"[^]a]", u"[a-a]", u"^$", u"a?", u"(a?)?",
        u"x]{2}", u"\\*", u"(a)(b)(c)(d)(e)(f)(g)(h)(i)", u"((((((((()))))))))", u"[\\]",
    };
    for (const char16_t* p : good) {
        CRegExpW re;
        EXPECT_EQ(re.Compile(p), &re) << Printable(p);
    }
}

TEST(RegExpW, FindsLeftmostMatchWithFirstAlternativeWinning)
{
    const MatchCase cases[] = {
        {u"x|xy", u"xy", 0, 1},
        {u"a*", u"baaa", 0, 0},
        {u"^b", u"ab", -1, 0},
        {u"b$", u"ab", 1, 1},
        {u"abc", u"xxabcx", 2, 3},
        {u"ABC", u"abc", -1, 0},
        {u"a.c", u"xabc", 1, 3},
        {u"a.c", u"ac", -1, 0},
        {u"[a-c]+", u"xxbcay", 2, 3},
        {u"[^a-c]+", u"abxyc", 2, 2},
        {u"[]a]+", u"x]a]", 1, 3},
        {u"[-a]+", u"b-a-", 1, 3},
        {u"[a-]+", u"b-a-", 1, 3},
        {u"[\\]+", u"a\\\\b", 1, 2},
        {u"a\\*b", u"aa*b", 1, 3},
        {u"\\(", u"x(", 1, 1},
        {u"x]{2}", u"ax]{2}", 1, 5},
        {u"ab*c", u"abbbc", 0, 5},
        {u"ab*c", u"ac", 0, 2},
        {u"ab+c", u"ac", -1, 0},
        {u"ab+c", u"xabbc", 1, 4},
        {u"ab?c", u"ac", 0, 2},
        {u"ab?c", u"abbc", -1, 0},
        {u"abc+", u"ababccc", 2, 5},
        {u"(ab)*c", u"ababc", 0, 5},
        {u"(ab)+c", u"xabababc", 1, 7},
        {u"(a|b)*c", u"abbac", 0, 5},
        {u"(ab)?c", u"abc", 0, 3},
        {u"a|b|c", u"xxc", 2, 1},
        {u"$", u"abc", 3, 0},
        {u"", u"abc", 0, 0},
        {u"", u"", 0, 0},
        {u"a$b", u"ab", -1, 0},
        {u"a^", u"a", -1, 0},
        {u"x*y", u"xxxz", -1, 0},
        {u"[0-9]*x", u"12a34x", 3, 3},
        {u"x*abc", u"xxab", -1, 0},
        {u"x*abc", u"zxabc", 1, 4},
        {u"(xy)*abc", u"xyxyabc", 0, 7},
        {u"\u00e9+", u"caf\u00e9\u00e9!", 3, 2},
        {u"[\u0400-\u04ff]+", u"ab\u0416\u0418c", 2, 2},
        {u"[^\u0416]", u"\u0416\u0416z", 2, 1},
    };
    for (const MatchCase& c : cases) {
        CRegExpW re;
        ASSERT_EQ(re.Compile(c.pattern), &re) << Printable(c.pattern);
        EXPECT_EQ(re.Find(c.text), c.offset) << Printable(c.pattern) << " in " << Printable(c.text);
        if (c.offset < 0) {
            EXPECT_EQ(re.GetMatchStart(), nullptr);
            EXPECT_EQ(std::u16string(re.GetMatchedText()), u"");
            continue;
        }
        EXPECT_EQ(re.GetMatchStart(), c.text + c.offset);
        EXPECT_EQ(re.GetMatchLength(), c.length) << Printable(c.pattern) << " in " << Printable(c.text);
        EXPECT_EQ(std::u16string(re.GetMatchedText()), std::u16string(c.text + c.offset, c.length));
        EXPECT_FALSE(re.LimitExceeded());
    }
}

TEST(RegExpW, RecordsGroupPositions)
{
    CRegExpW re;
    ASSERT_TRUE(re.Compile(u"(a|ab)(c|bcd)(d*)"));
    const char16_t* text = u"xabcd";
    ASSERT_EQ(re.Find(text), 1);
    EXPECT_EQ(re.GetMatchStart(1), text + 1);
    EXPECT_EQ(re.GetMatchEnd(1), text + 2);
    EXPECT_EQ(re.GetMatchStart(2), text + 2);
    EXPECT_EQ(re.GetMatchEnd(2), text + 5);
    EXPECT_EQ(re.GetMatchStart(3), text + 5);
    EXPECT_EQ(re.GetMatchEnd(3), text + 5);
    EXPECT_EQ(re.GetMatchEnd(0), text + 5);
    EXPECT_EQ(re.GetMatchStart(4), nullptr);
    EXPECT_EQ(re.GetMatchStart(10), nullptr);
    EXPECT_EQ(re.GetMatchStart(-1), nullptr);

    // A group that takes no part stays unset; a repeated group keeps its last pass.
    ASSERT_TRUE(re.Compile(u"(a)(b)?c"));
    const char16_t* t2 = u"ac";
    ASSERT_EQ(re.Find(t2), 0);
    EXPECT_EQ(re.GetMatchStart(1), t2);
    EXPECT_EQ(re.GetMatchStart(2), nullptr);
    EXPECT_EQ(re.GetMatchEnd(2), nullptr);

    ASSERT_TRUE(re.Compile(u"(a)*"));
    const char16_t* t3 = u"aaa";
    ASSERT_EQ(re.Find(t3), 0);
    EXPECT_EQ(re.GetMatchStart(1), t3 + 2);
    EXPECT_EQ(re.GetMatchEnd(1), t3 + 3);
}

TEST(RegExpW, ChecksEmailAddressesAsWholeText)
{
    CRegExpW re;
    ASSERT_TRUE(re.Compile(kEmailPattern));
    for (const char16_t* ok : {u"john.doe+tag@mail.example.com", u"a@b.c", u"first_last-x@sub-domain.example.co.uk"}) {
        std::u16string text(ok);
        EXPECT_EQ(re.Find(ok), 0) << Printable(text);
        EXPECT_EQ(re.GetMatchEnd(), ok + text.size()) << Printable(text);
    }
    for (const char16_t* bad : {u"john@examplecom", u"john.example.com", u"@example.com", u"john@@example.com",
                                u"john..doe@example.com", u"john@example.com ", u"jo hn@example.com", u""}) {
        EXPECT_EQ(re.Find(bad), -1) << Printable(bad);
        EXPECT_FALSE(re.LimitExceeded()) << Printable(bad);
    }
}

TEST(RegExpW, FailedCompileKeepsEarlierProgram)
{
    CRegExpW fresh;
    EXPECT_EQ(fresh.Find(u"abc"), -1);
    EXPECT_EQ(fresh.Compile(u"a**"), nullptr);
    EXPECT_EQ(fresh.Find(u"abc"), -1);

    CRegExpW re;
    ASSERT_TRUE(re.Compile(u"b+"));
    EXPECT_EQ(re.Compile(u"(x"), nullptr);
    EXPECT_EQ(re.Compile(u"[\u0001-\uffff]"), nullptr); // too large a program
    EXPECT_EQ(re.Find(u"abbc"), 1);
    EXPECT_EQ(re.GetMatchLength(), 2);
    EXPECT_EQ(re.Find(nullptr), -1);
    EXPECT_EQ(re.GetMatchStart(), nullptr);
    EXPECT_EQ(std::u16string(re.GetMatchedText()), u"");

    // Replacing the program also replaces what the search relies on (first character, anchoring).
    ASSERT_TRUE(re.Compile(u"^c"));
    EXPECT_EQ(re.Find(u"abbc"), -1);
    ASSERT_TRUE(re.Compile(u"c"));
    EXPECT_EQ(re.Find(u"abbc"), 3);
}

TEST(RegExpW, LargeSetsStayWithinTheProgramBound)
{
    CRegExpW re;
    ASSERT_TRUE(re.Compile(u"[\u0001-\u7fff]+"));
    EXPECT_EQ(re.Find(u"\u8000ab\u7fff\u9000"), 1);
    EXPECT_EQ(re.GetMatchLength(), 3);
    ASSERT_TRUE(re.Compile(u"[^\u8000-\uffff]+"));
    EXPECT_EQ(re.Find(u"\u8000ab\u7fff\u9000"), 1);
    EXPECT_EQ(re.GetMatchLength(), 3);
}

TEST(RegExpW, BacktrackingBlowUpFailsCleanly)
{
    // Separators that the labels may also contain make the address pattern try exponentially many splits.
    std::u16string dashes;
    for (int i = 0; i < 60; ++i)
        dashes += u"a-";
    dashes += u"a";
    CRegExpW email;
    ASSERT_TRUE(email.Compile(kEmailPattern));
    EXPECT_EQ(email.Find(dashes.c_str()), -1);
    EXPECT_TRUE(email.LimitExceeded());
    EXPECT_EQ(email.Find(u"a-a@example.com"), 0); // the next search starts afresh
    EXPECT_FALSE(email.LimitExceeded());

    CRegExpW nested;
    ASSERT_TRUE(nested.Compile(u"(a+)+$"));
    std::u16string as(40, u'a');
    as += u'b';
    EXPECT_EQ(nested.Find(as.c_str()), -1);
    EXPECT_TRUE(nested.LimitExceeded());
}

TEST(RegExpW, DeepRecursionFailsCleanly)
{
    // Each pass through a repeated group recurses; a long enough text reaches the depth bound.
    std::u16string text;
    for (int i = 0; i < 100000; ++i)
        text += u"ab";
    text += u"c";
    CRegExpW re;
    ASSERT_TRUE(re.Compile(u"(ab)*c"));
    EXPECT_EQ(re.Find(text.c_str()), -1);
    EXPECT_TRUE(re.LimitExceeded());

    // Below the bound the same pattern matches.
    std::u16string shortText;
    for (int i = 0; i < 200; ++i)
        shortText += u"ab";
    shortText += u"c";
    EXPECT_EQ(re.Find(shortText.c_str()), 0);
    EXPECT_EQ(re.GetMatchLength(), static_cast<int>(shortText.size()));
    EXPECT_FALSE(re.LimitExceeded());
}

TEST(RegExpW, LongTextsWithSimpleRepetitionDoNotRecurse)
{
    std::u16string text(200000, u'x');
    text += u"yz";
    CRegExpW re;
    ASSERT_TRUE(re.Compile(u"x*yz$"));
    EXPECT_EQ(re.Find(text.c_str()), 0);
    EXPECT_EQ(re.GetMatchLength(), static_cast<int>(text.size()));
}

TEST(RegExpW, RandomPatternsAndTextsNeverCrash)
{
    const char16_t alphabet[] = u"ab^$.[]()|?+*\\-x\u00e9";
    const size_t n = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    std::mt19937 rng(12345);
    int compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        std::u16string pattern, text;
        size_t plen = rng() % 12, tlen = rng() % 16;
        for (size_t k = 0; k < plen; ++k)
            pattern += alphabet[rng() % n];
        for (size_t k = 0; k < tlen; ++k)
            text += alphabet[rng() % 4];
        CRegExpW re;
        if (!re.Compile(pattern.c_str()))
            continue;
        ++compiled;
        int at = re.Find(text.c_str());
        if (at >= 0) {
            ASSERT_LE(at, static_cast<int>(text.size()));
            ASSERT_EQ(re.GetMatchStart(), text.c_str() + at);
            ASSERT_GE(re.GetMatchEnd(), re.GetMatchStart());
            ASSERT_LE(re.GetMatchEnd(), text.c_str() + text.size());
        }
    }
    EXPECT_GT(compiled, 1000);
}
