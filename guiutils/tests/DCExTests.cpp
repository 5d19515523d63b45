#include "guiutils/DCEx.h"
#include "guiutils/MarkupText.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Window.h"
#include "platform/win/Nls.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

namespace dc_ex_tests {

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr QRgb kWhitePixel = 0xFFFFFFFF;

// A window whose erase fills its client area white and then runs the test's drawing.
class DrawWnd : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    BOOL OnEraseBkgnd(HDC dc)
    {
        const RECT client = GetClientRect();
        GdiTBrush white(kWhite);
        ::FillRect(dc, &client, white);
        if (draw)
            draw(dc);
        return TRUE;
    }
    std::function<void(HDC)> draw;
};

BEGIN_MESSAGE_MAP(DrawWnd, win::ui::Window)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// The window's picture after `draw`, opaque.
QImage Shot(const std::function<void(HDC)>& draw, QSize size = QSize(120, 60))
{
    DrawWnd w;
    w.draw = draw;
    w.resize(size);
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The box of the pixels in `area` that are not `background`; empty when there are none.
QRect Ink(const QImage& img, QRgb background = kWhitePixel, QRect area = QRect())
{
    if (area.isNull())
        area = img.rect();
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) | 0xFF000000) != (background | 0xFF000000)) {
                l = std::min(l, x), t = std::min(t, y);
                r = std::max(r, x), b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The UI language for a scope; English again at its end.
class UiLanguage {
public:
    explicit UiLanguage(int number) : m_crt(win::GetCrtLocale()) { i18n::Locale::Get().SetLanguage(number); }
    ~UiLanguage()
    {
        i18n::Locale::Get().SetLanguage(i18n::kLanguageEnglish);
        win::SetCrtLocale(m_crt);
    }

private:
    std::string m_crt;
};
constexpr int kJapanese = 109, kKorean = 120, kChinese = 45, kHebrew = 97;

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

} // namespace

TEST(DCEx, MultiLineVCenterCentresTheBlockAndATallTextStartsAtTheTop)
{
    struct Case {
        const char16_t* text;
        UINT format;
        bool centred; // else starts at the rect's top
    } cases[] = {
        {u"One\nTwo", DT_VCENTER | DT_CENTER, true},
        {u"One two three four", DT_VCENTER | DT_WORDBREAK, true},
        {u"Single", DT_VCENTER | DT_SINGLELINE, true},
        {u"1\n2\n3\n4\n5\n6\n7", DT_VCENTER, false},
        {u"One\nTwo", 0, false},
    };
    const RECT rect = Rect(10, 10, 70, 50);
    for (const Case& c : cases) {
        SIZE size{};
        const QImage img = Shot([&](HDC dc) {
            CDCEx dcx(dc);
            GdiTFont font(u"Tahoma", 11, 0);
            const RECT wide{0, 0, RectWidth(rect), 0};
            RECT calc = wide;
            HGDIOBJ old = SelectObject(dc, font);
            DrawTextW(dc, c.text, -1, &calc, (c.format & ~DT_VCENTER) | DT_CALCRECT);
            SelectObject(dc, old);
            size = SIZE{RectWidth(calc), RectHeight(calc)};
            dcx.DrawText(c.text, -1, font, rect, c.format, RGB(0, 0, 0));
        });
        const QRect ink = Ink(img);
        ASSERT_FALSE(ink.isNull()) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_GE(ink.top(), rect.top);
        EXPECT_LT(ink.bottom(), rect.bottom) << "clipped to the rect";
        if (c.centred) {
            const int top = rect.top + (RectHeight(rect) - size.cy) / 2;
            EXPECT_GE(ink.top(), top) << "the block starts at the centred top";
            EXPECT_LE(ink.bottom(), top + size.cy);
            EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, (rect.top + rect.bottom) / 2.0, 3.0);
        } else {
            EXPECT_LE(ink.top(), rect.top + 4) << "from the rect's top";
        }
    }
}

