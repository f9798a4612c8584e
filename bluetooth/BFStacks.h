#pragma once
// Internal to bluetooth/: the per-stack halves of EnumRadios, EnumServices
// and Discovery (BFStack<Name>.cpp, and bluez/ for BlueZ), which the table
// of BFStackBackends.cpp turns into the stack backends, and the helpers they
// share. Callers use BFDiscovery.h.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDevice.h"
#include "bluetooth/BFRadio.h"
#include "bluetooth/BFService.h"
#include "bluetooth/BFStackBackend.h"
#include "platform/MessageWindow.h"
#include "platform/UniqueFd.h"
#include "stackabi/BFStackRecords.h"
#include "stackabi/BFToshibaRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrin::bluetooth::stacks {

// What a device search needs besides the stack.
struct TBFDeviceSearch {
    const TBFAPI& api;
    const TBFBluetoothRadio& radio;
    bool fromCache = false;
    bool withServices = false;
    platform::WindowHandle window = 0;  // Toshiba: the caller's own window
    int toshibaTimeoutMs = 0;
    int blueZInquiryMs = 0;  // BlueZ: how long a search without the cache inquires
};

// Services of the device when the search asks for them (EnumServices through
// the device's radio copy).
void FetchServices(const TBFDeviceSearch& search, TBFBluetoothDevice& device);

// The BlueZ backend (bluez/BFStackBlueZ.cpp): radios, services and searches
// through bluetoothd, the inquiries running through it, and its pairing part
// (bluez/BFBlueZPairing.cpp).
std::unique_ptr<TBFStackBackend> MakeBlueZBackend(const TBFAPI& api);
std::unique_ptr<TBFStackPairing> MakeBlueZPairing(const TBFAPI& api);

// The library stacks' parts in PIN authentication (BFStackPairing.h):
// BlueSoleil's PIN callback, Microsoft's registration for authentication,
// Widcomm's bonding on request.
std::unique_ptr<TBFStackPairing> MakeBlueSoleilPairing(const TBFAPI& api);
std::unique_ptr<TBFStackPairing> MakeMicrosoftPairing(const TBFAPI& api);
std::unique_ptr<TBFStackPairing> MakeWidcommPairing(const TBFAPI& api);

void AddBlueSoleilRadios(const TBFAPI& api, TBFBluetoothRadios& radios);
void AddWidcommRadios(const TBFAPI& api, TBFBluetoothRadios& radios);
void AddMicrosoftRadios(const TBFAPI& api, TBFBluetoothRadios& radios);
void AddToshibaRadios(const TBFAPI& api, TBFBluetoothRadios& radios);

TBFBluetoothServices BlueSoleilServices(const TBFAPI& api, const std::string& address);
TBFBluetoothServices WidcommServices(const TBFAPI& api, const std::string& address);
TBFBluetoothServices MicrosoftServices(const TBFAPI& api, const std::string& address, bool fromCache);
// Waits up to waitMs for each of the stack's completions.
TBFBluetoothServices ToshibaServices(const TBFAPI& api, const std::string& address, bool fromCache, int waitMs);

std::optional<TBFBluetoothDevices> BlueSoleilDevices(const TBFDeviceSearch& search);
std::optional<TBFBluetoothDevices> WidcommDevices(const TBFDeviceSearch& search);
std::optional<TBFBluetoothDevices> MicrosoftDevices(const TBFDeviceSearch& search);
std::optional<TBFBluetoothDevices> ToshibaDevices(const TBFDeviceSearch& search);

// The bytes of a fixed-size text field up to its first NUL, never past
// `size` (a stack may fill the whole field without a terminator).
std::string FixedText(const char* text, std::size_t size);
// UTF-16 code units (up to the first 0, never past `count`) as UTF-8;
// unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::uint16_t* text, std::size_t count);
// Six bytes from a record field.
TBFBluetoothAddress AddressBytes(const std::uint8_t* bytes);

// A radio handle of the Microsoft stack (BluetoothFindFirstRadio /
// BluetoothFindNextRadio) is a descriptor its caller closes, as a Windows
// handle is closed with CloseHandle; 0 is no handle.
inline platform::UniqueFd OwnRadioHandle(stackabi::BFHandle handle) {
    return platform::UniqueFd(handle != 0 ? static_cast<int>(handle) : -1);
}

}  // namespace tavrin::bluetooth::stacks

#include "bluetooth/BFSDPParser.h"

namespace tavrin::bluetooth::stacks {

// The service one parsed SDP record describes, the way the Microsoft adapter
// reads it: class UUID from the profile descriptor list (0x0009) or else the
// class id list (0x0001, skipping Serial Port when something else follows),
// RFCOMM channel from element 2 of the protocol descriptor list (0x0004),
// name (0x0100) and comment (0x0101) as UTF-8, or as UTF-16 little-endian
// when the language base list (0x0006) names a character set other than 106.
// nullopt when the record has no class UUID to go by.
std::optional<TBFBluetoothService> ServiceFromSDPRecord(const TBFSDPServiceRecord& record);

}  // namespace tavrin::bluetooth::stacks

namespace tavrin::bluetooth::stacks {

// The Toshiba stack's analysis of one protocol descriptor; false when it
// cannot analyse it.
using TBFProtocolAnalyser =
    std::function<bool(const stackabi::TBtProtocolDescriptor2&, stackabi::TBtProtocolParameter2&)>;

// The service one analysed Toshiba entry describes: UUID from the first
// class id (a 16- or 32-bit one by its bytes 2-3), name and comment bounded
// by the lengths the entry gives, channel from the first protocol
// descriptor the stack reports a server channel for.
TBFBluetoothService ServiceFromToshibaEntry(const stackabi::TBtAnalyzedAttr2& entry,
                                            const TBFProtocolAnalyser& analyse);

}  // namespace tavrin::bluetooth::stacks
