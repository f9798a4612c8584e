// Reading bluetoothd's object tree and the small conversions the BlueZ
// stack code shares.
#include "bluetooth/bluez/BFBlueZ.h"

#include "bluetooth/BFNames.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

namespace tavrin::bluetooth::bluez {

using platform::CheckBus;
using platform::DBusConnection;
using platform::DBusError;

namespace {

// Walks an "a{sa{sv}}" interface dictionary: `onInterface` is called with
// the message standing at the interface's "a{sv}" and must read it with
// ReadProperties; interfaces it returns false for are skipped.
void ReadInterfaces(sd_bus_message* m, const std::function<bool(const std::string&)>& onInterface) {
    // Each turn reads one interface name and leaves the message at that interface's "a{sv}";
    // entering the dict entry returns 0 at the array's end, which ends the loop.
    CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}"), "interfaces");
    while (CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}"), "interface") > 0) {
        const char* name = nullptr;
        CheckBus(sd_bus_message_read(m, "s", &name), "interface name");
        // An unhandled interface's properties must be skipped so that exiting the dict entry finds
        // the message at its end.
        if (!onInterface(name)) CheckBus(sd_bus_message_skip(m, "a{sv}"), "interface properties");
        CheckBus(sd_bus_message_exit_container(m), "interface");
    }
    CheckBus(sd_bus_message_exit_container(m), "interfaces");
}

void ReadAdapterProperties(sd_bus_message* m, TBlueZAdapter& adapter) {
    // Properties not listed return false and are handed back to ReadProperties unread.
    platform::ReadProperties(m, [&](const std::string& name) {
        if (name == "Address") {
            adapter.address = platform::ReadVariantString(m);
        } else if (name == "Alias") {
            adapter.alias = platform::ReadVariantString(m);
        } else if (name == "Class") {
            adapter.classOfDevice = platform::ReadVariantUint32(m);
        } else if (name == "Powered") {
            adapter.powered = platform::ReadVariantBool(m);
        } else {
            return false;
        }
        return true;
    });
}

// "/org/bluez/hci0/dev_X" lies under "/org/bluez/hci0"; "/org/bluez/hci01" does not, since the
// character after the prefix must be '/'; neither does "/org/bluez/hci0/" nor the parent itself,
// since at least one character must follow the slash.
bool UnderPath(std::string_view path, std::string_view parent) {
    return path.size() > parent.size() + 1 && path.substr(0, parent.size()) == parent && path[parent.size()] == '/';
}

// Text that does not parse maps to all 64 bits set instead of raising, so one bad entry does not
// stop a search.
std::uint64_t AddressNumber(const std::string& text) {
    const auto bytes = ParseAddress(text);
    return bytes ? BluetoothAddressToInt64(*bytes) : ~std::uint64_t{0};
}

}  // namespace

// Without searchSystem, only the variable's presence is checked, and an empty value counts as
// unset; the connection itself is opened the same way in both cases.
std::unique_ptr<DBusConnection> OpenSystemBus(bool searchSystem) {
    if (!searchSystem) {
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (address == nullptr || *address == '\0') {
            throw DBusError(platform::kDBusNoBus, "only an explicitly named system bus is searched");
        }
    }
    return DBusConnection::Open(platform::BusKind::System, kConnectMs);
}

// Only the properties present in the dictionary are assigned; the others keep the device's current
// values, so a partial dictionary updates rather than resets it.
void ReadDeviceProperties(sd_bus_message* m, TBlueZDevice& device) {
    platform::ReadProperties(m, [&](const std::string& name) {
        if (name == "Address") {
            device.address = platform::ReadVariantString(m);
        } else if (name == "Alias") {
            device.alias = platform::ReadVariantString(m);
        } else if (name == "Name") {
            device.name = platform::ReadVariantString(m);
        } else if (name == "Class") {
            device.classOfDevice = platform::ReadVariantUint32(m);
        } else if (name == "Paired") {
            device.paired = platform::ReadVariantBool(m);
        } else if (name == "Connected") {
            device.connected = platform::ReadVariantBool(m);
        } else if (name == "UUIDs") {
            device.uuids = platform::ReadVariantStrings(m);
        } else if (name == "Adapter") {
            device.adapter = platform::ReadVariantString(m);
        } else {
            return false;
        }
        return true;
    });
}

