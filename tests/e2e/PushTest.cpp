// `tavrin-cli push` through the stand-in stacks of a virtual radio world to
// a real OBEX server process: the virtual phone (vphone) for every stack and
// for the phone's refusals and silences, and an independent OBEX receiver
// from Debian (openobex's obex_tcp) compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/Cli.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/TestFiles.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

constexpr const char* kPhone = "(00:11:22:33:44:55)";

// The first line of `path` that starts with `prefix`, waiting for it (a
// guard against a hang, not a timing check).
std::optional<std::string> AwaitLine(const std::string& path, const std::string& prefix) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// vphone on a free loopback port, saving into its own inbox.
class VirtualPhone {
public:
    explicit VirtualPhone(const std::vector<std::string>& switches = {})
        : process_(Arguments(switches, inbox_.path()), log_ / "vphone.log") {
        const auto line = AwaitLine(log_ / "vphone.log", "listening ");
        if (!line) throw std::runtime_error("vphone did not start");
        port_ = std::stoi(line->substr(10));
    }
    std::string Endpoint() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    std::string Inbox(const std::string& name) const { return inbox_ / name; }
    std::string Log() const { return ReadFile(log_ / "vphone.log"); }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& switches, const std::string& inbox) {
        std::vector<std::string> args{TAVRIN_VPHONE, "--tcp", "127.0.0.1:0", "--inbox", inbox};
        args.insert(args.end(), switches.begin(), switches.end());
        return args;
    }

    ScratchFolder inbox_, log_;
    ChildProcess process_;
    int port_ = 0;
};

// A world where only `stack` is ready, with one radio of it and the phone
// offering Object Push on channel 9 at `endpoint`.
std::string World(const std::string& stack, const std::string& endpoint, const std::string& device = kPhone) {
    return "[Stacks]\n" + stack + "=ready\n"
           "[Radio1]\nStack=" + stack + "\nAddress=(00:0A:3A:11:22:33)\nName=PC\n"
           "[Device1]\nAddress=" + device + "\nName=Phone\nClassOfDevice=0x5A020C\n"
           "Service1=0x1105,OBEX Object Push,9," + endpoint + "\n";
}

class Push : public ::testing::Test {
protected:
    // tavrin-cli push with the world in effect, run in the work folder.
    RunResult Run(const std::string& world, std::vector<std::string> args) {
        WriteFile(work / "BtWorld.ini", world);
        args.insert(args.begin(), {TAVRIN_CLI, "push"});
        RunOptions options;
        options.cwd = work.path();
        options.extraEnv = {"LC_ALL=C", "LANG=C", "TAVRIN_BT_WORLD=" + (work / "BtWorld.ini")};
        options.limit = std::chrono::seconds(120);
        return tavrin::e2e::Run(args, options);
    }

    ScratchFolder work;
};

TEST_F(Push, SendsFilesThroughEveryStack) {
    const std::string photo = RandomBytes(70 * 1024 + 3, 1);
    WriteFile(work / "photo.jpg", photo);
    WriteFile(work / "empty.txt", "");
    for (const char* stack : {"Microsoft", "BlueSoleil", "Widcomm", "Toshiba"}) {
        VirtualPhone phone({"--packet-size", "4096"});
        const RunResult result = Run(World(stack, phone.Endpoint()), {kPhone, "photo.jpg", "empty.txt"});
        EXPECT_EQ(result.exitCode, 0) << stack << "\n" << result.err;
        EXPECT_EQ(result.out, "ok photo.jpg\nok empty.txt\n") << stack;
        EXPECT_EQ(ReadFile(phone.Inbox("photo.jpg")), photo) << stack;
        EXPECT_TRUE(fs::exists(phone.Inbox("empty.txt"))) << stack;
    }
}

