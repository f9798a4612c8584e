// The BlueZ backend (TBFStackBackend, BFStackBackend.h): detection, radios
// from the adapters, services from a device's UUIDs, and the device search
// (bluetoothd's known devices, or an inquiry first). See BFBlueZ.h for how
// the tree is read.
//
// Decisions:
// - The stack is ready when org.bluez has an owner and at least one adapter
//   is powered. Only powered adapters are listed as radios: a switched-off
//   adapter can neither search nor connect.
// - A search without the cache runs an inquiry on the radio's adapter
//   (classic Bluetooth only: the phones we send to are BR/EDR devices) for
//   DefaultBlueZInquiryMs, then stops it. Its list gives first the devices
//   seen during the inquiry (bluetoothd added them or changed one of their
//   properties, such as the signal strength it reports for every device in
//   range), in the order seen, then the others bluetoothd knows on that
//   adapter (paired ones out of range), by address. From the cache: those
//   known ones, by address, without an inquiry.
// - A device's class, name and services are what bluetoothd holds when the
//   inquiry ends, so a class or name that arrived after the device itself
//   is in the list.
// - An adapter switched off or removed before or during the search, and a
//   daemon that stops answering, end the search with "Radio module
//   required" (the scan then shows no radio).
// - The inquiries running through the backend are its state (a list under
//   its own lock), so StopSearches ends those of one stack-access object:
//   the program has one, and each test's own stays apart from the others'.
#include "bluetooth/BFAPI.h"
#include "bluetooth/bluez/BFBlueZ.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFError.h"
#include "bluetooth/BFStackBackend.h"
#include "bluetooth/BFStackPairing.h"
#include "bluetooth/BFStacks.h"
#include "platform/MessageLoop.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>

