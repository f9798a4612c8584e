#include "tests/support/PrivateBuses.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/DBus.h"
#include "tests/e2e/Process.h"

namespace tavrin::testsupport {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool SocketAnswers(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

std::string Env(const char* name, bool& had) {
    const char* value = std::getenv(name);
    had = value != nullptr;
    return had ? value : "";
}

void Restore(const char* name, bool had, const std::string& value) {
    if (had) {
        ::setenv(name, value.c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

PrivateBuses::PrivateBuses(std::string sessionServiceFolder) {
    oldSystem_ = Env("DBUS_SYSTEM_BUS_ADDRESS", hadSystem_);
    oldSession_ = Env("DBUS_SESSION_BUS_ADDRESS", hadSession_);
    const std::string systemSocket = folder_ / "system_bus_socket";
    const std::string sessionSocket = folder_ / "session_bus_socket";
    systemAddress_ = "unix:path=" + systemSocket;
    sessionAddress_ = "unix:path=" + sessionSocket;
    // Set before the daemons start, so the services the session bus
    // activates find both buses too.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemAddress_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress_.c_str(), 1);
    daemons_.push_back(StartDaemon("system", systemSocket, {}));
    daemons_.push_back(StartDaemon("session", sessionSocket, sessionServiceFolder));
}

PrivateBuses::~PrivateBuses() {
    mocks_.clear();
    daemons_.clear();
    Restore("DBUS_SYSTEM_BUS_ADDRESS", hadSystem_, oldSystem_);
    Restore("DBUS_SESSION_BUS_ADDRESS", hadSession_, oldSession_);
}

std::unique_ptr<e2e::ChildProcess> PrivateBuses::StartDaemon(const std::string& label, const std::string& socket,
                                                             const std::string& serviceFolder) {
    const std::string config = folder_ / (label + ".conf");
    {
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>"
            << label << "</type>\n  <listen>unix:path=" << socket
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n";
        if (!serviceFolder.empty()) out << "  <servicedir>" << serviceFolder << "</servicedir>\n";
        out << "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    const std::string daemon = e2e::FindProgram("dbus-daemon");
    if (daemon.empty()) throw std::runtime_error("dbus-daemon is not installed (package dbus-daemon)");
    const std::string log = folder_ / (label + "-bus.log");
    auto child = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{daemon, "--config-file=" + config, "--nofork", "--nopidfile", "--nosyslog"}, log);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!SocketAnswers(socket)) {
        if (!child->Running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the private " + label + " bus did not start: " + ReadAll(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child;
}

std::size_t PrivateBuses::StartMock(Bus bus, const std::string& templatePath, const std::string& name,
                                    const std::string& parametersJson) {
    std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock"};
    if (bus == Bus::System) argv.push_back("--system");
    argv.insert(argv.end(), {"-t", templatePath});
    if (!parametersJson.empty()) argv.insert(argv.end(), {"-p", parametersJson});
    const std::string log = folder_ / ("mock-" + std::to_string(mocks_.size()) + ".log");
    mocks_.push_back(std::make_unique<e2e::ChildProcess>(argv, log));
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!HasOwner(bus, name)) {
        if (!mocks_.back()->Running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the mock " + templatePath + " did not take " + name + ": " + ReadAll(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return mocks_.size() - 1;
}

void PrivateBuses::StopMock(std::size_t index) {
    if (index < mocks_.size()) mocks_[index].reset();
}

std::string PrivateBuses::MockLog(std::size_t index) const {
    return ReadAll(folder_ / ("mock-" + std::to_string(index) + ".log"));
}

bool PrivateBuses::HasOwner(Bus bus, const std::string& name) const {
    try {
        auto connection = platform::DBusConnection::Open(
            bus == Bus::System ? platform::BusKind::System : platform::BusKind::Session, 2000);
        return connection->NameHasOwner(name, 2000);
    } catch (const platform::DBusError&) {
        return false;
    }
}

std::string PrivateBuses::Template(const std::string& fileName) {
    const char* source = std::getenv("TAVRIN_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/bluez/" + fileName;
}

}  // namespace tavrin::testsupport
