#pragma once
// How the virtual phone takes objects: into its inbox (Inbox.h), with the
// switches that make it misbehave (reject the first object of a session,
// wait before answering the first Put, drop the link after some bytes).
// One sink per session; it prints what happened on stdout ("received NAME
// SIZE", "rejected NAME", "dropped after N bytes", "at LINE OK|ERROR").
#include "obex/server/ObexServerSession.h"
#include "obex/server/ObjectSink.h"
#include "tools/vphone/Inbox.h"
#include "tools/vphone/Options.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vphone {

class PhoneSink : public tavrin::obexserver::ObjectSink {
public:
    PhoneSink(const Options& options, const std::atomic<bool>& stop) : options_(options), stop_(stop) {}

    tavrin::obexserver::SinkAnswer Begin(const tavrin::obexserver::ObjectOffer& offer) override;
    tavrin::obexserver::SinkAnswer Body(const std::uint8_t* data, std::size_t size) override;
    tavrin::obexserver::SinkAnswer End() override;
    void Drop(tavrin::obexserver::DropCause cause) override;
    void AtLine(const std::string& line, bool error) override;

private:
    const Options& options_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<IncomingObject> object_;
    bool firstObjectSeen_ = false;
    bool firstPutAnswered_ = false;
    std::int64_t bodyBytes_ = 0;
};

// The session settings vphone's command line gives.
tavrin::obexserver::SessionOptions SessionOptionsOf(const Options& options);

}  // namespace vphone
