/*
 * Each name table below is expanded twice from one list: once into a scoped enum whose enumerators
 * count up from 0 in list order and end with Count, and once into a constexpr array of the same
 * names as string literals, sized by that Count. Because both come from the same macro, an
 * enumerator cast to size_t indexes its own text in the matching array, and adding, removing or
 * reordering a name in a table changes both together. Reordering a table changes every index after
 * the moved name and the order in which its names are bound.
 */
#pragma once
// The names each Bluetooth stack library exports, per library in the fixed
// order in which the program binds them: an X-macro list, an enum of the
// names' indexes and the names as text. A library lacking one name of its
// table does not count as that stack.
#include <array>
#include <cstddef>

namespace tavrin::stackabi {

// ---- Name tables (X-macros: X(name)) -----------------------------------------

#define TAVRIN_WINSOCK_NAMES(X)                                                                               \
    X(WSALookupServiceBeginA) X(WSALookupServiceEnd) X(WSALookupServiceNextA) X(WSAAddressToStringA)          \
    X(WSACreateEvent) X(WSACloseEvent) X(WSAEventSelect) X(WSAEnumNetworkEvents) X(WSAStringToAddressA)       \
    X(WSAWaitForMultipleEvents) X(WSASetServiceA) X(socket) X(closesocket) X(getsockopt) X(setsockopt)        \
    X(connect) X(recv) X(send) X(bind) X(listen) X(accept) X(getsockname) X(getpeername)

// Starts with CeRapiInit at index 0 and CeRapiUninit at 1; the rest follow in the fixed binding
// order, so a new name goes at the end to keep earlier indexes stable.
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

// The first five names are the start-up and shut-down calls whose signatures are in
// BFDetectRecords.h; the listing, browsing and serial-port calls follow.
#define TAVRIN_BLUESOLEIL_NAMES(X)                                                                            \
    X(BT_InitializeLibrary) X(BT_IsBlueSoleilStarted) X(BT_StartBluetooth) X(BT_IsBluetoothReady)             \
    X(BT_UninitializeLibrary) X(BT_InquireDevices) X(BT_GetRemoteDeviceInfo) X(BT_BrowseServices)             \
    X(BT_GetLocalDeviceInfo) X(BT_SetLocalDeviceInfo) X(BT_DisconnectSPPExService) X(BT_ConnectSPPExService)  \
    X(BT_PairDevice) X(BT_StartSPPExService) X(BT_StopSPPExService) X(BT_RegisterCallback)                    \
    X(BT_UnregisterCallback) X(BT_UnpairDevice) X(BT_SearchSPPExServices) X(BT_ConnectService)                \
    X(BT_DisconnectService) X(BT_SetRemoteDeviceInfo) X(BT_GetVersion)

// WD_InitDLL and WD_FreeDLL sit mid-list: an index gives the binding position, not the order in
// which the calls are made.
#define TAVRIN_WIDCOMM_NAMES(X)                                                                               \
    X(WD_IsDeviceReady) X(WD_IsStackServerUp) X(WD_GetLocalDeviceVersionInfo) X(WD_GetLocalDeviceName)        \
    X(WD_SetLocalDeviceName) X(WD_Inquiry) X(WD_Discovery) X(WD_CreateCOMPortAssociation)                     \
    X(WD_RemoveCOMPortAssociation) X(WD_Bond) X(WD_BondQuery) X(WD_OpenServer) X(WD_CloseServer) X(WD_Write)  \
    X(WD_UnBond) X(WD_IsRemoteDeviceConnected) X(WD_InitDLL) X(WD_FreeDLL) X(WD_GetRemoteAddr)                \
    X(WD_GetConnectionStats) X(WD_GetVersion)

// Also covers the SDP calls declared in BFToshibaRecords.h and both BtMemAlloc and BtMemFree, so a
// library lacking any one of them is not taken as this stack.
#define TAVRIN_TOSHIBA_NAMES(X)                                                                               \
    X(BtOpenAPI) X(BtCloseAPI) X(BtExecBtMng) X(BtGetLocalInfo2) X(BtSetLocalDeviceName)                      \
    X(BtGetLocalDeviceName) X(BtGetClassOfDevice) X(BtGetDiscoverabilityMode) X(BtGetConnectabilityMode)      \
    X(BtDiscoverRemoteDevice2) X(BtMemFree) X(BtGetRemoteDeviceList2) X(BtRemoveRemoteDevice) X(BtConnectSDP) \
    X(BtDisconnectSDP) X(BtMakeServiceSearchPattern2) X(BtServiceSearchAttribute2) X(BtMakeAttributeIDList2)  \
    X(BtAnalyzeServiceAttributeLists2) X(BtFreePBTANALYZEDATTRLIST2) X(BtAnalyzeProtocolParameter2)           \
    X(BtServiceSearchAttributeSDDB2) X(BtRefreshSDDB2) X(BtCreateCOMM) X(BtDestroyCOMM) X(BtConnectCOMM2)     \
    X(BtDisconnectCOMM) X(BtGetConnectionHandle) X(BtGetLinkQuality) X(BtAssignSCN) X(BtFreeSCN)              \
    X(BtGetCOMMInfoList2) X(BtMemAlloc)

// BluetoothFindFirstRadio is index 0; BluetoothFindRadioClose, bound here too, is index 2.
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

// The trailing comma lets the enum close with Count, which then equals the number of names: for
// the start-up table WSAStartup = 0, WSACleanup = 1, Count = 2.
#define TAVRIN_BF_ENUM_ENTRY(name) name,
// The # operator turns the token into its text, so X(getsockopt) becomes "getsockopt", the
// exported name exactly as spelled in the list.
#define TAVRIN_BF_NAME_ENTRY(name) #name,

// One enum per table: the index of each name (`BlueSoleilFn::BT_GetVersion`).
enum class WinsockFn : std::size_t { TAVRIN_WINSOCK_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
// Kept apart from WinsockFn so that the Winsock table's indexes, 0 to 22, are not shifted by these
// two names.
enum class WinsockStartupFn : std::size_t { TAVRIN_WINSOCK_STARTUP_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class ActiveSyncFn : std::size_t { TAVRIN_ACTIVESYNC_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class BlueSoleilFn : std::size_t { TAVRIN_BLUESOLEIL_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class WidcommFn : std::size_t { TAVRIN_WIDCOMM_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class ToshibaFn : std::size_t { TAVRIN_TOSHIBA_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };
enum class MicrosoftFn : std::size_t { TAVRIN_MICROSOFT_NAMES(TAVRIN_BF_ENUM_ENTRY) Count };

// A scoped enum does not convert to an integer on its own, so this template casts Count once for
// every array extent and loop bound.
template <typename E>
inline constexpr std::size_t kFnCount = static_cast<std::size_t>(E::Count);

// The same list fills the array in the same order, so WinsockFn::socket, the twelfth name, is
// index 11 and kWinsockNames[11] is "socket".
inline constexpr std::array<const char*, kFnCount<WinsockFn>> kWinsockNames{TAVRIN_WINSOCK_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Index 0 holds "WSAStartup" and index 1 "WSACleanup", matching WinsockStartupFn.
inline constexpr std::array<const char*, kFnCount<WinsockStartupFn>> kWinsockStartupNames{
    TAVRIN_WINSOCK_STARTUP_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Indexed by ActiveSyncFn.
inline constexpr std::array<const char*, kFnCount<ActiveSyncFn>> kActiveSyncNames{
    TAVRIN_ACTIVESYNC_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Indexed by BlueSoleilFn; BT_GetVersion, the last name, sits at kFnCount<BlueSoleilFn> minus 1.
inline constexpr std::array<const char*, kFnCount<BlueSoleilFn>> kBlueSoleilNames{
    TAVRIN_BLUESOLEIL_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Indexed by WidcommFn.
inline constexpr std::array<const char*, kFnCount<WidcommFn>> kWidcommNames{TAVRIN_WIDCOMM_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Indexed by ToshibaFn.
inline constexpr std::array<const char*, kFnCount<ToshibaFn>> kToshibaNames{TAVRIN_TOSHIBA_NAMES(TAVRIN_BF_NAME_ENTRY)};
// Indexed by MicrosoftFn.
inline constexpr std::array<const char*, kFnCount<MicrosoftFn>> kMicrosoftNames{
    TAVRIN_MICROSOFT_NAMES(TAVRIN_BF_NAME_ENTRY)};

}  // namespace tavrin::stackabi
