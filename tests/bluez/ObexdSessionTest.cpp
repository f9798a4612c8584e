// The obexd Object Push session against our obexd mock on a private session
// bus: what each way a transfer can end does to the call and the session,
// the progress it reports, the service being absent, started by the bus or
// leaving, and a desktop without a session bus.
#include "bluetooth/bluez/BFObexdSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "bluetooth/BFError.h"
#include "platform/SystemError.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/support/EnvGuard.h"

namespace tavrin::obex {
namespace {

using namespace bluetooth::bluez;  // the obexd session and its texts

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using obexdtest::kPhone;
using obexdtest::kRadio;
using obexdtest::ObexdMock;
using testsupport::PrivateBuses;
using testsupport::ScratchFolder;

constexpr std::uint32_t kConnectMs = 10000;

// What SendFile ended with: "sent", the exception's text, or "code N".
std::string Outcome(const std::function<void()>& send) {
    try {
        send();
        return "sent";
    } catch (const platform::SystemError& e) {
        return "code " + std::to_string(e.Code());
    } catch (const std::exception& e) {
        return e.what();
    }
}

struct TransferCase {
    const char* behaviour;
    std::uint32_t readTimeOutMs;
    std::string outcome;
    bool openAfter;                 // the session takes the next file
    std::vector<std::string> tail;  // the mock's last log lines
};

void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.behaviour; }

class ObexdTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(ObexdTransfer, EndsTheCallAndKeepsOrEndsTheSession) {
    const TransferCase& c = GetParam();
    PrivateBuses buses;
    ObexdMock obexd(buses, std::string("{\"") + kPhone + "\": \"" + c.behaviour + "\"}");
    ScratchFolder work;
    const std::string photo = obexdtest::Bytes(70 * 1024 + 3, 7);
    testsupport::WriteFile(work / "photo.jpg", photo);

    TBFObexdSession session(kPhone, kRadio, kConnectMs);
    std::vector<std::int64_t> positions;
    const std::string outcome = Outcome([&] {
        session.SendFile(work / "photo.jpg", static_cast<std::int64_t>(photo.size()), c.readTimeOutMs,
                         [&](std::int64_t position, std::int64_t size, bool&) {
                             EXPECT_EQ(size, static_cast<std::int64_t>(photo.size()));
                             positions.push_back(position);
                         });
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(session.IsOpen(), c.openAfter);
    if (c.outcome == kObexdLeftText) return;  // nobody left to ask

    std::vector<std::string> log = obexd.Log();
    ASSERT_GE(log.size(), 2 + c.tail.size()) << obexd.MockLog();
    EXPECT_EQ(log[0], std::string("CreateSession ") + kPhone + " opp " + kRadio);
    EXPECT_EQ(log[1], "SendFile photo.jpg 71683");
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(c.tail.size()), log.end()), c.tail);

    if (c.outcome == "sent") {
        EXPECT_EQ(testsupport::ReadFile(obexd.inbox / "photo.jpg"), photo);
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back(), static_cast<std::int64_t>(photo.size())) << "the end is reported";
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    }
    if (!c.openAfter) {
        EXPECT_EQ(obexd.Sessions(), 0u) << "a session that ended is not left in obexd";
        return;
    }
    // The next file goes through the same session.
    obexd.SetBehaviour(kPhone, "complete");
    testsupport::WriteFile(work / "next.txt", "next");
    session.SendFile(work / "next.txt", 4, 30000, nullptr);
    EXPECT_EQ(testsupport::ReadFile(obexd.inbox / "next.txt"), "next");
    session.Close();
    EXPECT_EQ(obexd.Log().back(), std::string("RemoveSession ") + kPhone);
    EXPECT_EQ(obexd.Sessions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Phones, ObexdTransfer,
    ::testing::Values(
        TransferCase{"complete", 30000, "sent", true, {"Complete photo.jpg 71683"}},
        // Every signal comes before the reply to SendFile: none may be lost.
        TransferCase{"early", 30000, "sent", true, {"Complete photo.jpg 71683"}},
        // The reply itself says complete, and the object is gone already.
        TransferCase{"final", 30000, "sent", true, {"Complete photo.jpg 71683"}},
        TransferCase{"decline", 30000, kObexdTransferFailedText, true, {"Error photo.jpg"}},
        TransferCase{"fail", 30000, kObexdTransferFailedText, true, {"Error photo.jpg"}},
        // No progress within the read limit: cancelled, and the session
        // removed, as a silent link is closed.
        TransferCase{"stall", 1000, "code 10060", false,
                     {"Cancel photo.jpg", "Error photo.jpg", std::string("RemoveSession ") + kPhone}},
        TransferCase{"silent", 1000, "code 10060", false,
                     {"Cancel photo.jpg", "Error photo.jpg", std::string("RemoveSession ") + kPhone}},
        // obexd leaves mid-way: seen at once, not after the read limit.
        TransferCase{"vanish", 60000, kObexdLeftText, false, {}}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.behaviour); });

