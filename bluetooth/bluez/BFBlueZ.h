#pragma once
// Internal to bluetooth/: what the BlueZ stack code reads of bluetoothd's
// object tree on the system bus, and the helpers its parts share
// (detection, radios, devices and discovery in BFStackBlueZ.cpp, the pairing
// agent in BFBlueZAgent.cpp, pairing in BFBlueZPairing.cpp).
//
// bluetoothd publishes one object per adapter (org.bluez.Adapter1, at
// /org/bluez/hciN) and one per remote device it knows (org.bluez.Device1,
// below its adapter's path) through org.freedesktop.DBus.ObjectManager on
// "/". Nothing here keeps a connection: each operation opens its own on the
// calling thread and drops it at the end, so a radio or device stays a plain
// value and no connection crosses threads.
//
// Errors: a bus or bluetoothd that does not answer, an adapter that is
// switched off or removed while we use it, end in the stack's usual texts:
// "Radio module required" for radios, discovery and service queries, and
// "Unable pairing with device." for pairing.
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFService.h"
#include "platform/DBus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bluetooth::bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kAgentManagerInterface = "org.bluez.AgentManager1";
inline constexpr const char* kAgentInterface = "org.bluez.Agent1";
inline constexpr const char* kAgentManagerPath = "/org/bluez";
inline constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// obexd, on the session bus: what its sending session and our receiving
// agent both speak to.
inline constexpr const char* kObexdService = "org.bluez.obex";
inline constexpr const char* kObexTransferInterface = "org.bluez.obex.Transfer1";
inline constexpr const char* kObexSessionInterface = "org.bluez.obex.Session1";

// Limits of the short exchanges: connecting to the bus, reading the object
// tree, starting and stopping discovery. bluetoothd answers these at once;
// a daemon that does not is treated as absent rather than waited for.
inline constexpr int kConnectMs = 2000;
inline constexpr int kCallMs = 2000;

inline constexpr const char* kRadioRequired = "Radio module required";
inline constexpr const char* kUnablePairing = "Unable pairing with device.";

struct TBlueZAdapter {
    std::string path;
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string alias;
    std::uint32_t classOfDevice = 0;
    bool powered = false;
};

struct TBlueZDevice {
    std::string path;
    std::string adapter;  // its adapter's object path
    std::string address;
    std::string alias;
    std::string name;
    std::uint32_t classOfDevice = 0;
    bool paired = false;
    bool connected = false;
    std::vector<std::string> uuids;
};

struct TBlueZTree {
    std::vector<TBlueZAdapter> adapters;
    std::vector<TBlueZDevice> devices;
};

// The system bus, or a DBusError. Tests' stack searches (TBFLibrarySearch
// with searchSystem false) never reach the machine's own bus: without
// DBUS_SYSTEM_BUS_ADDRESS set they get kDBusNoBus at once.
std::unique_ptr<platform::DBusConnection> OpenSystemBus(bool searchSystem);

// GetManagedObjects on "/", adapters and devices in the order the reply
// lists them. Raises DBusError.
TBlueZTree ReadTree(platform::DBusConnection& bus);

// Applies the entries of an "a{sv}" Device1 property dictionary the
// message stands at (the tree's and the PropertiesChanged/InterfacesAdded
// signals' shape); other entries are skipped.
void ReadDeviceProperties(sd_bus_message* message, TBlueZDevice& device);

// "AA:BB:CC:DD:EE:FF" (either case) as bytes, least significant first.
std::optional<TBFBluetoothAddress> ParseAddress(std::string_view text);
// The address a device object path ends in ("/org/bluez/hci0/dev_AA_BB_..")
// in our text form "(AA:BB:..)"; the path itself when it has none.
std::string AddressFromDevicePath(std::string_view path);

// The name to show: the alias, unless it is only bluetoothd's stand-in for
// a device without a name (its address with dashes), then the remote name.
std::string DeviceName(const TBlueZDevice& device);

const TBlueZAdapter* FindAdapter(const TBlueZTree& tree, std::uint64_t btAddress);
const TBlueZDevice* FindDevice(const TBlueZTree& tree, std::uint64_t btAddress, const std::string& adapterPath = {});

// One service per UUID string bluetoothd lists (its channel unknown: 0),
// named from the service table.
TBFBluetoothServices ServicesFromUUIDs(const std::vector<std::string>& uuids);

}  // namespace tavrin::bluetooth::bluez
