#pragma once
// The entry points of the Bluetooth stack libraries: for each library the
// names bound by TBFAPI (in their fixed order), the C signatures of the calls
// the system makes, and the records those calls pass.
//
// The stand-in libraries in standins/ include this header too, so the two
// sides cannot drift apart: a stand-in whose export does not match the type
// the binder calls it through does not compile.
//
// The Windows stacks used their own calling convention; here every entry
// point is a plain C function with the same argument list. Windows types
// keep their sizes: BOOL is a 32-bit int, DWORD a 32-bit unsigned, a handle
// or a socket pointer-sized.
#include "platform/Library.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::bluetooth {

using BFBool = std::int32_t;
using BFDword = std::uint32_t;
using BFLong = std::int32_t;
using BFHandle = std::uintptr_t;  // a window (platform WindowHandle) or a stack object
using BFSocket = std::uintptr_t;
inline constexpr BFSocket kInvalidSocket = ~BFSocket{0};
inline constexpr int kSocketError = -1;

// ---- Name tables (X-macros: X(name)) -------------------------------------

#define TAVRIN_WINSOCK_NAMES(X)                                                                               \
    X(WSALookupServiceBeginA) X(WSALookupServiceEnd) X(WSALookupServiceNextA) X(WSAAddressToStringA)          \
    X(WSACreateEvent) X(WSACloseEvent) X(WSAEventSelect) X(WSAEnumNetworkEvents) X(WSAStringToAddressA)       \
    X(WSAWaitForMultipleEvents) X(WSASetServiceA) X(socket) X(closesocket) X(getsockopt) X(setsockopt)        \
    X(connect) X(recv) X(send) X(bind) X(listen) X(accept) X(getsockname) X(getpeername)

#define TAVRIN_ACTIVESYNC_NAMES(X)                                                                            \
    X(CeRapiInit) X(CeRapiUninit) X(CeFindAllFiles) X(CeRapiFreeBuffer) X(CeRapiInitEx) X(CeCreateDatabase)   \
    X(CeDeleteDatabase) X(CeDeleteRecord) X(CeFindFirstDatabase) X(CeFindNextDatabase) X(CeOidGetInfo)        \
    X(CeOpenDatabase) X(CeReadRecordProps) X(CeSeekDatabase) X(CeSetDatabaseInfo) X(CeWriteRecordProps)       \
    X(CeFindFirstFile) X(CeFindNextFile) X(CeFindClose) X(CeGetFileAttributes) X(CeSetFileAttributes)         \
    X(CeCreateFile) X(CeReadFile) X(CeWriteFile) X(CeCloseHandle) X(CeFindAllDatabases) X(CeGetLastError)     \
    X(GetRapiError) X(CeSetFilePointer) X(CeSetEndOfFile) X(CeCreateDirectory) X(CeRemoveDirectory)           \
    X(CeCreateProcess) X(CeMoveFile) X(CeCopyFile) X(CeDeleteFile) X(CeGetFileSize) X(CeRegOpenKeyEx)         \
    X(CeRegEnumKeyEx) X(CeRegCreateKeyEx) X(CeRegCloseKey) X(CeRegDeleteKey) X(CeRegEnumValue)                \
    X(CeRegDeleteValue) X(CeRegQueryInfoKey) X(CeRegQueryValueEx) X(CeRegSetValueEx) X(CeGetStoreInformation) \
    X(CeGetSystemMetrics) X(CeGetDesktopDeviceCaps) X(CeGetSystemInfo) X(CeSHCreateShortcut)                  \
    X(CeSHGetShortcutTarget) X(CeCheckPassword) X(CeGetFileTime) X(CeSetFileTime) X(CeGetVersionEx)           \
    X(CeGetWindow) X(CeGetWindowLong) X(CeGetWindowText) X(CeGetClassName) X(CeGlobalMemoryStatus)            \
    X(CeGetSystemPowerStatusEx)

