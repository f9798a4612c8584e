// The real obexd (package bluez-obexd) on the private session bus. There is
// no Bluetooth here, so it can reach no phone: what is checked is that our
// session reports whatever obexd answers as a clear connect failure and
// never hangs on it.
#include "bluetooth/bluez/BFObexdSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "platform/SystemError.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/e2e/Process.h"

namespace tavrin::obex {
namespace {

using namespace bluetooth::bluez;  // the obexd session and its texts

using testsupport::PrivateBuses;

std::string FindObexd() {
    for (const char* path : {"/usr/libexec/bluetooth/obexd", "/usr/lib/bluetooth/obexd"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

TEST(RealObexd, ItsAnswerBecomesAClearConnectFailure) {
    const std::string obexd = FindObexd();
    if (obexd.empty()) GTEST_SKIP() << "obexd is not installed (package bluez-obexd)";
    PrivateBuses buses;
    testsupport::ScratchFolder root;
    // In the foreground, with its folder in our scratch space; it finds the
    // private buses through the environment PrivateBuses set.
    e2e::ChildProcess daemon({obexd, "--nodetach", "--debug", "--root=" + root.path()}, buses.Folder() / "obexd.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (daemon.Running() && !buses.HasOwner(PrivateBuses::Bus::Session, obexdtest::kObexdName) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool up = daemon.Running() && buses.HasOwner(PrivateBuses::Bus::Session, obexdtest::kObexdName);

    std::string outcome;
    const auto started = std::chrono::steady_clock::now();
    try {
        TBFObexdSession session(obexdtest::kPhone, obexdtest::kRadio, 10000);
        outcome = "a session to a phone that cannot be there";
    } catch (const platform::SystemError& e) {
        outcome = "code " + std::to_string(e.Code());
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "obexd " << (up ? "was up" : "did not come up") << "; our client said: " << outcome << " ("
              << took.count() << " ms)\n";

    if (!up) {
        // obexd ends at once without a Bluetooth transport to serve on; the
        // client then says obexd is missing rather than failing vaguely.
        EXPECT_EQ(outcome, kObexdMissingText) << testsupport::ReadFile(buses.Folder() / "obexd.log");
        return;
    }
    // Here obexd fails the SDP query at once (no Bluetooth socket), with an
    // error that carries no text of its own.
    EXPECT_FALSE(outcome.empty());
    EXPECT_NE(outcome, "a session to a phone that cannot be there");
    EXPECT_NE(outcome, "code 10060") << "obexd answered; its answer is the failure, not our limit";
}

}  // namespace
}  // namespace tavrin::obex
