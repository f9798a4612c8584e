/*
 * A peer on its own thread reads whole requests from its descriptor, records each one and the data
 * of leading Body headers under a mutex, and writes whatever the responder returns. Test threads
 * get copies of the records or poll for a count, and Send writes out of turn from the caller's
 * thread. The destructor signals an eventfd to pull the thread out of its blocking poll, joins it,
 * and closes the descriptor unless a reply already closed it.
 */
#include "tests/obex/support/ScriptedPeer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::obex::testing {

ScriptedPeer::ScriptedPeer(int fd, Responder responder)
    : fd_(fd), stopFd_(::eventfd(0, EFD_CLOEXEC)), responder_(std::move(responder)) {
    // Started in the body, after every member is initialized, so Run never sees a half-built peer.
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    const std::uint64_t one = 1;
    // Writing to the eventfd makes it readable, which ends ReadExact's poll and so Run, letting
    // join return.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    if (!closed_) ::close(fd_);
    ::close(stopFd_);
}

void ScriptedPeer::Send(const TBFByteArray& bytes) {
    SendReply(PeerReply{{bytes}, false});
}

std::vector<TBFByteArray> ScriptedPeer::Requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

TBFByteArray ScriptedPeer::Body() const {
    std::lock_guard lock(lock_);
    return body_;
}

// Checks every 2 ms under the lock; a timeout of 0 or less returns false without checking.
bool ScriptedPeer::WaitForRequests(std::size_t count, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(lock_);
            if (requests_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool ScriptedPeer::ReadExact(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop signal is checked before reading, so it wins even when data is waiting too.
        if (fds[1].revents != 0) return false;
        const ssize_t n = ::read(fd_, data + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            // A read of 0 means the other end closed; that or any other error ends the request
            // loop.
            return false;
        }
    }
    return true;
}

bool ScriptedPeer::ReadRequest(TBFByteArray& request) {
    request.assign(1, 0);
    if (!ReadExact(request.data(), 1)) return false;
    if (request[0] == 'A' || request[0] == 'a') {
        // An AT command line, up to its carriage return.
        std::uint8_t c = 0;
        while (c != '\r') {
            if (!ReadExact(&c, 1)) return false;
            request.push_back(c);
            // An AT line longer than 4096 bytes ends the loop rather than growing the buffer
            // further.
            if (request.size() > 4096) return false;
        }
        return true;
    }
    request.resize(3);
    if (!ReadExact(request.data() + 1, 2)) return false;
    const std::size_t length = (request[1] << 8) | request[2];
    // A length field below 3 leaves the three bytes read as the whole request; for 0x80 0x00 0x07
    // four more bytes are read.
    if (length < 3) return true;
    request.resize(length);
    return ReadExact(request.data() + 3, length - 3);
}

void ScriptedPeer::SendReply(const PeerReply& reply) {
    for (const TBFByteArray& piece : reply.pieces) {
        std::size_t sent = 0;
        while (sent < piece.size()) {
            // MSG_NOSIGNAL makes a send to a closed socket fail instead of raising SIGPIPE; on a
            // pty or other non-socket, send fails with ENOTSOCK and write is used. Any failure
            // drops the rest of the reply.
            const ssize_t n = ::send(fd_, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                const ssize_t w = ::write(fd_, piece.data() + sent, piece.size() - sent);
                if (w <= 0) return;
                sent += static_cast<std::size_t>(w);
                continue;
            }
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        // Let the client see each piece on its own.
        if (reply.pieces.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reply.close) {
        ::close(fd_);
        // Setting closed_ stops Run and keeps the destructor from closing the descriptor again.
        closed_ = true;
    }
}

void ScriptedPeer::Run() {
    TBFByteArray request;
    while (!closed_ && ReadRequest(request)) {
        std::size_t index;
        {
            std::lock_guard lock(lock_);
            // The index is taken under the same lock as the append, so it equals the request's
            // position; the responder then runs outside the lock, leaving readers free.
            index = requests_.size();
            requests_.push_back(request);
            if ((request[0] & 0x7F) == 0x02 && request.size() >= 6 && request[3] == 0x48) {
                body_.insert(body_.end(), request.begin() + 6, request.end());
            }
        }
        SendReply(responder_(request, index));
    }
}

PeerReply Reply(TBFByteArray packet) { return PeerReply{{std::move(packet)}, false}; }

TBFByteArray Response(std::uint8_t code, const std::string& description) {
    // Response(0xA0) alone is A0 00 03; a description adds a header of 3 + 2 * (characters + 1)
    // bytes.
    TBFByteArray p{code, 0, 3};
    if (!description.empty()) {
        const std::size_t length = 3 + 2 * (description.size() + 1);
        p.push_back(0x05);
        p.push_back(static_cast<std::uint8_t>(length >> 8));
        p.push_back(static_cast<std::uint8_t>(length));
        for (char c : description) {
            p.push_back(0);
            p.push_back(static_cast<std::uint8_t>(c));
        }
        p.push_back(0);
        p.push_back(0);
    }
    p[1] = static_cast<std::uint8_t>(p.size() >> 8);
    p[2] = static_cast<std::uint8_t>(p.size());
    return p;
}

TBFByteArray ConnectResponse(std::uint16_t packetSize, std::uint8_t code) {
    return {code, 0x00, 0x07, 0x10, 0x00, static_cast<std::uint8_t>(packetSize >> 8),
            static_cast<std::uint8_t>(packetSize)};
}

ScriptedPeer::Responder AcceptingPhone(std::uint16_t packetSize) {
    return [packetSize](const TBFByteArray& request, std::size_t) {
        switch (request[0]) {
            case 0x80: return Reply(ConnectResponse(packetSize));
            case 0x02: return Reply(Response(0x90));
            default: return Reply(Response(0xA0));
        }
    };
}

}  // namespace tavrin::obex::testing
