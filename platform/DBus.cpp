/*
 * These are thin C++ owners over sd-bus. DBusMessage and DBusSlot each hold one sd-bus reference
 * and drop it when destroyed, while DBusConnection opens a bus, sends method calls and installs
 * signal matches. Each handler is boxed as a heap std::function and handed to sd-bus as userdata
 * for Trampoline, and the slot's destroy callback deletes the box. Handlers run only inside
 * Process, which drains sd_bus_process and rethrows whatever a handler threw. RunUntil alternates
 * Process with one bounded wait on the bus descriptor, Call is CallAsync plus RunUntil, and the
 * free readers walk replies that stand at a variant or a property dictionary.
 */
#include "platform/DBus.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "platform/MessageLoop.h"

namespace tavrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// sd-bus returns negative errno values, while strerror wants positive ones, so r = -110 is looked
// up as 110.
std::string ErrnoText(int r) { return std::strerror(r < 0 ? -r : r); }

// sd-bus takes a null pointer as "not given", so an empty destination, interface or match field is
// passed as null rather than as "".
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Milliseconds from now until an absolute CLOCK_MONOTONIC time in
// microseconds (sd-bus's time-outs), rounded up; 0 when it has passed.
int MsUntilMonotonic(std::uint64_t usec) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The conversion goes to microseconds: tv_sec 5 and tv_nsec 2,500,000 give 5,002,500.
    const std::uint64_t nowUsec =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (usec <= nowUsec) return 0;
    // Rounding up keeps the wait from ending just before sd-bus's time-out is due. For example,
    // 1,500 µs left gives (1500 + 999) / 1000 = 2 ms. The result is clamped to the int range.
    const std::uint64_t ms = (usec - nowUsec + 999) / 1000;
    return static_cast<int>(std::min<std::uint64_t>(ms, std::numeric_limits<int>::max()));
}

// What a handler raised inside an sd-bus callback: sd-bus is C and must not
// be unwound through, so the exception waits here until sd_bus_process has
// returned, and is raised again on the connection's thread.
thread_local std::exception_ptr pendingException;

// The message is wrapped with adopt = false, which adds a reference of the wrapper's own, so a
// handler may keep a copy after the callback returns (Call stores one). Returning 0 reports the
// message as handled.
int Trampoline(sd_bus_message* message, void* userdata, sd_bus_error*) {
    try {
        (*static_cast<DBusConnection::Handler*>(userdata))(DBusMessage(message, false));
    } catch (...) {
        // Only the first exception is kept. Later ones from the same round of processing are
        // dropped.
        if (!pendingException) pendingException = std::current_exception();
    }
    return 0;
}

// This runs when sd-bus frees the slot, whether from DBusSlot::Reset or from the connection going
// away, and frees the boxed Handler.
void DeleteHandler(void* userdata) { delete static_cast<DBusConnection::Handler*>(userdata); }

void AppendString(sd_bus_message* m, const std::string& s) { CheckBus(sd_bus_message_append(m, "s", s.c_str()), "append"); }

// Enters the variant the message stands at, expecting one of `types`
// (single complete types); returns the one found.
std::string EnterVariant(sd_bus_message* m, std::initializer_list<const char*> types) {
    char type = 0;
    const char* contents = nullptr;
    CheckBus(sd_bus_message_peek_type(m, &type, &contents), "peek variant");
    if (type != SD_BUS_TYPE_VARIANT || contents == nullptr) throw DBusError(kDBusBadReply, "a variant was expected");
    // The signature must match one of the types exactly; a variant holding "ai" is not accepted by
    // a caller asking for "as".
    for (const char* t : types) {
        if (std::strcmp(t, contents) == 0) {
            CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents), "enter variant");
            return contents;
        }
    }
    throw DBusError(kDBusBadReply, std::string("a variant of an unexpected type: ") + contents);
}

