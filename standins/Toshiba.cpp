// Stand-in for the Toshiba library (TosBtAPI.dll -> libTosBtAPI.so).
//
// Start-up follows the [Stacks] Toshiba state: absent refuses BtOpenAPI;
// installed opens and runs the manager but has no local radio information,
// so it never counts; ready answers BtGetLocalInfo2 from the world's first
// Toshiba radio (zeros when there is none), BtGetLocalDeviceName and
// BtGetClassOfDevice likewise. BtGetRemoteDeviceList2 lists the paired
// devices Toshiba sees; BtDiscoverRemoteDevice2 all of them. A discovery is
// accepted at once: it writes the list and status, then posts to the window
// and message id the caller gave first a progress message (wParam 0x600001,
// which the caller must pass over) and then the end code 0x600000.
// With TAVRIN_STANDIN_TOSHIBA_SILENT=1 in the environment the discovery is
// accepted but its completion never comes: a caller that waits without a
// limit hangs (the SDP connect likewise). Lists are allocated here and
// released with BtMemFree (ToshibaState.cpp).
//
// Services (ToshibaSDP below): an SDP connect to a device Toshiba sees is
// accepted and completes with 0x700000, to any other device with 0x7000FF
// and a negative status; the search over a connection and the database
// refresh answer the device's world services as raw SDP attribute lists.
// The local database holds the paired devices and every device refreshed
// since the library was opened. The analysis reads those lists back.
// Virtual COM ports: ToshibaComm.cpp.
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "stackabi/BFToshibaRecords.h"
#include "stackabi/tavrin_msg.h"
#include "standins/SdpReader.h"
#include "standins/StackBytes.h"
#include "standins/Standin.h"
#include "standins/ToshibaState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldStack;

