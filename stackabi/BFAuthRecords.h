#pragma once
// The stack calls of PIN authentication: the BlueSoleil PIN callback, the
// Microsoft authentication registration and response, and Widcomm bonding.
#include "stackabi/BFStackRecords.h"
#include "stackabi/BFStackTypes.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::stackabi {

// ---- BlueSoleil ------------------------------------------------------------

inline constexpr BFDword kBSEventPINRequest = 2;
inline constexpr std::size_t kBSPINBytes = 16;

// Called on a stack thread when a device asks for a PIN: its 6 address bytes
// (least significant first), then the PIN's length and a 16-byte buffer for
// the answer. 1 answers with the PIN; 0 refuses.
using PFN_BSPINCallback = BFDword(const std::uint8_t* address, BFDword* pinLength, std::uint8_t* pin);
// `callback` null removes the event's callback. A BlueSoleil status.
using PFN_BT_RegisterCallback = BFDword(BFDword event, void* callback);

// ---- Microsoft -----------------------------------------------------------

// Called on a stack thread with the parameter given at registration and the
// requesting device. true when the request was answered.
using PFN_BluetoothAuthCallback = BFBool(void* parameter, TBluetoothDeviceInfo* device);
// `device` with all zero but its size registers for every device. 0 or an
// error code.
using PFN_BluetoothRegisterForAuthentication = BFDword(const TBluetoothDeviceInfo* device, BFHandle* registration,
                                                       PFN_BluetoothAuthCallback* callback, void* parameter);
using PFN_BluetoothUnregisterAuthentication = BFBool(BFHandle registration);
// `passkey` a NUL-terminated UTF-16 string. 0 when the device took it.
using PFN_BluetoothSendAuthenticationResponse = BFDword(BFHandle radio, const TBluetoothDeviceInfo* device,
                                                        const BFWChar* passkey);

// ---- Widcomm -------------------------------------------------------------

// Results of WD_Bond.
inline constexpr BFDword kWDBondSuccess = 0;
inline constexpr BFDword kWDBondFailed = 1;
inline constexpr BFDword kWDBondNoDevice = 2;
inline constexpr BFDword kWDBondAlreadyBonded = 3;

// Addresses least significant byte first.
using PFN_WD_BondQuery = BFBool(const std::uint8_t* address);
using PFN_WD_Bond = BFDword(const std::uint8_t* address, const char* pin);

}  // namespace tavrin::stackabi
