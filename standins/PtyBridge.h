#pragma once
// A stack's virtual serial port: a pty whose other side a thread of the
// stand-in relays to the service's TCP endpoint, registered in the program's
// serial-port table as "COMn" for as long as the object lives.
//
// When the endpoint closes the link, the bytes it sent are still delivered;
// once the port's reader has taken them (or a few seconds passed) the pty is
// hung up, so a reader sees the link loss instead of waiting for its
// time-out. Destroying the object stops the relay thread, joins it, closes
// every descriptor and removes the port from the table.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "standins/OwnedFd.h"

namespace tavrin::standins {

class PtyBridge {
public:
    // Connects to `endpoint` ("tcp:HOST:PORT"; at most connectTimeoutMs),
    // opens the pty and registers it as "COM<comNumber>". Null on failure,
    // with the errno value in *error.
    static std::unique_ptr<PtyBridge> Open(const std::string& endpoint, int comNumber, int connectTimeoutMs,
                                           int* error);
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    const std::string& DevicePath() const { return slavePath_; }
    int ComNumber() const { return comNumber_; }
    // False once the endpoint closed the link.
    bool Connected() const { return connected_; }

private:
    PtyBridge(OwnedFd master, OwnedFd slave, OwnedFd tcp, OwnedFd stop, std::string slavePath, int comNumber);
    void Relay();

    OwnedFd master_;
    OwnedFd slave_;  // held open so the master never sees a hang-up between the client's opens
    OwnedFd tcp_;
    OwnedFd stop_;   // eventfd that ends the relay
    std::string slavePath_;
    int comNumber_;
    bool registered_ = false;
    std::atomic<bool> connected_{true};
    std::thread thread_;
};

// Connects a TCP socket to the endpoint within timeoutMs; the descriptor is
// blocking and close-on-exec. None, with errno set, on failure.
OwnedFd ConnectEndpoint(const std::string& endpoint, int timeoutMs);

}  // namespace tavrin::standins
