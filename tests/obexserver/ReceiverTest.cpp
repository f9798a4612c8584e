// The stand-in receiver over loopback TCP, driven by a raw OBEX client: what
// the phone is answered, what lands in the folder and what the host hears,
// for accepted, refused, too large, aborted and dropped objects, and two
// phones at once.
#include "obex/server/ObexReceiver.h"
#include "obex/server/ObjectSink.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tavrin::obexserver {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchFolder;

class RecordingHost : public ReceiveHost {
public:
    bool accept = true;
    int meetOthers = 0;  // an Accept waits (at most 5 s) until this many questions are open at once

    bool Accept(const IncomingOffer& offer) override {
        std::unique_lock lock(mutex_);
        events_.push_back("ask " + offer.name);
        ++open_;
        maxOpen_ = std::max(maxOpen_, open_);
        met_.notify_all();
        met_.wait_for(lock, std::chrono::seconds(5), [&] { return maxOpen_ >= meetOthers; });
        --open_;
        return accept;
    }
    int MaxOpenQuestions() {
        std::lock_guard lock(mutex_);
        return maxOpen_;
    }
    void Progress(const IncomingOffer&, std::uint64_t received) override {
        std::lock_guard lock(mutex_);
        lastProgress_ = received;
    }
    void Received(const IncomingOffer& offer, const std::string& path, std::uint64_t size) override {
        std::lock_guard lock(mutex_);
        events_.push_back("received " + offer.name + " as " + std::filesystem::path(path).filename().string() + " " +
                          std::to_string(size));
    }
    void Failed(const IncomingOffer& offer, ReceiveFailure failure) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string("failed ") + offer.name + " " + ReceiveFailureText(failure));
    }
    // Waits (at most 5 s) until `count` events came.
    std::vector<std::string> Events(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (events_.size() >= count) return events_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::uint64_t LastProgress() {
        std::lock_guard lock(mutex_);
        return lastProgress_;
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    int open_ = 0;
    int maxOpen_ = 0;
    std::vector<std::string> events_;
    std::uint64_t lastProgress_ = 0;
};

// A phone that speaks raw OBEX: each call sends one packet and returns the
// response code (0 when the link is gone or nothing came within 5 s).
class RawPhone {
public:
    explicit RawPhone(std::uint16_t port) : fd_(testsupport::ConnectToLoopback(port)) {}
    bool connected() const { return fd_.valid(); }

    std::uint8_t Connect() { return Request({0x80, 0, 7, 0x10, 0, 0xFF, 0xFF}); }
    // A Put with a Name (when not null), a Length (when given) and a body piece.
    std::uint8_t Put(const char* name, std::optional<std::uint32_t> length, const std::string& body, bool final) {
        std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(final ? 0x82 : 0x02), 0, 0};
        if (name != nullptr) {
            const std::string n(name);
            const std::size_t size = 3 + 2 * (n.size() + 1);
            p.insert(p.end(), {0x01, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
            for (char c : n) p.insert(p.end(), {0, static_cast<std::uint8_t>(c)});
            p.insert(p.end(), {0, 0});
        }
        if (length) {
            p.insert(p.end(), {0xC3, static_cast<std::uint8_t>(*length >> 24), static_cast<std::uint8_t>(*length >> 16),
                               static_cast<std::uint8_t>(*length >> 8), static_cast<std::uint8_t>(*length)});
        }
        const std::size_t size = 3 + body.size();
        p.insert(p.end(), {static_cast<std::uint8_t>(final ? 0x49 : 0x48), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(size)});
        p.insert(p.end(), body.begin(), body.end());
        return Request(std::move(p));
    }
    std::uint8_t Abort() { return Request({0xFF, 0, 3}); }
    void Close() { fd_.reset(); }

private:
    std::uint8_t Request(std::vector<std::uint8_t> p) {
        p[1] = static_cast<std::uint8_t>(p.size() >> 8);
        p[2] = static_cast<std::uint8_t>(p.size());
        if (::write(fd_.get(), p.data(), p.size()) != static_cast<ssize_t>(p.size())) return 0;
        std::uint8_t head[3];
        std::size_t got = 0;
        while (got < 3) {
            pollfd pfd{fd_.get(), POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0) return 0;
            const ssize_t n = ::read(fd_.get(), head + got, 3 - got);
            if (n <= 0) return 0;
            got += static_cast<std::size_t>(n);
        }
        std::vector<std::uint8_t> rest(((head[1] << 8) | head[2]) - 3u);
        for (std::size_t at = 0; at < rest.size();) {
            const ssize_t n = ::read(fd_.get(), rest.data() + at, rest.size() - at);
            if (n <= 0) return 0;
            at += static_cast<std::size_t>(n);
        }
        return head[0];
    }

    platform::UniqueFd fd_;
};

struct ReceiverFixture : ::testing::Test {
    ScratchFolder dir;
    RecordingHost host;
    std::unique_ptr<ObexReceiver> receiver;

    void Start(std::uint64_t bound = 1 << 20) {
        ReceiverSettings settings;
        settings.endpoint = "tcp:127.0.0.1:0";
        settings.folder = dir / "Received";
        settings.maxObjectBytes = bound;
        std::string error;
        receiver = ObexReceiver::Start(settings, host, error);
        ASSERT_TRUE(receiver) << error;
        ASSERT_NE(receiver->Port(), 0);
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Received"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

using ReceiverTest = ReceiverFixture;

TEST_F(ReceiverTest, AnswersAndLandingPerCase) {
    Start(1000);
    struct Case {
        const char* label;
        bool accept;
        const char* name;
        std::optional<std::uint32_t> length;
        std::vector<std::string> pieces;  // the last one goes with the final Put
        std::uint8_t lastAnswer;
        std::string event;
        std::vector<std::string> files;  // in the folder afterwards (sorted)
    } cases[] = {
        {"accepted in three packets", true, "../../etc/passwd", 9, {"abc", "def", "ghi"}, 0xA0,
         "received passwd as passwd 9", {"passwd"}},
        {"the same name again", true, "passwd", 3, {"xyz"}, 0xA0, "received passwd as passwd(1) 3",
         {"passwd", "passwd(1)"}},
        {"refused by the user", false, "no.txt", 3, {"abc"}, kObexForbidden, "failed no.txt refused",
         {"passwd", "passwd(1)"}},
        {"declared too large", true, "big.bin", 1001, {"abc"}, kObexTooLarge, "failed big.bin too large",
         {"passwd", "passwd(1)"}},
        {"too large while arriving", true, "sneaky.bin", std::nullopt, {std::string(600, 'x'), std::string(600, 'y')},
         kObexTooLarge, "failed sneaky.bin too large", {"passwd", "passwd(1)"}},
        {"no name", true, nullptr, 1, {"1"}, 0xA0, "received unnamed as unnamed 1", {"passwd", "passwd(1)", "unnamed"}},
    };
    std::size_t events = 0;
    for (const Case& c : cases) {
        host.accept = c.accept;
        RawPhone phone(receiver->Port());
        ASSERT_TRUE(phone.connected());
        ASSERT_EQ(phone.Connect(), 0xA0) << c.label;
        std::uint8_t answer = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const bool first = i == 0;
            answer = phone.Put(first ? c.name : nullptr, first ? c.length : std::nullopt, c.pieces[i],
                               i + 1 == c.pieces.size());
            if (answer != 0x90) break;
        }
        EXPECT_EQ(answer, c.lastAnswer) << c.label;
        const bool declaredTooLarge = c.length && *c.length > 1000;  // refused before asking
        events += declaredTooLarge ? 1 : 2;
        const auto got = host.Events(events);
        ASSERT_FALSE(got.empty()) << c.label;
        EXPECT_EQ(got.back(), c.event) << c.label;
        EXPECT_EQ(Files(), c.files) << c.label;
    }
    EXPECT_EQ(ReadFile(dir / "Received/passwd"), "abcdefghi");
}

TEST_F(ReceiverTest, AbortAndDroppedLinkLeaveNothing) {
    Start();
    {
        RawPhone phone(receiver->Port());
        ASSERT_EQ(phone.Connect(), 0xA0);
        ASSERT_EQ(phone.Put("a.txt", 100, "part", false), 0x90);
        EXPECT_EQ(phone.Abort(), 0xA0);
    }
    {
        RawPhone phone(receiver->Port());
        ASSERT_EQ(phone.Connect(), 0xA0);
        ASSERT_EQ(phone.Put("b.txt", 100, std::string(50, 'b'), false), 0x90);
        EXPECT_EQ(host.LastProgress(), 50u);
        phone.Close();  // the link drops mid-object
    }
    const auto events = host.Events(4);
    EXPECT_EQ(events, (std::vector<std::string>{"ask a.txt", "failed a.txt aborted by the phone", "ask b.txt",
                                                "failed b.txt link lost"}));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ReceiverTest, TwoPhonesPushAtOnce) {
    host.meetOthers = 2;  // each question waits for the other phone's
    Start();
    RawPhone one(receiver->Port());
    RawPhone two(receiver->Port());
    ASSERT_EQ(one.Connect(), 0xA0);
    ASSERT_EQ(two.Connect(), 0xA0);
    std::uint8_t answers[2] = {};
    std::thread t([&] { answers[1] = two.Put("two.txt", 3, "222", true); });
    answers[0] = one.Put("one.txt", 3, "111", true);
    t.join();
    EXPECT_EQ(host.MaxOpenQuestions(), 2) << "the second phone waited for the first";
    EXPECT_EQ(answers[0], 0xA0);
    EXPECT_EQ(answers[1], 0xA0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(ReadFile(dir / "Received/two.txt"), "222");
}

TEST_F(ReceiverTest, StopEndsOpenSessions) {
    Start();
    RawPhone phone(receiver->Port());
    ASSERT_EQ(phone.Connect(), 0xA0);
    ASSERT_EQ(phone.Put("half.txt", 10, "12345", false), 0x90);
    receiver->Stop();
    EXPECT_EQ(host.Events(2).back(), "failed half.txt link lost");
    EXPECT_TRUE(Files().empty());
}

TEST(ReceiverStart, BadEndpointsAndFolders) {
    ScratchFolder dir;
    RecordingHost host;
    for (const char* endpoint : {"127.0.0.1:5", "tcp:127.0.0.1", "tcp:127.0.0.1:70000", "tcp:nohost:1", "tcp:1.2.3.4:x"}) {
        ReceiverSettings settings;
        settings.endpoint = endpoint;
        settings.folder = dir / "in";
        std::string error;
        EXPECT_FALSE(ObexReceiver::Start(settings, host, error)) << endpoint;
        EXPECT_NE(error.find("endpoint"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tavrin::obexserver
