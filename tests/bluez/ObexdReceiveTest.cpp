// Receiving through BlueZ: our Object Push agent registered with obexd,
// played by our own mock (mock_obexd_server.py) on a private session bus,
// which makes a Transfer1, calls AuthorizePush and writes the file where the
// agent said; bluetoothd (mock_bluez.py) says whether the phone is paired.
// The receiving worker (app/phone/BTReceive) is the agent's host, so each
// case ends where the user sees it: a file in Received/, an entry of the
// current list and a hint.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/phone/BTReceive.h"
#include "bluetooth/bluez/BFObexdAgent.h"
#include "platform/DBus.h"
#include "platform/Locks.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/support/PrivateBuses.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::phone {
namespace {

namespace fs = std::filesystem;
using testsupport::PrivateBuses;


// What the window would show; the question is answered as the case says.
class RecordingPanel : public IReceivePanel {
public:
    // Yes accepts, No refuses at once, NoAnswerInTime waits 300 ms and then refuses.
    enum class Answer { Yes, No, NoAnswerInTime };
    Answer answer = Answer::Yes;

    // Called from the receiver; the question is recorded before any wait so the test sees it
    // whatever the answer.
    bool AskReceive(const std::string& question) override {
        {
            std::lock_guard lock(mutex_);
            questions_.push_back(question);
        }
        // The question's own limit, made short: no answer is no.
        if (answer == Answer::NoAnswerInTime) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return answer == Answer::Yes;
    }
    // Each hint is kept in order; the tests look at the last one or at the count.
    void ReceiveHint(const std::string& text) override {
        std::lock_guard lock(mutex_);
        hints_.push_back(text);
    }
    // Each report is kept as a (running, percent) pair, searched later for {true, 100} or {true,
    // 50}.
    void ReceiveProgress(bool running, int percent) override {
        std::lock_guard lock(mutex_);
        progress_.emplace_back(running, percent);
    }

    // Each getter returns a copy taken under the lock, so the test can read while the receiver
    // keeps appending.
    std::vector<std::string> Questions() {
        std::lock_guard lock(mutex_);
        return questions_;
    }
    std::vector<std::string> Hints() {
        std::lock_guard lock(mutex_);
        return hints_;
    }
    std::vector<std::pair<bool, int>> Progress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }

private:
    // Guards the three lists below, written by the receiver and read by the test thread.
    std::mutex mutex_;
    std::vector<std::string> questions_, hints_;
    std::vector<std::pair<bool, int>> progress_;
};

// Polls every 20 ms until the budget (default 10000 ms, 500 polls) is spent, then checks once more
// so a condition that turned true during the last sleep still counts; returns false rather than
// failing by itself.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class ObexdReceiveTest : public ::testing::Test {
protected:
    // Keeps the mock's index in obexd_ so that this very mock can be stopped later; otherAgent
    // starts it with another program's agent already in place.
    void StartObexd(bool otherAgent = false) {
        obexd_ = buses->StartMock(PrivateBuses::Bus::Session, PrivateBuses::Template("mock_obexd_server.py"),
                                 "org.bluez.obex", otherAgent ? "{\"other_agent\": true}" : "{}");
    }
    // bluetoothd knows the phone, paired or not.
    void StartBlueZ(bool paired) {
        // bluetoothd knows one powered adapter and the phone at kPhone; only its "paired" flag
        // changes between cases.
        buses->StartMock(PrivateBuses::Bus::System, PrivateBuses::Template("mock_bluez.py"), "org.bluez",
                        std::string("{\"adapters\": [{\"name\": \"hci0\", \"address\": \"00:0A:3A:11:22:33\", "
                                    "\"powered\": true}], \"devices\": [{\"adapter\": \"hci0\", \"address\": \"") +
                            obexdtest::kPhone + "\", \"name\": \"phone\", \"paired\": " + (paired ? "true" : "false") +
                            "}]}");
    }
    // Bound of 1 << 20 = 1048576 bytes, files under program's Received/; autoAcceptPaired lets a
    // paired phone through without a question.
    void StartReceiving(bool autoAcceptPaired) {
        TReceiveOptions options;
        options.folder = program.path() + "Received/";
        options.maxObjectBytes = 1 << 20;
        options.autoAcceptPaired = autoAcceptPaired;
        receive = std::make_unique<TBTReceive>(lists, locks.worker, panel, std::move(options));
        std::string error;
        // A fatal assertion here returns only from this helper, not from the calling test.
        ASSERT_TRUE(receive->StartObexd(error, false)) << error;
    }
    // Both sides must agree: our agent says it registered and the mock counts exactly one agent.
    bool Registered() {
        return WaitFor([&] { return receive->ObexdAgent()->Registered() && Agents() == 1; });
    }
    // Opens a fresh session bus connection on each call.
    unsigned Agents() { return obexdtest::ServerAgents(); }
    void Push(const std::string& name, const std::string& data, const std::string& outcome = "complete") {
        obexdtest::ServerPush(name, data, outcome);
    }
    std::vector<std::string> Log() {
        return obexdtest::ReadStrings(platform::BusKind::Session, "org.bluez.obex", obexdtest::kServerPath, obexdtest::kServerControl, "GetLog");
    }
    // Matches a log line that equals `line` or starts with it, so "Complete ../ring.mid" also
    // matches a line carrying more after the name; the log is read again on each poll.
    bool LogHas(const std::string& line) {
        return WaitFor([&] {
            for (const std::string& l : Log()) {
                if (l == line || l.rfind(line, 0) == 0) return true;
            }
            return false;
        });
    }
    // Sorted, so the comparison with an expected list does not depend on directory order.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        if (!fs::exists(program.path() + "Received")) return names;
        for (const auto& e : fs::directory_iterator(program.path() + "Received")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs before the members are destroyed, so the receiver and its agent go while the buses are
    // still up.
    void TearDown() override { receive.reset(); }

    // Declared before the receiver: its agent goes before the buses it is on.
    std::unique_ptr<PrivateBuses> buses = std::make_unique<PrivateBuses>();
    // Index of the server mock; StartObexd overwrites it with each new mock.
    std::size_t obexd_ = 0;
    testsupport::ScratchFolder program;
    // The file lists use the view lock and the receiver the worker lock of the same set.
    platform::AppLocks locks;
    model::TFileLists lists{locks.view};
    // Declared before receive, so it outlives the receiver that calls into it.
    RecordingPanel panel;
    std::unique_ptr<TBTReceive> receive;
};