void ExitContainer(sd_bus_message* m) { CheckBus(sd_bus_message_exit_container(m), "exit container"); }

}  // namespace

DBusError::DBusError(std::string name, const std::string& message)
    : std::runtime_error(message.empty() ? name : message), name_(std::move(name)) {}

int CheckBus(int r, const char* what) {
    if (r < 0) throw DBusError(kDBusBadReply, std::string(what) + ": " + ErrnoText(r));
    return r;
}

// --- DBusMessage ---

DBusMessage::DBusMessage(sd_bus_message* message, bool adopt) : message_(message) {
    if (message_ != nullptr && !adopt) sd_bus_message_ref(message_);
}
DBusMessage::DBusMessage(const DBusMessage& other) : message_(other.message_) {
    if (message_ != nullptr) sd_bus_message_ref(message_);
}
DBusMessage& DBusMessage::operator=(const DBusMessage& other) {
    if (this != &other) {
        // The new reference is taken before the old one is dropped. Two distinct DBusMessage
        // objects can share one pointer, and unref-first could free the message before it is taken
        // again.
        if (other.message_ != nullptr) sd_bus_message_ref(other.message_);
        if (message_ != nullptr) sd_bus_message_unref(message_);
        message_ = other.message_;
    }
    return *this;
}
// The source is left null, so its destructor releases nothing.
DBusMessage::DBusMessage(DBusMessage&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}
DBusMessage& DBusMessage::operator=(DBusMessage&& other) noexcept {
    if (this != &other) {
        if (message_ != nullptr) sd_bus_message_unref(message_);
        message_ = std::exchange(other.message_, nullptr);
    }
    return *this;
}
DBusMessage::~DBusMessage() {
    if (message_ != nullptr) sd_bus_message_unref(message_);
}

std::string DBusMessage::ErrorName() const {
    // sd_bus_message_get_error yields null for a message that is not an error reply, which gives
    // "" here.
    const sd_bus_error* e = message_ != nullptr ? sd_bus_message_get_error(message_) : nullptr;
    return e != nullptr && e->name != nullptr ? e->name : "";
}
std::string DBusMessage::ErrorMessage() const {
    const sd_bus_error* e = message_ != nullptr ? sd_bus_message_get_error(message_) : nullptr;
    return e != nullptr && e->message != nullptr ? e->message : "";
}

// --- DBusSlot ---

