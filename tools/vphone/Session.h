#pragma once
// One OBEX session of the virtual phone over a byte stream (a TCP
// connection or the pty's master side).
//
// Requests are read whole (at most 65535 bytes each, with a fixed buffer)
// and answered one by one: Connect with the configured packet size, Put
// (objects saved through Inbox), Abort, Disconnect (which ends the session);
// anything else gets Not Implemented. Between packets, lines that start with
// "AT" are answered like a modem ("OK", or "ERROR" when configured). A
// malformed packet gets Bad Request and ends the session; nothing a peer
// sends can make the session read or write out of bounds.
#include "tools/vphone/Inbox.h"
#include "tools/vphone/Options.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vphone {

class Session {
public:
    // `stop` ends the session early (checked at least every 200 ms).
    Session(int fd, const Options& options, const std::atomic<bool>& stop);
    // Runs until Disconnect, end of stream, a link error, a drop, idle
    // time-out or stop.
    void Run();

private:
    enum class Step { Continue, End };

    bool Fill();  // false at end of stream, error, idle time-out or stop
    // With --rate: waits until `bytes` more are due; false on stop.
    bool Pace(std::size_t bytes);
    bool Send(const std::vector<std::uint8_t>& bytes);
    Step HandleLine();
    Step HandlePacket(const std::uint8_t* packet, std::size_t length);
    Step HandlePut(const std::uint8_t* packet, std::size_t length, bool final);
    bool Reply(std::uint8_t code, const std::string& description = {});

    int fd_;
    const Options& options_;
    const std::atomic<bool>& stop_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::unique_ptr<IncomingObject> object_;
    bool firstObjectSeen_ = false;
    bool firstPutAnswered_ = false;
    std::int64_t bodyBytes_ = 0;
    std::uint64_t pacedBytes_ = 0;
    std::chrono::steady_clock::time_point pacedSince_;
};

}  // namespace vphone
