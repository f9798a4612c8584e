// One OBEX Object Push server session.
#include "obex/server/ObexServerSession.h"

#include "obex/server/ObexName.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <optional>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tavrin::obexserver {
namespace {

// The largest length a packet's 16-bit length field can state; the buffer holds two such packets
// plus slack, so any whole packet fits once the buffer is compacted.
constexpr std::size_t kMaxPacket = 0xFFFF;
// A line starting with "A" is answered once 512 bytes of it have arrived, even without a line end,
// so a peer cannot make the session wait on an endless line.
constexpr std::size_t kMaxLine = 512;
// The step for poll and sleep; stop and the idle time-out are checked at this granularity.
constexpr int kStopCheckMs = 200;

// Request opcodes; Put and Put-final differ only in the high (final) bit.
constexpr std::uint8_t kConnect = 0x80;
constexpr std::uint8_t kDisconnect = 0x81;
constexpr std::uint8_t kPut = 0x02;
constexpr std::uint8_t kPutFinal = 0x82;
constexpr std::uint8_t kAbort = 0xFF;

// Response codes, all with the final bit set.
constexpr std::uint8_t kContinue = 0x90;
constexpr std::uint8_t kSuccess = 0xA0;
constexpr std::uint8_t kBadRequest = 0xC0;
constexpr std::uint8_t kNotImplemented = 0xD1;

// Header identifiers; ParseHeaders reads each header's size from the top two bits of the
// identifier.
constexpr std::uint8_t kHeaderName = 0x01;
constexpr std::uint8_t kHeaderType = 0x42;
constexpr std::uint8_t kHeaderLength = 0xC3;
constexpr std::uint8_t kHeaderDescription = 0x05;
constexpr std::uint8_t kHeaderBody = 0x48;
constexpr std::uint8_t kHeaderEndOfBody = 0x49;

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void PutBe16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// UTF-8 text as UTF-16 big-endian units with a 0 terminator; bytes that are
// not valid UTF-8 pass as Latin-1.
std::vector<std::uint8_t> Utf16Be(const std::string& text) {
    std::vector<std::uint8_t> out;
    const auto unit = [&](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    };
    // Decodes one- to three-byte sequences and does not check continuation bytes; a lead byte
    // whose continuation would run past the end passes as one Latin-1 unit. Example: C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9, written as 00 E9.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < text.size()) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        }
        unit(c);
        i += n;
    }
    // The terminating zero unit that Unicode headers carry.
    unit(0);
    return out;
}

// The pointers point into the packet in the session buffer, so they are only used inside
// HandlePut, before the next Fill can move the bytes.
struct PutHeaders {
    const std::uint8_t* name = nullptr;
    std::size_t nameBytes = 0;
    bool hasName = false;
    std::optional<std::uint64_t> length;
    std::string type;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> body;
    bool endOfBody = false;
};

// Walks the headers; false when one is malformed (length below 3 or past
// the end of the packet).
bool ParseHeaders(const std::uint8_t* p, std::size_t length, PutHeaders& out) {
    // Starts past the opcode and the two-byte packet length.
    std::size_t at = 3;
    while (at < length) {
        const std::uint8_t hi = p[at];
        std::size_t size = 0;
        // The top bits 0 and 1 mean a two-byte length that includes the 3-byte prefix; 2 means a
        // one-byte value (size 2); 3 means a four-byte value (size 5).
        switch (hi >> 6) {
        case 0:
        case 1:
            if (at + 3 > length) return false;
            size = Be16(p + at + 1);
            // A length below 3 would leave `at` inside its own prefix, and a length of 0 would
            // never advance it.
            if (size < 3) return false;
            break;
        case 2: size = 2; break;
        default: size = 5; break;
        }
        if (at + size > length) return false;
        // When a Name, Length or Type header repeats, the last one wins.
        if (hi == kHeaderName) {
            out.hasName = true;
            out.name = p + at + 3;
            out.nameBytes = size - 3;
        } else if (hi == kHeaderLength) {
            // The four-byte Length header, big-endian, so no object of 4 GiB or more can be
            // declared.
            out.length = (std::uint64_t{p[at + 1]} << 24) | (std::uint64_t{p[at + 2]} << 16) |
                         (std::uint64_t{p[at + 3]} << 8) | p[at + 4];
        } else if (hi == kHeaderType) {
            const char* text = reinterpret_cast<const char*>(p + at + 3);
            // strnlen stops at the Type header's terminating NUL and never reads past the header.
            out.type.assign(text, ::strnlen(text, size - 3));
        } else if (hi == kHeaderBody || hi == kHeaderEndOfBody) {
            // Body pieces are kept in packet order, without copying.
            out.body.emplace_back(p + at + 3, size - 3);
            if (hi == kHeaderEndOfBody) out.endOfBody = true;
        }
        at += size;
    }
    return true;
}

}  // namespace

