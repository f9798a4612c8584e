#pragma once
// The PC's Object Push receiver on a stand-in stack: phones of the virtual
// radio world push to the endpoint the world gives this PC's radio
// (RadioPushEndpoint below), and each object lands in a ReceiveFolder after
// the host said yes.
//
// Threads: Start opens the listening socket and one accept thread; each
// connection gets a session thread of its own (at most maxSessions at once;
// a connection beyond that is closed at once), so two phones can push side
// by side. The host is called on those session threads; Accept may block
// (a question to the user) but must come back within its own time limit.
// Stop (and the destructor) ends the sessions within ~200 ms (an Accept
// still waiting is the host's to end) and joins every thread.
//
// The peer of a TCP link has no Bluetooth address: the offer names it by
// its transport address ("127.0.0.1:40312").
#include "obex/server/ReceiveFolder.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin::obexserver {

struct IncomingOffer {
    std::string peer;                      // who pushes
    std::string name;                      // the cleaned name it asked for
    std::optional<std::uint64_t> length;   // its Length header, when sent
    bool paired = false;                   // the stack knows the phone as paired (never on a TCP link)
};

enum class ReceiveFailure {
    Refused,     // the host said no
    TooLarge,    // past the size bound or the free space
    Aborted,     // the phone aborted or disconnected mid-object
    LinkLost,    // the link went down mid-object (or the receiver stopped)
    WriteError,  // the folder could not take it
};
const char* ReceiveFailureText(ReceiveFailure failure);

class ReceiveHost {
public:
    virtual ~ReceiveHost() = default;
    virtual bool Accept(const IncomingOffer& offer) = 0;
    // Bytes so far; at most about once per percent (or per MiB without a
    // Length header).
    virtual void Progress(const IncomingOffer& /*offer*/, std::uint64_t /*received*/) {}
    // `path` is the file's full path; its name may differ from offer.name
    // ("a(1).txt").
    virtual void Received(const IncomingOffer& offer, const std::string& path, std::uint64_t size) = 0;
    virtual void Failed(const IncomingOffer& offer, ReceiveFailure failure) = 0;
};

// The start of an object, the same for every receiver: refused as too
// large by its declared length (before the host is asked), then the host's
// answer, then the folder's file. The file, or why there is none.
struct Admission {
    std::unique_ptr<IncomingFile> file;
    ReceiveFailure failure = ReceiveFailure::Refused;  // when there is no file
};
Admission Admit(const ReceiveFolder& folder, ReceiveHost& host, const IncomingOffer& offer);

struct ReceiverSettings {
    std::string endpoint;  // "tcp:HOST:PORT" (IPv4; port 0 picks one)
    std::string folder;
    std::uint64_t maxObjectBytes = std::uint64_t{2048} << 20;
    std::uint16_t packetSize = 0xFFFF;
    int idleTimeoutMs = 120000;
    std::size_t maxSessions = 8;
};

class ObexReceiver {
public:
    static std::unique_ptr<ObexReceiver> Start(const ReceiverSettings& settings, ReceiveHost& host,
                                               std::string& error);
    ~ObexReceiver();
    ObexReceiver(const ObexReceiver&) = delete;
    ObexReceiver& operator=(const ObexReceiver&) = delete;

    void Stop();
    // Waits until no phone is connected, at most timeoutMs; whether none is
    // (so a phone that disconnects after its object is let go properly).
    bool WaitUntilIdle(int timeoutMs);
    std::uint16_t Port() const { return port_; }
    const ReceiveFolder& Folder() const { return *folder_; }

private:
    struct SessionThread {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    ObexReceiver(const ReceiverSettings& settings, ReceiveHost& host, std::unique_ptr<ReceiveFolder> folder,
                 platform::UniqueFd listener, std::uint16_t port);
    void AcceptLoop();
    void ServeConnection(platform::UniqueFd fd, std::string peer);
    void ReapFinished(bool all);

    ReceiverSettings settings_;
    ReceiveHost& host_;
    std::unique_ptr<ReceiveFolder> folder_;
    platform::UniqueFd listener_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex sessionsMutex_;
    std::list<SessionThread> sessions_;  // only the accept thread adds; Stop joins
};

// The first radio of the virtual radio world that takes pushes (its
// PushEndpoint key), or nullopt when there is no world or none does.
struct PushRadio {
    std::string name;
    std::string address;   // "(00:0A:3A:11:22:33)"
    std::string endpoint;  // "tcp:HOST:PORT"
};
std::optional<PushRadio> RadioPushEndpoint();

}  // namespace tavrin::obexserver
