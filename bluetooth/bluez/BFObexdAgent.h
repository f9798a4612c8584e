#pragma once
// Receiving through BlueZ: our Object Push agent for obexd
// (org.bluez.obex.Agent1 on the session bus). obexd receives the object
// itself; for each incoming push it asks its agent AuthorizePush(transfer)
// and writes the object to the path the agent answers (or refuses it on an
// error answer).
//
// The agent lives on a thread of its own with its own session-bus
// connection. It registers with org.bluez.obex.AgentManager1.RegisterAgent
// on /org/bluez/obex. When another program's agent holds obexd already
// (org.bluez.obex.Error.AlreadyExists) the host hears it once per obexd run
// and nothing else is offered; when obexd is not there, or restarts (a new
// owner of org.bluez.obex), the agent registers as soon as it appears.
//
// A push: the transfer's Name and Size (Transfer1) and the phone's address
// (the Destination of the transfer's Session1) are read, the phone's
// pairing is looked up in bluetoothd (Device1.Paired; not paired when
// bluetoothd does not answer), and the host decides on the agent's thread
// (a question to the user blocks it, bounded by the host). The transfer is
// then followed by its PropertiesChanged signals until its Status is
// "complete" or "error" (or obexd leaves the bus: an error).
#include "bluetooth/bluez/BFBlueZ.h"
#include "platform/MessageLoop.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin::bluetooth::bluez {

inline constexpr const char* kObexAgentPath = "/io/github/tavrin/ObexAgent";
inline constexpr const char* kObexAgentManagerPath = "/org/bluez/obex";
inline constexpr const char* kObexAgentManagerInterface = "org.bluez.obex.AgentManager1";
inline constexpr const char* kObexAgentInterface = "org.bluez.obex.Agent1";
inline constexpr const char* kObexAlreadyExists = "org.bluez.obex.Error.AlreadyExists";
inline constexpr const char* kObexRejected = "org.bluez.obex.Error.Rejected";

struct TObexdPush {
    std::string transfer;  // the Transfer1 object
    std::string address;   // the phone, "(AA:BB:CC:DD:EE:FF)"
    std::string name;      // the name the phone sent
    std::optional<std::uint64_t> size;
    bool paired = false;   // bluetoothd knows the phone as paired
};

class IObexdPushHost {
public:
    virtual ~IObexdPushHost() = default;
    // The full path obexd is to write the object to, or nullopt to refuse.
    virtual std::optional<std::string> Authorize(const TObexdPush& push) = 0;
    // obexd reports how many bytes of an authorized push it has written;
    // false cancels the transfer (a phone that sends more than allowed).
    virtual bool Transferred(const TObexdPush& push, std::uint64_t bytes) = 0;
    // The transfer of an authorized push ended.
    virtual void Finished(const TObexdPush& push, bool complete) = 0;
    // Another program's agent holds obexd.
    virtual void AnotherAgent() = 0;
};

class TObexdAgent {
public:
    // `searchSystem`: whether the pairing look-up may reach the machine's
    // own system bus (false in tests without a private one).
    TObexdAgent(IObexdPushHost& host, bool searchSystem = true);
    // Unregisters (unless obexd released the agent) and joins the thread.
    ~TObexdAgent();
    TObexdAgent(const TObexdAgent&) = delete;
    TObexdAgent& operator=(const TObexdAgent&) = delete;

    // Starts the thread; false with `error` when there is no session bus.
    bool Start(std::string& error);
    // Whether obexd has our agent now.
    bool Registered() const { return registered_; }

private:
    void Run(std::promise<std::string>& started);

    IObexdPushHost& host_;
    bool searchSystem_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> registered_{false};
    std::mutex wakerMutex_;
    platform::ThreadWaker waker_;  // the agent thread's, once it runs
    std::thread thread_;
};

}  // namespace tavrin::bluetooth::bluez