TEST(ObexdSession, AnAbortFromProgressCancelsTheTransferAndKeepsTheSession) {
    PrivateBuses buses;
    ObexdMock obexd(buses, std::string("{\"") + kPhone + "\": \"slow\"}");
    ScratchFolder work;
    testsupport::WriteFile(work / "big.bin", obexdtest::Bytes(200000, 3));
    TBFObexdSession session(kPhone, kRadio, kConnectMs);
    int calls = 0;
    const std::string outcome = Outcome([&] {
        session.SendFile(work / "big.bin", 200000, 30000, [&](std::int64_t, std::int64_t, bool& abort) {
            abort = ++calls == 2;
        });
    });
    EXPECT_EQ(outcome, kObexdCancelledText);
    EXPECT_EQ(calls, 2) << "no progress after the abort";
    EXPECT_TRUE(session.IsOpen());
    EXPECT_THAT(obexd.Log(), Contains("Cancel big.bin"));
    EXPECT_FALSE(std::filesystem::exists(obexd.inbox / "big.bin"));
}

TEST(ObexdSession, ConnectFailuresNameTheirCause) {
    // The phone has no Object Push record: obexd's own text.
    {
        PrivateBuses buses;
        ObexdMock obexd(buses, std::string("{\"") + kPhone + "\": \"norecord\"}");
        EXPECT_EQ(Outcome([] { TBFObexdSession session(kPhone, kRadio, kConnectMs); }),
                  "Unable to find service record");
        EXPECT_EQ(obexd.Sessions(), 0u);
    }
    // Nobody owns org.bluez.obex and the bus cannot start it.
    {
        PrivateBuses buses;
        EXPECT_EQ(Outcome([] { TBFObexdSession session(kPhone, kRadio, kConnectMs); }), kObexdMissingText);
    }
}

// obexd is usually started by the session bus on the first call; one the
// bus cannot start is missing.
TEST(ObexdSession, TheBusStartsObexdOnDemand) {
    struct Case {
        const char* what;
        std::string exec;
        std::string outcome;
    };
    const Case cases[] = {
        {"the mock", "/usr/bin/python3 -m dbusmock --session -t " + PrivateBuses::Template("mock_obexd.py"), "sent"},
        {"not startable", "/bin/false", kObexdMissingText},
    };
    for (const Case& c : cases) {
        ScratchFolder services, work;
        testsupport::WriteFile(services / "org.bluez.obex.service",
                               "[D-BUS Service]\nName=org.bluez.obex\nExec=" + c.exec + "\n");
        PrivateBuses buses(services.path());
        ASSERT_FALSE(buses.HasOwner(PrivateBuses::Bus::Session, "org.bluez.obex"));
        testsupport::WriteFile(work / "a.txt", "abc");
        EXPECT_EQ(Outcome([&] {
                      TBFObexdSession session(kPhone, kRadio, kConnectMs);
                      session.SendFile(work / "a.txt", 3, 30000, nullptr);
                  }),
                  c.outcome)
            << c.what;
    }
}

TEST(ObexdSession, WithoutASessionBusTheTextSaysSo) {
    ScratchFolder runtime;  // an XDG_RUNTIME_DIR without a bus socket
    const std::optional<std::string> addresses[] = {std::nullopt, "unix:path=" + (runtime / "gone")};
    for (const auto& address : addresses) {
        testsupport::EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", address ? address->c_str() : nullptr);
        testsupport::EnvGuard folder("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(Outcome([] { TBFObexdSession session(kPhone, kRadio, kConnectMs); }), kObexdNoSessionBusText)
            << address.value_or("unset");
    }
}

}  // namespace
}  // namespace tavrin::obex
