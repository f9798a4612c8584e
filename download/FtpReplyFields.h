#pragma once
// The values the FTP dialogue takes out of server replies. Every function
// accepts any text: a reply that does not hold the value gives "none"
// (nullopt, or 0 for the code), never a guess and never an overflow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::download {

// The number formed by the reply's leading digits; 0 when it starts with
// something else. A digit run too long for an int gives INT_MAX.
int FtpReplyCode(std::string_view reply);

// The decimal number at the start of `text`; nullopt when `text` does not
// start with a digit or the number does not fit in 63 bits.
std::optional<int64_t> LeadingNumber(std::string_view text);

struct PassiveAddress {
    std::string host;   // dotted IPv4 text
    uint16_t port = 0;
};

// The address of a "227" reply: six numbers h1,h2,h3,h4,p1,p2 (each 0..255)
// after the "227 ", in parentheses as most servers write them or without
// as some do. nullopt for a missing reply, fewer numbers, a value above 255
// or port 0: connecting to such an address could only go wrong.
std::optional<PassiveAddress> ParsePassiveReply(std::string_view reply);

// The size announced by an opening reply ("150 ... for a (1).jar (12345
// bytes)"): the number of the last "(N bytes)" group. A parenthesis that
// merely belongs to the file name is not a size. nullopt when there is none.
std::optional<int64_t> OpeningReplyLength(std::string_view reply);

// The reply without its final line end (CR LF, or a bare LF).
std::string_view WithoutFinalLineEnd(std::string_view reply);

}  // namespace tavrin::download
