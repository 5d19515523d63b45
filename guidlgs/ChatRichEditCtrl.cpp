#include "guidlgs/ChatRichEditCtrl.h"

#include "guiutils/ChatLink.h"
#include "guiutils/MenuXP.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtText.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTextCursor>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

constexpr UINT kImeStartComposition = 0x010D;
constexpr UINT kImeEndComposition = 0x010E;
constexpr UINT kCopy = 0x0301, kCut = 0x0300, kClear = 0x0303, kUndo = 0x0304;
constexpr COLORREF kBreakColour = 0x0099FF;
constexpr COLORREF kChatRichEditBodyColour = 0xFFFFFF;
constexpr COLORREF kChatRichEditBlack = 0x000000;
constexpr size_t kMaxFace = 31;

using i18n::Tr;

bool Down(int key) { return (win::ui::GetKeyState(key) & 0x8000) != 0; }

} // namespace

CChatRichEditCtrl::CChatRichEditCtrl(QWidget* parent) : CRichEditEmoticons(parent)
{
    m_crEmoticonBk = kChatRichEditBlack;
    // The chat's own menu stands in for the editor's.
    Editor()->setContextMenuPolicy(Qt::NoContextMenu);
}

BOOL CChatRichEditCtrl::Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id)
{
    if (!RichEdit::Create(style, rect, parent, id))
        return FALSE;
    SetSel(0, -1);
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT;
    pf.dxStartIndent = kStartIndent;
    SetParaFormat(pf);
    CaretToEnd();
    // Dropped data goes to the window beneath (the chat window takes files and contacts).
    Editor()->setAcceptDrops(false);
    Editor()->viewport()->setAcceptDrops(false);
    return TRUE;
}

bool CChatRichEditCtrl::IsReadOnly() const { return Editor()->isReadOnly(); }

void CChatRichEditCtrl::SetBackgroundColour(COLORREF colour)
{
    QPalette palette = Editor()->palette();
    palette.setColor(QPalette::Base, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    Editor()->setPalette(palette);
}

void CChatRichEditCtrl::SetLimitText(int chars)
{
    if (m_nLimit == 0 && chars > 0) {
        // The change is noted while the document edits and trimmed once the edit is over.
        QObject::connect(Editor()->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
            m_nChangeAt = position;
            m_nChangeAdded = added;
        });
        QObject::connect(Editor()->document(), &QTextDocument::contentsChanged, this,
                         [this] { EnforceLimit(m_nChangeAt, m_nChangeAdded); });
    }
    m_nLimit = chars;
}

void CChatRichEditCtrl::EnforceLimit(int position, int added)
{
    const int excess = GetTextLength() - m_nLimit;
    if (m_bTrimming || m_nLimit <= 0 || added <= 0 || excess <= 0)
        return;
    // The characters over the limit are the last ones of what came in.
    m_bTrimming = true;
    QTextCursor c(Editor()->document());
    const int end = position + added;
    c.setPosition(std::max(position, end - excess));
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    m_bTrimming = false;
}

void CChatRichEditCtrl::CaretToEnd() { SetSel(GetTextLength(), GetTextLength()); }

void CChatRichEditCtrl::SetParagraphDirection(bool rtl)
{
    // The paragraph at the end, where the caret of an append is.
    PARAFORMAT2 pf;
    pf.dwMask = PFM_RTLPARA;
    pf.wEffects = rtl ? PFE_RTLPARA : 0;
    SetParaFormatAt(GetTextLength(), pf);
}

void CChatRichEditCtrl::AppendText(const std::u16string& text, COLORREF textColour, COLORREF backColour)
{
    try {
        CHARFORMAT2 cf;
        cf.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
        cf.dwEffects = (m_bBold ? CFE_BOLD : 0) | (m_bItalic ? CFE_ITALIC : 0) | (m_bUnderline ? CFE_UNDERLINE : 0);
        cf.yHeight = m_nFontSize;
        cf.crTextColor = textColour;
        cf.crBackColor = backColour;
        cf.szFaceName = m_strFontFace.substr(0, kMaxFace);
        // Each piece ends after a CR LF pair (a lone CR ends none) or at the end of the text.
        size_t at = 0;
        while (at < text.size()) {
            const size_t pair = text.find(u"\r\n", at);
            const size_t end = pair == std::u16string::npos ? text.size() : pair + 2;
            AppendFormatted(text.substr(at, end - at), cf, m_nGroups == 0);
            at = end;
        }
        if (!m_nGroups)
            ScrollToBottom();
    } catch (...) {
        // What was appended so far stays.
    }
}

