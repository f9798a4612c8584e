// A send run to several phones at once, against the stand-in stacks and
// one virtual phone per device: what the lists hold after (states, which
// phones an entry still lacks), the hints naming each phone, the counters,
// and each phone's inbox byte for byte; a second press that sends only what
// a phone still lacks; the limit of sessions per radio.
#include "app/phone/BTRun.h"
#include "app/phone/BTSend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/model/PhoneList.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/phone/SendRunLists.h"
#include "tests/phone/WorkerRig.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::phone {
namespace {

namespace fs = std::filesystem;
using model::ListKind;
using vphonetest::Vphone;

constexpr int kGuardMs = 30000;
const char* const kNames[] = {"Alpha", "Bravo", "Charlie"};
const char* const kAddresses[] = {"(00:11:22:33:44:01)", "(00:11:22:33:44:02)", "(00:11:22:33:44:03)"};

// One radio on the Microsoft stack that sees the three phones; a phone
// whose port is 0 has no server behind its address.
std::string World(const std::vector<std::uint16_t>& ports) {
    std::string text = "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\n";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        text += "[Device" + std::to_string(i + 1) + "]\nAddress=" + kAddresses[i] + "\nName=" + kNames[i] +
                "\nClassOfDevice=0x5A020C\nService1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" +
                std::to_string(ports[i] == 0 ? 9 : ports[i]) + "\n";
    }
    return text;
}

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The phones, each a vphone with its own inbox ("none": nothing listens).
struct Phones {
    explicit Phones(const std::vector<std::vector<std::string>>& switches) {
        for (std::size_t i = 0; i < switches.size(); ++i) inboxes.push_back(std::make_unique<testsupport::ScratchFolder>());
        for (std::size_t i = 0; i < switches.size(); ++i) Start(i, switches[i], 0);
    }
    // (Re)starts phone i with `args` on `port` (0: any).
    void Start(std::size_t i, const std::vector<std::string>& args, std::uint16_t port) {
        if (servers.size() <= i) servers.resize(i + 1);
        if (ports.size() <= i) ports.resize(i + 1);
        servers[i].reset();
        if (!args.empty() && args[0] == "none") {
            ports[i] = 0;
            return;
        }
        std::vector<std::string> all{"--tcp", "127.0.0.1:" + std::to_string(port), "--inbox", inboxes[i]->path()};
        all.insert(all.end(), args.begin(), args.end());
        servers[i] = std::make_unique<Vphone>(all);
        ports[i] = servers[i]->Port();
    }
    // The files phone i holds, sorted.
    std::vector<std::string> Inbox(std::size_t i) const {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(inboxes[i]->path())) names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::unique_ptr<testsupport::ScratchFolder>> inboxes;
    std::vector<std::unique_ptr<Vphone>> servers;
    std::vector<std::uint16_t> ports;
};

// The workers (test::WorkerRig) and what a several-phones case does with them.
class Workers : public test::WorkerRig {
public:

