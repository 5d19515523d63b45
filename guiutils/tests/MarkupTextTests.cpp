#include "guiutils/MarkupText.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

namespace markup_text_tests {

namespace {

// The tokens as text: words as they stand, "_" for spaces, "NL" for a line break, "<n" and "/n" for
// matched tag pairs.
std::string Describe(const MarkupText& m)
{
    std::string out;
    for (const MarkupToken& t : m.Tokens()) {
        if (!out.empty())
            out += ' ';
        switch (t.nKind) {
        case MarkupToken::Word: {
            const std::u16string s = m.Substring(t.nStart, t.nEnd);
            out += std::string(s.begin(), s.end());
            break;
        }
        case MarkupToken::Spaces:
            out += '_';
            break;
        case MarkupToken::LineBreak:
            out += "NL";
            break;
        case MarkupToken::OpenTag:
            out += "<" + std::to_string(t.nTag);
            break;
        case MarkupToken::CloseTag:
            out += "/" + std::to_string(t.nTag);
            break;
        default:
            out += "?";
        }
    }
    return out;
}

// A white 24-bit memory DC.
struct Canvas {
    Canvas(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biBitCount = 24;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
        old = SelectObject(dc, bmp);
        const RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    const QImage& Image() const { return *win::gdi::BitmapImage(bmp); }
    // The box of pixels darker than light grey (ink), empty when none.
    QRect Ink(QRgb* sample = nullptr) const
    {
        QRect box;
        for (int y = 0; y < Image().height(); ++y)
            for (int x = 0; x < Image().width(); ++x)
                if (qGray(Image().pixel(x, y)) < 160) {
                    box |= QRect(x, y, 1, 1);
                    if (sample)
                        *sample = Image().pixel(x, y);
                }
        return box;
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
};

} // namespace

TEST(MarkupText, TokensOfTexts)
{
    struct Case {
        std::u16string text;
        bool matched;
        std::string tokens;
    };
    const Case cases[] = {
        {u"a<B>b</B>c", true, "a <1 b /1 c"},
        {u"<B>bold", false, "<B>bold"},
        {u"</B>x", false, "</B>x"},
        {u"<b>x</b>", true, "<1 x /1"},
        {u"<B><B>x</B>y</B>", true, "<1 <1 x /1 y /1"},
        {u"a\r\nb", false, "a NL b"},
        {u"a\n\rb", false, "a NL b"},
        {u"a\n\nb", false, "a NL NL b"},
        {u"a\r\rb", false, "a NL NL b"},
        {u"x <COLOR$255>red</COLOR> y", true, "x _ <7 red /7 _ y"},
        {u"<FOO>x</FOO>", false, "<FOO>x</FOO>"},
        {u"<I>x</B>", false, "<I>x</B>"},
        {u"a<b/>c", false, "a<b/>c"},
        {u"<U>x</U$>", false, "<U>x</U$>"},
        {u"<<S>x</S>", true, "< <4 x /4"},
        {u"<SIZE$-20>big</SIZE>", true, "<5 big /5"},
        {u"<B\nx</B>", false, "<B NL x</B>"},
        {u"tab\there  two", false, "tab\there _ two"},
        {u"<B>", false, "<B>"},
        {u"", false, ""},
        {u"<", false, "<"},
        // Literal texts: their characters are never tags, line breaks aside; the marker is not drawn.
        {MarkupText::Literal(u"<B>x</B><COLOR$255>y"), true, "<B>x</B><COLOR$255>y"},
        {u"<B>" + MarkupText::Literal(u"a <SIZE$40>z") + u"</B>", true, "<1 a _ <SIZE$40>z /1"},
        {u"<B>" + MarkupText::Literal(u"</B>") + u"x</B>", true, "<1 </B>x /1"},
        {u"<text$3>a\nb</B>c", true, "a NL b</B>c"},
        {u"<TEXT$99><B>x</B>", true, "<B>x</B>"},
        {MarkupText::Literal(u""), true, ""},
        {u"<TEXT$x>y", false, "<TEXT$x>y"},
        {u"<TEXT$-1>y", false, "<TEXT$-1>y"},
        {u"<TEXT>y", false, "<TEXT>y"},
        {u"<TEXTS$1>y", false, "<TEXTS$1>y"},
    };
    for (const Case& c : cases) {
        MarkupText m;
        EXPECT_EQ(m.Parse(c.text), c.matched) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(Describe(m), c.tokens) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(MarkupText, TagsChangeTheStyleAndClosingGoesBackToTheBase)
{
    {
        auto m = std::make_unique<MarkupText>();
        m->Parse(u"<B><B>x</B>y</B>");
        std::vector<LONG> weights;
        for (const MarkupToken& t : m->Tokens()) {
            m->ApplyTag(t);
            if (t.nKind == MarkupToken::Word)
                weights.push_back(m->CurrentFont().lfWeight);
        }
        EXPECT_EQ(weights, (std::vector<LONG>{FW_BOLD, FW_NORMAL})) << "the inner close puts the base weight back";
    }
    auto applyAll = [](MarkupText& m) {
        for (const MarkupToken& t : m.Tokens())
            if (t.nKind == MarkupToken::OpenTag)
                m.ApplyTag(t);
    };
    struct Case {
        std::u16string text;
        LONG height;
        std::u16string face;
        COLORREF color, bk;
    };
    const Case cases[] = {
        {u"<SIZE$-20>big</SIZE>", -20, u"Tahoma", 0, CLR_INVALID},
        {u"<SIZE$abc>x</SIZE>", -12, u"Tahoma", 0, CLR_INVALID},
        {u"<SIZE$-99999>x</SIZE>", -1000, u"Tahoma", 0, CLR_INVALID},
        {u"<SIZE$4294967296>x</SIZE>", -12, u"Tahoma", 0, CLR_INVALID},
        {u"<FAMILY$Times New Roman>x</FAMILY>", -12, u"Times", 0, CLR_INVALID},
        {u"<FAMILY$" + std::u16string(40, u'F') + u">x</FAMILY>", -12, std::u16string(31, u'F'), 0, CLR_INVALID},
        {u"<COLOR$255>red</COLOR>", -12, u"Tahoma", 255, CLR_INVALID},
        {u"<COLOR$-1>x</COLOR>", -12, u"Tahoma", 0, CLR_INVALID},
        {u"<BGCOLOR$65535>y</BGCOLOR>", -12, u"Tahoma", 0, 65535},
    };
    for (const Case& c : cases) {
        MarkupText m;
        ASSERT_TRUE(m.Parse(c.text));
        applyAll(m);
        EXPECT_EQ(m.CurrentFont().lfHeight, c.height);
        EXPECT_EQ(std::u16string(m.CurrentFont().lfFaceName), c.face);
        EXPECT_EQ(m.CurrentColor(), c.color);
        EXPECT_EQ(m.CurrentBkColor(), c.bk);
    }
    MarkupText m;
    EXPECT_EQ(m.Substring(-1, 2), u"");
    m.Parse(u"abc");
    EXPECT_EQ(m.Substring(0, 2), u"abc");
    EXPECT_EQ(m.Substring(2, 1), u"");
    EXPECT_EQ(m.Substring(1, 3), u"") << "past the text";
}

TEST(MarkupText, DrawsStylesLinesAndTheEllipsis)
{
    // Red colour inside its tag only.
    {
        Canvas c(200, 30);
        MarkupText m;
        ASSERT_TRUE(m.Parse(u"MM<COLOR$255>MM</COLOR>MM"));
        m.Draw(c.dc, RECT{0, 0, 200, 30}, DT_SINGLELINE | DT_VCENTER);
        const QImage& img = c.Image();
        int redLeft = 200, redRight = -1, blackLeft = 200, blackRight = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) {
                const QRgb p = img.pixel(x, y);
                if (qRed(p) > 180 && qGreen(p) < 80)
                    redLeft = std::min(redLeft, x), redRight = std::max(redRight, x);
                else if (qGray(p) < 80)
                    blackLeft = std::min(blackLeft, x), blackRight = std::max(blackRight, x);
            }
        ASSERT_GE(redRight, 0);
        EXPECT_LT(blackLeft, redLeft);
        EXPECT_GT(blackRight, redRight);
    }
    // A literal's tags are drawn as text: no red, no larger letters.
    {
        Canvas plain(300, 60), literal(300, 60);
        MarkupText m;
        ASSERT_TRUE(m.Parse(u"<B>MM</B>" + MarkupText::Literal(u"<COLOR$255>MM<SIZE$40>MM")));
        m.Draw(literal.dc, RECT{0, 0, 300, 60}, DT_SINGLELINE | DT_VCENTER);
        ASSERT_TRUE(m.Parse(u"<B>MM</B>MM"));
        m.Draw(plain.dc, RECT{0, 0, 300, 60}, DT_SINGLELINE | DT_VCENTER);
        QRgb sample = 0;
        const QRect ink = literal.Ink(&sample);
        ASSERT_FALSE(ink.isEmpty());
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb p = literal.Image().pixel(x, y);
                ASSERT_FALSE(qRed(p) > 180 && qGreen(p) < 80) << x << "," << y;
            }
        EXPECT_LT(ink.height(), 20) << "letters of 12 pixels, none of 40";
        EXPECT_GT(ink.width(), plain.Ink().width());
    }
    // CR LF is one break, LF LF two: b goes to the second or the third line.
    LONG lineTop[2];
    int n = 0;
    for (const std::u16string& text : {std::u16string(u"<B>a</B>\r\nb"), std::u16string(u"<B>a</B>\n\nb")}) {
        Canvas c(100, 80);
        MarkupText m;
        ASSERT_TRUE(m.Parse(text));
        m.Draw(c.dc, RECT{0, 0, 100, 80}, 0);
        // The lowest ink is b's.
        lineTop[n++] = c.Ink().bottom();
    }
    EXPECT_GT(lineTop[1] - lineTop[0], 8);
    // A single line too wide ends with "..." flush with the right edge and draws nothing beyond.
    {
        Canvas c(120, 30);
        MarkupText m;
        ASSERT_TRUE(m.Parse(u"<B>Bold</B> and a rather long tail of words"));
        m.Draw(c.dc, RECT{0, 0, 80, 30}, DT_SINGLELINE | DT_END_ELLIPSIS);
        const QRect ink = c.Ink();
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LE(ink.right(), 79);
        EXPECT_GE(ink.right(), 74) << "the dots end at the edge";
    }
    // Word breaking wraps inside the rect and stops at its bottom.
    {
        Canvas c(100, 100);
        MarkupText m;
        ASSERT_TRUE(m.Parse(u"<I>one</I> two three four five six seven eight nine ten"));
        m.Draw(c.dc, RECT{10, 10, 60, 50}, DT_WORDBREAK);
        const QRect ink = c.Ink();
        EXPECT_GE(ink.left(), 10);
        EXPECT_LE(ink.right(), 59);
        EXPECT_LE(ink.bottom(), 49);
        EXPECT_GT(ink.height(), 20) << "more than one line";
    }
}

} // namespace markup_text_tests
