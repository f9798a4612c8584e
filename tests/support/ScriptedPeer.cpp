/*
 * Plays scripted byte-level conversations on links, each script on its own thread, so tests can
 * make a peer misbehave in exact, repeatable ways. A PeerConnection appends everything it reads to
 * received_, and consumed_ marks how far the steps have taken it; each reading step first looks at
 * the bytes already buffered, then calls Fill for one more bounded read. ScriptedPeer either
 * accepts loopback connections in AcceptLoop or takes one link it is given, and Start gives each
 * link a thread that plays its script. Failures, the link list and accepting_ are guarded by
 * mutex_, and changed_ wakes Finish. One shared stop flag, set by the destructor, ends every wait
 * within a poll slice.
 */
#include "tests/support/ScriptedPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/support/Loopback.h"

namespace tavrin::testsupport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often a waiting peer looks at its stop flag

// Each call starts a fresh deadline, so the guard bounds one read or one write, not a whole step:
// an Expect whose bytes trickle in every few seconds can run longer than kGuardMs.
Clock::time_point Guard() { return Clock::now() + std::chrono::milliseconds(kGuardMs); }

// Waits for `events` on fd, in slices so a stop is noticed; no deadline
// when `deadline` is the largest time point.
bool PollFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stop) {
    while (!stop) {
        // With an unbounded deadline, left is huge and each poll lasts kSliceMs. With 35 ms left,
        // it polls 20 ms and then 15 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        // POLLHUP and POLLERR also count as ready, so the caller's read or write sees the end or
        // the error itself.
        if (rc > 0) return true;
        // A timeout (rc == 0) or EINTR goes round again to check the stop flag and the deadline.
        if (rc < 0 && errno != EINTR) return false;
    }
    return false;
}

// Decides between send with MSG_NOSIGNAL and plain write, and whether Close shuts the socket down
// first; a pty master or a pipe is not a socket.
bool IsSocket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Quotes at most 200 bytes for failure texts: a 250-byte pending buffer shows its first 200 bytes
// followed by "....
std::string Shown(std::string_view bytes) {
    constexpr std::size_t kShown = 200;
    return "\"" + std::string(bytes.substr(0, kShown)) + (bytes.size() > kShown ? "\"..." : "\"");
}

}  // namespace

// ---------------------------------------------------------------------- Gate

