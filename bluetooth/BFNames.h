#pragma once
// The fixed vocabulary of Bluetooth stack access: transport names, class of
// device texts and service names by UUID.
//
// In the system's design these are members of the one stack-access object
// (TBFAPI) that use none of its state; they are free functions here and
// TBFAPI forwards to them.
#include "bluetooth/BFGuid.h"
#include "bluetooth/BFTransport.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::bluetooth {

// "Bluetooth", "IrDA" or "COM port".
std::string_view TransportName(TBFAPITransport transport);
// "%s transport not available." filled with TransportName.
std::string TransportNotAvailableText(TBFAPITransport transport);

// Class of device, 24 bits in the baseband layout (bits 2-7 minor, 8-12
// major, 13-23 service classes). With `swap`, the three low bytes of `value`
// arrive most significant first (Widcomm) and are turned round; without, the
// value is only cut to 24 bits.
std::uint32_t SwapClassOfDevice(bool swap, std::uint32_t value);

// Display text of a class of device: the major class's format with the minor
// word, such as "Phone Smartphone" for 0x5A020C. Service-class bits do not
// matter; only exact major+minor values of the table hit, anything else is
// "<Unknown> device class".
std::string ClassOfDeviceName(std::uint32_t classOfDevice);

// One row of the service table.
struct TUUIDString {
    std::string_view Name;
    TGUID GUID;
};

// The 55 known services in their fixed order.
std::span<const TUUIDString> ServiceNames();

// Name of the first row with this GUID; "Unknown" when none has it.
std::string_view UUIDToName(const TGUID& uuid);
// GUID of the first row with exactly this name (case-sensitive); the
// all-zero GUID when none has it.
TGUID NameToUUID(std::string_view name);

}  // namespace tavrin::bluetooth
