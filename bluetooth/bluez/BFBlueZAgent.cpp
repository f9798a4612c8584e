// The pairing agent's thread: the exported Agent1 object, requests kept
// until the owner thread answers, and pairing from the agent's connection.
#include "bluetooth/bluez/BFBlueZAgent.h"

#include "bluetooth/bluez/BFBlueZ.h"
#include "bluetooth/BFError.h"
#include "platform/DBus.h"
#include "platform/MessageLoop.h"

#include <systemd/sd-bus.h>

#include <future>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::bluetooth::bluez {

using platform::DBusConnection;
using platform::DBusError;
using platform::DBusMessage;
using platform::DBusSlot;

namespace {

// Rejected answers a refusal by the user or a request with no owner to ask; Canceled answers
// requests and pairings cut short when the agent closes.
constexpr const char* kRejected = "org.bluez.Error.Rejected";
constexpr const char* kCanceled = "org.bluez.Error.Canceled";

// Request ids are never reused in the process, so a request posted by an
// agent that has gone cannot be taken for one of its successor's.
std::atomic<std::uint64_t> g_lastRequestId{0};

// Shared by Pair's calling thread and the agent thread's reply callback: the agent thread calls
// Finish, and the waker wakes the caller's message loop.
struct PairWait {
    std::mutex lock;
    bool done = false;
    std::string error;
    platform::ThreadWaker waker;

    void Finish(std::string errorName) {
        {
            std::lock_guard guard(lock);
            // Only the first Finish counts, so a reply arriving after a Canceled from shutdown, or
            // the other way round, cannot overwrite the result.
            if (done) return;
            done = true;
            error = std::move(errorName);
        }
        // Woken after the lock is released, so the woken thread can take the lock at once.
        waker.Wake();
    }
};

// A pairing that Pair queues for the agent thread, which alone may call Device1.Pair on its own
// connection.
struct PairJob {
    std::string path;
    int timeoutMs = 0;
    std::shared_ptr<PairWait> wait;
};

// The kept method call, which Reply answers later with an answer of the type the kind needs.
struct PendingCall {
    DBusMessage call;
    TAgentRequestKind kind;
};

bool IsDisplay(TAgentRequestKind kind) {
    return kind == TAgentRequestKind::DisplayPinCode || kind == TAgentRequestKind::DisplayPasskey;
}

}  // namespace

// Every member is guarded by lock; open is what Request shows the owner, Answer moves an entry
// from open into answers, and Pair appends to pairJobs.
struct TBlueZAgent::Shared {
    std::mutex lock;
    platform::ThreadWaker agentWaker;
    bool stop = false;
    std::map<std::uint64_t, TAgentRequest> open;  // what the owner may still answer
    std::vector<std::pair<std::uint64_t, TAgentAnswer>> answers;
    std::vector<PairJob> pairJobs;

    // The condition the agent thread's bus loop waits for, besides a Release or a daemon restart.
    bool HasWork() const { return stop || !answers.empty() || !pairJobs.empty(); }
};

namespace {

// What the exported object's handler works with; lives on the agent
// thread's stack while the object is exported.
struct AgentContext {
    // Points at the agent's shared_ member, which lives as long as the agent, and the agent
    // outlives the thread.
    std::shared_ptr<TBlueZAgent::Shared>* shared = nullptr;
    platform::WindowHandle owner = 0;
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    bool released = false;
    // Touched only on the agent thread; each id stays in open as well until the owner answers or
    // the request is dropped.
    std::map<std::uint64_t, PendingCall> pending;
};

}  // namespace