void CChatRichEditCtrl::ScrollToBottom()
{
    // Once the appends of this turn of the loop are done: the caret after the text and the view at
    // its bottom, with one layout of what was appended.
    if (m_bScrollPending)
        return;
    m_bScrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bScrollPending = false;
            CaretToEnd();
            QScrollBar* bar = Editor()->verticalScrollBar();
            bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
}

// One message's appends are one change of the text: laid out once and scrolled to the bottom once.
class CChatRichEditCtrl::AppendGroup {
public:
    explicit AppendGroup(CChatRichEditCtrl& edit) : m_edit(edit)
    {
        ++m_edit.m_nGroups;
        m_edit.BeginChanges();
    }
    ~AppendGroup()
    {
        m_edit.EndChanges();
        if (--m_edit.m_nGroups == 0)
            m_edit.ScrollToBottom();
    }
    AppendGroup(const AppendGroup&) = delete;
    AppendGroup& operator=(const AppendGroup&) = delete;

private:
    CChatRichEditCtrl& m_edit;
};

void CChatRichEditCtrl::AppendHeader(const std::u16string& name, const std::u16string& time, bool own)
{
    const AppendGroup group(*this);
    const COLORREF colour = own ? kOwnHeaderColour : kOtherHeaderColour;
    m_bBold = !i18n::IsCJKLanguage();
    m_bItalic = FALSE;
    m_bUnderline = FALSE;
    AppendText(name + u":", colour, kChatRichEditBlack);
    m_bBold = FALSE;
    AppendText(u"  (" + time + u")", colour, kChatRichEditBlack);
    AppendText(u"  ", colour, kChatRichEditBlack);
}

void CChatRichEditCtrl::AppendMessageText(const std::u16string& text, bool rtl)
{
    const AppendGroup group(*this);
    AppendText(u"\r\n", kBreakColour, kChatRichEditBlack);
    if (rtl)
        SetParagraphDirection(true);
    // Codes before the body were replaced by earlier appends, and none spans into it: it starts a line.
    const int bodyStart = GetTextLength();
    AppendText(text, kChatRichEditBodyColour, kChatRichEditBlack);
    AppendText(u"\r\n", kBreakColour, kChatRichEditBlack);
    ReplaceEmoticons(GetTextLength(), bodyStart);
    if (rtl)
        SetParagraphDirection(false);
}

void CChatRichEditCtrl::AppendNotice(const std::u16string& text, const std::u16string& detail, bool rtl)
{
    const AppendGroup group(*this);
    AppendText(u"\r\n", kBreakColour, kChatRichEditBlack);
    if (rtl)
        SetParagraphDirection(true);
    m_bBold = !i18n::IsCJKLanguage();
    m_bItalic = FALSE;
    m_bUnderline = FALSE;
    AppendText(text, kChatRichEditBlack, m_crNotice);
    m_bBold = FALSE;
    AppendText(u" (" + detail + u")", kChatRichEditBlack, m_crNotice);
    AppendText(u"\r\n", kBreakColour, kChatRichEditBlack);
    AppendText(u"\r\n", kBreakColour, kChatRichEditBlack);
    if (rtl)
        SetParagraphDirection(false);
}

void CChatRichEditCtrl::TakeFont(const CHARFORMAT2& format)
{
    m_nFontSize = format.yHeight;
    m_strFontFace = format.szFaceName.substr(0, kMaxFace);
    m_bBold = (format.dwEffects & CFE_BOLD) ? TRUE : FALSE;
    m_bItalic = (format.dwEffects & CFE_ITALIC) ? TRUE : FALSE;
    m_bUnderline = (format.dwEffects & CFE_UNDERLINE) ? TRUE : FALSE;
}

void CChatRichEditCtrl::SetChatFont(const CHARFORMAT2& format)
{
    TakeFont(format);
    int start = 0, end = 0;
    GetSel(start, end);
    SetSel(0, -1);
    CHARFORMAT2 cf;
    cf.dwMask = CFM_SIZE | CFM_FACE;
    cf.yHeight = m_nFontSize;
    cf.szFaceName = m_strFontFace;
    SetSelectionCharFormat(cf);
    SetSel(start, end);
}

void CChatRichEditCtrl::SetDefaultFont(const CHARFORMAT2& format)
{
    TakeFont(format);
    CHARFORMAT2 cf = format;
    cf.szFaceName = m_strFontFace;
    // New text takes the format: the editor's current format, and the document's default font.
    QFont font = Editor()->document()->defaultFont();
    if (cf.dwMask & CFM_FACE)
        font.setFamilies(QStringList{win::ui::ToQ(cf.szFaceName)});
    if (cf.dwMask & CFM_SIZE)
        font.setPointSizeF(cf.yHeight / 20.0);
    Editor()->document()->setDefaultFont(font);
    SetSelectionCharFormat(cf);
}

