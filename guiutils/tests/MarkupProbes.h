// What the markup drawer makes of a text that carries a name: the characters it draws, each with the
// style it draws it in, and the text drawn as a message box draws its message, for the tests of the
// windows that put contacts' names into their questions.
#pragma once

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MarkupText.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace markup_probes {

struct Style {
    LONG weight = 0;
    LONG height = 0;
    COLORREF color = 0;
    bool operator==(const Style&) const = default;
};

// The drawer's base style.
inline constexpr Style kBase{FW_NORMAL, -12, 0};

struct Shown {
    std::u16string text;       // the words and spaces drawn, "\n" for a line break
    std::vector<Style> styles; // one a character of `text`

    // The one style of `part`, found once in the text; a weight of -1 when it is not found, found
    // more than once or drawn in more than one style.
    Style StyleOf(const std::u16string& part) const
    {
        const size_t at = text.find(part);
        if (part.empty() || at == std::u16string::npos || text.find(part, at + 1) != std::u16string::npos)
            return Style{-1};
        for (size_t i = at + 1; i < at + part.size(); ++i)
            if (!(styles[i] == styles[at]))
                return Style{-1};
        return styles[at];
    }
};

inline Shown ShownText(const std::u16string& markup)
{
    MarkupText m;
    m.Parse(markup);
    Shown shown;
    for (const MarkupToken& t : m.Tokens()) {
        m.ApplyTag(t);
        std::u16string part;
        if (t.nKind == MarkupToken::Word || t.nKind == MarkupToken::Spaces)
            part = m.Substring(t.nStart, t.nEnd);
        else if (t.nKind == MarkupToken::LineBreak)
            part = u"\n";
        shown.text += part;
        shown.styles.insert(shown.styles.end(), part.size(),
                            Style{m.CurrentFont().lfWeight, m.CurrentFont().lfHeight, m.CurrentColor()});
    }
    return shown;
}

// `text` drawn black on white in `width` × `height` as the message box draws its message (Arial 12,
// wrapped), through the markup drawer or, `plain`, as the characters it has.
inline QImage DrawnMessage(const std::u16string& text, int width, int height, bool plain = false)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biBitCount = 24;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    {
        GdiTFont font(u"Arial", 12, 0);
        CDCEx out(dc);
        if (plain)
            out.DrawPlainText(text, font, all, DT_WORDBREAK, RGB(0, 0, 0));
        else
            out.DrawText(text, font, all, DT_WORDBREAK | DT_END_ELLIPSIS, RGB(0, 0, 0));
    }
    const QImage image = win::gdi::BitmapImage(bmp)->copy();
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
    return image;
}

// The rows from the first to the last that hold ink (pixels darker than light grey); 0 without any.
inline int InkHeight(const QImage& image)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Pixels of a strong red, as <COLOR$255> draws.
inline int RedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    return n;
}

// A question that names `name`: it shows `expected`, the name in `style`; drawn as the message box
// draws it in `width` × `height`, nothing is red and it is no taller than its characters drawn plain.
inline void ExpectNamedAsTyped(const std::u16string& question, const std::u16string& expected,
                               const std::u16string& name, const Style& style, int width, int height)
{
    const Shown shown = ShownText(question);
    EXPECT_EQ(shown.text, expected);
    EXPECT_EQ(shown.StyleOf(name), style);
    const QImage drawn = DrawnMessage(question, width, height);
    EXPECT_EQ(RedPixels(drawn), 0);
    EXPECT_LE(InkHeight(drawn), InkHeight(DrawnMessage(shown.text, width, height, true)) + 2);
}

// The names the tests give contacts: tags a peer might put into its name to restyle a question.
inline const std::u16string kTaggedNames[] = {u"<B>x</B><COLOR$255>y", u"<SIZE$40>z"};

} // namespace markup_probes