TEST(DCEx, BackgroundColourFillsTheWholeRectAroundTheTextAndTransparentLeavesIt)
{
    const RECT rect = Rect(10, 10, 90, 40);
    const COLORREF blue = RGB(0, 0, 255);
    const QRgb bluePixel = qRgb(0, 0, 255);
    for (const UINT format : {UINT(DT_SINGLELINE), UINT(DT_SINGLELINE | DT_CENTER | DT_VCENTER), UINT(DT_RIGHT)}) {
        const QImage opaque = Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 11, 0);
            CDCEx(dc).DrawText(u"Text", font, rect, format, RGB(0, 0, 0), blue);
        });
        const QRect inside(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
        EXPECT_FALSE(Ink(opaque, kWhitePixel, inside).isNull());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb p = opaque.pixel(x, y);
                ASSERT_NE(p, kWhitePixel) << "unfilled at " << x << "," << y << " format " << format;
            }
        EXPECT_EQ(Ink(opaque, kWhitePixel, QRect(0, 0, 120, 10)), QRect()) << "nothing above the rect";
        EXPECT_EQ(opaque.pixel(rect.right, 20), kWhitePixel) << "nothing right of the rect";
        // The text itself stays on top of the fill: dark pixels among the blue.
        const QRect text = Ink(opaque, bluePixel, inside);
        ASSERT_FALSE(text.isNull()) << "the fill covered the text, format " << format;
        if (format & DT_CENTER) {
            EXPECT_NEAR(text.center().x(), (rect.left + rect.right) / 2.0, 3.0);
        }

        const QImage clear = Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 11, 0);
            CDCEx(dc).DrawText(u"Text", font, rect, format, RGB(0, 0, 0));
        });
        EXPECT_EQ(Ink(clear).intersected(inside), Ink(clear)) << "ink only inside";
        // The same text (its anti-aliased rim read against white rather than blue), the rest untouched.
        const QRect plain = Ink(clear);
        EXPECT_LE((plain.topLeft() - text.topLeft()).manhattanLength(), 2) << format;
        EXPECT_LE((plain.bottomRight() - text.bottomRight()).manhattanLength(), 2) << format;
    }
}

TEST(DCEx, MarkupDrawsOnlyTextsWithAMatchedTagPair)
{
    // The ampersand tells the paths apart: the plain path underlines the letter after it, the markup
    // drawer shows it.
    struct Case {
        const char16_t* text;
        bool markup;
    } cases[] = {
        {u"<B>&bold</B>", true}, {u"a<b>&b</b>c", true},     {u"<B>&bold", false},
        {u"</B>&x", false},      {u"<X>&x</X>", false},       {u"&plain", false},
        {u"<COLOR$255>&r</COLOR>", true},
    };
    const RECT rect = Rect(0, 0, 120, 30);
    for (const Case& c : cases) {
        const std::u16string text = c.text;
        const QImage drawn = Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 12, 0);
            CDCEx(dc).DrawText(text, font, rect, DT_SINGLELINE, RGB(0, 0, 0));
        });
        const QImage viaMarkup = Shot([&](HDC dc) {
            MarkupText m;
            m.SetBaseFont(GdiTFont::MakeLogFont(u"Tahoma", 12, 0, DEFAULT_QUALITY));
            m.Parse(text);
            m.Draw(dc, rect, DT_SINGLELINE);
        });
        const QImage viaPlain = Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 12, 0);
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            RECT r = rect;
            DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE);
            SelectObject(dc, old);
        });
        ASSERT_NE(viaMarkup, viaPlain) << "the case tells the paths apart";
        EXPECT_EQ(drawn, c.markup ? viaMarkup : viaPlain)
            << std::string(text.begin(), text.end()) << (c.markup ? " through the markup drawer" : " plain");
    }
}

