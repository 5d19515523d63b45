#include "guiutils/MarkupText.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
// A catalogue text cannot ask for a font larger than this (pixels either way).
constexpr long kMaxMarkupHeight = 1000;

bool IsText(const MarkupToken& t) { return t.nKind == MarkupToken::Text; }

int TagNumber(const std::u16string& name)
{
    static const char* const names[] = {"B", "I", "U", "S", "SIZE", "FAMILY", "COLOR", "BGCOLOR"};
    for (int i = 0; i < 8; ++i) {
        const char* n = names[i];
        size_t k = 0;
        for (; k < name.size() && n[k]; ++k) {
            char16_t c = name[k];
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
            if (c != static_cast<char16_t>(n[k]))
                break;
        }
        if (k == name.size() && n[k] == 0)
            return i + 1;
    }
    return 0;
}

// A decimal number that is the whole text (a sign only where allowed); false otherwise.
bool ReadMarkupNumber(const std::u16string& s, bool signedValue, int64_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (signedValue && i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    if (i == s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
        v = v * 10 + (s[i] - u'0');
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    out = negative ? -v : v;
    return true;
}

// The name of the marker that starts a literal text.
bool IsLiteralName(const std::u16string& name)
{
    return name.size() == 4 && (name[0] | 0x20) == u't' && (name[1] | 0x20) == u'e' && (name[2] | 0x20) == u'x' &&
           (name[3] | 0x20) == u't';
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == CR || c == LF; }

void SetFace(LOGFONTW& lf, const std::u16string& face)
{
    const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
    std::copy(face.begin(), face.begin() + static_cast<ptrdiff_t>(n), lf.lfFaceName);
}

} // namespace

MarkupText::MarkupText()
{
    m_baseFont.lfHeight = -12;
    m_baseFont.lfWeight = FW_NORMAL;
    m_baseFont.lfCharSet = DEFAULT_CHARSET;
    m_baseFont.lfPitchAndFamily = FF_ROMAN | VARIABLE_PITCH;
    SetFace(m_baseFont, u"Tahoma");
    m_curFont = m_baseFont;
}

MarkupText::~MarkupText()
{
    ReleaseFonts();
    if (m_font)
        DeleteObject(m_font);
}

void MarkupText::SetBaseFont(const LOGFONTW& font)
{
    m_baseFont = font;
    m_baseFont.lfFaceName[LF_FACESIZE - 1] = 0;
    m_curFont = m_baseFont;
}

std::u16string MarkupText::Substring(int from, int to) const
{
    if (from < 0 || to < 0 || to < from || to >= m_length)
        return {};
    return m_text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from + 1));
}

std::u16string MarkupText::Literal(const std::u16string& text)
{
    const std::string count = std::to_string(text.size());
    return u"<TEXT$" + std::u16string(count.begin(), count.end()) + u">" + text;
}

bool MarkupText::Parse(const std::u16string& text)
{
    m_tokens.clear();
    m_text = text;
    m_length = static_cast<int>(text.size());
    m_bLiteral = false;
    Tokenize();
    return m_bLiteral || std::any_of(m_tokens.begin(), m_tokens.end(),
                                     [](const MarkupToken& t) { return t.nKind == MarkupToken::OpenTag; });
}

