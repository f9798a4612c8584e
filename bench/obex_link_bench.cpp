// links: tavrin_obex
// The client link's reader hand-over under load: 64 MiB pushed by a writer
// thread into one end of a loopback socketpair, read from the client's other
// end (an adopted socket, and an adopted serial-style descriptor) with Read
// asking for one OBEX packet at a time (waitAll), at the default packet size
// (512) and the largest one (65535). Each figure is the median of five runs;
// a run stops after 64 MiB or 20 s, whichever comes first.
#include "obex/BFCustomClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavrin::obex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTotal = 64u << 20;
constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr int kRuns = 5;

class BenchClient : public TBFCustomClient {
public:
    BenchClient(bool socket) : socket_(socket) {}
    ~BenchClient() override { Close(); }
    int PeerFd() const { return peer_; }

protected:
    void OpenLink() override {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        peer_ = fds[1];
        if (socket_) {
            AdoptSocket(fds[0]);
        } else {
            AdoptSerialDevice(fds[0]);
        }
    }

private:
    bool socket_;
    int peer_ = -1;
};

// MiB/s of one run.
double OneRun(bool socket, std::uint32_t packet) {
    BenchClient client(socket);
    client.SetReadTimeOut(10000);
    client.Open();
    const int peer = client.PeerFd();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<std::uint8_t> data(packet, 0x5A);
        std::size_t sent = 0;
        while (sent < kTotal && !stop) {
            const ssize_t n = ::write(peer, data.data(), std::min<std::size_t>(packet, kTotal - sent));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });
    TBFByteArray buffer;
    std::size_t received = 0;
    const auto start = Clock::now();
    try {
        while (received < kTotal && Clock::now() - start < kRunLimit) {
            std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(packet, kTotal - received));
            client.Read(buffer, count, true);
            received += count;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "read failed: %s\n", e.what());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    ::shutdown(peer, SHUT_RDWR);
    writer.join();
    client.Close();
    ::close(peer);
    return static_cast<double>(received) / (1 << 20) / seconds;
}

}  // namespace

int main() {
    std::printf("reader hand-over, 64 MiB per run, median of %d runs\n", kRuns);
    for (bool socket : {true, false}) {
        for (std::uint32_t packet : {512u, 65535u}) {
            std::vector<double> figures;
            for (int i = 0; i < kRuns; ++i) figures.push_back(OneRun(socket, packet));
            std::sort(figures.begin(), figures.end());
            std::printf("%-7s packet %5u: %8.1f MiB/s  (min %.1f, max %.1f)\n", socket ? "socket" : "serial", packet,
                        figures[kRuns / 2], figures.front(), figures.back());
        }
    }
    return 0;
}
