#pragma once
// The Toshiba stack's SDP calls: search pattern, attribute id list, the
// asynchronous connect / search / refresh, the local database search, the
// analysis of the returned attribute lists and its protocol parameters.
//
// Every call answers a Boolean and writes a status (negative = failure).
// Memory the stack hands out (patterns, id lists, attribute lists) is
// released with BtMemFree; an analysis with BtFreePBTANALYZEDATTRLIST2.
// An asynchronous call that answers true has been accepted: the stack
// writes its out-values and then posts `message` to `window` with an end or
// error code in wParam.
#include "stackabi/BFStackTypes.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::stackabi {

#pragma pack(push, 1)

// Raw attribute lists as the search returns them: the byte count, then one
// SDP data element sequence holding one attribute-list sequence per record.
struct TBtSDPAttributeLists {
    BFDword length;
    std::uint8_t bytes[1];  // `length` of them
};

// A UUID from a class id list. `size` is how long it was in the record (2,
// 4 or 16 bytes); `bytes` always holds the full 128-bit form in SDP
// (big-endian) order, a short UUID expanded onto the base UUID, so bytes 2-3
// carry a 16-bit value.
struct TBtUUID2 {
    BFDword size;
    std::uint8_t bytes[16];
};
static_assert(sizeof(TBtUUID2) == 20);

// One protocol descriptor of a protocol descriptor list: the raw bytes of
// its data element sequence, for BtAnalyzeProtocolParameter2.
struct TBtProtocolDescriptor2 {
    BFDword length;
    const std::uint8_t* bytes;
};

// One analysed service record. `flags` says which parts are present (the
// same bits as the attribute mask below). Texts are not terminated: read
// `nameLength` / `descriptionLength` bytes.
struct TBtAnalyzedAttr2 {
    BFDword flags;
    BFDword classIdCount;
    const TBtUUID2* classIds;
    BFDword nameLength;
    const char* name;
    BFDword descriptionLength;
    const char* description;
    BFDword protocolCount;
    const TBtProtocolDescriptor2* protocols;
};

struct TBtAnalyzedAttrList2 {
    BFDword count;
    const TBtAnalyzedAttr2* entries;
};

// What BtAnalyzeProtocolParameter2 reports about one protocol descriptor
// (19 bytes; the caller zeroes it and sets the size).
struct TBtProtocolParameter2 {
    BFDword size;  // 19
    BFDword flags;  // kTosParam... bits
    std::uint16_t protocolUuid16;
    std::uint16_t psm;
    std::uint8_t serverChannel;
    std::uint16_t version;
    std::uint8_t reserved[4];
};
static_assert(sizeof(TBtProtocolParameter2) == 19);

#pragma pack(pop)

// Attribute mask of BtMakeAttributeIDList2 and TBtAnalyzedAttr2::flags.
inline constexpr BFDword kTosAttrClassIdList = 0x0002;
inline constexpr BFDword kTosAttrProtocolDescriptorList = 0x0010;
inline constexpr BFDword kTosAttrServiceName = 0x2000;
inline constexpr BFDword kTosAttrServiceDescription = 0x4000;
// What the service listing asks for: class ids, protocols, name, description.
inline constexpr BFDword kTosServiceAttributes = 0x6012;

inline constexpr BFDword kTosParamProtocolUuid = 0x01;
inline constexpr BFDword kTosParamPsm = 0x02;
inline constexpr BFDword kTosParamServerChannel = 0x08;

// Completion codes (wParam) of the SDP calls.
inline constexpr std::uintptr_t kTosConnectSDPEnd = 0x700000;
inline constexpr std::uintptr_t kTosConnectSDPError = 0x7000FF;
inline constexpr std::uintptr_t kTosSearchEnd = 0x700400;
inline constexpr std::uintptr_t kTosSearchError = 0x7004FF;
inline constexpr std::uintptr_t kTosRefreshEnd = 0x600400;
inline constexpr std::uintptr_t kTosRefreshError = 0x6004FF;

// `uuids` holds `count` 128-bit UUIDs in SDP order.
using PFN_BtMakeServiceSearchPattern2 = BFBool(BFDword count, const std::uint8_t* uuids, void** pattern,
                                               BFLong* status);
using PFN_BtMakeAttributeIDList2 = BFBool(BFDword mask, void** idList, BFLong* status);
// Addresses: 6 bytes, most significant first. `connection` is written
// before the completion is posted.
using PFN_BtConnectSDP = BFBool(const std::uint8_t* address, BFDword* connection, BFLong* status, BFHandle window,
                                std::uint32_t message, std::intptr_t lParam);
using PFN_BtDisconnectSDP = BFBool(BFDword connection, BFLong* status);
using PFN_BtServiceSearchAttribute2 = BFBool(BFDword connection, const void* pattern, const void* idList,
                                             TBtSDPAttributeLists** lists, BFLong* status, BFHandle window,
                                             std::uint32_t message, std::intptr_t lParam);
// Synchronous: what the stack's database already holds for the device.
using PFN_BtServiceSearchAttributeSDDB2 = BFBool(const std::uint8_t* address, const void* pattern, const void* idList,
                                                 TBtSDPAttributeLists** lists, BFLong* status);
using PFN_BtRefreshSDDB2 = BFBool(const std::uint8_t* address, const void* pattern, const void* idList,
                                  TBtSDPAttributeLists** lists, BFLong* status, BFHandle window,
                                  std::uint32_t message, std::intptr_t lParam);
using PFN_BtAnalyzeServiceAttributeLists2 = BFBool(const TBtSDPAttributeLists* lists, BFDword mask,
                                                   TBtAnalyzedAttrList2** analysis, BFLong* status);
using PFN_BtFreePBTANALYZEDATTRLIST2 = void(TBtAnalyzedAttrList2* analysis);
using PFN_BtAnalyzeProtocolParameter2 = BFBool(const TBtProtocolDescriptor2* descriptor,
                                               TBtProtocolParameter2* parameter, BFLong* status);

}  // namespace tavrin::stackabi
