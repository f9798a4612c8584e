// The stand-in stacks' Object Push receiver.
#include "obex/server/ObexReceiver.h"

#include "obex/server/ObexName.h"
#include "obex/server/ObexServerSession.h"
#include "standins/World.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace tavrin::obexserver {
namespace {

using platform::UniqueFd;

// The poll timeout bounds how long the accept loop takes to notice stop_.
constexpr int kPollMs = 200;
// Progress step of 1 MiB when the offer has no length or one under 100 bytes.
constexpr std::uint64_t kProgressStepWithoutLength = std::uint64_t{1} << 20;

// One object at a time of one session: the host's yes, the folder's file.
class FolderSink : public ObjectSink {
public:
    // The folder and host are held by reference and must outlive the sink.
    FolderSink(const ReceiveFolder& folder, ReceiveHost& host, std::string peer)
        : folder_(folder), host_(host), peer_(std::move(peer)) {}

    // Each object resets the failure, the report flag and the progress mark, so a session's next
    // object starts clean; an offer without a Name is "unnamed".
    SinkAnswer Begin(const ObjectOffer& offer) override {
        offer_ = IncomingOffer{peer_, offer.hasName ? ReceivedFileName(offer.name) : std::string("unnamed"),
                               offer.length};
        // LinkLost stands until a more specific reason is recorded.
        failure_ = ReceiveFailure::LinkLost;
        reported_ = false;
        nextProgress_ = 0;
        Admission admitted = Admit(folder_, host_, offer_);
        if (!admitted.file) return Fail(admitted.failure);
        file_ = std::move(admitted.file);
        return SinkAnswer::Go();
    }

    SinkAnswer Body(const std::uint8_t* data, std::size_t size) override {
        const std::uint8_t code = file_->Write(data, size);
        if (code != 0) return Fail(code == kObexTooLarge ? ReceiveFailure::TooLarge : ReceiveFailure::WriteError);
        // nextProgress_ starts at 0, so the first Body always reports; a length of 5,000,000 then
        // reports every 50,000 bytes, about each percent.
        if (file_->Size() >= nextProgress_) {
            host_.Progress(offer_, file_->Size());
            const std::uint64_t step =
                offer_.length && *offer_.length >= 100 ? *offer_.length / 100 : kProgressStepWithoutLength;
            nextProgress_ = file_->Size() + step;
        }
        return SinkAnswer::Go();
    }

    SinkAnswer End() override {
        // The size is read before Flush and Commit, as file_ is released afterwards.
        const std::uint64_t size = file_->Size();
        if (const std::uint8_t code = file_->Flush(); code != 0) {
            file_.reset();
            return Fail(code == kObexTooLarge ? ReceiveFailure::TooLarge : ReceiveFailure::WriteError);
        }
        const auto name = file_->Commit();
        file_.reset();
        if (!name) return Fail(ReceiveFailure::WriteError);
        // Set before Received so a later Drop does not report the same object as failed.
        reported_ = true;
        host_.Received(offer_, folder_.Path() + "/" + *name, size);
        return SinkAnswer::Go();
    }

    void Drop(DropCause cause) override {
        // Destroying the file object is what removes the partial file.
        file_.reset();  // removes the partial file
        if (reported_) return;
        reported_ = true;
        // An abort or disconnect is reported as Aborted; other causes report the reason Fail
        // recorded, else LinkLost.
        if (cause == DropCause::Aborted || cause == DropCause::Disconnected) failure_ = ReceiveFailure::Aborted;
        host_.Failed(offer_, failure_);
    }

private:
    // Records the reason for a later Drop and maps it to the peer's answer: Refused to Forbidden,
    // TooLarge to its own code, all else an internal error.
    SinkAnswer Fail(ReceiveFailure failure) {
        failure_ = failure;
        switch (failure) {
        case ReceiveFailure::Refused: return SinkAnswer::Refuse(kObexForbidden);
        case ReceiveFailure::TooLarge: return SinkAnswer::Refuse(kObexTooLarge);
        default: return SinkAnswer::Refuse(kObexInternalError);
        }
    }

    const ReceiveFolder& folder_;
    ReceiveHost& host_;
    std::string peer_;
    IncomingOffer offer_;
    std::unique_ptr<IncomingFile> file_;
    ReceiveFailure failure_ = ReceiveFailure::LinkLost;
    bool reported_ = false;
    std::uint64_t nextProgress_ = 0;
};

}  // namespace

// The declared length is checked first, so an oversized offer never reaches the host; an offer
// without a length passes. A host refusal returns with no file and the Admission's default
// failure.
Admission Admit(const ReceiveFolder& folder, ReceiveHost& host, const IncomingOffer& offer) {
    Admission admitted;
    if (offer.length && *offer.length > folder.MaxObjectBytes()) {
        admitted.failure = ReceiveFailure::TooLarge;
        return admitted;
    }
    if (!host.Accept(offer)) return admitted;
    ReceiveFolder::Begun begun = folder.Begin(offer.name, offer.length);
    admitted.file = std::move(begun.file);
    if (!admitted.file) {
        admitted.failure = begun.refusal == kObexTooLarge ? ReceiveFailure::TooLarge : ReceiveFailure::WriteError;
    }
    return admitted;
}

