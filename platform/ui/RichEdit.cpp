#include "platform/ui/RichEdit.h"

#include "platform/ui/Edit.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QPalette>
#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cstring>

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
    m_editor->viewport()->installEventFilter(this);
    m_editor->installEventFilter(this);
}

RichEdit::~RichEdit()
{
    // The editor goes before the window, so its signals and events no longer reach a half-destroyed window.
    m_editor->viewport()->removeEventFilter(this);
    m_editor->removeEventFilter(this);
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
    if (m_editor->currentCharFormat().isImageFormat())
        m_editor->setCurrentCharFormat(QTextCharFormat());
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

QTextImageFormat RichEdit::AddPicture(const QImage& picture, DWORD userValue)
{
    // Each picture is its own resource of the document, named once for the control's life.
    const QString name = QStringLiteral("velmo-picture:%1").arg(m_nextPicture++);
    m_editor->document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(picture.width());
    format.setHeight(picture.height());
    format.setProperty(kUserValueProperty, static_cast<qulonglong>(userValue));
    return format;
}

bool RichEdit::InsertPictureAt(int start, int end, const QImage& picture, DWORD userValue)
{
    const int length = GetTextLength();
    if (picture.isNull() || start < 0 || start > end || end > length)
        return false;
    QTextCursor c(m_editor->document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.insertImage(AddPicture(picture, userValue));
    return true;
}

void RichEdit::SetParaFormatAt(int pos, const PARAFORMAT2& pf)
{
    QTextCursor c(m_editor->document());
    c.setPosition(std::clamp(pos, 0, GetTextLength()));
    c.mergeBlockFormat(ToQtBlockFormat(pf));
}

bool RichEdit::InsertPicture(const QImage& picture, DWORD userValue)
{
    if (picture.isNull())
        return false;
    const QTextImageFormat format = AddPicture(picture, userValue);
    QTextCursor c = m_editor->textCursor();
    QTextCharFormat text = c.charFormat();
    if (text.isImageFormat())
        text = QTextCharFormat();
    c.insertImage(format);
    // What is typed or set after the picture is text again, in the format it had before.
    c.setCharFormat(text);
    m_editor->setTextCursor(c);
    m_editor->setCurrentCharFormat(text);
    return true;
}

namespace {

// Calls `visit` with the format of each picture of the document, in text order.
template <class Visit> void ForEachPicture(QTextDocument* doc, Visit&& visit)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            for (QChar ch : it.fragment().text())
                if (ch == QChar(0xFFFC))
                    visit(f.toImageFormat());
        }
}

} // namespace

int RichEdit::GetPictureCount() const
{
    int count = 0;
    ForEachPicture(m_editor->document(), [&](const QTextImageFormat&) { ++count; });
    return count;
}

std::vector<DWORD> RichEdit::GetPictureUserValues() const
{
    std::vector<DWORD> values;
    ForEachPicture(m_editor->document(), [&](const QTextImageFormat& f) {
        values.push_back(static_cast<DWORD>(f.property(kUserValueProperty).toULongLong()));
    });
    return values;
}

std::vector<QImage> RichEdit::GetPictures() const
{
    std::vector<QImage> pictures;
    QTextDocument* doc = m_editor->document();
    ForEachPicture(doc, [&](const QTextImageFormat& f) {
        pictures.push_back(doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>());
    });
    return pictures;
}

std::u16string RichEdit::GetTextRange(int start, int end) const
{
    // Read from the document itself: the range only, however long the whole text is.
    const int length = GetTextLength();
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0, end);
    QTextCursor c(m_editor->document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    std::u16string text = FromQ(c.selectedText());
    // A paragraph break reads as the line break the plain text shows.
    for (char16_t& ch : text)
        if (ch == 0x2029)
            ch = u'\n';
    return text;
}

