// The Toshiba stack's service search: a search pattern (the L2CAP UUID, so
// every service matches) and an attribute id list, then either the stack's
// local database or a fresh search over an SDP connection, then the stack's
// own analysis of the attribute lists it returned.
//
// The fresh search is asynchronous: connect, search and refresh each post a
// completion to a private window (TBFToshibaSupport) that this thread waits
// on. The stack writes its out-values before it posts, so they live in a
// heap slot; a wait that gives up leaves the slot (and the pattern and id
// list the stack may still read) behind instead of freeing memory a late
// completion would write into.
#include "bluetooth/BFStacks.h"

#include "bluetooth/BFBase.h"
#include "platform/MessageLoop.h"
#include "stackabi/BFToshibaRecords.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

constexpr std::uint32_t kConnectMessage = 4033;
constexpr std::uint32_t kSearchMessage = 4035;
constexpr std::uint32_t kRefreshMessage = 4036;
// Nothing posts this id: waiting for it is a pause that still serves
// messages other threads send to this thread (a PIN request, say).
constexpr std::uint32_t kPauseMessage = 4123;
// The stack needs a moment after a disconnect and after a refresh before it
// takes the next SDP request.
constexpr int kSettleMs = 500;

struct SearchSlot {
    BFDword connection = 0;
    BFLong status = 0;
    TBtSDPAttributeLists* lists = nullptr;
    TBtSDPAttributeLists* refreshed = nullptr;
    BFLong refreshStatus = 0;
    // Kept, not freed, once a wait gave up: the stack may still read them.
    void* pattern = nullptr;
    void* idList = nullptr;
};

// Slots (and stack memory) of waits that gave up stay here for the rest of
// the run, where a late completion can still write them. The store itself
// is never destroyed, so nothing in it is freed at exit under a stack
// thread that is still running.
void Abandon(std::unique_ptr<SearchSlot> slot) {
    static std::mutex lock;
    static auto* abandoned = new std::vector<std::unique_ptr<SearchSlot>>;
    std::lock_guard guard(lock);
    abandoned->push_back(std::move(slot));
}

void Pause(platform::WindowHandle window) {
    platform::Message ignored;
    platform::MessageLoop::WaitForMessage(window, kPauseMessage, kSettleMs, ignored);
}

// Connect, search, disconnect, refresh. True with the search's lists in
// `lists` (the caller frees them); false when the search failed. `abandoned`
// is set when a wait gave up: the stack may still use the pattern and id
// list, so the caller must not free them.
bool SearchDevice(const TBFAPI& api, const TBFBluetoothAddress& address, void* pattern, void* idList, int waitMs,
                  TBtSDPAttributeLists*& lists, bool& abandoned) {
    const auto& table = api.Toshiba();
    auto* memFree = table.Get<PFN_BtMemFree>(ToshibaFn::BtMemFree);
    TBFToshibaSupport support;
    const platform::WindowHandle window = support.Window();
    auto slot = std::make_unique<SearchSlot>();
    bool found = false;

    const bool connecting = table.Get<PFN_BtConnectSDP>(ToshibaFn::BtConnectSDP)(
                                address.data(), &slot->connection, &slot->status, window, kConnectMessage, 0) != 0;
    if (connecting) {
        const TBFNotification connected =
            WaitForStackNotification(window, kConnectMessage, kTosConnectSDPEnd, kTosConnectSDPError, waitMs);
        if (!connected.arrived) abandoned = true;
        // The error code counts as failure even if the status says otherwise.
        if (connected.arrived && connected.wParam == kTosConnectSDPEnd && slot->status >= 0) {
            const bool searching = table.Get<PFN_BtServiceSearchAttribute2>(ToshibaFn::BtServiceSearchAttribute2)(
                                       slot->connection, pattern, idList, &slot->lists, &slot->status, window,
                                       kSearchMessage, 0) != 0;
            if (searching) {
                const TBFNotification searched =
                    WaitForStackNotification(window, kSearchMessage, kTosSearchEnd, kTosSearchError, waitMs);
                if (!searched.arrived) abandoned = true;
                found = searched.arrived && searched.wParam == kTosSearchEnd && slot->status >= 0;
            }
        }
    }
    BFLong status = 0;
    table.Get<PFN_BtDisconnectSDP>(ToshibaFn::BtDisconnectSDP)(slot->connection, &status);
    if (connecting) Pause(window);

    // Refreshing the local database keeps a later search from the cache up
    // to date; its own copy of the lists is not needed.
    const bool refreshing = table.Get<PFN_BtRefreshSDDB2>(ToshibaFn::BtRefreshSDDB2)(
                                address.data(), pattern, idList, &slot->refreshed, &slot->refreshStatus, window,
                                kRefreshMessage, 0) != 0;
    if (refreshing) {
        const TBFNotification refreshed =
            WaitForStackNotification(window, kRefreshMessage, kTosRefreshEnd, kTosRefreshError, waitMs);
        if (!refreshed.arrived) abandoned = true;
    }
    Pause(window);

    if (abandoned) {
        // A search that did arrive is still ours to use; the rest stays.
        slot->pattern = pattern;
        slot->idList = idList;
        if (found) {
            lists = slot->lists;
            slot->lists = nullptr;
        }
        Abandon(std::move(slot));
        return found;
    }
    if (slot->refreshed != nullptr) memFree(slot->refreshed);
    lists = slot->lists;
    return found;
}

