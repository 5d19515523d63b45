// The rich edit control: a window whose client area holds a rich-text editor (QTextEdit) that keeps
// text and embedded pictures. Positions count characters as the editor does: an embedded picture is
// one character (U+FFFC in the plain text). GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <QImage>

#include <vector>

class QTextEdit;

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
    // Puts `picture` in place of the selection as one embedded picture, the caret after it; the
    // picture carries `userValue` (an emoticon's number, say). False (and nothing changed) for an
    // empty picture.
    bool InsertPicture(const QImage& picture, DWORD userValue = 0);
    // How many pictures the text holds.
    int GetPictureCount() const;
    // The user values of the pictures, in text order.
    std::vector<DWORD> GetPictureUserValues() const;

    QTextEdit* Editor() const { return m_editor; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QTextEdit* m_editor = nullptr;
    int m_nextPicture = 0;
};

} // namespace win::ui