namespace {

void Refuse(sd_bus_message* call, const char* name, const char* text) {
    sd_bus_reply_method_errorf(call, name, "%s", text);
}

void Reply(const PendingCall& pending, const TAgentAnswer& answer) {
    sd_bus_message* call = pending.call.get();
    // A shown code always gets an empty success reply, whatever the answer says.
    if (IsDisplay(pending.kind)) {
        sd_bus_reply_method_return(call, "");  // shown: nothing to refuse
        return;
    }
    if (!answer.accepted) {
        Refuse(call, kRejected, "Refused");
        return;
    }
    // PinCode replies with a string and Passkey with a uint32; Confirmation and both
    // authorizations reply with an empty success.
    switch (pending.kind) {
        case TAgentRequestKind::PinCode: sd_bus_reply_method_return(call, "s", answer.pin.c_str()); break;
        case TAgentRequestKind::Passkey: sd_bus_reply_method_return(call, "u", answer.passkey); break;
        default: sd_bus_reply_method_return(call, ""); break;
    }
}

// Erasing the ids from open as well makes the owner's Request return nullopt and its Answer be
// ignored; the kept calls are dropped without a reply.
void DropAll(AgentContext& context, TBlueZAgent::Shared& shared) {
    std::lock_guard guard(shared.lock);
    for (const auto& [id, call] : context.pending) shared.open.erase(id);
    context.pending.clear();
}

// Agent1 calls to our object. Returns 0 for what is not ours (sd-bus then
// answers UnknownMethod), 1 when handled (replied now or kept for later).
int OnAgentCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& context = *static_cast<AgentContext*>(userdata);
    auto& shared = **context.shared;
    // Anything that is not an Agent1 method call returns 0.
    if (sd_bus_message_is_method_call(m, kAgentInterface, nullptr) <= 0) return 0;
    const std::string_view member = sd_bus_message_get_member(m);
    if (member == "Release") {
        context.released = true;
        sd_bus_reply_method_return(m, "");
        return 1;
    }
    if (member == "Cancel") {
        // bluetoothd gave up on the request in progress: its late answer
        // goes nowhere.
        DropAll(context, shared);
        sd_bus_reply_method_return(m, "");
        return 1;
    }

    TAgentRequest request;
    const char* device = nullptr;
    // The device path comes first in every request; r is checked only after the kind's extra
    // arguments are read.
    int r = sd_bus_message_read(m, "o", &device);
    if (member == "RequestPinCode") {
        request.kind = TAgentRequestKind::PinCode;
    } else if (member == "RequestPasskey") {
        request.kind = TAgentRequestKind::Passkey;
    } else if (member == "RequestConfirmation") {
        request.kind = TAgentRequestKind::Confirmation;
        if (r > 0) r = sd_bus_message_read(m, "u", &request.passkey);
    } else if (member == "RequestAuthorization") {
        request.kind = TAgentRequestKind::Authorization;
    } else if (member == "AuthorizeService") {
        request.kind = TAgentRequestKind::ServiceAuthorization;
        const char* uuid = nullptr;
        if (r > 0) r = sd_bus_message_read(m, "s", &uuid);
        if (r > 0) request.text = uuid;
    } else if (member == "DisplayPinCode") {
        request.kind = TAgentRequestKind::DisplayPinCode;
        const char* pin = nullptr;
        if (r > 0) r = sd_bus_message_read(m, "s", &pin);
        if (r > 0) request.text = pin;
    } else if (member == "DisplayPasskey") {
        request.kind = TAgentRequestKind::DisplayPasskey;
        std::uint16_t entered = 0;
        // The count of digits entered ("q") is read only to consume it.
        if (r > 0) r = sd_bus_message_read(m, "uq", &request.passkey, &entered);
    } else {
        return 0;
    }
    // A missing or wrongly typed argument in any kind is refused with InvalidArgs, and nothing is
    // posted.
    if (r <= 0) {
        Refuse(m, "org.freedesktop.DBus.Error.InvalidArgs", "Unexpected arguments");
        return 1;
    }
    request.address = AddressFromDevicePath(device);

    // Pre-incremented, so the first id is 1.
    const std::uint64_t id = ++g_lastRequestId;
    {
        std::lock_guard guard(shared.lock);
        // Entered in open before the post, so the owner already finds the request when it handles
        // the message.
        shared.open[id] = request;
    }
    // A code to show is answered too once the owner has shown it, so the
    // pairing does not finish before the user saw the code (and a late
    // "show" never lands on the next pairing's prompt).
    context.pending.emplace(id, PendingCall{DBusMessage(m, false), request.kind});
    // The request id travels as lParam; the owner fetches the request with Request(id).
    if (!platform::PostMessage(context.owner, context.msg, context.wParam, static_cast<std::intptr_t>(id))) {
        // Nobody to ask: refuse rather than leave bluetoothd waiting.
        {
            std::lock_guard guard(shared.lock);
            shared.open.erase(id);
        }
        if (auto at = context.pending.find(id); at != context.pending.end()) {
            Refuse(at->second.call.get(), kRejected, "No one to ask");
            context.pending.erase(at);
        }
    }
    return 1;
}

}  // namespace

// Nothing runs yet; Start launches the thread and registers the agent.
TBlueZAgent::TBlueZAgent(bool searchSystem, platform::WindowHandle owner, std::uint32_t msg, std::uintptr_t wParam)
    : searchSystem_(searchSystem), owner_(owner), msg_(msg), wParam_(wParam), shared_(std::make_shared<Shared>()) {}

