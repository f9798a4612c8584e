// The Toshiba service search: how one analysed entry becomes a service, the
// order of the stack calls, the local database, and a completion that never
// comes.
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFStacks.h"
#include "stackabi/BFToshibaRecords.h"
#include "tests/bluetooth/StackWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::bluetooth {
namespace {

using namespace stackabi;

using testing::InOrder;
using testing::ScopedEnv;
using testing::StackWorld;

// ---- One analysed entry ---------------------------------------------------

TBtUUID2 Uuid(BFDword size, std::initializer_list<std::uint8_t> bytes) {
    // The UUID is zero-initialised, so bytes past the given list stay 0. size tells how many bytes
    // the stack reports for the UUID; the cases use 2, 4 or 16.
    TBtUUID2 uuid{};
    uuid.size = size;
    std::copy(bytes.begin(), bytes.end(), uuid.bytes);
    return uuid;
}

// The base UUID with the 32-bit value in bytes 0-3, as the stack expands it.
TBtUUID2 Short(BFDword size, std::uint32_t value) {
    // Example: Short(2, 0x1105) puts 0x00, 0x00, 0x11, 0x05 in bytes 0-3, followed by the fixed
    // tail bytes.
    return Uuid(size, {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0x00, 0x00, 0x10, 0x00,
                       0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB});
}

// The analyser stands in for the stack: descriptor i reports what the table
// says (or fails).
struct Protocol {
    // The value the fake analyser returns for this descriptor; false makes the analysis of that
    // descriptor fail.
    bool analysed;
    // Copied into the parameter's flags, which tell whether it reports a PSM, a server channel, or
    // both.
    BFDword flags;
    std::uint8_t channel;
};

struct EntryCase {
    const char* name;
    std::vector<TBtUUID2> classIds;  // empty: no class id list
    std::string nameBytes;
    // The length the stack reports, which can be shorter than nameBytes. NameCutAtItsLength uses 6
    // on "Object Push" and expects "Object".
    BFDword nameLength;
    std::vector<Protocol> protocols;
    TGUID uuid;
    std::uint16_t uuid16;
    std::string serviceName;
    std::uint8_t channel;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// The GUID a 128-bit entry should give. Its fields are the OneTwentyEightBit UUID bytes read in
// order, and the expected uuid16 of 0x5678 is that case's bytes 2 and 3.
const TGUID kCustom{0x12345678, 0x9ABC, 0xDEF0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};

class ToshibaEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ToshibaEntryTest, BecomesService) {
    const EntryCase& c = GetParam();
    // Each descriptor's length field is set to its own index and used only as a tag. The analyser
    // callback reads it to find the matching row in c.protocols.
    std::vector<TBtProtocolDescriptor2> descriptors(c.protocols.size());
    for (std::size_t i = 0; i < descriptors.size(); ++i) descriptors[i].length = static_cast<BFDword>(i);
    TBtAnalyzedAttr2 entry{};
    // An attribute's flag bit is set only when the case supplies data for it, so an empty list in
    // the case means the entry lacks that attribute entirely.
    if (!c.classIds.empty()) {
        entry.flags |= kTosAttrClassIdList;
        entry.classIdCount = static_cast<BFDword>(c.classIds.size());
        entry.classIds = c.classIds.data();
    }
    if (!c.nameBytes.empty()) {
        entry.flags |= kTosAttrServiceName;
        entry.name = c.nameBytes.data();
        entry.nameLength = c.nameLength;
    }
    if (!descriptors.empty()) {
        entry.flags |= kTosAttrProtocolDescriptorList;
        entry.protocolCount = static_cast<BFDword>(descriptors.size());
        entry.protocols = descriptors.data();
    }
    // Counts analyser calls. The final check only bounds them by the number of descriptors, so the
    // function is free to stop early once it has a channel.
    int asked = 0;
    const auto service = stacks::ServiceFromToshibaEntry(
        entry, [&](const TBtProtocolDescriptor2& d, TBtProtocolParameter2& p) {
            // Every call must get a parameter of size 19 with its flags cleared, so flags from one
            // descriptor cannot carry over into the next.
            EXPECT_EQ(p.size, 19u);
            EXPECT_EQ(p.flags, 0u);  // zeroed for each call
            ++asked;
            // at() throws if the function passes a descriptor that does not belong to this entry.
            const Protocol& protocol = c.protocols.at(d.length);
            p.flags = protocol.flags;
            p.serverChannel = protocol.channel;
            return protocol.analysed;
        });
    EXPECT_EQ(service.UUID, c.uuid);
    EXPECT_EQ(service.UUID16, c.uuid16);
    EXPECT_EQ(service.Name, c.serviceName);
    EXPECT_EQ(service.Channel, c.channel);
    EXPECT_LE(asked, static_cast<int>(c.protocols.size()));
}

// SixteenBit takes only the first of two class ids (0x1105). 0x12341106 keeps 0x1106. With no
// class list the UUID stays zero but the name is still read. The first server channel (9) wins
// over a PSM-only descriptor and a later channel 4. A failed first analysis is skipped, so channel
// 7 is used.
INSTANTIATE_TEST_SUITE_P(
    Entries, ToshibaEntryTest,
    ::testing::Values(
        EntryCase{"SixteenBit", {Short(2, 0x1105), Short(2, 0x1101)}, "OPP", 3, {}, OBEXObjectPushServiceClass_UUID,
                  0x1105, "OPP", 0},
        EntryCase{"ThirtyTwoBitKeepsBytesTwoAndThree", {Short(4, 0x12341106)}, "", 0, {}, ShortUUIDToGUID(0x1106),
                  0x1106, "", 0},
        EntryCase{"OneTwentyEightBit",
                  {Uuid(16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                             0x77, 0x88})},
                  "", 0, {}, kCustom, 0x5678, "", 0},
        EntryCase{"NoClassListLeavesUuidZero", {}, "Name", 4, {}, TGUID{}, 0, "Name", 0},
        // The stack's length bounds the name; a NUL inside ends it early.
        EntryCase{"NameCutAtItsLength", {Short(2, 0x1105)}, "Object Push", 6, {}, OBEXObjectPushServiceClass_UUID,
                  0x1105, "Object", 0},
        EntryCase{"NameEndsAtNul", {Short(2, 0x1105)}, std::string("Push\0xx", 7), 7, {},
                  OBEXObjectPushServiceClass_UUID, 0x1105, "Push", 0},
        // L2CAP reports a PSM, RFCOMM the channel: the first server channel wins.
        EntryCase{"ChannelFromFirstServerChannel",
                  {Short(2, 0x1105)},
                  "",
                  0,
                  {{true, kTosParamProtocolUuid | kTosParamPsm, 0},
                   {true, kTosParamProtocolUuid | kTosParamServerChannel, 9},
                   {true, kTosParamServerChannel, 4}},
                  OBEXObjectPushServiceClass_UUID,
                  0x1105,
                  "",
                  9},
        EntryCase{"FailedAnalysisIsPassedOver",
                  {Short(2, 0x1105)},
                  "",
                  0,
                  {{false, kTosParamServerChannel, 5}, {true, kTosParamServerChannel, 7}},
                  OBEXObjectPushServiceClass_UUID,
                  0x1105,
                  "",
                  7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Through the stand-in stack ------------------------------------------

const std::string kWorld =
    "[Stacks]\nToshiba=ready\n"
    "[Radio1]\nStack=Toshiba\nAddress=(00:0E:6D:00:00:04)\nName=Tosh\n"
    "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nPaired=1\n"
    "Service1=0x1101,Serial,3,\nService2=0x1105,OBEX Object Push,9,tcp:127.0.0.1:6500\n"
    "[Device2]\nAddress=(00:AA:BB:CC:DD:EE)\nName=Unpaired\nPaired=0\nService1=0x1105,Push,4,\n";

// Builds a world where only Toshiba is ready, then takes its first radio. value() throws if the
// API finds no radio.
class ToshibaStack {
public:
    ToshibaStack() {
        world_.AddAll();
        world_.Write(kWorld);
        winsock_ = std::make_unique<TBFWinsock>(TBFLibrarySearch::Only(world_.Stacks()));
        api_ = std::make_unique<TBFAPI>(*winsock_, TBFLibrarySearch::Only(world_.Stacks()));
        radio_ = FirstRadio(*api_).value();
    }
    // fromCache selects the database lookup instead of a fresh search. waitMs bounds the wait for
    // the stack's completion; the silent test passes 100.
    TBFBluetoothServices Services(const std::string& address, bool fromCache, int waitMs = 10000) {
        return EnumServices(*api_, address, fromCache, &radio_, waitMs);
    }
    const StackWorld& World() const { return world_; }

private:
    // Members are destroyed in reverse order: the API goes before the Winsock object it was built
    // on, and the world goes last, taking its environment variables and scratch folder with it.
    StackWorld world_;
    std::unique_ptr<TBFWinsock> winsock_;
    std::unique_ptr<TBFAPI> api_;
    TBFBluetoothRadio radio_;
};

// Counts exact matches only, unlike AnyStartsWith.
std::size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// ClearCalls drops what construction logged, such as the radio lookup, so the log holds only the
// search's calls.
TEST(ToshibaServices, FreshSearchCallsTheStackInOrderAndFreesWhatItGot) {
    ToshibaStack stack;
    stack.World().ClearCalls();
    const auto services = stack.Services("(00:11:22:33:44:55)", false);
    ASSERT_EQ(services.Count(), 2u);
    EXPECT_EQ(services[1].Name, "OBEX Object Push");
    EXPECT_EQ(services[1].Channel, 9);

    const auto calls = stack.World().Calls();
    // InOrder allows other calls between these, so the check pins the sequence without pinning
    // every call.
    EXPECT_TRUE(InOrder(calls, {"TosBtAPI:BtMakeServiceSearchPattern2(1)", "TosBtAPI:BtMakeAttributeIDList2(24594)",
                                "TosBtAPI:BtConnectSDP(4033)", "TosBtAPI:BtServiceSearchAttribute2(4035)",
                                "TosBtAPI:BtDisconnectSDP()", "TosBtAPI:BtRefreshSDDB2(4036)",
                                "TosBtAPI:BtMemFree()", "TosBtAPI:BtAnalyzeServiceAttributeLists2(24594)",
                                "TosBtAPI:BtFreePBTANALYZEDATTRLIST2()"}))
        << testing::Joined(calls);
    // The refreshed list, the id list, the pattern and the search's lists.
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtMemFree()"), 4u) << testing::Joined(calls);
}

// An address that is not in the world: no attribute search runs, but the connect is still followed
// by a disconnect and a refresh.
TEST(ToshibaServices, UnknownDeviceGivesEmptyListButStillDisconnectsAndRefreshes) {
    ToshibaStack stack;
    stack.World().ClearCalls();
    EXPECT_TRUE(stack.Services("(00:99:99:99:99:99)", false).Empty());
    const auto calls = stack.World().Calls();
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtServiceSearchAttribute2(4035)"), 0u);
    EXPECT_TRUE(InOrder(calls, {"TosBtAPI:BtConnectSDP(4033)", "TosBtAPI:BtDisconnectSDP()",
                                "TosBtAPI:BtRefreshSDDB2(4036)"}))
        << testing::Joined(calls);
    // This path frees exactly two buffers.
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtMemFree()"), 2u) << testing::Joined(calls);
}

// No ClearCalls here, so the final count covers every call the test made.
TEST(ToshibaServices, FromCacheReadsOnlyWhatTheDatabaseHolds) {
    ToshibaStack stack;
    // Paired: in the database from the start.
    EXPECT_EQ(stack.Services("(00:11:22:33:44:55)", true).Count(), 2u);
    // Unpaired: unknown until a fresh search refreshed it.
    EXPECT_TRUE(stack.Services("(00:AA:BB:CC:DD:EE)", true).Empty());
    // The fresh search refreshes the database, so the cached read that follows finds the unpaired
    // device and its channel 4.
    ASSERT_EQ(stack.Services("(00:AA:BB:CC:DD:EE)", false).Count(), 1u);
    const auto cached = stack.Services("(00:AA:BB:CC:DD:EE)", true);
    ASSERT_EQ(cached.Count(), 1u);
    EXPECT_EQ(cached[0].Channel, 4);

    const auto calls = stack.World().Calls();
    // Three database lookups: one for each fromCache call above. The fresh search does not add
    // one.
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtServiceSearchAttributeSDDB2()"), 3u);
}

TEST(ToshibaServices, CompletionThatNeverComesEndsAtTheWaitLimit) {
    ToshibaStack stack;
    // Set after the stack is built, so the radio lookup in the constructor still behaves normally.
    // With it set, the search gives up at the 100 ms limit.
    ScopedEnv silent("TAVRIN_STANDIN_TOSHIBA_SILENT", "1");
    stack.World().ClearCalls();
    EXPECT_TRUE(stack.Services("(00:11:22:33:44:55)", false, 100).Empty());
    const auto calls = stack.World().Calls();
    // Gave up on the connect, never searched; the pattern and id list the
    // stack may still read are left to it.
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtServiceSearchAttribute2(4035)"), 0u);
    EXPECT_TRUE(InOrder(calls, {"TosBtAPI:BtDisconnectSDP()", "TosBtAPI:BtRefreshSDDB2(4036)"}));
    EXPECT_EQ(CountOf(calls, "TosBtAPI:BtMemFree()"), 0u) << testing::Joined(calls);
}

}  // namespace
}  // namespace tavrin::bluetooth