TEST_F(Push, ReportsRefusalsDropsAndSilenceWithTheSystemsTexts) {
    WriteFile(work / "a.bin", RandomBytes(20000, 2));
    WriteFile(work / "b.bin", RandomBytes(10, 3));
    struct Case {
        std::vector<std::string> phoneSwitches;
        std::vector<std::string> cliOptions;
        std::string first;   // what the first file's line starts with
        std::string second;  // what the second file's line starts with
    };
    const Case cases[] = {
        // A declined object leaves the session open for the next one.
        {{"--reject", "C3:Declined by user"}, {}, "failed a.bin: OBEX Error: ($C3) Forbidden Declined by user", "ok b.bin"},
        {{"--reject", "CD"}, {}, "failed a.bin: OBEX Error: ($CD) Requested Entity Too Large", "ok b.bin"},
        // A link that goes down mid-object ends the session.
        {{"--drop-after", "5000", "--packet-size", "1024"}, {}, "failed a.bin: System Error.  Code: 10053.",
         "failed b.bin: Client not connected."},
        // A phone that never answers its Connect.
        {{"--stall"}, {"--read-timeout", "1500"}, "failed a.bin: System Error.  Code: 10053.",
         "failed b.bin: System Error.  Code: 10053."},
    };
    for (const Case& c : cases) {
        VirtualPhone phone(c.phoneSwitches);
        std::vector<std::string> args{kPhone, "a.bin", "b.bin"};
        args.insert(args.end(), c.cliOptions.begin(), c.cliOptions.end());
        const RunResult result = Run(World("Microsoft", phone.Endpoint()), args);
        EXPECT_EQ(result.exitCode, 1) << c.first;
        const auto nl = result.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << result.out << result.err;
        EXPECT_THAT(result.out.substr(0, nl), StartsWith(c.first));
        EXPECT_THAT(result.out.substr(nl + 1), StartsWith(c.second));
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << "one line per file";
        EXPECT_FALSE(fs::exists(phone.Inbox("a.bin"))) << "nothing half-written";
    }
}

