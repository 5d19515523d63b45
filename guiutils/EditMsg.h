// The dark message edit: its own 2-pixel frame (optionally rounded, 5 x 5 corners, with a matching
// window region), font and colours, a cue text drawn while it is empty and unfocused, and optional
// character filters. It tells its parent WM_EDIT_ENTER when Enter is released and
// WM_QUICKFIND_CHANGED after any other key, once the text is stored. CEditDial, the phone-number
// edit of the dialers and the phone book, is one of these.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "platform/ui/Edit.h"

#include <memory>
#include <string>

// The letters-and-digits rule of the message and password edits: a typed character other than
// backspace is dropped unless it is a letter of any alphabet, a digit or "."; "." is dropped while
// Num Lock is on.
bool IsDroppedByLetterDigitFilter(char16_t c);

class CEditMsg : public win::ui::Edit {
public:
    CEditMsg();
    ~CEditMsg() override;

    void SetCueText(const std::u16string& text);
    const std::u16string& GetCueText() const { return m_strCueText; }
    void SetFontFace(const std::u16string& face);
    void SetFontHeight(int height);
    void SetFontWeight(int weight);
    void UpdateFont();
    // The background brushes made again from m_crBack and m_crDisabledBack, after the owner changed
    // them; repainted.
    void RecreateBrushes();
    // The text when the last key was released.
    const std::u16string& GetLastText() const { return m_strLastText; }
    // The window region's rounding (for tests: whether the region cuts the corners).
    bool IsRounded() const { return m_bRounded; }

    bool m_bKeyDown = false;
    UINT m_nTextLimit = 100;
    bool m_bLettersDigits = false; // only letters, digits, backspace and "." (not while Num Lock is on)
    bool m_bFreeFilter = false;    // with a filter flag set, lets every character through
    COLORREF m_crFrame = 0x474747;
    COLORREF m_crBack = 0x3F3F3F;
    COLORREF m_crText = 0xE6E6E6;
    COLORREF m_crInnerFrame = 0x3F3F3F;
    COLORREF m_crDisabledBack = 0x474747;
    COLORREF m_crDisabledText = 0x3F3F3F;
    COLORREF m_crDisabledInnerFrame = 0x000000;
    bool m_bNoRtl = false;
    bool m_bRounded = false;
    bool m_bSystemFrame = false;
    bool m_bKeepStyle = false;
    bool m_bEnterKept = false;
    int m_nFontWeight = 400;
    int m_nFontHeight = -11; // a LOGFONT height
    int m_nCueFontStyle = 0;
    std::u16string m_strCueFontFace = u"Tahoma";
    COLORREF m_crCueText = 0xE6E6E6;
    int m_nCueFontHeight = 11; // pixels

    DECLARE_MESSAGE_MAP()

protected:
    void PreCreateWindow(DWORD& style) override;
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void UpdateRegion();
    // Disabled or read-only: drawn in the disabled colours.
    bool IsGrey() const { return !isEnabled() || IsReadOnly(); }

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnNcCalcSize(WPARAM, LPARAM);
    LRESULT OnNcPaint(WPARAM, LPARAM);
    LRESULT OnCtlColor(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnRepaintAfter(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    LRESULT OnKeyUp(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnSizing(WPARAM, LPARAM);

    GdiTBrush m_brBack;
    GdiTBrush m_brDisabledBack;
    std::u16string m_strCueText;
    std::unique_ptr<GdiTFont> m_font;
    std::unique_ptr<GdiTBrush> m_brErase;
    bool m_bFontSetAtCreate = false;
    std::u16string m_strLastText;
    std::u16string m_strFontFace = u"Tahoma";
};

// Enter in a number edit, posted to its parent (wParam 0, lParam 0).
inline constexpr UINT WM_DIALER_NUMBER_ENTER = 0x101C;

// The number edit of the dialers: Enter never goes into the text but is posted to the parent as
// WM_DIALER_NUMBER_ENTER; Escape goes on to the dialog (closing it); other keys as the message edit.
// Its parent hears EN_CHANGE and EN_KILLFOCUS as from every edit.
class CEditDial : public CEditMsg {
public:

    // A new cue text, shown at once: the text is emptied when the window exists.
    void ResetWithCue(const std::u16string& text);

    DECLARE_MESSAGE_MAP()

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    // Escape is left to the windows above, up to the dialog that closes on it.
    void keyPressEvent(QKeyEvent* e) override;
    LRESULT OnKeyUp(WPARAM, LPARAM);
};
