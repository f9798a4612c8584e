// vphone's command line.
#include "tools/vphone/Options.h"

#include <charconv>

namespace vphone {

// Printed by main for --help and after a parse error; the packet-size range it names is the one
// ParseOptions checks.
const char* const kUsage =
    "Usage: vphone (--tcp HOST:PORT | --pty) [OPTIONS]\n"
    "A virtual phone: an OBEX Object Push server.\n"
    "  --tcp HOST:PORT       listen on TCP; port 0 picks one and prints \"listening PORT\"\n"
    "  --pty                 listen on a new pty and print its device path; answers AT commands\n"
    "  --inbox DIR           save received objects here (default: the current folder)\n"
    "  --packet-size N       largest packet announced in the Connect response (255..65535)\n"
    "  --reject CODE[:TEXT]  reject the first object of each session (code in hex, e.g. C3)\n"
    "  --accept-delay MS     wait before answering the first Put of each session\n"
    "  --drop-after BYTES    close the link after that many body bytes in a session\n"
    "  --stall               never answer\n"
    "  --at-error TEXT       answer ERROR to AT commands that contain TEXT\n"
    "  --idle-timeout MS     close a session that sends nothing for that long (default 120000)\n"
    "  --rate KIB_PER_S      take at most that many KiB per second, as a radio would\n"
    "  --once                exit after one session\n";

namespace {

// Succeeds only when the whole text is one number that fits T: "12x" fails because `end` stops
// early, and "70000" into a uint16_t port fails as out of range. For an unsigned T a leading minus
// is not accepted.
template <typename T>
bool Number(const std::string& text, T& out, int base = 10) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// Walks the arguments once, so a repeated option overwrites the earlier value. --tcp and --pty may
// both be given; main then serves the pty. At least one of them is required.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    bool listening = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value by advancing `i`, so the loop does not
        // see it again; at the end of the list it sets `error` and returns null.
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--tcp") {
            const std::string* v = value();
            if (v == nullptr) return std::nullopt;
            const std::size_t colon = v->rfind(':');
            if (colon == std::string::npos || !Number(v->substr(colon + 1), options.port)) {
                error = "bad --tcp address: " + *v;
                return std::nullopt;
            }
            options.host = v->substr(0, colon);
            listening = true;
        } else if (arg == "--pty") {
            options.pty = true;
            listening = true;
        } else if (arg == "--inbox") {
            const std::string* v = value();
            if (v == nullptr) return std::nullopt;
            options.inbox = *v;
        } else if (arg == "--packet-size") {
            const std::string* v = value();
            unsigned size = 0;
            // The value is checked while still unsigned, before it is narrowed to 16 bits.
            if (v == nullptr || !Number(*v, size) || size < 255 || size > 0xFFFF) {
                error = "bad --packet-size (255..65535)";
                return std::nullopt;
            }
            options.packetSize = static_cast<std::uint16_t>(size);
        } else if (arg == "--reject") {
            const std::string* v = value();
            if (v == nullptr) return std::nullopt;
            // The first colon splits code from text, so the text may hold colons: "C3:Not: now"
            // gives code 0xC3 and description "Not: now". Without a colon, substr(0, npos) is the
            // whole value.
            const std::size_t colon = v->find(':');
            unsigned code = 0;
            // 0 is outside 80..FF, so a parsed code can never be mistaken for the default 0 that
            // PhoneSink reads as "reject nothing".
            if (!Number(v->substr(0, colon), code, 16) || code < 0x80 || code > 0xFF) {
                error = "bad --reject code (hex, 80..FF): " + *v;
                return std::nullopt;
            }
            options.rejectCode = static_cast<std::uint8_t>(code);
            if (colon != std::string::npos) options.rejectDescription = v->substr(colon + 1);
        } else if (arg == "--accept-delay" || arg == "--idle-timeout") {
            const std::string* v = value();
            int ms = 0;
            if (v == nullptr || !Number(*v, ms) || ms < 0) {
                error = "bad " + arg;
                return std::nullopt;
            }
            (arg == "--accept-delay" ? options.acceptDelayMs : options.idleTimeoutMs) = ms;
        } else if (arg == "--drop-after") {
            const std::string* v = value();
            // The int64 parse accepts "-1", so negatives are rejected here; only the default -1
            // means that the link is never dropped.
            if (v == nullptr || !Number(*v, options.dropAfterBytes) || options.dropAfterBytes < 0) {
                error = "bad --drop-after";
                return std::nullopt;
            }
        } else if (arg == "--rate") {
            const std::string* v = value();
            // 0 is the default meaning "unpaced", so it cannot be given explicitly; the upper
            // bound is 1048576 KiB per second.
            if (v == nullptr || !Number(*v, options.rateKiBps) || options.rateKiBps == 0 ||
                options.rateKiBps > 1048576) {
                error = "bad --rate (1..1048576 KiB per second)";
                return std::nullopt;
            }
        } else if (arg == "--at-error") {
            const std::string* v = value();
            if (v == nullptr) return std::nullopt;
            options.atError = *v;
        } else if (arg == "--stall") {
            options.stall = true;
        } else if (arg == "--once") {
            options.once = true;
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    if (!listening) {
        error = "give --tcp HOST:PORT or --pty";
        return std::nullopt;
    }
    return options;
}

}  // namespace vphone