void MarkupText::Tokenize()
{
    enum class State { InText, InOpenTag, InCloseTag, AfterTag, AfterBreak };
    State state = State::InText;
    int runStart = -1, tagStart = -1, dollar = -1;
    int literalEnd = -1; // the last character of a literal text being read

    auto addText = [&](int from, int to) {
        if (to < from)
            return;
        if (!m_tokens.empty() && IsText(m_tokens.back()) && m_tokens.back().nEnd == from - 1) {
            m_tokens.back().nEnd = to;
            return;
        }
        MarkupToken t;
        t.nStart = from;
        t.nEnd = to;
        m_tokens.push_back(t);
    };
    auto endRun = [&](int to) {
        if (runStart >= 0)
            addText(runStart, to);
        runStart = -1;
    };
    auto addBreak = [&](int at) {
        if (!m_tokens.empty()) {
            MarkupToken& last = m_tokens.back();
            // CR LF and LF CR are one break; the same character twice is two.
            if (last.nKind == MarkupToken::LineBreak && last.nEnd == at - 1 && last.nStart == last.nEnd &&
                m_text[static_cast<size_t>(at - 1)] != m_text[static_cast<size_t>(at)]) {
                last.nEnd = at;
                return;
            }
        }
        MarkupToken t;
        t.nStart = t.nEnd = at;
        t.nKind = MarkupToken::LineBreak;
        m_tokens.push_back(t);
    };
    // The unfinished tag's characters become text, continuing as a text run.
    auto tagToText = [&] {
        runStart = tagStart;
        tagStart = -1;
        state = State::InText;
    };

    for (int i = 0; i < m_length; ++i) {
        const char16_t c = m_text[static_cast<size_t>(i)];
        const bool inTag = state == State::InOpenTag || state == State::InCloseTag;
        if (c == CR || c == LF) {
            if (inTag)
                addText(tagStart, i - 1);
            else
                endRun(i - 1);
            tagStart = -1;
            addBreak(i);
            state = State::AfterBreak;
            continue;
        }
        if (!inTag) {
            if (c == u'<' && i > literalEnd) {
                endRun(i - 1);
                tagStart = i;
                dollar = -1;
                state = State::InOpenTag;
            } else {
                if (runStart < 0)
                    runStart = i;
                state = State::InText;
            }
            continue;
        }
        if (c == u'<') {
            addText(tagStart, i - 1);
            tagStart = i;
            dollar = -1;
            state = State::InOpenTag;
        } else if (c == u'/') {
            if (state == State::InOpenTag && i == tagStart + 1)
                state = State::InCloseTag;
            else
                tagToText();
        } else if (c == u'$') {
            if (state == State::InCloseTag)
                tagToText();
            else if (dollar < 0)
                dollar = i;
        } else if (c == u'>') {
            if (state == State::InOpenTag) {
                const int nameEnd = dollar >= 0 ? dollar - 1 : i - 1;
                const std::u16string name = Substring(tagStart + 1, nameEnd);
                const int tag = TagNumber(name);
                int64_t count = 0;
                if (!tag && dollar >= 0 && IsLiteralName(name) && ReadMarkupNumber(Substring(dollar + 1, i - 1), false, count)) {
                    // The marker is dropped; its characters (line breaks aside) are text.
                    literalEnd = static_cast<int>(std::min<int64_t>(i + count, m_length - 1));
                    m_bLiteral = true;
                } else if (tag) {
                    MarkupToken t;
                    t.nStart = tagStart;
                    t.nEnd = i;
                    t.nKind = MarkupToken::Unmatched;
                    t.nTag = tag;
                    if (dollar >= 0) {
                        t.nArgStart = dollar + 1;
                        t.nArgEnd = i - 1;
                    }
                    m_tokens.push_back(t);
                } else {
                    addText(tagStart, i);
                }
            } else {
                const int tag = TagNumber(Substring(tagStart + 2, i - 1));
                auto open = m_tokens.rend();
                if (tag)
                    open = std::find_if(m_tokens.rbegin(), m_tokens.rend(), [&](const MarkupToken& t) {
                        return t.nKind == MarkupToken::Unmatched && t.nTag == tag;
                    });
                if (open != m_tokens.rend()) {
                    open->nKind = MarkupToken::OpenTag;
                    MarkupToken t;
                    t.nStart = tagStart;
                    t.nEnd = i;
                    t.nKind = MarkupToken::CloseTag;
                    t.nTag = tag;
                    m_tokens.push_back(t);
                } else {
                    addText(tagStart, i);
                }
            }
            tagStart = -1;
            state = State::AfterTag;
        }
    }
    if (state == State::InOpenTag || state == State::InCloseTag)
        addText(tagStart, m_length - 1);
    else
        endRun(m_length - 1);
    SplitWords();
}