// The reply's shape is "a{oa{sa{sv}}}", read in a single pass: one dict entry per object path,
// holding that object's interfaces.
TBlueZTree ReadTree(DBusConnection& bus) {
    const platform::DBusMessage reply =
        bus.Call(kService, "/", kObjectManagerInterface, "GetManagedObjects", {}, kCallMs);
    sd_bus_message* m = reply.get();
    TBlueZTree tree;
    CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}"), "objects");
    while (CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}"), "object") > 0) {
        const char* path = nullptr;
        CheckBus(sd_bus_message_read(m, "o", &path), "object path");
        // A fresh adapter and device are built for each object; an object carrying both interfaces
        // is added to both lists.
        TBlueZAdapter adapter;
        TBlueZDevice device;
        bool isAdapter = false;
        bool isDevice = false;
        ReadInterfaces(m, [&](const std::string& name) {
            if (name == kAdapterInterface) {
                isAdapter = true;
                ReadAdapterProperties(m, adapter);
            } else if (name == kDeviceInterface) {
                isDevice = true;
                ReadDeviceProperties(m, device);
            } else {
                return false;
            }
            return true;
        });
        // path points into the reply message, which lives until the function returns, so it can
        // still be copied after leaving the entry.
        CheckBus(sd_bus_message_exit_container(m), "object");
        if (isAdapter) {
            adapter.path = path;
            tree.adapters.push_back(std::move(adapter));
        }
        if (isDevice) {
            device.path = path;
            // Older daemons leave out Adapter; the path tells it as well.
            if (device.adapter.empty()) device.adapter = device.path.substr(0, device.path.rfind('/'));
            tree.devices.push_back(std::move(device));
        }
    }
    CheckBus(sd_bus_message_exit_container(m), "objects");
    return tree;
}

std::optional<TBFBluetoothAddress> ParseAddress(std::string_view text) {
    // Only the 17-character form "AA:BB:CC:DD:EE:FF" is tried; it is wrapped in parentheses to
    // match the "(AA:...)" form TryStringToBluetoothAddress parses.
    if (text.size() != 17) return std::nullopt;
    std::string ours = "(";
    ours.append(text);
    ours += ')';
    return TryStringToBluetoothAddress(ours);
}

std::string AddressFromDevicePath(std::string_view path) {
    const auto slash = path.rfind('/');
    // With no slash, the whole path is taken as the last component.
    std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (last.substr(0, 4) == "dev_") {
        std::string text(last.substr(4));
        // "dev_AA_BB_CC_DD_EE_FF" becomes "AA:BB:CC:DD:EE:FF", then is re-rendered as
        // "(AA:BB:CC:DD:EE:FF)"; a component that does not parse falls through to returning the
        // full path.
        std::replace(text.begin(), text.end(), '_', ':');
        if (const auto bytes = ParseAddress(text)) return BluetoothAddressToString(*bytes);
    }
    return std::string(path);
}

std::string DeviceName(const TBlueZDevice& device) {
    std::string dashed = device.address;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    const auto sameLetters = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    if (!device.alias.empty() && !sameLetters(device.alias, dashed)) return device.alias;
    return device.name;
}

const TBlueZAdapter* FindAdapter(const TBlueZTree& tree, std::uint64_t btAddress) {
    for (const auto& adapter : tree.adapters) {
        // Comparing numbers rather than texts makes the case of the hex digits irrelevant; the
        // first match in tree order wins.
        if (AddressNumber(adapter.address) == btAddress) return &adapter;
    }
    return nullptr;
}

const TBlueZDevice* FindDevice(const TBlueZTree& tree, std::uint64_t btAddress, const std::string& adapterPath) {
    for (const auto& device : tree.devices) {
        // An empty adapterPath searches every adapter; otherwise a device must name that adapter
        // or lie below its path.
        if (!adapterPath.empty() && device.adapter != adapterPath && !UnderPath(device.path, adapterPath)) continue;
        if (AddressNumber(device.address) == btAddress) return &device;
    }
    return nullptr;
}

TBFBluetoothServices ServicesFromUUIDs(const std::vector<std::string>& uuids) {
    TBFBluetoothServices services;
    for (const auto& text : uuids) {
        const auto guid = StringToGUID(text);
        // Texts StringToGUID rejects are dropped, so the result can hold fewer services than there
        // are UUIDs.
        if (!guid) continue;
        TBFBluetoothService service;
        service.UUID = *guid;
        TGUID base = *guid;
        base.D1 = 0;
        // Zeroing D1 tests whether the GUID differs from kBluetoothBaseUUID only in its first 32
        // bits; a 16-bit form is set only when D1 also fits in 16 bits, so a D1 of 0x12345 gets
        // none.
        if (base == kBluetoothBaseUUID && guid->D1 <= 0xFFFF) service.UUID16 = GUIDToShortUUID(*guid);
        const std::string_view name = UUIDToName(*guid);
        // A UUID the table names "Unknown" leaves Name unset.
        if (name != "Unknown") service.Name = std::string(name);
        services.Add(std::move(service));
    }
    return services;
}

}  // namespace tavrin::bluetooth::bluez