void Gate::Open() {
    {
        // open_ is set under the mutex, so a Wait that has just checked the predicate cannot miss
        // the notification.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Gate::Wait(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The predicate form returns at once for a gate that is already open and ignores spurious
    // wakeups; false only after the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_; });
}

// --------------------------------------------------------------------- steps

namespace {

// Fills only kind and bytes; the other fields keep their defaults, and each factory below sets the
// one it needs.
Step Made(Step::Kind kind, std::string bytes = {}) {
    Step step;
    step.kind = kind;
    step.bytes = std::move(bytes);
    return step;
}

}  // namespace

Step Expect(std::string bytes) { return Made(Step::Kind::Expect, std::move(bytes)); }
Step ExpectUntil(std::string text) { return Made(Step::Kind::ExpectUntil, std::move(text)); }
Step ExpectHead() { return ExpectUntil("\r\n\r\n"); }
Step Send(std::string bytes) { return Made(Step::Kind::Send, std::move(bytes)); }
Step Wait(int ms) {
    Step step = Made(Step::Kind::Wait);
    // Wait(-5) becomes 0 and Wait(60000) becomes kGuardMs, so a Wait step never outlasts the
    // guard.
    step.ms = std::clamp(ms, 0, kGuardMs);
    return step;
}
Step Close() { return Made(Step::Kind::Close); }
Step HalfClose() { return Made(Step::Kind::HalfClose); }
Step Reset() { return Made(Step::Kind::Reset); }
Step Drop() { return Made(Step::Kind::Drop); }
Step Stall() { return Made(Step::Kind::Stall); }
Step OpenGate(Gate& gate) {
    Step step = Made(Step::Kind::OpenGate);
    step.gate = &gate;
    return step;
}
Step WaitGate(Gate& gate) {
    Step step = Made(Step::Kind::WaitGate);
    step.gate = &gate;
    return step;
}
Step Answer(Framing framing, Responder responder) {
    Step step = Made(Step::Kind::Answer);
    step.framing = std::move(framing);
    step.responder = std::move(responder);
    return step;
}
Step Do(std::function<bool(PeerConnection&)> action) {
    Step step = Made(Step::Kind::Do);
    step.action = std::move(action);
    return step;
}

// ------------------------------------------------------------ PeerConnection

PeerConnection::PeerConnection(platform::UniqueFd fd, const std::atomic<bool>& stop)
    : fd_(std::move(fd)), socket_(IsSocket(fd_.get())), stop_(stop) {}

bool PeerConnection::Fail(std::string reason) {
    // Keeps the first reason and always returns false, so callers can write `return Fail(...)` or
    // `ok || Fail(...)`.
    if (failure_.empty()) failure_ = std::move(reason);
    return false;
}

std::string PeerConnection::Received() const {
    // A copy under the lock, because Fill appends from the connection's thread while the test
    // thread reads.
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> PeerConnection::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool PeerConnection::Fill(bool guarded) {
    // Cleared first so ended_ tells only this call's outcome; Stall relies on that.
    ended_ = false;
    const auto deadline = guarded ? Guard() : Clock::time_point::max();
    if (!fd_ || !PollFor(fd_.get(), POLLIN, deadline, stop_)) return false;
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd_.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // n == 0 is the end of the stream; n < 0 is an error such as a reset.
    if (n <= 0) {
        ended_ = true;  // the end of the stream, a reset, or a pty whose other side went
        return false;
    }
    // Only this append takes the lock. The reading steps run on this same thread, the only writer,
    // and read received_ without it.
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PeerConnection::Expect(std::string_view bytes) {
    for (;;) {
        const std::string_view pending = std::string_view(received_).substr(consumed_);
        const std::size_t common = std::min(pending.size(), bytes.size());
        // The bytes that have already arrived are compared first, so a wrong byte fails as soon as
        // it comes. Expecting "GET /" with "GE" pending reads more; with "PUT" pending it fails at
        // once. An empty `bytes` succeeds without reading.
        if (pending.substr(0, common) != bytes.substr(0, common)) {
            return Fail("expected " + Shown(bytes) + ", got " + Shown(pending));
        }
        if (common == bytes.size()) {
            consumed_ += bytes.size();
            return true;
        }
        if (!Fill()) return Fail("expected " + Shown(bytes) + ", got only " + Shown(pending));
    }
}

bool PeerConnection::ExpectUntil(std::string_view text) {
    for (;;) {
        // Searches from consumed_ each round, so anything before the text is skipped and counts as
        // consumed.
        const std::size_t at = received_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        if (!Fill()) return Fail("expected " + Shown(text) + ", got " + Shown(received_.substr(consumed_)));
    }
}

bool PeerConnection::ReadLine(std::string& line) {
    for (;;) {
        // Only CR LF ends a line; a bare LF stays part of the line.
        const std::size_t end = received_.find("\r\n", consumed_);
        if (end != std::string::npos) {
            line = received_.substr(consumed_, end - consumed_);
            consumed_ = end + 2;
            return true;
        }
        if (!Fill()) return Fail("no line end after " + Shown(received_.substr(consumed_)));
    }
}

bool PeerConnection::ReadBytes(std::size_t count, std::string& bytes) {
    // A count of 0 returns an empty string without reading.
    while (received_.size() - consumed_ < count) {
        if (!Fill()) {
            return Fail("wanted " + std::to_string(count) + " bytes, got " +
                        std::to_string(received_.size() - consumed_));
        }
    }
    bytes = received_.substr(consumed_, count);
    consumed_ += count;
    return true;
}

bool PeerConnection::Send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!fd_) return Fail("send on a closed link");
        // Each chunk waits for POLLOUT under its own guard, so a receiver that stops reading fails
        // the step as "send stalled".
        if (!PollFor(fd_.get(), POLLOUT, Guard(), stop_)) return Fail("send stalled");
        // MSG_NOSIGNAL turns writing to a closed socket into an EPIPE failure instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = socket_ ? ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                  : ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("send failed: errno " + std::to_string(errno));
        }
    }
    return true;
}

bool PeerConnection::Stall() {
    while (Fill()) {
    }
    // Drained bytes count as consumed, so later steps do not see them.
    consumed_ = received_.size();
    // Succeeds only when the other side closed. A guard timeout or a stop leaves ended_ false and
    // fails.
    return ended_ || Fail("the other side never closed");
}

void PeerConnection::Close() {
    if (!fd_) return;
    // Our end is shut for writing, then we wait (bounded) for the other side
    // to close before closing, so nothing we sent is lost to a reset.
    if (socket_) {
        ::shutdown(fd_.get(), SHUT_WR);
        // A pty or pipe is simply closed; only a socket can be half-shut and drained.
        Stall();
    }
    fd_.reset();
}

