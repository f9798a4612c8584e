// BlueSoleil and Toshiba status codes and their failure texts.
#include "bluetooth/BFStatus.h"

#include "bluetooth/BFError.h"

#include <gtest/gtest.h>

namespace tavrin::bluetooth {
namespace {

// Only EBFError is caught, so any other exception escapes and fails the test. The fixed text marks
// a check that raised nothing.
std::string RaisedText(void (*check)(int), int status) {
    try {
        check(status);
    } catch (const EBFError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Code 1 means success and 0 means failure. Codes with no entry, negative ones included, are
// formatted as "BlueSoleil error. Code: N.".
TEST(BFStatus, BlueSoleilTexts) {
    const struct {
        int status;
        const char* text;
    } kCases[] = {
        {0, "General failure."},
        {1, "General success."},
        {6, "Bluetooth is busy with browsing services or connecting to a device."},
        {10, "Service does not Exists."},
        {11, "Device does not Exists."},
        // Codes the stack does not define still get a text.
        {12, "BlueSoleil error. Code: 12."},
        {-1, "BlueSoleil error. Code: -1."},
    };
    for (const auto& c : kCases) EXPECT_EQ(BlueSoleilStatusText(c.status), c.text) << c.status;

    // A check raises the same text that BlueSoleilStatusText gives, 0 included, and stays silent
    // only for the success code.
    EXPECT_NO_THROW(CheckBlueSoleilStatus(kBlueSoleilSuccess));
    EXPECT_EQ(RaisedText(CheckBlueSoleilStatus, 5), "Authentication failed.");
    EXPECT_EQ(RaisedText(CheckBlueSoleilStatus, 0), "General failure.");
    EXPECT_EQ(RaisedText(CheckBlueSoleilStatus, 99), "BlueSoleil error. Code: 99.");
}

// A known Toshiba code raises "TOSHIBA ERROR: ", the decimal code, CRLF and then the code's text.
TEST(BFStatus, ToshibaKnownCodesRaise) {
    EXPECT_EQ(RaisedText(CheckToshibaStatus, -1001), "TOSHIBA ERROR: -1001\r\nInquiry failure");
    const struct {
        int status;
        const char* text;
    } kEdges[] = {
        {-3005, "can not execute TosBtMng.exe"},
        {-3000, "TosBtMng.exe not running"},
        {-2012, "N:Registry access error"},
        {-2008, "Invalied service record data into SDP-DB(possibility to be broken)"},
        {-2000, "N:SDP-DB file open failure"},
        {-1999, "SDP-Transaction failure(ErrCode=1:Invalid/unsupport SDP version)"},
        {-1994, "SDP-Transaction failure(ErrCode=6:Insufficient Resource to satisfy Request)"},
        {-1088, "BtGetDevicePropertyParam() failure"},
        {-1065, "BtConfigRequest(), BtConfigResponse() failure - invalid CID"},
        {-1000, "SDP transaction failure(excpt TOSBTAPI_ERROR_SDPTRANS_xxxx)"},
        {-11, "N:Invalid data received"},
        {-1, "The other error (The un-supported feature and so on)"},
    };
    for (const auto& c : kEdges) {
        EXPECT_EQ(ToshibaStatusText(c.status), c.text) << c.status;
        EXPECT_EQ(RaisedText(CheckToshibaStatus, c.status),
                  "TOSHIBA ERROR: " + std::to_string(c.status) + "\r\n" + c.text);
    }
}

TEST(BFStatus, ToshibaOtherValuesPass) {
    // For codes outside every range, the text lookup returns an empty optional and the check
    // raises nothing. Zero and positive codes behave the same way.
    for (int status : {0, 1, 100, -5, -6, -8, -12, -999, -1089, -1993, -2013, -2999, -3006}) {
        EXPECT_FALSE(ToshibaStatusText(status).has_value()) << status;
        EXPECT_NO_THROW(CheckToshibaStatus(status)) << status;
    }
    // Every listed code has a text: 6 + 13 + 6 + 89 + 8.
    int known = 0;
    // The loop asks for all 4001 codes from -4000 to 0. The total of 122 catches any code added or
    // removed inside a range.
    for (int status = -4000; status <= 0; ++status) known += ToshibaStatusText(status).has_value() ? 1 : 0;
    EXPECT_EQ(known, 122);
}

}  // namespace
}  // namespace tavrin::bluetooth
