// The rich edit control: a window whose client area holds a rich-text editor (QTextEdit) that keeps
// text and embedded pictures. Positions count characters as the editor does: an embedded picture is
// one character (U+FFFC in the plain text). GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <QImage>

#include <string>
#include <vector>

class QTextBlockFormat;
class QTextEdit;
class QTextImageFormat;

// Character formats (CHARFORMAT2): which fields count (dwMask), the effects, the height in twips, the
// colours (COLORREF) and the face.
inline constexpr DWORD CFM_BOLD = 0x00000001, CFM_ITALIC = 0x00000002, CFM_UNDERLINE = 0x00000004,
                       CFM_SIZE = 0x80000000, CFM_COLOR = 0x40000000, CFM_FACE = 0x20000000,
                       CFM_BACKCOLOR = 0x04000000;
inline constexpr DWORD CFE_BOLD = 0x0001, CFE_ITALIC = 0x0002, CFE_UNDERLINE = 0x0004, CFE_AUTOCOLOR = 0x40000000,
                       CFE_AUTOBACKCOLOR = 0x04000000;
struct CHARFORMAT2 {
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0; // twips
    DWORD crTextColor = 0;
    std::u16string szFaceName;
    DWORD crBackColor = 0;
};
// Paragraph formats (PARAFORMAT2): the right-to-left flag and the start indent (twips).
inline constexpr DWORD PFM_STARTINDENT = 0x00000001, PFM_RTLPARA = 0x00010000;
inline constexpr WORD PFE_RTLPARA = 0x0001;
struct PARAFORMAT2 {
    DWORD dwMask = 0;
    WORD wEffects = 0;
    LONG dxStartIndent = 0; // twips
};
// Text search flags: forwards (else backwards from the start of the range), case, whole words.
inline constexpr DWORD FR_DOWN = 0x1, FR_WHOLEWORD = 0x2, FR_MATCHCASE = 0x4;

namespace win::ui {

// The colour of selected text in every rich edit control of the process (the application's choice).
// Needs the process's QApplication; without one nothing changes.
void SetRichEditHighlightedTextColor(COLORREF color);

class RichEdit : public Window {
public:
    explicit RichEdit(QWidget* parent = nullptr);
    ~RichEdit() override;

    // Makes the window a shown child of `parent` at `rect` (WS_CHILD and WS_VISIBLE added).
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);

    // The plain text; setting it drops every picture.
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    int GetTextLength() const;

    // Selects characters [start, end); end -1 (or past the end) selects to the end.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    // Puts `text` in place of the selection.
    void ReplaceSel(const std::u16string& text);
    // Appends `text` at the end in `format` (the fields its mask names) and, unless told otherwise,
    // puts the caret after it, as putting the caret at the end, setting the format and replacing the
    // empty selection would. Without moving the caret nothing needs laying out at once.
    void AppendFormatted(const std::u16string& text, const CHARFORMAT2& format, bool moveCaret = true);
    // Puts `picture` in place of characters [start, end) as InsertPicture does, the caret and the
    // selection left where they are (moved only by the change of length before them).
    bool InsertPictureAt(int start, int end, const QImage& picture, DWORD userValue = 0);
    // SetParaFormat for the paragraph holding character `pos`, the caret left where it is.
    void SetParaFormatAt(int pos, const PARAFORMAT2& format);
    // Groups changes: the text is laid out again once, when the outermost group ends. Answers
    // whether a group is open after the call.
    bool BeginChanges();
    bool EndChanges();
    // Puts `picture` in place of the selection as one embedded picture, the caret after it; the
    // picture carries `userValue` (an emoticon's number, say). False (and nothing changed) for an
    // empty picture.
    bool InsertPicture(const QImage& picture, DWORD userValue = 0);
    // How many pictures the text holds.
    int GetPictureCount() const;
    // The user values of the pictures, in text order.
    std::vector<DWORD> GetPictureUserValues() const;
    // The pictures in text order.
    std::vector<QImage> GetPictures() const;
    // The characters [start, end) (a picture as U+FFFC).
    std::u16string GetTextRange(int start, int end) const;

    // Finds `what` between `start` and `end` (-1: the end of the text going forwards, its start going
    // backwards). Forwards (FR_DOWN) the first hit at or after `start`; backwards the last hit that
    // ends at or before `start`. The hit's start, -1 for none; `hitEnd` gets its end.
    int FindText(DWORD flags, int start, int end, const std::u16string& what, int* hitEnd = nullptr) const;
    // The line (as laid out, wrapped lines counting) holding character `pos`.
    int LineFromChar(int pos) const;
    // Scrolls the text by `lines` laid-out lines (down for positive).
    void LineScroll(int lines);
    int GetFirstVisibleLine() const;

    // The format of the selection's first character (the insertion format when nothing is selected),
    // and setting it on the selection (on what is typed or inserted next when nothing is).
    CHARFORMAT2 GetSelectionCharFormat() const;
    void SetSelectionCharFormat(const CHARFORMAT2& format);
    // The paragraph format of the selection's first paragraph, and setting it on every paragraph the
    // selection touches.
    PARAFORMAT2 GetParaFormat() const;
    void SetParaFormat(const PARAFORMAT2& format);

    // Detected links: with detection on, runs of text starting with "http://", "https://" or "www."
    // are links, and a left-button release on one calls OnLink with the message and its range.
    void SetAutoUrlDetect(bool on) { m_detectLinks = on; }
    bool LinkAt(int pos, int& start, int& end) const;
    // The character under a client point, -1 for none.
    int CharFromPos(POINT client) const;

    QTextEdit* Editor() const { return m_editor; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // A mouse message over a detected link (EN_LINK); nothing by default.
    virtual void OnLink(UINT /*mouseMessage*/, int /*start*/, int /*end*/) {}

private:
    QTextImageFormat AddPicture(const QImage& picture, DWORD userValue);
    static QTextBlockFormat ToQtBlockFormat(const PARAFORMAT2& format);

    QTextEdit* m_editor = nullptr;
    int m_nextPicture = 0;
    int m_changeGroups = 0;
    bool m_detectLinks = false;
};

} // namespace win::ui
