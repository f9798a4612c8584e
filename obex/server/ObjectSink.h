#pragma once
// What an OBEX server session hands each incoming object to. The session
// owns the protocol (packets, answers, the link); a sink owns what becomes
// of the bytes (vphone's inbox, the program's receive folder).
//
// Calls come on the session's thread, in this order per object: Begin once
// (the first Put of the object, before any of its body), Body for each body
// piece, then End on the final Put. Any answer other than Go ends the
// object: the session answers with the code (or drops the link) and then
// calls Drop. Drop also comes when the peer aborts, disconnects or loses the
// link in the middle of an object. After End answered Go the object is
// complete and Drop does not follow.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::obexserver {

// OBEX response codes a sink answers with (final bit set).
inline constexpr std::uint8_t kObexForbidden = 0xC3;        // refused by the user
inline constexpr std::uint8_t kObexTooLarge = 0xCD;         // Request Entity Too Large
inline constexpr std::uint8_t kObexInternalError = 0xD0;
inline constexpr std::uint8_t kObexServiceUnavailable = 0xD3;

struct ObjectOffer {
    bool hasName = false;
    std::string name;  // the Name header as UTF-8, untouched otherwise (see ObexName.h)
    std::optional<std::uint64_t> length;  // the Length header, when sent
    std::string type;                     // the Type header, when sent
};

struct SinkAnswer {
    std::uint8_t refusal = 0;  // 0: go on; else the response code the object gets
    std::string description;   // sent with a refusal when not empty
    bool dropLink = false;     // close the link without an answer

    static SinkAnswer Go() { return {}; }
    static SinkAnswer Refuse(std::uint8_t code, std::string text = {}) { return {code, std::move(text), false}; }
    static SinkAnswer Drop() { return {0, {}, true}; }
    bool ok() const { return refusal == 0 && !dropLink; }
};

enum class DropCause { Refused, Aborted, Disconnected, LinkLost, Malformed };

class ObjectSink {
public:
    virtual ~ObjectSink() = default;
    virtual SinkAnswer Begin(const ObjectOffer& offer) = 0;
    virtual SinkAnswer Body(const std::uint8_t* data, std::size_t size) = 0;
    virtual SinkAnswer End() = 0;
    virtual void Drop(DropCause cause) = 0;
    // A modem line (AT...) the session answered; `error` when it got ERROR.
    virtual void AtLine(const std::string& /*line*/, bool /*error*/) {}
};

}  // namespace tavrin::obexserver
