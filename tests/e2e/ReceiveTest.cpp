// `tavrin-cli receive` as the PC of a virtual radio world, with phones that
// push to it: `tavrin-cli push` aimed at the PC's radio and, in a network
// namespace of its own, openobex's obex_tcp as the sending phone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "tests/e2e/Cli.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/TestFiles.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The PC radio's address: the receiver's world gives it to Radio1, and each phone's world lists it
// as Device1 and pushes to it.
constexpr const char* kPc = "(00:0A:3A:11:22:33)";

// Re-reads the whole file on each pass, because the receive process keeps appending to it. It
// polls every 50 ms for up to 400 passes, about 20 s, and gives nullopt if no line ever starts
// with `prefix`.
std::optional<std::string> AwaitLine(const std::string& path, const std::string& prefix) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The lines of `path` that start with one of the prefixes, once there are
// `count` of them (or after 20 s).
std::vector<std::string> AwaitLines(const std::string& path, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i) {
        // The file is read again from its start on each pass, so the lines from the last pass are
        // dropped rather than counted twice.
        lines.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            // Only outcome lines count, so start-up lines such as "receiving on" never add to
            // `count`.
            if (line.rfind("received ", 0) == 0 || line.rfind("refused ", 0) == 0 || line.rfind("failed ", 0) == 0) {
                lines.push_back(line);
            }
        }
        // The loop can also end at the limit with fewer lines than `count`, so callers check the
        // size they get back.
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

// The receiving PC: its program folder (TAVRIN_HOME), its world (a Microsoft
// radio that takes pushes on a free port) and `tavrin-cli receive` running.
class ReceivingPc {
public:
    // Without `config`, no Config.ini is written and the receiver runs on its defaults.
    ReceivingPc(std::vector<std::string> switches, const std::string& config = "") {
        if (!config.empty()) WriteFile(home_ / "ParaFile/Config.ini", config);
        // PushEndpoint port 0 leaves the choice of a free port to the system. The port actually
        // used is read back from the "receiving on" line below.
        WriteFile(home_ / "BtWorld.ini", "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=" +
                                             std::string(kPc) + "\nName=PC\nPushEndpoint=tcp:127.0.0.1:0\n");
        // /usr/bin/env goes in front of the command, so the receive process gets its own home and
        // world and the test's environment stays as it is.
        switches.insert(switches.begin(), {"/usr/bin/env", "TAVRIN_HOME=" + home_.path(),
                                           "TAVRIN_BT_WORLD=" + (home_ / "BtWorld.ini"), TAVRIN_CLI, "receive"});
        // The receiver's output goes to receive.log, where AwaitLine and AwaitLines look for it.
        process_.emplace(switches, log_ / "receive.log");
        const auto line = AwaitLine(log_ / "receive.log", "receiving on ");
        if (!line) throw std::runtime_error("tavrin-cli receive did not start: " + Log());
        const std::size_t into = line->find(" into ");
        port_ = std::stoi(line->substr(line->rfind(':', into) + 1));
    }
    std::string Log() const { return ReadFile(log_ / "receive.log"); }
    std::vector<std::string> Lines(std::size_t count) const { return AwaitLines(log_ / "receive.log", count); }
    std::string Received(const std::string& name) const { return ReadFile(home_ / ("Received/" + name)); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // The Received folder may not exist yet, and then the list is empty.
        if (!fs::exists(home_ / "Received")) return names;
        for (const auto& e : fs::directory_iterator(home_ / "Received")) names.push_back(e.path().filename().string());
        // Sorted, so tests can compare against a fixed list whatever order the directory gives.
        std::sort(names.begin(), names.end());
        return names;
    }
    int port() const { return port_; }
    bool Running() { return process_->Running(); }

private:
    ScratchFolder home_, log_;
    std::optional<ChildProcess> process_;
    int port_ = 0;
};

// A phone of the world: `tavrin-cli push` to the PC's radio.
RunResult PushFromPhone(const ScratchFolder& phone, int port, std::vector<std::string> files) {
    // The phone has its own radio address and sees the PC as Device1, which offers Object Push at
    // the receiver's port.
    WriteFile(phone / "BtWorld.ini", "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\n"
                                     "Address=(00:11:22:33:44:55)\nName=Phone\n[Device1]\nAddress=" +
                                         std::string(kPc) + "\nName=PC\nClassOfDevice=0x3E010C\n"
                                         "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" + std::to_string(port) + "\n");
    // The command line becomes: cli push, the PC's address, then the files in order.
    files.insert(files.begin(), {TAVRIN_CLI, "push", kPc});
    RunOptions options;
    options.cwd = phone.path();
    // TAVRIN_HOME is the phone's own folder, apart from the receiving PC's home and its
    // Config.ini.
    options.extraEnv = {"LC_ALL=C", "TAVRIN_BT_WORLD=" + (phone / "BtWorld.ini"), "TAVRIN_HOME=" + phone.path()};
    options.limit = std::chrono::seconds(120);
    return Run(files, options);
}

