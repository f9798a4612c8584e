// The library stacks' parts in PIN authentication (BFStackPairing.h):
// BlueSoleil's PIN callback, Microsoft's registration for authentication
// with the switch of its own agent, and Widcomm's bonding, which has no PIN
// callback and bonds on request instead.
#include "bluetooth/BFStackPairing.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFError.h"
#include "bluetooth/BFStacks.h"
#include "bluetooth/BFStatus.h"
#include "platform/KeyStore.h"
#include "platform/SystemError.h"
#include "stackabi/BFAuthRecords.h"
#include "stackabi/Utf16.h"

#include <cstring>
#include <mutex>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

// ---- BlueSoleil: a PIN callback without context, answered by the open
// authenticator.

BFDword BlueSoleilCallback(const std::uint8_t* address, BFDword* pinLength, std::uint8_t* pin) {
    try {
        const platform::WindowHandle window = pairing::OpenWindow();
        if (window == 0 || address == nullptr || pinLength == nullptr || pin == nullptr) return 0;
        TBFBluetoothAddress bytes{};
        std::memcpy(bytes.data(), address, bytes.size());
        const std::string answer = pairing::AskOwner(window, BluetoothAddressToString(bytes));
        if (answer.empty()) return 0;
        std::memcpy(pin, answer.data(), answer.size());  // at most 16 bytes
        *pinLength = static_cast<BFDword>(answer.size());
        return 1;
    } catch (...) {
        return 0;
    }
}

class TBlueSoleilPairing final : public TBFStackPairing {
public:
    explicit TBlueSoleilPairing(const TBFAPI& api) : api_(api) {}

    void Register(TBFPairingHost&) override {
        auto* registerCallback = api_.BlueSoleil().Get<PFN_BT_RegisterCallback>(BlueSoleilFn::BT_RegisterCallback);
        const BFDword status = registerCallback(kBSEventPINRequest, reinterpret_cast<void*>(&BlueSoleilCallback));
        if (status != kBlueSoleilSuccess) throw EBFError(BlueSoleilStatusText(static_cast<int>(status)));
    }

    void Unregister() override {
        // An unbound entry (the stack went with a refresh) is skipped.
        if (auto* registerCallback =
                api_.BlueSoleil().Get<PFN_BT_RegisterCallback>(BlueSoleilFn::BT_RegisterCallback)) {
            registerCallback(kBSEventPINRequest, nullptr);
        }
    }

private:
    const TBFAPI& api_;
};

// ---- Microsoft: a registration that carries the open authenticator as its
// parameter; the answer goes back through the stack's response call.

// The response call of the registered part; cleared before the library
// that holds it goes.
std::mutex g_respondLock;
PFN_BluetoothSendAuthenticationResponse* g_respond = nullptr;

BFBool MicrosoftCallback(void* parameter, TBluetoothDeviceInfo* device) {
    try {
        // Closed meanwhile: the parameter is no longer the open one.
        if (parameter == nullptr || !pairing::IsOpen(static_cast<const TBFPairingHost*>(parameter))) return 0;
        const platform::WindowHandle window = pairing::OpenWindow();
        PFN_BluetoothSendAuthenticationResponse* respond = nullptr;
        {
            std::lock_guard guard(g_respondLock);
            respond = g_respond;
        }
        if (device == nullptr || respond == nullptr) return 0;
        const std::string address = BluetoothAddressToString(Int64ToBluetoothAddress(device->address));
        const std::string pin = pairing::AskOwner(window, address);
        if (pin.empty()) return 0;
        const std::u16string passkey = Utf8ToUtf16(pin);
        if (respond(0, device, reinterpret_cast<const BFWChar*>(passkey.c_str())) == 0) return 1;
        platform::PostMessage(window, kPINMessage, kPINRejectedParam, 0);
        return 0;
    } catch (...) {
        return 0;
    }
}

class TMicrosoftPairing final : public TBFStackPairing {
public:
    explicit TMicrosoftPairing(const TBFAPI& api) : api_(api) {}

