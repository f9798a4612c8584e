#pragma once
// Test helpers around the virtual phone: starting the vphone program with a
// pipe on its stdout, a byte link to it (TCP or a tty) with bounded reads,
// and the OBEX requests a pushing client sends, built by hand.
//
// Every wait has a generous limit that only guards against a hang.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace tavrin::vphonetest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr int kGuardMs = 10000;

// vphone running with `args`; its stdout is read line by line. The
// destructor stops it (SIGTERM, then SIGKILL after 5 s) and reaps it.
class Vphone {
public:
    explicit Vphone(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
        out_.reset(fds[0]);
        const platform::UniqueFd in(fds[1]);  // vphone's copy is its stdout; ours goes at the end of the start
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in.get(), 1);
        std::vector<std::string> argv{TAVRIN_VPHONE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, TAVRIN_VPHONE, &actions, nullptr, raw.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start vphone");
    }
    ~Vphone() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && !Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Ended()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Vphone(const Vphone&) = delete;
    Vphone& operator=(const Vphone&) = delete;

    // The next line vphone printed; nullopt at its end or after the guard.
    std::optional<std::string> Line() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (true) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The port of "listening PORT" (a TCP vphone's first line).
    std::uint16_t Port() {
        const auto line = Line();
        if (!line || line->rfind("listening ", 0) != 0) throw std::runtime_error("vphone did not listen: " + line.value_or("(nothing)"));
        return static_cast<std::uint16_t>(std::stoi(line->substr(10)));
    }
    // True once it has exited (reaped then).
    bool Ended() {
        if (ended_) return true;
        int status = 0;
        ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
        return ended_;
    }

private:
    pid_t pid_ = -1;
    platform::UniqueFd out_;
    bool ended_ = false;
    std::string pending_;
};

// A byte link with bounded reads.
class Link {
public:
    static Link Tcp(std::uint16_t port) {
        platform::UniqueFd fd = testsupport::ConnectToLoopback(port);
        if (!fd) throw std::system_error(errno, std::generic_category(), "connect");
        return Link(std::move(fd));
    }
    static Link Tty(const std::string& path) {
        platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!fd) throw std::system_error(errno, std::generic_category(), path);
        termios attributes{};
        ::tcgetattr(fd.get(), &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(fd.get(), TCSANOW, &attributes);
        return Link(std::move(fd));
    }
    explicit Link(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }

    void Send(const Bytes& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd_.get(), bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) throw std::system_error(errno, std::generic_category(), "write");
            sent += static_cast<std::size_t>(n);
        }
    }
    void Send(const std::string& text) const { Send(Bytes(text.begin(), text.end())); }

    // Exactly `count` bytes, or fewer when the link ended or the wait
    // passed `waitMs`.
    Bytes Read(std::size_t count, int waitMs = kGuardMs) const {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(fd_.get(), chunk, std::min(sizeof chunk, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }
    // One whole OBEX packet; empty when the link ended or nothing came.
    Bytes Packet(int waitMs = kGuardMs) const {
        Bytes head = Read(3, waitMs);
        if (head.size() < 3) return {};
        const std::size_t length = (head[1] << 8) | head[2];
        if (length > 3) {
            const Bytes rest = Read(length - 3, waitMs);
            head.insert(head.end(), rest.begin(), rest.end());
        }
        return head;
    }
    // Reads until `text` has arrived (or the guard passed).
    std::string ReadUntil(const std::string& text) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            const Bytes b = Read(1, 200);
            got.append(b.begin(), b.end());
        }
        return got;
    }

private:
    platform::UniqueFd fd_;
};

// ---- OBEX requests, built by hand ----------------------------------------

inline void PutLength(Bytes& packet) {
    packet[1] = static_cast<std::uint8_t>(packet.size() >> 8);
    packet[2] = static_cast<std::uint8_t>(packet.size() & 0xFF);
}

inline Bytes ConnectRequest(std::uint16_t packetSize = 0xFFFF) {
    return {0x80, 0x00, 0x07, 0x10, 0x00, static_cast<std::uint8_t>(packetSize >> 8),
            static_cast<std::uint8_t>(packetSize & 0xFF)};
}
inline Bytes DisconnectRequest() { return {0x81, 0x00, 0x03}; }

// UTF-16 big-endian units of an already UTF-16 text, with the terminator.
inline Bytes NameHeader(const std::u16string& name) {
    Bytes header{0x01, 0, 0};
    for (char16_t c : name) {
        header.push_back(static_cast<std::uint8_t>(c >> 8));
        header.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    header.push_back(0);
    header.push_back(0);
    header[1] = static_cast<std::uint8_t>(header.size() >> 8);
    header[2] = static_cast<std::uint8_t>(header.size() & 0xFF);
    return header;
}

inline Bytes FirstPut(const std::u16string& name, std::uint32_t size) {
    Bytes packet{0x02, 0, 0, 0xC3, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    const Bytes name16 = NameHeader(name);
    packet.insert(packet.end(), name16.begin(), name16.end());
    PutLength(packet);
    return packet;
}

inline Bytes BodyPut(const Bytes& data) {
    Bytes packet{0x02, 0, 0, 0x48, 0, 0};
    packet.insert(packet.end(), data.begin(), data.end());
    packet[4] = static_cast<std::uint8_t>((data.size() + 3) >> 8);
    packet[5] = static_cast<std::uint8_t>((data.size() + 3) & 0xFF);
    PutLength(packet);
    return packet;
}

inline Bytes FinalPut() { return {0x82, 0x00, 0x06, 0x49, 0x00, 0x03}; }

inline Bytes Pattern(std::size_t size, unsigned seed = 7) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed + (i >> 8)) & 0xFF);
    return data;
}

inline Bytes ReadFileBytes(const std::string& path) {
    Bytes data;
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return data;
    std::uint8_t chunk[65536];
    ssize_t n;
    while ((n = ::read(fd.get(), chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
    return data;
}

}  // namespace tavrin::vphonetest