    // A scan round fills the device list from the world.
    void Scan(const std::vector<std::uint16_t>& ports) {
        world.Write(World(ports));
        TBTRun run(device, keys, "4826");
        ASSERT_TRUE(Await([&] { return run.Suspended(); }));
    }
    // The usual current list: only Ready (5000 bytes) and Failed (70000)
    // are sent; Gone's file is missing.
    void FillList() {
        test::AddFileEntry(lists, scratch.path(), "Downloading", 0, 1000);
        test::AddFileEntry(lists, scratch.path(), "Ready", 1, 5000);
        test::AddFileEntry(lists, scratch.path(), "Gone", 1, 0, true);
        test::AddFileEntry(lists, scratch.path(), "Failed", 3, 70000);
        test::AddFileEntry(lists, scratch.path(), "Broken", 4, 1000);
        lists.RebuildCurrentView();
    }
    // Sends to `phones` and waits for the run's end.
    void Send(const std::vector<std::string>& phones, TSendOptions options = {3000, 3000, 0}) {
        panel.Clear();
        ASSERT_TRUE(device.Gate().TryBegin(TransferKind::BluetoothSend));
        TBTSend send(device, phones, options);
        ASSERT_TRUE(Await([&] { return send.Finished(); }));
        mostSessions = send.MostSessionsAtOnce();
    }
    std::vector<std::string> Sorted(ListKind list) const {
        auto states = test::EntryStates(lists, list);
        std::sort(states.begin(), states.end());
        return states;
    }
    // Title -> the names of the phones its current entry still lacks.
    std::map<std::string, std::string> Lacking() const {
        std::map<std::string, std::string> out;
        for (const std::string& line : lists.Snapshot(ListKind::Current)) {
            model::TFileInfo entry;
            model::DecodeEntry(line, entry);
            std::string names;
            for (const std::string& key : model::LackingPhones(entry)) {
                for (int i = 0; i < 3; ++i) {
                    if (key == kAddresses[i]) names += std::string(names.empty() ? "" : ",") + kNames[i];
                }
            }
            if (!names.empty()) out[entry.Title] = names;
        }
        return out;
    }
    std::string FileBytes(const std::string& title) const { return Content(fs::path(scratch.path()) / (title + ".jar")); }
    static bool Await(const std::function<bool()>& done) { return test::AwaitHandlingMessages(done, kGuardMs); }

    std::size_t mostSessions = 0;
};

const std::vector<std::string> kAll{kAddresses[0], kAddresses[1], kAddresses[2]};

struct SeveralCase {
    const char* name;
    std::vector<std::vector<std::string>> phones;  // vphone switches per phone
    std::vector<std::string> current;              // left in the current list, sorted
    std::vector<std::string> history;              // sorted
    std::map<std::string, std::string> lacking;    // title -> phones that still lack it
    std::vector<std::vector<std::string>> inboxes;
    std::vector<std::string> hints;                // a phone's hints in order (phones not named: unchecked)
    std::uint32_t success, failure, timeout;
};
void PrintTo(const SeveralCase& c, std::ostream* out) { *out << c.name; }

class SeveralPhones : public ::testing::TestWithParam<SeveralCase> {};

