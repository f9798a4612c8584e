#pragma once
// The records and C signatures of the stack calls that make and release an
// RFCOMM link: the BlueSoleil SPP connect, the Microsoft stack's Bluetooth
// socket (Winsock), the Widcomm COM port association and the Toshiba virtual
// COM port. Like BFStackRecords.h, caller and library build against it and
// agree on every byte.
//
// Windows types keep their sizes (BOOL 32-bit, DWORD 32-bit unsigned, handles
// pointer-sized). Records are packed; multi-byte numbers little-endian.
//
// How the Windows objects are represented here:
// - A socket is a file descriptor: a stream socket already connected or
//   connecting to the world's endpoint.
// - A WSA event (WSACreateEvent) is a file descriptor that polls readable
//   while the event is signalled; 0 is "no event". WSAEventSelect ties the
//   socket's read (1), connect (16) and close (32) events to it;
//   WSAEnumNetworkEvents reports which of them occurred since the last call
//   and resets the event. The outcome of connect() arrives as the connect
//   event (its error code 0 = connected); the caller does not look at the
//   result of connect() itself.
// - A failing Winsock call leaves its error code in errno (what
//   WSAGetLastError gave on Windows).
// - The Toshiba stack signals the end of BtConnectCOMM2 by posting the given
//   message to the given window with wParam = kTosConnectEnd or
//   kTosConnectError and lParam = the event handle the caller passed; the
//   caller's window turns that into its own wake-up.
#include "stackabi/BFStackRecords.h"
#include "stackabi/BFStackTypes.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::stackabi {

#pragma pack(push, 1)

// ---- BlueSoleil ------------------------------------------------------------

// The service record BT_ConnectSPPExService takes (156 bytes). The caller
// fills dwSize, the class UUID and the channel; the stack writes the index of
// the virtual COM port it created ("COM<index>").
struct TBSSPPExConnectInfo {
    BFDword dwSize;  // 156
    std::uint8_t reserved1[4];
    std::uint8_t serviceClassUuid128[16];  // GUID, native byte order
    std::uint8_t reserved2[128];
    std::uint8_t ucServiceChannel;  // offset 152
    std::uint8_t ucComIndex;        // offset 153, written by the stack
    std::uint8_t reserved3[2];
};
static_assert(sizeof(TBSSPPExConnectInfo) == 156);
static_assert(offsetof(TBSSPPExConnectInfo, serviceClassUuid128) == 8);
static_assert(offsetof(TBSSPPExConnectInfo, ucServiceChannel) == 152);
static_assert(offsetof(TBSSPPExConnectInfo, ucComIndex) == 153);

// ---- Microsoft (Winsock) -----------------------------------------------------

// What WSAEnumNetworkEvents reports.
struct TWSANetworkEvents {
    BFLong lNetworkEvents;
    std::int32_t iErrorCode[10];  // by event bit: read 0, connect 4, close 5
};
static_assert(sizeof(TWSANetworkEvents) == 44);

// ---- Toshiba ---------------------------------------------------------------

// One virtual COM port the stack has (29 bytes).
struct TBtCOMMInfo2 {
    BFDword dwSize;  // 29
    std::uint8_t reserved1[8];
    char szComName[6];  // offset 12, "COM7", NUL-padded, not always terminated
    std::uint8_t BdAddr[6];
    std::uint8_t ucChannel;
    std::uint8_t ucConnected;
    std::uint8_t reserved2[3];
};
static_assert(sizeof(TBtCOMMInfo2) == 29);
static_assert(offsetof(TBtCOMMInfo2, szComName) == 12);

// The COM list: a count, then `count` entries. The caller allocates the
// 33-byte header (room for one entry) with BtMemAlloc, zeroes it and sets the
// first entry's dwSize to 29 (the list's second 32-bit word).
struct TBtCOMMInfoList2 {
    BFDword dwCount;
    TBtCOMMInfo2 entries[1];
};
static_assert(sizeof(TBtCOMMInfoList2) == 33);

#pragma pack(pop)

// Winsock constants the connect and read paths use.
inline constexpr BFLong kFdRead = 0x01;
inline constexpr BFLong kFdConnect = 0x10;
inline constexpr BFLong kFdClose = 0x20;
inline constexpr BFLong kFdReadConnectClose = kFdRead | kFdConnect | kFdClose;  // 49
inline constexpr int kFdReadBit = 0;
inline constexpr int kFdConnectBit = 4;
inline constexpr int kFdCloseBit = 5;

