// The BlueZ backend's part in PIN authentication (BFStackPairing.h): the
// pairing agent while the authenticator is open (BFBlueZAgent.h), pairing a
// device bluetoothd knows, and the agent's requests answered on the
// authenticator's owner thread.
//
// Decisions:
// - The agent runs while the authenticator is open and BlueZ is there; a
//   reload of the stack libraries keeps it (it lives on the bus, not in a
//   library) unless BlueZ went away. Its start comes before the library
//   stacks register, so their refusal takes it back.
// - Pair stops the inquiries through the stack access first (they would
//   slow the pairing down or make it fail), then pairs unless the device is
//   paired already: through our agent while the authenticator is open,
//   else from a plain connection (the desktop's default agent answers). A
//   device bluetoothd does not know is left to the connect.
// - Requests are answered without holding up the agent: a PIN or passkey
//   through the authenticator's PIN, a code to compare, a device asking to
//   pair or to use a service through the prompt's ConfirmPairing (refused
//   unless the user says yes), a code to show through ShowPairingCode.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFError.h"
#include "bluetooth/BFNames.h"
#include "bluetooth/BFStackPairing.h"
#include "bluetooth/BFStacks.h"
#include "bluetooth/bluez/BFBlueZ.h"
#include "bluetooth/bluez/BFBlueZAgent.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tavrin::bluetooth {

namespace {

// What the user is asked or shown for the agent's requests.
std::string PasskeyText(const char* format, std::uint32_t passkey) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(passkey % 1000000));
    return text;
}

std::string ServiceText(const std::string& uuid) {
    std::string name = uuid;
    if (const auto guid = StringToGUID(uuid)) {
        if (const std::string_view known = UUIDToName(*guid); known != "Unknown") name = std::string(known);
    }
    return "设备请求使用服务“" + name + "”，是否允许？";
}

constexpr const char* kConfirmPasskeyFormat = "请确认设备上显示的配对码为 %06u";
constexpr const char* kDisplayPasskeyFormat = "请在设备上输入配对码 %06u";
constexpr const char* kAuthorizePairing = "设备请求与本机配对，是否允许？";

class TBlueZPairing final : public TBFStackPairing {
public:
    explicit TBlueZPairing(const TBFAPI& api) : api_(api) {}