TEST_P(SeveralPhones, EachPhoneGetsWhatItTakesAndEntriesRememberWhoLacksThem) {
    const SeveralCase& c = GetParam();
    Workers w;
    Phones phones(c.phones);
    w.Scan(phones.ports);
    w.FillList();
    w.Send(kAll);

    EXPECT_EQ(w.Sorted(ListKind::Current), c.current);
    EXPECT_EQ(w.Sorted(ListKind::History), c.history);
    EXPECT_EQ(w.Lacking(), c.lacking);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(phones.Inbox(i), c.inboxes[i]) << kNames[i];
        for (const std::string& file : phones.Inbox(i)) {
            EXPECT_EQ(Content(fs::path(phones.inboxes[i]->path()) / file), w.FileBytes(file.substr(0, file.size() - 4)))
                << kNames[i] << " " << file;
        }
    }
    // Each phone's hints come in its own order (the phones interleave).
    const auto hints = w.panel.Only("hint ");
    for (const char* name : kNames) {
        std::vector<std::string> own, expected;
        for (const std::string& h : hints) {
            if (h.rfind(std::string("hint ") + name + ": ", 0) == 0 && h.find("文件发送中") == std::string::npos &&
                h.find("请查看手机") == std::string::npos) {
                own.push_back(h.substr(5));
            }
        }
        for (const std::string& h : c.hints) {
            if (h.rfind(std::string(name) + ": ", 0) == 0) expected.push_back(h);
        }
        if (!expected.empty()) {
            EXPECT_EQ(own, expected) << name;
        }
    }
    EXPECT_EQ(w.device.Counters().success, c.success);
    EXPECT_EQ(w.device.Counters().failure, c.failure);
    EXPECT_EQ(w.device.Counters().timeout, c.timeout);
    const auto calls = w.panel.Calls();
    EXPECT_EQ(calls.front(), "buttons off");
    EXPECT_EQ(calls.back(), "run ended");
    EXPECT_EQ(calls[calls.size() - 2], "buttons on");
    EXPECT_TRUE(w.panel.Has("progress 100")) << "the whole run's bar reaches its end";
    EXPECT_EQ(w.device.Gate().Current(), TransferKind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Three, SeveralPhones,
    ::testing::Values(
        // Bravo's user declines the first object of its session; Charlie's
        // link drops inside its second file.
        SeveralCase{"acceptsDeclinesDrops",
                    {{}, {"--reject", "C3"}, {"--drop-after", "20000"}},
                    {"Broken:4", "Downloading:0", "Failed:3", "Ready:3"},
                    {"Gone:6"},
                    {{"Ready", "Bravo"}, {"Failed", "Charlie"}},
                    {{"Failed.jar", "Ready.jar"}, {"Failed.jar"}, {"Ready.jar"}},
                    {"Alpha: 蓝牙发送 设备连接中", "Alpha: 蓝牙发送 设备已连接", "Alpha: Ready 成功,请手机安装",
                     "Alpha: Failed 成功,请手机安装",
                     "Bravo: 蓝牙发送 设备连接中", "Bravo: 蓝牙发送 设备已连接", "Bravo: Ready  发送失败",
                     "Bravo: Failed 成功,请手机安装",
                     "Charlie: 蓝牙发送 设备连接中", "Charlie: 蓝牙发送 设备已连接", "Charlie: Ready 成功,请手机安装",
                     "Charlie: Failed  发送失败"},
                    4, 2, 0},
        SeveralCase{"allAccept",
                    {{}, {}, {}},
                    {"Broken:4", "Downloading:0"},
                    {"Failed:2", "Gone:6", "Ready:2"},
                    {},
                    {{"Failed.jar", "Ready.jar"}, {"Failed.jar", "Ready.jar"}, {"Failed.jar", "Ready.jar"}},
                    {"Alpha: 蓝牙发送 设备连接中", "Alpha: 蓝牙发送 设备已连接", "Alpha: Ready 成功,请手机安装",
                     "Alpha: Failed 成功,请手机安装"},
                    6, 0, 0},
        // Nothing answers at Bravo's address: the others are not held up.
        SeveralCase{"oneAbsent",
                    {{}, {"none"}, {}},
                    {"Broken:4", "Downloading:0", "Failed:3", "Ready:3"},
                    {"Gone:6"},
                    {{"Ready", "Bravo"}, {"Failed", "Bravo"}},
                    {{"Failed.jar", "Ready.jar"}, {}, {"Failed.jar", "Ready.jar"}},
                    {"Bravo: 蓝牙发送 设备连接中", "Bravo: 蓝牙发送 设备连接失败", "Bravo: Ready发送超时",
                     "Bravo: Failed发送超时"},
                    4, 0, 2}),
    [](const ::testing::TestParamInfo<SeveralCase>& info) { return std::string(info.param.name); });

