// PIN authentication: registration with the stacks, the stacks' callbacks,
// the PIN exchange with the owner thread, Widcomm bonding, and the BlueZ
// agent's requests and pairing.
#include "bluetooth/BFAuthenticator.h"

#include "bluetooth/BFBlueZ.h"
#include "bluetooth/BFBlueZAgent.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFError.h"
#include "bluetooth/BFNames.h"
#include "bluetooth/BFStatus.h"
#include "platform/MessageWindow.h"
#include "platform/SystemError.h"
#include "stackabi/BFAuthRecords.h"
#include "stackabi/Utf16.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tavrin::bluetooth {

using namespace stackabi;

namespace {

// The open authenticator and its window. The stacks' callbacks read them
// under the lock and then work with the window handle only: a handle of a
// window that is gone just fails, while the object behind it might be
// freed already.
std::mutex g_activeLock;
TBFAuthenticator* g_active = nullptr;
platform::WindowHandle g_activeWindow = 0;
PFN_BluetoothSendAuthenticationResponse* g_respond = nullptr;

constexpr std::size_t kAddressOffset = kMaxPINLength;
constexpr std::size_t kMaxAddressLength = kPINExchangeBytes - kAddressOffset - 1;  // 256 and its NUL

// At most 16 bytes of the PIN, never ending inside a UTF-8 sequence.
std::size_t PINLength(const std::string& pin) {
    std::size_t n = std::min(pin.size(), kMaxPINLength);
    while (n > 0 && n < pin.size() && (static_cast<unsigned char>(pin[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string BoundedText(const char* text, std::size_t size) {
    return std::string(text, std::find(text, text + size, '\0'));
}

// Asks the owner thread of `window` for the PIN of `address` and waits for
// the answer (at once when called on that thread). Empty when the window
// is gone or the request was refused.
std::string AskOwner(platform::WindowHandle window, const std::string& address) {
    std::array<char, kPINExchangeBytes> buffer{};
    std::memcpy(buffer.data() + kAddressOffset, address.data(), std::min(address.size(), kMaxAddressLength));
    platform::SendMessage(window, kPINMessage, kPINRequestParam, reinterpret_cast<std::intptr_t>(buffer.data()));
    return BoundedText(buffer.data(), kMaxPINLength);
}

using stackabi::Utf8ToUtf16;

// What the user is asked or shown for the BlueZ agent's requests.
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

}  // namespace

TBFAuthenticator::TBFAuthenticator(const TBFAPI& api, platform::KeyStore& keys, IPINPrompt* prompt)
    : api_(api), keys_(keys), prompt_(prompt) {
    api_.AddReloadListener(this);
}

TBFAuthenticator::~TBFAuthenticator() {
    api_.RemoveReloadListener(this);
    Close();
    DestroyWindow();  // waits for a handler still running on the owner thread
}

void TBFAuthenticator::Open() {
    api_.CheckTransport(atBluetooth);
    {
        std::lock_guard guard(g_activeLock);
        if (g_active != nullptr) throw EBFError("Only one instance of the active Authenticator allowed.");
        g_active = this;
        g_activeWindow = Window();
        g_respond = api_.Microsoft().Get<PFN_BluetoothSendAuthenticationResponse>(
            MicrosoftFn::BluetoothSendAuthenticationResponse);
    }
    if (!active_) {
        try {
            Register();
        } catch (...) {
            std::lock_guard guard(g_activeLock);
            g_active = nullptr;
            g_activeWindow = 0;
            g_respond = nullptr;
            throw;
        }
    }
    active_ = true;
}

void TBFAuthenticator::Register() {
    const TBFBluetoothAPIs apis = api_.APIs();
    // First, so that a refusal of the others can take it back.
    if (apis.Contains(baBlueZ)) {
        StartBlueZAgent();
    } else {
        StopBlueZAgent();
    }
    try {
        RegisterLibraries();
    } catch (...) {
        StopBlueZAgent();
        throw;
    }
}

void TBFAuthenticator::RegisterLibraries() {
    const TBFBluetoothAPIs apis = api_.APIs();
    bool blueSoleil = false;
    if (apis.Contains(baBlueSoleil)) {
        auto* registerCallback = api_.BlueSoleil().Get<PFN_BT_RegisterCallback>(BlueSoleilFn::BT_RegisterCallback);
        const BFDword status =
            registerCallback(kBSEventPINRequest, reinterpret_cast<void*>(&TBFAuthenticator::BlueSoleilCallback));
        if (status != kBlueSoleilSuccess) throw EBFError(BlueSoleilStatusText(static_cast<int>(status)));
        blueSoleil = true;
    }
    if (apis.Contains(baWinSock)) {
        std::memset(&registration_, 0, sizeof registration_);
        registration_.dwSize = recordSize_;
        const BFDword result = api_.Microsoft().Get<PFN_BluetoothRegisterForAuthentication>(
            MicrosoftFn::BluetoothRegisterForAuthentication)(&registration_, &registrationHandle_,
                                                             &TBFAuthenticator::MicrosoftCallback, this);
        if (result != 0) {
            // Nothing stays registered when the authenticator stays closed.
            if (blueSoleil) {
                api_.BlueSoleil().Get<PFN_BT_RegisterCallback>(BlueSoleilFn::BT_RegisterCallback)(kBSEventPINRequest,
                                                                                                  nullptr);
            }
            registrationHandle_ = 0;
            platform::RaiseLastOSError(static_cast<int>(result));
        }
        // The system's own agent would answer incoming requests too: switch
        // it off while we answer them. The store failing costs only that.
        try {
            const auto accepted = keys_.GetInteger(kAuthAgentKey, kAcceptIncomingRequests);
            savedAcceptance_ = accepted ? *accepted != 0 : true;
            keys_.SetInteger(kAuthAgentKey, kAcceptIncomingRequests, 0);
        } catch (...) {
        }
    }
}

void TBFAuthenticator::Close() {
    {
        std::lock_guard guard(g_activeLock);
        // Only the open one gives up the process's slot: closing (or
        // destroying) another one must not cut the open one off.
        if (g_active == this) {
            g_active = nullptr;
            g_activeWindow = 0;
            g_respond = nullptr;
        }
    }
    if (active_) {
        Unregister();
        StopBlueZAgent();
    }
    active_ = false;
}

void TBFAuthenticator::StartBlueZAgent() {
    {
        std::lock_guard guard(agentLock_);
        if (agent_ && agent_->Running()) return;
    }
    auto agent = std::make_shared<bluez::TBlueZAgent>(api_.SearchesSystem(), Window(), kPINMessage,
                                                      kAgentRequestParam);
    agent->Start();  // raises bluetoothd's refusal
    std::shared_ptr<bluez::TBlueZAgent> old;
    {
        std::lock_guard guard(agentLock_);
        old = std::exchange(agent_, std::move(agent));
    }
}

void TBFAuthenticator::StopBlueZAgent() {
    std::shared_ptr<bluez::TBlueZAgent> old;
    {
        std::lock_guard guard(agentLock_);
        old = std::move(agent_);
    }
    // Joined here, outside the lock (or by the owner thread when it still
    // answers one of its requests).
}

std::shared_ptr<bluez::TBlueZAgent> TBFAuthenticator::Agent() {
    std::lock_guard guard(agentLock_);
    return agent_;
}

bool TBFAuthenticator::PairBlueZ(const TBFBluetoothAddress& address) {
    // An inquiry on the radio would slow the pairing down or make it fail.
    StopBlueZDiscovery();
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
    if (const auto agent = Agent(); agent && agent->Running() && active_) {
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

bluez::TAgentAnswer TBFAuthenticator::AnswerAgentRequest(const bluez::TAgentRequest& request) {
    using Kind = bluez::TAgentRequestKind;
    bluez::TAgentAnswer answer;
    const auto confirm = [&](const std::string& text) {
        try {
            return prompt_ != nullptr && prompt_->ConfirmPairing(request.address, text);
        } catch (...) {
            return false;
        }
    };
    const auto show = [&](const std::string& text) {
        try {
            if (prompt_ != nullptr) prompt_->ShowPairingCode(request.address, text);
        } catch (...) {
        }
    };
    switch (request.kind) {
        case Kind::PinCode:
            answer.pin = GetPIN(request.address);
            answer.pin.resize(PINLength(answer.pin));
            answer.accepted = !answer.pin.empty();
            break;
        case Kind::Passkey: {
            const std::string pin = GetPIN(request.address);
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

void TBFAuthenticator::Unregister() {
    // After a refresh the tables may be bound to other stacks; an unbound
    // entry is skipped.
    if (auto* registerCallback = api_.BlueSoleil().Get<PFN_BT_RegisterCallback>(BlueSoleilFn::BT_RegisterCallback)) {
        registerCallback(kBSEventPINRequest, nullptr);
    }
    if (registrationHandle_ != 0) {
        if (auto* unregister = api_.Microsoft().Get<PFN_BluetoothUnregisterAuthentication>(
                MicrosoftFn::BluetoothUnregisterAuthentication)) {
            unregister(registrationHandle_);
        }
        registrationHandle_ = 0;
        // Only an existing value is put back; the store is not created here.
        try {
            if (keys_.GetString(kAuthAgentKey, kAcceptIncomingRequests)) {
                keys_.SetInteger(kAuthAgentKey, kAcceptIncomingRequests, savedAcceptance_ ? 1 : 0);
            }
        } catch (...) {
        }
        savedAcceptance_ = false;
    }
}

void TBFAuthenticator::StacksUnloading() {
    if (!active_) return;
    {
        std::lock_guard guard(g_activeLock);
        if (g_active == this) g_respond = nullptr;  // points into the library going away
    }
    Unregister();
}

void TBFAuthenticator::StacksLoaded() {
    if (!active_) return;
    {
        std::lock_guard guard(g_activeLock);
        if (g_active == this) {
            g_respond = api_.Microsoft().Get<PFN_BluetoothSendAuthenticationResponse>(
                MicrosoftFn::BluetoothSendAuthenticationResponse);
        }
    }
    try {
        Register();
    } catch (...) {
        // Nothing is registered; an authenticator that cannot answer must
        // not look open.
        Close();
    }
}

void TBFAuthenticator::Pair(const TBFBluetoothAddress& address) {
    if (api_.APIs().Contains(baBlueZ) && PairBlueZ(address)) return;
    if (!active_) return;
    api_.CheckTransport(atBluetooth);
    if (!api_.APIs().Contains(baWidComm)) return;
    const auto& table = api_.Widcomm();
    if (table.Get<PFN_WD_BondQuery>(WidcommFn::WD_BondQuery)(address.data())) return;
    // Through the owner thread, like the stacks' requests: Pair runs on the
    // connecting thread, and the prompt must not.
    const std::string pin = AskOwner(Window(), BluetoothAddressToString(address));
    if (pin.empty()) return;
    const BFDword result = table.Get<PFN_WD_Bond>(WidcommFn::WD_Bond)(address.data(), pin.c_str());
    if (result != kWDBondSuccess && result != kWDBondAlreadyBonded) throw EBFError("Unable pairing with device.");
}

std::string TBFAuthenticator::GetPIN(const std::string& address) {
    std::string pin;
    if (OnPINRequest) {
        try {
            OnPINRequest(*this, address, pin);
        } catch (...) {
            // The PIN stays as the handler left it.
        }
    } else if (prompt_ != nullptr) {
        if (auto entered = prompt_->RequestPIN(address)) pin = std::move(*entered);
    }
    return pin;
}

std::intptr_t TBFAuthenticator::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg != kPINMessage) return 0;
    if (wParam == kPINRequestParam && lParam != 0) {
        char* buffer = reinterpret_cast<char*>(lParam);
        std::memset(buffer, 0, kMaxPINLength);
        const std::string address = BoundedText(buffer + kAddressOffset, kMaxAddressLength + 1);
        const std::string pin = GetPIN(address);
        std::memcpy(buffer, pin.data(), PINLength(pin));
    } else if (wParam == kPINRejectedParam) {
        if (OnPINRejected) OnPINRejected(*this);
    } else if (wParam == kAgentRequestParam) {
        // Answered here, on the owner thread; the agent thread keeps the
        // call and replies when the answer comes.
        if (const auto agent = Agent()) {
            const auto id = static_cast<std::uint64_t>(lParam);
            if (auto request = agent->Request(id)) agent->Answer(id, AnswerAgentRequest(*request));
        }
    }
    return 1;
}

BFDword TBFAuthenticator::BlueSoleilCallback(const std::uint8_t* address, BFDword* pinLength, std::uint8_t* pin) {
    try {
        platform::WindowHandle window = 0;
        {
            std::lock_guard guard(g_activeLock);
            window = g_activeWindow;
        }
        if (window == 0 || address == nullptr || pinLength == nullptr || pin == nullptr) return 0;
        TBFBluetoothAddress bytes{};
        std::memcpy(bytes.data(), address, bytes.size());
        const std::string answer = AskOwner(window, BluetoothAddressToString(bytes));
        if (answer.empty()) return 0;
        std::memcpy(pin, answer.data(), answer.size());  // at most 16 bytes
        *pinLength = static_cast<BFDword>(answer.size());
        return 1;
    } catch (...) {
        return 0;
    }
}

BFBool TBFAuthenticator::MicrosoftCallback(void* parameter, TBluetoothDeviceInfo* device) {
    try {
        platform::WindowHandle window = 0;
        PFN_BluetoothSendAuthenticationResponse* respond = nullptr;
        {
            std::lock_guard guard(g_activeLock);
            if (parameter == nullptr || parameter != g_active) return 0;  // closed meanwhile
            window = g_activeWindow;
            respond = g_respond;
        }
        if (device == nullptr || respond == nullptr) return 0;
        const std::string address = BluetoothAddressToString(Int64ToBluetoothAddress(device->address));
        const std::string pin = AskOwner(window, address);
        if (pin.empty()) return 0;
        const std::u16string passkey = Utf8ToUtf16(pin);
        if (respond(0, device, reinterpret_cast<const BFWChar*>(passkey.c_str())) == 0) return 1;
        platform::PostMessage(window, kPINMessage, kPINRejectedParam, 0);
        return 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace tavrin::bluetooth
