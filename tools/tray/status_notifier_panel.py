#!/usr/bin/python3
'''The part of a desktop panel that shows a tray icon's menu: it finds the item a process registered
with the status-notifier watcher, asks it for its menu over the session bus and chooses an entry,
as a panel does when the user right-clicks the icon and clicks an entry.

    status_notifier_panel.py PID layout       the menu as the panel is about to show it, one entry a line:
                                              ID <tab> position path <tab> type <tab> enabled <tab> toggle <tab> label
    status_notifier_panel.py PID click ID     the entry ID (of the layout asked last) clicked
    status_notifier_panel.py PID choose LABEL the menu asked for and its entry labelled LABEL clicked
    status_notifier_panel.py PID tip          the icon's tool tip as the panel shows it: its title, then
                                              its text when it has one

It exits 2 when the process has no item, 3 when the item has no menu or the entry is not there.
'''

import sys
import time

import dbus

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'


def item_of(bus, pid):
    '''The service and object path of the item process `pid` registered, or None.'''
    watcher = bus.get_object(WATCHER, '/StatusNotifierWatcher')
    daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    for registered in watcher.Get(WATCHER, 'RegisteredStatusNotifierItems', dbus_interface=dbus.PROPERTIES_IFACE):
        service, _, path = str(registered).partition('/')
        try:
            owner = daemon.GetConnectionUnixProcessID(service, dbus_interface='org.freedesktop.DBus')
        except dbus.DBusException:
            continue  # an item whose program has gone
        if int(owner) == pid:
            return service, '/' + path if path else '/StatusNotifierItem'
    return None


def registered_item(bus, pid):
    found = item_of(bus, pid)
    if not found:
        print('process %d registered no status-notifier item' % pid, file=sys.stderr)
        sys.exit(2)
    service, path = found
    return service, bus.get_object(service, path)


def tip_of(item):
    '''The title and the text of the item's tool tip (icon name, icon pixmaps, title, text).'''
    _, _, title, text = item.Get(ITEM, 'ToolTip', dbus_interface=dbus.PROPERTIES_IFACE)
    return [str(part) for part in (title, text) if str(part)]


def menu_of(bus, pid):
    service, item = registered_item(bus, pid)
    menu = str(item.Get(ITEM, 'Menu', dbus_interface=dbus.PROPERTIES_IFACE))
    if not menu or menu == '/' or menu == '/NO_DBUSMENU':
        print('the item %s has no menu (%r)' % (service, menu), file=sys.stderr)
        sys.exit(3)
    return bus.get_object(service, menu)


def entries(node, path, out):
    '''(id, path, type, enabled, toggle state, label) of each child of a layout node, depth first.'''
    for position, child in enumerate(node[2]):
        child_id, props, _ = child
        here = path + [position]
        kind = str(props.get('type', 'standard'))
        enabled = bool(props.get('enabled', True))
        toggle = int(props.get('toggle-state', -1))
        label = str(props.get('label', '')).replace('_', '')
        if str(props.get('children-display', '')) == 'submenu':
            kind = 'submenu'
        out.append((int(child_id), here, kind, enabled, toggle, label))
        if kind == 'submenu':
            entries(child, here, out)
    return out


def layout(menu):
    # The panel tells the menu it is about to show it, then reads it.
    menu.Event(0, 'opened', dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())), dbus_interface=MENU)
    menu.AboutToShow(0, dbus_interface=MENU)
    _, root = menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU)
    return entries(root, [], [])


def click(menu, entry):
    menu.Event(entry, 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())), dbus_interface=MENU)
    try:
        menu.Event(0, 'closed', dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())), dbus_interface=MENU)
    except dbus.DBusException:
        pass  # the entry ended the program, or took its icon away



def main(argv):
    if len(argv) < 3 or argv[2] not in ('layout', 'click', 'choose', 'tip'):
        print(__doc__, file=sys.stderr)
        return 1
    bus = dbus.SessionBus()
    if argv[2] == 'tip':
        for part in tip_of(registered_item(bus, int(argv[1]))[1]):
            print(part)
        return 0
    menu = menu_of(bus, int(argv[1]))
    if argv[2] == 'layout':
        for entry_id, path, kind, enabled, toggle, label in layout(menu):
            print('%d\t%s\t%s\t%d\t%d\t%s' % (entry_id, '.'.join(map(str, path)), kind, enabled, toggle, label))
        return 0
    if argv[2] == 'click':
        click(menu, int(argv[3]))
        return 0
    for entry_id, _, kind, enabled, _, label in layout(menu):
        if label == argv[3] and kind != 'submenu':
            if not enabled:
                print('the entry %r is greyed' % label, file=sys.stderr)
                return 3
            click(menu, entry_id)
            return 0
    print('the menu has no entry %r' % argv[3], file=sys.stderr)
    return 3


if __name__ == '__main__':
    sys.exit(main(sys.argv))
