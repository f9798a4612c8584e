#pragma once
// TBFObexdSession: an OBEX Object Push session run by obexd, the OBEX
// service of BlueZ on the user's D-Bus session bus (org.bluez.obex). BlueZ
// owns the RFCOMM link and the OBEX protocol; this side asks obexd for a
// session (Client1.CreateSession with Target "opp" and the radio as Source),
// hands it one file at a time (ObjectPush1.SendFile) and follows each
// transfer by its PropertiesChanged signals until its last Status.
//
// A session lives on its own session-bus connection, which belongs to the
// thread that made the session: only that thread sends, cancels or closes
// (it handles the bus while it waits, keeping its own messages flowing).
// Every wait is bounded: the bus and the service checks, CreateSession by
// the connect limit, a transfer by the read limit (no progress for that
// long cancels it).
//
// Failures raise bluetooth::EBFError with the texts below, obexd's own text
// (CreateSession's "Unable to find service record"), or
// platform::SystemError 10060 for a transfer or a CreateSession that went
// past its limit. After a failure, IsOpen() says whether the session is
// still usable for the next file: a refused or cancelled transfer keeps it;
// a stall, obexd leaving the bus or a lost bus connection end it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::platform {
class DBusConnection;
class DBusMessage;
class DBusSlot;
}  // namespace tavrin::platform

namespace tavrin::bluetooth::bluez {

// No session bus to reach obexd on (a headless login without
// DBUS_SESSION_BUS_ADDRESS and without $XDG_RUNTIME_DIR/bus).
inline constexpr const char* kObexdNoSessionBusText =
    "No D-Bus session bus: obexd (org.bluez.obex) cannot be reached. "
    "Run from a desktop session, or set DBUS_SESSION_BUS_ADDRESS.";
// Nobody owns org.bluez.obex and the bus cannot start it.
inline constexpr const char* kObexdMissingText =
    "obexd (org.bluez.obex) is not running on the session bus and cannot be started; "
    "install the bluez-obexd package.";
// obexd went away (or the bus connection broke) while a session was up.
inline constexpr const char* kObexdLeftText = "obexd (org.bluez.obex) left the session bus.";
// The last Status of a transfer was "error"; obexd gives no reason (the
// phone's user declined, the phone went out of reach, ...).
inline constexpr const char* kObexdTransferFailedText = "Transfer failed.";
// The transfer was cancelled on our side (the program is closing).
inline constexpr const char* kObexdCancelledText = "Transfer cancelled.";

class TBFObexdSession {
public:
    // position and size in bytes; set abort to cancel the transfer.
    using Progress = std::function<void(std::int64_t position, std::int64_t size, bool& abort)>;

    // Reaches obexd (starting it through the bus when it can be started)
    // and creates the session from `source` to `destination` (both
    // "00:11:22:33:44:55"; an empty source lets obexd choose). CreateSession
    // may take up to connectTimeOutMs (obexd pages the phone and reads its
    // service records meanwhile).
    TBFObexdSession(const std::string& destination, const std::string& source, std::uint32_t connectTimeOutMs);
    // Close, on the owner thread.
    ~TBFObexdSession();
    TBFObexdSession(const TBFObexdSession&) = delete;
    TBFObexdSession& operator=(const TBFObexdSession&) = delete;

    // Sends the file at `absolutePath` (obexd opens it and names the object
    // after its last path part) and returns when obexd says it is complete.
    // `progress` is called while bytes move (first when the phone took the
    // object) and once with the whole size at the end; it may cancel.
    // No change for readTimeOutMs cancels the transfer, closes the session
    // and raises 10060.
    void SendFile(const std::string& absolutePath, std::int64_t size, std::uint32_t readTimeOutMs,
                  const Progress& progress);
    // Removes the session (obexd aborts what is pending). Never raises;
    // does nothing once closed.
    void Close();
    bool IsOpen() const { return open_; }
    const std::string& SessionPath() const { return sessionPath_; }

private:
    struct TransferEvent {
        std::string path;
        std::string status;        // empty: unchanged
        std::int64_t transferred;  // -1: unchanged
    };

    void Connect(std::uint32_t connectTimeOutMs);
    void CreateSession(const std::string& destination, const std::string& source, std::uint32_t connectTimeOutMs);
    void OnPropertiesChanged(const platform::DBusMessage& message);
    void OnNameOwnerChanged(const platform::DBusMessage& message);
    // Cancels the transfer and waits (bounded) for its last status:
    // "complete" when the phone had the whole object by then, "error", or
    // empty when none came.
    std::string CancelTransfer(const std::string& transferPath);
    // Whether obexd still owns its name (asked when a call went unanswered).
    bool StillThere();
    // The session is lost: no call reaches it any more.
    [[noreturn]] void RaiseLost(const char* text);

    std::unique_ptr<platform::DBusConnection> bus_;
    std::unique_ptr<platform::DBusSlot> ownerWatch_;
    std::unique_ptr<platform::DBusSlot> transferWatch_;
    std::string owner_;        // obexd's unique name
    std::string sessionPath_;
    bool open_ = false;
    bool ownerGone_ = false;
    // Signals of this session's transfers, in arrival order, until the
    // sending loop takes them (one may come before SendFile's reply).
    std::vector<TransferEvent> events_;
};

}  // namespace tavrin::bluetooth::bluez
