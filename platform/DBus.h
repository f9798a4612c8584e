#pragma once
// D-Bus for the calling thread, over sd-bus (libsystemd).
//
// A DBusConnection belongs to the thread that opened it, like a message
// window: only that thread calls it, and its traffic (replies, signals,
// calls to objects it exports) is handled only while that thread waits in
// one of its waits (Call, RunUntil) or calls Process. Those waits keep the
// thread's own messages flowing (platform/MessageLoop.h), so a thread that
// waits for a bus reply still answers what is sent to its windows.
//
// Which bus: DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS when set
// (what the tests' private buses use), else the usual places
// (/run/dbus/system_bus_socket, $XDG_RUNTIME_DIR/bus). A missing bus fails
// at once; nothing here waits without a limit.
//
// Failures raise DBusError: the D-Bus error name of an error reply (for
// example "org.bluez.Error.Failed") and its message, or one of the local
// names below for what went wrong on this side.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace tavrin::platform {

enum class BusKind { System, Session };

// Local error names (besides the ones a peer or the bus daemon sends).
inline constexpr const char* kDBusNoBus = "io.github.tavrin.Error.NoBus";        // cannot connect
inline constexpr const char* kDBusTimeout = "io.github.tavrin.Error.Timeout";    // our limit passed
inline constexpr const char* kDBusIOError = "io.github.tavrin.Error.IOError";    // the connection failed
inline constexpr const char* kDBusBadReply = "io.github.tavrin.Error.BadReply";  // a reply of the wrong shape

class DBusError : public std::runtime_error {
public:
    DBusError(std::string name, const std::string& message);
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// Raises DBusError(kDBusBadReply, what + ": " + strerror) when an sd-bus
// call returned a negative errno; returns r otherwise. For readers of
// replies and builders of arguments.
int CheckBus(int r, const char* what);

// One reference to a message; copies share it.
class DBusMessage {
public:
    DBusMessage() = default;
    // Takes over the reference the caller holds (adopt) or adds one.
    DBusMessage(sd_bus_message* message, bool adopt);
    DBusMessage(const DBusMessage& other);
    DBusMessage& operator=(const DBusMessage& other);
    DBusMessage(DBusMessage&& other) noexcept;
    DBusMessage& operator=(DBusMessage&& other) noexcept;
    ~DBusMessage();

    sd_bus_message* get() const { return message_; }
    explicit operator bool() const { return message_ != nullptr; }
    // The error of an error reply (name and message), empty for others.
    std::string ErrorName() const;
    std::string ErrorMessage() const;

private:
    sd_bus_message* message_ = nullptr;
};

// A registration on a connection (a signal match, an exported object, a
// call in flight): it ends when the slot goes. Must go on the connection's
// thread, before the connection.
class DBusSlot {
public:
    DBusSlot() = default;
    explicit DBusSlot(sd_bus_slot* slot) : slot_(slot) {}
    DBusSlot(DBusSlot&& other) noexcept;
    DBusSlot& operator=(DBusSlot&& other) noexcept;
    DBusSlot(const DBusSlot&) = delete;
    DBusSlot& operator=(const DBusSlot&) = delete;
    ~DBusSlot();

    void Reset();
    explicit operator bool() const { return slot_ != nullptr; }

private:
    sd_bus_slot* slot_ = nullptr;
};

class DBusConnection {
public:
    // Fills the arguments of a call (may be empty for none).
    using Append = std::function<void(sd_bus_message* call)>;
    // A reply or an error reply of an asynchronous call (the time-out of the
    // call comes as an error reply "org.freedesktop.DBus.Error.Timeout" or
    // "...NoReply"), or a signal.
    using Handler = std::function<void(const DBusMessage& message)>;

    // Connects and says hello; raises DBusError(kDBusNoBus, ...) when the
    // bus cannot be reached within timeoutMs.
    static std::unique_ptr<DBusConnection> Open(BusKind kind, int timeoutMs);
    ~DBusConnection();
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    sd_bus* Raw() const { return bus_; }
    // Our unique name on the bus (":1.42").
    std::string UniqueName() const;

    // A method call that waits up to timeoutMs for its reply, handling the
    // connection's other traffic and the thread's messages meanwhile.
    // Raises DBusError with the error reply's name and message, kDBusTimeout,
    // or kDBusIOError when the connection is lost.
    DBusMessage Call(const std::string& destination, const std::string& path, const std::string& interface,
                     const std::string& member, const Append& append, int timeoutMs);
    // A method call whose reply (or error) goes to `handler` while the
    // thread waits or processes; dropping the slot forgets the call.
    DBusSlot CallAsync(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member, const Append& append, Handler handler, int timeoutMs);

    // Whether `name` has an owner on the bus now; raises as Call does.
    bool NameHasOwner(const std::string& name, int timeoutMs);
    // Asks the bus to start the service that owns `name` (activation);
    // raises the bus daemon's error (for example
    // "org.freedesktop.DBus.Error.ServiceUnknown") when it cannot.
    void StartServiceByName(const std::string& name, int timeoutMs);

    // Signals matching the given fields (empty: any) go to `handler` while
    // the slot lives. Subscribe before making the call whose signals you
    // want, so none is missed.
    DBusSlot MatchSignal(const std::string& sender, const std::string& path, const std::string& interface,
                         const std::string& member, Handler handler);

    // Handles everything the connection has ready now, without waiting.
    // Raises kDBusIOError when the connection is lost.
    void Process();
    // Handles the connection's traffic and the thread's messages until
    // done() is true (true) or timeoutMs passed (false); done() is checked
    // before the first wait and after everything handled. Raises
    // kDBusIOError when the connection is lost.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);

    // Whether the connection is still up.
    bool Open() const;

private:
    explicit DBusConnection(sd_bus* bus);
    sd_bus* bus_;
};

// Readers of common reply shapes. Each raises DBusError(kDBusBadReply) when
// the message does not have the shape.
//
// Reads one variant holding a value of the given D-Bus type and returns it;
// the message must stand at the variant. Other types are skipped with
// `SkipVariant`.
std::string ReadVariantString(sd_bus_message* message);       // "s" or "o"
bool ReadVariantBool(sd_bus_message* message);                // "b"
std::uint32_t ReadVariantUint32(sd_bus_message* message);     // "u"
std::int64_t ReadVariantInteger(sd_bus_message* message);     // any integer type ("y n q i u x t")
std::vector<std::string> ReadVariantStrings(sd_bus_message* message);  // "as"
void SkipVariant(sd_bus_message* message);

// Walks an "a{sv}" property dictionary; for each entry `field` is called
// with the name while the message stands at the variant, and must read it
// (with the readers above) or skip it. Entries `field` returns false for are
// skipped for it.
void ReadProperties(sd_bus_message* message, const std::function<bool(const std::string& name)>& field);

// Adds a "{sv}" entry to an open "a{sv}" container: string and bool values.
void AppendProperty(sd_bus_message* message, const char* name, const std::string& value);
void AppendProperty(sd_bus_message* message, const char* name, bool value);

}  // namespace tavrin::platform