void MarkupText::SplitWords()
{
    // Unmatched opening tags are text; neighbouring text runs are one.
    std::vector<MarkupToken> joined;
    for (MarkupToken t : m_tokens) {
        if (t.nKind == MarkupToken::Unmatched) {
            t.nKind = MarkupToken::Text;
            t.nTag = 0;
            t.nArgStart = t.nArgEnd = -1;
        }
        if (IsText(t) && !joined.empty() && IsText(joined.back()) && joined.back().nEnd == t.nStart - 1) {
            joined.back().nEnd = t.nEnd;
            continue;
        }
        joined.push_back(t);
    }
    m_tokens.clear();
    for (const MarkupToken& t : joined) {
        if (!IsText(t)) {
            m_tokens.push_back(t);
            continue;
        }
        int i = t.nStart;
        while (i <= t.nEnd) {
            const bool space = m_text[static_cast<size_t>(i)] == u' ';
            int j = i;
            while (j + 1 <= t.nEnd && (m_text[static_cast<size_t>(j + 1)] == u' ') == space)
                ++j;
            MarkupToken part;
            part.nStart = i;
            part.nEnd = j;
            part.nKind = space ? MarkupToken::Spaces : MarkupToken::Word;
            m_tokens.push_back(part);
            i = j + 1;
        }
    }
}

void MarkupText::ApplyTag(const MarkupToken& t)
{
    if (t.nKind == MarkupToken::CloseTag) {
        ApplyCloseTag(t.nTag);
        return;
    }
    if (t.nKind != MarkupToken::OpenTag)
        return;
    const std::u16string arg = Substring(t.nArgStart, t.nArgEnd);
    int64_t v = 0;
    switch (t.nTag) {
    case MarkupToken::Bold:
        m_curFont.lfWeight = FW_BOLD;
        break;
    case MarkupToken::Italic:
        m_curFont.lfItalic = 1;
        break;
    case MarkupToken::Underline:
        m_curFont.lfUnderline = 1;
        break;
    case MarkupToken::StrikeOut:
        m_curFont.lfStrikeOut = 1;
        break;
    case MarkupToken::Size:
        if (ReadMarkupNumber(arg, true, v))
            m_curFont.lfHeight = static_cast<LONG>(std::clamp<int64_t>(v, -kMaxMarkupHeight, kMaxMarkupHeight));
        break;
    case MarkupToken::Family: {
        const auto end = std::find_if(arg.begin(), arg.end(), IsSpace);
        const std::u16string face(arg.begin(), end);
        if (!face.empty())
            SetFace(m_curFont, face);
        break;
    }
    case MarkupToken::Color:
        if (ReadMarkupNumber(arg, false, v))
            m_curColor = static_cast<COLORREF>(v);
        break;
    case MarkupToken::BgColor:
        if (ReadMarkupNumber(arg, false, v))
            m_curBkColor = static_cast<COLORREF>(v);
        break;
    default:
        break;
    }
}

void MarkupText::ApplyCloseTag(int tag)
{
    switch (tag) {
    case MarkupToken::Bold:
        m_curFont.lfWeight = m_baseFont.lfWeight;
        break;
    case MarkupToken::Italic:
        m_curFont.lfItalic = m_baseFont.lfItalic;
        break;
    case MarkupToken::Underline:
        m_curFont.lfUnderline = m_baseFont.lfUnderline;
        break;
    case MarkupToken::StrikeOut:
        m_curFont.lfStrikeOut = m_baseFont.lfStrikeOut;
        break;
    case MarkupToken::Size:
        m_curFont.lfHeight = m_baseFont.lfHeight;
        break;
    case MarkupToken::Family:
        std::copy(std::begin(m_baseFont.lfFaceName), std::end(m_baseFont.lfFaceName), m_curFont.lfFaceName);
        break;
    case MarkupToken::Color:
        m_curColor = m_baseColor;
        break;
    case MarkupToken::BgColor:
        m_curBkColor = m_baseBkColor;
        break;
    default:
        break;
    }
}

void MarkupText::SelectStyle(HDC dc, bool base)
{
    const LOGFONTW& lf = base ? m_baseFont : m_curFont;
    HFONT font = CreateFontIndirectW(&lf);
    if (font)
        SelectObject(dc, font);
    // The previous font may still be selected in a saved state of the DC: it goes once it is free.
    if (m_font && !DeleteObject(m_font))
        m_retired.push_back(m_font);
    m_font = font;
    ::SetTextColor(dc, base ? m_baseColor : m_curColor);
    const COLORREF bk = base ? m_baseBkColor : m_curBkColor;
    if (bk == CLR_INVALID) {
        SetBkMode(dc, TRANSPARENT);
    } else {
        SetBkMode(dc, OPAQUE);
        ::SetBkColor(dc, bk);
    }
}

