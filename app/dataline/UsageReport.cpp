#include "app/dataline/UsageReport.h"

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "download/FetchToFile.h"
#include "download/zkDownload.h"  // kLangSimplifiedChinese
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace tavrin::dataline {
namespace {

using Clock = std::chrono::steady_clock;

// After the server closed the connection, the completion comes at the next
// turn of the loop; an answer without a body never completes.
constexpr int kCloseGraceMs = 200;
// What the caller waits beyond the bound for the thread to notice it.
constexpr int kJoinMarginMs = 500;

enum class Attempt { Ok, NotOk, Error, OutOfTime };

int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One request with what is left of the bound.
Attempt RequestOnce(const std::string& url, Clock::time_point deadline) {
    std::string body = (std::filesystem::temp_directory_path() / "tavrin-report-XXXXXX").string();
    if (!platform::UniqueFd(::mkstemp(body.data()))) return Attempt::Error;  // made, and closed again
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{body};

    download::FetchOptions fetch;
    fetch.languageId = download::kLangSimplifiedChinese;
    fetch.inactivityMs = std::max(1, MsUntil(deadline));
    fetch.wholeMs = MsUntil(deadline);
    // A server that answers without a length and closes is done a moment
    // after the close.
    fetch.closedGraceMs = kCloseGraceMs;
    switch (download::FetchToFile(url, body, fetch)) {
    case download::FetchOutcome::Complete:
    case download::FetchOutcome::Closed: break;
    case download::FetchOutcome::Failed: return Attempt::Error;
    default: return Attempt::OutOfTime;
    }
    std::ifstream in(body, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return platform::Trim(text.str()) == "ok" ? Attempt::Ok : Attempt::NotOk;
}

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    TReportOutcome outcome;
};

}  // namespace

long long UseMinutes(Clock::duration used) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(used).count();
    return ms < 0 ? 0 : (ms + 30000) / 60000;
}

std::string FeedbackQuery(const TUsageCounts& c) {
    return "Core.php?control=ZuvoZivi&action=feedback&usbsucc=" + std::to_string(c.usbsucc) +
           "&usbfail=" + std::to_string(c.usbfail) + "&bthsucc=" + std::to_string(c.bthsucc) +
           "&bthfail=" + std::to_string(c.bthfail) + "&bthtout=" + std::to_string(c.bthtout) +
           "&usetime=" + std::to_string(c.usetime) + "&bthaddr=" + c.bthaddr.substr(0, 19) +
           "&resave1=" + "&resave2=";
}

std::string FeedbackUrl(const std::string& siteAddress, const TUsageCounts& counts) {
    std::string url = siteAddress;
    if (url.empty() || url.back() != '/') url += '/';
    return url + FeedbackQuery(counts);
}

TReportOutcome SendUsageReport(const std::string& url, int boundMs) {
    auto shared = std::make_shared<Shared>();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    // The thread owns what it uses: a caller that stops waiting leaves it
    // nothing that goes away under it.
    std::thread worker([shared, url, deadline] {
        TReportOutcome outcome;
        for (int attempt = 0; attempt < kMaxReportAttempts; ++attempt) {
            ++outcome.requests;
            const Attempt a = RequestOnce(url, deadline);
            if (a == Attempt::Ok) {
                outcome.accepted = true;
                break;
            }
            if (a == Attempt::OutOfTime || Clock::now() >= deadline) {
                outcome.timedOut = true;
                break;
            }
            if (a == Attempt::Error && attempt == 0) break;
        }
        std::lock_guard lock(shared->mutex);
        shared->outcome = outcome;
        shared->done = true;
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    if (shared->changed.wait_until(lock, deadline + std::chrono::milliseconds(kJoinMarginMs),
                                   [&] { return shared->done; })) {
        lock.unlock();
        worker.join();
        return shared->outcome;
    }
    // Stuck outside the engine (a name look-up): the exit goes on.
    worker.detach();
    TReportOutcome late;
    late.timedOut = true;
    return late;
}

}  // namespace tavrin::dataline
