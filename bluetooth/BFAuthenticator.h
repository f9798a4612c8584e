#pragma once
// TBFAuthenticator: while open, the Bluetooth stacks' PIN requests come to
// the program instead of the stack's own prompt. The PIN comes from
// OnPINRequest or, without a handler, from the PIN prompt the GUI supplies.
//
// Threads: the authenticator is made on the thread that is to answer PIN
// requests (the GUI thread). A stack asks on a thread of its own; the
// request is sent to the authenticator's window as message 4026 and the
// stack thread blocks until the owner thread has answered, so OnPINRequest
// and the prompt always run on the owner thread. An owner thread that waits
// in the message layer keeps answering. Open and Close may be called from
// any thread.
//
// One authenticator per process may be open at a time; the stacks' requests
// go to that one.
//
// Each stack takes part through a pairing part its backend makes
// (BFStackPairing.h): BlueSoleil's PIN callback, Microsoft's registration,
// Widcomm's bonding, BlueZ's agent and pairing. The authenticator owns one
// of each, registers and pairs through them in one order (BlueZ first, as it
// pairs also while closed, then the listing order), and answers their
// requests; nothing here asks which stack it has.
//
// BlueZ: while open, a pairing agent (bluez/BFBlueZAgent.h) registered with
// bluetoothd on a thread of its own answers for the pairings Pair starts.
// Its requests are posted to the window (message 4026, wParam 9) and
// answered on the owner thread without holding up the agent: a PIN or
// passkey through OnPINRequest or the prompt's RequestPIN, a code to
// compare, a device asking to pair or to use a service through the
// prompt's ConfirmPairing, which refuses unless the user says yes. The
// agent is never made the default one, so pairings the desktop starts stay
// with the desktop's agent.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFBase.h"
#include "bluetooth/BFStackPairing.h"
#include "platform/KeyStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bluetooth {

// The PIN dialog, drawn by the GUI; tests give their own.
class IPINPrompt {
public:
    virtual ~IPINPrompt() = default;
    // Asks the user for the PIN of the device at `address`; nullopt when the
    // user cancelled.
    virtual std::optional<std::string> RequestPIN(const std::string& address) = 0;
    // Asks the user to accept a pairing step of the device at `address`,
    // described by `text` (the same code shown on both sides, the device
    // asking to pair or to use a service). Only a yes accepts; the default
    // refuses.
    virtual bool ConfirmPairing(const std::string& /*address*/, const std::string& /*text*/) { return false; }
    // Shows a code the user types on the device; nothing is answered.
    virtual void ShowPairingCode(const std::string& /*address*/, const std::string& /*text*/) {}
};

// The message a stack thread sends to the authenticator's window.
inline constexpr std::uint32_t kPINMessage = 4026;
inline constexpr std::uintptr_t kPINRequestParam = 7;   // lParam: the exchange buffer
inline constexpr std::uintptr_t kPINRejectedParam = 8;  // posted: the stack did not take the PIN
inline constexpr std::uintptr_t kAgentRequestParam = 9; // posted: a BlueZ agent request, lParam its id

// The exchange buffer of a PIN request: bytes 0-15 the PIN (NUL-terminated
// unless it has 16 characters), from byte 16 the device's address text.
inline constexpr std::size_t kPINExchangeBytes = 273;
inline constexpr std::size_t kMaxPINLength = 16;

// Where the Microsoft authentication agent keeps its switch.
inline constexpr std::string_view kAuthAgentKey = "Software\\Microsoft\\BluetoothAuthenticationAgent";
inline constexpr std::string_view kAcceptIncomingRequests = "AcceptIncomingRequests";

class TBFAuthenticator : public TBFBaseComponent, private IStackReloadListener, private TBFPairingHost {
public:
    // (Sender, device address text, PIN to fill; left empty it refuses.)
    using PINRequestEvent = std::function<void(TBFAuthenticator& sender, const std::string& address, std::string& pin)>;
    using PINRejectedEvent = std::function<void(TBFAuthenticator& sender)>;

    // `keys` holds the agent's switch; `prompt` may be null (then a request
    // without OnPINRequest is refused). Both must outlive the object.
    TBFAuthenticator(const TBFAPI& api, platform::KeyStore& keys, IPINPrompt* prompt = nullptr);
    // Closes, then stops taking messages.
    ~TBFAuthenticator() override;

    // Raises "Bluetooth transport not available.", "Only one instance of the
    // active Authenticator allowed." when any authenticator is open (this one
    // too), and the stack's text when a registration fails (then nothing
    // stays registered and the authenticator stays closed).
    void Open();
    // Stops answering and restores the agent's switch. Closing one that is
    // not open changes nothing.
    void Close();
    // Widcomm (it has no PIN callback): bonds with the device unless it
    // is bonded already, asking for its PIN first; an empty PIN skips the
    // bond. Nothing happens while closed or without the Widcomm stack.
    // Raises "Unable pairing with device." when the stack refuses the bond.
    //
    // BlueZ, for a device bluetoothd knows: stops the stack access's inquiries,
    // then pairs unless the device is paired already, through the agent
    // while open (its requests come to this object), else from a plain
    // connection (the desktop's default agent answers). Waits up to
    // bluez::kPairMs. Raises "Unable pairing with device." when the pairing
    // is refused, fails, is cancelled or times out, or the adapter is off.
    // A device bluetoothd does not know is left to the connect.
    void Pair(const TBFBluetoothAddress& address);
    // The PIN for the device: OnPINRequest's answer, else the prompt's.
    // Empty means refuse. Runs on the calling thread.
    std::string GetPIN(const std::string& address);

    bool Active() const { return active_; }

    PINRequestEvent OnPINRequest;
    // The stack refused the PIN given (Microsoft stack); optional.
    PINRejectedEvent OnPINRejected;

protected:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    // A Refresh reloads the stack libraries: the registrations go with the
    // old ones and are made again with the new ones while the
    // authenticator is open. When the new stacks refuse, it closes.
    void StacksUnloading() override;
    void StacksLoaded() override;

    // TBFPairingHost: what the stacks' pairing parts reach.
    platform::WindowHandle PairingWindow() const override { return Window(); }
    bool PairingActive() const override { return active_; }
    std::string PairingPIN(const std::string& address) override { return GetPIN(address); }
    IPINPrompt* PairingPrompt() const override { return prompt_; }
    platform::KeyStore& PairingKeys() const override { return keys_; }

    // Registers each part whose stack is there, in order, and stops the
    // others; a refusal takes back the parts registered before it.
    void Register();
    void Unregister();

    struct Part {
        TBFBluetoothAPI stack;
        std::unique_ptr<TBFStackPairing> pairing;
    };

    const TBFAPI& api_;
    platform::KeyStore& keys_;
    IPINPrompt* prompt_;
    std::atomic<bool> active_{false};
    // The stacks' pairing parts, in the order they register and pair.
    std::vector<Part> parts_;
};

}  // namespace tavrin::bluetooth
