#pragma once
// Our obexd mock (mock_obexd.py) on the private session bus of a test, with
// an inbox folder where it copies what it received, and its control calls:
// the behaviour of a phone address and the log of what it was asked.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DBus.h"
#include "tests/support/PrivateBuses.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::obexdtest {

inline constexpr const char* kObexdName = "org.bluez.obex";
inline constexpr const char* kPhone = "00:11:22:33:44:55";
inline constexpr const char* kRadio = "00:0A:3A:11:22:33";

// `size` bytes of a pattern that differs with `seed` (not a repetition
// that a misplaced chunk would still match).
inline std::string Bytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The strings a control call of a mock answers with ("as").
inline std::vector<std::string> ReadStrings(platform::BusKind kind, const char* name, const char* path,
                                            const char* interface, const char* member) {
    auto bus = platform::DBusConnection::Open(kind, 5000);
    const platform::DBusMessage reply = bus->Call(name, path, interface, member, {}, 5000);
    std::vector<std::string> lines;
    platform::CheckBus(sd_bus_message_enter_container(reply.get(), 'a', "s"), member);
    const char* line = nullptr;
    while (platform::CheckBus(sd_bus_message_read(reply.get(), "s", &line), member) > 0) lines.push_back(line);
    return lines;
}

// bluetoothd played by the BlueZ mock: one powered adapter at kRadio and the
// phone at kPhone, known and not paired yet; `pairing` is the mock's pairing
// mode for it ("none": pairs without a prompt, "fail": refuses).
inline void StartBlueZ(testsupport::PrivateBuses& buses, const std::string& pairing = "none") {
    buses.StartMock(testsupport::PrivateBuses::Bus::System, testsupport::PrivateBuses::Template("mock_bluez.py"),
                    "org.bluez",
                    std::string("{\"adapters\": [{\"name\": \"hci0\", \"address\": \"") + kRadio +
                        "\", \"alias\": \"desk\", \"powered\": true}], \"devices\": [{\"adapter\": \"hci0\", "
                        "\"address\": \"" + kPhone + "\", \"name\": \"phone\", \"class\": 5898764, "
                        "\"uuids\": [\"00001105-0000-1000-8000-00805f9b34fb\"], \"pairing\": \"" + pairing + "\"}], "
                        "\"inquiry_delay_ms\": 20}");
}

// What bluetoothd was asked to pair: "ADDRESS RESULT" lines.
inline std::vector<std::string> PairLog() {
    return ReadStrings(platform::BusKind::System, "org.bluez", "/", "io.github.tavrin.MockBlueZ", "PairLog");
}

// The receiving obexd (mock_obexd_server.py): how many agents it holds, and
// a phone at kPhone pushing `data` as `name` ("complete", "drop",
// "oversize": see the template).
inline constexpr const char* kServerControl = "io.github.tavrin.ObexdServerMock";
inline constexpr const char* kServerPath = "/org/bluez/obex";

inline unsigned ServerAgents() {
    auto bus = platform::DBusConnection::Open(platform::BusKind::Session, 5000);
    const auto reply = bus->Call(kObexdName, kServerPath, kServerControl, "Agents", {}, 5000);
    std::uint32_t count = 0;
    platform::CheckBus(sd_bus_message_read(reply.get(), "u", &count), "Agents");
    return count;
}

inline void ServerPush(const std::string& name, const std::string& data, const std::string& outcome = "complete") {
    auto bus = platform::DBusConnection::Open(platform::BusKind::Session, 5000);
    bus->Call(kObexdName, kServerPath, kServerControl, "Push",
              [&](sd_bus_message* m) {
                  platform::CheckBus(sd_bus_message_append(m, "ss", kPhone, name.c_str()), "Push");
                  platform::CheckBus(sd_bus_message_append_array(m, 'y', data.data(), data.size()), "Push");
                  platform::CheckBus(sd_bus_message_append(m, "s", outcome.c_str()), "Push");
              },
              5000);
}

class ObexdMock {
public:
    // Where the mock copies each file it received (made before the mock).
    testsupport::ScratchFolder inbox;

    // `behaviours` is the JSON object of address -> behaviour (see the
    // template); `buses` must outlive the mock.
    ObexdMock(testsupport::PrivateBuses& buses, const std::string& behaviours = "{}")
        : buses_(buses),
          index_(buses.StartMock(testsupport::PrivateBuses::Bus::Session,
                                 testsupport::PrivateBuses::Template("mock_obexd.py"), kObexdName,
                                 "{\"behaviours\": " + behaviours + ", \"steps\": 4, \"interval_ms\": 30, "
                                 "\"inbox\": \"" + inbox.path() + "\"}")) {}

    void SetBehaviour(const std::string& address, const std::string& behaviour) {
        Control("SetBehaviour", [&](sd_bus_message* m) {
            platform::CheckBus(sd_bus_message_append(m, "ss", address.c_str(), behaviour.c_str()), "append");
        });
    }
    // One line per event: "CreateSession DEST TARGET SOURCE", "SendFile NAME
    // SIZE", "Cancel NAME", "Complete NAME SIZE", "Error NAME",
    // "RemoveSession DEST".
    std::vector<std::string> Log() {
        return ReadStrings(platform::BusKind::Session, kObexdName, "/org/bluez/obex", "io.github.tavrin.ObexdMock",
                           "Log");
    }
    // Sessions open now.
    unsigned Sessions() {
        const platform::DBusMessage reply = Control("Sessions", {});
        std::uint32_t count = 0;
        platform::CheckBus(sd_bus_message_read(reply.get(), "u", &count), "Sessions");
        return count;
    }
    void Stop() { buses_.StopMock(index_); }
    std::string MockLog() const { return buses_.MockLog(index_); }

private:
    platform::DBusMessage Control(const char* member, const platform::DBusConnection::Append& append) {
        if (!bus_) bus_ = platform::DBusConnection::Open(platform::BusKind::Session, 5000);
        return bus_->Call(kObexdName, "/org/bluez/obex", "io.github.tavrin.ObexdMock", member, append, 5000);
    }

    testsupport::PrivateBuses& buses_;
    std::size_t index_;
    std::unique_ptr<platform::DBusConnection> bus_;
};

}  // namespace tavrin::obexdtest
