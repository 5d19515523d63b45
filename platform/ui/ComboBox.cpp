#include "platform/ui/ComboBox.h"

#include "platform/ui/KeyState.h"
#include "platform/ui/QtText.h"
#include "platform/win/Text.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace win::ui {

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kHeightRole = Qt::UserRole + 2; // an item's own height (variable boxes), 0: measured

// The list's items of an owner-drawn box, drawn and measured by the control.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    explicit OwnerDrawDelegate(ComboBox* owner) : QStyledItemDelegate(owner), m_owner(owner) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_owner->IsOwnerDrawn()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        UINT state = 0;
        if (option.state & QStyle::State_Selected)
            state |= ODS_SELECTED | ODS_FOCUS; // the list's caret follows its selection
        if (!(option.state & QStyle::State_Enabled))
            state |= ODS_DISABLED;
        m_owner->DrawOwnerItem(painter, option.rect, index.row(), state);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_owner->IsOwnerDrawn())
            return QStyledItemDelegate::sizeHint(option, index);
        MEASUREITEMSTRUCT measure;
        measure.CtlType = ODT_COMBOBOX;
        measure.CtlID = static_cast<UINT>(m_owner->GetDlgCtrlID());
        measure.itemID = static_cast<UINT>(index.row());
        measure.itemHeight = static_cast<UINT>(m_owner->GetItemHeight());
        measure.itemData = static_cast<ULONG_PTR>(m_owner->GetItemData(index.row()));
        const int own = index.data(kHeightRole).toInt();
        if (own > 0)
            return QSize(option.rect.width(), own);
        if (m_owner->GetStyle() & CBS_OWNERDRAWVARIABLE)
            m_owner->CallProc(OCM_MEASUREITEM, static_cast<WPARAM>(m_owner->GetDlgCtrlID()),
                              reinterpret_cast<LPARAM>(&measure));
        const int height = measure.itemHeight > 0 && measure.itemHeight < 0x8000 ? static_cast<int>(measure.itemHeight)
                                                                                 : m_owner->GetItemHeight();
        return QSize(option.rect.width(), height);
    }

private:
    ComboBox* m_owner;
};

} // namespace

// The Qt box: tells its control when the list opens and closes, and paints an owner-drawn closed box.
class ComboWidget : public QComboBox {
public:
    ComboWidget(ComboBox* owner) : QComboBox(owner), m_owner(owner) {}
    // The control is going: what the box's own end sets off (focus, the list's closing) reaches it no more.
    void Detach() { m_owner = nullptr; }
    void showPopup() override
    {
        m_owner->Notify(CBN_DROPDOWN);
        if (m_owner->m_droppedWidth > 0)
            view()->setMinimumWidth(m_owner->m_droppedWidth);
        QComboBox::showPopup();
        m_dropped = true;
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (!m_owner || !m_dropped)
            return;
        m_owner->SetButtonDown(false);
        m_dropped = false;
        // A pick closes the list before the box takes the picked item, and the parent reads the
        // selection at the close-up: the close-up is told once the pick is in (after its selection
        // change), or, for a list closed without a pick, from the event loop.
        m_closePending = true;
        QMetaObject::invokeMethod(this, [this] { TellClosed(); }, Qt::QueuedConnection);
    }
    // The close-up still to tell, now.
    void TellClosed()
    {
        if (!m_closePending)
            return;
        m_closePending = false;
        if (m_owner)
            m_owner->Notify(CBN_CLOSEUP);
    }
    bool Dropped() const { return m_dropped; }

protected:
    // The button is held from a press on the box until the button is let go, which the open list
    // sees when the press opened it.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && isEnabled())
            m_owner->SetButtonDown(true);
        QComboBox::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_owner->SetButtonDown(false);
        QComboBox::mouseReleaseEvent(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // While an editable box's list is open, typing still goes to its field.
        if (m_owner && e->type() == QEvent::KeyPress && watched == view() && lineEdit() && ForField(static_cast<QKeyEvent*>(e))) {
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        }
        if (m_owner && e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            m_owner->SetButtonDown(false);
        return QComboBox::eventFilter(watched, e);
    }
    // The list's opening takes the focus from no window in the system's terms.
    void focusInEvent(QFocusEvent* e) override
    {
        QComboBox::focusInEvent(e);
        if (m_owner && e->reason() != Qt::PopupFocusReason)
            m_owner->CallProc(WM_SETFOCUS, 0, 0);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QComboBox::focusOutEvent(e);
        if (m_owner && e->reason() != Qt::PopupFocusReason)
            m_owner->CallProc(WM_KILLFOCUS, 0, 0);
    }
    void changeEvent(QEvent* e) override
    {
        QComboBox::changeEvent(e);
        if (m_owner && e->type() == QEvent::EnabledChange)
            m_owner->RepaintBox();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        NoteKeyPress(e);
        MSG msg;
        msg.hwnd = m_owner->GetSafeHwnd();
        if (const WPARAM vk = VirtualKey(e)) {
            msg.message = WM_KEYDOWN;
            msg.wParam = vk;
            msg.lParam = e->isAutoRepeat() ? 0x40000001 : 1;
            if (m_owner->PreTranslateMessage(&msg))
                return;
        }
        const QString text = e->text();
        if (text.size() == 1) {
            msg.message = WM_CHAR;
            msg.wParam = text.at(0).unicode();
            msg.lParam = 1;
            if (m_owner->PreTranslateMessage(&msg))
                return;
        }
        QComboBox::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (m_owner->m_paintsBox)
            return; // the window beneath shows its own painting
        if (!m_owner->IsOwnerDrawn() || isEditable()) {
            QComboBox::paintEvent(e);
            return;
        }
        // The box's frame and button as the style draws them, the field drawn by the control.
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        UINT state = ODS_COMBOBOXEDIT;
        if (hasFocus())
            state |= ODS_FOCUS | ODS_SELECTED;
        if (!isEnabled())
            state |= ODS_DISABLED;
        m_owner->DrawOwnerItem(&painter, field, currentIndex(), state);
    }

private:
    // Keys the field takes rather than the list: text and its editing.
    static bool ForField(const QKeyEvent* e)
    {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_F4:
            return false;
        default:
            return !e->text().isEmpty() || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                   e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Home ||
                   e->key() == Qt::Key_End;
        }
    }