void MarkupText::ReleaseFonts()
{
    std::erase_if(m_retired, [](HFONT f) { return DeleteObject(f) != FALSE; });
}

void MarkupText::MeasureLine(HDC dc, size_t first, bool singleLine, SIZE& size)
{
    size = SIZE{};
    const int saved = SaveDC(dc);
    SelectStyle(dc, true);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    const LONG lineHeight = tm.tmHeight + tm.tmExternalLeading;
    for (size_t i = first; i < m_tokens.size(); ++i) {
        const MarkupToken& t = m_tokens[i];
        if (t.nKind == MarkupToken::OpenTag || t.nKind == MarkupToken::CloseTag) {
            ApplyTag(t);
            SelectStyle(dc, false);
            continue;
        }
        if (t.nKind == MarkupToken::LineBreak && !singleLine)
            break;
        const std::u16string s = Substring(t.nStart, t.nEnd);
        SIZE ext;
        if (!GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &ext))
            break;
        size.cx += ext.cx;
        size.cy = std::max(size.cy, ext.cy);
    }
    size.cy = std::max(size.cy, lineHeight);
    RestoreDC(dc, saved);
}

void MarkupText::Draw(HDC dc, const RECT& rect, UINT format)
{
    const bool single = (format & DT_SINGLELINE) != 0;
    const bool wordBreak = (format & DT_WORDBREAK) && !single;
    const bool center = (format & DT_CENTER) != 0;
    const bool endEllipsis = (format & DT_END_ELLIPSIS) != 0;
    const bool wordEllipsis = (format & DT_WORD_ELLIPSIS) != 0;
    const LONG width = rect.right - rect.left;
    const int saved = SaveDC(dc);

    m_curFont = m_baseFont;
    m_curColor = m_baseColor;
    m_curBkColor = m_baseBkColor;

    // Measuring a line walks its tags; drawing keeps its own style across it.
    auto measure = [&](size_t first) {
        const LOGFONTW font = m_curFont;
        const COLORREF color = m_curColor, bk = m_curBkColor;
        SIZE s;
        MeasureLine(dc, first, single, s);
        m_curFont = font;
        m_curColor = color;
        m_curBkColor = bk;
        return s;
    };
    auto lastWordBeforeBreak = [&](size_t from) {
        int found = -1;
        for (size_t i = from; i < m_tokens.size() && m_tokens[i].nKind != MarkupToken::LineBreak; ++i)
            if (m_tokens[i].nKind == MarkupToken::Word)
                found = static_cast<int>(i);
        return found;
    };

    // 1. The first line's box.
    SelectStyle(dc, true);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    const LONG baseLineHeight = tm.tmHeight + tm.tmExternalLeading;
    SIZE first = measure(0);
    SelectStyle(dc, true);
    LONG left = rect.left, top = rect.top, bottom = std::min<LONG>(rect.top + first.cy, rect.bottom);
    if (center)
        left = rect.left + (width - first.cx) / 2;
    if (format & DT_VCENTER) {
        top = rect.top + (rect.bottom - rect.top - first.cy) / 2;
        bottom = top + first.cy;
    }

    // 2. The text's last word.
    int lastWord = -1;
    if (single) {
        for (size_t i = 0; i < m_tokens.size(); ++i)
            if (m_tokens[i].nKind == MarkupToken::Word)
                lastWord = static_cast<int>(i);
    } else {
        for (size_t i = m_tokens.size(); i-- > 0;) {
            const int kind = m_tokens[i].nKind;
            if (kind == MarkupToken::Spaces || kind == MarkupToken::LineBreak)
                break;
            if (kind == MarkupToken::Word)
                lastWord = static_cast<int>(i);
        }
    }
    // 3. The line's last word, when lines are neither wrapped nor single.
    int lineLastWord = !single && !wordBreak ? lastWordBeforeBreak(0) : -1;

    LONG x = left;
    bool lineStart = false;   // at the start of a line after a break or a broken long word
    bool skipLine = false;    // the rest of this line is cut off
    SIZE dots{};
    const std::u16string ellipsis = u"...";
    auto ellipsisWidth = [&](bool wanted) -> LONG {
        if (!wanted)
            return 0;
        GetTextExtentPoint32W(dc, ellipsis.c_str(), 3, &dots);
        return dots.cx;
    };
    auto drawText = [&](const std::u16string& s, LONG from, LONG to) {
        RECT r{from, top, to, bottom};
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    };
    auto drawEllipsis = [&](LONG w) {
        if (w > 0)
            drawText(ellipsis, rect.right - w, rect.right);
    };
    // A new line below the current one with the current line height; false when there is no room.
    auto wrap = [&] {
        if (bottom >= rect.bottom)
            return false;
        const LONG h = bottom - top;
        top = bottom;
        bottom = std::min<LONG>(top + h, rect.bottom);
        x = rect.left;
        return true;
    };

    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const MarkupToken& t = m_tokens[i];
        // 4. Tags change the style.
        if (t.nKind == MarkupToken::OpenTag || t.nKind == MarkupToken::CloseTag) {
            ApplyTag(t);
            SelectStyle(dc, false);
            continue;
        }
        if (t.nEnd < t.nStart)
            continue;
        // 5. Line breaks.
        if (t.nKind == MarkupToken::LineBreak && !single) {
            if (bottom >= rect.bottom)
                break;
            top = bottom;
            bottom = std::min<LONG>(top + baseLineHeight, rect.bottom);
            x = rect.left;
            if (center) {
                const SIZE line = measure(i + 1);
                SelectStyle(dc, false);
                x = rect.left + (width - line.cx) / 2;
            }
            if (!wordBreak)
                lineLastWord = lastWordBeforeBreak(i + 1);
            lineStart = wordBreak;
            skipLine = false;
            continue;
        }
        const std::u16string s = Substring(t.nStart, t.nEnd);
        SIZE ext;
        if (!GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &ext))
            continue;
        const bool isLast = static_cast<int>(i) == lastWord;

        if (single) {
            // 6. One line, cut with an ellipsis at the right edge.
            const LONG ew = ellipsisWidth(wordEllipsis || endEllipsis);
            if (isLast) {
                if (x + ext.cx <= rect.right) {
                    drawText(s, x, x + ext.cx);
                } else {
                    drawText(s, x, std::max(x, rect.right - ew));
                    drawEllipsis(ew);
                }
                break;
            }
            if (x + ext.cx <= rect.right - ew) {
                drawText(s, x, x + ext.cx);
                x += ext.cx;
                continue;
            }
            drawText(s, x, std::max(x, rect.right - ew));
            drawEllipsis(ew);
            break;
        }

        if (wordBreak) {
            // 7. Wrapped lines.
            if (lineStart && t.nKind == MarkupToken::Spaces)
                continue;
            lineStart = false;
            if (x + ext.cx > rect.right && x != rect.left) {
                if (!wrap())
                    break;
                if (t.nKind == MarkupToken::Spaces)
                    continue;
            }
            if (x + ext.cx > rect.right && t.nKind == MarkupToken::Word) {
                const LONG ew = ellipsisWidth(wordEllipsis || (endEllipsis && isLast));
                drawText(s, x, std::max(x, rect.right - ew));
                drawEllipsis(ew);
                if (isLast || !wrap())
                    break;
                lineStart = true;
                continue;
            }
            drawText(s, x, std::min(x + ext.cx, rect.right));
            x += ext.cx;
            continue;
        }

        // 8. Lines as they are, each cut at its last word.
        if (skipLine)
            continue;
        const LONG ew = ellipsisWidth(wordEllipsis || (endEllipsis && isLast));
        if (static_cast<int>(i) == lineLastWord) {
            if (x + ext.cx <= rect.right) {
                drawText(s, x, x + ext.cx);
            } else {
                drawText(s, x, std::max(x, rect.right - ew));
                drawEllipsis(ew);
            }
            x += ext.cx;
            skipLine = true;
            continue;
        }
        if (x + ext.cx <= rect.right - ew) {
            drawText(s, x, x + ext.cx);
            x += ext.cx;
            continue;
        }
        drawText(s, x, std::max(x, rect.right - ew));
        drawEllipsis(ew);
        skipLine = true;
    }
    RestoreDC(dc, saved);
    ReleaseFonts();
}
