#pragma once
// TBFBluetoothDevice: a remote device found through a radio, with its own
// copy of that radio and its services; TBFBluetoothDevices is the list a
// discovery returns, in the order the stack reported the devices.
#include "bluetooth/BFList.h"
#include "bluetooth/BFRadio.h"
#include "bluetooth/BFService.h"

#include <cstdint>
#include <string>

namespace tavrin::bluetooth {

// Days since 1899-12-30 with the time of day as fraction; 0 is "no time".
using TDateTime = double;

class TBFBluetoothDevice {
public:
    // Stores a copy of `radio` (cleared when null).
    explicit TBFBluetoothDevice(const TBFBluetoothRadio* radio = nullptr) { Radio.Assign(radio); }

    // The system's fields, in their order.
    std::string Address;
    bool Paired = false;
    std::uint64_t BTAddress = 0;
    bool Connected = false;
    std::uint32_t ClassOfDevice = 0;
    TDateTime LastSeen = 0;
    TDateTime LastUsed = 0;
    TBFBluetoothRadio Radio;
    bool Remembered = false;
    TBFBluetoothServices Services;

    // The stored name, or "<Without name>" when it is empty.
    std::string Name() const;
    // What the stack reported, possibly empty.
    const std::string& StoredName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    void SetAddress(const TBFBluetoothAddress& address);

private:
    std::string name_;
};

using TBFBluetoothDevices = TBFList<TBFBluetoothDevice>;

inline constexpr const char* kWithoutName = "<Without name>";

// A Windows SYSTEMTIME-like date as TDateTime; 0 when a field is out of range.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds);

}  // namespace tavrin::bluetooth