    ComboBox* m_owner;
    bool m_dropped = false;
    bool m_closePending = false;
};

ComboBox::ComboBox(DWORD style, QWidget* parent) : Window(parent), m_box(new ComboWidget(this))
{
    ModifyStyle(0, style);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    m_box->setItemDelegate(new OwnerDrawDelegate(this));
    m_box->setGeometry(0, 0, width(), height());
    m_box->view()->parentWidget()->installEventFilter(m_box);
    m_box->view()->viewport()->installEventFilter(m_box);
    m_box->view()->installEventFilter(m_box);
    setFocusProxy(m_box);
    ApplyKind();
    // The user's pick, not the program's SetCurSel.
    QObject::connect(m_box, qOverload<int>(&QComboBox::activated), this, [this](int) {
        RepaintBox();
        Notify(CBN_SELCHANGE);
        static_cast<ComboWidget*>(m_box)->TellClosed();
    });
}

void ComboBox::ApplyKind()
{
    const bool editable = (GetStyle() & 0x3) == CBS_DROPDOWN;
    if (editable == m_box->isEditable())
        return;
    m_box->setEditable(editable);
    if (editable) {
        QObject::connect(m_box->lineEdit(), &QLineEdit::textEdited, this,
                         [this](const QString&) { Notify(CBN_EDITCHANGE); });
        m_box->lineEdit()->setLayoutDirection((m_exStyle & WS_EX_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
    }
}

void ComboBox::MakeChild(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    // The styles add to the box's own; a kind given replaces its kind.
    const DWORD kind = (style & 0x3) ? (style & 0x3) : (GetStyle() & 0x3);
    ModifyStyle(0x3 | WS_VISIBLE, ((style | WS_CHILD) & ~(0x3u | WS_VISIBLE)) | kind);
    ApplyKind();
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
}

void ComboBox::MeasureFixed()
{
    if ((GetStyle() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != CBS_OWNERDRAWFIXED)
        return;
    // The closed box (-1), then the list's items.
    for (int item : {-1, 0}) {
        MEASUREITEMSTRUCT measure;
        measure.CtlType = ODT_COMBOBOX;
        measure.CtlID = static_cast<UINT>(GetDlgCtrlID());
        measure.itemID = static_cast<UINT>(item);
        measure.itemHeight = static_cast<UINT>(item < 0 ? m_fieldHeight : m_itemHeight);
        CallProc(OCM_MEASUREITEM, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&measure));
        if (measure.itemHeight > 0 && measure.itemHeight < 0x8000)
            (item < 0 ? m_fieldHeight : m_itemHeight) = static_cast<int>(measure.itemHeight);
    }
}

BOOL ComboBox::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    DWORD exStyle = m_exStyle;
    PreCreateWindow(style, exStyle);
    ModifyStyleEx(~0u, exStyle);
    MakeChild(style, rect, parent, id);
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    PreSubclassWindow();
    ApplyKind();
    MeasureFixed();
    show();
    return TRUE;
}

BOOL ComboBox::CreateSubclassed(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    MakeChild(style, rect, parent, id);
    PreSubclassWindow();
    ApplyKind();
    MeasureFixed();
    show();
    return TRUE;
}

void ComboBox::ModifyStyleEx(DWORD remove, DWORD add)
{
    m_exStyle = (m_exStyle & ~remove) | add;
    Window::ModifyStyleEx(remove, add);
    const Qt::LayoutDirection direction = (m_exStyle & WS_EX_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight;
    if (QLineEdit* edit = m_box->lineEdit())
        edit->setLayoutDirection(direction);
    m_box->view()->setLayoutDirection(direction);
}

ComboBox::~ComboBox()
{
    static_cast<ComboWidget*>(m_box)->Detach();
    delete m_box;
}

int ComboBox::AddString(const std::u16string& text)
{
    if (!(GetStyle() & CBS_SORT))
        return InsertString(-1, text);
    int at = 0;
    while (at < m_box->count() && win::WStrICmp(FromQ(m_box->itemText(at)).c_str(), text.c_str()) <= 0)
        ++at;
    return InsertString(at, text);
}

int ComboBox::InsertString(int index, const std::u16string& text)
{
    const int count = m_box->count();
    if (index > count)
        return static_cast<int>(CB_ERR);
    const int at = index < 0 ? count : index;
    const QSignalBlocker quiet(m_box);
    const bool none = m_box->currentIndex() < 0;
    m_box->insertItem(at, ToQ(text));
    m_box->setItemData(at, QVariant::fromValue<qlonglong>(0), kDataRole);
    // Adding items selects none of them (Qt selects the first item of a list box).
    if (none && m_box->currentIndex() >= 0)
        m_box->setCurrentIndex(-1);
    return at;
}

int ComboBox::DeleteString(int index)
{
    if (index < 0 || index >= m_box->count())
        return static_cast<int>(CB_ERR);
    const QSignalBlocker quiet(m_box);
    m_box->removeItem(index);
    return m_box->count();
}

void ComboBox::ResetContent()
{
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    if (m_box->isEditable())
        m_box->setEditText(QString());
}

void ComboBox::Notify(UINT code)
{
    if (CallProc(OCM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(GetSafeHwnd())))
        return; // taken by the box
    NotifyParent(code);
}

void ComboBox::SetWindowText(const std::u16string& text)
{
    if (QLineEdit* edit = m_box->lineEdit()) {
        const QSignalBlocker quiet(edit);
        edit->setText(ToQ(text));
    }
    Window::SetWindowText(text);
}

std::u16string ComboBox::GetWindowText() const
{
    if (const QLineEdit* edit = m_box->lineEdit())
        return FromQ(edit->text());
    const int sel = GetCurSel();
    return sel >= 0 ? GetLBText(sel) : std::u16string();
}

int ComboBox::GetCount() const { return m_box->count(); }

std::u16string ComboBox::GetLBText(int index) const
{
    return index >= 0 && index < m_box->count() ? FromQ(m_box->itemText(index)) : std::u16string();
}

LPARAM ComboBox::GetItemData(int index) const
{
    if (index < 0 || index >= m_box->count())
        return CB_ERR;
    return static_cast<LPARAM>(m_box->itemData(index, kDataRole).toLongLong());
}

int ComboBox::SetItemData(int index, LPARAM data)
{
    if (index < 0 || index >= m_box->count())
        return static_cast<int>(CB_ERR);
    m_box->setItemData(index, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(data)), kDataRole);
    return 0;
}

int ComboBox::FindText(int start, const std::u16string& text, bool exact) const
{
    const int count = m_box->count();
    if (count == 0)
        return static_cast<int>(CB_ERR);
    const int first = start < 0 || start >= count ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        const std::u16string item = FromQ(m_box->itemText(i));
        if (exact) {
            if (win::WStrICmp(item.c_str(), text.c_str()) == 0)
                return i;
        } else if (item.size() >= text.size() &&
                   win::WStrICmp(item.substr(0, text.size()).c_str(), text.c_str()) == 0) {
            return i;
        }
    }
    return static_cast<int>(CB_ERR);
}