TEST_F(Push, ConnectFailuresFailEveryFile) {
    WriteFile(work / "a.bin", "x");
    VirtualPhone phone;
    struct Case {
        std::string stack;
        std::string world;
        std::vector<std::string> options;
        std::string text;
    };
    const Case cases[] = {
        // The Microsoft stack waits for a device that is not there until
        // ConnectTimeOut.
        {"Microsoft", World("Microsoft", phone.Endpoint(), "(00:00:00:00:00:99)"), {"--connect-timeout", "1000"},
         "System Error.  Code: 10060."},
        // The phone's endpoint is closed: the connect is refused.
        {"Microsoft", World("Microsoft", "tcp:127.0.0.1:1"), {},
         "System Error.  Code: 10061. No connection could be made because the target machine actively refused it."},
        {"BlueSoleil", World("BlueSoleil", "tcp:127.0.0.1:1"), {}, "General failure."},
        {"Widcomm", World("Widcomm", "tcp:127.0.0.1:1"), {}, "Unable create COM port association."},
        {"none", "[Stacks]\nMicrosoft=absent\n", {}, "Bluetooth transport not available."},
        {"no radio", "[Stacks]\nMicrosoft=installed\n", {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{kPhone, "a.bin", "a.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = Run(c.world, args);
        EXPECT_EQ(result.exitCode, 1) << c.stack << result.err;
        const auto nl = result.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << c.stack << ": " << result.out << result.err;
        EXPECT_THAT(result.out.substr(0, nl), StartsWith("failed a.bin: " + c.text)) << c.stack;
        EXPECT_EQ(result.out.substr(0, nl + 1), result.out.substr(nl + 1)) << "both files fail alike";
    }
    EXPECT_THAT(phone.Log(), Not(HasSubstr("received")));
}

// A FIFO would wait for a writer and a device has no end: each fails at
// once with its own line, and the files after it still go.
TEST_F(Push, RefusesFilesThatAreNotRegular) {
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    WriteFile(work / "a.bin", "abc");
    VirtualPhone phone;
    const RunResult result = Run(World("Microsoft", phone.Endpoint()), {kPhone, "pipe", "/dev/zero", "a.bin"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "failed pipe: Not a regular file.\nfailed /dev/zero: Not a regular file.\nok a.bin\n");
    EXPECT_EQ(ReadFile(phone.Inbox("a.bin")), "abc");
}

TEST_F(Push, UsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{kPhone}, {"00:11:22:33:44:55", "a"},
                                                 {kPhone, "a", "--packet-size", "0"}, {kPhone, "a", "--bogus"},
                                                 {kPhone, "a", "--pin"}}) {
        const RunResult result = Run("", args);
        EXPECT_EQ(result.exitCode, 2) << args.back();
        EXPECT_TRUE(result.out.empty());
        EXPECT_FALSE(result.err.empty());
    }
}

// ---- Several phones at once -------------------------------------------------

// A world where only `stack` is ready and its radio sees one phone per
// endpoint, (00:11:22:33:44:01), (00:11:22:33:44:02), ...
std::string WorldOfPhones(const std::string& stack, const std::vector<std::string>& endpoints) {
    std::string text = "[Stacks]\n" + stack + "=ready\n[Radio1]\nStack=" + stack + "\nAddress=(00:0A:3A:11:22:33)\nName=PC\n";
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        text += "[Device" + std::to_string(i + 1) + "]\nAddress=(00:11:22:33:44:0" + std::to_string(i + 1) +
                ")\nName=Phone" + std::to_string(i + 1) + "\nClassOfDevice=0x5A020C\n"
                "Service1=0x1105,OBEX Object Push,9," + endpoints[i] + "\n";
    }
    return text;
}

// The output's lines, sorted (the phones' lines interleave).
std::vector<std::string> SortedLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct SeveralCase {
    const char* stack;
    std::vector<std::vector<std::string>> phones;  // vphone switches; "none": nothing listens
    std::vector<std::string> lines;                // sorted
    int exitCode;
};

TEST_F(Push, SeveralPhonesAtOnceEachGetEveryFile) {
    const std::string photo = RandomBytes(70 * 1024 + 3, 21);
    const std::string tune = RandomBytes(3000, 22);
    WriteFile(work / "photo.jpg", photo);
    WriteFile(work / "tune.mid", tune);
    const std::string p1 = "(00:11:22:33:44:01) ", p2 = "(00:11:22:33:44:02) ", p3 = "(00:11:22:33:44:03) ";
    const SeveralCase cases[] = {
        {"Microsoft", {{}, {}, {}},
         {p1 + "ok photo.jpg", p1 + "ok tune.mid", p2 + "ok photo.jpg", p2 + "ok tune.mid", p3 + "ok photo.jpg",
          p3 + "ok tune.mid"}, 0},
        // Every stand-in stack gives each phone a link of its own.
        {"BlueSoleil", {{}, {}}, {p1 + "ok photo.jpg", p1 + "ok tune.mid", p2 + "ok photo.jpg", p2 + "ok tune.mid"}, 0},
        {"Widcomm", {{}, {}}, {p1 + "ok photo.jpg", p1 + "ok tune.mid", p2 + "ok photo.jpg", p2 + "ok tune.mid"}, 0},
        {"Toshiba", {{}, {}}, {p1 + "ok photo.jpg", p1 + "ok tune.mid", p2 + "ok photo.jpg", p2 + "ok tune.mid"}, 0},
        // One declines its first object, one is not there: the third is
        // not held up, and the status says not every phone got every file.
        {"Microsoft", {{}, {"--reject", "C3"}, {"none"}},
         {p1 + "ok photo.jpg", p1 + "ok tune.mid", p2 + "failed photo.jpg: OBEX Error: ($C3) Forbidden",
          p2 + "ok tune.mid",
          p3 + "failed photo.jpg: System Error.  Code: 10061. No connection could be made because the target machine actively refused it.",
          p3 + "failed tune.mid: System Error.  Code: 10061. No connection could be made because the target machine actively refused it."},
         1},
    };
    for (const SeveralCase& c : cases) {
        std::vector<std::unique_ptr<VirtualPhone>> phones;
        std::vector<std::string> endpoints, addresses;
        for (std::size_t i = 0; i < c.phones.size(); ++i) {
            const bool none = !c.phones[i].empty() && c.phones[i][0] == "none";
            phones.push_back(none ? nullptr : std::make_unique<VirtualPhone>(c.phones[i]));
            endpoints.push_back(none ? "tcp:127.0.0.1:1" : phones.back()->Endpoint());
            addresses.push_back("(00:11:22:33:44:0" + std::to_string(i + 1) + ")");
        }
        std::string list;
        for (const std::string& a : addresses) list += (list.empty() ? "" : ",") + a;
        const RunResult result = Run(WorldOfPhones(c.stack, endpoints), {list, "photo.jpg", "tune.mid"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.stack << "\n" << result.err;
        EXPECT_EQ(SortedLines(result.out), c.lines) << c.stack;
        for (std::size_t i = 0; i < phones.size(); ++i) {
            if (!phones[i]) continue;
            const std::string prefix = addresses[i] + " ok ";
            for (const auto& [name, bytes] : {std::pair{"photo.jpg", photo}, std::pair{"tune.mid", tune}}) {
                const bool ok = std::find(c.lines.begin(), c.lines.end(), prefix + name) != c.lines.end();
                if (ok) {
                    EXPECT_EQ(ReadFile(phones[i]->Inbox(name)), bytes) << c.stack << " " << addresses[i] << " " << name;
                } else {
                    EXPECT_FALSE(fs::exists(phones[i]->Inbox(name))) << c.stack << " " << addresses[i] << " " << name;
                }
            }
        }
    }
}

// True while something listens on TCP port `port` (IPv4 or IPv6).
bool Listening(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0 && state == "0A") return true;
        }
    }
    return false;
}

