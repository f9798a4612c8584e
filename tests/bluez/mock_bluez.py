'''bluetoothd stand-in for Tavrin's BlueZ tests (a python3-dbusmock template)

Started on a private system bus by tests/support/PrivateBuses:
    python3 -m dbusmock --system -t mock_bluez.py -p '<json>'

It publishes what Tavrin reads of bluetoothd: the object manager on "/",
org.bluez.AgentManager1 on /org/bluez, one org.bluez.Adapter1 per adapter
(/org/bluez/<name>) and org.bluez.Device1 objects below them. Parameters:

  {"adapters": [{"name": "hci0", "address": "00:1A:7D:DA:71:13",
                 "alias": "desk", "class": 7078144, "powered": true}],
   "devices":  [{"adapter": "hci0", "address": "...", "name": "phone",
                 "class": 5898764, "paired": false, "uuids": ["0000110..."],
                 "discoverable": true,      # appears only once an inquiry runs
                 "class_later": 5898764,    # Class arrives after the device
                 "pairing": "pin:1234"}],   # see Pair below
   "inquiry_delay_ms": 100}

Pairing modes (Device1.Pair calls the agent the caller registered, as
bluetoothd does, and always asynchronously so the mock keeps serving):
  none           pairs without asking anybody
  fail           refuses with org.bluez.Error.AuthenticationFailed
  pin:<pin>      RequestPinCode; pairs when the answer is <pin>
  passkey:<n>    RequestPasskey; pairs when the answer is <n>
  confirm:<n>    RequestConfirmation(<n>); pairs when accepted
  authorize      RequestAuthorization; pairs when accepted
  service:<uuid> AuthorizeService(<uuid>); pairs when accepted
  display:<n>    DisplayPasskey(<n>, 0), then pairs
  cancel:<n>     RequestConfirmation(<n>), then Cancel before any answer; fails
A caller without an agent pairs only in mode "none".

Control and inspection (interface io.github.tavrin.MockBlueZ on "/"):
AddAdapter, RemoveAdapter, SetPowered, AddDevice, UpdateDevice,
ReleaseAgents, Agents, DefaultAgentRequested, DiscoveryLog, PairLog,
AgentLog.
'''

import json

import dbus
import dbus.service
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

CONTROL_IFACE = 'io.github.tavrin.MockBlueZ'
AGENT_MANAGER_IFACE = 'org.bluez.AgentManager1'
AGENT_IFACE = 'org.bluez.Agent1'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'

STATE = {
    'agents': {},              # sender -> (path, capability)
    'default_requested': False,
    'discovery_log': [],       # "filter Transport=bredr", "start hci0", "stop hci0"
    'pair_log': [],            # "<address> <result>"
    'agent_log': [],           # "<method> <args> -> <answer>"
    'hidden': {},              # adapter name -> [device parameters] found by an inquiry
    'modes': {},               # device path -> pairing mode
    'class_later': {},         # device path -> class sent after the device appeared
    'inquiry_delay_ms': 100,
}


def adapter_path(name):
    return '/org/bluez/' + name


def device_path(adapter, address):
    return adapter_path(adapter) + '/dev_' + address.replace(':', '_')


def error(name, text):
    return dbus.exceptions.DBusException(text, name='org.bluez.Error.' + name)


def set_properties(obj, interface, values):
    changed = {}
    for name, value in values.items():
        obj.props.setdefault(interface, {})[name] = value
        changed[name] = value
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [interface, dbus.Dictionary(changed, signature='sv'), dbus.Array([], signature='s')])


MAIN = []  # the "/" object, set by load()


def main_object():
    return MAIN[0]


# ---- adapters ---------------------------------------------------------------

def start_discovery(adapter):
    if not adapter.props[ADAPTER_IFACE]['Powered']:
        raise error('NotReady', 'Resource Not Ready')
    name = adapter.path.rsplit('/', 1)[1]
    STATE['discovery_log'].append('start ' + name)
    set_properties(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(True)})
    GLib.timeout_add(STATE['inquiry_delay_ms'], lambda: reveal(name) and False)


def stop_discovery(adapter):
    name = adapter.path.rsplit('/', 1)[1]
    if not adapter.props[ADAPTER_IFACE]['Discovering']:
        raise error('Failed', 'No discovery started')
    STATE['discovery_log'].append('stop ' + name)
    set_properties(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(False)})


def set_discovery_filter(adapter, filter_):
    entries = ' '.join(f'{k}={filter_[k]}' for k in sorted(filter_))
    STATE['discovery_log'].append('filter ' + entries)


def reveal(adapter_name):
    '''What an inquiry finds: hidden devices appear, known ones report their
    signal strength.'''
    path = adapter_path(adapter_name)
    if path not in mockobject.objects or not mockobject.objects[path].props[ADAPTER_IFACE]['Discovering']:
        return False
    for desc in STATE['hidden'].pop(adapter_name, []):
        create_device(desc)
    for obj_path, obj in list(mockobject.objects.items()):
        if obj_path.startswith(path + '/dev_'):
            set_properties(obj, DEVICE_IFACE, {'RSSI': dbus.Int16(-50)})
            later = STATE['class_later'].pop(obj_path, None)
            if later is not None:
                GLib.timeout_add(STATE['inquiry_delay_ms'],
                                 lambda o=obj, c=later: set_properties(o, DEVICE_IFACE, {'Class': dbus.UInt32(c)}) and False)
    return False


