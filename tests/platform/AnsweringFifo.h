#pragma once
// A FIFO for tests of code that must never read one. Opening a FIFO for
// reading waits for a writer, so code with that fault would hang its test;
// here a writer turns up whenever a reader holds the FIFO open, writes
// `content` and leaves, so the faulty code reads `content` and an end instead
// and the test sees a wrong result rather than a hang.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/UniqueFd.h"

namespace tavrin::platform::testing {

class AnsweringFifo {
public:
    AnsweringFifo(std::string path, std::string content) : path_(std::move(path)), content_(std::move(content)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        thread_ = std::thread([this] { Serve(); });
    }
    ~AnsweringFifo() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    AnsweringFifo(const AnsweringFifo&) = delete;
    AnsweringFifo& operator=(const AnsweringFifo&) = delete;

    const std::string& Path() const { return path_; }

private:
    void Serve() {
        // A reader that leaves early makes the write fail with EPIPE; the
        // signal that comes with it stays with this thread.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_) {
            // Without waiting, an open for writing succeeds only while a
            // reader has the FIFO open.
            platform::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (!fd) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            std::size_t sent = 0;
            while (sent < content_.size() && !stop_) {
                const ssize_t n = ::write(fd.get(), content_.data() + sent, content_.size() - sent);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    break;
                }
            }
            fd.reset();
            // Let the reader see the end before a writer comes again.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string path_;
    std::string content_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavrin::platform::testing