    bool OwnPairing() const override { return true; }
    void Register(TBFPairingHost& host) override { StartAgent(host); }
    void Stop() override { StopAgent(); }
    bool Pair(TBFPairingHost& host, const TBFBluetoothAddress& address) override;
    bool HandleMessage(TBFPairingHost& host, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void StartAgent(TBFPairingHost& host);
    void StopAgent();
    std::shared_ptr<bluez::TBlueZAgent> Agent();
    bluez::TAgentAnswer Answer(TBFPairingHost& host, const bluez::TAgentRequest& request);

    const TBFAPI& api_;
    std::mutex agentLock_;
    std::shared_ptr<bluez::TBlueZAgent> agent_;
};

void TBlueZPairing::StartAgent(TBFPairingHost& host) {
    {
        std::lock_guard guard(agentLock_);
        if (agent_ && agent_->Running()) return;
    }
    auto agent = std::make_shared<bluez::TBlueZAgent>(api_.SearchesSystem(), host.PairingWindow(), kPINMessage,
                                                      kAgentRequestParam);
    agent->Start();  // raises bluetoothd's refusal
    std::shared_ptr<bluez::TBlueZAgent> old;
    {
        std::lock_guard guard(agentLock_);
        old = std::exchange(agent_, std::move(agent));
    }
}

void TBlueZPairing::StopAgent() {
    std::shared_ptr<bluez::TBlueZAgent> old;
    {
        std::lock_guard guard(agentLock_);
        old = std::move(agent_);
    }
    // Joined here, outside the lock (or by the owner thread when it still
    // answers one of its requests).
}

std::shared_ptr<bluez::TBlueZAgent> TBlueZPairing::Agent() {
    std::lock_guard guard(agentLock_);
    return agent_;
}

bool TBlueZPairing::Pair(TBFPairingHost& host, const TBFBluetoothAddress& address) {
    StopSearches(api_);
    std::unique_ptr<platform::DBusConnection> bus;
    bluez::TBlueZTree tree;
    try {
        bus = bluez::OpenSystemBus(api_.SearchesSystem());
        tree = bluez::ReadTree(*bus);
    } catch (const platform::DBusError&) {
        throw EBFError(bluez::kUnablePairing);
    }
    const bluez::TBlueZDevice* device = bluez::FindDevice(tree, BluetoothAddressToInt64(address));
    if (device == nullptr) return false;
    if (device->paired) return true;
    const auto adapter = std::find_if(tree.adapters.begin(), tree.adapters.end(),
                                      [&](const bluez::TBlueZAdapter& a) { return a.path == device->adapter; });
    if (adapter == tree.adapters.end() || !adapter->powered) throw EBFError(bluez::kUnablePairing);

    std::string error;
    if (const auto agent = Agent(); agent && agent->Running() && host.PairingActive()) {
        error = agent->Pair(device->path, bluez::kPairMs);
    } else {
        try {
            bus->Call(bluez::kService, device->path, bluez::kDeviceInterface, "Pair", {}, bluez::kPairMs);
        } catch (const platform::DBusError& e) {
            error = e.Name();
        }
    }
    if (error.empty() || error == "org.bluez.Error.AlreadyExists") return true;
    throw EBFError(bluez::kUnablePairing);
}

bool TBlueZPairing::HandleMessage(TBFPairingHost& host, std::uintptr_t wParam, std::intptr_t lParam) {
    if (wParam != kAgentRequestParam) return false;
    // Answered here, on the owner thread; the agent thread keeps the call
    // and replies when the answer comes.
    if (const auto agent = Agent()) {
        const auto id = static_cast<std::uint64_t>(lParam);
        if (auto request = agent->Request(id)) agent->Answer(id, Answer(host, *request));
    }
    return true;
}

bluez::TAgentAnswer TBlueZPairing::Answer(TBFPairingHost& host, const bluez::TAgentRequest& request) {
    using Kind = bluez::TAgentRequestKind;
    IPINPrompt* prompt = host.PairingPrompt();
    bluez::TAgentAnswer answer;
    const auto confirm = [&](const std::string& text) {
        try {
            return prompt != nullptr && prompt->ConfirmPairing(request.address, text);
        } catch (...) {
            return false;
        }
    };
    const auto show = [&](const std::string& text) {
        try {
            if (prompt != nullptr) prompt->ShowPairingCode(request.address, text);
        } catch (...) {
        }
    };
    switch (request.kind) {
        case Kind::PinCode:
            answer.pin = host.PairingPIN(request.address);
            answer.pin.resize(pairing::PINLength(answer.pin));
            answer.accepted = !answer.pin.empty();
            break;
        case Kind::Passkey: {
            const std::string pin = host.PairingPIN(request.address);
            const bool digits = !pin.empty() && pin.size() <= 6 &&
                                std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) {
                answer.passkey = static_cast<std::uint32_t>(std::stoul(pin));
                answer.accepted = true;
            }
            break;
        }
        case Kind::Confirmation: answer.accepted = confirm(PasskeyText(kConfirmPasskeyFormat, request.passkey)); break;
        case Kind::Authorization: answer.accepted = confirm(kAuthorizePairing); break;
        case Kind::ServiceAuthorization: answer.accepted = confirm(ServiceText(request.text)); break;
        case Kind::DisplayPinCode: show("请在设备上输入配对码 " + request.text); break;
        case Kind::DisplayPasskey: show(PasskeyText(kDisplayPasskeyFormat, request.passkey)); break;
    }
    return answer;
}

}  // namespace

std::unique_ptr<TBFStackPairing> stacks::MakeBlueZPairing(const TBFAPI& api) {
    return std::make_unique<TBlueZPairing>(api);
}

}  // namespace tavrin::bluetooth