int ComboBox::FindString(int start, const std::u16string& text) const { return FindText(start, text, false); }

int ComboBox::FindStringExact(int start, const std::u16string& text) const { return FindText(start, text, true); }

int ComboBox::GetCurSel() const { return m_box->currentIndex(); }

int ComboBox::SetCurSel(int index)
{
    if (index >= m_box->count() || index < -1) {
        const QSignalBlocker quiet(m_box);
        m_box->setCurrentIndex(-1);
        return static_cast<int>(CB_ERR);
    }
    const QSignalBlocker quiet(m_box);
    m_box->setCurrentIndex(index);
    if (index < 0 && m_box->isEditable())
        m_box->setEditText(QString());
    RepaintBox();
    return index < 0 ? static_cast<int>(CB_ERR) : index;
}

int ComboBox::SelectString(int start, const std::u16string& text)
{
    const int found = FindString(start, text);
    if (found < 0)
        return static_cast<int>(CB_ERR);
    return SetCurSel(found);
}

BOOL ComboBox::SetEditSel(int start, int end)
{
    QLineEdit* edit = m_box->lineEdit();
    if (!edit)
        return FALSE;
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
        return TRUE;
    }
    const int from = std::min(start, length);
    const int to = end < 0 ? length : std::min(end, length);
    edit->setSelection(from, std::max(to - from, 0));
    return TRUE;
}

