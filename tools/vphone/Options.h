#pragma once
// vphone's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vphone {

struct Options {
    // Where to listen: TCP (port 0 picks one) or a pty.
    bool pty = false;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string inbox = ".";
    std::uint16_t packetSize = 0xFFFF;  // announced in the Connect response
    // Reject the first object of every session with this response code and,
    // when not empty, a Description header.
    std::uint8_t rejectCode = 0;
    std::string rejectDescription;
    int acceptDelayMs = 0;           // before answering the first Put of a session
    std::int64_t dropAfterBytes = -1;  // close the link after this many body bytes in a session
    bool stall = false;              // read everything, answer nothing
    bool once = false;               // exit after one session
    std::string atError;             // AT lines containing this text get ERROR
    int idleTimeoutMs = 120000;      // a session with no bytes for this long is closed
    // Take at most this many KiB per second from the link, as a radio
    // would (0: as fast as they come). Paced over the whole session.
    std::uint32_t rateKiBps = 0;
};

// Parses argv; on failure returns nullopt and sets `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace vphone
