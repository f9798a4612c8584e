// Outside requests to end the program, turned into one Qt signal.
#include "app/ui/shell/ExitSignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tavrin::ui {
namespace {

// The write end of the current object's pipe, read by the handler.
std::atomic<int> gWriteFd{-1};

extern "C" void OnExitSignal(int signalNumber) {
    const int saved = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; losing this byte is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TExitSignals::TExitSignals(const std::vector<int>& signalNumbers, QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
    int expected = -1;
    if (!gWriteFd.compare_exchange_strong(expected, writeEnd_.get())) {
        throw std::logic_error("only one TExitSignals at a time");
    }
    notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TExitSignals::Drain);

    for (int signalNumber : signalNumbers) {
        struct sigaction action{};
        action.sa_handler = OnExitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Saved previous{signalNumber, {}};
        if (::sigaction(signalNumber, &action, &previous.action) == 0) saved_.push_back(previous);
    }
}

TExitSignals::~TExitSignals() {
    for (const Saved& s : saved_) ::sigaction(s.signalNumber, &s.action, nullptr);
    gWriteFd.store(-1);
    delete notifier_;  // before the pipe's ends close with their owners
}

std::vector<int> TExitSignals::DefaultSignals() { return {SIGTERM, SIGINT, SIGHUP}; }

void TExitSignals::WatchSession(QGuiApplication& app) {
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { emit exitRequested(0); });
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] { emit exitRequested(0); });
}

void TExitSignals::Drain() {
    unsigned char bytes[64];
    const ssize_t n = ::read(readEnd_.get(), bytes, sizeof bytes);
    if (n > 0) emit exitRequested(bytes[0]);
}

}  // namespace tavrin::ui