DBusSlot::DBusSlot(DBusSlot&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
DBusSlot& DBusSlot::operator=(DBusSlot&& other) noexcept {
    if (this != &other) {
        Reset();
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}
DBusSlot::~DBusSlot() { Reset(); }
void DBusSlot::Reset() {
    // slot_ is cleared before the unref, so a second Reset or the destructor is a no-op. The unref
    // ends the registration and, through the destroy callback, frees the boxed handler.
    if (slot_ != nullptr) sd_bus_slot_unref(std::exchange(slot_, nullptr));
}

// --- DBusConnection ---

DBusConnection::DBusConnection(sd_bus* bus) : bus_(bus) {}

DBusConnection::~DBusConnection() {
    // No flush: a peer that stopped reading must not hold us here. What we
    // sent and waited for has been answered already.
    sd_bus_close_unref(bus_);
}

std::unique_ptr<DBusConnection> DBusConnection::Open(BusKind kind, int timeoutMs) {
    const char* which = kind == BusKind::System ? "system bus" : "session bus";
    sd_bus* bus = nullptr;
    const int r = kind == BusKind::System ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0) throw DBusError(kDBusNoBus, std::string("cannot connect to the ") + which + ": " + ErrnoText(r));
    std::unique_ptr<DBusConnection> connection(new DBusConnection(bus));
    try {
        // Waiting for sd_bus_is_ready covers the Hello exchange, so the connection is usable, with
        // a unique name, when Open returns.
        if (!connection->RunUntil([bus] { return sd_bus_is_ready(bus) > 0; }, timeoutMs)) {
            throw DBusError(kDBusNoBus, std::string("the ") + which + " did not answer within " +
                                            std::to_string(timeoutMs) + " ms");
        }
    } catch (const DBusError& e) {
        // Any other DBusError raised while connecting, such as kDBusIOError from Process, is
        // renamed to kDBusNoBus, so callers see one name for every connect failure.
        if (e.Name() == kDBusNoBus) throw;
        throw DBusError(kDBusNoBus, std::string("cannot connect to the ") + which + ": " + e.what());
    }
    return connection;
}

std::string DBusConnection::UniqueName() const {
    const char* name = nullptr;
    return sd_bus_get_unique_name(bus_, &name) >= 0 && name != nullptr ? name : "";
}

bool DBusConnection::Open() const { return sd_bus_is_open(bus_) > 0; }

DBusSlot DBusConnection::CallAsync(const std::string& destination, const std::string& path,
                                   const std::string& interface, const std::string& member, const Append& append,
                                   Handler handler, int timeoutMs) {
    sd_bus_message* raw = nullptr;
    CheckBus(sd_bus_message_new_method_call(bus_, &raw, OrNull(destination), path.c_str(), OrNull(interface),
                                            member.c_str()),
             "new method call");
    // The wrapper adopts the reference from sd_bus_message_new_method_call, so the message is
    // released even when append throws.
    const DBusMessage call(raw, true);
    if (append) append(raw);
    // sd-bus only carries a void*, so the handler is moved to the heap. Until the destroy callback
    // is set, this code owns the box and must delete it on failure.
    auto* box = new Handler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    // sd-bus takes microseconds, and a usec of 0 would select its default time-out, so the timeout
    // is raised to at least 1 ms. For example, 250 ms gives 250,000.
    const std::uint64_t usec = static_cast<std::uint64_t>(std::max(timeoutMs, 1)) * 1000u;
    const int r = sd_bus_call_async(bus_, &slot, raw, Trampoline, box, usec);
    if (r < 0) {
        delete box;
        throw DBusError(kDBusIOError, member + ": " + ErrnoText(r));
    }
    // From here on the slot owns the box.
    sd_bus_slot_set_destroy_callback(slot, DeleteHandler);
    return DBusSlot(slot);
}

DBusMessage DBusConnection::Call(const std::string& destination, const std::string& path,
                                 const std::string& interface, const std::string& member, const Append& append,
                                 int timeoutMs) {
    std::optional<DBusMessage> reply;
    // slot is declared after reply, so it is destroyed first and the lambda can never write into a
    // reply that is already gone.
    DBusSlot slot = CallAsync(
        destination, path, interface, member, append, [&reply](const DBusMessage& m) { reply = m; }, timeoutMs);
    // sd-bus answers with an error of its own when timeoutMs passes; the
    // extra second only guards against a clock that never fires it.
    if (!RunUntil([&reply] { return reply.has_value(); }, timeoutMs + 1000) || !reply) {
        throw DBusError(kDBusTimeout, destination + " did not answer " + member + " within " +
                                          std::to_string(timeoutMs) + " ms");
    }
    // A call that ran out of time comes back as an error reply, not as a missing reply. The Open
    // check tells a connection that closed apart from a peer that was merely slow.
    const std::string error = reply->ErrorName();
    if (error == "org.freedesktop.DBus.Error.Timeout" || error == "org.freedesktop.DBus.Error.NoReply") {
        if (!Open()) throw DBusError(kDBusIOError, "the connection to the bus was lost during " + member);
        throw DBusError(kDBusTimeout, destination + " did not answer " + member + " within " +
                                          std::to_string(timeoutMs) + " ms");
    }
    // Any other error reply is raised under the peer's own error name and message.
    if (!error.empty()) throw DBusError(error, reply->ErrorMessage());
    return std::move(*reply);
}

bool DBusConnection::NameHasOwner(const std::string& name, int timeoutMs) {
    const DBusMessage reply =
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
             [&name](sd_bus_message* m) { AppendString(m, name); }, timeoutMs);
    // sd-bus reads a 'b' into an int.
    int owned = 0;
    CheckBus(sd_bus_message_read(reply.get(), "b", &owned), "NameHasOwner reply");
    return owned != 0;
}