#define TAVRIN_BLUESOLEIL_NAMES(X)                                                                            \
    X(BT_InitializeLibrary) X(BT_IsBlueSoleilStarted) X(BT_StartBluetooth) X(BT_IsBluetoothReady)             \
    X(BT_UninitializeLibrary) X(BT_InquireDevices) X(BT_GetRemoteDeviceInfo) X(BT_BrowseServices)             \
    X(BT_GetLocalDeviceInfo) X(BT_SetLocalDeviceInfo) X(BT_DisconnectSPPExService) X(BT_ConnectSPPExService)  \
    X(BT_PairDevice) X(BT_StartSPPExService) X(BT_StopSPPExService) X(BT_RegisterCallback)                    \
    X(BT_UnregisterCallback) X(BT_UnpairDevice) X(BT_SearchSPPExServices) X(BT_ConnectService)                \
    X(BT_DisconnectService) X(BT_SetRemoteDeviceInfo) X(BT_GetVersion)

#define TAVRIN_WIDCOMM_NAMES(X)                                                                               \
    X(WD_IsDeviceReady) X(WD_IsStackServerUp) X(WD_GetLocalDeviceVersionInfo) X(WD_GetLocalDeviceName)        \
    X(WD_SetLocalDeviceName) X(WD_Inquiry) X(WD_Discovery) X(WD_CreateCOMPortAssociation)                     \
    X(WD_RemoveCOMPortAssociation) X(WD_Bond) X(WD_BondQuery) X(WD_OpenServer) X(WD_CloseServer) X(WD_Write)  \
    X(WD_UnBond) X(WD_IsRemoteDeviceConnected) X(WD_InitDLL) X(WD_FreeDLL) X(WD_GetRemoteAddr)                \
    X(WD_GetConnectionStats) X(WD_GetVersion)

#define TAVRIN_TOSHIBA_NAMES(X)                                                                               \
    X(BtOpenAPI) X(BtCloseAPI) X(BtExecBtMng) X(BtGetLocalInfo2) X(BtSetLocalDeviceName)                      \
    X(BtGetLocalDeviceName) X(BtGetClassOfDevice) X(BtGetDiscoverabilityMode) X(BtGetConnectabilityMode)      \
    X(BtDiscoverRemoteDevice2) X(BtMemFree) X(BtGetRemoteDeviceList2) X(BtRemoveRemoteDevice) X(BtConnectSDP) \
    X(BtDisconnectSDP) X(BtMakeServiceSearchPattern2) X(BtServiceSearchAttribute2) X(BtMakeAttributeIDList2)  \
    X(BtAnalyzeServiceAttributeLists2) X(BtFreePBTANALYZEDATTRLIST2) X(BtAnalyzeProtocolParameter2)           \
    X(BtServiceSearchAttributeSDDB2) X(BtRefreshSDDB2) X(BtCreateCOMM) X(BtDestroyCOMM) X(BtConnectCOMM2)     \
    X(BtDisconnectCOMM) X(BtGetConnectionHandle) X(BtGetLinkQuality) X(BtAssignSCN) X(BtFreeSCN)              \
    X(BtGetCOMMInfoList2) X(BtMemAlloc)

#define TAVRIN_MICROSOFT_NAMES(X)                                                                             \
    X(BluetoothFindFirstRadio) X(BluetoothFindNextRadio) X(BluetoothFindRadioClose) X(BluetoothGetDeviceInfo) \
    X(BluetoothGetRadioInfo) X(BluetoothRegisterForAuthentication) X(BluetoothUnregisterAuthentication)       \
    X(BluetoothSendAuthenticationResponse) X(BluetoothRemoveDevice) X(BluetoothSetServiceState)               \
    X(BluetoothUpdateDeviceRecord) X(BluetoothAuthenticateDevice) X(BluetoothSdpGetAttributeValue)            \
    X(BluetoothIsDiscoverable) X(BluetoothIsConnectable) X(BluetoothEnableDiscovery)                          \
    X(BluetoothEnableIncomingConnections)

