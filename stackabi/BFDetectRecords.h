#pragma once
// The records and C signatures of the calls that detect and start a stack:
// Winsock start-up and the IrDA probe, ActiveSync, and each Bluetooth
// stack's opening calls and its local radio. Record sizes are checked below.
#include "stackabi/BFStackTypes.h"

#include <cstdint>

namespace tavrin::stackabi {

// Toshiba local information (BtGetLocalInfo2): the radio's address in bytes
// 0-5, manufacturer in bytes 10-11 and LMP sub-version in bytes 12-13.
struct TBtLocalInfo2 {
    std::uint8_t BdAddr[6];
    std::uint8_t LmpVersion;
    std::uint8_t HciVersion;
    std::uint16_t HciRevision;
    std::uint16_t Manufacturer;
    std::uint16_t LmpSubVersion;
    std::uint8_t Reserved[16];
};
static_assert(sizeof(TBtLocalInfo2) == 30);

// Search parameters of BluetoothFindFirstRadio: only its own size.
struct TBluetoothFindRadioParams {
    BFDword dwSize;
};
static_assert(sizeof(TBluetoothFindRadioParams) == 4);

// What WSAStartup reports back.
struct TWSAData {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    std::uint16_t iMaxSockets;
    std::uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

// The IrDA probe: family 26, stream, option 16 (enumerate devices) at level
// 255 (IrLMP), into a 298-byte buffer whose first four bytes count devices.
inline constexpr int kAfIrDA = 26;
inline constexpr int kSockStream = 1;
inline constexpr int kSolIrLMP = 255;
inline constexpr int kIrLMPEnumDevices = 16;
inline constexpr int kIrDADeviceListBytes = 298;

inline constexpr std::uint16_t kWinsock22 = 0x0202;
inline constexpr std::uint16_t kWinsock11 = 0x0101;

// ---- Signatures of the calls made ---------------------------------------

using PFN_WSAStartup = int(std::uint16_t versionRequested, TWSAData* data);
using PFN_WSACleanup = int();
using PFN_socket = BFSocket(int af, int type, int protocol);
using PFN_closesocket = int(BFSocket s);
using PFN_getsockopt = int(BFSocket s, int level, int optname, char* optval, int* optlen);

using PFN_CeRapiUninit = std::int32_t();  // HRESULT

using PFN_BT_InitializeLibrary = BFBool();
using PFN_BT_IsBlueSoleilStarted = BFBool(BFDword seconds);
using PFN_BT_StartBluetooth = BFDword();  // a BlueSoleil status, 1 = success
using PFN_BT_IsBluetoothReady = BFBool(BFDword seconds);
using PFN_BT_UninitializeLibrary = void();

using PFN_WD_InitDLL = BFBool();
using PFN_WD_FreeDLL = void();
using PFN_WD_IsStackServerUp = BFBool();
using PFN_WD_IsDeviceReady = BFBool();

using PFN_BtOpenAPI = BFBool(BFHandle window, const char* appName, BFLong* status);
using PFN_BtCloseAPI = BFBool(BFLong* status);
using PFN_BtExecBtMng = BFBool(BFLong* status);
using PFN_BtGetLocalInfo2 = BFBool(TBtLocalInfo2* info, BFLong* status);

// The radio handle it returns is a file descriptor (never 0, 1 or 2, so 0
// still means "no handle") that the caller closes with close(), the way a
// Windows caller closed it with CloseHandle.
using PFN_BluetoothFindFirstRadio = BFHandle(const TBluetoothFindRadioParams* params, BFHandle* radio);
using PFN_BluetoothFindRadioClose = BFBool(BFHandle find);

}  // namespace tavrin::stackabi