void CChatRichEditCtrl::GetChatFont(CHARFORMAT2& format) const
{
    format = CHARFORMAT2{};
    format.dwMask = CFM_SIZE | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    format.dwEffects = (m_bBold ? CFE_BOLD : 0) | (m_bItalic ? CFE_ITALIC : 0) | (m_bUnderline ? CFE_UNDERLINE : 0);
    format.yHeight = m_nFontSize;
    format.szFaceName = m_strFontFace.substr(0, kMaxFace);
}

std::u16string CChatRichEditCtrl::GetTextWithCodes(int start, int end) const
{
    QTextDocument* doc = Editor()->document();
    // Each picture's user value is its emoticon's number; the values come in text order.
    const std::vector<DWORD> values = GetPictureUserValues();
    size_t picture = 0;
    std::u16string out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin()) {
            const int breakAt = b.position() - 1; // the paragraph break before this block
            if (breakAt >= start && breakAt < end)
                out += u"\r\n";
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString text = f.text();
            const bool pictures = f.charFormat().isImageFormat();
            for (int i = 0; i < text.size(); ++i) {
                const int pos = f.position() + i;
                const bool isPicture = pictures && text[i] == QChar(0xFFFC);
                const DWORD number = isPicture && picture < values.size() ? values[picture] : DWORD(kEmoticonCount);
                picture += isPicture ? 1 : 0;
                if (pos < start || pos >= end)
                    continue;
                if (isPicture) {
                    // A picture of no emoticon has no code.
                    out += number < static_cast<DWORD>(kEmoticonCount) ? EmoticonCodeOf(static_cast<int>(number))
                                                                        : std::u16string();
                } else {
                    out += static_cast<char16_t>(text[i].unicode());
                }
            }
        }
    }
    return out;
}

std::u16string CChatRichEditCtrl::GetSelectedTextWithCodes() const
{
    int start = 0, end = 0;
    GetSel(start, end);
    return GetTextWithCodes(start, end);
}

bool CChatRichEditCtrl::CopySelectionToClipboard()
{
    if (!win::ui::OpenClipboard(GetSafeHwnd()))
        return false;
    const std::u16string text = GetSelectedTextWithCodes();
    const bool done = win::ui::EmptyClipboard() && win::ui::SetClipboardText(text);
    win::ui::CloseClipboard();
    return done;
}

void CChatRichEditCtrl::PasteText()
{
    setUpdatesEnabled(false);
    int start = 0, end = 0;
    GetSel(start, end);
    const int before = GetTextLength();
    if (win::ui::IsClipboardFormatAvailable(win::ui::CF_TEXT))
        Editor()->textCursor().insertText(win::ui::ToQ(win::ui::GetClipboardText())); // plain text: no formats, no pictures
    const int change = GetTextLength() - before;
    SetSel(start + change, end + change);
    setUpdatesEnabled(true);
    update();
}

UINT CChatRichEditCtrl::MenuItemState(UINT id) const
{
    int start = 0, end = 0;
    GetSel(start, end);
    const bool selection = end > start;
    const bool editable = !IsReadOnly();
    const bool clipboard = win::ui::IsClipboardFormatAvailable(win::ui::CF_TEXT);
    const int length = GetTextLength();
    bool on = false;
    switch (id) {
    case ID_CHAT_UNDO:
    case ID_CHAT_PASTE:
        on = clipboard && editable;
        break;
    case ID_CHAT_CUT:
    case ID_CHAT_DELETE:
        on = selection && editable;
        break;
    case ID_CHAT_COPY:
        on = selection;
        break;
    case ID_CHAT_SELECT_ALL:
        on = length >= 1 && !(start == 0 && end >= length - 6);
        break;
    default:
        break;
    }
    return on ? win::ui::MF_ENABLED : win::ui::MF_GRAYED;
}

void CChatRichEditCtrl::OnContextMenu(POINT screen)
{
    using namespace win::ui;
    struct Item {
        UINT id;
        const char16_t* text;
    };
    static constexpr Item kItems[] = {{ID_CHAT_UNDO, u"Undo"}, {0, nullptr},         {ID_CHAT_CUT, u"Cut"},
                                      {ID_CHAT_COPY, u"Copy"}, {ID_CHAT_PASTE, u"Paste"}, {ID_CHAT_DELETE, u"Delete"},
                                      {0, nullptr},            {ID_CHAT_SELECT_ALL, u"Select all"}};
    HMENU menu = CreatePopupMenu();
    for (const Item& item : kItems) {
        if (!item.text)
            AppendMenuW(menu, MF_SEPARATOR, 0, u"");
        else
            AppendMenuW(menu, MF_STRING | MenuItemState(item.id), item.id, Tr(item.text));
    }
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    xp.TrackPopup(this, screen.x, screen.y, screen.x, screen.y, TPM_RIGHTALIGN);
}

