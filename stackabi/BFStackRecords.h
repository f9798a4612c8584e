#pragma once
// The records and C signatures of the stack calls that list radios, find
// devices and fetch services. The program and the stack libraries build
// against the same header, so caller and library agree on every byte.
//
// Records are packed: their sizes and field offsets are the ones the callers
// rely on, checked below. Multi-byte numbers are little-endian (x86), except
// where a comment says otherwise. Text fields are fixed-size byte arrays that
// need not end in a NUL; readers bound every read by the field's size.
#include "stackabi/BFStackTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::stackabi {

#pragma pack(push, 1)

// ---- BlueSoleil (status 1 = success) -------------------------------------

// A remote device as the inquiry lists it (84 bytes). Address least
// significant byte first; class of device least significant byte first.
struct TBSDeviceInfo {
    BFDword dwSize;  // 84
    std::uint8_t address[6];
    std::uint8_t classOfDevice[3];
    char szName[64];
    std::uint8_t bPaired;
    std::uint8_t reserved[6];
};
static_assert(sizeof(TBSDeviceInfo) == 84);

// Extended device record (124 bytes): the local radio (BT_GetLocalDeviceInfo)
// or a remote device (BT_GetRemoteDeviceInfo). The mask selects what is
// filled: 0x01 name, 0x02 class, 0x04 manufacturer, 0x08 LMP sub-version,
// 0x40 connection state.
struct TBSDeviceInfoEx {
    BFDword dwSize;  // 124
    std::uint8_t address[6];
    std::uint8_t classOfDevice[3];
    char szName[64];  // UTF-8
    std::uint8_t bPaired;
    std::uint8_t ucLmpVersion;
    std::uint16_t wManuName;
    std::uint16_t wLmpSubversion;
    std::uint8_t bConnected;
    std::uint8_t reserved[40];
};
static_assert(sizeof(TBSDeviceInfoEx) == 124);
static_assert(offsetof(TBSDeviceInfoEx, wManuName) == 79);

inline constexpr BFDword kBSMaskName = 0x01;
inline constexpr BFDword kBSMaskClass = 0x02;
inline constexpr BFDword kBSMaskManufacturer = 0x04;
inline constexpr BFDword kBSMaskSubVersion = 0x08;
inline constexpr BFDword kBSMaskConnected = 0x40;

// One service of a remote device (140 bytes).
struct TBSServiceInfo {
    BFDword dwSize;  // 140
    BFDword dwServiceHandle;
    std::uint16_t wServiceClassUuid16;
    char szServiceName[128];
    std::uint8_t reserved[2];
};
static_assert(sizeof(TBSServiceInfo) == 140);

// A serial-port based service (156 bytes). The caller sets dwSize and the
// class it asks about in the first record.
struct TBSSPPExServiceInfo {
    BFDword dwSize;  // 156
    std::uint8_t serviceClassUuid128[16];  // GUID, native byte order
    char szServiceName[128];
    std::uint8_t ucServiceChannel;
    std::uint8_t reserved[7];
};
static_assert(sizeof(TBSSPPExServiceInfo) == 156);

inline constexpr std::uint8_t kBSInquireKnown = 2;
inline constexpr std::uint8_t kBSInquireFresh = 3;

// ---- Widcomm bridge (Boolean results) --------------------------------------

// Local version record (14 bytes); address least significant byte first.
struct TWDVersionInfo {
    std::uint8_t address[6];
    std::uint8_t hciVersion;
    std::uint16_t hciRevision;
    std::uint8_t lmpVersion;
    std::uint16_t manufacturer;
    std::uint16_t lmpSubVersion;
};
static_assert(sizeof(TWDVersionInfo) == 14);
static_assert(offsetof(TWDVersionInfo, manufacturer) == 10);

inline constexpr std::size_t kWDNameBytes = 248;
inline constexpr std::size_t kWDMaxEntries = 50;

