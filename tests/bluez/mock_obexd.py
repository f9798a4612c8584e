# -*- coding: utf-8 -*-
'''obexd on the session bus, as Tavrin's Object Push client sees it.

org.bluez.obex.Client1 on /org/bluez/obex makes Object Push sessions
("opp" only) under /org/bluez/obex/client/sessionN; each session's
org.bluez.obex.ObjectPush1.SendFile makes a transfer object
<session>/transferM whose Status and Transferred change through
PropertiesChanged signals. After its last status ("complete" or "error")
a transfer object is removed, as obexd removes it.

What the phone at an address does is chosen per address (SetBehaviour, or
the "behaviours" parameter; "default" for any other address):
  complete  queued, then active in steps, then complete
  early     every signal of a complete transfer is sent before the reply to
            SendFile, then the object goes
  final     the reply to SendFile already says "complete"; no signal follows
  decline   queued, then error (the phone's user said no)
  fail      part of the bytes, then error
  stall     part of the bytes, then nothing more
  silent    queued for good (nobody answers the phone's prompt)
  slow      complete, in many small steps
  vanish    part of the bytes, then the whole service leaves the bus
  norecord  CreateSession fails: the phone offers no Object Push record
Transfer1.Cancel ends a running transfer with status error.

Parameters (JSON): behaviours {address: behaviour}, steps (4), interval_ms
(40), slow_steps (200), inbox (a folder: completed files are copied there).

The control interface io.github.tavrin.ObexdMock on /org/bluez/obex:
SetBehaviour(address, behaviour); Log() -> as, one line per event
("CreateSession DEST TARGET SOURCE", "SendFile NAME SIZE", "Cancel NAME",
"Complete NAME SIZE", "Error NAME", "RemoveSession DEST"); Sessions() -> u,
the sessions open now.
'''

import os
import shutil

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

BUS_NAME = 'org.bluez.obex'
MAIN_OBJ = '/'
SYSTEM_BUS = False
IS_OBJECT_MANAGER = True

CLIENT_IFACE = 'org.bluez.obex.Client1'
SESSION_IFACE = 'org.bluez.obex.Session1'
PUSH_IFACE = 'org.bluez.obex.ObjectPush1'
TRANSFER_IFACE = 'org.bluez.obex.Transfer1'
CONTROL_IFACE = 'io.github.tavrin.ObexdMock'
OBEX_PATH = '/org/bluez/obex'
CLIENT_PATH = OBEX_PATH + '/client'

STATE = {
    'behaviours': {},
    'steps': 4,
    'interval_ms': 40,
    'slow_steps': 200,
    'inbox': '',
    'log': [],
    'next_session': 0,
    'sessions': {},   # session path -> destination
    'transfers': {},  # transfer path -> dict(name, size, filename, timer, done)
}


def load(mock, parameters):
    STATE['behaviours'] = dict(parameters.get('behaviours', {}))
    for key in ('steps', 'interval_ms', 'slow_steps'):
        if key in parameters:
            STATE[key] = int(parameters[key])
    STATE['inbox'] = str(parameters.get('inbox', ''))

    mock.AddObject(OBEX_PATH, CLIENT_IFACE, {}, [
        ('CreateSession', 'sa{sv}', 'o', CreateSession),
        ('RemoveSession', 'o', '', RemoveSession),
    ])
    obex = mockobject.objects[OBEX_PATH]
    obex.AddMethods(CONTROL_IFACE, [
        ('SetBehaviour', 'ss', '', SetBehaviour),
        ('Log', '', 'as', lambda self: dbus.Array(STATE['log'], signature='s')),
        ('Sessions', '', 'u', lambda self: dbus.UInt32(len(STATE['sessions']))),
    ])


def Log(line):
    STATE['log'].append(line)


def Failed(text):
    return dbus.exceptions.DBusException(text, name='org.bluez.obex.Error.Failed')


def BehaviourOf(destination):
    return STATE['behaviours'].get(destination, STATE['behaviours'].get('default', 'complete'))


def SetBehaviour(_self, address, behaviour):
    STATE['behaviours'][str(address)] = str(behaviour)


def CreateSession(self, destination, args):
    target = str(args.get('Target', ''))
    source = str(args.get('Source', ''))
    Log(f'CreateSession {destination} {target} {source}')
    if target.lower() != 'opp':
        raise dbus.exceptions.DBusException('Invalid target', name='org.bluez.obex.Error.InvalidArguments')
    if BehaviourOf(str(destination)) == 'norecord':
        raise Failed('Unable to find service record')

    path = f'{CLIENT_PATH}/session{STATE["next_session"]}'
    STATE['next_session'] += 1
    properties = {
        'Source': dbus.String(source, variant_level=1),
        'Destination': dbus.String(destination, variant_level=1),
        'Channel': dbus.Byte(9, variant_level=1),
        'Target': dbus.String('00001105-0000-1000-8000-00805f9b34fb', variant_level=1),
        'Root': dbus.String('', variant_level=1),
    }
    self.AddObject(path, SESSION_IFACE, properties, [])
    mockobject.objects[path].AddMethods(PUSH_IFACE, [('SendFile', 's', 'oa{sv}', SendFile)])
    STATE['sessions'][path] = str(destination)
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), {SESSION_IFACE: properties}])
    return dbus.ObjectPath(path)


