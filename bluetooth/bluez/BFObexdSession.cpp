#include "bluetooth/bluez/BFObexdSession.h"

#include "bluetooth/BFError.h"
#include "bluetooth/bluez/BFBlueZ.h"
#include "platform/DBus.h"
#include "platform/SystemError.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>

namespace tavrin::bluetooth::bluez {

using platform::DBusError;
using platform::DBusMessage;

namespace {

constexpr const char* kClientPath = "/org/bluez/obex";
constexpr const char* kClientInterface = "org.bluez.obex.Client1";
constexpr const char* kPushInterface = "org.bluez.obex.ObjectPush1";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// Calls to the bus daemon, and the calls obexd answers at once (SendFile,
// Cancel, RemoveSession).
constexpr int kBusLimitMs = 5000;
// How long a cancelled transfer may take to report its last status.
constexpr int kCancelLimitMs = 5000;
constexpr int kTimeOutCode = 10060;

using Clock = std::chrono::steady_clock;

bool IsNoOwner(const std::string& name) {
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner" || name == "org.freedesktop.DBus.Error.NoReply" ||
           name == "org.freedesktop.DBus.Error.Disconnected";
}

// A failure obexd explained: its own text ("Unable to find service
// record"); it sends some without one (a socket it could not open).
[[noreturn]] void RaiseObexdError(const DBusError& e) {
    const std::string text = e.what();  // the name when it has no message
    if (!text.empty() && text != e.Name()) throw EBFError(text);
    throw EBFError("obexd could not reach the phone (" + e.Name() + ").");
}

int Limit(std::uint32_t ms) { return static_cast<int>(std::min<std::uint32_t>(ms, 0x7FFFFFFF)); }

}  // namespace

TBFObexdSession::TBFObexdSession(const std::string& destination, const std::string& source,
                                 std::uint32_t connectTimeOutMs) {
    Connect(connectTimeOutMs);
    CreateSession(destination, source, connectTimeOutMs);
}

TBFObexdSession::~TBFObexdSession() {
    Close();
    // Slots go before the connection they belong to.
    transferWatch_.reset();
    ownerWatch_.reset();
}

void TBFObexdSession::Connect(std::uint32_t connectTimeOutMs) {
    try {
        bus_ = platform::DBusConnection::Open(platform::BusKind::Session, kBusLimitMs);
    } catch (const DBusError&) {
        throw EBFError(kObexdNoSessionBusText);
    }
    // Watched from before the service is looked for, so that obexd leaving
    // at any point after is seen.
    ownerWatch_ = std::make_unique<platform::DBusSlot>(bus_->MatchSignal(
        kBusName, kBusPath, kBusName, "NameOwnerChanged", [this](const DBusMessage& m) { OnNameOwnerChanged(m); }));
    bool started = false;
    try {
        if (!bus_->NameHasOwner(kObexdService, kBusLimitMs)) {
            try {
                bus_->StartServiceByName(kObexdService, Limit(std::max<std::uint32_t>(connectTimeOutMs, kBusLimitMs)));
                started = true;
            } catch (const DBusError& e) {
                if (e.Name() == platform::kDBusIOError) throw;
                throw EBFError(kObexdMissingText);
            }
        }
        const DBusMessage reply = bus_->Call(
            kBusName, kBusPath, kBusName, "GetNameOwner",
            [](sd_bus_message* call) { platform::CheckBus(sd_bus_message_append(call, "s", kObexdService), "GetNameOwner"); },
            kBusLimitMs);
        const char* owner = nullptr;
        platform::CheckBus(sd_bus_message_read(reply.get(), "s", &owner), "GetNameOwner reply");
        owner_ = owner != nullptr ? owner : "";
    } catch (const DBusError& e) {
        // Started by the bus and gone at once (obexd ends when it finds no
        // Bluetooth to serve): it is there, but left.
        if (IsNoOwner(e.Name()) && !started) throw EBFError(kObexdMissingText);
        throw EBFError(kObexdLeftText);
    }
}

void TBFObexdSession::CreateSession(const std::string& destination, const std::string& source,
                                    std::uint32_t connectTimeOutMs) {
    DBusMessage reply;
    try {
        reply = bus_->Call(
            kObexdService, kClientPath, kClientInterface, "CreateSession",
            [&](sd_bus_message* call) {
                platform::CheckBus(sd_bus_message_append(call, "s", destination.c_str()), "CreateSession");
                platform::CheckBus(sd_bus_message_open_container(call, 'a', "{sv}"), "CreateSession");
                platform::AppendProperty(call, "Target", std::string("opp"));
                if (!source.empty()) platform::AppendProperty(call, "Source", source);
                platform::CheckBus(sd_bus_message_close_container(call), "CreateSession");
            },
            Limit(connectTimeOutMs));
    } catch (const DBusError& e) {
        if (ownerGone_ || IsNoOwner(e.Name()) || e.Name() == platform::kDBusIOError) throw EBFError(kObexdLeftText);
        if (e.Name() == platform::kDBusTimeout) {
            // A service that left without answering looks the same as one
            // that took too long.
            if (!StillThere()) throw EBFError(kObexdLeftText);
            // Past our limit obexd may still make the session; it removes
            // it when this connection goes, which the failed open brings
            // about.
            platform::RaiseLastOSError(kTimeOutCode);
        }
        RaiseObexdError(e);
    }
    const char* path = nullptr;
    platform::CheckBus(sd_bus_message_read(reply.get(), "o", &path), "CreateSession reply");
    sessionPath_ = path != nullptr ? path : "";
    open_ = true;
}

bool TBFObexdSession::StillThere() {
    if (ownerGone_) return false;
    try {
        if (bus_->NameHasOwner(kObexdService, kBusLimitMs) && !ownerGone_) return true;
    } catch (const DBusError&) {
    }
    ownerGone_ = true;
    return false;
}

void TBFObexdSession::OnNameOwnerChanged(const DBusMessage& message) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message.get(), "sss", &name, &oldOwner, &newOwner) < 0 || name == nullptr) return;
    if (std::string(name) != kObexdService) return;
    // Before GetNameOwner answered, any owner change counts (obexd started
    // by activation is looked up afterwards and is not a change).
    if (owner_.empty() ? (newOwner == nullptr || *newOwner == '\0') : owner_ != (newOwner ? newOwner : "")) {
        ownerGone_ = true;
    }
}

