// The edit control: a window whose client area holds a single-line (QLineEdit) or, with
// ES_MULTILINE, a multi-line (QPlainTextEdit) editor. The editor draws only the text and the caret;
// the window paints what is behind it (WM_ERASEBKGND, then WM_PAINT, whose default fills the client
// area with the brush of the reflected WM_CTLCOLOR and takes its text colour). Keys reach the window
// as WM_KEYDOWN, WM_CHAR and WM_KEYUP; PreTranslateMessage sees each key press and each typed
// character first and drops it by answering TRUE. WM_NCCALCSIZE (lParam a RECT of the window in
// client coordinates, to be shrunk to the client area) sets the frame that WM_NCPAINT paints. A
// right-button release without a handler shows the editor's context menu. ES_PASSWORD shows a
// single-line text as bullets. The parent hears
// WM_COMMAND with the edit's id: EN_CHANGE after every change of the text (typed or set) and
// EN_KILLFOCUS when the edit has lost the focus (after its own WM_KILLFOCUS). GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QStyle;

inline constexpr DWORD ES_LEFT = 0x0000, ES_MULTILINE = 0x0004, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
                       ES_PASSWORD = 0x0020, ES_READONLY = 0x0800, ES_WANTRETURN = 0x1000;
inline constexpr DWORD WS_EX_RTLREADING = 0x00002000;
inline constexpr UINT WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_CONTEXTMENU = 0x007B, WM_SIZING = 0x0214;
inline constexpr UINT EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_LIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF,
                      EM_GETLIMITTEXT = 0x00D5;
// wParam the character a password edit shows for each character of its text; 0 shows the text itself
// (and drops ES_PASSWORD).
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
// Notification codes of WM_COMMAND from an edit to its parent.
inline constexpr UINT EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300;
// The colour request a control reflects to itself before it paints: wParam the DC whose text and
// background colours the handler sets, lParam CTLCOLOR_EDIT, or CTLCOLOR_STATIC for a disabled or
// read-only edit; the answer is the background brush (0: the default white).
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr UINT WM_CTLCOLOR_REFLECT = WM_REFLECT_BASE + WM_CTLCOLOR;
inline constexpr LPARAM CTLCOLOR_EDIT = 1, CTLCOLOR_STATIC = 6;

namespace win::ui {

class Edit : public Window {
public:
    explicit Edit(QWidget* parent = nullptr);
    ~Edit() override;

    // Runs PreCreateWindow on the style, makes the window a shown child of `parent` at `rect` (WS_CHILD
    // and WS_VISIBLE added), then WM_CREATE; FALSE when WM_CREATE answers -1.
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
    // A control the parent made (as from a dialog template): PreSubclassWindow runs on it first.
    BOOL CreateSubclassed(DWORD style, const RECT& rect, Window* parent, UINT id);

    // The text lives in the editor; the window text follows it.
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    int GetWindowTextLength() const;

    // Styles: ES_READONLY and ES_MULTILINE act on the editor; WS_EX_RTLREADING sets its reading order.
    void ModifyStyle(DWORD remove, DWORD add);
    DWORD GetExStyle() const;
    void ModifyStyleEx(DWORD remove, DWORD add);
    bool IsReadOnly() const { return (GetStyle() & ES_READONLY) != 0; }
    void SetReadOnly(bool readOnly) { SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE); }
    void SetLimitText(UINT limit) { SendMessage(EM_LIMITTEXT, limit); }
    UINT GetLimitText() { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    // Selects characters [start, end); end -1 selects to the end.
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end)); }
    void GetSel(int& start, int& end) const;
    // The character index the caret stands before.
    int GetCaretIndex() const;
    // Whether the editor has the keyboard focus.
    bool HasFocus() const;
    // The editor, for tests and the controls that measure it.
    QWidget* Editor() const;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void PreCreateWindow(DWORD& /*style*/) {}
    virtual void PreSubclassWindow() {}
    // A key press (WM_KEYDOWN) or a typed character (WM_CHAR) before the window gets it; TRUE drops it.
    virtual BOOL PreTranslateMessage(MSG* /*msg*/) { return FALSE; }
    // The frame from WM_NCCALCSIZE again, and the editor over the client area.
    void RecalcFrame();

    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Keys reach the window from the editor only; what the editor leaves goes no further.
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void MakeEditor(bool multiLine);
    // The echo of the single-line editor by ES_PASSWORD, with the chosen password character.
    void ApplyEcho();
    void ApplyColours(COLORREF text);
    bool FilterKeyPress(QKeyEvent* e);

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    UINT m_limit = 30000;
    DWORD m_exStyle = 0;
    HFONT m_font = nullptr;
    bool m_defaultContext = false;
    bool m_syncing = false;
    // The style that gives the single-line editor its password character (none: the style's own).
    std::unique_ptr<QStyle> m_passwordStyle;
};

} // namespace win::ui
