#pragma once
// Internal: the reader of a client link: a thread that watches the link
// while nobody reads it, and the client's Read, which reads the link itself.
//
// The hand-over. A Read that finds bytes buffered takes them at once. A Read
// that has to wait takes the link over: it stops the thread's watch (the
// link's entry in the thread's epoll set is disarmed, no wake-up of the
// thread), polls the
// link and the thread's wake descriptor itself with what is left of its
// time-out, and reads on the calling thread; when it returns, the link goes
// back into the set (or, during a run of requests the caller keeps the link
// for, once the run ends). A caller that sends a request reserves the link before
// it writes (Reserve), so that an answer quicker than the caller's Read is
// left for it too. So a request's answer costs the caller one wake-up, as it
// does a sender that waits on its socket itself, and the thread sleeps
// through a whole push. The watch is one-shot: the thread reads once per
// readiness and re-arms afterwards, unless a Read took the link meanwhile
// (then the Read puts it back), the link failed, or the buffer is full.
//
// While nobody reads, the thread collects what arrives (an answer that
// belongs to no request, the peer's close) into the buffer, up to
// kMaxBuffered. It never calls client code: it posts message 4031 to the
// client's window (13: bytes are waiting, once until the window handled it;
// 14: the peer closed the link, so the client closes on its window's
// thread). A Read that meets the close itself fails and the client closes
// there; nothing is posted for it.
//
// One read of the link runs at a time: the thread's and a Read's claims are
// taken under the lock, and a Read that comes while the thread is in a read
// waits for that read's bytes instead.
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
struct TBFReadStep;

class TBFClientReadThread {
public:
    struct Source {
        TBFLinkStream* stream = nullptr;  // outlives the thread
        std::uint32_t readBuffer = 512;   // largest single socket receive
        platform::WindowHandle window = 0;
        std::atomic<bool>* dataPosted = nullptr;  // 4031/13 queued, not yet handled
    };

    // Bytes held before the reader stops watching until the client takes
    // some; a peer that floods the link cannot grow memory without end.
    static constexpr std::size_t kMaxBuffered = 1 << 20;

    // Starts running at once.
    explicit TBFClientReadThread(Source source);
    // Terminate.
    ~TBFClientReadThread();
    TBFClientReadThread(const TBFClientReadThread&) = delete;
    TBFClientReadThread& operator=(const TBFClientReadThread&) = delete;

    // Asks the thread to end, wakes it and a waiting Read, and joins it.
    void Terminate();

    // Bytes waiting to be read.
    std::size_t Held();
    // Held(), and the link is kept for the caller from now until its next
    // Read returns: an answer that comes before that Read waits in the link
    // instead of waking the thread. Cancel gives the link back without a
    // Read (the request could not be sent).
    std::size_t Reserve();
    void Cancel();
    // While kept, a Read that ends leaves the link with the caller: the
    // thread's watch stays off until Keep(false), so a run of requests
    // (an object's data Puts) pays no change of the watch per answer.
    // Bytes that come between two requests of the run are read by the
    // next Read, after that request's answer when they came together.
    void Keep(bool on);

    // Nothing, or why the read failed: the stored error of the link (once
    // the bytes that arrived before it are delivered), Timeout when nothing
    // arrived within timeoutMs (stored too), Aborted after Terminate.
    std::optional<TBFLinkError> Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count, bool waitAll,
                                     std::uint32_t timeoutMs);

private:
    void Execute();
    // The thread's read after the link polled ready.
    void ReaderStep();
    // Applies what one read of the link brought (under the lock); true when
    // the peer closed the link.
    bool TakeStep(TBFReadStep& step, const bluetooth::TBFByteArray& chunk);
    void StoreError(TBFLinkError error);
    // Under the lock: the link's entry in the thread's set armed for one
    // readiness, when nothing stands against it; disarmed.
    void ResumeWatch();
    void StopWatch();
    // Waits up to `ms` for Terminate.
    void Pause(int ms);
    void PostData();
    std::size_t Buffered() const { return buffer_.size() - taken_; }

    Source source_;
    int linkFd_ = -1;
    std::mutex lock_;
    std::condition_variable dataEvent_;  // the thread's read ended (bytes, an error, or nothing)
    std::optional<TBFLinkError> error_;
    bluetooth::TBFByteArray buffer_;  // bytes from taken_ on are not read yet
    std::size_t taken_ = 0;
    bluetooth::TBFByteArray chunk_;        // the thread's reads
    bluetooth::TBFByteArray callerChunk_;  // a Read's own reads
    platform::UniqueFd wakeFd_;
    platform::UniqueFd epollFd_;
    bool inSet_ = false;         // the link has its entry in the thread's set
    bool armed_ = false;         // ... and armed for its next readiness
    bool readerReads_ = false;   // the thread is in a read of the link
    bool callerReads_ = false;   // a Read has taken the link over
    bool kept_ = false;          // ... and keeps it between Reads (Keep)
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace tavrin::obex
