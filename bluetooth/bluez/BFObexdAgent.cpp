// The Object Push agent's thread: the exported org.bluez.obex.Agent1
// object, its registration with obexd, and the pushes it decides on.
#include "bluetooth/bluez/BFObexdAgent.h"

#include "bluetooth/bluez/BFBlueZ.h"
#include "platform/DBus.h"
#include "platform/MessageLoop.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace tavrin::bluetooth::bluez {

using platform::DBusConnection;
using platform::DBusError;
using platform::DBusMessage;
using platform::DBusSlot;

namespace {

// Each call the agent thread makes on its session-bus connection waits at most two seconds, so an
// obexd that does not answer holds up the loop only that long.
constexpr int kBusLimitMs = 2000;

// What the exported object's handler shares with the loop; the thread's
// own, on its stack.
struct AgentContext {
    // Kept so the reply can be sent later; the loop swaps the vector out and answers each one.
    std::vector<DBusMessage> pushes;  // AuthorizePush calls not answered yet
    bool released = false;
};

// Runs inside the bus dispatch of RunUntil on the agent thread, so the context needs no lock;
// returning 1 means the call was taken here, 0 leaves it to other handlers.
int OnAgentCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& context = *static_cast<AgentContext*>(userdata);
    if (sd_bus_message_is_method_call(m, kObexAgentInterface, nullptr) <= 0) return 0;
    const std::string_view member = sd_bus_message_get_member(m);
    if (member == "AuthorizePush") {
        // No reply yet: the call is answered after the loop has asked the host, and the non-empty
        // vector makes RunUntil's predicate return.
        context.pushes.emplace_back(m, false);  // answered from the loop
        return 1;
    }
    // Marks that obexd dropped the agent, so the loop clears registered_ and the thread does not
    // call UnregisterAgent at the end.
    if (member == "Release") context.released = true;
    if (member == "Release" || member == "Cancel") {
        // A cancelled question is still answered, and obexd ignores that.
        sd_bus_reply_method_return(m, "");
        return 1;
    }
    return 0;
}

// The char goes through unsigned char so toupper gets a valid value; "aa:bb" becomes "AA:BB",
// letting addresses from obexd and bluetoothd compare whatever their case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Name, Size and Session of a transfer, and its session's Destination.
TObexdPush ReadPush(DBusConnection& bus, const std::string& transfer) {
    // Any DBusError from these calls reaches the caller, which refuses the push; a property that
    // is not sent stays unset (size stays nullopt, address stays empty).
    TObexdPush push;
    push.transfer = transfer;
    std::string session;
    const DBusMessage all = bus.Call(kObexdService, transfer, kPropertiesInterface, "GetAll",
                                     [](sd_bus_message* call) {
                                         platform::CheckBus(sd_bus_message_append(call, "s", kObexTransferInterface), "GetAll");
                                     },
                                     kBusLimitMs);
    platform::ReadProperties(all.get(), [&](const std::string& name) {
        if (name == "Name") {
            push.name = platform::ReadVariantString(all.get());
        } else if (name == "Size") {
            push.size = static_cast<std::uint64_t>(platform::ReadVariantInteger(all.get()));
        } else if (name == "Session") {
            session = platform::ReadVariantString(all.get());
        } else {
            return false;
        }
        return true;
    });
    if (!session.empty()) {
        const DBusMessage destination = bus.Call(kObexdService, session, kPropertiesInterface, "Get",
                                                 [](sd_bus_message* call) {
                                                     platform::CheckBus(sd_bus_message_append(call, "ss", kObexSessionInterface,
                                                                                              "Destination"),
                                                                        "Get");
                                                 },
                                                 kBusLimitMs);
        // Same "(AA:BB:...)" form that Paired builds from bluetoothd's addresses, so the two
        // compare as plain strings.
        push.address = "(" + Upper(platform::ReadVariantString(destination.get())) + ")";
    }
    return push;
}

// Whether bluetoothd knows the phone as paired; false when it cannot say.
bool Paired(const std::string& address, bool searchSystem) {
    // Opens its own system-bus connection for each push; any exception, or a device bluetoothd
    // does not list, gives false.
    try {
        auto bus = OpenSystemBus(searchSystem);
        const TBlueZTree tree = ReadTree(*bus);
        for (const TBlueZDevice& device : tree.devices) {
            if ("(" + Upper(device.address) + ")" == address) return device.paired;
        }
    } catch (const std::exception&) {
    }
    return false;
}

}  // namespace

TObexdAgent::TObexdAgent(IObexdPushHost& host, bool searchSystem) : host_(host), searchSystem_(searchSystem) {}