    void Register(TBFPairingHost& host) override {
        {
            std::lock_guard guard(g_respondLock);
            g_respond = api_.Microsoft().Get<PFN_BluetoothSendAuthenticationResponse>(
                MicrosoftFn::BluetoothSendAuthenticationResponse);
        }
        std::memset(&registration_, 0, sizeof registration_);
        registration_.dwSize = recordSize_;
        TBFPairingHost* parameter = &host;
        const BFDword result = api_.Microsoft().Get<PFN_BluetoothRegisterForAuthentication>(
            MicrosoftFn::BluetoothRegisterForAuthentication)(&registration_, &registrationHandle_, &MicrosoftCallback,
                                                             parameter);
        if (result != 0) {
            registrationHandle_ = 0;
            {
                std::lock_guard guard(g_respondLock);
                g_respond = nullptr;
            }
            platform::RaiseLastOSError(static_cast<int>(result));
        }
        // The system's own agent would answer incoming requests too: switch
        // it off while we answer them. The store failing costs only that.
        keys_ = &host.PairingKeys();
        try {
            const auto accepted = keys_->GetInteger(kAuthAgentKey, kAcceptIncomingRequests);
            savedAcceptance_ = accepted ? *accepted != 0 : true;
            keys_->SetInteger(kAuthAgentKey, kAcceptIncomingRequests, 0);
        } catch (...) {
        }
    }

    void Unregister() override {
        {
            std::lock_guard guard(g_respondLock);
            g_respond = nullptr;  // may point into the library going away
        }
        if (registrationHandle_ == 0) return;
        if (auto* unregister = api_.Microsoft().Get<PFN_BluetoothUnregisterAuthentication>(
                MicrosoftFn::BluetoothUnregisterAuthentication)) {
            unregister(registrationHandle_);
        }
        registrationHandle_ = 0;
        // Only an existing value is put back; the store is not created here.
        try {
            if (keys_ != nullptr && keys_->GetString(kAuthAgentKey, kAcceptIncomingRequests)) {
                keys_->SetInteger(kAuthAgentKey, kAcceptIncomingRequests, savedAcceptance_ ? 1 : 0);
            }
        } catch (...) {
        }
        savedAcceptance_ = false;
    }

private:
    const TBFAPI& api_;
    // The system's fields, in their order.
    TBluetoothDeviceInfo registration_{};
    BFDword recordSize_ = sizeof(TBluetoothDeviceInfo);
    BFHandle registrationHandle_ = 0;
    bool savedAcceptance_ = false;
    platform::KeyStore* keys_ = nullptr;  // the registering authenticator's
};

// ---- Widcomm: no PIN callback; bonds with the device on request.

class TWidcommPairing final : public TBFStackPairing {
public:
    explicit TWidcommPairing(const TBFAPI& api) : api_(api) {}

    bool Pair(TBFPairingHost& host, const TBFBluetoothAddress& address) override {
        const auto& table = api_.Widcomm();
        if (table.Get<PFN_WD_BondQuery>(WidcommFn::WD_BondQuery)(address.data())) return true;
        // Through the owner thread, like the stacks' requests: Pair runs on
        // the connecting thread, and the prompt must not.
        const std::string pin = pairing::AskOwner(host.PairingWindow(), BluetoothAddressToString(address));
        if (pin.empty()) return true;
        const BFDword result = table.Get<PFN_WD_Bond>(WidcommFn::WD_Bond)(address.data(), pin.c_str());
        if (result != kWDBondSuccess && result != kWDBondAlreadyBonded) throw EBFError("Unable pairing with device.");
        return true;
    }

private:
    const TBFAPI& api_;
};

}  // namespace

std::unique_ptr<TBFStackPairing> MakeBlueSoleilPairing(const TBFAPI& api) {
    return std::make_unique<TBlueSoleilPairing>(api);
}

std::unique_ptr<TBFStackPairing> MakeMicrosoftPairing(const TBFAPI& api) {
    return std::make_unique<TMicrosoftPairing>(api);
}

std::unique_ptr<TBFStackPairing> MakeWidcommPairing(const TBFAPI& api) {
    return std::make_unique<TWidcommPairing>(api);
}

}  // namespace tavrin::bluetooth::stacks
