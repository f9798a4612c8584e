#pragma once
// A small scripted HTTP peer on 127.0.0.1 for the faults real servers do not
// make on demand: chunked bodies cut at awkward places, a connection closed
// before the announced length, a server that accepts and then says nothing.
//
// A thread accepts connections one after another. For each it reads the
// request head (up to the blank line), keeps it, and plays the next reply of
// the script (the last one again when the script is used up): its pieces
// are sent in order with a short pause between them, so the client sees
// them in separate reads; then the connection is closed, or held open
// without a word until the peer is destroyed. Every wait is bounded.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::e2e {

struct ScriptedReply {
    std::vector<std::string> pieces;
    bool holdOpen = false;  // keep the connection open after the last piece
};

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<ScriptedReply> script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The request heads received so far, in order.
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Play(int fd, const ScriptedReply& reply);
    bool WaitReadable(int fd, int timeoutMs) const;  // false on stop or time-out

    std::vector<ScriptedReply> script_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace tavrin::e2e
