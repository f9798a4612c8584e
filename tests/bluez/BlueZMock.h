#pragma once
// The bluetoothd mock (mock_bluez.py) on a private system bus for one test,
// the stack-access object that finds it, and the mock's control calls.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/BFAPI.h"
#include "platform/DBus.h"
#include "tests/support/PrivateBuses.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::bluetooth::bluezmock {

constexpr const char* kControl = "io.github.tavrin.MockBlueZ";
constexpr int kLimitMs = 10000;  // hang guards only

// One adapter, "Desk", powered.
constexpr const char* kDesk =
    R"({"name": "hci0", "address": "00:1A:7D:DA:71:13", "alias": "Desk", "class": 7078144, "powered": true})";

inline std::string World(const std::string& adapters, const std::string& devices = "",
                         const std::string& extra = "") {
    return R"({"adapters": [)" + adapters + R"(], "devices": [)" + devices + "]" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

class MockBlueZ {
public:
    // Starts the mock with `world` (see World) unless it is empty: then the
    // buses run with nobody owning org.bluez.
    explicit MockBlueZ(const std::string& world) {
        if (!world.empty()) {
            buses.StartMock(testsupport::PrivateBuses::Bus::System,
                            testsupport::PrivateBuses::Template("mock_bluez.py"), "org.bluez", world);
        }
    }

    // A control call on "/" with arguments.
    platform::DBusMessage Control(const char* method, const platform::DBusConnection::Append& append = {}) const {
        auto bus = platform::DBusConnection::Open(platform::BusKind::System, kLimitMs);
        return bus->Call("org.bluez", "/", kControl, method, append, kLimitMs);
    }
    // One of the mock's logs ("DiscoveryLog", "PairLog", "AgentLog").
    std::vector<std::string> Log(const char* method) const {
        const platform::DBusMessage reply = Control(method);
        char** strings = nullptr;
        platform::CheckBus(sd_bus_message_read_strv(reply.get(), &strings), "log");
        std::vector<std::string> lines;
        for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
            lines.emplace_back(*s);
            std::free(*s);
        }
        std::free(strings);
        return lines;
    }
    void SetPowered(const char* adapter, bool powered) const {
        Control("SetPowered", [&](sd_bus_message* m) {
            platform::CheckBus(sd_bus_message_append(m, "sb", adapter, static_cast<int>(powered)), "append");
        });
    }

    testsupport::PrivateBuses buses;
};

// The stack-access object as tests make it: no stand-in library (an empty
// folder), so only BlueZ can be found.
class BlueZApi {
public:
    BlueZApi() : winsock_(TBFLibrarySearch::Only(folder_.path())), api(winsock_, TBFLibrarySearch::Only(folder_.path())) {}

private:
    testsupport::ScratchFolder folder_;
    TBFWinsock winsock_;

public:
    TBFAPI api;
};

}  // namespace tavrin::bluetooth::bluezmock