TBFBluetoothServices Analyse(const TBFAPI& api, const TBtSDPAttributeLists* lists) {
    const auto& table = api.Toshiba();
    TBFBluetoothServices services;
    TBtAnalyzedAttrList2* analysis = nullptr;
    BFLong status = 0;
    const bool ok = table.Get<PFN_BtAnalyzeServiceAttributeLists2>(ToshibaFn::BtAnalyzeServiceAttributeLists2)(
                        lists, kTosServiceAttributes, &analysis, &status) != 0;
    if (ok && analysis != nullptr && analysis->entries != nullptr) {
        auto* analyseProtocol = table.Get<PFN_BtAnalyzeProtocolParameter2>(ToshibaFn::BtAnalyzeProtocolParameter2);
        const TBFProtocolAnalyser analyser = [analyseProtocol](const TBtProtocolDescriptor2& descriptor,
                                                                TBtProtocolParameter2& parameter) {
            BFLong protocolStatus = 0;
            return analyseProtocol(&descriptor, &parameter, &protocolStatus) != 0;
        };
        for (BFDword i = 0; i < analysis->count; ++i) {
            services.Add(ServiceFromToshibaEntry(analysis->entries[i], analyser));
        }
    }
    if (analysis != nullptr) table.Get<PFN_BtFreePBTANALYZEDATTRLIST2>(ToshibaFn::BtFreePBTANALYZEDATTRLIST2)(analysis);
    return services;
}

std::string BoundedText(const char* text, BFDword length) {
    if (text == nullptr) return {};
    return FixedText(text, length);  // stops at a NUL inside the given length
}

}  // namespace

TBFBluetoothService ServiceFromToshibaEntry(const TBtAnalyzedAttr2& entry, const TBFProtocolAnalyser& analyse) {
    TBFBluetoothService service;
    if ((entry.flags & kTosAttrClassIdList) != 0 && entry.classIdCount > 0 && entry.classIds != nullptr) {
        const TBtUUID2& uuid = entry.classIds[0];
        if (uuid.size == 2 || uuid.size == 4) {
            service.UUID16 = static_cast<std::uint16_t>((uuid.bytes[2] << 8) | uuid.bytes[3]);
            service.UUID = ShortUUIDToGUID(service.UUID16);
        } else {
            TGUIDBytes bytes{};
            std::memcpy(bytes.data(), uuid.bytes, bytes.size());
            service.UUID = SDPBytesToGUID(bytes);
            service.UUID16 = GUIDToShortUUID(service.UUID);
        }
    }
    if ((entry.flags & kTosAttrServiceName) != 0) service.Name = BoundedText(entry.name, entry.nameLength);
    if ((entry.flags & kTosAttrServiceDescription) != 0) {
        service.Comment = BoundedText(entry.description, entry.descriptionLength);
    }
    if ((entry.flags & kTosAttrProtocolDescriptorList) != 0 && entry.protocols != nullptr) {
        for (BFDword i = 0; i < entry.protocolCount; ++i) {
            TBtProtocolParameter2 parameter;
            std::memset(&parameter, 0, sizeof parameter);
            parameter.size = sizeof parameter;
            if (analyse(entry.protocols[i], parameter) && (parameter.flags & kTosParamServerChannel) != 0) {
                service.Channel = parameter.serverChannel;
                break;
            }
        }
    }
    return service;
}

TBFBluetoothServices ToshibaServices(const TBFAPI& api, const std::string& address, bool fromCache, int waitMs) {
    const auto& table = api.Toshiba();
    auto* memFree = table.Get<PFN_BtMemFree>(ToshibaFn::BtMemFree);
    const TBFBluetoothAddress bytes = ReverseBluetoothAddress(StringToBluetoothAddress(address));

    const TGUIDBytes l2cap = GUIDToSDPBytes(L2CAP_PROTOCOL_UUID);
    void* pattern = nullptr;
    BFLong status = 0;
    if (!table.Get<PFN_BtMakeServiceSearchPattern2>(ToshibaFn::BtMakeServiceSearchPattern2)(1, l2cap.data(), &pattern,
                                                                                            &status)) {
        return {};
    }
    void* idList = nullptr;
    if (!table.Get<PFN_BtMakeAttributeIDList2>(ToshibaFn::BtMakeAttributeIDList2)(kTosServiceAttributes, &idList,
                                                                                  &status)) {
        memFree(pattern);
        return {};
    }

    TBtSDPAttributeLists* lists = nullptr;
    bool found = false;
    bool abandoned = false;
    if (fromCache) {
        found = table.Get<PFN_BtServiceSearchAttributeSDDB2>(ToshibaFn::BtServiceSearchAttributeSDDB2)(
                    bytes.data(), pattern, idList, &lists, &status) != 0;
    } else {
        found = SearchDevice(api, bytes, pattern, idList, waitMs, lists, abandoned);
    }
    if (!abandoned) {
        memFree(idList);
        memFree(pattern);
    }

    TBFBluetoothServices services;
    if (found && lists != nullptr) services = Analyse(api, lists);
    if (lists != nullptr) memFree(lists);
    return services;
}

}  // namespace tavrin::bluetooth::stacks
