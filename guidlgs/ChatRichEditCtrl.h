// The chat window's rich edit: the read-only history view of the conversation and the input box of
// the input pane. Message headers, bodies and notices are appended in the chat font with their
// colours, emoticon codes show as pictures and turn back into codes when text is copied or cut, paste
// takes plain text only, and the keys of the chat (Enter sends, the Ctrl and Shift pairs switch the
// writing direction, letters typed into the history view go to the input) are told to the parent.
// Links open only as web addresses. GUI thread only.
#pragma once

#include "guiutils/RichEditEmoticons.h"

#include <string>

inline constexpr UINT IDC_CHAT_HISTORY_VIEW = 4003;
// The context menu and its commands.
inline constexpr UINT IDR_CHAT_POP_UP_MENU = 4022;
inline constexpr UINT ID_CHAT_CUT = 4023, ID_CHAT_COPY = 4024, ID_CHAT_PASTE = 4025, ID_CHAT_SELECT_ALL = 4026,
                      ID_CHAT_UNDO = 4027, ID_CHAT_DELETE = 4028;

class CChatRichEditCtrl : public CRichEditEmoticons {
public:
    static constexpr COLORREF kOwnHeaderColour = 0xB3B3B3;
    static constexpr COLORREF kOtherHeaderColour = 0x0099FF;
    static constexpr COLORREF kNoticeBackColour = 0x5CB8E6;
    static constexpr LONG kStartIndent = 80; // twips

    explicit CChatRichEditCtrl(QWidget* parent = nullptr);

    // Makes the control a child of `parent`; every paragraph gets the start indent, and dropped data
    // goes to the window beneath.
    BOOL Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id);

    // Appends at the end in the chat font and the current effects, in pieces that each end after a
    // CR LF pair, then scrolls to the bottom.
    void AppendText(const std::u16string& text, COLORREF textColour, COLORREF backColour);
    // "name:", "  (time)", "  " in the own or the others' colour; the name bold unless the UI language
    // draws no bold (Chinese, Japanese, Korean).
    void AppendHeader(const std::u16string& name, const std::u16string& time, bool own);
    // The body in white between two line breaks, its codes as pictures, in a right-to-left paragraph
    // when asked.
    void AppendMessageText(const std::u16string& text, bool rtl);
    // A highlighted notice with its detail in parentheses, and two line breaks.
    void AppendNotice(const std::u16string& text, const std::u16string& detail, bool rtl);

    // The chat font from a format's size, face and effects: SetChatFont gives all present text that
    // size and face, SetDefaultFont makes the format the one of new text.
    void SetChatFont(const CHARFORMAT2& format);
    void SetDefaultFont(const CHARFORMAT2& format);
    // Size, face and effects (bold 1, italic 2, underline 4) of the chat font.
    void GetChatFont(CHARFORMAT2& format) const;

    // The text of characters [start, end) with each picture as its emoticon's code (a picture of no
    // emoticon as nothing) and each paragraph break as CR LF.
    std::u16string GetTextWithCodes(int start, int end) const;
    std::u16string GetSelectedTextWithCodes() const;
    // The selection with its codes on the clipboard as text; false when the clipboard refused.
    bool CopySelectionToClipboard();
    // Pastes the clipboard's plain text only; the selection moves by the change in length.
    void PasteText();
    bool IsReadOnly() const;
    // The background behind the text.
    void SetBackgroundColour(COLORREF colour);
    // At most `chars` characters: what would go beyond is not taken (0: no limit).
    void SetLimitText(int chars);
    // The context menu's item states now (ids 4023 to 4028 with MF_GRAYED or MF_ENABLED).
    UINT MenuItemState(UINT id) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    LONG m_nFontSize = 160; // twips
    BOOL m_bIMEComposition = FALSE;
    BOOL m_bBold = FALSE;
    BOOL m_bItalic = FALSE;
    BOOL m_bUnderline = FALSE;
    std::u16string m_strFontFace = u"Tahoma";
    COLORREF m_crNotice = kNoticeBackColour;
    bool m_bCaretToEndOnFocus = false; // the input box: focus puts the caret after the text

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void OnLink(UINT mouseMessage, int start, int end) override;

private:
    // A key press of the editor: true when it is taken here and goes no further.
    bool OnKeyPress(QKeyEvent* e);
    void OnContextMenu(POINT screen);
    void TakeFont(const CHARFORMAT2& format);
    void SetParagraphDirection(bool rtl);
    void CaretToEnd();
    void ScrollToBottom();
    class AppendGroup;
    void EnforceLimit(int position, int added);

    int m_nGroups = 0; // appends grouped into one change
    bool m_bScrollPending = false;
    int m_nLimit = 0;
    bool m_bTrimming = false;
    int m_nChangeAt = 0;
    int m_nChangeAdded = 0;
};