TEST(Receive, FilesPushedByAPhoneLandSafely) {
    ReceivingPc pc({"--yes"});
    ScratchFolder phone;
    const std::string photo = RandomBytes(300 * 1024 + 7, 21);
    std::string longName;
    // 120 two-byte sequences make 240 bytes, and with ".txt" the name is 244 bytes, above the
    // 200-byte cap checked below.
    for (int i = 0; i < 120; ++i) longName += "\xc3\xa9";  // 240 bytes of "é"
    longName += ".txt";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"photo.jpg", photo}, {"empty.txt", ""}, {std::string("ctl\x01name.txt"), "c"}, {longName, "long"},
        {"bad\xff.txt", "b"},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        WriteFile(phone / name, bytes);
        names.push_back(name);
    }
    // The duplicate is the sixth push, so its line is lines[5] and it lands as photo(1).jpg while
    // the first copy keeps its name.
    names.push_back("photo.jpg");  // the same name again
    const RunResult pushed = PushFromPhone(phone, pc.port(), names);
    EXPECT_EQ(pushed.exitCode, 0) << pushed.out << pushed.err;
    const auto lines = pc.Lines(names.size());
    ASSERT_EQ(lines.size(), names.size()) << pc.Log();
    EXPECT_THAT(lines[0], StartsWith("received photo.jpg from 127.0.0.1:"));
    // 300*1024+7 = 307207 bytes, which the receiver reports as (307K).
    EXPECT_THAT(lines[0], HasSubstr(" (307K)"));
    EXPECT_THAT(lines[5], StartsWith("received photo(1).jpg from "));
    EXPECT_EQ(pc.Received("photo.jpg"), photo);
    EXPECT_EQ(pc.Received("photo(1).jpg"), photo);
    EXPECT_EQ(pc.Received("ctl_name.txt"), "c") << "control characters become '_'";
    const auto landed = pc.Files();
    // Six pushes must leave exactly six files, both photo copies included.
    EXPECT_EQ(landed.size(), names.size()) << "nothing else, no temporary file left";
    for (const std::string& name : landed) {
        EXPECT_LE(name.size(), 200u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\xff'), std::string::npos) << "valid UTF-8";
    }
    // A cut name over 100 bytes that still ends in ".txt" shows the cut keeps the extension.
    EXPECT_TRUE(std::any_of(landed.begin(), landed.end(),
                            [](const std::string& n) { return n.size() > 100 && n.ends_with(".txt"); }))
        << "the long name is cut, its extension kept";
}

