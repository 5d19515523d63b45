'''The desktop panel's status-notifier watcher, as a python3-dbusmock template: the programs' tray
icons register their items with it, it says a panel (a host) is there to show them, and it tells
which items registered.

Run it on a session bus with
    python3 -m dbusmock --session --template tools/tray/status_notifier_watcher.py
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False

def register_item(self, name):
    '''An item registers by the service name it owns.'''
    items = [str(i) for i in self.Get(MAIN_IFACE, 'RegisteredStatusNotifierItems')]
    if name and name not in items:
        items.append(str(name))
        self.Set(MAIN_IFACE, 'RegisteredStatusNotifierItems', dbus.Array(items, signature='s'))
        self.EmitSignal(MAIN_IFACE, 'StatusNotifierItemRegistered', 's', [name])


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
    })
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '', register_item),
        ('RegisterStatusNotifierHost', 's', '', ''),
    ])
