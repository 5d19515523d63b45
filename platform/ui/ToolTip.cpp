#include "platform/ui/ToolTip.h"

#include "platform/ui/Window.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace win::ui {

size_t CopyTipText(std::u16string_view text, char16_t* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    size_t n = std::min(text.size(), capacity - 1);
    // A high surrogate whose low half would be cut off goes too.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

namespace {

// Watches the owner and its window for the moments a shown tip no longer belongs on the screen. The
// owner relays only its mouse moves, and none comes while the pointer stands still: as it leaves, as
// the owner is pressed or hidden, or as the owner's window moves, changes its size or is maximised.
class OwnerWatch final : public QObject {
public:
    OwnerWatch(QWidget* owner, std::function<void()> hide) : m_owner(owner), m_hide(std::move(hide))
    {
        owner->installEventFilter(this);
        WatchWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_owner && type == QEvent::ParentChange)
            WatchWindow();
        const bool ownerAway = watched == m_owner && (type == QEvent::Leave || type == QEvent::Hide ||
                                                      type == QEvent::MouseButtonPress ||
                                                      type == QEvent::MouseButtonDblClick);
        const bool windowChanged = watched == m_window && (type == QEvent::Move || type == QEvent::Resize ||
                                                           type == QEvent::WindowStateChange);
        if (ownerAway || windowChanged)
            m_hide();
        return false;
    }

private:
    // The owner's top-level window, watched too (again after the owner changes its parent).
    void WatchWindow()
    {
        if (!m_owner)
            return;
        QWidget* window = m_owner->window();
        if (window == m_window)
            return;
        if (m_window && m_window != m_owner)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window != m_owner)
            m_window->installEventFilter(this);
    }

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_window;
    std::function<void()> m_hide;
};

} // namespace

ToolTipCtrl::ToolTipCtrl() = default;
ToolTipCtrl::~ToolTipCtrl() = default;

bool ToolTipCtrl::Create(Window* owner, DWORD style)
{
    if (m_owner || !owner)
        return false;
    m_owner = owner;
    m_style = style;
    m_ownerWatch = std::make_unique<OwnerWatch>(owner, [this] { Hide(); });
    return true;
}

ToolTipCtrl::Tool* ToolTipCtrl::Find(UINT id)
{
    auto it = std::find_if(m_tools.begin(), m_tools.end(), [id](const Tool& t) { return t.id == id; });
    return it == m_tools.end() ? nullptr : &*it;
}

const ToolTipCtrl::Tool* ToolTipCtrl::Find(UINT id) const { return const_cast<ToolTipCtrl*>(this)->Find(id); }

void ToolTipCtrl::AddTool(UINT id, const RECT& rect, const std::u16string& text)
{
    if (Tool* t = Find(id)) {
        t->rect = rect;
        t->text = text;
        if (m_shown == id && m_tip)
            SetTipText(text);
        return;
    }
    m_tools.push_back(Tool{id, rect, text});
}

void ToolTipCtrl::DelTool(UINT id)
{
    m_tools.erase(std::remove_if(m_tools.begin(), m_tools.end(), [id](const Tool& t) { return t.id == id; }),
                  m_tools.end());
    if (m_shown == id)
        Hide();
}

bool ToolTipCtrl::HasTool(UINT id) const { return Find(id) != nullptr; }

std::u16string ToolTipCtrl::GetToolText(UINT id) const
{
    const Tool* t = Find(id);
    return t ? t->text : std::u16string();
}

RECT ToolTipCtrl::GetToolRect(UINT id) const
{
    const Tool* t = Find(id);
    return t ? t->rect : RECT{};
}

void ToolTipCtrl::Activate(bool active)
{
    m_active = active;
    if (!active)
        Hide();
}

void ToolTipCtrl::SetTopmost()
{
    m_topmost = true;
    if (m_tip)
        m_tip->raise();
}

void ToolTipCtrl::Hide()
{
    m_shown = 0;
    if (m_tip)
        m_tip->hide();
}

void ToolTipCtrl::RelayEvent(UINT message, POINT client)
{
    if (!m_owner || message != WM_MOUSEMOVE)
        return;
    const Tool* over = nullptr;
    for (const Tool& t : m_tools)
        if (PtInRect(&t.rect, client.x, client.y)) {
            over = &t;
            break;
        }
    if (!m_active || !over || over->text.empty()) {
        Hide();
        return;
    }
    if (!m_tip) {
        m_tip = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
        m_tip->setMargin(2);
        // A tool's text may come from outside (a contact's name): never taken for rich text.
        m_tip->setTextFormat(Qt::PlainText);
    }
    SetTipText(over->text);
    if (m_shown != over->id || !m_tip->isVisible()) {
        // Below and right of the pointer, as the system places tips.
        const POINT screen = m_owner->ClientToScreen(client);
        m_tip->move(screen.x + 12, screen.y + 20);
    }
    m_shown = over->id;
    m_tip->show();
    if (m_topmost)
        m_tip->raise();
}

void ToolTipCtrl::SetMaxTipWidth(int width)
{
    m_maxWidth = width > 0 ? width : 0;
    if (m_tip && m_shown)
        if (const Tool* t = Find(m_shown))
            SetTipText(t->text);
}

void ToolTipCtrl::SetRightToLeft(bool on)
{
    m_rtl = on;
    if (m_tip)
        m_tip->setLayoutDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
}

void ToolTipCtrl::SetTipText(const std::u16string& text)
{
    QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_tip->setText(shown);
    m_tip->setLayoutDirection(m_rtl ? Qt::RightToLeft : Qt::LeftToRight);
    m_tip->setWordWrap(m_maxWidth > 0);
    m_tip->setMaximumWidth(m_maxWidth > 0 ? m_maxWidth : QWIDGETSIZE_MAX);
    m_tip->adjustSize();
}

bool ToolTipCtrl::IsShown() const { return m_shown != 0 && m_tip && m_tip->isVisible(); }

std::u16string ToolTipCtrl::ShownText() const
{
    if (!IsShown())
        return {};
    const Tool* t = Find(m_shown);
    return t ? t->text : std::u16string();
}

void ToolTipCtrl::HoverTool(Window* owner, const RECT& rect, const std::u16string& text, POINT client, DWORD extraStyle)
{
    if (!IsCreated())
        Create(owner, TTS_ALWAYSTIP | extraStyle);
    if (text.empty()) {
        DelTool(1);
        return;
    }
    AddTool(1, rect, text);
    Activate(true);
    SetTopmost();
    RelayEvent(WM_MOUSEMOVE, client);
}

void ToolTipCtrl::LeaveTool() { DelTool(1); }

} // namespace win::ui