TBlueZAgent::~TBlueZAgent() {
    {
        std::lock_guard guard(shared_->lock);
        // stop is set under the lock, so the thread's wait predicate sees it once woken and the
        // loop ends after the current turn.
        shared_->stop = true;
    }
    shared_->agentWaker.Wake();
    if (thread_.joinable()) thread_.join();
}

void TBlueZAgent::Start() {
    std::promise<std::string> started;
    // Start blocks until the thread reports: an empty string on success, otherwise the error text.
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, promise = std::move(started)]() mutable {
        std::string error;
        std::unique_ptr<DBusConnection> bus;
        AgentContext context;
        context.shared = &shared_;
        context.owner = owner_;
        context.msg = msg_;
        context.wParam = wParam_;
        DBusSlot object;
        DBusSlot ownerWatch;
        bool daemonRestarted = false;
        // Used both at start-up and after a daemon restart.
        const auto registerAgent = [&] {
            bus->Call(kService, kAgentManagerPath, kAgentManagerInterface, "RegisterAgent",
                      [](sd_bus_message* call) {
                          platform::CheckBus(sd_bus_message_append(call, "os", kAgentPath, kAgentCapability),
                                             "agent registration");
                      },
                      kCallMs);
        };
        try {
            bus = OpenSystemBus(searchSystem_);
            sd_bus_slot* raw = nullptr;
            platform::CheckBus(sd_bus_add_object(bus->Raw(), &raw, kAgentPath, &OnAgentCall, &context),
                               "agent object");
            object = DBusSlot(raw);
            // A bluetoothd that restarts forgets its agents without telling
            // them: the new one gets ours again.
            ownerWatch = bus->MatchSignal("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameOwnerChanged", [&](const DBusMessage& message) {
                                              const char* name = nullptr;
                                              const char* before = nullptr;
                                              const char* now = nullptr;
                                              // Only a new, non-empty owner of org.bluez marks a
                                              // restart; the daemon disappearing (an empty new
                                              // owner) does nothing.
                                              if (sd_bus_message_read(message.get(), "sss", &name, &before, &now) > 0 &&
                                                  std::string_view(name) == kService && now != nullptr && *now != '\0') {
                                                  daemonRestarted = true;
                                              }
                                          });
            registerAgent();
        } catch (const std::exception& e) {
            error = e.what();
        }
        {
            std::lock_guard guard(shared_->lock);
            // The waker is stored even when start-up failed; Answer and Pair use it to wake this
            // thread's bus loop.
            shared_->agentWaker = platform::MessageLoop::CurrentThreadWaker();
        }
        // running_ is set before the promise, so Running is already true when Start returns.
        running_ = error.empty();
        promise.set_value(error);
        // On failure the thread ends here: the object slot and bus go with the lambda's locals,
        // and Start joins and raises.
        if (!error.empty()) return;

        // The pending-call slots of pairings in flight, kept until their PairWait is done.
        std::vector<std::pair<DBusSlot, std::shared_ptr<PairWait>>> pairs;
        for (;;) {
            std::vector<std::pair<std::uint64_t, TAgentAnswer>> answers;
            std::vector<PairJob> jobs;
            bool stop = false;
            try {
                bus->RunUntil(
                    [&] {
                        std::lock_guard guard(shared_->lock);
                        return shared_->HasWork() || context.released || daemonRestarted;
                    },
                    60000);
                if (daemonRestarted) {
                    daemonRestarted = false;
                    // What the old daemon asked is moot now.
                    DropAll(context, *shared_);
                    registerAgent();
                }
            } catch (const DBusError&) {
                // A DBusError from the wait or from re-registration ends the loop and runs the
                // shutdown below.
                break;  // connection lost, or the new daemon refused us
            }
            {
                std::lock_guard guard(shared_->lock);
                answers.swap(shared_->answers);
                jobs.swap(shared_->pairJobs);
                stop = shared_->stop;
            }
            for (const auto& [id, answer] : answers) {
                // Answers for ids no longer pending, because a Cancel or restart dropped them, are
                // discarded.
                if (auto at = context.pending.find(id); at != context.pending.end()) {
                    Reply(at->second, answer);
                    context.pending.erase(at);
                }
            }
            for (auto& job : jobs) {
                auto wait = job.wait;
                try {
                    // The reply callback runs on this thread and finishes the wait with the
                    // reply's error name, which is empty on success.
                    pairs.emplace_back(bus->CallAsync(kService, job.path, kDeviceInterface, "Pair", {},
                                                      [wait](const DBusMessage& reply) { wait->Finish(reply.ErrorName()); },
                                                      job.timeoutMs),
                                       wait);
                } catch (const DBusError& e) {
                    // A call that cannot be sent finishes at once with its error name.
                    wait->Finish(e.Name());
                }
            }
            // Slots of finished pairings are released; unfinished ones stay for later turns.
            std::erase_if(pairs, [](const auto& pair) {
                std::lock_guard guard(pair.second->lock);
                return pair.second->done;
            });
            // stop is acted on only after this turn's answers and jobs are handled, so answers
            // already taken are still sent.
            if (stop || context.released) break;
        }
        running_ = false;

        // Going away: what is still pending is refused, pairings waited for
        // end, and bluetoothd is told unless it released us itself.
        for (const auto& [id, pending] : context.pending) Refuse(pending.call.get(), kCanceled, "Agent closed");
        DropAll(context, *shared_);
        for (auto& [slot, wait] : pairs) wait->Finish(kCanceled);
        pairs.clear();
        {
            std::lock_guard guard(shared_->lock);
            // Jobs queued after the last swap are finished with Canceled too, so no Pair caller
            // waits for them.
            for (auto& job : shared_->pairJobs) job.wait->Finish(kCanceled);
            shared_->pairJobs.clear();
            shared_->open.clear();
        }
        // Unregistering is skipped when bluetoothd released the agent or the connection is already
        // down.
        if (!context.released && bus->Open()) {
            try {
                bus->Call(kService, kAgentManagerPath, kAgentManagerInterface, "UnregisterAgent",
                          [](sd_bus_message* call) {
                              platform::CheckBus(sd_bus_message_append(call, "o", kAgentPath), "agent");
                          },
                          kCallMs);
            } catch (const DBusError&) {
                // The daemon forgets us with the connection anyway.
            }
        }
        // The object is unexported before the connection it was added to is dropped.
        object.Reset();
        bus.reset();
    });
    const std::string error = result.get();
    if (!error.empty()) {
        thread_.join();
        // The thread has already ended and nothing is registered; the error text becomes the
        // EBFError message.
        throw EBFError(error);
    }
}