TEST(Receive, RefusalsAndLimits) {
    ScratchFolder phone;
    WriteFile(phone / "big.bin", RandomBytes(2 * 1024 * 1024, 22));
    WriteFile(phone / "small.txt", "s");
    struct Case {
        const char* label;
        std::vector<std::string> switches;
        std::string config;
        std::string pushLine;     // the push's first line starts with this
        std::string receiveLine;  // the receiver's first line starts with this
    } cases[] = {
        {"no terminal to ask", {}, "", "failed big.bin: OBEX Error: ($C3) Forbidden", "refused big.bin from 127.0.0.1:"},
        {"larger than MaxReceiveMiB", {"--yes"}, "[Bluetooth]\r\nMaxReceiveMiB=1\r\n",
         "failed big.bin: OBEX Error: ($CD) Requested Entity Too Large", "refused big.bin from 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        ReceivingPc pc(c.switches, c.config);
        const RunResult pushed = PushFromPhone(phone, pc.port(), {"big.bin", "small.txt"});
        EXPECT_EQ(pushed.exitCode, 1) << c.label;
        EXPECT_THAT(pushed.out, StartsWith(c.pushLine)) << c.label;
        const auto lines = pc.Lines(2);
        ASSERT_EQ(lines.size(), 2u) << c.label << pc.Log();
        EXPECT_THAT(lines[0], StartsWith(c.receiveLine)) << c.label;
        // 2*1024*1024 = 2097152 bytes, shown as (2.09M) even on a refusal, so the size is known
        // before any body is taken.
        EXPECT_THAT(lines[0], HasSubstr("(2.09M)")) << c.label;
        // Only the --yes case lets small.txt through, so the expected list turns on whether
        // switches are empty.
        EXPECT_EQ(pc.Files(), (c.switches.empty() ? std::vector<std::string>{} : std::vector<std::string>{"small.txt"}))
            << c.label;
    }
}

TEST(Receive, TwoPhonesAtOnceAndOnce) {
    ReceivingPc pc({"--yes"});
    ScratchFolder one, two;
    const std::string a = RandomBytes(1024 * 1024, 23), b = RandomBytes(1024 * 1024, 24);
    WriteFile(one / "same.bin", a);
    WriteFile(two / "same.bin", b);
    RunResult results[2];
    // The second phone pushes from a thread, so both sessions overlap on the one receiver.
    std::thread t([&] { results[1] = PushFromPhone(two, pc.port(), {"same.bin"}); });
    results[0] = PushFromPhone(one, pc.port(), {"same.bin"});
    t.join();
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
    // Whichever object lands second gets "(1)", so the contents are compared as a set. In sorted
    // order "same(1).bin" comes first because '(' sorts before '.'.
    ASSERT_EQ(pc.Files(), (std::vector<std::string>{"same(1).bin", "same.bin"}));
    EXPECT_EQ(std::set<std::string>({pc.Received("same.bin"), pc.Received("same(1).bin")}), std::set<std::string>({a, b}));

    // A second receiver with --once, on its own port, checks that it ends by itself.
    ReceivingPc single({"--yes", "--once"});
    const RunResult pushed = PushFromPhone(one, single.port(), {"same.bin"});
    EXPECT_EQ(pushed.exitCode, 0) << pushed.err;
    // Waits up to 100 × 50 ms, that is 5 s, for the process to exit.
    for (int i = 0; i < 100 && single.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(single.Running()) << "--once ends after the first object";
}

TEST(Receive, NoRadioThatTakesPushes) {
    ScratchFolder home;
    // The radio has no PushEndpoint line, so receive has nowhere to listen.
    WriteFile(home / "BtWorld.ini", "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\n");
    RunOptions options;
    options.extraEnv = {"TAVRIN_HOME=" + home.path(), "TAVRIN_BT_WORLD=" + (home / "BtWorld.ini")};
    const RunResult result = tavrin::e2e::Run({TAVRIN_CLI, "receive", "--once"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("no radio takes pushes"));
    // An unknown option is a usage error, exit 2, unlike the exit 1 for a missing radio.
    EXPECT_EQ(tavrin::e2e::Run({TAVRIN_CLI, "receive", "--bogus"}, options).exitCode, 2);
}

// openobex's obex_tcp as the sending phone. It pushes to port 650 only, so
// the receiver and the sender share a network namespace of their own
// (root; skipped otherwise): nothing else on the machine sees that port.
TEST(Receive, FromOpenobexSender) {
    const std::string sender = FindProgram("obex_tcp");
    const std::string unshare = FindProgram("unshare");
    const std::string ip = FindProgram("ip");
    if (sender.empty()) GTEST_SKIP() << "obex_tcp (openobex-apps) is not installed";
    if (::geteuid() != 0 || unshare.empty() || ip.empty()) GTEST_SKIP() << "needs root, unshare and ip";
    ScratchFolder home, phone;
    // The endpoint is fixed at 650 because obex_tcp pushes only to that port.
    WriteFile(home / "BtWorld.ini", "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=" + std::string(kPc) +
                                        "\nPushEndpoint=tcp:127.0.0.1:650\n");
    const std::string big = RandomBytes(3 * 1024 * 1024 + 5, 25);
    WriteFile(phone / "big.bin", big);
    WriteFile(phone / "sub/x.txt", "x");
    // An older big.bin is already there, so the incoming one must land as big(1).bin and leave the
    // old file as it was.
    WriteFile(home / "Received/big.bin", "an older one");
    // Arguments: $0 is ip, $1 the home, $2 the cli, $3 obex_tcp, $4 the phone folder. Loopback is
    // brought up in the new namespace. The script waits up to 200 × 0.05 s for the receiver's
    // start line. Sender failures are ignored, because the receiver's output is what gets checked.
    // The second push names a path through "..", and the receiver is stopped and waited for before
    // its output is read.
    const std::string script =
        "set -e\n\"$0\" link set lo up\n"
        "TAVRIN_HOME=\"$1\" TAVRIN_BT_WORLD=\"$1/BtWorld.ini\" \"$2\" receive --yes >\"$1/out\" 2>\"$1/err\" &\n"
        "receiver=$!\n"
        "for i in $(seq 1 200); do grep -q '^receiving on' \"$1/err\" && break; sleep 0.05; done\n"
        "cd \"$4\"\n\"$3\" big.bin 127.0.0.1 >\"$1/sender1.log\" 2>&1 || true\n"
        "\"$3\" ../\"$(basename \"$4\")\"/sub/x.txt 127.0.0.1 >\"$1/sender2.log\" 2>&1 || true\n"
        "kill -TERM $receiver; wait $receiver\n";
    RunOptions options;
    options.limit = std::chrono::seconds(90);
    // unshare -n runs the whole script in a fresh network namespace, so port 650 is private to it.
    const RunResult result = tavrin::e2e::Run({unshare, "-n", "--", "sh", "-c", script, ip, home.path(), TAVRIN_CLI, sender,
                                  phone.path()},
                                 options);
    // Under set -e the final wait hands on the receiver's status, so 0 here also means receive
    // ended cleanly on TERM.
    ASSERT_EQ(result.exitCode, 0) << result.err << ReadFile(home / "err");
    const std::string out = ReadFile(home / "out");
    EXPECT_THAT(out, HasSubstr("received big(1).bin from 127.0.0.1:")) << out << ReadFile(home / "sender1.log");
    EXPECT_EQ(ReadFile(home / "Received/big(1).bin"), big);
    EXPECT_EQ(ReadFile(home / "Received/big.bin"), "an older one");
    EXPECT_THAT(out, HasSubstr("received x.txt from ")) << out << ReadFile(home / "sender2.log");
    EXPECT_EQ(ReadFile(home / "Received/x.txt"), "x") << "a path in the name lands as its base name";
}

}  // namespace
}  // namespace tavrin::e2e