void ComboBox::ShowDropDown(BOOL show)
{
    if (show)
        m_box->showPopup();
    else {
        m_box->hidePopup();
        static_cast<ComboWidget*>(m_box)->TellClosed();
    }
}

BOOL ComboBox::GetDroppedState() const { return static_cast<const ComboWidget*>(m_box)->Dropped() ? TRUE : FALSE; }

int ComboBox::GetItemHeight(int index) const
{
    if (index < 0)
        return m_fieldHeight;
    if ((GetStyle() & CBS_OWNERDRAWVARIABLE) && index < m_box->count())
        if (const int own = m_box->itemData(index, kHeightRole).toInt(); own > 0)
            return own;
    return m_itemHeight;
}

int ComboBox::SetItemHeight(int index, int height)
{
    if (height <= 0 || height >= 0x8000)
        return static_cast<int>(CB_ERR);
    if (index < 0)
        m_fieldHeight = height;
    else if (!(GetStyle() & CBS_OWNERDRAWVARIABLE))
        m_itemHeight = height;
    else if (index < m_box->count())
        m_box->setItemData(index, height, kHeightRole);
    else
        return static_cast<int>(CB_ERR);
    return 0;
}

BOOL ComboBox::GetComboBoxInfo(COMBOBOXINFO* info) const
{
    if (!info || width() <= 2 + kButtonWidth || height() <= 2)
        return FALSE;
    const int w = width(), h = height();
    info->rcButton = RECT{w - 1 - kButtonWidth, 1, w - 1, h - 1};
    info->rcItem = RECT{2, 2, w - 2 - kButtonWidth, h - 2};
    info->stateButton = m_buttonDown ? STATE_SYSTEM_PRESSED : 0;
    info->hwndCombo = GetSafeHwnd();
    info->hwndItem = nullptr;
    info->hwndList = nullptr;
    return TRUE;
}

bool ComboBox::HasFocus() const
{
    return m_box->hasFocus() || (m_box->lineEdit() && m_box->lineEdit()->hasFocus());
}

void ComboBox::SetPaintsBox(bool paints)
{
    m_paintsBox = paints;
    RepaintBox();
}

void ComboBox::RepaintBox()
{
    Invalidate();
    m_box->update();
}

