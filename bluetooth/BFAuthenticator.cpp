// PIN authentication: the process's one open authenticator, the order the
// stacks' pairing parts register and pair in, and the PIN exchange with the
// owner thread. What each stack does is its part's (BFStackPairing.h).
#include "bluetooth/BFAuthenticator.h"

#include "bluetooth/BFError.h"
#include "platform/MessageWindow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace tavrin::bluetooth {

namespace {

// The open authenticator and its window. The stacks' callbacks read them
// under the lock and then work with the window handle only.
std::mutex g_activeLock;
const TBFPairingHost* g_active = nullptr;
platform::WindowHandle g_activeWindow = 0;

constexpr std::size_t kAddressOffset = kMaxPINLength;
constexpr std::size_t kMaxAddressLength = kPINExchangeBytes - kAddressOffset - 1;  // 256 and its NUL

std::string BoundedText(const char* text, std::size_t size) {
    return std::string(text, std::find(text, text + size, '\0'));
}

}  // namespace

namespace pairing {

bool Claim(const TBFPairingHost* host, platform::WindowHandle window) {
    std::lock_guard guard(g_activeLock);
    if (g_active != nullptr) return false;
    g_active = host;
    g_activeWindow = window;
    return true;
}

void Release(const TBFPairingHost* host) {
    std::lock_guard guard(g_activeLock);
    // Only the open one gives up the process's slot: closing (or destroying)
    // another one must not cut the open one off.
    if (g_active != host) return;
    g_active = nullptr;
    g_activeWindow = 0;
}

bool IsOpen(const TBFPairingHost* host) {
    std::lock_guard guard(g_activeLock);
    return host != nullptr && g_active == host;
}

platform::WindowHandle OpenWindow() {
    std::lock_guard guard(g_activeLock);
    return g_activeWindow;
}

std::string AskOwner(platform::WindowHandle window, const std::string& address) {
    std::array<char, kPINExchangeBytes> buffer{};
    std::memcpy(buffer.data() + kAddressOffset, address.data(), std::min(address.size(), kMaxAddressLength));
    platform::SendMessage(window, kPINMessage, kPINRequestParam, reinterpret_cast<std::intptr_t>(buffer.data()));
    return BoundedText(buffer.data(), kMaxPINLength);
}

std::size_t PINLength(const std::string& pin) {
    std::size_t n = std::min(pin.size(), kMaxPINLength);
    while (n > 0 && n < pin.size() && (static_cast<unsigned char>(pin[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace pairing

TBFAuthenticator::TBFAuthenticator(const TBFAPI& api, platform::KeyStore& keys, IPINPrompt* prompt)
    : api_(api), keys_(keys), prompt_(prompt) {
    // A stack that pairs through its own daemon first, then the listing
    // order.
    parts_.reserve(api_.Backends().size());
    std::size_t own = 0;
    for (const auto& backend : api_.Backends()) {
        auto pairing = backend->MakePairing();
        if (!pairing) continue;
        const bool first = pairing->OwnPairing();
        Part part{backend->Kind(), std::move(pairing)};
        if (first) {
            parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(own++), std::move(part));
        } else {
            parts_.push_back(std::move(part));
        }
    }
    api_.AddReloadListener(this);
}

TBFAuthenticator::~TBFAuthenticator() {
    api_.RemoveReloadListener(this);
    Close();
    DestroyWindow();  // waits for a handler still running on the owner thread
}

void TBFAuthenticator::Open() {
    api_.CheckTransport(atBluetooth);
    const TBFPairingHost* host = this;
    if (!pairing::Claim(host, Window())) throw EBFError("Only one instance of the active Authenticator allowed.");
    if (!active_) {
        try {
            Register();
        } catch (...) {
            pairing::Release(host);
            throw;
        }
    }
    active_ = true;
}

void TBFAuthenticator::Register() {
    const TBFBluetoothAPIs apis = api_.APIs();
    std::size_t registered = 0;
    try {
        for (; registered < parts_.size(); ++registered) {
            Part& part = parts_[registered];
            if (apis.Contains(part.stack)) {
                part.pairing->Register(*this);
            } else {
                part.pairing->Stop();
            }
        }
    } catch (...) {
        // Nothing stays registered when the authenticator stays closed.
        while (registered > 0) {
            TBFStackPairing& earlier = *parts_[--registered].pairing;
            earlier.Unregister();
            earlier.Stop();
        }
        throw;
    }
}

void TBFAuthenticator::Unregister() {
    // After a refresh the tables may be bound to other stacks; each part
    // skips what it cannot reach.
    for (Part& part : parts_) part.pairing->Unregister();
}

void TBFAuthenticator::Close() {
    pairing::Release(this);
    if (active_) {
        Unregister();
        for (Part& part : parts_) part.pairing->Stop();
    }
    active_ = false;
}

void TBFAuthenticator::StacksUnloading() {
    if (!active_) return;
    Unregister();
}

void TBFAuthenticator::StacksLoaded() {
    if (!active_) return;
    try {
        Register();
    } catch (...) {
        // Nothing is registered; an authenticator that cannot answer must
        // not look open.
        Close();
    }
}

void TBFAuthenticator::Pair(const TBFBluetoothAddress& address) {
    const TBFBluetoothAPIs apis = api_.APIs();
    for (Part& part : parts_) {
        if (part.pairing->OwnPairing() && apis.Contains(part.stack) && part.pairing->Pair(*this, address)) return;
    }
    if (!active_) return;
    api_.CheckTransport(atBluetooth);
    for (Part& part : parts_) {
        if (!part.pairing->OwnPairing() && apis.Contains(part.stack) && part.pairing->Pair(*this, address)) return;
    }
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
        std::memcpy(buffer, pin.data(), pairing::PINLength(pin));
    } else if (wParam == kPINRejectedParam) {
        if (OnPINRejected) OnPINRejected(*this);
    } else {
        for (Part& part : parts_) {
            if (part.pairing->HandleMessage(*this, wParam, lParam)) break;
        }
    }
    return 1;
}

}  // namespace tavrin::bluetooth