// After a run where Bravo declined and Charlie lost its link, the next press
// to all three sends each entry only to the phones that still lack it.
TEST(SeveralPhonesAgain, ASecondPressSendsOnlyToThePhonesThatLackAnEntry) {
    Workers w;
    Phones phones({{}, {"--reject", "C3"}, {"--drop-after", "20000"}});
    w.Scan(phones.ports);
    w.FillList();
    w.Send(kAll);
    ASSERT_EQ(w.Lacking(), (std::map<std::string, std::string>{{"Ready", "Bravo"}, {"Failed", "Charlie"}}));

    // The same phones, now willing; every inbox emptied.
    phones.Start(1, {}, phones.ports[1]);
    phones.Start(2, {}, phones.ports[2]);
    for (auto& inbox : phones.inboxes) {
        for (const auto& f : fs::directory_iterator(inbox->path())) fs::remove(f.path());
    }
    w.Send(kAll);
    EXPECT_EQ(w.Sorted(ListKind::Current), (std::vector<std::string>{"Broken:4", "Downloading:0"}));
    EXPECT_EQ(w.Sorted(ListKind::History), (std::vector<std::string>{"Failed:2", "Gone:6", "Ready:2"}));
    EXPECT_TRUE(w.Lacking().empty());
    EXPECT_EQ(phones.Inbox(0), std::vector<std::string>{}) << "Alpha had both: nothing doubled";
    EXPECT_EQ(phones.Inbox(1), std::vector<std::string>{"Ready.jar"});
    EXPECT_EQ(phones.Inbox(2), std::vector<std::string>{"Failed.jar"});
    EXPECT_EQ(w.device.Counters().success, 4u + 2u);
    // A history line carries no phone list.
    for (const std::string& line : w.lists.Snapshot(ListKind::History)) {
        model::TFileInfo entry;
        model::DecodeEntry(line, entry);
        EXPECT_EQ(entry.Spare1, "") << entry.Title;
    }
}

// With room for two sessions the third phone waits for one, and still gets
// everything.
TEST(SeveralPhonesLimit, PhonesBeyondTheRadiosSessionsQueue) {
    Workers w;
    Phones phones({{"--accept-delay", "300"}, {"--accept-delay", "300"}, {"--accept-delay", "300"}});
    w.Scan(phones.ports);
    w.FillList();
    w.Send(kAll, TSendOptions{3000, 3000, 2});
    EXPECT_EQ(w.mostSessions, 2u);
    EXPECT_EQ(w.Sorted(ListKind::History), (std::vector<std::string>{"Failed:2", "Gone:6", "Ready:2"}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(phones.Inbox(i), (std::vector<std::string>{"Failed.jar", "Ready.jar"}));
}

// The program closing in the middle: every phone stops at its next packet,
// nothing is counted sent that a phone did not get, and what a phone got is
// remembered.
TEST(SeveralPhonesStop, StoppingLosesAndDoublesNothing) {
    Workers w;
    Phones phones({{}, {"--rate", "64"}, {"--rate", "64"}});
    w.Scan(phones.ports);
    w.FillList();
    ASSERT_TRUE(w.device.Gate().TryBegin(TransferKind::BluetoothSend));
    {
        TBTSend send(w.device, kAll, TSendOptions{3000, 3000, 0});
        // Alpha is fast: it has both files before the slow ones finish Ready.
        ASSERT_TRUE(Workers::Await([&] {
            return phones.Inbox(0) == std::vector<std::string>{"Failed.jar", "Ready.jar"};
        }));
        send.RequestStop();
        ASSERT_TRUE(Workers::Await([&] { return send.Finished(); }));
    }
    EXPECT_EQ(phones.Inbox(0), (std::vector<std::string>{"Failed.jar", "Ready.jar"}));
    // Whatever Bravo and Charlie completed, each entry still in the current
    // list names exactly the phones without its file (Alpha has both, so
    // every such entry is on some phone).
    for (const std::string& line : w.lists.Snapshot(ListKind::Current)) {
        model::TFileInfo entry;
        model::DecodeEntry(line, entry);
        if (entry.State == 0 || entry.State == 4) continue;
        EXPECT_EQ(entry.State, 3) << entry.Title;
        std::vector<std::string> without;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto inbox = phones.Inbox(i);
            if (std::find(inbox.begin(), inbox.end(), entry.FileName) == inbox.end()) without.push_back(kAddresses[i]);
        }
        // No phone has it: nothing is named, the next run sends it to all.
        if (without.size() == 3) without.clear();
        EXPECT_EQ(model::LackingPhones(entry), without) << entry.Title;
    }
    EXPECT_EQ(w.device.Counters().success, phones.Inbox(0).size() + phones.Inbox(1).size() + phones.Inbox(2).size());
}

}  // namespace
}  // namespace tavrin::phone