TObexdAgent::~TObexdAgent() {
    // Set before the wake so the loop, once woken, sees it and leaves; the waker is read under the
    // mutex that Run sets it under.
    stop_ = true;
    {
        std::lock_guard lock(wakerMutex_);
        waker_.Wake();
    }
    // Not joinable when Start was never called, or when a failed Start already joined the thread.
    if (thread_.joinable()) thread_.join();
}

bool TObexdAgent::Start(std::string& error) {
    // Blocks until Run reports its setup: an empty string means the thread is running, else the
    // thread has already returned and is joined.
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, promise = std::move(started)]() mutable { Run(promise); });
    error = result.get();
    if (error.empty()) return true;
    thread_.join();
    return false;
}

void TObexdAgent::Run(std::promise<std::string>& started) {
    std::unique_ptr<DBusConnection> bus;
    AgentContext context;
    DBusSlot object, ownerWatch, changes;
    bool obexdThere = false;
    bool needRegister = false;
    bool toldAnother = false;
    // All of these locals are touched only on this thread, since the signal callbacks below run
    // inside RunUntil here.
    std::map<std::string, TObexdPush> transfers;  // authorized, not ended
    // Ended transfers with whether they completed, handed to the host by the loop.
    std::vector<std::pair<TObexdPush, bool>> ended;
    std::vector<std::string> cancels;  // transfers over the bound, to be cancelled
    try {
        bus = DBusConnection::Open(platform::BusKind::Session, kBusLimitMs);
        sd_bus_slot* raw = nullptr;
        platform::CheckBus(sd_bus_add_object(bus->Raw(), &raw, kObexAgentPath, &OnAgentCall, &context), "agent object");
        object = DBusSlot(raw);
        ownerWatch = bus->MatchSignal("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameOwnerChanged", [&](const DBusMessage& message) {
                                          const char* name = nullptr;
                                          const char* before = nullptr;
                                          const char* now = nullptr;
                                          if (sd_bus_message_read(message.get(), "sss", &name, &before, &now) <= 0 ||
                                              std::string_view(name) != kObexdService) {
                                              return;
                                          }
                                          // A new obexd knows no agent and none of the old one's
                                          // transfers.
                                          registered_ = false;
                                          toldAnother = false;
                                          // Every transfer being followed is reported as failed,
                                          // e.g. two open transfers give two Finished(push,
                                          // false).
                                          for (auto& [path, push] : transfers) ended.emplace_back(push, false);
                                          transfers.clear();
                                          // An empty new owner means obexd left; a non-empty one
                                          // is a new obexd, which the loop registers with.
                                          obexdThere = now != nullptr && *now != '\0';
                                          needRegister = obexdThere;
                                      });
        // Matched on any sender and path; only paths of transfers the host authorized are
        // followed.
        changes = bus->MatchSignal("", "", kPropertiesInterface, "PropertiesChanged", [&](const DBusMessage& message) {
            const char* path = sd_bus_message_get_path(message.get());
            const auto at = path == nullptr ? transfers.end() : transfers.find(path);
            if (at == transfers.end()) return;
            const char* interface = nullptr;
            if (sd_bus_message_read(message.get(), "s", &interface) <= 0 ||
                std::string_view(interface) != kObexTransferInterface) {
                return;
            }
            std::string status;
            std::optional<std::int64_t> transferred;
            try {
                platform::ReadProperties(message.get(), [&](const std::string& name) {
                    if (name == "Transferred") {
                        transferred = platform::ReadVariantInteger(message.get());
                        return true;
                    }
                    if (name != "Status") return false;
                    status = platform::ReadVariantString(message.get());
                    return true;
                });
            } catch (const DBusError&) {
                return;
            }
            // A negative count is ignored; when the host answers false, the cancel is only queued
            // and the loop makes the call after RunUntil returns.
            if (transferred && *transferred >= 0 &&
                !host_.Transferred(at->second, static_cast<std::uint64_t>(*transferred))) {
                cancels.push_back(at->first);
            }
            // Other states such as "active" keep the transfer followed; "complete" moves it to
            // ended with true, "error" with false.
            if (status != "complete" && status != "error") return;
            ended.emplace_back(at->second, status == "complete");
            transfers.erase(at);
        });
        // When obexd is not on the bus yet, registration waits for its NameOwnerChanged.
        obexdThere = bus->NameHasOwner(kObexdService, kBusLimitMs);
        needRegister = obexdThere;
    } catch (const std::exception& e) {
        // Start returns this text as the error; the slots and connection made so far go with the
        // locals.
        started.set_value(e.what());
        return;
    }
    {
        std::lock_guard lock(wakerMutex_);
        // Set before set_value, so after a successful Start the destructor always has a waker to
        // interrupt RunUntil.
        waker_ = platform::MessageLoop::CurrentThreadWaker();
    }
    started.set_value({});

    while (!stop_) {
        try {
            if (needRegister) {
                // Cleared first: a failed RegisterAgent is retried only when obexd's owner changes
                // again.
                needRegister = false;
                try {
                    bus->Call(kObexdService, kObexAgentManagerPath, kObexAgentManagerInterface, "RegisterAgent",
                              [](sd_bus_message* call) {
                                  platform::CheckBus(sd_bus_message_append(call, "o", kObexAgentPath), "RegisterAgent");
                              },
                              kBusLimitMs);
                    registered_ = true;
                    context.released = false;
                } catch (const DBusError& e) {
                    // The host hears of another agent once per obexd run, since toldAnother is
                    // reset on each owner change; other errors are dropped.
                    if (e.Name() == kObexAlreadyExists && !toldAnother) {
                        toldAnother = true;
                        host_.AnotherAgent();
                    }
                }
            }
            // Returns when there is work or stop_ is set, else after 60 seconds, and the loop
            // checks everything again.
            bus->RunUntil([&] {
                return stop_ || needRegister || !context.pushes.empty() || !ended.empty() || !cancels.empty();
            }, 60000);
            std::vector<std::string> cancelNow;
            cancelNow.swap(cancels);
            for (const std::string& transfer : cancelNow) {
                // obexd then ends it with the Status "error", which removes the
                // partial file like any failed transfer.
                try {
                    bus->Call(kObexdService, transfer, kObexTransferInterface, "Cancel", {}, kBusLimitMs);
                } catch (const DBusError&) {
                    // gone meanwhile: its end is reported anyway
                }
            }
            if (context.released) registered_ = false;
            std::vector<DBusMessage> pushes;
            pushes.swap(context.pushes);
            for (const DBusMessage& call : pushes) {
                const char* transfer = nullptr;
                std::optional<std::string> path;
                TObexdPush push;
                // Once stopping, or when the call carries no object path, the push is refused
                // without asking the host.
                if (sd_bus_message_read(call.get(), "o", &transfer) > 0 && !stop_) {
                    try {
                        push = ReadPush(*bus, transfer);
                        // Both the system-bus look-up and the host's decision may block this
                        // thread, and with it every other agent call.
                        push.paired = Paired(push.address, searchSystem_);
                        path = host_.Authorize(push);
                    } catch (const DBusError&) {
                        path.reset();  // the transfer went meanwhile
                    }
                }
                if (path) {
                    // Kept under its transfer path so the PropertiesChanged handler finds it; only
                    // authorized pushes are followed.
                    transfers[push.transfer] = push;
                    sd_bus_reply_method_return(call.get(), "s", path->c_str());
                } else {
                    sd_bus_reply_method_errorf(call.get(), kObexRejected, "%s", "Not accepted");
                }
            }
            std::vector<std::pair<TObexdPush, bool>> done;
            done.swap(ended);
            // Called from the loop, outside the bus callbacks, after the pushes of this round are
            // answered.
            for (const auto& [push, complete] : done) host_.Finished(push, complete);
        } catch (const DBusError&) {
            // Leaves the loop for the same clean-up as a stop.
            break;  // the session bus connection is gone
        }
    }
    // Calls still kept are refused so obexd is not left waiting for an answer.
    for (const DBusMessage& call : context.pushes) {
        sd_bus_reply_method_errorf(call.get(), kObexRejected, "%s", "Agent closed");
    }
    // Transfers still being followed are reported as not complete.
    for (auto& [path, push] : transfers) host_.Finished(push, false);
    // Only when obexd still has the agent and the connection is open; a failure is ignored since
    // the thread is ending.
    if (registered_ && bus->Open()) {
        try {
            bus->Call(kObexdService, kObexAgentManagerPath, kObexAgentManagerInterface, "UnregisterAgent",
                      [](sd_bus_message* call) {
                          platform::CheckBus(sd_bus_message_append(call, "o", kObexAgentPath), "UnregisterAgent");
                      },
                      kBusLimitMs);
        } catch (const DBusError&) {
        }
    }
    registered_ = false;
    // The slots are freed before the connection they belong to, and the connection last.
    changes.Reset();
    ownerWatch.Reset();
    object.Reset();
    bus.reset();
}

}  // namespace tavrin::bluetooth::bluez
