// Radios and devices: cleared values, copies and the name rules.
#include "bluetooth/BFDevice.h"
#include "bluetooth/BFNames.h"
#include "bluetooth/BFRadio.h"

namespace tavrin::bluetooth {

void TBFBluetoothRadio::Clear() {
    // Address is set to the shared empty-address text rather than left as an empty string.
    Address = std::string(kEmptyBluetoothAddress);
    API = baBlueSoleil;
    BTAddress = 0;
    ClassOfDevice = 0;
    Manufacturer = 0;
    Name.clear();
    SubVersion = 0;
}

void TBFBluetoothRadio::Assign(const TBFBluetoothRadio* source) {
    Clear();
    // The copy overwrites every field, so the Clear above decides the result only when source is
    // null.
    if (source != nullptr) *this = *source;
}

std::string TBFBluetoothRadio::ClassOfDeviceName() const {
    return bluetooth::ClassOfDeviceName(ClassOfDevice);
}

void TBFBluetoothRadio::SetAddress(const TBFBluetoothAddress& address) {
    // Both forms come from the same six bytes, so Address and BTAddress agree after this call.
    Address = BluetoothAddressToString(address);
    BTAddress = BluetoothAddressToInt64(address);
}

const char* StackDisplayName(TBFBluetoothAPI api) {
    struct Name {
        TBFBluetoothAPI api;
        const char* text;
    };
    static constexpr Name kNames[] = {
        {baBlueSoleil, "BlueSoleil"}, {baWinSock, "Microsoft"}, {baWidComm, "WidComm"},
        {baToshiba, "Toshiba"},       {baBlueZ, "BlueZ"},
    };
    // A kind not in the table gives an empty string rather than null, so callers can print the
    // result directly.
    for (const Name& name : kNames) {
        if (name.api == api) return name.text;
    }
    return "";
}

std::string TBFBluetoothDevice::Name() const {
    // An empty stored name is shown as kWithoutName; the stored value itself stays empty.
    return name_.empty() ? std::string(kWithoutName) : name_;
}

void TBFBluetoothDevice::SetAddress(const TBFBluetoothAddress& address) {
    Address = BluetoothAddressToString(address);
    BTAddress = BluetoothAddressToInt64(address);
}

namespace {
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
    static constexpr int kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                         {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    // Any field out of range gives 0, the same value that 1899-12-30 00:00 gets.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
    const int leap = IsLeapYear(year) ? 1 : 0;
    // The day limit follows the Gregorian leap rule: 29 February passes in 2000 but gives 0 in
    // 1900.
    if (day < 1 || day > kDays[leap][month - 1]) return 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliseconds < 0 ||
        milliseconds > 999) {
        return 0;
    }
    long days = day;
    for (int m = 0; m < month - 1; ++m) days += kDays[leap][m];
    const long y = year - 1;
    // Adds the days of all earlier years, counting Gregorian leap days. For 1900-01-01: 1899*365 +
    // 474 - 18 + 4 = 693595, plus day 1 is 693596, and minus 693594 gives 2.0.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    days -= 693594;  // 0001-01-01 .. 1899-12-30
    // The time of day becomes a fraction of 86400 seconds, so 12:00:00.000 adds 0.5.
    const double fraction = ((hour * 60.0 + minute) * 60.0 + second + milliseconds / 1000.0) / 86400.0;
    return static_cast<double>(days) + fraction;
}

}  // namespace tavrin::bluetooth