def create_adapter(desc):
    name = desc['name']
    path = adapter_path(name)
    main = main_object()
    main.AddObject(path, ADAPTER_IFACE, {
        'Address': dbus.String(desc['address']),
        'AddressType': dbus.String('public'),
        'Name': dbus.String(desc.get('alias', name)),
        'Alias': dbus.String(desc.get('alias', name)),
        'Class': dbus.UInt32(desc.get('class', 0)),
        'Powered': dbus.Boolean(desc.get('powered', True)),
        'Discoverable': dbus.Boolean(False),
        'Pairable': dbus.Boolean(True),
        'Discovering': dbus.Boolean(False),
        'UUIDs': dbus.Array([], signature='s'),
    }, [
        ('StartDiscovery', '', '', start_discovery),
        ('StopDiscovery', '', '', stop_discovery),
        ('SetDiscoveryFilter', 'a{sv}', '', set_discovery_filter),
    ])
    main.object_manager_emit_added(path)


def create_device(desc):
    adapter = desc.get('adapter', 'hci0')
    address = desc['address']
    path = device_path(adapter, address)
    props = {
        'Address': dbus.String(address),
        'AddressType': dbus.String('public'),
        'Alias': dbus.String(desc.get('alias', desc.get('name', address.replace(':', '-')))),
        'Paired': dbus.Boolean(desc.get('paired', False)),
        'Connected': dbus.Boolean(False),
        'Trusted': dbus.Boolean(False),
        'Blocked': dbus.Boolean(False),
        'UUIDs': dbus.Array(desc.get('uuids', []), signature='s'),
        'Adapter': dbus.ObjectPath(adapter_path(adapter)),
    }
    if 'name' in desc:
        props['Name'] = dbus.String(desc['name'])
    if 'class' in desc:
        props['Class'] = dbus.UInt32(desc['class'])
    main = main_object()
    main.AddObject(path, DEVICE_IFACE, props, [])
    STATE['modes'][path] = desc.get('pairing', 'none')
    if 'class_later' in desc:
        STATE['class_later'][path] = desc['class_later']
    main.object_manager_emit_added(path)


def add_device(desc):
    if desc.get('discoverable'):
        STATE['hidden'].setdefault(desc.get('adapter', 'hci0'), []).append(desc)
    else:
        create_device(desc)


def load(mock, parameters):
    MAIN[:] = [mock]
    mock.AddObject('/org/bluez', AGENT_MANAGER_IFACE, {}, [])
    if isinstance(parameters, str):
        parameters = json.loads(parameters)
    STATE['inquiry_delay_ms'] = int(parameters.get('inquiry_delay_ms', 100))
    for desc in parameters.get('adapters', []):
        create_adapter(desc)
    for desc in parameters.get('devices', []):
        add_device(desc)


# ---- agent manager ----------------------------------------------------------

@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='', sender_keyword='sender')
def RegisterAgent(_manager, path, capability, sender=None):
    if sender in STATE['agents']:
        raise error('AlreadyExists', 'Already Exists')
    STATE['agents'][sender] = (str(path), str(capability))


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def UnregisterAgent(_manager, path, sender=None):
    if STATE['agents'].get(sender, ('',))[0] != path:
        raise error('DoesNotExist', 'Does Not Exist')
    del STATE['agents'][sender]


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def RequestDefaultAgent(_manager, _path, sender=None):
    STATE['default_requested'] = True
    STATE['agent_log'].append('RequestDefaultAgent from ' + str(sender))


# ---- pairing ----------------------------------------------------------------

@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='', sender_keyword='sender',
                     async_callbacks=('ok', 'fail'))