void CChatRichEditCtrl::OnLink(UINT mouseMessage, int start, int end) { OnChatLink(*this, mouseMessage, start, end); }

bool CChatRichEditCtrl::OnKeyPress(QKeyEvent* e)
{
    win::ui::NoteKeyPress(e);
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        // Not the control's: the parent windows decide (the input pane closes the chat).
        if (win::ui::Window* parent = GetParentWindow())
            parent->SendMessage(WM_KEYDOWN, 0x1B, 1);
        return true;
    }
    if (key == Qt::Key_F1) {
        // Help belongs to the window the control is in.
        if (auto* top = dynamic_cast<win::ui::Window*>(window()); top && top != this)
            top->SendMessage(WM_HELP);
        return true;
    }
    if (enter && GetTextLength() == 0)
        return true;
    if (e->modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            SendMessage(kCopy);
            return true;
        }
        if (key == Qt::Key_V) {
            PasteText();
            return true;
        }
        if (key == Qt::Key_X) {
            if (!IsReadOnly())
                SendMessage(kCut);
            return true;
        }
        const bool rtl = (GetParaFormat().wEffects & PFE_RTLPARA) != 0;
        if (win::ui::Window* parent = GetParentWindow()) {
            if (Down(win::ui::VK_RCONTROL) && Down(win::ui::VK_RSHIFT) && !rtl)
                parent->PostMessage(WM_CHAT_SET_DIRECTION, 1, 0);
            else if (Down(win::ui::VK_LCONTROL) && Down(win::ui::VK_SHIFT) && rtl)
                parent->PostMessage(WM_CHAT_SET_DIRECTION, 0, 0);
        }
        return false;
    }
    const bool shift = Down(win::ui::VK_SHIFT) || Down(win::ui::VK_RSHIFT);
    if (enter && !shift && !m_bIMEComposition) {
        if (win::ui::Window* parent = GetParentWindow())
            parent->SendMessage(WM_CHAT_SEND);
        return true;
    }
    const WPARAM vk = win::ui::VirtualKey(e);
    if (IsReadOnly() && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        if (win::ui::Window* parent = GetParentWindow())
            parent->SendMessage(WM_CHAT_FOCUS_INPUT, vk, 0);
    return false;
}

bool CChatRichEditCtrl::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Editor()) {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (OnKeyPress(static_cast<QKeyEvent*>(e)))
                return true;
            break;
        case QEvent::KeyRelease:
            win::ui::NoteKeyRelease(static_cast<QKeyEvent*>(e));
            break;
        case QEvent::InputMethod:
            // The composition runs while the input method shows text it has not committed yet.
            m_bIMEComposition = static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty() ? FALSE : TRUE;
            break;
        default:
            break;
        }
    } else if (watched == Editor()->viewport() && e->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        const bool handled = CRichEditEmoticons::eventFilter(watched, e);
        OnContextMenu(POINT{at.x(), at.y()});
        return handled;
    }
    return CRichEditEmoticons::eventFilter(watched, e);
}

LRESULT CChatRichEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_CHAT_CUT:
            SendMessage(kCut);
            return 0;
        case ID_CHAT_COPY:
            SendMessage(kCopy);
            return 0;
        case ID_CHAT_PASTE:
            PasteText();
            return 0;
        case ID_CHAT_SELECT_ALL:
            SetSel(0, -1);
            return 0;
        case ID_CHAT_UNDO:
            SendMessage(kUndo);
            return 0;
        case ID_CHAT_DELETE:
            SendMessage(kClear);
            return 0;
        default:
            break;
        }
        break;
    case kCopy:
        return CopySelectionToClipboard() ? 0 : -1;
    case kCut:
        if (!CopySelectionToClipboard())
            return -1;
        Editor()->textCursor().removeSelectedText(); // one undoable step
        return 0;
    case kClear:
        Editor()->textCursor().removeSelectedText();
        return 0;
    case kUndo:
        Editor()->undo();
        return 0;
    case WM_SETFOCUS:
        if (m_bCaretToEndOnFocus)
            CaretToEnd();
        break;
    case kImeStartComposition:
        m_bIMEComposition = TRUE;
        CRichEditEmoticons::WindowProc(message, wParam, lParam);
        return 1;
    case kImeEndComposition:
        m_bIMEComposition = FALSE;
        CRichEditEmoticons::WindowProc(message, wParam, lParam);
        return 1;
    default:
        break;
    }
    return CRichEditEmoticons::WindowProc(message, wParam, lParam);
}
