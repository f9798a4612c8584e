#pragma once
// A scripted TCP peer on 127.0.0.1 for the download tests: it plays an HTTP
// server, an HTTP proxy, an FTP control connection or an FTP data
// connection, in its own thread.
//
// A peer listens on a free loopback port and serves one script per
// connection it accepts, in order. A script is a list of steps: expect
// bytes, send bytes, wait, close, stall until the other side closes, or any
// custom action. Every wait is bounded by a guard time, so a misbehaving
// engine makes a step fail instead of hanging the test; the failures are
// collected for the test to check.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace tavrin::download::testing {

// Deadlock guard for every wait of a peer or a test; never a measure of speed.
inline constexpr int kGuardMs = 10000;

// A one-way signal between threads (a test opens it, a peer waits on it).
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

// One connection of a peer, with blocking reads bounded by the guard time.
class PeerConnection {
public:
    PeerConnection(platform::UniqueFd fd, const std::atomic<bool>& stop);
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Reads until `text` has come and consumes the input through it.
    bool Expect(std::string_view text);
    // The next line, without its CR LF.
    bool ReadLine(std::string& line);
    // Exactly `count` more bytes.
    bool ReadBytes(size_t count, std::string& bytes);
    bool Send(std::string_view bytes);
    // Orderly close: our end is shut for writing, then we wait (bounded) for
    // the other side to close before closing, so nothing we sent is lost to
    // a reset.
    void Close();
    // Reads and drops everything until the other side closes; false when it
    // did not within the guard time.
    bool WaitForPeerClose();

    const std::string& Received() const { return received_; }
    const std::string& Failure() const { return failure_; }
    bool Fail(std::string reason);

private:
    // One read with what is left of the guard time; false at the end of the
    // stream, on an error, a stop or the guard.
    bool Fill();

    platform::UniqueFd fd_;
    const std::atomic<bool>& stop_;
    std::string received_;
    size_t consumed_ = 0;
    std::string failure_;
    bool closed_ = false;
};

using Step = std::function<bool(PeerConnection&)>;
using Script = std::vector<Step>;

Step Expect(std::string text);
Step Send(std::string bytes);
Step Delay(int ms);
Step Close();
Step Stall();
Step OpenGate(Gate& gate);
Step WaitGate(Gate& gate);

struct PeerOptions {
    int receiveBuffer = 0;  // SO_RCVBUF of accepted connections; 0 = the system's
};

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Script> scripts, PeerOptions options = {});
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Url(std::string_view path) const;

    // Waits until every script has run; true when none failed.
    bool Finish(int timeoutMs = kGuardMs);
    // What each connection received so far, in accept order.
    std::vector<std::string> Received() const;
    std::string Failures() const;
    int Accepted() const;

private:
    void Run();

    std::vector<Script> scripts_;
    PeerOptions options_;
    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    int accepted_ = 0;
    std::vector<std::string> received_;
    std::string failures_;
    std::thread thread_;
};

// Connects to 127.0.0.1:port and runs `script` in the calling thread (an
// FTP server opening the data connection of active mode). Returns the
// failure text, empty on success.
std::string RunOutgoing(uint16_t port, const Script& script);

// A port on 127.0.0.1 with nothing listening on it (just released).
uint16_t UnusedPort();

}  // namespace tavrin::download::testing