// openobex's obex_tcp as the receiving phone. It listens on the fixed port
// 650 (so it needs root), serves one session and ends; it saves each object
// in its working folder. A port left in TIME_WAIT by an earlier session
// makes it fail to listen for up to a minute, so starting is retried.
TEST_F(Push, InteroperatesWithOpenobexReceiver) {
    const std::string receiver = FindProgram("obex_tcp");
    if (receiver.empty()) GTEST_SKIP() << "obex_tcp (openobex-apps) is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "obex_tcp listens on port 650, which needs root";
    if (Listening(650)) GTEST_SKIP() << "port 650 is taken by another program";

    // obex_tcp announces 1024 bytes in its Connect response, so 1018 bytes
    // fill exactly one data packet.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"zero.bin", ""},
        {"one.bin", RandomBytes(1, 11)},
        {"exact.bin", RandomBytes(1024 - 6, 12)},
        {"big.bin", RandomBytes(5 * 1024 * 1024, 13)},
    };
    for (const auto& [name, bytes] : files) WriteFile(work / name, bytes);
    ScratchFolder received;

    RunResult served;
    std::thread server;
    for (int attempt = 0; attempt < 75 && !Listening(650); ++attempt) {
        if (server.joinable()) server.join();  // it could not listen: ended already
        server = std::thread([&] {
            RunOptions options;
            options.cwd = received.path();
            options.limit = std::chrono::seconds(90);
            served = tavrin::e2e::Run({receiver}, options);
        });
        for (int i = 0; i < 20 && !Listening(650); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Listening(650)) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!Listening(650)) {
        server.join();
        GTEST_SKIP() << "obex_tcp could not listen on port 650: " << served.out;
    }

    std::vector<std::string> args{kPhone};
    for (const auto& file : files) args.push_back(file.first);
    const RunResult result = Run(World("Microsoft", "tcp:127.0.0.1:650"), args);
    server.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ok zero.bin\nok one.bin\nok exact.bin\nok big.bin\n");
    for (const auto& [name, bytes] : files) {
        if (bytes.empty()) continue;  // obex_tcp takes an object without body bytes for a delete and saves nothing
        EXPECT_EQ(ReadFile(received / name), bytes) << name;
    }
    EXPECT_THAT(served.out, HasSubstr("HEADER_LENGTH = 0")) << "the empty object arrived with its Length header";
}

}  // namespace
}  // namespace tavrin::e2e