inline constexpr int kWinsockWouldBlock = 10035;  // errno after a call that would block
inline constexpr int kBthProtoRfcomm = 3;
inline constexpr int kSolRfcomm = 3;
inline constexpr int kSoBtAuthenticate = static_cast<int>(0x80000001u);
inline constexpr int kSoBtEncrypt = 2;
inline constexpr int kSolSocket = 0xFFFF;
inline constexpr int kSoSndBuf = 0x1001;
inline constexpr int kSoRcvBuf = 0x1002;
inline constexpr int kSoSndTimeo = 0x1005;
inline constexpr int kSoRcvTimeo = 0x1006;
inline constexpr int kIrLMP9WireMode = 22;

// The 32-byte IrDA socket address.
#pragma pack(push, 1)
struct TSockAddrIrDA {
    std::uint16_t irdaAddressFamily;  // 26
    std::uint8_t irdaDeviceID[4];     // most significant byte first
    char irdaServiceName[25];         // NUL-terminated, bounded copy
    std::uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(TSockAddrIrDA) == 32);

// Toshiba connect notification codes (wParam of the caller's message).
inline constexpr std::uintptr_t kTosConnectEnd = 0x800200;
inline constexpr std::uintptr_t kTosConnectError = 0x8001FF;
inline constexpr BFDword kTosConnectMode = 3;
inline constexpr BFDword kTosCOMInfoSize = 29;
inline constexpr BFDword kTosCOMListHeaderSize = 33;

// Widcomm security flags.
inline constexpr BFDword kWDSecurityAuthenticate = 0x10;
inline constexpr BFDword kWDSecurityEncrypt = 0x20;

// ---- Signatures ------------------------------------------------------------

// BlueSoleil: status 1 = success. *connection receives the link's handle.
using PFN_BT_ConnectSPPExService = BFDword(const TBSDeviceInfo* device, TBSSPPExConnectInfo* service,
                                           BFDword* connection);
using PFN_BT_DisconnectSPPExService = BFDword(BFDword connection);

// Winsock. Results as on Windows: 0 / SOCKET_ERROR (-1), INVALID_SOCKET.
using PFN_WSACreateEvent = BFHandle();
using PFN_WSACloseEvent = BFBool(BFHandle event);
using PFN_WSAEventSelect = int(BFSocket s, BFHandle event, BFLong networkEvents);
using PFN_WSAEnumNetworkEvents = int(BFSocket s, BFHandle event, TWSANetworkEvents* events);
using PFN_WSAStringToAddressA = int(const char* text, int family, void* protocolInfo, void* address,
                                    int* addressLength);
using PFN_setsockopt = int(BFSocket s, int level, int optname, const char* optval, int optlen);
using PFN_connect = int(BFSocket s, const void* name, int namelen);
using PFN_recv = int(BFSocket s, char* buffer, int length, int flags);
using PFN_send = int(BFSocket s, const char* buffer, int length, int flags);

// Widcomm bridge. Addresses are the 6 address bytes, least significant first
// (as for WD_Discovery). `uuid` is the service class GUID's 16 native-order
// bytes as four 32-bit words.
using PFN_WD_CreateCOMPortAssociation = BFBool(const std::uint8_t* address, const BFDword* uuid,
                                               const char* serviceName, BFDword securityFlags,
                                               std::uint16_t uuid16, BFDword* comPort);
using PFN_WD_RemoveCOMPortAssociation = BFBool(std::uint16_t comPort);
using PFN_WD_IsRemoteDeviceConnected = BFBool(const std::uint8_t* address);

// Toshiba: Boolean result plus a status (negative = failure code).
using PFN_BtMemAlloc = void*(BFDword size, BFDword flags);
// Fills the list. When the stack has more ports than the caller's block
// holds, it replaces *list with a larger block of its own (BtMemAlloc) and
// frees the old one; the caller releases whatever *list is afterwards with
// BtMemFree.
using PFN_BtGetCOMMInfoList2 = BFBool(TBtCOMMInfoList2** list, BFLong* status);
using PFN_BtCreateCOMM = BFBool(const char* comName, BFDword reserved1, BFDword reserved2, BFLong* status);
using PFN_BtDestroyCOMM = BFBool(const char* comName, BFLong* status);
// `address` most significant byte first. The stack writes *connected when
// the link is made and posts `message` to `window` (wParam kTosConnectEnd or
// kTosConnectError, lParam `event`) when the attempt ends; *status is written
// before that post.
using PFN_BtConnectCOMM2 = BFBool(const char* comName, const std::uint8_t* address, BFDword channel, BFDword mode,
                                  std::uint16_t* connected, BFDword security, BFLong* status, BFHandle window,
                                  BFDword message, BFHandle event);
using PFN_BtDisconnectCOMM = BFBool(const char* comName, BFLong* status);

}  // namespace tavrin::stackabi
