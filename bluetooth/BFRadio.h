#pragma once
// TBFBluetoothRadio: a local Bluetooth radio as any stack describes it, and
// TBFBluetoothRadios, the list EnumRadios returns. Plain values: a radio
// keeps no stack handle, so it stays valid across a stack Refresh.
#include "bluetooth/BFAPITypes.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::bluetooth {

class TBFBluetoothRadio {
public:
    TBFBluetoothRadio() { Clear(); }

    // The system's fields, in their order.
    std::string Address;  // "(00:11:22:33:44:55)"
    TBFBluetoothAPI API = baBlueSoleil;
    std::uint64_t BTAddress = 0;
    std::uint32_t ClassOfDevice = 0;
    std::uint16_t Manufacturer = 0;
    std::string Name;  // the radio's local name (UTF-8, this desktop's code page)
    std::uint16_t SubVersion = 0;

    // The cleared values: empty address text, stack ordinal 0, zeros.
    void Clear();
    // Clears, then copies every field of `source` when it is not null.
    void Assign(const TBFBluetoothRadio* source);
    std::string ClassOfDeviceName() const;
    // Sets Address and BTAddress from the six bytes (least significant first).
    void SetAddress(const TBFBluetoothAddress& address);
};

using TBFBluetoothRadios = TBFList<TBFBluetoothRadio>;

// The links one radio holds at once (a piconet's seven active devices): a
// sender to several phones opens at most this many sessions through one
// radio and lets the other phones wait for a free one.
inline constexpr std::size_t kRadioSessions = 7;

// "BlueSoleil", "Microsoft", "WidComm", "Toshiba" or "BlueZ": how the stacks are named
// to the user.
const char* StackDisplayName(TBFBluetoothAPI api);

}  // namespace tavrin::bluetooth