bool PeerConnection::HalfClose() {
    // Fails on a link that is already gone as well as on a shutdown error.
    return (fd_ && ::shutdown(fd_.get(), SHUT_WR) == 0) || Fail("cannot shut the link for writing");
}

void PeerConnection::Reset() {
    if (!fd_) return;
    const linger abort{1, 0};  // closing with a zero linger time sends RST
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd_.reset();
}

// Closes with no shutdown and no drain; unread incoming data may make the kernel send a reset.
void PeerConnection::Drop() { fd_.reset(); }

bool PeerConnection::Answer(const Framing& framing, const Responder& responder) {
    for (std::size_t index = 0;; ++index) {
        std::size_t size;
        // Framing only ever sees the unconsumed bytes; 0 means read more.
        while ((size = framing(std::string_view(received_).substr(consumed_))) == 0) {
            // Between messages a client may be idle as long as it likes: that
            // wait ends with the link or the peer's stop. Inside a message
            // the guard holds.
            const bool between = received_.size() == consumed_;
            if (!Fill(/*guarded=*/!between)) {
                // The link ended cleanly between messages, so the step succeeds.
                if (between) return true;  // the client is done
                return Fail("message " + std::to_string(index) + " cut short: " +
                            Shown(received_.substr(consumed_)));
            }
        }
        if (size == kBadMessage) return Fail("not a message: " + Shown(received_.substr(consumed_)));
        std::string message = received_.substr(consumed_, size);
        // The message is consumed before the responder's steps run, so their Expect steps read the
        // bytes after it.
        consumed_ += size;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        }
        // The responder's script plays on this same connection, and a failure inside it fails the
        // whole Answer step.
        if (!Play(responder(message, index))) return false;
        if (!fd_) return true;  // the answer ended the link
    }
}

bool PeerConnection::Play(const Script& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Checked before each step, so the destructor ends a script between steps even when no
        // step is waiting.
        if (stop_) return Fail("stopped at step " + std::to_string(i));
        const Step& step = script[i];
        bool ok = true;
        switch (step.kind) {
            case Step::Kind::Expect: ok = Expect(step.bytes); break;
            case Step::Kind::ExpectUntil: ok = ExpectUntil(step.bytes); break;
            case Step::Kind::Send: ok = Send(step.bytes); break;
            case Step::Kind::Wait: {
                const auto until = Clock::now() + std::chrono::milliseconds(step.ms);
                while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
            }
            case Step::Kind::Close: Close(); break;
            case Step::Kind::HalfClose: ok = HalfClose(); break;
            case Step::Kind::Reset: Reset(); break;
            case Step::Kind::Drop: Drop(); break;
            case Step::Kind::Stall: ok = Stall(); break;
            case Step::Kind::OpenGate: step.gate->Open(); break;
            case Step::Kind::WaitGate: ok = step.gate->Wait() || Fail("gate never opened"); break;
            case Step::Kind::Answer: ok = Answer(step.framing, step.responder); break;
            case Step::Kind::Do: ok = step.action(*this); break;
        }
        if (!ok) {
            // Nested plays prefix again: a failure in step 1 of an answer played from step 0 reads
            // "step 0: step 1: expected ...".
            failure_ = "step " + std::to_string(i) + ": " + failure_;
            return false;
        }
    }
    return true;
}

// -------------------------------------------------------------- ScriptedPeer