void ComboBox::SetButtonDown(bool down)
{
    if (m_buttonDown == down)
        return;
    m_buttonDown = down;
    RepaintBox();
}

int ComboBox::GetDroppedWidth() const { return m_droppedWidth > 0 ? m_droppedWidth : width(); }

int ComboBox::SetDroppedWidth(int width)
{
    m_droppedWidth = std::max(width, 0);
    return GetDroppedWidth();
}

void ComboBox::DrawOwnerItem(QPainter* painter, const QRect& rect, int index, UINT state)
{
    HDC dc = win::gdi::CreatePainterDC(painter, rect.right() + 1, rect.bottom() + 1);
    DRAWITEMSTRUCT draw;
    draw.CtlType = ODT_COMBOBOX;
    draw.CtlID = static_cast<UINT>(GetDlgCtrlID());
    draw.itemID = static_cast<UINT>(index);
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = state;
    draw.hDC = dc;
    draw.rcItem = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    draw.itemData = index >= 0 ? static_cast<ULONG_PTR>(GetItemData(index)) : 0;
    CallProc(OCM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&draw));
    DeleteDC(dc);
}

LRESULT ComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    const auto text = [lParam]() { return lParam ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string(); };
    switch (message) {
    case CB_ADDSTRING:
        return AddString(text());
    case CB_INSERTSTRING:
        return InsertString(index, text());
    case CB_DELETESTRING:
        return DeleteString(index);
    case CB_RESETCONTENT:
        ResetContent();
        return 0;
    case CB_GETCOUNT:
        return GetCount();
    case CB_GETCURSEL:
        return GetCurSel();
    case CB_SETCURSEL:
        return SetCurSel(index);
    case CB_GETLBTEXT:
        // lParam: a std::u16string that receives the text; answers its length.
        if (index < 0 || index >= GetCount() || !lParam)
            return CB_ERR;
        *reinterpret_cast<std::u16string*>(lParam) = GetLBText(index);
        return static_cast<LRESULT>(GetLBText(index).size());
    case CB_GETLBTEXTLEN:
        return index >= 0 && index < GetCount() ? static_cast<LRESULT>(GetLBText(index).size()) : CB_ERR;
    case CB_FINDSTRING:
        return FindString(index, text());
    case CB_FINDSTRINGEXACT:
        return FindStringExact(index, text());
    case CB_SELECTSTRING:
        return SelectString(index, text());
    case CB_GETITEMDATA:
        return GetItemData(index);
    case CB_SETITEMDATA:
        return SetItemData(index, lParam);
    case CB_SHOWDROPDOWN:
        ShowDropDown(static_cast<BOOL>(wParam));
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return GetDroppedState();
    case CB_SETITEMHEIGHT:
        return SetItemHeight(index, static_cast<int>(lParam));
    case CB_GETITEMHEIGHT:
        return GetItemHeight(index);
    case CB_GETDROPPEDWIDTH:
        return GetDroppedWidth();
    case CB_SETDROPPEDWIDTH:
        return SetDroppedWidth(index);
    case CB_SETEDITSEL:
        return SetEditSel(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                          static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
    default:
        break;
    }
    const LRESULT r = Window::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE)
        m_box->setGeometry(0, 0, width(), height());
    return r;
}

LRESULT ComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        // A closed box leaves Enter and Escape to its dialog; an open list takes them in its own window.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
        if (!m_classBrush)
            break;
        {
            const RECT client = GetClientRect();
            FillRect(reinterpret_cast<HDC>(wParam), &client, m_classBrush);
        }
        return TRUE;
    case WM_LBUTTONDOWN:
        // As a press on the box: the button held and the list opened.
        if (!isEnabled())
            return 0;
        SetButtonDown(true);
        if (!GetDroppedState())
            ShowDropDown(TRUE);
        return 0;
    case WM_LBUTTONUP:
        SetButtonDown(false);
        return 0;
    case WM_SETFONT:
        m_font = reinterpret_cast<HFONT>(wParam);
        if (m_font)
            m_box->setFont(win::gdi::FontOf(m_font->lf));
        if (lParam)
            RepaintBox();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    default:
        break;
    }
    return Window::DefWindowProc(message, wParam, lParam);
}

} // namespace win::ui