namespace {

bool ParseTcpEndpoint(const std::string& endpoint, sockaddr_in& address) {
    constexpr std::string_view kScheme = "tcp:";
    if (endpoint.rfind(kScheme, 0) != 0) return false;
    const std::string rest = endpoint.substr(kScheme.size());
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = rest.substr(0, colon);
    if (host == "localhost") host = "127.0.0.1";
    unsigned port = 0;
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    // end != last refuses trailing text such as "650x".
    if (ec != std::errc{} || end != last || first == last || port > 0xFFFF) return false;
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
}

std::string PeerText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

const char* ReceiveFailureText(ReceiveFailure failure) {
    switch (failure) {
    case ReceiveFailure::Refused: return "refused";
    case ReceiveFailure::TooLarge: return "too large";
    case ReceiveFailure::Aborted: return "aborted by the phone";
    case ReceiveFailure::LinkLost: return "link lost";
    case ReceiveFailure::WriteError: return "cannot be written";
    }
    // Reached only for a value outside the named cases.
    return "failed";
}

std::unique_ptr<ObexReceiver> ObexReceiver::Start(const ReceiverSettings& settings, ReceiveHost& host,
                                                  std::string& error) {
    sockaddr_in address{};
    if (!ParseTcpEndpoint(settings.endpoint, address)) {
        error = "bad endpoint (tcp:HOST:PORT): " + settings.endpoint;
        return nullptr;
    }
    auto folder = ReceiveFolder::Open(settings.folder, settings.maxObjectBytes, error);
    if (!folder) return nullptr;
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    // Set before bind so a restarted receiver can take the port while old connections sit in
    // TIME_WAIT.
    if (listener) ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        error = "cannot listen on " + settings.endpoint + ": " + std::strerror(errno);
        return nullptr;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    std::unique_ptr<ObexReceiver> receiver(
        new ObexReceiver(settings, host, std::move(folder), std::move(listener), ntohs(address.sin_port)));
    // The thread starts only once the receiver is fully built; it uses the raw pointer, and the
    // destructor's Stop joins it before members go.
    receiver->acceptThread_ = std::thread([r = receiver.get()] { r->AcceptLoop(); });
    return receiver;
}

ObexReceiver::ObexReceiver(const ReceiverSettings& settings, ReceiveHost& host, std::unique_ptr<ReceiveFolder> folder,
                           UniqueFd listener, std::uint16_t port)
    : settings_(settings), host_(host), folder_(std::move(folder)), listener_(std::move(listener)), port_(port) {}

ObexReceiver::~ObexReceiver() {
    Stop();
}

// Order matters: after the accept loop is joined no session can be added, then every session
// thread is joined, finished or not; sessions are given stop_ too.
void ObexReceiver::Stop() {
    stop_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    ReapFinished(true);
}

// Polls every 20 ms, the lock released between polls; with no sessions it returns true at once.
bool ObexReceiver::WaitUntilIdle(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        {
            std::lock_guard lock(sessionsMutex_);
            if (std::all_of(sessions_.begin(), sessions_.end(), [](const SessionThread& s) { return s.done.load(); })) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ObexReceiver::ReapFinished(bool all) {
    std::lock_guard lock(sessionsMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (all || it->done) {
            // A thread with done set has finished its work, so joining it returns promptly.
            if (it->thread.joinable()) it->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void ObexReceiver::AcceptLoop() {
    while (!stop_) {
        pollfd p{listener_.get(), POLLIN, 0};
        // A timeout or error only loops back to check stop_.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!fd) continue;
        // Finished sessions are removed before counting, so they hold no slot.
        ReapFinished(false);
        std::lock_guard lock(sessionsMutex_);
        // At the limit the accepted fd leaves scope and the connection closes.
        if (sessions_.size() >= settings_.maxSessions) continue;  // closes the link
        const int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SessionThread& session = sessions_.emplace_back();
        // The fd moves into the thread, which owns and closes it; done is set only after
        // ServeConnection returns.
        session.thread = std::thread([this, &session, fd = std::move(fd), text = PeerText(peer)]() mutable {
            ServeConnection(std::move(fd), std::move(text));
            session.done = true;
        });
    }
}

void ObexReceiver::ServeConnection(UniqueFd fd, std::string peer) {
    SessionOptions options;
    options.packetSize = settings_.packetSize;
    options.idleTimeoutMs = settings_.idleTimeoutMs;
    FolderSink sink(*folder_, host_, std::move(peer));
    // Runs on the session's thread until the connection ends.
    ObexServerSession(fd.get(), options, sink, stop_).Run();
}

// Picks the first radio with a push endpoint whose stack is Ready; nullopt without a shared world
// or such a radio.
std::optional<PushRadio> RadioPushEndpoint() {
    const auto world = standins::World::Shared();
    if (!world) return std::nullopt;
    for (const standins::WorldRadio& radio : world->radios) {
        if (radio.pushEndpoint.empty() || world->State(radio.stack) != standins::StackState::Ready) continue;
        // "(AA:BB:CC:DD:EE:FF)" is 19 characters, well inside 32 with its terminator.
        char address[32] = {};
        std::snprintf(address, sizeof address, "(%02X:%02X:%02X:%02X:%02X:%02X)", radio.address[0], radio.address[1],
                      radio.address[2], radio.address[3], radio.address[4], radio.address[5]);
        return PushRadio{radio.name, address, radio.pushEndpoint};
    }
    return std::nullopt;
}

}  // namespace tavrin::obexserver
