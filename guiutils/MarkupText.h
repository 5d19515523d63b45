// Text with inline style tags, measured and drawn token by token: <B>, <I>, <U>, <S>, <SIZE$h>,
// <FAMILY$face>, <COLOR$bgr> and <BGCOLOR$bgr>, each closed by its </NAME> (names case-blind). A closing
// tag puts its attribute back to the base value, not to the one before the opening tag. Tags without
// a partner, unknown names and broken tags are drawn as the text they are.
// A text from outside (a contact's name) goes into markup through Literal: <TEXT$n> followed by n
// characters, which are drawn as they are in the style around them, never read as tags; the marker
// itself is not drawn.
#pragma once

#include "platform/ui/gdi/Gdi.h"

#include <string>
#include <vector>

struct MarkupToken {
    enum Kind : int {
        Word = 0,       // characters without the space character
        OpenTag = 1,    // an opening tag with its closing tag
        CloseTag = 2,
        LineBreak = 3,  // CR, LF, or a CR LF / LF CR pair
        Spaces = 4,     // a run of U+0020
        Unmatched = 5,  // an opening tag not (yet) matched; none is left after tokenising
        Text = -1,      // a text run while tokenising, before it is split into words and spaces
    };
    enum Tag : int { None = 0, Bold = 1, Italic = 2, Underline = 3, StrikeOut = 4, Size = 5, Family = 6, Color = 7, BgColor = 8 };

    int nStart = 0;     // first character
    int nEnd = 0;       // last character (inclusive)
    int nArgStart = -1; // the argument's characters, -1 and -1 without one
    int nArgEnd = -1;
    int nKind = Text;
    int nTag = None;
};

class MarkupText {
public:
    // The base style: "Tahoma", 12 pixels, weight 400, black on transparent.
    MarkupText();
    ~MarkupText();
    MarkupText(const MarkupText&) = delete;
    MarkupText& operator=(const MarkupText&) = delete;

    void SetBaseFont(const LOGFONTW& font);
    const LOGFONTW& GetBaseFont() const { return m_baseFont; }
    void SetTextColor(COLORREF color) { m_baseColor = m_curColor = color; }
    // -1: transparent.
    void SetBkColor(COLORREF color) { m_baseBkColor = m_curBkColor = color; }

    // `text` as a piece of markup that draws as it is: the marker <TEXT$n> and the n characters.
    static std::u16string Literal(const std::u16string& text);

    // Tokenises `text`; true when it holds at least one matched tag pair or a literal text.
    bool Parse(const std::u16string& text);
    // Lays the tokens out in `rect` by the formats DT_CENTER, DT_VCENTER, DT_SINGLELINE, DT_WORDBREAK,
    // DT_END_ELLIPSIS and DT_WORD_ELLIPSIS (the others are ignored) and draws them.
    void Draw(HDC dc, const RECT& rect, UINT format);
    // The width and height of the line that starts at token `first`, measured from the base style;
    // the current style is left as the walk made it.
    void MeasureLine(HDC dc, size_t first, bool singleLine, SIZE& size);
    // Makes a font from the base or current style, selects it and sets the colours.
    void SelectStyle(HDC dc, bool base);
    // The characters from..to inclusive; empty for -1, a reversed range or one past the text.
    std::u16string Substring(int from, int to) const;

    const std::vector<MarkupToken>& Tokens() const { return m_tokens; }
    const LOGFONTW& CurrentFont() const { return m_curFont; }
    COLORREF CurrentColor() const { return m_curColor; }
    COLORREF CurrentBkColor() const { return m_curBkColor; }
    // Applies an opening or closing tag token to the current style.
    void ApplyTag(const MarkupToken& token);

private:
    void Tokenize();
    void SplitWords();
    void ApplyCloseTag(int tag);
    void ReleaseFonts();

    std::u16string m_text;
    int m_length = 0;
    bool m_bLiteral = false; // the text holds a literal text
    std::vector<MarkupToken> m_tokens;
    LOGFONTW m_curFont;
    LOGFONTW m_baseFont;
    COLORREF m_curColor = 0, m_baseColor = 0;
    COLORREF m_curBkColor = CLR_INVALID, m_baseBkColor = CLR_INVALID;
    HFONT m_font = nullptr;
    std::vector<HFONT> m_retired; // fonts still selected somewhere when they were replaced
};