namespace {

bool SameAt(const std::u16string& text, size_t at, const std::u16string& what, bool matchCase)
{
    if (matchCase)
        return text.compare(at, what.size(), what) == 0;
    const QString a = QString::fromUtf16(text.data() + at, static_cast<qsizetype>(what.size()));
    return a.compare(ToQ(what), Qt::CaseInsensitive) == 0;
}

bool WordChar(char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_'; }

QColor ColourOf(DWORD colorref)
{
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

DWORD ColorrefOf(const QColor& c)
{
    return static_cast<DWORD>(c.red()) | static_cast<DWORD>(c.green()) << 8 | static_cast<DWORD>(c.blue()) << 16;
}

} // namespace

int RichEdit::FindText(DWORD flags, int start, int end, const std::u16string& what, int* hitEnd) const
{
    const std::u16string text = GetWindowText();
    const int length = static_cast<int>(text.size());
    const int n = static_cast<int>(what.size());
    if (n == 0 || start < 0)
        return -1;
    const bool matchCase = flags & FR_MATCHCASE;
    auto whole = [&](int at) {
        if (!(flags & FR_WHOLEWORD))
            return true;
        return (at == 0 || !WordChar(text[static_cast<size_t>(at - 1)])) &&
               (at + n >= length || !WordChar(text[static_cast<size_t>(at + n)]));
    };
    start = std::min(start, length);
    int found = -1;
    if (flags & FR_DOWN) {
        const int limit = end < 0 || end > length ? length : end;
        for (int at = start; at + n <= limit && found < 0; ++at)
            if (SameAt(text, static_cast<size_t>(at), what, matchCase) && whole(at))
                found = at;
    } else {
        const int limit = end < 0 ? 0 : std::min(end, start);
        for (int at = start - n; at >= limit && found < 0; --at)
            if (SameAt(text, static_cast<size_t>(at), what, matchCase) && whole(at))
                found = at;
    }
    if (found >= 0 && hitEnd)
        *hitEnd = found + n;
    return found;
}

namespace {

// Walks the laid-out lines in order: `visit` gets each line's index, the block, the line and the
// block's top; it answers true to stop.
template <class Visit> void ForEachLine(QTextDocument* doc, Visit&& visit)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    int index = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const qreal top = layout->blockBoundingRect(b).top();
        QTextLayout* l = b.layout();
        const int count = l ? l->lineCount() : 0;
        for (int i = 0; i < count; ++i, ++index)
            if (visit(index, b, l->lineAt(i), top))
                return;
    }
}

} // namespace

int RichEdit::LineFromChar(int pos) const
{
    QTextDocument* doc = m_editor->document();
    doc->documentLayout(); // lays the text out when needed
    const QTextBlock block = doc->findBlock(std::clamp(pos, 0, std::max(0, GetTextLength())));
    int result = 0;
    ForEachLine(doc, [&](int index, const QTextBlock& b, const QTextLine& line, qreal) {
        if (b != block)
            return false;
        const int inBlock = pos - b.position();
        result = index;
        return inBlock < line.textStart() + line.textLength() || !b.layout() ||
               line.lineNumber() == b.layout()->lineCount() - 1;
    });
    return result;
}

int RichEdit::GetFirstVisibleLine() const
{
    const int y = m_editor->verticalScrollBar()->value();
    int result = 0;
    ForEachLine(m_editor->document(), [&](int index, const QTextBlock&, const QTextLine& line, qreal top) {
        if (top + line.y() + line.height() > y) {
            result = index;
            return true;
        }
        return false;
    });
    return result;
}

void RichEdit::LineScroll(int lines)
{
    const int target = std::max(0, GetFirstVisibleLine() + lines);
    int y = -1;
    ForEachLine(m_editor->document(), [&](int index, const QTextBlock&, const QTextLine& line, qreal top) {
        y = static_cast<int>(top + line.y());
        return index == target;
    });
    if (y >= 0)
        m_editor->verticalScrollBar()->setValue(y);
}

CHARFORMAT2 RichEdit::GetSelectionCharFormat() const
{
    const QTextCharFormat f = m_editor->textCursor().charFormat();
    CHARFORMAT2 cf;
    cf.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    cf.yHeight = static_cast<LONG>(f.fontPointSize() * 20 + 0.5);
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        cf.crTextColor = ColorrefOf(f.foreground().color());
    else
        cf.dwEffects |= CFE_AUTOCOLOR;
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        cf.crBackColor = ColorrefOf(f.background().color());
    else
        cf.dwEffects |= CFE_AUTOBACKCOLOR;
    const QStringList families = f.fontFamilies().toStringList();
    cf.szFaceName = families.isEmpty() ? std::u16string() : FromQ(families.front());
    if (f.fontWeight() >= QFont::Bold)
        cf.dwEffects |= CFE_BOLD;
    if (f.fontItalic())
        cf.dwEffects |= CFE_ITALIC;
    if (f.fontUnderline())
        cf.dwEffects |= CFE_UNDERLINE;
    return cf;
}

namespace {

QTextCharFormat ToQtFormat(const CHARFORMAT2& cf);

} // namespace

void RichEdit::SetSelectionCharFormat(const CHARFORMAT2& cf)
{
    const QTextCharFormat f = ToQtFormat(cf);
    QTextCursor c = m_editor->textCursor();
    c.mergeCharFormat(f);
    m_editor->setTextCursor(c);
    if (!c.hasSelection())
        m_editor->mergeCurrentCharFormat(f);
}