def RemoveSession(self, session):
    session = str(session)
    if session not in STATE['sessions']:
        raise dbus.exceptions.DBusException('Invalid session', name='org.bluez.obex.Error.InvalidArguments')
    for path in [p for p in STATE['transfers'] if p.startswith(session + '/')]:
        Finish(path, 'error')
    Log(f'RemoveSession {STATE["sessions"].pop(session)}')
    self.RemoveObject(session)
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                                       [dbus.ObjectPath(session), [SESSION_IFACE, PUSH_IFACE]])


def Changed(path, **values):
    transfer = mockobject.objects.get(path)
    if transfer is None:
        return
    changed = {}
    for key, value in values.items():
        variant = dbus.UInt64(value, variant_level=1) if key == 'Transferred' else dbus.String(value, variant_level=1)
        transfer.props[TRANSFER_IFACE][key] = variant
        changed[key] = variant
    transfer.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [TRANSFER_IFACE, changed, []])


def Finish(path, status, signal=True):
    '''The last status of a transfer, then the object goes.'''
    info = STATE['transfers'].pop(path, None)
    if info is None:
        return
    if info.get('timer'):
        GLib.source_remove(info['timer'])
    if status == 'complete':
        Log(f'Complete {info["name"]} {info["size"]}')
        if STATE['inbox']:
            shutil.copyfile(info['filename'], os.path.join(STATE['inbox'], info['name']))
    else:
        Log(f'Error {info["name"]}')
    if signal:
        if status == 'complete':
            Changed(path, Status='active', Transferred=info['size'])
        Changed(path, Status=status)
    if path in mockobject.objects:
        mockobject.objects[OBEX_PATH].RemoveObject(path)
        mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                                           [dbus.ObjectPath(path), [TRANSFER_IFACE]])


def Cancel(self):
    path = self.path
    if path not in STATE['transfers']:
        raise dbus.exceptions.DBusException('Not Authorized', name='org.bluez.obex.Error.NotAuthorized')
    Log(f'Cancel {STATE["transfers"][path]["name"]}')
    Finish(path, 'error')


def Step(path, behaviour, steps):
    '''One timer tick of a running transfer; returns whether to tick again.'''
    info = STATE['transfers'].get(path)
    if info is None:
        return False
    info['tick'] += 1
    tick, size = info['tick'], info['size']
    if behaviour == 'silent':
        return True
    if behaviour == 'decline':
        info['timer'] = 0
        Finish(path, 'error')
        return False
    if behaviour in ('fail', 'stall', 'vanish') and tick > steps // 2:
        if behaviour == 'fail':
            info['timer'] = 0
            Finish(path, 'error')
            return False
        if behaviour == 'vanish':
            os._exit(0)
        return True  # stall: nothing more
    if tick >= steps:
        info['timer'] = 0
        Finish(path, 'complete')
        return False
    Changed(path, Status='active', Transferred=size * tick // steps)
    return True


def SendFile(self, sourcefile):
    sourcefile = str(sourcefile)
    if not os.path.isabs(sourcefile):
        raise dbus.exceptions.DBusException('Invalid path', name='org.bluez.obex.Error.InvalidArguments')
    try:
        size = os.stat(sourcefile).st_size
        with open(sourcefile, 'rb'):
            pass
    except OSError as e:
        raise Failed(e.strerror)
    session = self.path
    name = os.path.basename(sourcefile)
    Log(f'SendFile {name} {size}')
    number = 0
    while f'{session}/transfer{number}' in mockobject.objects:
        number += 1
    path = f'{session}/transfer{number}'
    behaviour = BehaviourOf(STATE['sessions'].get(session, ''))
    props = {
        'Status': dbus.String('queued', variant_level=1),
        'Session': dbus.ObjectPath(session, variant_level=1),
        'Name': dbus.String(name, variant_level=1),
        'Size': dbus.UInt64(size, variant_level=1),
        'Filename': dbus.String(sourcefile, variant_level=1),
    }
    STATE['transfers'][path] = {'name': name, 'size': size, 'filename': sourcefile, 'tick': 0, 'timer': 0}
    if behaviour == 'final':
        Finish(path, 'complete', signal=False)
        props['Status'] = dbus.String('complete', variant_level=1)
        props['Transferred'] = dbus.UInt64(size, variant_level=1)
        return (dbus.ObjectPath(path), props)

    # The object keeps (and changes) the dictionary it is given; the reply
    # carries the properties as they were when the transfer was made.
    reply = dict(props)
    mockobject.objects[OBEX_PATH].AddObject(path, TRANSFER_IFACE, props, [
        ('Cancel', '', '', Cancel),
        ('Suspend', '', '', ''),
        ('Resume', '', '', ''),
    ])
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), {TRANSFER_IFACE: props}])
    if behaviour == 'early':
        Changed(path, Status='active', Transferred=0)
        Finish(path, 'complete')
    else:
        steps = STATE['slow_steps'] if behaviour == 'slow' else max(STATE['steps'], 2)
        STATE['transfers'][path]['timer'] = GLib.timeout_add(
            STATE['interval_ms'], lambda: Step(path, behaviour, steps))
    return (dbus.ObjectPath(path), reply)
