"""A minimal service for the D-Bus client's own tests: echoes a text,
refuses with a named error, and emits a signal on request."""

import dbus

BUS_NAME = 'io.github.tavrin.Echo'
MAIN_OBJ = '/io/github/tavrin/Echo'
MAIN_IFACE = 'io.github.tavrin.Echo'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Echo', 's', 's', 'ret = args[0]'),
        ('Refuse', '', '',
         'raise dbus.exceptions.DBusException("not today", name="io.github.tavrin.Error.Refused")'),
        ('Say', 's', '', 'self.EmitSignal("%s", "Said", "s", [args[0]])' % MAIN_IFACE),
    ])
