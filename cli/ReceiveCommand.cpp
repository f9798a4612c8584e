// tavrin-cli receive.
#include "cli/ReceiveCommand.h"

#include "app/model/ProgramLayout.h"
#include "app/model/ReceiveTexts.h"
#include "app/model/Settings.h"
#include "app/phone/ObexdLanding.h"
#include "obex/server/ObexReceiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace tavrin::cli {

const char* const kReceiveUsage =
    "Usage: tavrin-cli receive [--dir DIR] [--yes] [--once]\n"
    "  --dir DIR   save received files here (default: the program folder's Received/)\n"
    "  --yes       take every file without asking\n"
    "  --once      end after the first file\n";

namespace {

using obexserver::IncomingOffer;
using obexserver::ReceiveFailure;

constexpr int kQuestionSeconds = 60;
constexpr int kOnceGraceMs = 5000;
constexpr int kObexdWaitMs = 5000;

std::atomic<bool> g_signalled{false};

void OnSignal(int) {
    g_signalled = true;
}

// Reads one line from the terminal within `seconds`; nullopt on time-out or
// end of input.
std::optional<std::string> ReadLineWithin(int seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || g_signalled) return std::nullopt;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (rc <= 0) continue;
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

class CliReceiveHost : public obexserver::ReceiveHost {
public:
    CliReceiveHost(bool yes, bool once, bool terminal, std::ostream& out, std::ostream& err)
        : yes_(yes), once_(once), terminal_(terminal), out_(out), err_(err) {}

    bool Accept(const IncomingOffer& offer) override {
        if (Closed()) return false;  // --once: the one object has come
        if (yes_) return true;
        std::lock_guard ask(questionMutex_);  // one question at a time
        const std::string question = model::ReceiveQuestionText(offer.peer, offer.name, offer.length);
        {
            std::lock_guard lock(outputMutex_);
            if (!terminal_) {
                err_ << question << " 否 (no terminal to ask; --yes takes every file)\n" << std::flush;
                return false;
            }
            err_ << question << " [y/N] " << std::flush;
        }
        const auto line = ReadLineWithin(kQuestionSeconds);
        if (!line) {
            std::lock_guard lock(outputMutex_);
            err_ << "\n(no answer within " << kQuestionSeconds << " s: 否)\n" << std::flush;
            return false;
        }
        return *line == "y" || *line == "Y" || *line == "yes" || *line == "是";
    }

    void Received(const IncomingOffer& offer, const std::string& path, std::uint64_t size) override {
        const std::size_t slash = path.rfind('/');
        Line("received " + path.substr(slash + 1) + " from " + offer.peer + " (" + model::ReceiveSizeText(size) + ")",
             true);
    }

    void Failed(const IncomingOffer& offer, ReceiveFailure failure) override {
        if (Closed()) return;
        std::string line = (failure == ReceiveFailure::Refused || failure == ReceiveFailure::TooLarge ? "refused "
                                                                                                      : "failed ") +
                           offer.name + " from " + offer.peer + " (" + model::ReceiveSizeText(offer.length) + ")";
        if (failure != ReceiveFailure::Refused) line += std::string(": ") + obexserver::ReceiveFailureText(failure);
        Line(line, false);
    }

    // A line on stderr, between the host's own.
    void Note(const std::string& text) {
        std::lock_guard lock(outputMutex_);
        err_ << text << "\n" << std::flush;
    }

    // Waits until the first object ended or a signal came; whether it was
    // received.
    bool WaitFirst() {
        std::unique_lock lock(outputMutex_);
        while (!finished_ && !g_signalled) changed_.wait_for(lock, std::chrono::milliseconds(200));
        return firstReceived_;
    }

private:
    bool Closed() {
        std::lock_guard lock(outputMutex_);
        return once_ && finished_;
    }

    void Line(const std::string& text, bool received) {
        std::lock_guard lock(outputMutex_);
        out_ << text << "\n" << std::flush;
        if (!finished_) firstReceived_ = received;
        finished_ = true;
        changed_.notify_all();
    }

    bool yes_;
    bool once_;
    bool terminal_;
    std::ostream& out_;
    std::ostream& err_;
    std::mutex questionMutex_;
    std::mutex outputMutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool firstReceived_ = false;
};

}  // namespace

int RunReceiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string dir;
    bool yes = false;
    bool once = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--yes") {
            yes = true;
        } else if (args[i] == "--once") {
            once = true;
        } else {
            err << "tavrin-cli receive: unknown option or missing value: " << args[i] << "\n" << kReceiveUsage;
            return 2;
        }
    }
    const model::TProgramLayout layout = model::CurrentProgramLayout();
    model::TSettings settings;
    settings.ReadSettings(layout.ConfigIni());
    if (dir.empty()) dir = layout.Received();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    const auto radio = obexserver::RadioPushEndpoint();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CliReceiveHost host(yes, once, ::isatty(STDIN_FILENO) == 1, out, err);
    const std::uint64_t maxObjectBytes = static_cast<std::uint64_t>(settings.MaxReceiveMiB) << 20;
    std::unique_ptr<obexserver::ObexReceiver> receiver;
    std::atomic<bool> another{false};  // said once; declared before the agent that says it
    std::unique_ptr<phone::TObexdLanding> obexd;
    std::string error;
    if (radio) {
        obexserver::ReceiverSettings receiverSettings;
        receiverSettings.endpoint = radio->endpoint;
        receiverSettings.folder = dir;
        receiverSettings.maxObjectBytes = maxObjectBytes;
        receiver = obexserver::ObexReceiver::Start(receiverSettings, host, error);
        if (!receiver) {
            err << "tavrin-cli receive: " << error << "\n";
            return 1;
        }
        // The receiver's threads may already ask: the line goes through the
        // host's lock.
        const std::size_t colon = radio->endpoint.rfind(':');
        host.Note("receiving on " + radio->name + " " + radio->address + " at " +
                  radio->endpoint.substr(0, colon + 1) + std::to_string(receiver->Port()) + " into " + dir);
    } else {
        // No stand-in radio takes pushes: BlueZ's obexd receives them, when
        // it is there and no other program's agent holds it.
        obexd = std::make_unique<phone::TObexdLanding>(host, [&another, &host] {
            if (another.exchange(true)) return;
            host.Note("tavrin-cli receive: another program receives the files (obexd has another agent)");
        });
        if (!obexd->Start(dir, maxObjectBytes, error)) {
            host.Note("tavrin-cli receive: no radio takes pushes: obexd cannot be reached (" + error + ")");
            return 1;
        }
        for (int waited = 0; waited < kObexdWaitMs && !obexd->Agent()->Registered() && !another && !g_signalled;
             waited += 50) {
            ::usleep(50 * 1000);
        }
        if (!obexd->Agent()->Registered()) {
            if (!another) {
                host.Note("tavrin-cli receive: no radio takes pushes: obexd is not on the session bus (BlueZ's "
                          "OBEX service, package bluez-obexd)");
            }
            return 1;
        }
        host.Note("receiving through obexd into " + dir);
    }
    const bool received = host.WaitFirst();
    if (once) {
        // The phone may still disconnect (or push more, which is refused):
        // it is given a moment to end its session.
        if (receiver) {
            receiver->WaitUntilIdle(kOnceGraceMs);
            receiver->Stop();
        }
        return received ? 0 : 1;
    }
    while (!g_signalled) ::usleep(200 * 1000);
    if (receiver) receiver->Stop();
    return 0;
}

}  // namespace tavrin::cli
