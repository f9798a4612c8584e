#pragma once
// A phone that pushes with raw OBEX packets over loopback TCP, for the
// tests of the receiving side: each call sends one request and returns the
// response code, 0 when the link is gone or nothing came within 5 s.
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Loopback.h"

namespace tavrin::testsupport {

class RawPhone {
public:
    explicit RawPhone(std::uint16_t port) : fd_(ConnectToLoopback(port)) {}
    bool connected() const { return fd_.valid(); }

    std::uint8_t Connect() { return Request({0x80, 0, 7, 0x10, 0, 0xFF, 0xFF}); }
    // A Put with a Name (when not null), a Length (when given) and a body piece.
    std::uint8_t Put(const char* name, std::optional<std::uint32_t> length, const std::string& body, bool final) {
        std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(final ? 0x82 : 0x02), 0, 0};
        if (name != nullptr) {
            const std::string n(name);
            const std::size_t size = 3 + 2 * (n.size() + 1);
            p.insert(p.end(), {0x01, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
            for (char c : n) p.insert(p.end(), {0, static_cast<std::uint8_t>(c)});
            p.insert(p.end(), {0, 0});
        }
        if (length) {
            p.insert(p.end(), {0xC3, static_cast<std::uint8_t>(*length >> 24), static_cast<std::uint8_t>(*length >> 16),
                               static_cast<std::uint8_t>(*length >> 8), static_cast<std::uint8_t>(*length)});
        }
        const std::size_t size = 3 + body.size();
        p.insert(p.end(), {static_cast<std::uint8_t>(final ? 0x49 : 0x48), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(size)});
        p.insert(p.end(), body.begin(), body.end());
        return Request(std::move(p));
    }
    std::uint8_t Abort() { return Request({0xFF, 0, 3}); }
    void Close() { fd_.reset(); }

private:
    std::uint8_t Request(std::vector<std::uint8_t> p) {
        p[1] = static_cast<std::uint8_t>(p.size() >> 8);
        p[2] = static_cast<std::uint8_t>(p.size());
        if (::write(fd_.get(), p.data(), p.size()) != static_cast<ssize_t>(p.size())) return 0;
        std::uint8_t head[3];
        std::size_t got = 0;
        while (got < 3) {
            pollfd pfd{fd_.get(), POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0) return 0;
            const ssize_t n = ::read(fd_.get(), head + got, 3 - got);
            if (n <= 0) return 0;
            got += static_cast<std::size_t>(n);
        }
        std::vector<std::uint8_t> rest(((head[1] << 8) | head[2]) - 3u);
        for (std::size_t at = 0; at < rest.size();) {
            const ssize_t n = ::read(fd_.get(), rest.data() + at, rest.size() - at);
            if (n <= 0) return 0;
            at += static_cast<std::size_t>(n);
        }
        return head[0];
    }

    platform::UniqueFd fd_;
};

}  // namespace tavrin::testsupport