void DBusConnection::StartServiceByName(const std::string& name, int timeoutMs) {
    const DBusMessage reply = Call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        [&name](sd_bus_message* m) { CheckBus(sd_bus_message_append(m, "su", name.c_str(), 0u), "append"); },
        timeoutMs);
    std::uint32_t result = 0;
    // Reading the uint32 reply code checks that the reply has the expected shape; a different
    // shape raises kDBusBadReply.
    CheckBus(sd_bus_message_read(reply.get(), "u", &result), "StartServiceByName reply");
}

DBusSlot DBusConnection::MatchSignal(const std::string& sender, const std::string& path,
                                     const std::string& interface, const std::string& member, Handler handler) {
    // The box follows the same ownership path as in CallAsync. The null install callback means a
    // failed AddMatch is not reported to this code.
    auto* box = new Handler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    // The match is installed asynchronously: the bus daemon handles our
    // messages in order, so it is in place before any call made after it.
    const int r = sd_bus_match_signal_async(bus_, &slot, OrNull(sender), OrNull(path), OrNull(interface),
                                            OrNull(member), Trampoline, nullptr, box);
    if (r < 0) {
        delete box;
        throw DBusError(kDBusIOError, "AddMatch: " + ErrnoText(r));
    }
    sd_bus_slot_set_destroy_callback(slot, DeleteHandler);
    return DBusSlot(slot);
}

void DBusConnection::Process() {
    for (;;) {
        // Each positive return means one item was handled, and 0 means nothing more is ready now.
        const int r = sd_bus_process(bus_, nullptr);
        // A handler's exception is raised before r is looked at. Exchanging the pointer to null
        // keeps the next Process from raising it again.
        if (pendingException) std::rethrow_exception(std::exchange(pendingException, nullptr));
        if (r < 0) throw DBusError(kDBusIOError, "the connection to the bus failed: " + ErrnoText(r));
        if (r == 0) break;
    }
    // A bus that closed without sd_bus_process failing is still reported here, so callers waiting
    // in RunUntil do not wait on a dead descriptor.
    if (!Open()) throw DBusError(kDBusIOError, "the connection to the bus was closed");
}

bool DBusConnection::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const std::optional<Clock::time_point> deadline =
        timeoutMs < 0 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(timeoutMs));
    for (;;) {
        Process();
        if (done()) return true;
        int wait = MessageLoop::kInfinite;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            // done() was already checked after the latest Process, so returning false here never
            // hides a result that arrived in time.
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        std::uint64_t busTimeout = 0;
        // UINT64_MAX means no pending time-out. Otherwise the wait is cut to it, for example 300
        // ms left on the deadline and a call due in 120 ms gives a 120 ms wait, so sd-bus can fire
        // the time-out on the next Process.
        if (sd_bus_get_timeout(bus_, &busTimeout) >= 0 && busTimeout != std::numeric_limits<std::uint64_t>::max()) {
            const int busWait = MsUntilMonotonic(busTimeout);
            wait = wait < 0 ? busWait : std::min(wait, busWait);
        }
        const int events = sd_bus_get_events(bus_);
        if (events < 0) throw DBusError(kDBusIOError, "the connection to the bus failed: " + ErrnoText(events));
        // One wait covers the descriptor and the events sd-bus asked for, and then the loop
        // processes again.
        MessageLoop::WaitForFdOnce(sd_bus_get_fd(bus_), static_cast<short>(events), wait);
    }
}

// --- readers and builders ---