// Winsock start-up and clean-up come from the same library but are not part
// of the 23-name table above; they are bound on their own.
#define TAVRIN_WINSOCK_STARTUP_NAMES(X) X(WSAStartup) X(WSACleanup)

#define TAVRIN_BF_ENUM_ENTRY(name) name,
#define TAVRIN_BF_NAME_ENTRY(name) #name,

// One enum per table: the index of each name (`BlueSoleilFn::BT_GetVersion`).
enum class WinsockFn : std::size_t { TAVRIN_WINSOCK_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class WinsockStartupFn : std::size_t { TAVRIN_WINSOCK_STARTUP_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class ActiveSyncFn : std::size_t { TAVRIN_ACTIVESYNC_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class BlueSoleilFn : std::size_t { TAVRIN_BLUESOLEIL_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class WidcommFn : std::size_t { TAVRIN_WIDCOMM_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class ToshibaFn : std::size_t { TAVRIN_TOSHIBA_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class MicrosoftFn : std::size_t { TAVRIN_MICROSOFT_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };

template <typename E>
inline constexpr std::size_t kFnCount = static_cast<std::size_t>(E::Count);

inline constexpr std::array<const char*, kFnCount<WinsockFn>> kWinsockNames{TAVRIN_WINSOCK_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<WinsockStartupFn>> kWinsockStartupNames{
    TAVRIN_WINSOCK_STARTUP_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<ActiveSyncFn>> kActiveSyncNames{
    TAVRIN_ACTIVESYNC_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<BlueSoleilFn>> kBlueSoleilNames{
    TAVRIN_BLUESOLEIL_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<WidcommFn>> kWidcommNames{TAVRIN_WIDCOMM_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<ToshibaFn>> kToshibaNames{TAVRIN_TOSHIBA_NAMES(TAVRIN_BF_NAME_ENTRY)};
inline constexpr std::array<const char*, kFnCount<MicrosoftFn>> kMicrosoftNames{
    TAVRIN_MICROSOFT_NAMES(TAVRIN_BF_NAME_ENTRY)};

// ---- Records -------------------------------------------------------------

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

// ---- Binding -------------------------------------------------------------

// The function pointers of one library, filled by name. E is the library's
// name enum.
template <typename E>
class TBFEntryTable {
public:
    static constexpr std::size_t kCount = kFnCount<E>;

    explicit constexpr TBFEntryTable(const std::array<const char*, kCount>& names) : names_(names) {}

    // All or nothing: true when every name resolved; otherwise the table is
    // left zeroed.
    bool BindAll(const platform::Library& library) {
        for (std::size_t i = 0; i < kCount; ++i) {
            entries_[i] = library.Symbol(names_[i]);
            if (entries_[i] == nullptr) {
                Clear();
                return false;
            }
        }
        return true;
    }
    // Each name on its own: a missing name stays null.
    void BindEach(const platform::Library& library) {
        for (std::size_t i = 0; i < kCount; ++i) entries_[i] = library.Symbol(names_[i]);
    }
    void Clear() { entries_.fill(nullptr); }

    void* Entry(E fn) const { return entries_[static_cast<std::size_t>(fn)]; }
    // Typed entry: table.Get<PFN_BT_InitializeLibrary>(BlueSoleilFn::BT_InitializeLibrary).
    template <typename Fn>
    Fn* Get(E fn) const {
        return reinterpret_cast<Fn*>(Entry(fn));
    }
    bool Empty() const {
        for (void* entry : entries_) {
            if (entry != nullptr) return false;
        }
        return true;
    }

private:
    std::array<const char*, kCount> names_;
    std::array<void*, kCount> entries_{};
};

}  // namespace tavrin::bluetooth