namespace tavrin::bluetooth {

using platform::DBusConnection;
using platform::DBusError;
using platform::DBusMessage;

int DefaultBlueZInquiryMs() {
    if (const char* text = std::getenv("TAVRIN_BLUEZ_INQUIRY_MS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && ms >= 1 && ms <= 60000) return static_cast<int>(ms);
    }
    return kDefaultBlueZInquiryMs;
}

void TBFAPI::LoadBlueZ() {
    try {
        const auto bus = bluez::OpenSystemBus(search_.searchSystem);
        if (!bus->NameHasOwner(bluez::kService, bluez::kCallMs)) return;
        const bluez::TBlueZTree tree = bluez::ReadTree(*bus);
        if (std::any_of(tree.adapters.begin(), tree.adapters.end(), [](const auto& a) { return a.powered; })) {
            apis_.Include(baBlueZ);
        }
    } catch (const std::exception&) {
        // No system bus, no daemon, or one that does not answer: no stack.
    }
}

namespace {

// An inquiry running through the backend, so that a connect can end it
// first (StopSearches).
struct RunningInquiry {
    std::atomic<bool> stop{false};
    platform::ThreadWaker waker;
};

// The inquiries running through one backend.
class TInquiryList {
public:
    void Add(RunningInquiry& inquiry) {
        std::lock_guard guard(lock_);
        inquiries_.push_back(&inquiry);
    }
    void Remove(RunningInquiry& inquiry) {
        std::lock_guard guard(lock_);
        inquiries_.remove(&inquiry);
        done_.notify_all();
    }
    // Asks each to stop and waits up to timeoutMs until all have ended.
    void StopAll(int timeoutMs) {
        std::unique_lock lock(lock_);
        for (RunningInquiry* inquiry : inquiries_) {
            inquiry->stop = true;
            inquiry->waker.Wake();
        }
        done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return inquiries_.empty(); });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::list<RunningInquiry*> inquiries_;
};

class InquiryRegistration {
public:
    InquiryRegistration(TInquiryList& list, RunningInquiry& inquiry) : list_(list), inquiry_(inquiry) {
        inquiry_.waker = platform::MessageLoop::CurrentThreadWaker();
        list_.Add(inquiry_);
    }
    ~InquiryRegistration() { list_.Remove(inquiry_); }
    InquiryRegistration(const InquiryRegistration&) = delete;
    InquiryRegistration& operator=(const InquiryRegistration&) = delete;

private:
    TInquiryList& list_;
    RunningInquiry& inquiry_;
};

bool UnderAdapter(const char* path, const std::string& adapterPath) {
    const std::string_view p = path != nullptr ? path : "";
    return p.size() > adapterPath.size() + 1 && p.substr(0, adapterPath.size()) == adapterPath &&
           p[adapterPath.size()] == '/';
}

// Runs an inquiry on the adapter for up to `ms` and gives the device paths
// seen, in the order seen. Raises "Radio module required" when the adapter
// goes off or away, or bluetoothd refuses to start.
std::vector<std::string> Inquiry(TInquiryList& running, DBusConnection& bus, const std::string& adapterPath, int ms) {
    std::vector<std::string> seen;
    bool adapterLost = false;
    const auto note = [&](const char* path) {
        if (UnderAdapter(path, adapterPath) && std::find(seen.begin(), seen.end(), path) == seen.end()) {
            seen.emplace_back(path);
        }
    };
    // Subscribed before discovery starts, so no device is missed.
    platform::DBusSlot added =
        bus.MatchSignal("", "", bluez::kObjectManagerInterface, "InterfacesAdded", [&](const DBusMessage& message) {
            sd_bus_message* m = message.get();
            const char* path = nullptr;
            if (sd_bus_message_read(m, "o", &path) > 0) note(path);
        });
    platform::DBusSlot removed =
        bus.MatchSignal("", "", bluez::kObjectManagerInterface, "InterfacesRemoved", [&](const DBusMessage& message) {
            const char* path = nullptr;
            if (sd_bus_message_read(message.get(), "o", &path) > 0 && path != nullptr && adapterPath == path) {
                adapterLost = true;
            }
        });
    platform::DBusSlot changed =
        bus.MatchSignal("", "", bluez::kPropertiesInterface, "PropertiesChanged", [&](const DBusMessage& message) {
            sd_bus_message* m = message.get();
            const char* path = sd_bus_message_get_path(m);
            const char* interface = nullptr;
            if (path == nullptr || sd_bus_message_read(m, "s", &interface) <= 0) return;
            const std::string_view name = interface;
            if (name == bluez::kDeviceInterface) {
                note(path);
            } else if (name == bluez::kAdapterInterface && adapterPath == path) {
                try {
                    platform::ReadProperties(m, [&](const std::string& property) {
                        if (property != "Powered") return false;
                        if (!platform::ReadVariantBool(m)) adapterLost = true;
                        return true;
                    });
                } catch (const DBusError&) {
                }
            }
        });

    try {
        // Older daemons have no filter; the inquiry then finds LE devices too.
        bus.Call(bluez::kService, adapterPath, bluez::kAdapterInterface, "SetDiscoveryFilter",
                 [](sd_bus_message* call) {
                     platform::CheckBus(sd_bus_message_open_container(call, SD_BUS_TYPE_ARRAY, "{sv}"), "filter");
                     platform::AppendProperty(call, "Transport", std::string("bredr"));
                     platform::CheckBus(sd_bus_message_close_container(call), "filter");
                 },
                 bluez::kCallMs);
    } catch (const DBusError& e) {
        if (e.Name() == platform::kDBusIOError || e.Name() == platform::kDBusTimeout) throw;
    }
    bus.Call(bluez::kService, adapterPath, bluez::kAdapterInterface, "StartDiscovery", {}, bluez::kCallMs);

    RunningInquiry inquiry;
    {
        InquiryRegistration registration(running, inquiry);
        bus.RunUntil([&] { return adapterLost || inquiry.stop.load(); }, ms);
        // Stopped while still registered: StopSearches returns only
        // once the adapter has been told.
        try {
            if (!adapterLost) {
                bus.Call(bluez::kService, adapterPath, bluez::kAdapterInterface, "StopDiscovery", {}, bluez::kCallMs);
            }
        } catch (const DBusError&) {
            // Ours ends with the connection anyway.
        }
    }
    if (adapterLost) throw EBFError(bluez::kRadioRequired);
    return seen;
}

TBFBluetoothDevice MakeDevice(const stacks::TBFDeviceSearch& search, const bluez::TBlueZDevice& source) {
    TBFBluetoothDevice device(&search.radio);
    if (const auto address = bluez::ParseAddress(source.address)) device.SetAddress(*address);
    device.SetName(bluez::DeviceName(source));
    device.ClassOfDevice = source.classOfDevice & 0xFFFFFF;
    device.Paired = source.paired;
    device.Connected = source.connected;
    device.Remembered = source.paired;
    if (search.withServices) device.Services = bluez::ServicesFromUUIDs(source.uuids);
    return device;
}

// The powered adapters bluetoothd has; none when it no longer answers.
void AddBlueZRadios(const TBFAPI& api, TBFBluetoothRadios& radios) {
    bluez::TBlueZTree tree;
    try {
        const auto bus = bluez::OpenSystemBus(api.SearchesSystem());
        tree = bluez::ReadTree(*bus);
    } catch (const DBusError&) {
        return;  // gone since detection: no radio of this stack
    }
    for (const auto& adapter : tree.adapters) {
        const auto address = bluez::ParseAddress(adapter.address);
        if (!adapter.powered || !address) continue;
        TBFBluetoothRadio radio;
        radio.SetAddress(*address);
        radio.API = baBlueZ;
        radio.ClassOfDevice = adapter.classOfDevice & 0xFFFFFF;
        radio.Name = adapter.alias;
        radios.Add(std::move(radio));
    }
}

// From the UUIDs bluetoothd holds for the device on the radio's adapter.
TBFBluetoothServices BlueZServices(const TBFAPI& api, const TBFBluetoothRadio& radio, const std::string& address) {
    const auto bytes = TryStringToBluetoothAddress(address);
    if (!bytes) return {};
    try {
        const auto bus = bluez::OpenSystemBus(api.SearchesSystem());
        const bluez::TBlueZTree tree = bluez::ReadTree(*bus);
        const bluez::TBlueZAdapter* adapter = bluez::FindAdapter(tree, radio.BTAddress);
        const bluez::TBlueZDevice* device =
            bluez::FindDevice(tree, BluetoothAddressToInt64(*bytes), adapter != nullptr ? adapter->path : "");
        if (device == nullptr) return {};
        return bluez::ServicesFromUUIDs(device->uuids);
    } catch (const DBusError&) {
        return {};  // like a service query that fails on the other stacks
    }
}

// Raises "Radio module required" when the adapter is off or gone.
std::optional<TBFBluetoothDevices> BlueZDevices(TInquiryList& running, const stacks::TBFDeviceSearch& search) {
    try {
        const auto bus = bluez::OpenSystemBus(search.api.SearchesSystem());
        bluez::TBlueZTree tree = bluez::ReadTree(*bus);
        const bluez::TBlueZAdapter* adapter = bluez::FindAdapter(tree, search.radio.BTAddress);
        if (adapter == nullptr || !adapter->powered) throw EBFError(bluez::kRadioRequired);
        const std::string adapterPath = adapter->path;

        std::vector<std::string> seen;
        if (!search.fromCache) {
            seen = Inquiry(running, *bus, adapterPath, search.blueZInquiryMs);
            tree = bluez::ReadTree(*bus);
        }
        std::vector<const bluez::TBlueZDevice*> known;
        for (const auto& device : tree.devices) {
            if (device.adapter == adapterPath || UnderAdapter(device.path.c_str(), adapterPath)) {
                known.push_back(&device);
            }
        }
        std::stable_sort(known.begin(), known.end(), [&](const auto* a, const auto* b) {
            const auto rank = [&](const bluez::TBlueZDevice* d) {
                const auto at = std::find(seen.begin(), seen.end(), d->path);
                return static_cast<std::size_t>(at - seen.begin());  // not seen: seen.size()
            };
            const std::size_t ra = rank(a);
            const std::size_t rb = rank(b);
            if (ra != rb) return ra < rb;
            return ra == seen.size() && a->address < b->address;
        });
        TBFBluetoothDevices devices;
        for (const auto* device : known) devices.Add(MakeDevice(search, *device));
        return devices;
    } catch (const DBusError&) {
        throw EBFError(bluez::kRadioRequired);
    }
}

class TBlueZBackend final : public TBFStackBackend {
public:
    explicit TBlueZBackend(const TBFAPI& api) : api_(api) {}

    TBFBluetoothAPI Kind() const override { return baBlueZ; }
    void AddRadios(TBFBluetoothRadios& radios) override { AddBlueZRadios(api_, radios); }
    TBFBluetoothServices Services(const TBFServiceQuery& query) override {
        return BlueZServices(api_, query.radio, query.address);
    }
    std::optional<TBFBluetoothDevices> Devices(const stacks::TBFDeviceSearch& search) override {
        return BlueZDevices(inquiries_, search);
    }
    void StopSearches(int timeoutMs) override { inquiries_.StopAll(timeoutMs); }
    std::unique_ptr<TBFStackPairing> MakePairing() const override { return stacks::MakeBlueZPairing(api_); }

private:
    const TBFAPI& api_;
    TInquiryList inquiries_;
};

}  // namespace

std::unique_ptr<TBFStackBackend> stacks::MakeBlueZBackend(const TBFAPI& api) {
    return std::make_unique<TBlueZBackend>(api);
}

}  // namespace tavrin::bluetooth