void TBFObexdSession::OnPropertiesChanged(const DBusMessage& message) {
    const char* path = sd_bus_message_get_path(message.get());
    if (path == nullptr || sessionPath_.empty()) return;
    const std::string transfer(path);
    if (transfer.compare(0, sessionPath_.size() + 1, sessionPath_ + "/") != 0) return;
    const char* interface = nullptr;
    if (sd_bus_message_read(message.get(), "s", &interface) < 0 || interface == nullptr) return;
    if (std::string(interface) != kObexTransferInterface) return;
    TransferEvent event{transfer, {}, -1};
    try {
        platform::ReadProperties(message.get(), [&](const std::string& name) {
            if (name == "Status") {
                event.status = platform::ReadVariantString(message.get());
                return true;
            }
            if (name == "Transferred") {
                event.transferred = platform::ReadVariantInteger(message.get());
                return true;
            }
            return false;
        });
    } catch (const DBusError&) {
        return;  // a signal of another shape is not ours to follow
    }
    events_.push_back(std::move(event));
}

void TBFObexdSession::RaiseLost(const char* text) {
    open_ = false;
    throw EBFError(text);
}

void TBFObexdSession::SendFile(const std::string& absolutePath, std::int64_t size, std::uint32_t readTimeOutMs,
                               const Progress& progress) {
    if (!open_) throw EBFError("Client not connected.");
    if (ownerGone_) RaiseLost(kObexdLeftText);
    // Subscribed before the call: obexd may report the transfer before its
    // reply reaches us. Matched on obexd's unique name; the path is looked
    // at here (the transfer's is not known yet).
    events_.clear();
    transferWatch_ = std::make_unique<platform::DBusSlot>(
        bus_->MatchSignal(owner_, "", kPropertiesInterface, "PropertiesChanged",
                          [this](const DBusMessage& m) { OnPropertiesChanged(m); }));

    std::string transferPath;
    std::string status;
    std::int64_t transferred = 0;
    try {
        const DBusMessage reply = bus_->Call(
            kObexdService, sessionPath_, kPushInterface, "SendFile",
            [&](sd_bus_message* call) {
                platform::CheckBus(sd_bus_message_append(call, "s", absolutePath.c_str()), "SendFile");
            },
            kBusLimitMs);
        const char* path = nullptr;
        platform::CheckBus(sd_bus_message_read(reply.get(), "o", &path), "SendFile reply");
        transferPath = path != nullptr ? path : "";
        platform::ReadProperties(reply.get(), [&](const std::string& name) {
            if (name == "Status") {
                status = platform::ReadVariantString(reply.get());
                return true;
            }
            if (name == "Size") {
                size = platform::ReadVariantInteger(reply.get());
                return true;
            }
            if (name == "Transferred") {
                transferred = platform::ReadVariantInteger(reply.get());
                return true;
            }
            return false;
        });
    } catch (const DBusError& e) {
        transferWatch_.reset();
        if (ownerGone_ || IsNoOwner(e.Name()) || e.Name() == platform::kDBusIOError) RaiseLost(kObexdLeftText);
        if (e.Name() == platform::kDBusTimeout) {
            if (!StillThere()) RaiseLost(kObexdLeftText);
            Close();
            platform::RaiseLastOSError(kTimeOutCode);
        }
        RaiseObexdError(e);
    }

    // The transfer's own events, in order; the object is never asked for
    // its properties, since it goes away right after its last status.
    bool started = status == "active" || transferred > 0;
    auto lastChange = Clock::now();
    bool abort = false;
    const auto report = [&](std::int64_t position) {
        abort = false;
        if (progress) progress(position, size, abort);
    };
    if (started && status != "complete" && status != "error") report(transferred);
    try {
        for (;;) {
            if (status == "complete") {
                transferWatch_.reset();
                report(size);
                return;
            }
            if (status == "error") {
                transferWatch_.reset();
                throw EBFError(kObexdTransferFailedText);
            }
            if (ownerGone_) RaiseLost(kObexdLeftText);
            if (abort) {
                const std::string last = CancelTransfer(transferPath);
                transferWatch_.reset();
                if (last == "complete") return;  // the phone had it all before the cancel
                if (ownerGone_) RaiseLost(kObexdLeftText);
                // A cancel obexd did not confirm leaves the session in doubt.
                if (last.empty()) Close();
                throw EBFError(kObexdCancelledText);
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastChange);
            if (waited.count() >= static_cast<std::int64_t>(readTimeOutMs)) {
                CancelTransfer(transferPath);
                transferWatch_.reset();
                Close();
                platform::RaiseLastOSError(kTimeOutCode);
            }
            const int rest = Limit(readTimeOutMs - static_cast<std::uint32_t>(waited.count()));
            bus_->RunUntil([&] { return !events_.empty() || ownerGone_; }, rest);

            std::vector<TransferEvent> events;
            events.swap(events_);
            bool moved = false;
            for (const TransferEvent& event : events) {
                if (event.path != transferPath) continue;
                lastChange = Clock::now();
                if (!event.status.empty() && status != "complete" && status != "error") status = event.status;
                if (event.transferred >= 0 && event.transferred != transferred) {
                    transferred = event.transferred;
                    moved = true;
                }
                if (status == "active" && !started) {
                    started = true;
                    moved = true;
                }
            }
            if (moved && status != "complete" && status != "error") report(transferred);
        }
    } catch (const DBusError&) {
        // Only the connection itself fails here (RunUntil).
        transferWatch_.reset();
        RaiseLost(kObexdLeftText);
    }
}