std::optional<TAgentRequest> TBlueZAgent::Request(std::uint64_t id) {
    std::lock_guard guard(shared_->lock);
    const auto at = shared_->open.find(id);
    if (at == shared_->open.end()) return std::nullopt;
    // Returns a copy, so the owner holds no reference into shared state.
    return at->second;
}

void TBlueZAgent::Answer(std::uint64_t id, const TAgentAnswer& answer) {
    {
        std::lock_guard guard(shared_->lock);
        // Erasing makes a second Answer for the same id do nothing, as does one for an unknown id.
        if (shared_->open.erase(id) == 0) return;  // cancelled meanwhile
        shared_->answers.emplace_back(id, answer);
    }
    // Woken outside the lock; the agent thread picks up the answer on its next turn.
    shared_->agentWaker.Wake();
}

std::string TBlueZAgent::Pair(const std::string& devicePath, int timeoutMs) {
    auto wait = std::make_shared<PairWait>();
    // The caller's waker, so the agent thread's Finish wakes this thread's message loop.
    wait->waker = platform::MessageLoop::CurrentThreadWaker();
    {
        std::lock_guard guard(shared_->lock);
        // Queued under the same lock the shutdown uses to finish leftover jobs, so a job cannot be
        // queued and then never finished.
        if (shared_->stop || !running_) return kCanceled;
        shared_->pairJobs.push_back({devicePath, timeoutMs, wait});
    }
    shared_->agentWaker.Wake();
    // A little longer than the call's own limit, whose expiry comes back
    // as an error reply.
    const bool done = platform::MessageLoop::RunUntil(
        [&] {
            std::lock_guard guard(wait->lock);
            return wait->done;
        },
        timeoutMs + 5000);
    // The wait stays alive through the shared pointer, so a Finish after this time-out still has
    // somewhere to land.
    if (!done) return platform::kDBusTimeout;
    std::lock_guard guard(wait->lock);
    // Empty means paired; otherwise it is the D-Bus error name, including Canceled from shutdown.
    return wait->error;
}

}  // namespace tavrin::bluetooth::bluez
