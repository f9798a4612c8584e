# -*- coding: utf-8 -*-
'''obexd receiving Object Push from phones, as Tavrin's receiving agent
sees it.

org.bluez.obex.AgentManager1 on /org/bluez/obex takes one agent at a time
(RegisterAgent(o) by its caller, UnregisterAgent(o)). With the parameter
"other_agent": true another program holds it already: RegisterAgent fails
with org.bluez.obex.Error.AlreadyExists.

A phone's push is started by the control call Push(address, name, data,
outcome): a server session (Session1, Destination = address) and a transfer
(Transfer1: Name, Size, Session, Status "queued") are made, and the agent's
org.bluez.obex.Agent1.AuthorizePush(transfer) is called. When the agent
answers with a path, the data is written there and the Status goes "active"
then, for outcome "complete", "complete"; for outcome "drop" half of the
data is written and the Status goes "error" (the phone's link went down);
for outcome "oversize" the transfer declares half the data's size, all of it
is written and reported in Transferred, and the transfer stays "active"
until Transfer1.Cancel() makes it "error" (log "Cancelled NAME").
An error answer makes the Status "error" without writing anything. Push
returns the transfer's path at once.

The control interface io.github.tavrin.ObexdServerMock on /org/bluez/obex:
Push(s address, s name, ay data, s outcome) -> o; GetLog() -> as, one line per
event ("Register", "Unregister", "AlreadyExists", "Authorized NAME PATH",
"Rejected NAME ERROR", "Complete NAME", "Error NAME", "Cancelled NAME");
Agents() -> u.
'''

import json

import dbus
import dbus.service
from gi.repository import GLib

from dbusmock import mockobject

BUS_NAME = 'org.bluez.obex'
MAIN_OBJ = '/org/bluez/obex'
MAIN_IFACE = 'org.bluez.obex.AgentManager1'
SYSTEM_BUS = False

AGENT_IFACE = 'org.bluez.obex.Agent1'
SESSION_IFACE = 'org.bluez.obex.Session1'
TRANSFER_IFACE = 'org.bluez.obex.Transfer1'
CONTROL_IFACE = 'io.github.tavrin.ObexdServerMock'
SERVER_PATH = '/org/bluez/obex/server'

STATE = {
    'other_agent': False,
    'agent': None,  # (sender, path)
    'log': [],
    'next_session': 0,
}


def load(mock, parameters):
    if isinstance(parameters, str):
        parameters = json.loads(parameters or '{}')
    STATE['other_agent'] = bool(parameters.get('other_agent', False))
    MAIN[:] = [mock]


MAIN = []


def Log(line):
    STATE['log'].append(line)


@dbus.service.method(MAIN_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def RegisterAgent(_manager, path, sender=None):
    if STATE['other_agent'] or STATE['agent'] is not None:
        Log('AlreadyExists')
        raise dbus.exceptions.DBusException('Already Exists', name='org.bluez.obex.Error.AlreadyExists')
    STATE['agent'] = (str(sender), str(path))
    Log('Register')


@dbus.service.method(MAIN_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def UnregisterAgent(_manager, path, sender=None):
    if STATE['agent'] != (str(sender), str(path)):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.obex.Error.DoesNotExist')
    STATE['agent'] = None
    Log('Unregister')


def Changed(transfer, **values):
    changed = {}
    for key, value in values.items():
        if isinstance(value, int):
            variant = dbus.UInt64(value, variant_level=1)
        else:
            variant = dbus.String(value, variant_level=1)
        transfer.props[TRANSFER_IFACE][key] = variant
        changed[key] = variant
    transfer.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [TRANSFER_IFACE, changed, []])


@dbus.service.method(CONTROL_IFACE, in_signature='ssays', out_signature='o')
def Push(self, address, name, data, outcome):
    number = STATE['next_session']
    STATE['next_session'] += 1
    session_path = f'{SERVER_PATH}/session{number}'
    transfer_path = session_path + '/transfer0'
    main = MAIN[0]
    main.AddObject(session_path, SESSION_IFACE, {
        'Destination': dbus.String(str(address), variant_level=1),
        'Source': dbus.String('00:0A:3A:11:22:33', variant_level=1),
        'Target': dbus.String('00001105-0000-1000-8000-00805f9b34fb', variant_level=1),
    }, [])
    main.AddObject(transfer_path, TRANSFER_IFACE, {
        'Status': dbus.String('queued', variant_level=1),
        'Name': dbus.String(str(name), variant_level=1),
        'Size': dbus.UInt64(len(data) // 2 if outcome == 'oversize' else len(data), variant_level=1),
        'Session': dbus.ObjectPath(session_path, variant_level=1),
        'Filename': dbus.String('', variant_level=1),
    }, [('Cancel', '', '', lambda _transfer: cancelled())])
    transfer = mockobject.objects[transfer_path]
    content = bytes(bytearray(data))

    def cancelled():
        Log(f'Cancelled {name}')
        Changed(transfer, Status='error')

    def authorized(path):
        Log(f'Authorized {name} {path}')
        written = content[:len(content) // 2] if outcome == 'drop' else content
        with open(str(path), 'wb') as out:
            out.write(written)
        Changed(transfer, Status='active')
        Changed(transfer, Transferred=len(written))
        if outcome == 'oversize':
            return  # more than declared: the agent is to cancel it

        def finish():
            Changed(transfer, Status='complete' if outcome == 'complete' else 'error')
            Log(('Complete ' if outcome == 'complete' else 'Error ') + str(name))
            return False
        GLib.timeout_add(20, finish)

    def rejected(e):
        Log(f'Rejected {name} {e.get_dbus_name()}')
        Changed(transfer, Status='error')

    agent = STATE['agent']
    if agent is None:
        rejected(dbus.exceptions.DBusException('no agent', name='org.bluez.obex.Error.NoAgent'))
    else:
        self.connection.call_async(agent[0], agent[1], AGENT_IFACE, 'AuthorizePush', 'o',
                                   [dbus.ObjectPath(transfer_path)], authorized, rejected, timeout=90)
    return dbus.ObjectPath(transfer_path)


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='as')
def GetLog(_self):
    return dbus.Array(STATE['log'], signature='s')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='u')
def Agents(_self):
    return dbus.UInt32(0 if STATE['agent'] is None else 1)
