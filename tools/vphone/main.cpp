// vphone: a virtual phone for tests and the demo. An OBEX Object Push server
// on TCP or on a pty (where it also answers AT commands like a modem), with
// switches that make it reject, delay, limit the packet size, drop the link
// or never answer. Sessions are served one after another.
#include "platform/UniqueFd.h"
#include "tools/vphone/Options.h"
#include "obex/server/ObexServerSession.h"
#include "tools/vphone/PhoneSink.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using tavrin::platform::UniqueFd;

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

void RunSession(int fd, const vphone::Options& options) {
    const tavrin::obexserver::SessionOptions session = vphone::SessionOptionsOf(options);
    vphone::PhoneSink sink(options, g_stop);
    tavrin::obexserver::ObexServerSession(fd, session, sink, g_stop).Run();
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "vphone: %s\n", text.c_str());
    return 1;
}

int ServeTcp(const vphone::Options& options) {
    const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return Fail(std::strerror(errno));
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    const std::string host = options.host == "localhost" ? "127.0.0.1" : options.host;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return Fail("bad host: " + options.host);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        return Fail(std::string("cannot listen: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening %u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    while (!g_stop) {
        pollfd p{listener.get(), POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) continue;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        RunSession(fd.get(), options);
        if (options.once) break;
    }
    return 0;
}

int ServePty(const vphone::Options& options) {
    const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128] = {};
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0) {
        return Fail(std::string("cannot open a pty: ") + std::strerror(errno));
    }
    // Held open for the whole run, so the master never sees a hang-up while
    // a client closes and reopens the port.
    const UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios attributes{};
    if (!slave || ::tcgetattr(slave.get(), &attributes) != 0) return Fail(std::string("cannot open ") + name);
    ::cfmakeraw(&attributes);
    ::tcsetattr(slave.get(), TCSANOW, &attributes);
    std::printf("%s\n", name);
    std::fflush(stdout);
    while (!g_stop) {
        RunSession(master.get(), options);
        if (options.once) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(vphone::kUsage, stdout);
        return 0;
    }
    std::string error;
    const auto options = vphone::ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "vphone: %s\n\n%s", error.c_str(), vphone::kUsage);
        return 2;
    }
    ::mkdir(options->inbox.c_str(), 0755);  // an existing folder is fine
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return options->pty ? ServePty(*options) : ServeTcp(*options);
}