std::string TBFObexdSession::CancelTransfer(const std::string& transferPath) {
    std::string status;
    try {
        bus_->Call(kObexdService, transferPath, kObexTransferInterface, "Cancel", nullptr, kBusLimitMs);
    } catch (const DBusError& e) {
        if (e.Name() == platform::kDBusIOError) return status;
        // Already ended (its object gone) or not cancellable: its last
        // status may still be on its way.
    }
    const auto lastStatus = [&] {
        for (const TransferEvent& event : events_) {
            if (event.path == transferPath && (event.status == "complete" || event.status == "error")) {
                status = event.status;
            }
        }
        return !status.empty() || ownerGone_;
    };
    try {
        bus_->RunUntil(lastStatus, kCancelLimitMs);
    } catch (const DBusError&) {
    }
    events_.clear();
    return status;
}

void TBFObexdSession::Close() {
    if (!open_) return;
    open_ = false;
    transferWatch_.reset();
    if (ownerGone_ || !bus_ || !bus_->Open()) return;
    try {
        bus_->Call(
            kObexdService, kClientPath, kClientInterface, "RemoveSession",
            [&](sd_bus_message* call) {
                platform::CheckBus(sd_bus_message_append(call, "o", sessionPath_.c_str()), "RemoveSession");
            },
            kBusLimitMs);
    } catch (const DBusError&) {
        // obexd removes a session whose client left the bus anyway.
    }
}

}  // namespace tavrin::bluetooth::bluez