TEST(DCEx, ChineseJapaneseAndKoreanDropTheBoldWeight)
{
    struct Case {
        int language;
        bool cjk;
    } cases[] = {{i18n::kLanguageEnglish, false}, {kJapanese, true}, {kKorean, true}, {kChinese, true}};
    const RECT rect = Rect(0, 0, 120, 30);
    auto draw = [&](const std::u16string& text, int style, LONG* weightAfter) {
        return Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 14, style);
            CDCEx(dc).DrawText(text, font, rect, DT_SINGLELINE, RGB(0, 0, 0));
            if (weightAfter)
                *weightAfter = font.GetLogFont().lfWeight;
        });
    };
    for (const Case& c : cases) {
        UiLanguage language(c.language);
        ASSERT_EQ(i18n::IsCJKLanguage(), c.cjk) << c.language;
        for (const char16_t* text : {u"Weight", u"<COLOR$0>Weight</COLOR>"}) {
            LONG weight = 0;
            const QImage bold = draw(text, 1, &weight);
            const QImage normal = draw(text, 0, nullptr);
            EXPECT_EQ(bold == normal, c.cjk) << c.language;
            const bool markup = text[0] == u'<';
            // Plain texts change the caller's font; the markup drawer only its own copy.
            EXPECT_EQ(weight, c.cjk && !markup ? FW_NORMAL : FW_BOLD) << c.language << " markup " << markup;
        }
    }
}

TEST(DCEx, RightToLeftReadingFollowsTheLanguageUnlessRefused)
{
    const RECT rect = Rect(0, 0, 120, 30);
    auto shot = [&](bool noRtl) {
        return Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 12, 0);
            CDCEx(dc).DrawText(u"ab (c)!", font, rect, DT_SINGLELINE, RGB(0, 0, 0), CLR_INVALID, false, noRtl);
        });
    };
    auto reference = [&](UINT extra) {
        return Shot([&](HDC dc) {
            GdiTFont font(u"Tahoma", 12, 0);
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            RECT r = rect;
            DrawTextW(dc, u"ab (c)!", -1, &r, DT_SINGLELINE | extra);
            SelectObject(dc, old);
        });
    };
    const QImage ltr = reference(0), rtl = reference(DT_RTLREADING);
    ASSERT_NE(ltr, rtl);
    EXPECT_EQ(shot(false), ltr) << "English";
    UiLanguage hebrew(kHebrew);
    EXPECT_EQ(shot(false), rtl);
    EXPECT_EQ(shot(true), ltr) << "right-to-left refused";
}

TEST(DCEx, ShapesAndFills)
{
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    // A 2-pixel frame: the right and bottom edges run one pen width in.
    const QImage frame = Shot([](HDC dc) {
        GdiTPen pen(RGB(255, 0, 0), 2);
        CDCEx(dc).FrameRect(pen, Rect(10, 10, 30, 30));
    });
    EXPECT_EQ(frame.pixel(28, 20), red) << "right edge along x = right - 2";
    EXPECT_EQ(frame.pixel(29, 20), kWhitePixel);
    EXPECT_EQ(frame.pixel(20, 28), red) << "bottom edge along y = bottom - 2";
    EXPECT_EQ(frame.pixel(20, 29), kWhitePixel);
    EXPECT_EQ(frame.pixel(10, 20), red);
    EXPECT_EQ(frame.pixel(20, 10), red);
    EXPECT_EQ(frame.pixel(20, 20), kWhitePixel) << "no fill";

    const QImage shapes = Shot([](HDC dc) {
        CDCEx dcx(dc);
        dcx.FillSolidRect(RGB(255, 0, 0), Rect(0, 0, 10, 10));
        GdiTBrush blueBrush(RGB(0, 0, 255));
        dcx.FillRect(blueBrush, Rect(10, 0, 20, 10));
        GdiTPen pen(RGB(0, 0, 255), 1);
        dcx.DrawLine(pen, POINT{0, 12}, POINT{20, 12});
        dcx.RoundRect(pen, blueBrush, Rect(30, 0, 60, 20), POINT{6, 6});
        dcx.RoundFrame(pen, Rect(70, 0, 100, 20), POINT{6, 6});
        dcx.GradientFillV(Rect(0, 30, 10, 60), RGB(255, 0, 0), RGB(0, 0, 255));
    });
    EXPECT_EQ(shapes.pixel(5, 5), red);
    EXPECT_EQ(shapes.pixel(15, 5), blue);
    EXPECT_EQ(shapes.pixel(19, 12), blue);
    EXPECT_EQ(shapes.pixel(20, 12), kWhitePixel) << "the end point is left out";
    EXPECT_EQ(shapes.pixel(45, 10), blue) << "filled";
    EXPECT_EQ(shapes.pixel(30, 0), kWhitePixel) << "round corner";
    EXPECT_EQ(shapes.pixel(85, 10), kWhitePixel) << "frame only";
    EXPECT_EQ(shapes.pixel(85, 0), blue);
    EXPECT_EQ(shapes.pixel(5, 30), red) << "gradient's first row";
    EXPECT_EQ(shapes.pixel(5, 59), blue) << "gradient's last row";
}

