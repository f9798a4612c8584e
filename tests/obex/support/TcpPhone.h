#pragma once
// A phone behind a loopback TCP endpoint: every connection gets a fresh
// ScriptedPeer with the same responder. The world file ties a service's
// RFCOMM channel to this endpoint, so a stack's link ends here.
#include "tests/obex/support/ScriptedPeer.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::obex::testing {

class TcpPhone {
public:
    explicit TcpPhone(ScriptedPeer::Responder responder);
    ~TcpPhone();
    TcpPhone(const TcpPhone&) = delete;
    TcpPhone& operator=(const TcpPhone&) = delete;

    // "tcp:127.0.0.1:PORT".
    std::string Endpoint() const;
    std::size_t Connections() const;
    // The peer of connection `index` (0 = first); waits for it a while.
    ScriptedPeer* Peer(std::size_t index, int timeoutMs = 10000);

private:
    void Accept();

    ScriptedPeer::Responder responder_;
    int listener_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<ScriptedPeer>> peers_;
    std::thread thread_;
};

}  // namespace tavrin::obex::testing
