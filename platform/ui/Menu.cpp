#include "platform/ui/Menu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidgetAction>

#include <algorithm>
#include <unordered_set>

namespace win::ui {
namespace {

constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT;
constexpr int kPlainHeight = 20, kPlainSeparator = 7, kPlainMargin = 40;
// The desktop widens each owner-drawn item by a check mark's width beyond what its owner measured
// (the owner draws over the whole item): menus measured as their text's width and its indent alone
// keep a margin after the longest text.
constexpr int kOwnerDrawnCheckWidth = 15;

std::unordered_set<Menu*>& Menus()
{
    static thread_local std::unordered_set<Menu*> menus;
    return menus;
}

MenuTracker& Tracker()
{
    static thread_local MenuTracker tracker;
    return tracker;
}

MenuTrack& Track()
{
    static thread_local MenuTrack track;
    return track;
}

// The position of an item by position or command id (submenus are not searched), -1 for none.
int IndexOf(HMENU menu, UINT item, UINT by)
{
    if (!IsMenu(menu))
        return -1;
    if (by & MF_BYPOSITION)
        return item < menu->items.size() ? static_cast<int>(item) : -1;
    // A popup item's id is its submenu handle; by command it is found by the handle's low 32 bits, the
    // id an owner-draw callback carries. Separators answer to their id only when no other item does.
    for (const bool separators : {false, true})
        for (size_t n = 0; n < menu->items.size(); ++n) {
            const MenuItem& i = menu->items[n];
            if (static_cast<bool>(i.flags & MF_SEPARATOR) == separators && static_cast<UINT>(i.id) == item)
                return static_cast<int>(n);
        }
    return -1;
}

MenuItem* ItemOf(HMENU menu, UINT item, UINT by)
{
    const int n = IndexOf(menu, item, by);
    return n < 0 ? nullptr : &menu->items[static_cast<size_t>(n)];
}

MenuItem MakeItem(UINT flags, UINT_PTR id, const std::u16string& text)
{
    MenuItem item{id, flags & ~MF_BYPOSITION, text, nullptr, 0};
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(id);
    return item;
}

QString QText(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

UINT ItemState(const MenuItem& item, UINT state)
{
    if (item.flags & MF_GRAYED)
        state |= ODS_GRAYED;
    if (item.flags & MF_DISABLED)
        state |= ODS_DISABLED;
    if (item.flags & MF_CHECKED)
        state |= ODS_CHECKED;
    if (item.flags & MF_DEFAULT)
        state |= ODS_DEFAULT;
    return state;
}

UINT ItemId(const MenuItem& item) { return static_cast<UINT>(item.id); }

// A chosen id is valid when an enabled item of the menu or one of its submenus carries it.
bool Choosable(HMENU menu, UINT_PTR id)
{
    if (!IsMenu(menu))
        return false;
    for (const MenuItem& i : menu->items) {
        if (i.popup) {
            if (Choosable(i.popup, id))
                return true;
        } else if (!(i.flags & MF_SEPARATOR) && i.id == id) {
            return !(i.flags & (MF_GRAYED | MF_DISABLED));
        }
    }
    return false;
}

// An owner-drawn item inside the real popup: sized by the measure callback, painted by the draw
// callback, selected while the pointer is over it; a release on it chooses it.
class OwnerDrawnWidget : public QWidget {
public:
    OwnerDrawnWidget(HMENU menu, int position, Window* owner, QAction* action, QMenu* popup, QMenu* submenu = nullptr)
        : m_menu(menu), m_position(position), m_owner(owner), m_action(action), m_popup(popup), m_submenu(submenu)
    {
        // At least as wide as it measured and a check mark: the menu widens every item to its longest.
        const SIZE size = MeasureMenuItem(menu, position, owner);
        setMinimumWidth(size.cx + kOwnerDrawnCheckWidth);
        setFixedHeight(size.cy);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool selected = underMouse() || m_popup->activeAction() == m_action;
        QPainter painter(this);
        painter.drawImage(0, 0, PaintMenuItem(m_menu, m_position, selected ? ODS_SELECTED : 0, width(), m_owner));
    }
    void enterEvent(QEnterEvent*) override
    {
        update();
        // An item that opens a submenu opens it beside itself while the pointer is on it.
        if (m_submenu && m_action->isEnabled() && !m_submenu->isVisible())
            m_submenu->popup(mapToGlobal(QPoint(width(), 0)));
    }
    void leaveEvent(QEvent*) override { update(); }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press on an item that opens a submenu opens it, as the pointer's arrival does.
        if (e->button() == Qt::LeftButton && m_submenu && m_action->isEnabled() && !m_submenu->isVisible())
            m_submenu->popup(mapToGlobal(QPoint(width(), 0)));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && m_action->isEnabled() && !m_submenu) {
            m_action->trigger();
            for (QWidget* w = m_popup; w; w = qobject_cast<QMenu*>(w->parentWidget()))
                w->close();
        }
    }

private:
    HMENU m_menu;
    int m_position;
    Window* m_owner;
    QAction* m_action;
    QMenu* m_popup;
    QMenu* m_submenu;
};

void BuildPopup(QMenu& popup, HMENU menu, Window* owner, UINT_PTR& chosen)
{
    for (size_t n = 0; n < menu->items.size(); ++n) {
        const MenuItem& i = menu->items[n];
        const bool enabled = !(i.flags & (MF_GRAYED | MF_DISABLED));
        if ((i.flags & MF_SEPARATOR) && !(i.flags & MF_OWNERDRAW)) {
            popup.addSeparator();
            continue;
        }
        if (i.popup && IsMenu(i.popup) && (i.flags & MF_OWNERDRAW)) {
            auto* sub = new QMenu(&popup);
            BuildPopup(*sub, i.popup, owner, chosen);
            // A choice in the submenu ends the whole menu.
            QObject::connect(sub, &QMenu::triggered, &popup, [&popup] { popup.close(); });
            auto* wa = new QWidgetAction(&popup);
            wa->setDefaultWidget(new OwnerDrawnWidget(menu, static_cast<int>(n), owner, wa, &popup, sub));
            wa->setEnabled(enabled);
            popup.addAction(wa);
            continue;
        }
        if (i.popup && IsMenu(i.popup)) {
            QMenu* sub = popup.addMenu(QText(i.text));
            sub->setEnabled(enabled);
            BuildPopup(*sub, i.popup, owner, chosen);
            continue;
        }
        QAction* a = nullptr;
        if (i.flags & MF_OWNERDRAW) {
            auto* wa = new QWidgetAction(&popup);
            wa->setDefaultWidget(new OwnerDrawnWidget(menu, static_cast<int>(n), owner, wa, &popup));
            popup.addAction(wa);
            a = wa;
        } else {
            a = popup.addAction(QText(i.text));
            if (i.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
        a->setEnabled(enabled && !(i.flags & MF_SEPARATOR));
        const UINT_PTR id = i.id;
        QObject::connect(a, &QAction::triggered, &popup, [&chosen, id] { chosen = id; });
    }
}

} // namespace

HMENU CreatePopupMenu()
{
    auto* menu = new Menu;
    Menus().insert(menu);
    return menu;
}

BOOL DestroyMenu(HMENU menu)
{
    if (!IsMenu(menu))
        return FALSE;
    Menus().erase(menu);
    for (const MenuItem& i : menu->items)
        if (i.popup)
            DestroyMenu(i.popup);
    delete menu;
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return menu && Menus().count(menu) ? TRUE : FALSE; }

HMENU LoadMenuFromTable(const std::vector<MenuTemplateItem>& items)
{
    HMENU menu = CreatePopupMenu();
    for (const MenuTemplateItem& t : items) {
        if (t.flags & MF_POPUP)
            AppendMenuW(menu, t.flags, reinterpret_cast<UINT_PTR>(LoadMenuFromTable(t.children)), t.text);
        else
            AppendMenuW(menu, t.flags, t.id, t.text);
    }
    return menu;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const std::u16string& text)
{
    if (!IsMenu(menu))
        return FALSE;
    menu->items.push_back(MakeItem(flags, id, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR id, const std::u16string& text)
{
    if (!IsMenu(menu))
        return FALSE;
    size_t at = menu->items.size();
    if (flags & MF_BYPOSITION) {
        if (item < at)
            at = item;
    } else {
        const int n = IndexOf(menu, item, MF_BYCOMMAND);
        if (n < 0)
            return FALSE;
        at = static_cast<size_t>(n);
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, id, text));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR id, const std::u16string& text)
{
    MenuItem* i = ItemOf(menu, item, flags & MF_BYPOSITION);
    if (!i)
        return FALSE;
    MenuItem next = MakeItem(flags, id, text);
    next.data = i->data;
    if (i->popup && i->popup != next.popup)
        DestroyMenu(i->popup);
    *i = std::move(next);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT by)
{
    const int n = IndexOf(menu, item, by);
    if (n < 0)
        return FALSE;
    menu->items.erase(menu->items.begin() + n);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT by)
{
    const int n = IndexOf(menu, item, by);
    if (n < 0)
        return FALSE;
    HMENU popup = menu->items[static_cast<size_t>(n)].popup;
    menu->items.erase(menu->items.begin() + n);
    if (popup)
        DestroyMenu(popup);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuState(HMENU menu, UINT item, UINT by)
{
    const MenuItem* i = ItemOf(menu, item, by);
    return i ? i->flags : static_cast<UINT>(-1);
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    MenuItem* i = ItemOf(menu, item, enable & MF_BYPOSITION);
    if (!i)
        return static_cast<UINT>(-1);
    const UINT previous = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    MenuItem* i = ItemOf(menu, item, check & MF_BYPOSITION);
    if (!i)
        return static_cast<DWORD>(-1);
    const DWORD previous = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    const MenuItem* i = position < 0 ? nullptr : ItemOf(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return i ? i->popup : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    const MenuItem* i = position < 0 ? nullptr : ItemOf(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return i && !i->popup ? ItemId(*i) : static_cast<UINT>(-1);
}

std::u16string GetMenuStringW(HMENU menu, UINT item, UINT by, int max)
{
    const MenuItem* i = ItemOf(menu, item, by);
    if (!i)
        return {};
    return max < 0 ? i->text : i->text.substr(0, static_cast<size_t>(max));
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    if (!IsMenu(menu))
        return FALSE;
    MenuItem* target = item == static_cast<UINT>(-1) ? nullptr : ItemOf(menu, item, byPosition ? MF_BYPOSITION : 0);
    if (item != static_cast<UINT>(-1) && !target)
        return FALSE;
    for (MenuItem& i : menu->items)
        i.flags &= ~MF_DEFAULT;
    if (target)
        target->flags |= MF_DEFAULT;
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info)
{
    const MenuItem* i = info ? ItemOf(menu, item, byPosition ? MF_BYPOSITION : 0) : nullptr;
    if (!i)
        return FALSE;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = i->flags & (MFT_OWNERDRAW | MFT_SEPARATOR);
    if (info->fMask & MIIM_STATE)
        info->fState = (i->flags & (MF_GRAYED | MF_DISABLED) ? MFS_GRAYED : 0) | (i->flags & (MF_CHECKED | MF_DEFAULT));
    if (info->fMask & MIIM_ID)
        info->wID = i->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = i->popup;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = i->data;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE))
        info->text = i->flags & MF_SEPARATOR ? std::u16string() : i->text;
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info)
{
    MenuItem* i = info ? ItemOf(menu, item, byPosition ? MF_BYPOSITION : 0) : nullptr;
    if (!i)
        return FALSE;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        i->flags = (i->flags & ~(MFT_OWNERDRAW | MFT_SEPARATOR)) | (info->fType & (MFT_OWNERDRAW | MFT_SEPARATOR));
    if (info->fMask & MIIM_STATE) {
        i->flags &= ~(MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
        if (info->fState & MFS_GRAYED)
            i->flags |= MF_GRAYED;
        i->flags |= info->fState & (MFS_CHECKED | MFS_DEFAULT);
    }
    if (info->fMask & MIIM_ID)
        i->id = info->wID;
    if (info->fMask & MIIM_SUBMENU) {
        i->popup = info->hSubMenu;
        i->flags = info->hSubMenu ? i->flags | MF_POPUP : i->flags & ~MF_POPUP;
    }
    if (info->fMask & MIIM_DATA)
        i->data = info->dwItemData;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE))
        i->text = info->text;
    return TRUE;
}

HMENU CreateSystemMenu()
{
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(m, MF_SEPARATOR, 0, u"");
    AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    return m;
}

SIZE MeasureMenuItem(HMENU menu, int position, Window* owner)
{
    const MenuItem* i = position < 0 ? nullptr : ItemOf(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!i)
        return SIZE{0, 0};
    if (i->flags & MF_OWNERDRAW) {
        MEASUREITEMSTRUCT m;
        m.itemID = ItemId(*i);
        m.itemData = i->data;
        if (menu->ownerDraw)
            menu->ownerDraw->MeasureItem(&m);
        else if (owner)
            owner->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
        return SIZE{static_cast<LONG>(m.itemWidth), static_cast<LONG>(m.itemHeight)};
    }
    if (i->flags & MF_SEPARATOR)
        return SIZE{kPlainMargin, kPlainSeparator};
    const QFontMetrics metrics(QApplication::font());
    return SIZE{metrics.horizontalAdvance(QText(i->text)) + kPlainMargin, kPlainHeight};
}

QImage PaintMenuItem(HMENU menu, int position, UINT state, int width, Window* owner)
{
    const MenuItem* i = position < 0 ? nullptr : ItemOf(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!i)
        return {};
    const SIZE size = MeasureMenuItem(menu, position, owner);
    QImage image(std::max(width, 1), std::max<int>(size.cy, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (i->flags & MF_OWNERDRAW) {
        HDC dc = win::gdi::CreatePainterDC(&painter, image.width(), image.height());
        win::gdi::SetPainterImage(dc, &image);
        DRAWITEMSTRUCT d;
        d.itemID = ItemId(*i);
        d.itemState = ItemState(*i, state);
        d.hwndItem = menu;
        d.hDC = dc;
        d.rcItem = RECT{0, 0, image.width(), image.height()};
        d.itemData = i->data;
        if (menu->ownerDraw)
            menu->ownerDraw->DrawItem(&d);
        else if (owner)
            owner->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
        DeleteDC(dc);
    } else if (i->flags & MF_SEPARATOR) {
        painter.setPen(Qt::gray);
        painter.drawLine(0, image.height() / 2, image.width(), image.height() / 2);
    } else {
        if (state & ODS_SELECTED)
            image.fill(Qt::lightGray);
        painter.setPen(i->flags & (MF_GRAYED | MF_DISABLED) ? Qt::gray : Qt::black);
        painter.drawText(QRect(kPlainMargin / 2, 0, image.width(), image.height()), Qt::AlignVCenter,
                         QText(i->text.substr(0, i->text.find(u'\t'))));
    }
    return image;
}

namespace {

// The toolkit keeps a popup inside the screen's work area. A menu asked for on a panel that keeps a
// strip of the screen free for itself (the call's side bar docked at an edge) would then open beside
// the panel, away from the button that opened it: such a menu is kept on the whole screen instead.
class PanelAwarePopup final : public QMenu {
public:
    // Where the menu is asked to open (its top-left corner), for a point (the click) it aligns to.
    void SetWanted(QPoint wanted, QPoint point)
    {
        m_wanted = wanted;
        m_point = point;
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QMenu::showEvent(e);
        QScreen* screen = QGuiApplication::screenAt(m_point);
        if (!screen || screen->availableGeometry().contains(m_point))
            return;
        const QRect full = screen->geometry();
        const QPoint at(std::clamp(m_wanted.x(), full.left(), std::max(full.left(), full.right() + 1 - width())),
                        std::clamp(m_wanted.y(), full.top(), std::max(full.top(), full.bottom() + 1 - height())));
        if (at != pos())
            move(at);
    }

private:
    QPoint m_wanted, m_point;
};

} // namespace

UINT_PTR TrackPopupMenu(HMENU menu, UINT flags, int x, int y, Window* owner)
{
    if (!IsMenu(menu))
        return 0;
    Track() = MenuTrack{menu, POINT{x, y}, flags, owner};
    // The menu takes the mouse, as a menu does on Windows: a window that held it (a list that follows
    // the pointer) loses it for good. A grab kept through the menu would take the pointer's entering
    // and leaving from the menu's items, so a submenu would never open under the pointer.
    Window::ReleaseCapture();
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    UINT_PTR chosen = 0;
    if (Tracker()) {
        chosen = Tracker()(*menu, POINT{x, y});
    } else {
        PanelAwarePopup popup;
        BuildPopup(popup, menu, owner, chosen);
        QPoint at(x, y);
        if (flags & TPM_RIGHTALIGN)
            at.rx() -= popup.sizeHint().width();
        else if (flags & TPM_CENTERALIGN)
            at.rx() -= popup.sizeHint().width() / 2;
        popup.SetWanted(at, QPoint(x, y));
        popup.exec(at);
    }
    Track() = MenuTrack{};
    // The model may have changed while the menu was open; a grayed or unknown choice is none.
    if (chosen && !Choosable(menu, chosen))
        chosen = 0;
    if (flags & TPM_RETURNCMD)
        return chosen;
    if (chosen && owner)
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen ? 1 : 0;
}

BOOL EndMenu()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return TRUE;
    }
    return FALSE;
}

void SetMenuTracker(MenuTracker tracker) { Tracker() = std::move(tracker); }

const MenuTrack& CurrentMenuTrack() { return Track(); }

} // namespace win::ui
