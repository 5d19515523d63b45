#include "platform/ui/Menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <unordered_set>

namespace win::ui {
namespace {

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

MenuItem* ItemOf(HMENU menu, UINT item, UINT by)
{
    if (!IsMenu(menu))
        return nullptr;
    if (by & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem& i : menu->items)
        if (!(i.flags & MF_SEPARATOR) && i.id == item)
            return &i;
    return nullptr;
}

QString QText(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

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
    delete menu;
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return menu && Menus().count(menu) ? TRUE : FALSE; }

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const std::u16string& text)
{
    if (!IsMenu(menu))
        return FALSE;
    menu->items.push_back(MenuItem{id, flags & ~MF_BYPOSITION, text});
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

UINT_PTR TrackPopupMenu(HMENU menu, UINT flags, int x, int y, Window* owner)
{
    if (!IsMenu(menu))
        return 0;
    UINT_PTR chosen = 0;
    if (Tracker()) {
        chosen = Tracker()(*menu, POINT{x, y});
    } else {
        QMenu popup;
        for (const MenuItem& i : menu->items) {
            if (i.flags & MF_SEPARATOR) {
                popup.addSeparator();
                continue;
            }
            QAction* a = popup.addAction(QText(i.text));
            a->setData(QVariant::fromValue<qulonglong>(i.id));
            a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
            if (i.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
        if (QAction* a = popup.exec(QPoint(x, y)))
            chosen = static_cast<UINT_PTR>(a->data().toULongLong());
    }
    // The model may have changed while the menu was open; a grayed or unknown choice is none.
    if (chosen) {
        const MenuItem* i = IsMenu(menu) ? ItemOf(menu, static_cast<UINT>(chosen), MF_BYCOMMAND) : nullptr;
        if (!i || (i->flags & (MF_GRAYED | MF_DISABLED)))
            chosen = 0;
    }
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

} // namespace win::ui