// One inquiry entry (268 bytes). Class of device most significant byte first.
struct TWDDeviceEntry {
    std::uint8_t address[6];
    std::uint8_t classOfDevice[3];
    char name[kWDNameBytes];  // UTF-8
    std::uint8_t reserved[3];
    std::int32_t paired;
    std::int32_t connected;
};
static_assert(sizeof(TWDDeviceEntry) == 268);
static_assert(offsetof(TWDDeviceEntry, paired) == 260);

struct TWDInquiryResult {
    BFDword count;  // how many devices the stack knows; may exceed kWDMaxEntries
    TWDDeviceEntry entries[kWDMaxEntries];
};

// One service entry (120 bytes).
struct TWDServiceEntry {
    std::uint8_t uuid[16];  // GUID, native byte order
    std::uint8_t channel;
    std::uint8_t reserved[3];
    char name[100];  // UTF-8
};
static_assert(sizeof(TWDServiceEntry) == 120);

struct TWDDiscoveryResult {
    BFDword count;
    TWDServiceEntry entries[kWDMaxEntries];
};

// ---- Microsoft -----------------------------------------------------------

struct TSystemTime {
    std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
static_assert(sizeof(TSystemTime) == 16);

struct TBluetoothRadioInfo {
    BFDword dwSize;  // 520
    BFDword padding;
    std::uint64_t address;
    BFWChar szName[248];
    std::uint32_t ulClassofDevice;
    std::uint16_t lmpSubversion;
    std::uint16_t manufacturer;
};
static_assert(sizeof(TBluetoothRadioInfo) == 520);

struct TBluetoothDeviceInfo {
    BFDword dwSize;  // 560
    BFDword padding;
    std::uint64_t address;
    std::uint32_t ulClassofDevice;
    BFBool fConnected;
    BFBool fRemembered;
    BFBool fAuthenticated;
    TSystemTime stLastSeen;
    TSystemTime stLastUsed;
    BFWChar szName[248];
};
static_assert(sizeof(TBluetoothDeviceInfo) == 560);

// Winsock's Bluetooth socket address (30 bytes).
struct TSockAddrBth {
    std::uint16_t addressFamily;  // 32
    std::uint64_t btAddr;
    std::uint8_t serviceClassId[16];  // GUID, native byte order
    std::uint32_t port;
};
static_assert(sizeof(TSockAddrBth) == 30);
inline constexpr std::uint16_t kAfBth = 32;

#pragma pack(pop)

struct TSocketAddress {
    void* lpSockaddr;
    std::int32_t iSockaddrLength;
};

struct TCSAddrInfo {
    TSocketAddress LocalAddr;
    TSocketAddress RemoteAddr;
    std::int32_t iSocketType;
    std::int32_t iProtocol;
};

struct TBlob {
    BFDword cbSize;
    std::uint8_t* pBlobData;
};

// The lookup query and result record. Its size field carries 60, the size
// the record had in the stack's 32-bit layout; with 64-bit pointers the
// structure itself is larger, and the library tells the two apart by that
// value rather than by sizeof.
struct TWSAQuerySet {
    BFDword dwSize;
    char* lpszServiceInstanceName;
    std::array<std::uint8_t, 16>* lpServiceClassId;  // GUID, native byte order
    void* lpVersion;
    char* lpszComment;
    BFDword dwNameSpace;
    void* lpNSProviderId;
    char* lpszContext;
    BFDword dwNumberOfProtocols;
    void* lpafpProtocols;
    char* lpszQueryString;
    BFDword dwNumberOfCsAddrs;
    TCSAddrInfo* lpcsaBuffer;
    BFDword dwOutputFlags;
    TBlob* lpBlob;
};
inline constexpr BFDword kWSAQuerySetSize = 60;
inline constexpr BFDword kNsBth = 16;

inline constexpr BFDword kLupContainers = 0x0002;
inline constexpr BFDword kLupReturnName = 0x0010;
inline constexpr BFDword kLupReturnType = 0x0020;
inline constexpr BFDword kLupReturnComment = 0x0080;
inline constexpr BFDword kLupReturnAddr = 0x0100;
inline constexpr BFDword kLupReturnBlob = 0x0200;
inline constexpr BFDword kLupFlushCache = 0x1000;
inline constexpr BFDword kLupResService = 0x8000;

inline constexpr int kWsaEFault = 10014;
inline constexpr int kWsaENoMore = 10110;
inline constexpr int kWsaServiceNotFound = 10108;

// ---- Toshiba -------------------------------------------------------------

#pragma pack(push, 1)

// A remote device (264 bytes); address most significant byte first.
struct TBtDeviceInfo2 {
    BFDword flags;
    std::uint8_t BdAddr[6];
    std::uint32_t ClassOfDevice;
    char DeviceName[250];  // UTF-8
};
static_assert(sizeof(TBtDeviceInfo2) == 264);

// What a fresh discovery hands back: a count followed by the entries.
struct TBtDeviceList2 {
    BFDword count;
    TBtDeviceInfo2 entries[1];  // `count` of them
};

#pragma pack(pop)

inline constexpr std::size_t kToshibaNameBytes = 250;

// Completion codes in wParam of the messages a Toshiba call posts.
inline constexpr std::uintptr_t kTosDiscoveryEnd = 0x600000;
inline constexpr std::uintptr_t kTosDiscoveryError = 0x6000FF;

// ---- Signatures ----------------------------------------------------------

using PFN_BT_GetLocalDeviceInfo = BFDword(BFDword mask, TBSDeviceInfoEx* info);
using PFN_BT_InquireDevices = BFDword(std::uint8_t mode, std::uint8_t seconds, BFDword* length, TBSDeviceInfo* list);
using PFN_BT_GetRemoteDeviceInfo = BFDword(BFDword mask, TBSDeviceInfoEx* info);
using PFN_BT_BrowseServices = BFDword(const TBSDeviceInfo* device, BFBool browseAll, BFDword* length,
                                      TBSServiceInfo* list);
using PFN_BT_SearchSPPExServices = BFDword(const TBSDeviceInfo* device, BFDword* length, TBSSPPExServiceInfo* list);

using PFN_WD_GetLocalDeviceVersionInfo = BFBool(TWDVersionInfo* info);
using PFN_WD_GetLocalDeviceName = BFBool(char* name, BFDword length);
using PFN_WD_Inquiry = BFBool(TWDInquiryResult* result, BFBool fromCache);
using PFN_WD_Discovery = BFBool(const std::uint8_t* address, TWDDiscoveryResult* result, BFDword reserved);

using PFN_BluetoothFindNextRadio = BFBool(BFHandle find, BFHandle* radio);
using PFN_BluetoothGetRadioInfo = BFDword(BFHandle radio, TBluetoothRadioInfo* info);
using PFN_BluetoothGetDeviceInfo = BFDword(BFHandle radio, TBluetoothDeviceInfo* info);

using PFN_WSALookupServiceBeginA = int(const TWSAQuerySet* restrictions, BFDword flags, BFHandle* lookup);
using PFN_WSALookupServiceNextA = int(BFHandle lookup, BFDword flags, BFDword* length, TWSAQuerySet* results);
using PFN_WSALookupServiceEnd = int(BFHandle lookup);
using PFN_WSAAddressToStringA = int(const void* address, BFDword addressLength, void* protocolInfo, char* text,
                                    BFDword* textLength);

using PFN_BtGetLocalDeviceName = BFBool(char* name, BFLong* status);  // 250 bytes
using PFN_BtGetClassOfDevice = BFBool(std::uint8_t* classOfDevice, BFLong* status);  // 4 bytes
// entrySize: the size of one entry the caller reads (264); maxCount: 0 for
// "all". The array is released with BtMemFree.
using PFN_BtGetRemoteDeviceList2 = BFBool(BFDword reserved, BFDword entrySize, BFDword maxCount, BFDword* count,
                                          TBtDeviceInfo2** list, BFLong* status);
// Accepted (true) means the completion is posted later to `window` with
// `message`; the list and status are written before that message is posted.
using PFN_BtDiscoverRemoteDevice2 = BFBool(TBtDeviceList2** list, BFDword reserved, BFLong* status, BFHandle window,
                                           std::uint32_t message, std::intptr_t lParam);
using PFN_BtMemFree = void(void* memory);

}  // namespace tavrin::stackabi