def Pair(device, sender=None, ok=None, fail=None):
    address = str(device.props[DEVICE_IFACE]['Address'])
    adapter = mockobject.objects.get(str(device.props[DEVICE_IFACE]['Adapter']))

    def done(result, error_name=None, text=''):
        STATE['pair_log'].append(f'{address} {result}')
        if error_name is None:
            set_properties(device, DEVICE_IFACE, {'Paired': dbus.Boolean(True)})
            ok()
        else:
            fail(error(error_name, text or error_name))

    if device.props[DEVICE_IFACE]['Paired']:
        done('already', 'AlreadyExists', 'Already Exists')
        return
    if adapter is None or not adapter.props[ADAPTER_IFACE]['Powered']:
        done('not-ready', 'NotReady', 'Resource Not Ready')
        return
    mode, _, value = STATE['modes'].get(device.path, 'none').partition(':')
    if mode == 'none':
        done('paired')
        return
    if mode == 'fail':
        done('failed', 'AuthenticationFailed')
        return
    agent = STATE['agents'].get(sender)
    if agent is None:
        done('no-agent', 'AuthenticationFailed')
        return

    def ask(method, signature, args, judge):
        def reply(*answer):
            verdict = judge(*answer)
            STATE['agent_log'].append(f'{method} {" ".join(map(str, args[1:]))} -> {" ".join(map(str, answer)) or "yes"}')
            if verdict:
                done('paired')
            else:
                done('wrong', 'AuthenticationFailed')

        def refused(e):
            STATE['agent_log'].append(f'{method} {" ".join(map(str, args[1:]))} -> {e.get_dbus_name()}')
            done('refused', 'AuthenticationRejected')

        device.connection.call_async(sender, agent[0], AGENT_IFACE, method, signature,
                                     [dbus.ObjectPath(device.path)] + args[1:], reply, refused, timeout=60)

    if mode == 'pin':
        ask('RequestPinCode', 'o', [None], lambda pin: str(pin) == value)
    elif mode == 'passkey':
        ask('RequestPasskey', 'o', [None], lambda key: int(key) == int(value))
    elif mode == 'confirm':
        ask('RequestConfirmation', 'ou', [None, dbus.UInt32(int(value))], lambda: True)
    elif mode == 'authorize':
        ask('RequestAuthorization', 'o', [None], lambda: True)
    elif mode == 'service':
        ask('AuthorizeService', 'os', [None, dbus.String(value)], lambda: True)
    elif mode == 'display':
        ask('DisplayPasskey', 'ouq', [None, dbus.UInt32(int(value)), dbus.UInt16(0)], lambda: True)
    elif mode == 'cancel':
        # Asks for a confirmation, then gives up on it before the answer.
        def late(*answer):
            STATE['agent_log'].append('late answer ' + (' '.join(map(str, answer)) or 'yes'))

        device.connection.call_async(sender, agent[0], AGENT_IFACE, 'RequestConfirmation', 'ou',
                                     [dbus.ObjectPath(device.path), dbus.UInt32(int(value))], late,
                                     lambda e: late(e.get_dbus_name()), timeout=60)

        def cancel():
            STATE['agent_log'].append('Cancel')
            device.connection.call_async(sender, agent[0], AGENT_IFACE, 'Cancel', '', [],
                                         lambda *_: None, lambda *_: None)
            done('canceled', 'AuthenticationCanceled')
            return False

        GLib.timeout_add(100, cancel)
    else:
        done('bad-mode', 'Failed', 'unknown mode ' + mode)


# ---- control ----------------------------------------------------------------

@dbus.service.method(CONTROL_IFACE, in_signature='sssub', out_signature='')
def AddAdapter(_self, name, address, alias, class_, powered):
    create_adapter({'name': name, 'address': address, 'alias': alias, 'class': int(class_), 'powered': bool(powered)})


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='')
def RemoveAdapter(self, name):
    path = adapter_path(name)
    for obj_path in [p for p in mockobject.objects if p.startswith(path + '/')]:
        self.RemoveObject(obj_path)
        self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                        [dbus.ObjectPath(obj_path), dbus.Array([DEVICE_IFACE], signature='s')])
    self.RemoveObject(path)
    self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                    [dbus.ObjectPath(path), dbus.Array([ADAPTER_IFACE], signature='s')])


@dbus.service.method(CONTROL_IFACE, in_signature='sb', out_signature='')
def SetPowered(_self, name, powered):
    adapter = mockobject.objects[adapter_path(name)]
    values = {'Powered': dbus.Boolean(powered)}
    if not powered:
        values['Discovering'] = dbus.Boolean(False)
    set_properties(adapter, ADAPTER_IFACE, values)


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='')
def AddDevice(_self, spec_json):
    '''One device as in the "devices" parameter, as JSON.'''
    add_device(json.loads(spec_json))


@dbus.service.method(CONTROL_IFACE, in_signature='ssa{sv}', out_signature='')
def UpdateDevice(_self, adapter, address, values):
    set_properties(mockobject.objects[device_path(adapter, address)], DEVICE_IFACE, values)


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='')
def ReleaseAgents(self):
    for sender, (path, _) in list(STATE['agents'].items()):
        self.connection.call_async(sender, path, AGENT_IFACE, 'Release', '', [],
                                   lambda *_: STATE['agent_log'].append('Release  -> yes'),
                                   lambda e: STATE['agent_log'].append('Release  -> ' + e.get_dbus_name()))
    STATE['agents'].clear()


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='a(sss)')
def Agents(_self):
    return dbus.Array([(s, p, c) for s, (p, c) in STATE['agents'].items()], signature='(sss)')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='b')
def DefaultAgentRequested(_self):
    return STATE['default_requested']


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='as')
def DiscoveryLog(_self):
    return dbus.Array(STATE['discovery_log'], signature='s')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='as')
def PairLog(_self):
    return dbus.Array(STATE['pair_log'], signature='s')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='as')
def AgentLog(_self):
    return dbus.Array(STATE['agent_log'], signature='s')