ObexServerSession::ObexServerSession(int fd, const SessionOptions& options, ObjectSink& sink,
                                     const std::atomic<bool>& stop)
    : fd_(fd), options_(options), sink_(sink), stop_(stop), buffer_(2 * (kMaxPacket + 1)) {}

bool ObexServerSession::Fill() {
    // Compacts only when the buffer is filled to its end or fully consumed. Example: with begin
    // 70000 and end 131072, 61072 bytes move to the front and end becomes 61072.
    if (begin_ > 0 && (end_ == buffer_.size() || begin_ == end_)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Idle time counts whole empty polls within this call only; with 120000 ms that is 600 polls
    // of 200 ms.
    int idle = 0;
    while (true) {
        if (stop_) return false;
        pollfd p{fd_, POLLIN, 0};
        const int rc = ::poll(&p, 1, kStopCheckMs);
        // EINTR falls through to the branch below and counts as an idle step.
        if (rc < 0 && errno != EINTR) return false;
        if (rc <= 0) {
            idle += kStopCheckMs;
            if (idle >= options_.idleTimeoutMs) return false;
            continue;
        }
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 means the peer closed the stream.
        if (n <= 0) return false;
        end_ += static_cast<std::size_t>(n);
        // Pacing runs after the bytes are buffered, so it delays their processing, not their
        // arrival.
        return Pace(static_cast<std::size_t>(n));
    }
}

bool ObexServerSession::Pace(std::size_t bytes) {
    if (options_.rateKiBps == 0) return true;
    // Bytes taken so far may not run ahead of the rate since the first one:
    // sleep until they are due (in short steps, so stop is still heard).
    using Clock = std::chrono::steady_clock;
    // The clock starts at the first paced byte of the session.
    if (pacedBytes_ == 0) pacedSince_ = Clock::now();
    pacedBytes_ += bytes;
    // Example: at 100 KiB/s, 51200 bytes in total are due 51200 × 1000000 / 102400 = 500000 µs
    // after the start.
    const auto due = pacedSince_ + std::chrono::microseconds(static_cast<std::int64_t>(
                                       pacedBytes_ * 1000000 / (std::uint64_t{options_.rateKiBps} * 1024)));
    while (Clock::now() < due) {
        if (stop_) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(kStopCheckMs)));
    }
    return true;
}

// Loops over partial writes; on EAGAIN it waits for writability in 200 ms steps and gives up only
// on stop or a real error.
bool ObexServerSession::Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, kStopCheckMs);
                if (stop_) return false;
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ObexServerSession::Reply(std::uint8_t code, const std::string& description) {
    std::vector<std::uint8_t> text;
    if (!description.empty()) text = Utf16Be(description);
    // Caps the text so opcode, length and header prefix (6 bytes) still fit a 16-bit packet, and
    // keeps it even so no UTF-16 unit is split. Example: "OK" is 6 bytes, so the packet is 12.
    const std::size_t textBytes = std::min<std::size_t>(text.size(), kMaxPacket - 6) & ~std::size_t{1};
    // Sized up front: growing a small vector by insert() trips a false
    // overflow warning of GCC 12 at -O3.
    std::vector<std::uint8_t> out(3 + (textBytes > 0 ? 3 + textBytes : 0));
    out[0] = code;
    if (textBytes > 0) {
        out[3] = kHeaderDescription;
        PutBe16(out, 4, 3 + textBytes);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(textBytes), out.begin() + 6);
    }
    // The packet length is written last, once the final size is known.
    PutBe16(out, 1, out.size());
    return Send(out);
}

void ObexServerSession::Run() {
    RunPackets();
    // Whatever ended the loop, an object still open reaches the sink as LinkLost; DropObject does
    // nothing when no object is open.
    DropObject(DropCause::LinkLost);
}

void ObexServerSession::RunPackets() {
    while (true) {
        // Whatever arrived: modem lines and whole packets.
        bool progressed = true;
        // Consumes every complete line and packet already buffered, and reads only when the rest
        // is partial.
        while (progressed && begin_ < end_) {
            progressed = false;
            const std::uint8_t first = buffer_[begin_];
            // Stalling discards bytes without answering; the session then ends only when Fill
            // fails.
            if (options_.stall) {
                begin_ = end_;  // swallow everything, answer nothing
                break;
            }
            // Line ends left between packets, including a line's own terminator, are skipped one
            // by one.
            if (first == '\r' || first == '\n') {
                ++begin_;
                progressed = true;
            } else if (first == 'A' || first == 'a') {
                const std::size_t available = end_ - begin_;
                const void* eol = std::memchr(buffer_.data() + begin_, '\r', available);
                const void* nl = std::memchr(buffer_.data() + begin_, '\n', available);
                if (eol == nullptr && nl == nullptr && available < kMaxLine) break;  // wait for the rest
                if (HandleLine() == Step::End) return;
                progressed = true;
            } else {
                if (end_ - begin_ < 3) break;
                const std::size_t length = Be16(buffer_.data() + begin_ + 1);
                // A length below 3 cannot cover its own prefix and would never advance begin_.
                if (length < 3) {
                    Reply(kBadRequest);
                    return;
                }
                if (end_ - begin_ < length) break;
                const std::size_t at = begin_;
                // Advancing first is harmless: the packet's bytes stay in place until the next
                // Fill.
                begin_ += length;
                if (HandlePacket(buffer_.data() + at, length) == Step::End) return;
                progressed = true;
            }
        }
        if (!Fill()) return;
    }
}