// Each case rebuilds buses, mocks and receiver; the panel and the lists stay, so every check
// counts from what was there before the push.
TEST_F(ObexdReceiveTest, EachPushIsDecidedAndLandsOrLeavesNothing) {
    struct Case {
        const char* label;
        bool paired;
        bool autoAccept;
        RecordingPanel::Answer answer;
        const char* outcome;
        bool asked;
        const char* logLine;   // what obexd saw last
        bool landed;
        const char* hint;      // the last hint ("" for none)
    } cases[] = {
        {"accepted", false, false, RecordingPanel::Answer::Yes, "complete", true, "Complete ../ring.mid", true,
         "ring.mid 接收成功"},
        {"refused", false, false, RecordingPanel::Answer::No, "complete", true,
         "Rejected ../ring.mid org.bluez.obex.Error.Rejected", false, ""},
        {"no answer in time", false, false, RecordingPanel::Answer::NoAnswerInTime, "complete", true,
         "Rejected ../ring.mid org.bluez.obex.Error.Rejected", false, ""},
        {"auto-accepted from a paired phone", true, true, RecordingPanel::Answer::No, "complete", false,
         "Complete ../ring.mid", true, "ring.mid 接收成功"},
        {"a paired phone without the switch is asked", true, false, RecordingPanel::Answer::Yes, "complete", true,
         "Complete ../ring.mid", true, "ring.mid 接收成功"},
        {"the link drops mid-object", false, false, RecordingPanel::Answer::Yes, "drop", true, "Error ../ring.mid", false,
         "ring.mid 接收失败"},
        {"more bytes than declared and allowed are cancelled", true, true, RecordingPanel::Answer::No, "oversize", false,
         "Cancelled ../ring.mid", false, "ring.mid 接收失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The receiver goes before its buses, as the field order also requires.
        receive.reset();
        buses.reset();  // its environment goes back before the next one's is set
        buses = std::make_unique<PrivateBuses>();  // fresh daemons and mocks for each case
        StartBlueZ(c.paired);
        StartObexd();
        // Clears what an earlier case left, so Files() shows only this push.
        fs::remove_all(program.path() + "Received");
        StartReceiving(c.autoAccept);
        // Inside the loop a failure here ends the whole test, not just this case.
        ASSERT_TRUE(Registered());
        // Set after registration and before the push, so only this case's question gets it.
        panel.answer = c.answer;
        // Counts taken before the push; the checks below compare against them because questions,
        // list entries and progress persist over cases.
        const std::size_t questions = panel.Questions().size();
        const std::size_t entries = lists.Count(model::ListKind::Current);
        const std::size_t progressBefore = panel.Progress().size();
        // The oversize phone declares half of what it sends, and sends more
        // than the bound (1 MiB here).
        const std::string data = obexdtest::Bytes(std::string_view(c.outcome) == "oversize" ? (1 << 20) + 5000 : 5000, 7);
        Push("../ring.mid", data, c.outcome);
        // Prints obexd's whole log when the expected line never came.
        ASSERT_TRUE(LogHas(c.logLine)) << ::testing::PrintToString(Log());
        if (c.landed) {
            // The new entry is appended, so it sits at index `entries`, the count before the push.
            ASSERT_TRUE(WaitFor([&] { return lists.Count(model::ListKind::Current) == entries + 1; }));
            EXPECT_EQ(Files(), std::vector<std::string>{"ring.mid"});
            std::string line;
            ASSERT_TRUE(lists.LineAt(model::ListKind::Current, entries, line));
            model::TFileInfo entry;
            model::DecodeEntry(line, entry);
            EXPECT_EQ(entry.State, 1);
            // The listed path holds exactly the pushed bytes.
            EXPECT_EQ(testsupport::ReadFile(entry.FilePath), data);
        } else {
            // Polled, so a partial file that is removed a little after obexd's log line still
            // passes.
            ASSERT_TRUE(WaitFor([&] { return Files().empty(); })) << "nothing stays";
            EXPECT_EQ(lists.Count(model::ListKind::Current), entries);
        }
        const auto questionsNow = panel.Questions();
        // Auto-accepted pushes from a paired phone get no question; every other case gets exactly
        // one.
        EXPECT_EQ(questionsNow.size(), questions + (c.asked ? 1 : 0));
        if (c.asked) {
            // The question names the phone with its address and shows 5000 bytes as 5K.
            EXPECT_EQ(questionsNow.back(), "手机 (00:11:22:33:44:55) 要发送文件 ring.mid（5K），是否接收？");
        }
        // An empty hint means the case checks no hint.
        if (*c.hint != '\0') {
            ASSERT_TRUE(WaitFor([&] { return !panel.Hints().empty() && panel.Hints().back() == c.hint; }));
        }
        if (c.landed || std::string_view(c.outcome) == "drop") {
            // obexd's count of written bytes shows on the progress bar: all of
            // a whole object, half of one whose link dropped.
            const std::pair<bool, int> running{true, c.landed ? 100 : 50};
            EXPECT_TRUE(WaitFor([&] {
                const auto progress = panel.Progress();
                // Searches only what came after this case's push, so earlier cases' progress does
                // not count.
                return std::find(progress.begin() + static_cast<std::ptrdiff_t>(progressBefore), progress.end(),
                                 running) != progress.end();
            })) << ::testing::PrintToString(panel.Progress());
        }
        // The next iteration's reset is then a no-op.
        receive.reset();
    }
}

// With another program's agent in place, the receiver says so once, does not register, and a push
// gets no question.
TEST_F(ObexdReceiveTest, AnotherAgentIsSaidOnceAndNothingIsOffered) {
    StartObexd(true);
    StartReceiving(false);
    ASSERT_TRUE(WaitFor([&] { return !panel.Hints().empty(); }));
    EXPECT_EQ(panel.Hints(), std::vector<std::string>{kAnotherReceiverHint});
    EXPECT_FALSE(receive->ObexdAgent()->Registered());
    Push("a.txt", "abc");
    ASSERT_TRUE(LogHas("Rejected a.txt org.bluez.obex.Error.NoAgent"));
    EXPECT_TRUE(panel.Questions().empty());
    // Checked after the push, so the rejected push added no hint.
    EXPECT_EQ(panel.Hints().size(), 1u) << "said once";
}

// No obexd at first: the receiver must register when one appears, notice it go, and register again
// with a new one.
TEST_F(ObexdReceiveTest, RegistersAgainWhenObexdRestartsOrComesLater) {
    StartReceiving(false);  // no obexd yet
    EXPECT_FALSE(receive->ObexdAgent()->Registered());
    StartObexd();
    ASSERT_TRUE(Registered()) << "registered once obexd appeared";
    // Stops the mock whose index StartObexd kept.
    buses->StopMock(obexd_);
    ASSERT_TRUE(WaitFor([&] { return !receive->ObexdAgent()->Registered(); }));
    StartObexd();
    ASSERT_TRUE(Registered()) << "registered with the new obexd";
    Push("after.txt", "restarted");
    ASSERT_TRUE(LogHas("Complete after.txt"));
    ASSERT_TRUE(WaitFor([&] { return Files() == std::vector<std::string>{"after.txt"}; }));
    // Destroying the receiver must unregister its agent with the running mock.
    receive.reset();
    EXPECT_TRUE(LogHas("Unregister"));
}

}  // namespace
}  // namespace tavrin::phone