std::string ReadVariantString(sd_bus_message* m) {
    const std::string type = EnterVariant(m, {"s", "o"});
    const char* value = nullptr;
    // "s" and "o" are both read as a C string, using the type character that was actually found.
    CheckBus(sd_bus_message_read_basic(m, type[0], &value), "read string");
    ExitContainer(m);
    return value != nullptr ? value : "";
}

bool ReadVariantBool(sd_bus_message* m) {
    EnterVariant(m, {"b"});
    int value = 0;
    CheckBus(sd_bus_message_read_basic(m, 'b', &value), "read boolean");
    ExitContainer(m);
    return value != 0;
}

std::uint32_t ReadVariantUint32(sd_bus_message* m) {
    EnterVariant(m, {"u"});
    std::uint32_t value = 0;
    CheckBus(sd_bus_message_read_basic(m, 'u', &value), "read uint32");
    ExitContainer(m);
    return value;
}

std::int64_t ReadVariantInteger(sd_bus_message* m) {
    // Each width is widened into int64; for example, a 'q' of 65535 reads as 65535.
    const std::string type = EnterVariant(m, {"y", "n", "q", "i", "u", "x", "t"});
    std::int64_t out = 0;
    switch (type[0]) {
        case 'y': { std::uint8_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'y', &v), "read"); out = v; break; }
        case 'n': { std::int16_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'n', &v), "read"); out = v; break; }
        case 'q': { std::uint16_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'q', &v), "read"); out = v; break; }
        case 'i': { std::int32_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'i', &v), "read"); out = v; break; }
        case 'u': { std::uint32_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'u', &v), "read"); out = v; break; }
        case 'x': { std::int64_t v = 0; CheckBus(sd_bus_message_read_basic(m, 'x', &v), "read"); out = v; break; }
        default: {
            std::uint64_t v = 0;
            CheckBus(sd_bus_message_read_basic(m, 't', &v), "read");
            // A 't' above the int64 maximum is clamped, so 18446744073709551615 becomes
            // 9223372036854775807.
            out = static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
        }
    }
    ExitContainer(m);
    return out;
}

std::vector<std::string> ReadVariantStrings(sd_bus_message* m) {
    EnterVariant(m, {"as"});
    std::vector<std::string> out;
    CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s"), "enter array");
    const char* value = nullptr;
    while (CheckBus(sd_bus_message_read_basic(m, 's', &value), "read string") > 0) out.emplace_back(value);
    // read_basic returns 0 at the end of the array, which ends the loop. The first exit closes the
    // array and the second closes the variant, in nesting order.
    ExitContainer(m);
    ExitContainer(m);
    return out;
}

void SkipVariant(sd_bus_message* m) { CheckBus(sd_bus_message_skip(m, "v"), "skip variant"); }

void ReadProperties(sd_bus_message* m, const std::function<bool(const std::string& name)>& field) {
    CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}"), "enter properties");
    // Entering a dict entry returns 0 when none is left, which ends the walk.
    while (CheckBus(sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv"), "enter property") > 0) {
        const char* name = nullptr;
        CheckBus(sd_bus_message_read_basic(m, 's', &name), "read property name");
        // The entry is closed only after its variant is consumed, either by field's reader or by
        // SkipVariant.
        if (!field(name != nullptr ? name : "")) SkipVariant(m);
        ExitContainer(m);
    }
    ExitContainer(m);
}

void AppendProperty(sd_bus_message* m, const char* name, const std::string& value) {
    // The variant is written as its type string "s" followed by the value.
    CheckBus(sd_bus_message_append(m, "{sv}", name, "s", value.c_str()), "append property");
}

void AppendProperty(sd_bus_message* m, const char* name, bool value) {
    // The cast is needed because sd-bus takes a 'b' value as an int through varargs.
    CheckBus(sd_bus_message_append(m, "{sv}", name, "b", static_cast<int>(value)), "append property");
}

}  // namespace tavrin::platform
