#pragma once
// Internal: the reader thread of a client link. It collects the bytes that
// arrive on the serial device or socket into Buffer and hands them to the
// client's Read under its lock. The hand-over (DataEvent) is a counter the
// reader advances whenever the buffer or the error changes; a waiting Read
// sleeps on it, and the reader wakes it only when a Read is waiting, so a
// hand-over costs one wake at most. It never calls client code: it posts
// message 4031 to the client's window (13: bytes are waiting, 14: the peer
// closed the socket).
#include "bluetooth/BFByteArray.h"
#include "platform/MessageWindow.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrin::obex {

class TBFSocketOps;

class TBFClientReadThread {
public:
    struct Source {
        int serialFd = -1;              // a serial link: this descriptor
        TBFSocketOps* socket = nullptr;  // a socket link: these calls
        std::uint32_t readBuffer = 512;  // largest single socket receive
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

    // 0, or the error code: the stored error of the link (once the bytes
    // that arrived before it are delivered), or 1460 when nothing arrived
    // within timeoutMs (stored too).
    int Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count, bool waitAll, std::uint32_t timeoutMs);

private:
    void Execute();
    void SerialStep();
    void SocketStep();
    void Append(const std::uint8_t* data, std::size_t size);
    void Fail(int code);
    void Notify();
    // Advances the hand-over counter; the lock is held. True when a Read
    // waits on it (then WakeReaders follows, after the lock is let go).
    bool Advance();
    void WakeReaders();

    Source source_;
    std::mutex lock_;
    std::atomic<std::uint32_t> dataEvent_{0};
    int waiting_ = 0;  // Reads asleep on dataEvent_ (under the lock)
    std::condition_variable roomEvent_;
    int error_ = 0;
    bluetooth::TBFByteArray buffer_;
    bluetooth::TBFByteArray chunk_;
    int wakeFd_ = -1;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace tavrin::obex
