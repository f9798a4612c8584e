#pragma once
// TBFLinkError: what went wrong on a client link, as one typed value. Inside
// the link layer (the reader thread, the writes, the OBEX checks) a failure
// is a TBFLinkError; its kind says what happened, its code belongs to that
// kind alone. Only RaiseLinkError, at the client's public boundary, turns it
// into what callers catch: platform::SystemError with the link's own codes
// (1460, 10053, 10054, 10060, or the errno / Winsock code of a failed call),
// or EOBEXRefused (an EBFError) for an answer the phone refused with.
#include "bluetooth/BFError.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tavrin::obex {

// The link's own error codes, as callers see them.
inline constexpr int kErrConnectionAborted = 10053;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrTimeout = 1460;

struct TBFLinkError {
    enum class Kind {
        Timeout,     // nothing arrived, or nothing was taken, within the time-out (1460)
        NoAnswer,    // a socket connect or socket wait that got no answer (10060)
        PeerClosed,  // the peer closed the link (10054)
        Aborted,     // the link went away under a read (10053)
        System,      // code: the errno value or Winsock code a call failed with
        Refused,     // code: the phone's OBEX response code; detail: its Description
    };
    Kind kind = Kind::System;
    int code = 0;
    std::string detail;

    static TBFLinkError Timeout() { return {Kind::Timeout, kErrTimeout, {}}; }
    static TBFLinkError NoAnswer() { return {Kind::NoAnswer, kErrTimedOut, {}}; }
    static TBFLinkError PeerClosed() { return {Kind::PeerClosed, kErrConnectionReset, {}}; }
    static TBFLinkError Aborted() { return {Kind::Aborted, kErrConnectionAborted, {}}; }
    static TBFLinkError System(int code) { return {Kind::System, code, {}}; }
    static TBFLinkError Refused(std::uint8_t response, std::string description) {
        return {Kind::Refused, response, std::move(description)};
    }

    bool IsRefusal() const { return kind == Kind::Refused; }
    bool operator==(const TBFLinkError&) const = default;
};

// The text a caller sees: "System Error.  Code: 10053.\r\n<system text>" for
// a failure of the link, "OBEX Error: ($C3) Forbidden\n\r<description>" for a
// refusal.
std::string LinkErrorText(const TBFLinkError& error);

// A refusal at the public boundary: the EBFError callers always caught, with
// the typed value behind its text.
class EOBEXRefused : public bluetooth::EBFError {
public:
    explicit EOBEXRefused(TBFLinkError error) : EBFError(LinkErrorText(error)), error_(std::move(error)) {}
    const TBFLinkError& Error() const noexcept { return error_; }
    std::uint8_t ResponseCode() const noexcept { return static_cast<std::uint8_t>(error_.code); }

private:
    TBFLinkError error_;
};

// Throws the error as callers catch it: EOBEXRefused for a refusal,
// platform::SystemError with the kind's code for everything else.
[[noreturn]] void RaiseLinkError(const TBFLinkError& error);

}  // namespace tavrin::obex
