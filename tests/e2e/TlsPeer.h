#pragma once
// A TLS web server of the test's own (OpenSSL on a thread) for what nginx
// never does on demand: answer one request with exactly the bytes given and
// then end the connection with or without close_notify. It serves one
// connection; every wait is bounded by the scripted peers' guard time.
#include <cstdint>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "tests/e2e/TestPki.h"

namespace tavrin::e2e {

class TlsPeer {
public:
    TlsPeer(const ServerCert& cert, std::string response, bool closeNotify);
    // Joins the server thread (which ends within the guard time).
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const;
    // After the destructor would run: what went wrong on the server side
    // (empty when the response went out as asked). Waits for the thread.
    std::string Finish();

private:
    void Serve();

    ServerCert cert_;
    std::string response_;
    bool closeNotify_;
    platform::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::string failure_;
    std::thread thread_;
};

}  // namespace tavrin::e2e