ScriptedPeer::ScriptedPeer(std::vector<Script> scripts, PeerOptions options)
    : scripts_(std::move(scripts)), options_(options) {
    LoopbackListener listener = ListenOnLoopback(options_.receiveBuffer);
    if (!listener.fd) {
        // No thread starts and port_ stays 0. Finish then returns false at once: AllDone holds,
        // and failures_ is not empty.
        failures_ = "cannot listen on loopback\n";
        return;
    }
    listener_ = std::move(listener.fd);
    port_ = listener.port;
    // With no scripts there is nothing to accept, and Finish succeeds at once.
    accepting_ = !scripts_.empty();
    if (accepting_) acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::ScriptedPeer(platform::UniqueFd link, Script script) : scripts_{std::move(script)} {
    // Start needs mutex_ held while it adds to links_. The new thread takes the same lock only at
    // its end, so holding it here cannot block.
    std::lock_guard lock(mutex_);
    Start(std::move(link), scripts_.front(), 0);
}

ScriptedPeer::~ScriptedPeer() {
    // The stop comes first, so every PollFor and Wait step returns within a slice. The acceptor is
    // joined before the links because it may still add one.
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (Link& link : links_) link.thread.join();
}

std::string ScriptedPeer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void ScriptedPeer::Start(platform::UniqueFd fd, const Script& script, std::size_t number) {
    Link& link = links_.emplace_back();
    link.connection = std::make_unique<PeerConnection>(std::move(fd), stop_);
    // The captured references stay valid: std::list never moves a Link, and scripts_ does not
    // change after construction.
    link.thread = std::thread([this, &link, &script, number] {
        const bool ok = link.connection->Play(script);
        // Dropping the link after the script lets the other side see the close even when the
        // script did not end the link.
        link.connection->Drop();
        std::lock_guard lock(mutex_);
        if (!ok) failures_ += "connection " + std::to_string(number) + " " + link.connection->Failure() + "\n";
        link.done = true;
        changed_.notify_all();
    });
}

void ScriptedPeer::AcceptLoop() {
    // With repeatLast the loop stops only at a stop or a failed poll. With two scripts, connection
    // 2 and every later one play scripts_[1].
    for (std::size_t i = 0; !stop_ && (i < scripts_.size() || options_.repeatLast); ++i) {
        // Beyond the scripts, a connection may or may not come.
        const bool due = i < scripts_.size();
        const auto deadline = due ? Guard() : Clock::time_point::max();
        if (!PollFor(listener_.get(), POLLIN, deadline, stop_)) {
            std::lock_guard lock(mutex_);
            // A failed poll during shutdown is not counted as a missing connection.
            if (due && !stop_) failures_ += "connection " + std::to_string(i) + " never came\n";
            break;
        }
        // If accept4 fails, the invalid fd makes the connection's first read or send step fail
        // instead of stopping the loop.
        platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::lock_guard lock(mutex_);
        Start(std::move(fd), scripts_[std::min(i, scripts_.size() - 1)], i);
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    // Clearing accepting_ with a notify lets a Finish that is waiting for the acceptor return.
    accepting_ = false;
    changed_.notify_all();
}

bool ScriptedPeer::AllDone() const {
    // Without repeatLast, every script must have been handed a connection, or the acceptor must
    // have given up.
    if (accepting_ && !options_.repeatLast) return false;
    // With repeatLast accepting never ends on its own, so it is enough that each script has had
    // its connection and every link so far is done.
    if (options_.repeatLast && links_.size() < scripts_.size() && accepting_) return false;
    return std::all_of(links_.begin(), links_.end(), [](const Link& link) { return link.done; });
}

bool ScriptedPeer::Finish(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // On a timeout the message is added to failures_, so later calls to Failures show it too.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return AllDone(); })) {
        failures_ += "the scripts did not finish in time\n";
        return false;
    }
    return failures_.empty();
}

std::string ScriptedPeer::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

int ScriptedPeer::Accepted() const {
    std::lock_guard lock(mutex_);
    // Counts every link started, including one given to the constructor.
    return static_cast<int>(links_.size());
}

std::vector<std::string> ScriptedPeer::Received() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> received;
    for (const Link& link : links_) received.push_back(link.connection->Received());
    return received;
}

std::vector<std::string> ScriptedPeer::Messages(std::size_t connection) const {
    std::lock_guard lock(mutex_);
    if (connection >= links_.size()) return {};
    // std::list has no indexing, so the iterator walks to the connection.
    return std::next(links_.begin(), static_cast<std::ptrdiff_t>(connection))->connection->Messages();
}

bool ScriptedPeer::WaitForMessages(std::size_t count, std::size_t connection, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 2 ms, because Answer signals nothing when it stores a message.
    while (Messages(connection).size() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --------------------------------------------------------------------- helpers

std::string PlayOutgoing(uint16_t port, const Script& script) {
    // Plays on the calling thread with a stop flag that is never set, so only the guard bounds its
    // waits, and an Answer idle between messages ends only when the link does.
    platform::UniqueFd fd = ConnectToLoopback(port);
    if (!fd) return "cannot connect to port " + std::to_string(port);
    const std::atomic<bool> never{false};
    PeerConnection connection(std::move(fd), never);
    return connection.Play(script) ? std::string() : "outgoing " + connection.Failure();
}

}  // namespace tavrin::testsupport
