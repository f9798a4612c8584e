#pragma once
// Internal to bluetooth/: the pairing agent the open authenticator offers
// bluetoothd (org.bluez.Agent1), and pairing through it.
//
// The agent lives on a thread of its own with its own system-bus
// connection, which it serves all the time. It registers with
// AgentManager1.RegisterAgent ("KeyboardDisplay": we can show a code and
// have the user type one) and never asks to become the default agent: the
// desktop's agent stays the one for everybody else. bluetoothd sends an
// agent's requests only for pairings that agent's connection started, so
// the BlueZ pairing part (BFBlueZPairing.cpp) calls Device1.Pair from this
// connection.
//
// A request (a PIN, a passkey, a yes or no) is not answered on the agent
// thread: the call is kept, the request is posted to the owner window (the
// authenticator's, message `msg` with wParam `wParam` and the request id as
// lParam), and the owner thread answers with Answer whenever the user has
// decided; a code to show is answered once the owner has shown it. The
// agent thread meanwhile keeps serving, so a Cancel from
// bluetoothd drops the request (its late answer is ignored), and Release
// stops the agent. A bluetoothd that restarts (a new owner of org.bluez)
// gets the agent registered again.
#include "platform/MessageWindow.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin::bluetooth::bluez {

inline constexpr const char* kAgentPath = "/io/github/tavrin/PairingAgent";
inline constexpr const char* kAgentCapability = "KeyboardDisplay";
// bluetoothd waits up to 60 s for an agent's answer; a pairing is given
// longer, so it is bluetoothd that reports the time-out.
inline constexpr int kPairMs = 75000;

enum class TAgentRequestKind {
    PinCode,              // answer: a PIN text
    Passkey,              // answer: a number 0..999999
    Confirmation,         // yes or no: the passkey both sides show is the same
    Authorization,        // yes or no: the device may pair
    ServiceAuthorization, // yes or no: the device may use the service `text`
    DisplayPinCode,       // shown only: the PIN `text` to type on the device
    DisplayPasskey,       // shown only: the passkey to type on the device
};

struct TAgentRequest {
    TAgentRequestKind kind = TAgentRequestKind::PinCode;
    std::string address;  // "(AA:BB:CC:DD:EE:FF)"
    std::uint32_t passkey = 0;
    std::string text;
};

struct TAgentAnswer {
    bool accepted = false;
    std::string pin;
    std::uint32_t passkey = 0;
};

class TBlueZAgent {
public:
    TBlueZAgent(bool searchSystem, platform::WindowHandle owner, std::uint32_t msg, std::uintptr_t wParam);
    // Unregisters (unless bluetoothd released the agent), refuses what is
    // still pending, ends any pairing waited for, and joins the thread.
    ~TBlueZAgent();
    TBlueZAgent(const TBlueZAgent&) = delete;
    TBlueZAgent& operator=(const TBlueZAgent&) = delete;

    // Starts the thread and registers the agent; raises EBFError with
    // bluetoothd's message when that fails (nothing then stays registered).
    void Start();
    // False once bluetoothd released the agent or the connection was lost.
    bool Running() const { return running_; }

    // For the owner thread: the request behind a posted id (nullopt when it
    // was cancelled or answered meanwhile), and its answer.
    std::optional<TAgentRequest> Request(std::uint64_t id);
    void Answer(std::uint64_t id, const TAgentAnswer& answer);

    // Device1.Pair on the device's object from the agent's connection. Waits
    // up to timeoutMs, handling the calling thread's messages (the owner
    // thread answers the agent's requests meanwhile when it is the caller).
    // Empty when paired; else the D-Bus error name.
    std::string Pair(const std::string& devicePath, int timeoutMs);

    // What the agent thread and the other threads share (BFBlueZAgent.cpp).
    struct Shared;

private:

    bool searchSystem_;
    platform::WindowHandle owner_;
    std::uint32_t msg_;
    std::uintptr_t wParam_;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace tavrin::bluetooth::bluez
