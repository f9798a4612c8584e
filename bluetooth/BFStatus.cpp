/*
 * Turns status codes of two stacks into failure texts, and the Check functions raise EBFError with
 * them. BlueSoleil codes index straight into an array whose position is the code. Toshiba codes
 * are sparse negatives, looked up by binary search in a table ordered by code; a compile-time
 * check keeps that order. The Check functions differ on unknown codes: BlueSoleil raises for
 * anything but 1, while Toshiba stays silent for any code not in its table.
 */
#include "bluetooth/BFStatus.h"

#include "bluetooth/BFError.h"

#include <algorithm>
#include <iterator>

namespace tavrin::bluetooth {
namespace {

// Each text's position is its code, so 0 is "General failure." and 1 "General success."; inserting
// or reordering a row would shift the meaning of every later code.
constexpr std::string_view kBlueSoleilTexts[] = {
    "General failure.",
    "General success.",
    "System Error.",
    "Bluetooth Not Ready.",
    "BlueSoleil is already paired with the device.",
    "Authentication failed.",
    "Bluetooth is busy with browsing services or connecting to a device.",
    "The connection to the service is already established.",
    "The connection does not exist or is released.",
    "Parameter Error.",
    "Service does not Exists.",
    "Device does not Exists.",
};

// One row of the Toshiba table, pairing a stack status code with its text.
struct ToshibaText {
    int code;
    std::string_view text;
};

// Sorted by code, for a binary search. The texts are the stack's own,
// spelling included.
constexpr ToshibaText kToshibaTexts[] = {
    {-3005, "can not execute TosBtMng.exe"},
    {-3004, "TosBtMng.exe not ready"},
    {-3003, "Application Window disable"},
    {-3002, "AttributeList(s) analyze failure"},
    {-3001, "The creating of a window for the message reception from TosBtSDP.exe failure"},
    {-3000, "TosBtMng.exe not running"},
    {-2012, "N:Registry access error"},
    {-2011, "SDP-DB can not maintenance"},
    {-2010, "Invalied specify attribute ID list data"},
    {-2009, "Invalied specify attribute list data"},
    {-2008, "Invalied service record data into SDP-DB(possibility to be broken)"},
    {-2007, "Invalied specify search pattern data"},
    {-2006, "Invalied specify service record handle"},
    {-2005, "N:Opened file is not SDP-DB file or it can't support(with old version)"},
    {-2004, "N:Get file size management form SDP-DB file failure"},
    {-2003, "Data write to SDP-DB file failure"},
    {-2002, "Data read from SDP-DB file failure"},
    {-2001, "N:SDP-DB file close failure"},
    {-2000, "N:SDP-DB file open failure"},
    {-1999, "SDP-Transaction failure(ErrCode=1:Invalid/unsupport SDP version)"},
    {-1998, "SDP-Transaction failure(ErrCode=2:Invalid Service Record Handle)"},
    {-1997, "SDP-Transaction failure(ErrCode=3:Invalid request syntax)"},
    {-1996, "SDP-Transaction failure(ErrCode=4:Invalid PDU Size)"},
    {-1995, "SDP-Transaction failure(ErrCode=5:Invalid Continuation State)"},
    {-1994, "SDP-Transaction failure(ErrCode=6:Insufficient Resource to satisfy Request)"},
    {-1088, "BtGetDevicePropertyParam() failure"},
    {-1087, "BtSetDevicePropertyParam() failure"},
    {-1086, "BtGetRSSI() failure"},
    {-1085, "BtGetLinkQuality() failure"},
    {-1084, "BtGetLastInquiry() failure"},
    {-1083, "BtGetPeriodicInquiryMode() failure"},
    {-1082, "BtSetPeriodicInquiryMode() failure"},
    {-1081, "BtGetLinkSupervisionTimeout() failure"},
    {-1080, "BtSetLinkSupervisionTimeout() failure"},
    {-1079, "BtCanHIDHostSupport() failure"},
    {-1078, "BtBWCAuth() failure"},
    {-1077, "BtGetHCRPInfoList() failure"},
    {-1076, "BtAnalyzeDIAttibuteLists() failure"},
    {-1075, "BtGetPSMList() failure"},
    {-1074, "BtPANRecvData() failure"},
    {-1073, "BtChangeHIDSettings() failure"},
    {-1072, "plugin HID-Driver failure at BtConnectHID() process"},
    {-1071, "BtPANSwitchRole() failure"},
    {-1070, "BtGetPANInfoList() failure"},
    {-1069, "BtNotifyPAN() failure"},
    {-1068, "BtDisconnectPAN() failure"},
    {-1067, "BtConnectPAN() failure"},
    {-1066, "BtPANListen() failure"},
    {-1065, "BtConfigRequest(), BtConfigResponse() failure - invalid CID"},
    {-1064, "BtGetHIDInfoList() failure"},
    {-1063, "BtDisconnectHID() failure"},
    {-1062, "BtConnectHID() failure"},
    {-1061, "BtRemoveHIDDevice() failure"},
    {-1060, "BtAddHIDDevice() failure"},
    {-1059, "BtSetAutoConnectCOMMState() failure"},
    {-1058, "BtGetAutoConnectCOMMInfoList() failure"},
    {-1057, "BtSetAutoConnectCOMMInfo() failure"},
    {-1056, "BtRecvData() failure"},
    {-1055, "BtSendData() failure - link loss"},
    {-1054, "BtSendData() failure - flush timeout"},
    {-1053, "BtSendData() failure"},
    {-1052, "BtConfigResponse() failure"},
    {-1051, "BtConfigRequest() failure - timeout"},
    {-1050, "BtConfigRequest(), BtConfigResponse() failure - unknown option"},
    {-1049, "BtConfigRequest(), BtConfigResponse() failure - Reject with no reason"},
    {-1048, "BtConfigRequest(), BtConfigResponse() failure - unacceptable parameter"},
    {-1047, "BtConfigRequest() failure"},
    {-1046, "BtCancelNotify() failure"},
    {-1045, "BtNotify() failure"},
    {-1044, "BtReject() failure"},
    {-1043, "BtAccept() failure"},
    {-1042, "BtCancelListen() failure"},
    {-1041, "BtListen() failure"},
    {-1040, "BtDisconnect() failure - timeout"},
    {-1039, "BtDisconnect() failure"},
    {-1038, "BtConnect() failure - Connectiontimeout"},
    {-1037, "BtConnect() failure - Security block"},
    {-1036, "BtConnect() failure - PSM Error"},
    {-1035, "BtConnect() failure"},
    {-1034, "BtOpenDrivers() failure"},
    {-1033, "Wrong AttributeLists Response Received"},
    {-1032, "BtGetRoleState() failure"},
    {-1031, "BtSetRoleState() failure"},
    {-1030, "BtSwitchRole() failure"},
    {-1029, "BtRoleDiscovery() failure"},
    {-1028, "BtGetLANEMaxConnections() failure"},
    {-1027, "BtGetConnectionHandle() failure"},
    {-1026, "BtGetCIDList() failure"},
    {-1025, "BtGetConnectedDeviceList() failure"},
    {-1024, "BtGetLANECreatorName() failure"},
    {-1023, "BtGetLANEInfoList() failure"},
    {-1022, "BtGetCOMMCreatorName() failure"},
    {-1021, "BtGetCOMMInfoList() failure"},
    {-1020, "BtRefreshSDDB() failure"},
    {-1019, "BtSetxxxxMode() etc. failure"},
    {-1018, "BtNotifyLANE() failure"},
    {-1017, "BtDisconnectLANE() failure"},
    {-1016, "BtEndLANEServer() failure"},
    {-1015, "BtNotifyCOMM() failure"},
    {-1014, "BtDisconnectSDP() failure"},
    {-1013, "BtGetxxxxMode() etc. failure"},
    {-1012, "BtConnectLANE() failure"},
    {-1011, "BtBeginLANEServer() failure"},
    {-1010, "Can't assign PSM in BtBeginLANEServer()"},
    {-1009, "BtSetPowerSwitch()/BtGetPowerSwitch() failure"},
    {-1008, "BtDisconnectCOMM() failure"},
    {-1007, "BtConnectCOMM() failure"},
    {-1006, "BtDestroyCOMM() failure"},
    {-1005, "BtCreateCOMM()/BtCreateCOMMEx() failure"},
    {-1004, "Can't assign ServerChannelNumber in BtCreateCOMM()"},
    {-1003, "N:It is unjust that the TosBtSDP function from TosBtAPI specifies a number"},
    {-1002, "Get RemoteName Management failure"},
    {-1001, "Inquiry failure"},
    {-1000, "SDP transaction failure(excpt TOSBTAPI_ERROR_SDPTRANS_xxxx)"},
    {-11, "N:Invalid data received"},
    {-10, "N:Pending(for NonBroking Management)"},
    {-9, "Parameter is wrong value"},
    {-7, "Connection failure"},
    {-4, "Memory allocate/resize failure"},
    {-3, "N:DeviceIoCtrl failure(Driver called error)"},
    {-2, "Invalid handle of device driver"},
    {-1, "The other error (The un-supported feature and so on)"},
};

// A row added out of ascending order fails the build here, instead of silently making lower_bound
// miss codes.
static_assert(std::is_sorted(std::begin(kToshibaTexts), std::end(kToshibaTexts),
                             [](const ToshibaText& a, const ToshibaText& b) { return a.code < b.code; }));

}  // namespace

// Codes outside 0..11 get a generic text with the number instead of an out-of-range read; for
// example, 12 and -1 both produce "BlueSoleil error. Code: <n>.".
std::string BlueSoleilStatusText(int status) {
    if (status >= 0 && status < static_cast<int>(std::size(kBlueSoleilTexts))) {
        return std::string(kBlueSoleilTexts[status]);
    }
    return "BlueSoleil error. Code: " + std::to_string(status) + ".";
}

// Only 1 passes, so the table's "General success." text is never raised, while 0 raises "General
// failure.".
void CheckBlueSoleilStatus(int status) {
    if (status != kBlueSoleilSuccess) throw EBFError(BlueSoleilStatusText(status));
}

// lower_bound gives the first row whose code is not below status; an exact match is still
// required. For example, -8 lands on the -7 row and yields nullopt, and 5 runs past the end and
// yields nullopt.
std::optional<std::string_view> ToshibaStatusText(int status) {
    const auto* row = std::lower_bound(std::begin(kToshibaTexts), std::end(kToshibaTexts), status,
                                       [](const ToshibaText& t, int code) { return t.code < code; });
    if (row == std::end(kToshibaTexts) || row->code != status) return std::nullopt;
    return row->text;
}

// Success (0), positive values and unlisted negatives such as -5 return without raising.
void CheckToshibaStatus(int status) {
    const auto text = ToshibaStatusText(status);
    if (text) throw EBFError("TOSHIBA ERROR: " + std::to_string(status) + "\r\n" + std::string(*text));
}

}  // namespace tavrin::bluetooth