// The program's (stackabi/tavrin_msg.h), weak so that the library still
// loads into a program that does not export them.
extern "C" int tavrin_is_window(std::uintptr_t hwnd) __attribute__((weak));
extern "C" int tavrin_post_message(std::uintptr_t hwnd, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
    __attribute__((weak));

namespace {

// Snapshot of the world taken by BtOpenAPI, even when it refuses. The local radio calls read this
// copy. The device and service calls instead read World::Current() anew on each call, so a change
// to the world after opening shows up in device lists but not in the local radio's answers.
World g_world;
bool g_open = false;
BFHandle g_window = 0;

// kNotRunning is what BtOpenAPI answers on refusal, and what BtCloseAPI and BtExecBtMng answer
// while nothing is open. kNotReady is what the local-information and device-list calls answer when
// the stack is not Ready.
constexpr BFLong kNotRunning = -3000;  // "TosBtMng.exe not running"
constexpr BFLong kNotReady = -3004;    // "TosBtMng.exe not ready"

// Every status argument is optional: a null pointer simply receives nothing, and the call's return
// value still tells success.
void SetStatus(BFLong* status, BFLong value) {
    if (status != nullptr) *status = value;
}

}  // namespace

// Refuses when the world's Toshiba state is Absent or appName is null, clearing the shared ready
// flag and answering kNotRunning. Otherwise it opens and sets the ready flag only for Ready. So an
// Installed stack opens with status 0, yet every call guarded by Ready() answers kNotReady
// afterwards.
TAVRIN_STANDIN_EXPORT BFBool BtOpenAPI(BFHandle window, const char* appName, BFLong* status) {
    // tavrin_is_window is weak: when the program does not export it, the window counts as
    // "nowindow". The result only changes the logged text, not the outcome.
    const bool live = tavrin_is_window != nullptr && tavrin_is_window(window) != 0;
    Log(Call("BtOpenAPI", std::string(appName != nullptr ? appName : "") + (live ? ",window" : ",nowindow")));
    g_world = World::Current();
    if (g_world.State(WorldStack::Toshiba) == StackState::Absent || appName == nullptr) {
        tavrin::standins::SetToshibaStackReady(false);
        SetStatus(status, kNotRunning);
        return 0;
    }
    g_open = true;
    g_window = window;
    tavrin::standins::SetToshibaStackReady(g_world.State(WorldStack::Toshiba) == StackState::Ready);
    SetStatus(status, 0);
    return 1;
}

// Returns whether the API was open, so a second close answers 0 with kNotRunning. Clearing the
// ready flag makes every Ready()-guarded call fail until the next successful BtOpenAPI.
TAVRIN_STANDIN_EXPORT BFBool BtCloseAPI(BFLong* status) {
    Log(Call("BtCloseAPI"));
    const bool wasOpen = g_open;
    g_open = false;
    tavrin::standins::SetToshibaStackReady(false);
    g_window = 0;
    SetStatus(status, wasOpen ? 0 : kNotRunning);
    return wasOpen;
}

// Reports only whether BtOpenAPI succeeded; nothing is started here.
TAVRIN_STANDIN_EXPORT BFBool BtExecBtMng(BFLong* status) {
    Log(Call("BtExecBtMng"));
    SetStatus(status, g_open ? 0 : kNotRunning);
    return g_open;
}

// Checks g_open and the snapshot's state directly rather than the shared ready flag. The structure
// is zeroed first, so a Ready world with no Toshiba radio still succeeds and answers all zeros.
TAVRIN_STANDIN_EXPORT BFBool BtGetLocalInfo2(TBtLocalInfo2* info, BFLong* status) {
    Log(Call("BtGetLocalInfo2"));
    if (!g_open || info == nullptr || g_world.State(WorldStack::Toshiba) != StackState::Ready) {
        SetStatus(status, kNotReady);
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    if (const auto* radio = g_world.FirstRadio(WorldStack::Toshiba)) {
        std::memcpy(info->BdAddr, radio->address.data(), sizeof info->BdAddr);
        info->Manufacturer = radio->manufacturer;
        info->LmpSubVersion = radio->subVersion;
    }
    SetStatus(status, 0);
    return 1;
}

namespace {

// Reads the flag that BtOpenAPI and BtCloseAPI set through SetToshibaStackReady, so it is true
// only between an open of a Ready stack and the next close.
bool Ready() {
    return tavrin::standins::ToshibaStackReady();
}

}  // namespace

namespace {

// Zero-fills the whole buffer, then copies at most size bytes. For example, with size 8 and the
// text "ABCDEFGHIJ", the buffer holds "ABCDEFGH" and no terminating zero remains; shorter texts
// are zero-terminated by the fill.
void PutText(char* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size, text.size()));
}

// Keeps the world's device order and copies each matching device. With pairedOnly false, every
// device Toshiba sees is kept, paired or not.
std::vector<tavrin::standins::WorldDevice> SeenDevices(bool pairedOnly) {
    std::vector<tavrin::standins::WorldDevice> seen;
    for (const auto& device : World::Current().devices) {
        if (device.SeenBy(WorldStack::Toshiba) && (device.paired || !pairedOnly)) seen.push_back(device);
    }
    return seen;
}

// Zeroes the entry first, so fields not set here, and name bytes past the text, read as zero.
void FillEntry(TBtDeviceInfo2& entry, const tavrin::standins::WorldDevice& device) {
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.BdAddr, device.address.data(), sizeof entry.BdAddr);
    entry.ClassOfDevice = device.classOfDevice;
    PutText(entry.DeviceName, sizeof entry.DeviceName, device.name);
}

}  // namespace