ObexServerSession::Step ObexServerSession::HandleLine() {
    const std::size_t available = end_ - begin_;
    std::size_t length = 0;
    while (length < available && length < kMaxLine && buffer_[begin_ + length] != '\r' &&
           buffer_[begin_ + length] != '\n') {
        ++length;
    }
    const std::string line(reinterpret_cast<const char*>(buffer_.data() + begin_), length);
    begin_ += length;
    // An empty atError would match every line through find, so it means "never ERROR".
    const bool error = !options_.atError.empty() && line.find(options_.atError) != std::string::npos;
    const std::string reply = error ? "\r\nERROR\r\n" : "\r\nOK\r\n";
    // The sink hears of the line before the reply is sent.
    sink_.AtLine(line, error);
    return Send(std::vector<std::uint8_t>(reply.begin(), reply.end())) ? Step::Continue : Step::End;
}

ObexServerSession::Step ObexServerSession::HandlePacket(const std::uint8_t* packet, std::size_t length) {
    switch (packet[0]) {
    case kConnect: {
        // Opcode, length, version, flags and maximum packet size take 7 bytes; the peer's own
        // values are not used.
        if (length < 7) {
            Reply(kBadRequest);
            return Step::End;
        }
        // Success, length 7, OBEX version 1.0, no flags, then the configured packet size.
        std::vector<std::uint8_t> out = {kSuccess, 0, 7, 0x10, 0, 0, 0};
        PutBe16(out, 5, options_.packetSize);
        return Send(out) ? Step::Continue : Step::End;
    }
    case kDisconnect:
        // The reply is sent as far as it can be; the session ends either way.
        DropObject(DropCause::Disconnected);
        Reply(kSuccess);
        return Step::End;
    case kAbort:
        DropObject(DropCause::Aborted);
        return Reply(kSuccess) ? Step::Continue : Step::End;
    case kPut:
    case kPutFinal:
        return HandlePut(packet, length, packet[0] == kPutFinal);
    default:
        return Reply(kNotImplemented) ? Step::Continue : Step::End;
    }
}

void ObexServerSession::DropObject(DropCause cause) {
    // inObject_ makes Drop come at most once per object.
    if (!inObject_) return;
    inObject_ = false;
    sink_.Drop(cause);
}

ObexServerSession::Step ObexServerSession::Refuse(const SinkAnswer& answer) {
    // Also set when Begin refused, so the sink gets Drop after any refused Begin.
    inObject_ = true;  // so that Drop follows whatever the sink began
    DropObject(answer.dropLink ? DropCause::LinkLost : DropCause::Refused);
    // On End, Run's own LinkLost drop does nothing, because the object is already dropped.
    if (answer.dropLink) return Step::End;  // the link goes down without an answer
    return Reply(answer.refusal, answer.description) ? Step::Continue : Step::End;
}

ObexServerSession::Step ObexServerSession::HandlePut(const std::uint8_t* packet, std::size_t length, bool final) {
    PutHeaders headers;
    // A malformed Put is rejected before the sink sees any of it.
    if (!ParseHeaders(packet, length, headers)) {
        DropObject(DropCause::Malformed);
        Reply(kBadRequest);
        return Step::End;
    }
    // Begin sees only the first Put's headers; a Name, Length or Type in a later Put of the same
    // object is ignored.
    if (!inObject_) {
        ObjectOffer offer;
        offer.hasName = headers.hasName;
        if (headers.hasName) offer.name = DecodeObexName(headers.name, headers.nameBytes);
        offer.length = headers.length;
        offer.type = std::move(headers.type);
        const SinkAnswer answer = sink_.Begin(offer);
        if (!answer.ok()) return Refuse(answer);
        inObject_ = true;
    }
    // A body sent in the first Put reaches the sink after Begin, in order.
    for (const auto& [data, size] : headers.body) {
        const SinkAnswer answer = sink_.Body(data, size);
        if (!answer.ok()) return Refuse(answer);
    }
    if (!final) return Reply(kContinue) ? Step::Continue : Step::End;
    const SinkAnswer answer = sink_.End();
    if (!answer.ok()) return Refuse(answer);
    // Cleared before the reply, so a failed reply causes no Drop after End answered Go.
    inObject_ = false;
    return Reply(kSuccess) ? Step::Continue : Step::End;
}

}  // namespace tavrin::obexserver
