// The virtual phone's sink.
#include "tools/vphone/PhoneSink.h"

#include "obex/server/ObexName.h"
#include "obex/server/ObexServerSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vphone {

using tavrin::obexserver::SinkAnswer;

// Copies only the settings the session itself enforces; inbox, rejection, accept delay and drop
// are applied by PhoneSink.
tavrin::obexserver::SessionOptions SessionOptionsOf(const Options& options) {
    tavrin::obexserver::SessionOptions session;
    session.packetSize = options.packetSize;
    session.idleTimeoutMs = options.idleTimeoutMs;
    session.stall = options.stall;
    session.atError = options.atError;
    session.rateKiBps = options.rateKiBps;
    return session;
}

SinkAnswer PhoneSink::Begin(const tavrin::obexserver::ObjectOffer& offer) {
    // The delay applies only to this sink's first Begin. It sleeps in steps of at most 50 ms, the
    // last one shorter (120 ms gives 50, 50, 20), and checks stop between steps.
    if (!firstPutAnswered_ && options_.acceptDelayMs > 0) {
        // The user looks at the prompt; a stop still ends the wait.
        for (int waited = 0; waited < options_.acceptDelayMs && !stop_; waited += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, options_.acceptDelayMs - waited)));
        }
    }
    firstPutAnswered_ = true;
    const std::string name = offer.hasName ? tavrin::obexserver::CleanFileName(offer.name, kTempPrefix) : std::string("unnamed");
    // Only the first offer is refused: firstObjectSeen_ is set on both branches, so later offers
    // go to the inbox.
    if (!firstObjectSeen_ && options_.rejectCode != 0) {
        firstObjectSeen_ = true;
        std::printf("rejected %s\n", name.c_str());
        std::fflush(stdout);
        return SinkAnswer::Refuse(options_.rejectCode, options_.rejectDescription);
    }
    firstObjectSeen_ = true;
    object_ = IncomingObject::Begin(options_.inbox, name);
    if (!object_) return SinkAnswer::Refuse(tavrin::obexserver::kObexInternalError);
    return SinkAnswer::Go();
}

SinkAnswer PhoneSink::Body(const std::uint8_t* data, std::size_t size) {
    // bodyBytes_ counts body bytes across every object this sink receives. When a chunk reaches
    // the limit, only the part up to it is written (limit 100, 90 seen, chunk 30: 10 bytes). The
    // reset without Commit then deletes the temporary file.
    if (options_.dropAfterBytes >= 0 && bodyBytes_ + static_cast<std::int64_t>(size) >= options_.dropAfterBytes) {
        object_->Write(data, static_cast<std::size_t>(options_.dropAfterBytes - bodyBytes_));
        object_.reset();
        std::printf("dropped after %lld bytes\n", static_cast<long long>(options_.dropAfterBytes));
        std::fflush(stdout);
        return SinkAnswer::Drop();
    }
    bodyBytes_ += static_cast<std::int64_t>(size);
    if (!object_->Write(data, size)) return SinkAnswer::Refuse(tavrin::obexserver::kObexInternalError);
    return SinkAnswer::Go();
}

SinkAnswer PhoneSink::End() {
    // Name and size are read before the reset; on a failed commit the reset removes the temporary
    // file.
    const auto saved = object_->Commit();
    const std::string name = object_->Name();
    const std::uint64_t size = object_->Size();
    object_.reset();
    if (!saved) return SinkAnswer::Refuse(tavrin::obexserver::kObexInternalError);
    std::printf("received %s %llu\n", name.c_str(), static_cast<unsigned long long>(size));
    std::fflush(stdout);
    return SinkAnswer::Go();
}

// Whatever the cause, the unfinished object is discarded and its temporary file deleted.
void PhoneSink::Drop(tavrin::obexserver::DropCause) {
    object_.reset();
}

// Each AT line the session receives is printed with the answer the session gave to it.
void PhoneSink::AtLine(const std::string& line, bool error) {
    std::printf("at %s %s\n", line.c_str(), error ? "ERROR" : "OK");
    std::fflush(stdout);
}

}  // namespace vphone