// The radio comes from the snapshot taken at open, while readiness comes from the shared flag. A
// Ready world without a Toshiba radio fails with kNotReady. The caller's buffer must hold
// kToshibaNameBytes bytes.
TAVRIN_STANDIN_EXPORT BFBool BtGetLocalDeviceName(char* name, BFLong* status) {
    Log(Call("BtGetLocalDeviceName"));
    const auto* radio = g_world.FirstRadio(WorldStack::Toshiba);
    if (!Ready() || name == nullptr || radio == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    PutText(name, kToshibaNameBytes, radio->name);
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtGetClassOfDevice(std::uint8_t* classOfDevice, BFLong* status) {
    Log(Call("BtGetClassOfDevice"));
    const auto* radio = g_world.FirstRadio(WorldStack::Toshiba);
    if (!Ready() || classOfDevice == nullptr || radio == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    // Writes four bytes, least significant first. For example, 0x5A020C becomes 0C 02 5A 00.
    for (int i = 0; i < 4; ++i) classOfDevice[i] = static_cast<std::uint8_t>(radio->classOfDevice >> (8 * i));
    SetStatus(status, 0);
    return 1;
}

// entrySize must equal sizeof(TBtDeviceInfo2) exactly. A maxCount of 0 means no limit; otherwise
// the first maxCount paired devices in world order are kept, so 5 paired devices with maxCount 3
// give count 3.
TAVRIN_STANDIN_EXPORT BFBool BtGetRemoteDeviceList2(BFDword reserved, BFDword entrySize, BFDword maxCount,
                                                     BFDword* count, TBtDeviceInfo2** list, BFLong* status) {
    Log(Call("BtGetRemoteDeviceList2", std::to_string(reserved) + "," + std::to_string(entrySize) + "," +
                                           std::to_string(maxCount)));
    if (!Ready() || count == nullptr || list == nullptr || entrySize != sizeof(TBtDeviceInfo2)) {
        SetStatus(status, kNotReady);
        return 0;
    }
    auto devices = SeenDevices(true);
    if (maxCount != 0 && devices.size() > maxCount) devices.resize(maxCount);
    *count = static_cast<BFDword>(devices.size());
    *list = static_cast<TBtDeviceInfo2*>(std::calloc(std::max<std::size_t>(devices.size(), 1), sizeof(TBtDeviceInfo2)));
    if (*list == nullptr) return 0;
    for (std::size_t i = 0; i < devices.size(); ++i) FillEntry((*list)[i], devices[i]);
    SetStatus(status, 0);
    return 1;
}

// Lists every device Toshiba sees, paired or not, in one block: a count followed by the entries.
// The list and status are written before anything is posted, so both are in place when the caller
// handles the messages. The progress message goes first and the end code second, which is the
// order the caller must expect.
TAVRIN_STANDIN_EXPORT BFBool BtDiscoverRemoteDevice2(TBtDeviceList2** list, BFDword reserved, BFLong* status,
                                                      BFHandle window, std::uint32_t message, std::intptr_t lParam) {
    Log(Call("BtDiscoverRemoteDevice2", std::to_string(reserved) + "," + std::to_string(message)));
    if (!Ready() || list == nullptr || tavrin_post_message == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    const char* silent = std::getenv("TAVRIN_STANDIN_TOSHIBA_SILENT");
    // In silent mode the call returns 1 and leaves the list, the status and the window untouched.
    if (silent != nullptr && std::strcmp(silent, "1") == 0) return 1;  // accepted; nothing ever follows
    const auto devices = SeenDevices(false);
    // Room for a count word plus at least one entry. For example, 3 devices give sizeof(BFDword) +
    // 3 entries, and 0 devices give room for one zeroed entry with count 0.
    const std::size_t bytes = sizeof(BFDword) + std::max<std::size_t>(devices.size(), 1) * sizeof(TBtDeviceInfo2);
    auto* result = static_cast<TBtDeviceList2*>(std::calloc(1, bytes));
    if (result == nullptr) return 0;
    result->count = static_cast<BFDword>(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) FillEntry(result->entries[i], devices[i]);
    *list = result;
    SetStatus(status, 0);
    tavrin_post_message(window, message, kTosDiscoveryEnd + 1, lParam);
    tavrin_post_message(window, message, kTosDiscoveryEnd, lParam);
    return 1;
}

// Compile-time checks that each export has exactly the function type of the PFN typedef bound for
// it, so a signature change here breaks the build instead of the call.
static_assert(std::is_same_v<decltype(BtGetLocalDeviceName), PFN_BtGetLocalDeviceName>);
static_assert(std::is_same_v<decltype(BtGetClassOfDevice), PFN_BtGetClassOfDevice>);
static_assert(std::is_same_v<decltype(BtGetRemoteDeviceList2), PFN_BtGetRemoteDeviceList2>);
static_assert(std::is_same_v<decltype(BtDiscoverRemoteDevice2), PFN_BtDiscoverRemoteDevice2>);
static_assert(std::is_same_v<decltype(BtOpenAPI), PFN_BtOpenAPI>);
static_assert(std::is_same_v<decltype(BtCloseAPI), PFN_BtCloseAPI>);
static_assert(std::is_same_v<decltype(BtExecBtMng), PFN_BtExecBtMng>);
static_assert(std::is_same_v<decltype(BtGetLocalInfo2), PFN_BtGetLocalInfo2>);

// ---- SDP ------------------------------------------------------------------

namespace {

constexpr BFLong kNoDevice = -3010;        // the device did not answer
constexpr BFLong kBadParameter = -3020;    // a null or unknown argument
constexpr BFLong kNotInDatabase = -3030;   // nothing known about the device

// Guards g_connections, g_nextConnection, g_database and g_analyses, which calls on different
// threads may reach at once.
std::mutex g_sdpLock;
// Connection ids start at 1 and only ever increase, so an id is not handed out twice while the
// library stays loaded.
std::map<BFDword, tavrin::standins::WorldAddress> g_connections;  // SDP connection -> device
BFDword g_nextConnection = 1;
// BtRefreshSDDB2 adds to this set, and BtServiceSearchAttributeSDDB2 answers an unpaired device
// only when its address is here.
std::set<tavrin::standins::WorldAddress> g_database;  // refreshed since the library was opened

// Owns all memory an analysis hands out. The inner vectors sit behind unique_ptr, so pushing more
// of them never moves an array an entry already points at. The entries vector itself may
// reallocate while records are read, which is why list.entries is taken only after all records are
// done.
struct Analysis {
    TBtAnalyzedAttrList2 list{};
    std::vector<TBtAnalyzedAttr2> entries;
    std::vector<std::unique_ptr<std::vector<TBtUUID2>>> uuids;
    std::vector<std::unique_ptr<std::vector<TBtProtocolDescriptor2>>> protocols;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes;  // protocol bytes and texts
};
// Keyed by the list pointer given to the caller; that pointer stays valid because the Analysis
// lives on the heap and only the unique_ptr moves.
std::map<const TBtAnalyzedAttrList2*, std::unique_ptr<Analysis>> g_analyses;

// Reads the environment on every call, so changing the variable takes effect from the next SDP
// call.
bool Silent() {
    const char* silent = std::getenv("TAVRIN_STANDIN_TOSHIBA_SILENT");
    return silent != nullptr && std::strcmp(silent, "1") == 0;
}

tavrin::standins::WorldAddress TakeAddress(const std::uint8_t* bytes) {
    tavrin::standins::WorldAddress address{};
    std::memcpy(address.data(), bytes, address.size());  // both most significant first
    return address;
}

// Searches every device Toshiba currently sees, paired or not, rebuilding that list on each call.
std::optional<tavrin::standins::WorldDevice> SeenDevice(const tavrin::standins::WorldAddress& address) {
    for (const auto& device : SeenDevices(false)) {
        if (device.address == address) return device;
    }
    return std::nullopt;
}

// The device's services as one sequence of attribute-list sequences.
TBtSDPAttributeLists* ListsOf(const tavrin::standins::WorldDevice& device) {
    // Each service becomes one record with handle 0x10000 plus its index, and the records are
    // concatenated. For example, records of 40 and 44 bytes give a body of 84, a length of 89, and
    // header bytes 37 00 00 00 54. A device with no services yields a five-byte empty sequence.
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < device.services.size(); ++i) {
        const auto record = tavrin::standins::SdpRecordOf(device.services[i], static_cast<std::uint32_t>(0x10000 + i));
        body.insert(body.end(), record.begin(), record.end());
    }
    const std::size_t length = 5 + body.size();
    // Layout is the length word followed by length bytes; the length counts the five-byte header
    // as well as the records.
    auto* lists = static_cast<TBtSDPAttributeLists*>(std::calloc(1, sizeof(BFDword) + length));
    if (lists == nullptr) return nullptr;
    lists->length = static_cast<BFDword>(length);
    lists->bytes[0] = 0x37;  // sequence, 32-bit length
    // The 32-bit length is written most significant byte first: shifts 24, 16, 8, then 0.
    for (int i = 0; i < 4; ++i) lists->bytes[1 + i] = static_cast<std::uint8_t>(body.size() >> (24 - 8 * i));
    if (!body.empty()) std::memcpy(lists->bytes + 5, body.data(), body.size());
    return lists;
}

// A 16-byte UUID is copied as it is. A 2- or 4-byte one is placed, most significant first, at the
// right end of the first four bytes of the base UUID. For example, 2-byte 0x1101 lands at offset
// 2, giving 00 00 11 01 followed by the base. The size field keeps the short form's size, here 2.
TBtUUID2 ExpandedUuid(const tavrin::standins::SdpElement& e) {
    static constexpr std::uint8_t kBase[16] = {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    TBtUUID2 uuid{};
    uuid.size = static_cast<BFDword>(e.size);
    if (e.size == 16) {
        std::memcpy(uuid.bytes, e.data, 16);
    } else {
        std::memcpy(uuid.bytes, kBase, 16);
        std::memcpy(uuid.bytes + (4 - e.size), e.data, e.size);
    }
    return uuid;
}

// Reads the record's content as alternating attribute id and value. A pair whose id is not a
// 2-byte unsigned is skipped whole, and an odd trailing element is ignored. Exactly one entry is
// appended per record, even when no attribute matched the mask and its flags stay 0.
void ReadRecord(const tavrin::standins::SdpElement& record, BFDword mask, Analysis& out) {
    using tavrin::standins::SdpElement;
    TBtAnalyzedAttr2 entry{};
    std::vector<SdpElement> items;
    // The result of the walk is not checked: elements before a malformed one are still used.
    tavrin::standins::ForEachSdpElement(record, [&](const SdpElement& e) { items.push_back(e); });
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].type != 1 || items[i].size != 2) continue;
        const std::uint32_t id = tavrin::standins::SdpUnsigned(items[i]);
        const SdpElement& value = items[i + 1];
        if (id == 0x0001 && (mask & kTosAttrClassIdList) && value.type == 6) {
            auto uuids = std::make_unique<std::vector<TBtUUID2>>();
            tavrin::standins::ForEachSdpElement(value, [&](const SdpElement& e) {
                if (e.type == 3 && (e.size == 2 || e.size == 4 || e.size == 16)) uuids->push_back(ExpandedUuid(e));
            });
            entry.flags |= kTosAttrClassIdList;
            entry.classIdCount = static_cast<BFDword>(uuids->size());
            entry.classIds = uuids->data();
            out.uuids.push_back(std::move(uuids));
        } else if (id == 0x0004 && (mask & kTosAttrProtocolDescriptorList) && value.type == 6) {
            auto protocols = std::make_unique<std::vector<TBtProtocolDescriptor2>>();
            tavrin::standins::ForEachSdpElement(value, [&](const SdpElement& e) {
                // Each protocol descriptor is kept with its header included, so
                // BtAnalyzeProtocolParameter2 can parse it again as a complete sequence.
                auto copy = std::make_unique<std::vector<std::uint8_t>>(e.header, e.header + e.total);
                protocols->push_back({static_cast<BFDword>(copy->size()), copy->data()});
                out.bytes.push_back(std::move(copy));
            });
            entry.flags |= kTosAttrProtocolDescriptorList;
            entry.protocolCount = static_cast<BFDword>(protocols->size());
            entry.protocols = protocols->data();
            out.protocols.push_back(std::move(protocols));
        } else if ((id == 0x0100 || id == 0x0101) && value.type == 4) {
            const bool name = id == 0x0100;
            if (!(mask & (name ? kTosAttrServiceName : kTosAttrServiceDescription))) continue;
            // Text is copied without a terminating zero; the length field is what bounds it.
            auto text = std::make_unique<std::vector<std::uint8_t>>(value.data, value.data + value.size);
            const auto* chars = reinterpret_cast<const char*>(text->data());
            if (name) {
                entry.flags |= kTosAttrServiceName;
                entry.nameLength = static_cast<BFDword>(text->size());
                entry.name = chars;
            } else {
                entry.flags |= kTosAttrServiceDescription;
                entry.descriptionLength = static_cast<BFDword>(text->size());
                entry.description = chars;
            }
            out.bytes.push_back(std::move(text));
        }
    }
    out.entries.push_back(entry);
}

}  // namespace

// Accepts 1 to 12 UUIDs of 16 bytes each and stores them after the count in native byte order. The
// search calls below check only that the pattern is non-null.
TAVRIN_STANDIN_EXPORT BFBool BtMakeServiceSearchPattern2(BFDword count, const std::uint8_t* uuids, void** pattern,
                                                          BFLong* status) {
    Log(Call("BtMakeServiceSearchPattern2", std::to_string(count)));
    if (!Ready() || uuids == nullptr || pattern == nullptr || count == 0 || count > 12) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    auto* made = static_cast<std::uint8_t*>(std::calloc(1, sizeof(BFDword) + 16 * count));
    if (made == nullptr) return 0;
    std::memcpy(made, &count, sizeof count);
    std::memcpy(made + sizeof count, uuids, 16 * count);
    *pattern = made;
    SetStatus(status, 0);
    return 1;
}

// The block holds just the mask. The mask passed to BtAnalyzeServiceAttributeLists2 decides which
// attributes an analysis extracts.
TAVRIN_STANDIN_EXPORT BFBool BtMakeAttributeIDList2(BFDword mask, void** idList, BFLong* status) {
    Log(Call("BtMakeAttributeIDList2", std::to_string(mask)));
    if (!Ready() || idList == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    auto* made = static_cast<BFDword*>(std::calloc(1, sizeof(BFDword)));
    if (made == nullptr) return 0;
    *made = mask;
    *idList = made;
    SetStatus(status, 0);
    return 1;
}

// A device Toshiba does not see still returns 1: the status is kNoDevice and the error code is
// posted. Only a seen device gets a connection id, recorded under the lock before the end code is
// posted.
TAVRIN_STANDIN_EXPORT BFBool BtConnectSDP(const std::uint8_t* address, BFDword* connection, BFLong* status,
                                           BFHandle window, std::uint32_t message, std::intptr_t lParam) {
    Log(Call("BtConnectSDP", std::to_string(message)));
    if (!Ready() || address == nullptr || connection == nullptr || tavrin_post_message == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    if (Silent()) return 1;  // accepted; nothing ever follows
    const auto device = SeenDevice(TakeAddress(address));
    if (!device) {
        SetStatus(status, kNoDevice);
        tavrin_post_message(window, message, kTosConnectSDPError, lParam);
        return 1;
    }
    {
        std::lock_guard guard(g_sdpLock);
        *connection = g_nextConnection++;
        g_connections[*connection] = device->address;
    }
    SetStatus(status, 0);
    tavrin_post_message(window, message, kTosConnectSDPEnd, lParam);
    return 1;
}

// Needs no ready stack. An unknown or already closed id answers 0 with kBadParameter, so a second
// disconnect fails.
TAVRIN_STANDIN_EXPORT BFBool BtDisconnectSDP(BFDword connection, BFLong* status) {
    Log(Call("BtDisconnectSDP"));
    std::lock_guard guard(g_sdpLock);
    const bool known = g_connections.erase(connection) == 1;
    SetStatus(status, known ? 0 : kBadParameter);
    return known;
}

// The connection is resolved first under the lock, then the device is looked up in the current
// world. A device no longer seen gives null lists, kNoDevice and the error message, yet still
// returns 1.
TAVRIN_STANDIN_EXPORT BFBool BtServiceSearchAttribute2(BFDword connection, const void* pattern, const void* idList,
                                                        TBtSDPAttributeLists** lists, BFLong* status, BFHandle window,
                                                        std::uint32_t message, std::intptr_t lParam) {
    Log(Call("BtServiceSearchAttribute2", std::to_string(message)));
    std::optional<tavrin::standins::WorldAddress> address;
    {
        std::lock_guard guard(g_sdpLock);
        if (const auto it = g_connections.find(connection); it != g_connections.end()) address = it->second;
    }
    if (!Ready() || !address || pattern == nullptr || idList == nullptr || lists == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    const auto device = SeenDevice(*address);
    *lists = device ? ListsOf(*device) : nullptr;
    SetStatus(status, *lists != nullptr ? 0 : kNoDevice);
    tavrin_post_message(window, message, *lists != nullptr ? kTosSearchEnd : kTosSearchError, lParam);
    return 1;
}

// Answers at once with no message. Paired devices are always known; unpaired ones only after a
// BtRefreshSDDB2 for their address.
TAVRIN_STANDIN_EXPORT BFBool BtServiceSearchAttributeSDDB2(const std::uint8_t* address, const void* pattern,
                                                            const void* idList, TBtSDPAttributeLists** lists,
                                                            BFLong* status) {
    Log(Call("BtServiceSearchAttributeSDDB2"));
    if (!Ready() || address == nullptr || pattern == nullptr || idList == nullptr || lists == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    const auto device = SeenDevice(TakeAddress(address));
    bool known = false;
    {
        std::lock_guard guard(g_sdpLock);
        known = device && (device->paired || g_database.count(device->address) == 1);
    }
    if (!known) {
        SetStatus(status, kNotInDatabase);
        return 0;
    }
    *lists = ListsOf(*device);
    SetStatus(status, 0);
    return *lists != nullptr;
}

// Records the address in the database before answering, so later SDDB2 searches for an unpaired
// device succeed. In silent mode nothing is recorded.
TAVRIN_STANDIN_EXPORT BFBool BtRefreshSDDB2(const std::uint8_t* address, const void* pattern, const void* idList,
                                             TBtSDPAttributeLists** lists, BFLong* status, BFHandle window,
                                             std::uint32_t message, std::intptr_t lParam) {
    Log(Call("BtRefreshSDDB2", std::to_string(message)));
    if (!Ready() || address == nullptr || pattern == nullptr || idList == nullptr || lists == nullptr ||
        tavrin_post_message == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    if (Silent()) return 1;
    const auto device = SeenDevice(TakeAddress(address));
    if (!device) {
        SetStatus(status, kNoDevice);
        tavrin_post_message(window, message, kTosRefreshError, lParam);
        return 1;
    }
    {
        std::lock_guard guard(g_sdpLock);
        g_database.insert(device->address);
    }
    *lists = ListsOf(*device);
    SetStatus(status, 0);
    tavrin_post_message(window, message, kTosRefreshEnd, lParam);
    return 1;
}

// Works without a ready stack and reads no further than lists->length. Elements of the outer
// sequence that are not sequences are skipped. The lock is taken only to file the finished
// analysis.
TAVRIN_STANDIN_EXPORT BFBool BtAnalyzeServiceAttributeLists2(const TBtSDPAttributeLists* lists, BFDword mask,
                                                              TBtAnalyzedAttrList2** analysis, BFLong* status) {
    Log(Call("BtAnalyzeServiceAttributeLists2", std::to_string(mask)));
    if (lists == nullptr || analysis == nullptr) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    const auto outer = tavrin::standins::ReadSdpElement(lists->bytes, lists->length);
    if (!outer || outer->type != 6) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    auto made = std::make_unique<Analysis>();
    tavrin::standins::ForEachSdpElement(*outer, [&](const tavrin::standins::SdpElement& record) {
        if (record.type == 6) ReadRecord(record, mask, *made);
    });
    made->list.count = static_cast<BFDword>(made->entries.size());
    made->list.entries = made->entries.data();
    *analysis = &made->list;
    std::lock_guard guard(g_sdpLock);
    g_analyses.emplace(&made->list, std::move(made));
    SetStatus(status, 0);
    return 1;
}

// A pointer that no analysis was filed under, null included, erases nothing.
TAVRIN_STANDIN_EXPORT void BtFreePBTANALYZEDATTRLIST2(TBtAnalyzedAttrList2* analysis) {
    Log(Call("BtFreePBTANALYZEDATTRLIST2"));
    std::lock_guard guard(g_sdpLock);
    g_analyses.erase(analysis);
}

// The caller must set parameter->size. Flags are added to those already set and never cleared. For
// example, 35 05 19 00 03 08 0C gives protocol 0x0003 and server channel 12, while the L2CAP
// descriptor SdpRecordOf builds carries no PSM and so sets only the protocol flag.
TAVRIN_STANDIN_EXPORT BFBool BtAnalyzeProtocolParameter2(const TBtProtocolDescriptor2* descriptor,
                                                          TBtProtocolParameter2* parameter, BFLong* status) {
    Log(Call("BtAnalyzeProtocolParameter2"));
    if (descriptor == nullptr || descriptor->bytes == nullptr || parameter == nullptr ||
        parameter->size != sizeof(TBtProtocolParameter2)) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    using tavrin::standins::SdpElement;
    const auto sequence = tavrin::standins::ReadSdpElement(descriptor->bytes, descriptor->length);
    if (!sequence || sequence->type != 6) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    std::vector<SdpElement> items;
    tavrin::standins::ForEachSdpElement(*sequence, [&](const SdpElement& e) { items.push_back(e); });
    if (items.empty() || items[0].type != 3 || items[0].size != 2) {
        SetStatus(status, kBadParameter);
        return 0;
    }
    parameter->protocolUuid16 = static_cast<std::uint16_t>(tavrin::standins::SdpUnsigned(items[0]));
    parameter->flags |= kTosParamProtocolUuid;
    if (items.size() > 1 && items[1].type == 1) {
        if (parameter->protocolUuid16 == 0x0003 && items[1].size == 1) {
            parameter->serverChannel = static_cast<std::uint8_t>(tavrin::standins::SdpUnsigned(items[1]));
            parameter->flags |= kTosParamServerChannel;
        } else if (parameter->protocolUuid16 == 0x0100 && items[1].size == 2) {
            parameter->psm = static_cast<std::uint16_t>(tavrin::standins::SdpUnsigned(items[1]));
            parameter->flags |= kTosParamPsm;
        }
    }
    SetStatus(status, 0);
    return 1;
}

static_assert(std::is_same_v<decltype(BtMakeServiceSearchPattern2), PFN_BtMakeServiceSearchPattern2>);
static_assert(std::is_same_v<decltype(BtMakeAttributeIDList2), PFN_BtMakeAttributeIDList2>);
static_assert(std::is_same_v<decltype(BtConnectSDP), PFN_BtConnectSDP>);
static_assert(std::is_same_v<decltype(BtDisconnectSDP), PFN_BtDisconnectSDP>);
static_assert(std::is_same_v<decltype(BtServiceSearchAttribute2), PFN_BtServiceSearchAttribute2>);
static_assert(std::is_same_v<decltype(BtServiceSearchAttributeSDDB2), PFN_BtServiceSearchAttributeSDDB2>);
static_assert(std::is_same_v<decltype(BtRefreshSDDB2), PFN_BtRefreshSDDB2>);
static_assert(std::is_same_v<decltype(BtAnalyzeServiceAttributeLists2), PFN_BtAnalyzeServiceAttributeLists2>);
static_assert(std::is_same_v<decltype(BtFreePBTANALYZEDATTRLIST2), PFN_BtFreePBTANALYZEDATTRLIST2>);
static_assert(std::is_same_v<decltype(BtAnalyzeProtocolParameter2), PFN_BtAnalyzeProtocolParameter2>);

// The rest of the table: present for the binding, answering false until
// radios, discovery and services are acted out. Their argument lists are set
// when the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
// Each expands to a C-linkage export with an empty parameter list that returns 0 and sets no
// status.
STANDIN_FAIL(BtSetLocalDeviceName)
STANDIN_FAIL(BtGetDiscoverabilityMode)
STANDIN_FAIL(BtGetConnectabilityMode)
STANDIN_FAIL(BtRemoveRemoteDevice)
STANDIN_FAIL(BtGetConnectionHandle)
STANDIN_FAIL(BtGetLinkQuality)
STANDIN_FAIL(BtAssignSCN)
STANDIN_FAIL(BtFreeSCN)
// BtMemAlloc (left out of the broken copy) and BtMemFree are in ToshibaState.cpp.