void RichEdit::AppendFormatted(const std::u16string& text, const CHARFORMAT2& format, bool moveCaret)
{
    // One cursor of our own does the work; the editor's caret moves once, to the end.
    QTextCursor end(m_editor->document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat f = end.charFormat();
    if (f.isImageFormat())
        f = QTextCharFormat();
    f.merge(ToQtFormat(format));
    end.insertText(ToQ(text), f);
    if (moveCaret) {
        m_editor->setTextCursor(end);
        m_editor->setCurrentCharFormat(f);
    }
}

bool RichEdit::BeginChanges()
{
    if (m_changeGroups++ == 0)
        QTextCursor(m_editor->document()).beginEditBlock();
    return true;
}

bool RichEdit::EndChanges()
{
    if (m_changeGroups == 0)
        return false;
    if (--m_changeGroups == 0)
        QTextCursor(m_editor->document()).endEditBlock();
    return m_changeGroups > 0;
}

namespace {

QTextCharFormat ToQtFormat(const CHARFORMAT2& cf)
{
    QTextCharFormat f;
    if (cf.dwMask & CFM_SIZE)
        f.setFontPointSize(cf.yHeight / 20.0);
    if (cf.dwMask & CFM_COLOR)
        f.setForeground(ColourOf(cf.crTextColor));
    if (cf.dwMask & CFM_BACKCOLOR)
        f.setBackground(ColourOf(cf.crBackColor));
    if (cf.dwMask & CFM_FACE)
        f.setFontFamilies(QStringList{ToQ(cf.szFaceName)});
    if (cf.dwMask & CFM_BOLD)
        f.setFontWeight(cf.dwEffects & CFE_BOLD ? QFont::Bold : QFont::Normal);
    if (cf.dwMask & CFM_ITALIC)
        f.setFontItalic(cf.dwEffects & CFE_ITALIC);
    if (cf.dwMask & CFM_UNDERLINE)
        f.setFontUnderline(cf.dwEffects & CFE_UNDERLINE);
    return f;
}

} // namespace

PARAFORMAT2 RichEdit::GetParaFormat() const
{
    const QTextBlockFormat f = m_editor->textCursor().blockFormat();
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_RTLPARA;
    pf.wEffects = f.layoutDirection() == Qt::RightToLeft ? PFE_RTLPARA : 0;
    pf.dxStartIndent = static_cast<LONG>(f.leftMargin() * 15 + 0.5); // 96 pixels an inch, 1440 twips
    return pf;
}

QTextBlockFormat RichEdit::ToQtBlockFormat(const PARAFORMAT2& pf)
{
    QTextBlockFormat f;
    if (pf.dwMask & PFM_RTLPARA) {
        f.setLayoutDirection(pf.wEffects & PFE_RTLPARA ? Qt::RightToLeft : Qt::LeftToRight);
        f.setAlignment(pf.wEffects & PFE_RTLPARA ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft | Qt::AlignAbsolute);
    }
    if (pf.dwMask & PFM_STARTINDENT)
        f.setLeftMargin(pf.dxStartIndent / 15.0);
    return f;
}

void RichEdit::SetParaFormat(const PARAFORMAT2& pf)
{
    QTextCursor c = m_editor->textCursor();
    c.mergeBlockFormat(ToQtBlockFormat(pf));
    m_editor->setTextCursor(c);
}

bool RichEdit::LinkAt(int pos, int& start, int& end) const
{
    const std::u16string text = GetWindowText();
    const int length = static_cast<int>(text.size());
    if (pos < 0 || pos >= length)
        return false;
    auto space = [](char16_t c) { return QChar(c).isSpace() || c == 0xFFFC; };
    if (space(text[static_cast<size_t>(pos)]))
        return false;
    int s = pos, e = pos;
    while (s > 0 && !space(text[static_cast<size_t>(s - 1)]))
        --s;
    while (e < length && !space(text[static_cast<size_t>(e)]))
        ++e;
    const QString word = QString::fromUtf16(text.data() + s, e - s);
    for (const char* prefix : {"http://", "https://", "www."})
        if (word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive) && word.size() > static_cast<qsizetype>(std::strlen(prefix))) {
            start = s;
            end = e;
            return true;
        }
    return false;
}

int RichEdit::CharFromPos(POINT client) const
{
    const QPoint at = m_editor->viewport()->mapFrom(this, QPoint(client.x, client.y));
    if (!m_editor->viewport()->rect().contains(at))
        return -1;
    return m_editor->cursorForPosition(at).position();
}

bool RichEdit::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_editor->viewport() && m_detectLinks && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            const int pos = m_editor->cursorForPosition(m->position().toPoint()).position();
            int start = 0, end = 0;
            // The character under the pointer is the one the position follows or precedes.
            if (LinkAt(pos, start, end) || LinkAt(pos - 1, start, end))
                OnLink(WM_LBUTTONUP, start, end);
        }
    }
    // The editor holds the focus for the window: the window hears of it as its own.
    if (watched == m_editor && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        CallProc(e->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
    return Window::eventFilter(watched, e);
}

} // namespace win::ui