TEST(DCEx, SmoothedShapesAndOutlinedText)
{
    const QImage img = Shot(
        [](HDC dc) {
            CDCEx dcx(dc);
            dcx.DrawLineAA(RGB(255, 0, 0), 255, POINT{2, 5}, POINT{40, 5});
            dcx.DrawLineAA(RGB(255, 0, 0), 128, POINT{2, 8}, POINT{40, 8});
            dcx.FillRoundRectAA(Rect(50, 0, 90, 30), SIZE{10, 10}, RGB(0, 0, 255));
            dcx.FillRoundRectGradient(Rect(100, 0, 140, 40), SIZE{8, 8}, RGB(255, 0, 0), RGB(0, 0, 255));
            GdiTFont font(u"Tahoma", 30, 1);
            GdiTPen outline(RGB(0, 0, 255), 1);
            GdiTBrush fill(RGB(255, 0, 0));
            HGDIOBJ old = SelectObject(dc, fill);
            dcx.DrawOutlinedText(u"IH", font, outline, Rect(0, 40, 80, 90));
            SelectObject(dc, old);
        },
        QSize(150, 100));
    EXPECT_EQ(img.pixel(20, 5), qRgb(255, 0, 0)) << "a whole pixel row at y = 5";
    EXPECT_EQ(img.pixel(20, 4), kWhitePixel);
    EXPECT_EQ(img.pixel(20, 6), kWhitePixel);
    EXPECT_NEAR(qGreen(img.pixel(20, 8)), 127, 3) << "half alpha";
    EXPECT_EQ(img.pixel(70, 15), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(70, 0), qRgb(0, 0, 255)) << "top edge between the corners";
    EXPECT_EQ(img.pixel(50, 0), kWhitePixel) << "corner";
    EXPECT_GT(qRed(img.pixel(120, 0)), 245) << "gradient's top";
    EXPECT_LT(qBlue(img.pixel(120, 0)), 10) << "gradient's top";
    EXPECT_GT(qBlue(img.pixel(120, 38)), 230) << "gradient's bottom";
    EXPECT_EQ(img.pixel(100, 0), kWhitePixel) << "corner";
    int redInside = 0, blueEdge = 0;
    for (int y = 40; y < 90; ++y)
        for (int x = 0; x < 80; ++x) {
            const QRgb p = img.pixel(x, y);
            redInside += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
            blueEdge += qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
        }
    EXPECT_GT(redInside, 20) << "letters filled with the DC's brush";
    EXPECT_GT(blueEdge, 20) << "outlined with the pen";
    EXPECT_TRUE(Ink(img, kWhitePixel, QRect(80, 45, 70, 55)).isNull());
}

TEST(DCEx, MeasureTextWrapsWithinAWidthAndKeepsAmpersands)
{
    HDC dc = CreateCompatibleDC(nullptr);
    CDCEx dcx(dc);
    GdiTFont font(u"Tahoma", 12, 0);
    const SIZE one = dcx.MeasureText(u"Word", -1, font);
    const SIZE two = dcx.MeasureText(u"Word Word", -1, font, one.cx + 2);
    EXPECT_GT(one.cx, 0);
    EXPECT_EQ(two.cy, 2 * one.cy);
    EXPECT_GT(dcx.MeasureText(u"&&&&", -1, font).cx, dcx.MeasureText(u"&&", -1, font).cx) << "no prefixes";
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(DEFAULT_GUI_FONT)) << "font put back";
    DeleteDC(dc);
}

} // namespace dc_ex_tests
