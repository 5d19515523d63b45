#include "platform/ui/Edit.h"

#include "platform/ui/KeyState.h"
#include "platform/ui/QtText.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextCursor>

namespace win::ui {
namespace {

// The editor shows what the window painted behind it.
void MakeTransparent(QWidget* w)
{
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, Qt::transparent);
    w->setPalette(p);
}

// The application's style with another password character.
class PasswordCharStyle final : public QProxyStyle {
public:
    explicit PasswordCharStyle(char16_t c) : m_char(c) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_char;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    char16_t m_char;
};

} // namespace

Edit::Edit(QWidget* parent) : Window(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The window text follows the editor's text, typed or set: each change is one EN_CHANGE.
    QObject::connect(this, &QWidget::windowTitleChanged, this, [this] {
        if (!IsDestroyed())
            NotifyParent(EN_CHANGE);
    });
}

Edit::~Edit()
{
    // The editor goes before the window, so its signals no longer reach a half-destroyed window.
    delete m_line;
    delete m_multi;
}

BOOL Edit::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    PreCreateWindow(style);
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    Window::ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    MakeEditor((style & ES_MULTILINE) != 0);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    RecalcFrame();
    show();
    return TRUE;
}

BOOL Edit::CreateSubclassed(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    Window::ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    MakeEditor((style & ES_MULTILINE) != 0);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    PreSubclassWindow();
    RecalcFrame();
    show();
    return TRUE;
}

