// The stand-in receiver over loopback TCP, driven by a raw OBEX client: what
// the phone is answered, what lands in the folder and what the host hears,
// for accepted, refused, too large, aborted and dropped objects, and two
// phones at once.
#include "obex/server/ObexReceiver.h"
#include "obex/server/ObjectSink.h"
#include "tests/support/Loopback.h"
#include "tests/support/RawObexPhone.h"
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
using testsupport::RawPhone;
using testsupport::ScratchFolder;

// Keeps the host callbacks as ordered strings under one mutex, because Accept can be called for
// two phones at once.
class RecordingHost : public ReceiveHost {
public:
    bool accept = true;
    int meetOthers = 0;  // an Accept waits (at most 5 s) until this many questions are open at once

    // Counts open questions and records the most ever open, then wakes other waiters. It waits
    // until that maximum reaches meetOthers or 5 s pass. With meetOthers at 0 it returns at once.
    bool Accept(const IncomingOffer& offer) override {
        std::unique_lock lock(mutex_);
        events_.push_back("ask " + offer.name);
        ++open_;
        maxOpen_ = std::max(maxOpen_, open_);
        met_.notify_all();
        // Returns after the timeout even if the predicate is still false, so a receiver that asks
        // one phone at a time slows the test down but does not hang it.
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
        // 500 polls of 10 ms make 5 s. On timeout it returns what came, so the failing comparison
        // shows the list.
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

struct ReceiverFixture : ::testing::Test {
    ScratchFolder dir;
    RecordingHost host;
    std::unique_ptr<ObexReceiver> receiver;

    // Port 0 lets the receiver bind any free port, and a nonzero Port() shows that it did. A
    // failed ASSERT here ends only Start.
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
    // Sorted, so comparisons do not depend on the order the directory lists its entries.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Received"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

using ReceiverTest = ReceiverFixture;

// All cases share one receiver and run in order, so files from earlier cases stay. The case lists
// therefore grow, and the second "passwd" lands as "passwd(1)".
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
        // Each piece goes in its own Put. Name and length go only with the first, and only the
        // last is final. Any answer other than Continue (0x90) ends the object.
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const bool first = i == 0;
            answer = phone.Put(first ? c.name : nullptr, first ? c.length : std::nullopt, c.pieces[i],
                               i + 1 == c.pieces.size());
            if (answer != 0x90) break;
        }
        EXPECT_EQ(answer, c.lastAnswer) << c.label;
        const bool declaredTooLarge = c.length && *c.length > 1000;  // refused before asking
        // A declared size over the bound is refused before Accept, giving only a "failed" event.
        // Every other case gives "ask" and then its outcome. Events waits for the running total.
        events += declaredTooLarge ? 1 : 2;
        const auto got = host.Events(events);
        ASSERT_FALSE(got.empty()) << c.label;
        EXPECT_EQ(got.back(), c.event) << c.label;
        EXPECT_EQ(Files(), c.files) << c.label;
    }
    // The three pieces of the first case joined in order.
    EXPECT_EQ(ReadFile(dir / "Received/passwd"), "abcdefghi");
}

TEST_F(ReceiverTest, AbortAndDroppedLinkLeaveNothing) {
    Start();
    {
        RawPhone phone(receiver->Port());
        ASSERT_EQ(phone.Connect(), 0xA0);
        // Non-final Put, so the object is still open when Abort comes and gets Success (0xA0).
        ASSERT_EQ(phone.Put("a.txt", 100, "part", false), 0x90);
        EXPECT_EQ(phone.Abort(), 0xA0);
    }
    {
        RawPhone phone(receiver->Port());
        ASSERT_EQ(phone.Connect(), 0xA0);
        ASSERT_EQ(phone.Put("b.txt", 100, std::string(50, 'b'), false), 0x90);
        // Expects Progress for the 50 bytes to have been reported by the time the Continue answer
        // arrives.
        EXPECT_EQ(host.LastProgress(), 50u);
        phone.Close();  // the link drops mid-object
    }
    const auto events = host.Events(4);
    EXPECT_EQ(events, (std::vector<std::string>{"ask a.txt", "failed a.txt aborted by the phone", "ask b.txt",
                                                "failed b.txt link lost"}));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ReceiverTest, TwoPhonesPushAtOnce) {
    // Each Accept waits until two questions are open. If the receiver asked the phones one after
    // another, the first would time out after 5 s and MaxOpenQuestions would stay 1.
    host.meetOthers = 2;  // each question waits for the other phone's
    Start();
    RawPhone one(receiver->Port());
    RawPhone two(receiver->Port());
    ASSERT_EQ(one.Connect(), 0xA0);
    ASSERT_EQ(two.Connect(), 0xA0);
    std::uint8_t answers[2] = {};
    // On its own thread, because each Put blocks until answered and both answers wait on the host.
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
    // Stops with half.txt at 5 of its 10 bytes. The expected events are its "ask" and then the
    // failure.
    receiver->Stop();
    EXPECT_EQ(host.Events(2).back(), "failed half.txt link lost");
    EXPECT_TRUE(Files().empty());
}

TEST(ReceiverStart, BadEndpointsAndFolders) {
    ScratchFolder dir;
    RecordingHost host;
    // In order: no "tcp:" scheme, no port, a port above 65535, a host that is not an address, and
    // a port that is not a number. The folder is the same usable one each time, and each error
    // must name the endpoint.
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
