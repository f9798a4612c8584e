#pragma once
// Internal to bluetooth/: a stack's part in PIN authentication, and what
// the parts reach of the open authenticator (BFAuthenticator.h).
//
// Each stack backend makes its pairing part (TBFStackBackend::MakePairing);
// the authenticator owns one of each and runs them in its order, never
// asking which stack it has:
//
// - Register when the authenticator opens (or the stack libraries were
//   loaded again) and the stack is there; a refusal raises the stack's text
//   and leaves nothing of that stack registered, and the parts registered
//   before it are taken back. A part whose stack is gone is stopped instead.
// - Unregister takes back what was registered with the stack's library:
//   before a reload of the libraries and when the authenticator closes.
//   Stop ends what lives beyond the libraries (the BlueZ agent on its own
//   thread): when the authenticator closes, or its stack went away. Neither
//   raises.
// - Pair pairs with a device, true when this stack handled it. A stack that
//   pairs through a daemon of its own (BlueZ: bluetoothd, with our agent
//   while the authenticator is open, else the desktop's) comes first, also
//   while the authenticator is closed (OwnPairing); the others pair only
//   through an open authenticator.
// - HandleMessage takes the part's own requests the authenticator's window
//   receives (message kPINMessage, by wParam) on the owner thread.
//
// The stacks' C callbacks carry no context of ours (BlueSoleil) or a
// pointer that may outlive its object (Microsoft), so they reach the open
// authenticator through the process's one slot below; the system allows one
// open authenticator per process.
#include "bluetooth/BFAddress.h"
#include "platform/MessageWindow.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::platform {
class KeyStore;
}

namespace tavrin::bluetooth {

class IPINPrompt;

// The open authenticator, as its pairing parts see it.
class TBFPairingHost {
public:
    // Its window: requests are sent or posted there and answered on its
    // owner thread.
    virtual platform::WindowHandle PairingWindow() const = 0;
    virtual bool PairingActive() const = 0;
    // The PIN for the device (OnPINRequest, else the prompt); empty refuses.
    // Runs on the calling thread.
    virtual std::string PairingPIN(const std::string& address) = 0;
    // The prompt the GUI supplies; may be null.
    virtual IPINPrompt* PairingPrompt() const = 0;
    // Where the Microsoft authentication agent keeps its switch.
    virtual platform::KeyStore& PairingKeys() const = 0;

protected:
    ~TBFPairingHost() = default;
};

class TBFStackPairing {
public:
    TBFStackPairing() = default;
    TBFStackPairing(const TBFStackPairing&) = delete;
    TBFStackPairing& operator=(const TBFStackPairing&) = delete;
    virtual ~TBFStackPairing() = default;

    virtual bool OwnPairing() const { return false; }
    virtual void Register(TBFPairingHost& /*host*/) {}
    virtual void Unregister() {}
    virtual void Stop() {}
    virtual bool Pair(TBFPairingHost& /*host*/, const TBFBluetoothAddress& /*address*/) { return false; }
    virtual bool HandleMessage(TBFPairingHost& /*host*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
        return false;
    }
};

namespace pairing {

// The process's open authenticator: claimed by Open ("Only one instance of
// the active Authenticator allowed." when taken), given up by the one that
// holds it.
bool Claim(const TBFPairingHost* host, platform::WindowHandle window);
void Release(const TBFPairingHost* host);
bool IsOpen(const TBFPairingHost* host);
// Its window; 0 when none is open. A handle of a window that is gone just
// fails, while the object behind it might be freed already, so callbacks
// work with the handle only.
platform::WindowHandle OpenWindow();

// Asks the owner thread of `window` for the PIN of `address` and waits for
// the answer (at once when called on that thread). Empty when the window
// is gone or the request was refused.
std::string AskOwner(platform::WindowHandle window, const std::string& address);
// At most 16 bytes of the PIN, never ending inside a UTF-8 sequence.
std::size_t PINLength(const std::string& pin);

}  // namespace pairing

}  // namespace tavrin::bluetooth