void Edit::MakeEditor(bool multiLine)
{
    if ((multiLine && m_multi) || (!multiLine && m_line))
        return;
    const QString text = windowTitle();
    delete m_line;
    delete m_multi;
    m_line = nullptr;
    m_multi = nullptr;
    QWidget* editor = nullptr;
    if (multiLine) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setPlainText(text);
        MakeTransparent(m_multi->viewport());
        QObject::connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (m_syncing)
                return;
            QString t = m_multi->toPlainText();
            if (static_cast<UINT>(t.size()) > m_limit) {
                m_syncing = true;
                t.truncate(static_cast<qsizetype>(m_limit));
                m_multi->setPlainText(t);
                m_multi->moveCursor(QTextCursor::End);
                m_syncing = false;
            }
            setWindowTitle(t);
            Invalidate();
        });
        editor = m_multi;
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setMaxLength(static_cast<int>(std::min<UINT>(m_limit, 32767)));
        m_line->setText(text);
        QObject::connect(m_line, &QLineEdit::textChanged, this, [this](const QString& t) {
            setWindowTitle(t);
            Invalidate();
        });
        editor = m_line;
    }
    MakeTransparent(editor);
    editor->installEventFilter(this);
    if (m_line) {
        m_line->setReadOnly(Window::GetStyle() & ES_READONLY);
        ApplyEcho();
    } else {
        m_multi->setReadOnly(Window::GetStyle() & ES_READONLY);
    }
    editor->setLayoutDirection((m_exStyle & WS_EX_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
    if (m_font)
        editor->setFont(win::gdi::FontOf(m_font->lf));
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(editor);
    editor->setGeometry(rect().marginsRemoved(NonClientInsets()));
    editor->show();
}

void Edit::ApplyEcho()
{
    if (!m_line)
        return;
    if (m_passwordStyle && m_line->style() != m_passwordStyle.get())
        m_line->setStyle(m_passwordStyle.get());
    m_line->setEchoMode((Window::GetStyle() & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
}

QWidget* Edit::Editor() const
{
    if (m_line)
        return m_line;
    return m_multi;
}

void Edit::SetWindowText(const std::u16string& text)
{
    const QString t = ToQ(text);
    if (m_line)
        m_line->setText(t);
    else if (m_multi)
        m_multi->setPlainText(t);
    setWindowTitle(t);
}

std::u16string Edit::GetWindowText() const { return FromQ(windowTitle()); }
int Edit::GetWindowTextLength() const { return static_cast<int>(windowTitle().size()); }

void Edit::ModifyStyle(DWORD remove, DWORD add)
{
    Window::ModifyStyle(remove, add);
    const DWORD style = Window::GetStyle();
    MakeEditor((style & ES_MULTILINE) != 0);
    if (m_line) {
        m_line->setReadOnly(style & ES_READONLY);
        ApplyEcho();
    }
    if (m_multi)
        m_multi->setReadOnly(style & ES_READONLY);
}

DWORD Edit::GetExStyle() const { return Window::GetExStyle() | m_exStyle; }

void Edit::ModifyStyleEx(DWORD remove, DWORD add)
{
    Window::ModifyStyleEx(remove & WS_EX_TOPMOST, add & WS_EX_TOPMOST);
    m_exStyle = (m_exStyle & ~remove) | (add & ~WS_EX_TOPMOST);
    if (QWidget* editor = Editor())
        editor->setLayoutDirection((m_exStyle & WS_EX_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
}

void Edit::GetSel(int& start, int& end) const
{
    start = end = 0;
    if (m_line) {
        start = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
        end = m_line->hasSelectedText() ? m_line->selectionEnd() : start;
    } else if (m_multi) {
        const QTextCursor c = m_multi->textCursor();
        start = c.selectionStart();
        end = c.selectionEnd();
    }
}

int Edit::GetCaretIndex() const
{
    if (m_line)
        return m_line->cursorPosition();
    if (m_multi)
        return m_multi->textCursor().position();
    return 0;
}

bool Edit::HasFocus() const
{
    const QWidget* editor = Editor();
    return editor && editor->hasFocus();
}

void Edit::RecalcFrame()
{
    RECT r{0, 0, width(), height()};
    WindowProc(WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    const QMargins insets(r.left, r.top, width() - r.right, height() - r.bottom);
    if (insets != NonClientInsets())
        SetNonClientInsets(insets);
    if (QWidget* editor = Editor())
        editor->setGeometry(rect().marginsRemoved(insets));
}

void Edit::resizeEvent(QResizeEvent* e)
{
    RecalcFrame();
    Window::resizeEvent(e);
}

void Edit::keyPressEvent(QKeyEvent* e) { e->accept(); }
void Edit::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

void Edit::ApplyColours(COLORREF text)
{
    QWidget* editor = Editor();
    if (!editor)
        return;
    const QColor colour = QColor::fromRgb(win::gdi::ColorOf(text));
    QPalette p = editor->palette();
    if (p.color(QPalette::Active, QPalette::Text) == colour && p.color(QPalette::Disabled, QPalette::Text) == colour)
        return;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, colour);
    editor->setPalette(p);
}

LRESULT Edit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // As the system edit paints: the client area in the brush of the colour request, the text in
        // its colour (drawn by the editor over this).
        HDC probe = CreateCompatibleDC(nullptr);
        SetTextColor(probe, 0x000000);
        SetBkColor(probe, 0xFFFFFF);
        const bool grey = !isEnabled() || IsReadOnly();
        auto brush = reinterpret_cast<HBRUSH>(
            WindowProc(WM_CTLCOLOR_REFLECT, reinterpret_cast<WPARAM>(probe), grey ? CTLCOLOR_STATIC : CTLCOLOR_EDIT));
        ApplyColours(GetTextColor(probe));
        DeleteDC(probe);
        if (HDC dc = PaintDC()) {
            const RECT client = GetClientRect();
            if (brush)
                FillRect(dc, &client, brush);
            else
                FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SETFONT: {
        m_font = reinterpret_cast<HFONT>(wParam);
        if (QWidget* editor = Editor(); editor && m_font)
            editor->setFont(win::gdi::FontOf(m_font->lf));
        if (lParam)
            Invalidate();
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case EM_LIMITTEXT:
        m_limit = wParam ? static_cast<UINT>(wParam) : 0x7FFFFFFE;
        if (m_line)
            m_line->setMaxLength(static_cast<int>(std::min<UINT>(m_limit, 32767)));
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(m_limit);
    case EM_SETPASSWORDCHAR:
        if (wParam == 0) {
            ModifyStyle(ES_PASSWORD, 0);
            return 0;
        }
        // The editor leaves the old style before that goes.
        if (m_line)
            m_line->setStyle(nullptr);
        m_passwordStyle = std::make_unique<PasswordCharStyle>(static_cast<char16_t>(wParam));
        ModifyStyle(0, ES_PASSWORD);
        return 0;
    case EM_SETREADONLY:
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        Invalidate();
        return TRUE;
    case EM_SETSEL: {
        const int start = static_cast<int>(static_cast<intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        const int length = GetWindowTextLength();
        if (end < 0 || end > length)
            end = length;
        if (m_line)
            m_line->setSelection(start, end - start);
        else if (m_multi) {
            QTextCursor c = m_multi->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            m_multi->setTextCursor(c);
        }
        return 0;
    }
    case EM_SCROLLCARET:
        if (m_multi)
            m_multi->ensureCursorVisible();
        return TRUE;
    case WM_RBUTTONUP:
        m_defaultContext = true;
        return 0;
    default:
        return Window::DefWindowProc(message, wParam, lParam);
    }
}

bool Edit::FilterKeyPress(QKeyEvent* e)
{
    NoteKeyPress(e);
    const WPARAM vk = VirtualKey(e);
    if (vk) {
        MSG msg;
        msg.hwnd = GetSafeHwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        msg.lParam = e->isAutoRepeat() ? 0x40000001 : 1;
        if (PreTranslateMessage(&msg))
            return true;
        WindowProc(WM_KEYDOWN, vk, msg.lParam);
    }
    const QString text = e->text();
    QString accepted;
    bool dropped = false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\r' && c != u'\b' && c != u'\t') {
            accepted += c;
            continue;
        }
        MSG msg;
        msg.hwnd = GetSafeHwnd();
        msg.message = WM_CHAR;
        msg.wParam = c.unicode();
        msg.lParam = 1;
        if (PreTranslateMessage(&msg)) {
            dropped = true;
            continue;
        }
        WindowProc(WM_CHAR, c.unicode(), 1);
        accepted += c;
    }
    if (!dropped)
        return false;
    // Some characters were dropped: the others go in as typed.
    QString printable;
    for (QChar c : accepted)
        if (c.unicode() >= 0x20)
            printable += c;
    if (!printable.isEmpty()) {
        if (m_line)
            m_line->insert(printable);
        else if (m_multi)
            m_multi->insertPlainText(printable);
    }
    return true;
}

bool Edit::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != Editor())
        return Window::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress:
        return FilterKeyPress(static_cast<QKeyEvent*>(e));
    case QEvent::KeyRelease:
        NoteKeyRelease(static_cast<QKeyEvent*>(e));
        if (const WPARAM vk = VirtualKey(static_cast<QKeyEvent*>(e)))
            WindowProc(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
        return false;
    case QEvent::FocusIn:
        // The edit repaints with the focus change (what it shows without the focus may differ).
        WindowProc(WM_SETFOCUS, 0, 0);
        Invalidate();
        return false;
    case QEvent::FocusOut:
        WindowProc(WM_KILLFOCUS, 0, 0);
        if (!IsDestroyed()) {
            Invalidate();
            NotifyParent(EN_KILLFOCUS);
        }
        return false;
    case QEvent::ContextMenu: {
        const QPoint p = static_cast<QContextMenuEvent*>(e)->pos() + Editor()->pos() -
                         QPoint(NonClientInsets().left(), NonClientInsets().top());
        m_defaultContext = false;
        WindowProc(WM_RBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
        return !m_defaultContext;
    }
    default:
        return false;
    }
}

} // namespace win::ui
