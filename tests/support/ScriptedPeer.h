#pragma once
// The scripted peer of the tests: the other end of a link that plays a
// script of steps in its own thread, for the faults real servers and phones
// do not make on demand. The download tests make it an HTTP server, an HTTP
// proxy or an FTP control or data connection; the end-to-end tests a faulty
// web server; the OBEX tests a phone (see tests/obex/support/PhoneScript.h).
//
// Two ways to get a link:
// - listening on 127.0.0.1 (an ephemeral port): connection i, in accept
//   order, plays script i, each in its own thread; with `repeatLast` every
//   further connection plays the last script again;
// - an end the test made (a socketpair end, a pty master): one script.
//
// A step is data: what to expect, what to send, how long to wait, how to
// end the link. Every wait is bounded by kGuardMs, so a client that says
// nothing or the wrong thing makes a step fail instead of hanging the test;
// the failures are collected for the test to check (Finish, Failures).
// The one wait without the guard is Answer's between two messages (a client
// may keep a session idle); it ends with the link, and the peer's destructor
// ends it (and every other wait) at once.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace tavrin::testsupport {

// Deadlock guard for every wait of a peer or a test; never a measure of speed.
inline constexpr int kGuardMs = 10000;

// A one-way signal between threads (a test opens it, a script waits on it).
class Gate {
public:
    void Open();
    bool IsOpen() const;
    bool Wait(int timeoutMs = kGuardMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
};

class PeerConnection;
struct Step;
using Script = std::vector<Step>;

// Where the first message in `pending` ends: its size, or 0 while more
// must come. kBadMessage when the bytes can never become a message.
using Framing = std::function<std::size_t(std::string_view pending)>;
inline constexpr std::size_t kBadMessage = static_cast<std::size_t>(-1);
// The steps that answer message `index` (0 for the first) of a connection.
using Responder = std::function<Script(const std::string& message, std::size_t index)>;

struct Step {
    enum class Kind {
        Expect,       // the next bytes are exactly `bytes`
        ExpectUntil,  // bytes up to and including the first `bytes`, anything before it
        Send,         // `bytes`, whole
        Wait,         // `ms` (at most kGuardMs)
        Close,        // orderly: shut our side, read until the other side closes, close
        HalfClose,    // shut our side for writing; reading goes on
        Reset,        // close with a reset (RST) instead of a FIN
        Drop,         // close at once, whatever the other side still sends
        Stall,        // say nothing; read and drop until the other side closes
        OpenGate,     // open `gate`
        WaitGate,     // wait until `gate` opens
        Answer,       // until the link ends: read a message by `framing`, keep it, play `responder`'s steps
        Do,           // run `action` (for what only a test knows, e.g. to read a length it announced)
    };
    Kind kind = Kind::Wait;
    std::string bytes;
    int ms = 0;
    Gate* gate = nullptr;
    Framing framing;
    Responder responder;
    std::function<bool(PeerConnection&)> action;
};

Step Expect(std::string bytes);
Step ExpectUntil(std::string text);
// A request head: everything up to and including the blank line (CR LF CR LF).
Step ExpectHead();
Step Send(std::string bytes);
Step Wait(int ms);
Step Close();
Step HalfClose();
Step Reset();
Step Drop();
Step Stall();
Step OpenGate(Gate& gate);
Step WaitGate(Gate& gate);
Step Answer(Framing framing, Responder responder);
Step Do(std::function<bool(PeerConnection&)> action);

// One link of a peer, with reads and writes bounded by the guard time.
class PeerConnection {
public:
    PeerConnection(platform::UniqueFd fd, const std::atomic<bool>& stop);
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Plays `script`; false at the first step that failed (see Failure).
    bool Play(const Script& script);

    bool Expect(std::string_view bytes);
    bool ExpectUntil(std::string_view text);
    // The next line, without its CR LF.
    bool ReadLine(std::string& line);
    // Exactly `count` more bytes.
    bool ReadBytes(std::size_t count, std::string& bytes);
    bool Send(std::string_view bytes);
    void Close();
    bool HalfClose();
    void Reset();
    void Drop();
    bool Stall();
    bool Answer(const Framing& framing, const Responder& responder);

    // Everything received so far, and the messages Answer has read.
    std::string Received() const;
    std::vector<std::string> Messages() const;
    const std::string& Failure() const { return failure_; }
    bool Fail(std::string reason);

private:
    // One read with what is left of the guard time (or without a limit
    // but the stop flag when `guarded` is false); false at the end of the
    // stream, on an error, a stop or the guard.
    bool Fill(bool guarded = true);

    platform::UniqueFd fd_;
    bool socket_ = true;  // a pty or a pipe is written with write()
    const std::atomic<bool>& stop_;
    mutable std::mutex mutex_;  // received_ and messages_, read by the test thread
    std::string received_;
    std::vector<std::string> messages_;
    std::size_t consumed_ = 0;
    std::string failure_;
    bool ended_ = false;  // the other side closed (or reset)
};

struct PeerOptions {
    int receiveBuffer = 0;    // SO_RCVBUF of accepted connections; 0 = the system's
    bool repeatLast = false;  // connections beyond the scripts play the last one again
};

class ScriptedPeer {
public:
    // Listens on 127.0.0.1 and plays scripts[i] on the i-th connection.
    explicit ScriptedPeer(std::vector<Script> scripts, PeerOptions options = {});
    // Plays `script` on `link` (a socketpair end, a pty master), which it owns.
    ScriptedPeer(platform::UniqueFd link, Script script);
    // Stops every script (a waiting step ends at once) and joins.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Url(std::string_view path) const;  // http://127.0.0.1:PORT/path

    // Waits until every script has run; true when none failed. With
    // repeatLast: until the connections so far have ended.
    bool Finish(int timeoutMs = kGuardMs);
    std::string Failures() const;
    int Accepted() const;
    // What each connection received so far, in accept order.
    std::vector<std::string> Received() const;
    // The messages that Answer steps read on `connection`.
    std::vector<std::string> Messages(std::size_t connection = 0) const;
    // Waits (guard only) until `connection` has read `count` messages.
    bool WaitForMessages(std::size_t count, std::size_t connection = 0, int timeoutMs = kGuardMs) const;

private:
    struct Link {
        std::unique_ptr<PeerConnection> connection;
        std::thread thread;
        bool done = false;
    };
    void AcceptLoop();
    // Starts `script` on `fd` in a thread of its own; `number` names it in failures.
    void Start(platform::UniqueFd fd, const Script& script, std::size_t number);
    bool AllDone() const;  // under mutex_

    std::vector<Script> scripts_;
    PeerOptions options_;
    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool accepting_ = false;
    std::list<Link> links_;  // stable addresses while threads run
    std::string failures_;
    std::thread acceptor_;
};

// Connects to 127.0.0.1:port and plays `script` in the calling thread (an
// FTP server opening the data connection of active mode). Returns the
// failure text, empty on success.
std::string PlayOutgoing(uint16_t port, const Script& script);

}  // namespace tavrin::testsupport
