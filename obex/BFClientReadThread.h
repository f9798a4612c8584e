#pragma once
// Internal: the reader thread of a client link. It collects the bytes that
// arrive on the link's stream into a buffer and hands them to the client's
// Read under its lock; a Read that waits sleeps on a condition the reader
// signals after each change of the buffer or the error. It never calls
// client code: it posts message 4031 to the client's window (13: bytes are
// waiting, 14: the peer closed the link).
#include "bluetooth/BFByteArray.h"
#include "obex/BFLinkError.h"
#include "platform/MessageWindow.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin::obex {

class TBFLinkStream;

class TBFClientReadThread {
public:
    struct Source {
        TBFLinkStream* stream = nullptr;  // outlives the thread
        std::uint32_t readBuffer = 512;   // largest single socket receive
        platform::WindowHandle window = 0;
        std::atomic<bool>* dataPosted = nullptr;  // 4031/13 queued, not yet handled
    };

    // Bytes held before the reader waits for the client to take some; a peer
    // that floods the link cannot grow memory without end.
    static constexpr std::size_t kMaxBuffered = 1 << 20;

    // Starts running at once.
    explicit TBFClientReadThread(Source source);
    // Terminate.
    ~TBFClientReadThread();
    TBFClientReadThread(const TBFClientReadThread&) = delete;
    TBFClientReadThread& operator=(const TBFClientReadThread&) = delete;

    // Asks the thread to end, wakes it from every wait and joins it.
    void Terminate();

    // Bytes waiting to be read.
    std::size_t Held();

    // Nothing, or why the read failed: the stored error of the link (once
    // the bytes that arrived before it are delivered), Timeout when nothing
    // arrived within timeoutMs (stored too), Aborted after Terminate.
    std::optional<TBFLinkError> Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count, bool waitAll,
                                     std::uint32_t timeoutMs);

private:
    void Execute();
    void Step();
    void Append(const std::uint8_t* data, std::size_t size);
    void Fail(TBFLinkError error);
    void Notify();

    Source source_;
    std::mutex lock_;
    std::condition_variable dataEvent_;  // the buffer or the error changed
    std::condition_variable roomEvent_;  // a Read took bytes
    std::optional<TBFLinkError> error_;
    bluetooth::TBFByteArray buffer_;
    bluetooth::TBFByteArray chunk_;
    platform::UniqueFd wakeFd_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace tavrin::obex
