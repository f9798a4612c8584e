// A small file fetched whole into a local file, on the calling thread.
#include "download/FetchToFile.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "download/zkDownload.h"
#include "platform/MessageLoop.h"

namespace tavrin::download {
namespace {

using Clock = std::chrono::steady_clock;

// How often the wait looks at the clock and the stop request between the
// component's own events.
constexpr int kSliceMs = 50;

int MsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

}  // namespace

FetchOutcome FetchToFile(const std::string& url, const std::string& file, const FetchOptions& options) {
    std::optional<FetchOutcome> ended;
    std::optional<Clock::time_point> closedAt;
    const auto stopped = [&] { return options.stop && options.stop(); };

    TzkDownload c(options.languageId, options.cookies);
    c.SetAutoChangeProgressBar(false);
    c.SetCompletedDelay(0);
    c.SetTimerOut(options.inactivityMs);
    if (!options.accept.empty()) c.SetAccept(options.accept);
    c.SetProxy(options.proxy);
    c.OnCompleted = [&] {
        if (!ended) ended = FetchOutcome::Complete;
    };
    c.OnError = [&](int, const std::string&) {
        if (!ended) ended = FetchOutcome::Failed;
        c.StopDownload();
    };
    // Whoever names the address decides what it sends: bounded by size as
    // well as by time.
    c.OnGetData = [&] {
        if (ended || options.maxBytes < 0) return;
        if (c.FileLength() > options.maxBytes || c.Progress() > options.maxBytes) {
            ended = FetchOutcome::TooLarge;
            c.StopDownload();
        }
    };
    if (options.closedGraceMs >= 0) {
        c.OnKilllink = [&] {
            if (!closedAt) closedAt = Clock::now();
        };
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, options.wholeMs));
    const auto done = [&] {
        return ended.has_value() || stopped() ||
               (closedAt && Clock::now() - *closedAt >= std::chrono::milliseconds(options.closedGraceMs));
    };
    c.Download(url, file, true, 0);
    while (!done() && MsUntil(deadline) > 0) platform::MessageLoop::RunUntil(done, std::min(MsUntil(deadline), kSliceMs));
    c.StopDownload();

    if (ended) return *ended;
    if (stopped()) return FetchOutcome::Stopped;
    if (closedAt) return FetchOutcome::Closed;
    return FetchOutcome::TimedOut;
}

}  // namespace tavrin::download
