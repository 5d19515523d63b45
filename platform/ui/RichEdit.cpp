#include "platform/ui/RichEdit.h"

#include "platform/ui/Edit.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

namespace win::ui {

void SetRichEditHighlightedTextColor(COLORREF color)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QPalette palette = QApplication::palette("QTextEdit");
    palette.setColor(QPalette::HighlightedText, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    QApplication::setPalette(palette, "QTextEdit");
}

RichEdit::RichEdit(QWidget* parent) : Window(parent)
{
    m_editor = new QTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAcceptRichText(false);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_editor);
}

RichEdit::~RichEdit()
{
    // The editor goes before the window, so its signals no longer reach a half-destroyed window.
    delete m_editor;
}

BOOL RichEdit::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    Window::ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    m_editor->setReadOnly(style & ES_READONLY);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    show();
    return TRUE;
}

void RichEdit::resizeEvent(QResizeEvent* e)
{
    m_editor->setGeometry(rect().marginsRemoved(NonClientInsets()));
    Window::resizeEvent(e);
}

void RichEdit::SetWindowText(const std::u16string& text)
{
    m_editor->setPlainText(ToQ(text));
    setWindowTitle(ToQ(text));
}

std::u16string RichEdit::GetWindowText() const { return FromQ(m_editor->toPlainText()); }

int RichEdit::GetTextLength() const { return m_editor->document()->characterCount() - 1; }

void RichEdit::SetSel(int start, int end)
{
    const int length = GetTextLength();
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0, end);
    QTextCursor c = m_editor->textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(c);
}

void RichEdit::GetSel(int& start, int& end) const
{
    const QTextCursor c = m_editor->textCursor();
    start = c.selectionStart();
    end = c.selectionEnd();
}

void RichEdit::ReplaceSel(const std::u16string& text) { m_editor->textCursor().insertText(ToQ(text)); }

namespace {
constexpr int kUserValueProperty = QTextFormat::UserProperty + 1;
}

bool RichEdit::InsertPicture(const QImage& picture, DWORD userValue)
{
    if (picture.isNull())
        return false;
    // Each picture is its own resource of the document, named once for the control's life.
    const QString name = QStringLiteral("velmo-picture:%1").arg(m_nextPicture++);
    m_editor->document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(picture.width());
    format.setHeight(picture.height());
    format.setProperty(kUserValueProperty, static_cast<qulonglong>(userValue));
    QTextCursor c = m_editor->textCursor();
    c.insertImage(format);
    m_editor->setTextCursor(c);
    return true;
}

int RichEdit::GetPictureCount() const
{
    int count = 0;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                count += it.fragment().length();
    return count;
}

std::vector<DWORD> RichEdit::GetPictureUserValues() const
{
    std::vector<DWORD> values;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat())
                values.insert(values.end(), static_cast<size_t>(it.fragment().length()),
                              static_cast<DWORD>(f.property(kUserValueProperty).toULongLong()));
        }
    return values;
}

} // namespace win::ui
